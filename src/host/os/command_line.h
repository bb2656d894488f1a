// A program's command line, read with getopt_long from a table of the program's options,
// for 58zz-pc and 58zz-sim alike: both take options as every GNU program does ("--name
// value", "--name=value", an unambiguous abbreviation of a long name, "-x value", "-xvalue",
// flags grouped as "-lh", "--" to end the options), and both say what is wrong in the same
// words. The program decides what each option and each other argument means, one at a time
// in the order they are given; an option that takes all the arguments after it (a script
// and its arguments) stops the reading and takes rest().
//
// getopt_long keeps its state in globals: one CommandLine at a time, on one thread.
#pragma once

#include <getopt.h>

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace host {

struct OptionSpec {
    int id;                 // what the program calls the option; not 0
    const char* longName;   // without the leading "--"
    char shortName;         // '\0': none
    const char* valueHint;  // nullptr: takes no value; else what it takes, as
                            // "--NAME needs <valueHint>" says when the value is missing
};

struct CommandLineItem {
    enum class Kind { Option, Argument, End, Error };
    Kind kind = Kind::End;
    int id = 0;                 // with Option: the OptionSpec's id
    std::string_view value;     // with Option: its value (may be empty); with Argument: itself
    bool afterOptions = false;  // with Argument: it came after "--"
    std::string error;          // with Error: what is wrong, without the program's name
};

class CommandLine {
public:
    // argv is read, never changed: arguments are taken in the order they are given.
    CommandLine(int argc, const char* const* argv, std::span<const OptionSpec> options);

    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    CommandLineItem next();

    // The arguments that next() has not returned yet.
    std::span<const char* const> rest() const;

    // "--NAME needs <valueHint>": what a missing value of the option says, for a program
    // that refuses an empty one in the same words.
    std::string needsValue(int id) const;

private:
    CommandLineItem optionError(int code);
    const OptionSpec* byCode(int code) const;

    int argc_;
    const char* const* argv_;
    std::span<const OptionSpec> options_;
    std::string shortOptions_;
    std::vector<option> longOptions_;  // getopt_long's form of options_, ended by a zero entry
    bool optionsEnded_ = false;
    int nextArgument_ = 1;  // after "--": the next argument to return
};

}  // namespace host
