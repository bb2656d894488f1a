/*
 * Checks how host::parseOptions turns a command line into an Options value. Each test hands bare
 * argument lists to parse, which puts a program name in front and makes the call, so the tables
 * hold just what a user would type after that name. Accepted lines are compared field by field,
 * while refused ones must give Command::UsageError and an expected text in the error field. The
 * tests share no state and can run in any order.
 */
#include "programs/58zz-pc/options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/net/network_ports.h"

namespace {

using host::Command;
using host::Options;

// The vector is taken by value, so the insertion leaves the caller's list alone and the loops can
// still print their own arguments after the call. Only pointers are copied: the strings must
// outlive the call. An empty list becomes an argument count of 1, the program name alone.
Options parse(std::vector<const char*> args) {
    args.insert(args.begin(), "58zz-pc");
    return host::parseOptions(static_cast<int>(args.size()), args.data());
}

TEST(OptionsTest, EverySpellingOfThePortNamesIt) {
    const std::vector<std::vector<const char*>> spellings = {
        {"/dev/ttyUSB0"},
        {"-p", "/dev/ttyUSB0"},
        {"-p/dev/ttyUSB0"},
        {"--port=/dev/ttyUSB0"},
        {"--port", "/dev/ttyUSB0"},
        {"--", "/dev/ttyUSB0"},
        {"--ignore-modem-lines", "/dev/ttyUSB0"},
        {"/dev/ttyUSB0", "--ignore-modem-lines"},
    };
    // ASSERT_EQ leaves the whole test at the first spelling that does not parse, since the fields
    // of a refused line would only add noise. The parser's own error is printed with it.
    for (const auto& args : spellings) {
        const Options options = parse(args);
        ASSERT_EQ(options.command, Command::Run) << args[0] << ": " << options.error;
        EXPECT_EQ(options.port, "/dev/ttyUSB0") << args[0];
        EXPECT_TRUE(options.portGiven) << args[0];
    }
    // With no arguments the port still has a value, so portGiven is what tells a default port from
    // one the user named.
    const Options defaults = parse({});
    EXPECT_EQ(defaults.command, Command::Run);
    EXPECT_EQ(defaults.port, "/dev/ttyS0");
    EXPECT_FALSE(defaults.portGiven);
    EXPECT_FALSE(defaults.simulate);
    EXPECT_FALSE(defaults.ignoreModemLines);
    // Network ports in every spelling a device path has; a build without them refuses
    // each at once, with the reason.
    const char* missing = host::networkPortsMissing();
    for (const char* name : {"rfc2217://lab:2217", "tcp://[::1]:4001"}) {
        // The joined string needs a name of its own because the inner list keeps only its c_str()
        // pointer, which must stay valid through every pass of the inner loop.
        const std::string joined = std::string("--port=") + name;
        for (const auto& args : std::vector<std::vector<const char*>>{
                 {name}, {"-p", name}, {"--port", name}, {joined.c_str()}}) {
            const Options options = parse(args);
            if (missing != nullptr) {
                EXPECT_EQ(options.command, Command::UsageError) << name;
                EXPECT_EQ(options.error, std::string(name) + ": " + missing);
                continue;
            }
            ASSERT_EQ(options.command, Command::Run) << name << ": " << options.error;
            EXPECT_EQ(options.port, name);
        }
    }
    // After "--", a name that looks like an option is a port.
    EXPECT_EQ(parse({"--", "-odd-name"}).port, "-odd-name");
}

TEST(OptionsTest, FlagsAndQuestions) {
    EXPECT_TRUE(parse({"--simulate"}).simulate);
    EXPECT_TRUE(parse({"--ignore-modem-lines"}).ignoreModemLines);
    EXPECT_EQ(parse({"--log", "d.log", "/dev/ttyUSB0"}).logFile, "d.log");
    EXPECT_EQ(parse({"--log=d.log", "--simulate"}).logFile, "d.log");
    for (const char* arg : {"-h", "--help"}) EXPECT_EQ(parse({arg}).command, Command::Help);
    for (const char* arg : {"-V", "--version"}) EXPECT_EQ(parse({arg}).command, Command::Version);
    for (const char* arg : {"-l", "--list"}) EXPECT_EQ(parse({arg}).command, Command::List);
    // The command line is read in order: what comes first decides.
    EXPECT_EQ(parse({"/dev/a", "/dev/b", "--help"}).command, Command::UsageError);
    EXPECT_EQ(parse({"--help", "--frobnicate"}).command, Command::Help);
    // As in every GNU program: flags grouped, long names abbreviated where only one fits.
    EXPECT_EQ(parse({"-hV"}).command, Command::Help);
    EXPECT_EQ(parse({"-Vh"}).command, Command::Version);
    // Unlike help, -l does not end the reading: the p grouped with it still takes the next
    // argument as its port. That is also why -lx is refused in the table of wrong lines.
    const Options grouped = parse({"-lp", "/dev/ttyUSB0"});
    EXPECT_EQ(grouped.command, Command::List);
    EXPECT_EQ(grouped.port, "/dev/ttyUSB0");
    // "--lo" fits only --log, while the shorter "--l" also fits --list and is refused as
    // ambiguous. An abbreviated name takes a value after "=" just as the full one does.
    const Options abbreviated = parse({"--sim", "--ig", "--lo=d.log"});
    ASSERT_EQ(abbreviated.command, Command::Run) << abbreviated.error;
    EXPECT_TRUE(abbreviated.simulate);
    EXPECT_TRUE(abbreviated.ignoreModemLines);
    EXPECT_EQ(abbreviated.logFile, "d.log");
}

TEST(OptionsTest, WrongCommandLinesAreRefusedWithAReason) {
    struct Case {
        std::vector<const char*> args;
        const char* message;  // a part of the error
    };
    const std::vector<Case> cases = {
        {{"/dev/ttyUSB0", "/dev/ttyUSB1"}, "one port only: both '/dev/ttyUSB0' and '/dev/ttyUSB1'"},
        {{"-p", "/dev/ttyUSB0", "/dev/ttyUSB1"}, "one port only"},
        {{"/dev/ttyUSB0", "--port=/dev/ttyUSB1"}, "one port only"},
        {{"--port"}, "--port needs a device"},
        {{"-p"}, "--port needs a device"},
        {{"--port="}, "--port needs a device"},
        {{"--port", ""}, "--port needs a device"},
        {{""}, "an empty argument"},
        {{"--frobnicate"}, "unknown option '--frobnicate'"},
        {{"--frobnicate=1"}, "unknown option '--frobnicate'"},
        {{"-x"}, "unknown option '-x'"},
        {{"-lx"}, "unknown option '-x'"},
        {{"--l"}, "ambiguous option '--l': --list, --log"},
        {{"--simulate=yes"}, "--simulate takes no value"},
        {{"--log"}, "--log needs a file"},
        {{"--log", "a", "--log", "b"}, "one --log only"},
        {{"--simulate", "/dev/ttyUSB0"}, "exclude each other"},
        {{"--port", "/dev/ttyUSB0", "--simulate"}, "exclude each other"},
        {{"rfc2217://lab"}, "rfc2217://lab: the port number is missing"},
        {{"--port", "ftp://lab:21"}, "unknown kind of port 'ftp://'"},
    };
    for (const Case& c : cases) {
        const Options options = parse(c.args);
        // The quotes around each argument keep an empty one visible in a failure message.
        std::string shown;
        for (const char* arg : c.args) shown += std::string(" '") + arg + "'";
        EXPECT_EQ(options.command, Command::UsageError) << shown;
        // A match anywhere is enough here, so a row may quote just the telling part of a message,
        // such as "exclude each other".
        EXPECT_NE(options.error.find(c.message), std::string::npos)
            << shown << ": " << options.error;
    }
}

}  // namespace

