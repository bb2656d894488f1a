#include "host/os/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::CommandLine;
using host::CommandLineItem;
using Kind = CommandLineItem::Kind;

enum { kVerbose = 1, kFile, kScript };

// A program whose --script takes the script and, as its arguments, all that follows it.
constexpr host::OptionSpec kOptions[] = {
    {kVerbose, "verbose", 'v', nullptr},
    {kFile, "file", 'f', "a file"},
    {kScript, "script", '\0', "a script"},
};

// What a command line reads as, one word an item: "-v", "-f=VALUE", "arg", "--:arg"
// (after "--"), "error:MESSAGE"; a --script ends it with "rest:" and the rest.
std::vector<std::string> read(std::vector<const char*> args) {
    args.insert(args.begin(), "program");
    CommandLine line(static_cast<int>(args.size()), args.data(), kOptions);
    std::vector<std::string> items;
    for (;;) {
        const CommandLineItem item = line.next();
        switch (item.kind) {
            case Kind::End: return items;
            case Kind::Error: items.push_back("error:" + item.error); return items;
            case Kind::Argument:
                items.push_back((item.afterOptions ? "--:" : "") + std::string(item.value));
                break;
            case Kind::Option:
                if (item.id == kScript) {
                    std::string rest = "rest:" + std::string(item.value);
                    for (const char* arg : line.rest()) rest += std::string(" ") + arg;
                    items.push_back(rest);
                    return items;
                }
                items.push_back(item.id == kVerbose ? "-v" : "-f=" + std::string(item.value));
                break;
        }
    }
}

using Words = std::vector<std::string>;

TEST(CommandLineTest, ItemsComeInTheOrderGiven) {
    EXPECT_EQ(read({"a", "-v", "b", "--file", "x", "-fy", "--file=z", "-vf", "w", "-", ""}),
              (Words{"a", "-v", "b", "-f=x", "-f=y", "-f=z", "-v", "-f=w", "-", ""}));
    EXPECT_EQ(read({"-v", "--", "-v", "--", "--file"}),
              (Words{"-v", "--:-v", "--:--", "--:--file"}));
    EXPECT_EQ(read({"--verb", "--fi=", "--f", "q"}), (Words{"-v", "-f=", "-f=q"}));
    EXPECT_EQ(read({}), Words{});
}

TEST(CommandLineTest, AnOptionCanTakeAllThatFollowsIt) {
    EXPECT_EQ(read({"-v", "--script", "s.lua", "--verbose", "-f", "--", "x"}),
              (Words{"-v", "rest:s.lua --verbose -f -- x"}));
    EXPECT_EQ(read({"--script=s.lua"}), (Words{"rest:s.lua"}));
    EXPECT_EQ(read({"a", "--scr", "s.lua", "b"}), (Words{"a", "rest:s.lua b"}));
}

TEST(CommandLineTest, MistakesInWords) {
    EXPECT_EQ(read({"-v", "--frob=1"}), (Words{"-v", "error:unknown option '--frob'"}));
    EXPECT_EQ(read({"-vx"}), (Words{"-v", "error:unknown option '-x'"}));
    EXPECT_EQ(read({"--verbose=1"}), (Words{"error:--verbose takes no value"}));
    EXPECT_EQ(read({"a", "-f"}), (Words{"a", "error:--file needs a file"}));
    EXPECT_EQ(read({"--file"}), (Words{"error:--file needs a file"}));
    EXPECT_EQ(read({"--script"}), (Words{"error:--script needs a script"}));
    EXPECT_EQ(read({"--"}), Words{});
}

// The arguments are read, never moved about (getopt_long's default would move the options
// to the front), and a command line read after another starts afresh.
TEST(CommandLineTest, ArgvStaysAsItWas) {
    std::vector<const char*> args = {"program", "a", "-v", "b", "--", "c"};
    const std::vector<const char*> before = args;
    for (int round = 0; round < 2; ++round) {
        CommandLine line(static_cast<int>(args.size()), args.data(), kOptions);
        int items = 0;
        while (line.next().kind != Kind::End) ++items;
        EXPECT_EQ(items, 4);
        EXPECT_EQ(args, before);
    }
}

}  // namespace
