/*
 * Runs the simulator's command line parser on argument lists and checks the command it returns,
 * the options it fills in and the message of a refusal. Accepted options are followed one step
 * further, into the device settings made from them. No simulator is started and no link is
 * created.
 */
#include "programs/58zz-sim/sim_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using sim::SimCommand;
using sim::SimOptions;

// Puts the program's name in front, as argv[0], so that the tests list just the arguments. args is
// a copy, which leaves the caller's table unchanged.
SimCommand parse(std::vector<const char*> args, SimOptions& options, std::string& error) {
    args.insert(args.begin(), "58zz-sim");
    return sim::parseSimOptions(static_cast<int>(args.size()), args.data(), options, error);
}

// A value may follow as the next argument (--baud 2400) or after an equals sign (--eof=1a, read as
// hex 0x1A).
TEST(SimOptionsTest, ValuesInBothSpellingsReachTheDeviceSettings) {
    SimOptions options;
    std::string error;
    ASSERT_EQ(parse({"--baud", "2400", "--echo", "--eof=1a", "--unpaced", "--link=/tmp/x",
                     "--print-path"},
                    options, error),
              SimCommand::Run)
        << error;
    EXPECT_EQ(options.link, "/tmp/x");
    EXPECT_TRUE(options.printPath);
    const sim::DeviceSettings settings = sim::simDeviceSettings(options);
    EXPECT_EQ(settings.line.baud, 2400);
    EXPECT_EQ(settings.line.dataBits, 8);
    EXPECT_EQ(settings.pacing, sim::Pacing::Echo);
    EXPECT_EQ(settings.eofChar, 0x1A);
    EXPECT_TRUE(settings.unpaced);

    // With no arguments the parse still succeeds, and these are the defaults a user gets.
    SimOptions defaults;
    ASSERT_EQ(parse({}, defaults, error), SimCommand::Run);
    const sim::DeviceSettings plain = sim::simDeviceSettings(defaults);
    EXPECT_EQ(plain.line.baud, 9600);
    EXPECT_EQ(plain.pacing, sim::Pacing::XonXoff);
    EXPECT_EQ(plain.eofChar, 0x00);
    EXPECT_FALSE(plain.unpaced);
}

// The value is hex with or without 0x, in either case, and must fit a byte: ff is 255 and
// accepted, 100 is 256 and refused. A bare 0x has no digit and is refused like the empty text.
TEST(SimOptionsTest, HexEndCharacters) {
    struct Case {
        const char* text;
        int expected;  // -1: refused
    };
    const Case cases[] = {{"0", 0x00}, {"1A", 0x1A}, {"ff", 0xFF}, {"0x7f", 0x7F},
                          {"100", -1}, {"", -1},     {"g", -1},    {"0x", -1}};
    for (const Case& c : cases) {
        SimOptions options;
        std::string error;
        const SimCommand command = parse({"--eof", c.text}, options, error);
        if (c.expected < 0) {
            EXPECT_EQ(command, SimCommand::UsageError) << "'" << c.text << "'";
        } else {
            ASSERT_EQ(command, SimCommand::Run) << "'" << c.text << "': " << error;
            EXPECT_EQ(options.eofChar, c.expected) << "'" << c.text << "'";
        }
    }
}

TEST(SimOptionsTest, RefusalsSayWhatIsWrong) {
    struct Case {
        std::vector<const char*> args;
        const char* inMessage;
    };
    // A number too long for any integer type must get the same range message as 0, not wrap into a
    // valid speed. --e is refused because it begins both --echo and --eof.
    const Case cases[] = {
        {{"--baud"}, "--baud needs a value"},
        {{"--baud", "0"}, "from 50 to 115200"},
        {{"--baud", "9600x"}, "'9600x'"},
        {{"--baud", "99999999999999999999"}, "from 50 to 115200"},
        {{"--link="}, "--link needs a path"},
        {{"--fast"}, "unknown option '--fast'"},
        {{"/dev/pts/3"}, "unexpected argument"},
        {{"--echo=1"}, "--echo takes no value"},
        {{"--e", "1a"}, "ambiguous option '--e': --echo, --eof"},
        {{"-x"}, "unknown option '-x'"},
    };
    for (const Case& c : cases) {
        SimOptions options;
        std::string error;
        EXPECT_EQ(parse(c.args, options, error), SimCommand::UsageError) << c.args[0];
        EXPECT_NE(error.find(c.inMessage), std::string::npos) << error;
    }
    SimOptions options;
    std::string error;
    // Help ends the parse where it stands, so the unknown option behind it is not refused.
    EXPECT_EQ(parse({"--baud", "1200", "--help", "--bogus"}, options, error), SimCommand::Help);
    EXPECT_EQ(parse({"--version"}, options, error), SimCommand::Version);
    EXPECT_EQ(parse({"-V"}, options, error), SimCommand::Version);
    // A shortened name is accepted when just one option begins with it, in both spellings: --ba is
    // --baud and --li is --link.
    ASSERT_EQ(parse({"--ba=1200", "--li", "/tmp/y"}, options, error), SimCommand::Run) << error;
    EXPECT_EQ(options.baud, 1200);
    EXPECT_EQ(options.link, "/tmp/y");
}

}  // namespace