namespace {

TEST(OptionsTest, ScriptedSessionsTakeTheirFilesAndTheScriptItsArguments) {
    const Options up =
        parse({"--simulate", "--upload", "part.hex", "--offset", "1f00", "--wait", "2.5"});
    ASSERT_EQ(up.command, Command::Run) << up.error;
    EXPECT_EQ(up.script, host::ScriptKind::Upload);
    EXPECT_EQ(up.scriptFile, "part.hex");
    // The offset is read as hexadecimal without a prefix: "1f00" gives 0x1F00, which is 7936.
    EXPECT_EQ(up.offset, 0x1F00);
    EXPECT_DOUBLE_EQ(up.waitSeconds, 2.5);

    const Options down = parse({"/dev/ttyUSB0", "--download=back.hex", "--force"});
    ASSERT_EQ(down.command, Command::Run) << down.error;
    EXPECT_EQ(down.script, host::ScriptKind::Download);
    EXPECT_TRUE(down.force);
    // No --wait was given, so this is the default in seconds.
    EXPECT_DOUBLE_EQ(down.waitSeconds, 30);

    // Everything after the script is the script's, options and "--" included.
    const Options script = parse({"--simulate", "--script", "run.lua", "a", "--force", "--", "-p"});
    ASSERT_EQ(script.command, Command::Run) << script.error;
    EXPECT_EQ(script.script, host::ScriptKind::File);
    EXPECT_EQ(script.scriptFile, "run.lua");
    EXPECT_EQ(script.scriptArgs, (std::vector<std::string>{"a", "--force", "--", "-p"}));
    // The --force after run.lua went into scriptArgs and must not set the parser's own flag as
    // well. Placed before a script, the options are still the parser's, as --simulate is here.
    EXPECT_FALSE(script.force);
    EXPECT_TRUE(parse({"--script", "run.lua"}).scriptArgs.empty());
}

TEST(OptionsTest, ScriptOptionsThatDoNotFitAreUsageErrors) {
    struct Case {
        std::vector<const char*> args;
        const char* error;
    };
    // The rows cover options without the partner they need, values out of form, and choices that
    // exclude each other. For --offset, "12345" has one digit too many and "0x10" contains an x,
    // which is no hexadecimal digit. A null error marks a line that must be accepted.
    const Case cases[] = {
        {{"--simulate", "--offset", "10"}, "--offset goes with --upload"},
        {{"--simulate", "--download", "x", "--offset", "10"}, "--offset goes with --upload"},
        {{"--simulate", "--upload", "x", "--force"}, "--force goes with --download"},
        {{"--simulate", "--wait", "5"}, "--wait goes with --script, --upload or --download"},
        {{"--upload", "x", "--offset", "12345"}, "--offset needs up to four hexadecimal digits"},
        {{"--upload", "x", "--offset", "0x10"}, "--offset needs up to four hexadecimal digits"},
        {{"--upload", "x", "--offset="}, "--offset needs up to four hexadecimal digits"},
        {{"--upload", "x", "--wait", "0"}, "--wait needs a number of seconds greater than 0"},
        {{"--upload", "x", "--wait", "-3"}, "--wait needs a number of seconds greater than 0"},
        {{"--upload", "x", "--wait", "5s"}, "--wait needs a number of seconds greater than 0"},
        {{"--upload", "x", "--download", "y"}, "one of --script, --upload and --download only"},
        {{"--upload", "x", "--script", "y.lua"}, "one of --script, --upload and --download only"},
        {{"--upload="}, "--upload needs a file to send"},
        {{"--simulate", "/dev/ttyS1", "--script", "y.lua"},
         "a port and --simulate exclude each other"},
        {{"--script", "y.lua", "--wait", "3"}, nullptr},  // the script's own arguments
    };
    for (const Case& c : cases) {
        const Options options = parse(c.args);
        // This test must come before the rfind call below, which needs a real string. In the
        // accepted row, --wait follows the script file and so belongs to the script.
        if (c.error == nullptr) {
            EXPECT_EQ(options.command, Command::Run) << options.error;
            continue;
        }
        EXPECT_EQ(options.command, Command::UsageError) << c.args[1];
        // Searching backwards from position 0 can match only at the very start, so the result is 0
        // or npos. The message must therefore begin with the expected text, a stricter check than
        // the search in the earlier table.
        EXPECT_EQ(options.error.rfind(c.error, 0), 0u) << options.error;
    }
}

}  // namespace
