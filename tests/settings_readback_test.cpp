/*
 * Compares the settings requested of a serial port with those read back from it, and checks the
 * wording for whatever was not taken. The termios values are built in memory, so no port is
 * opened. The first test checks single comparisons, the second the report that remembers the last
 * lack between calls.
 */
#include "host/port/settings_readback.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The speeds are set after c_cflag because Linux keeps the speed bits in that same field, and a
// later assignment would wipe them out.
termios line(speed_t speed, tcflag_t cflag) {
    termios t{};
    t.c_cflag = cflag | CREAD | CLOCAL;
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    return t;
}

TEST(SettingsReadBack, NamesWhatThePortDidNotTake) {
    struct Case {
        const char* name;
        termios requested;
        termios applied;
        bool pty;
        const char* report;
    };
    // The report names the requested value, not the applied one, in the order speed, data bits,
    // parity, stop bits. With pty set, word length and parity are left out of the comparison: CS7
    // with PARENB against plain CS8 gives an empty report.
    const Case cases[] = {
        {"all taken", line(B9600, CS7 | PARENB | CSTOPB), line(B9600, CS7 | PARENB | CSTOPB), false,
         ""},
        {"speed", line(B19200, CS8), line(B9600, CS8), false, "speed 19200 not taken"},
        {"input speed alone", line(B300, CS8),
         [] {
             termios t = line(B300, CS8);
             cfsetispeed(&t, B9600);
             return t;
         }(),
         false, "speed 300 not taken"},
        {"word length", line(B9600, CS7), line(B9600, CS8), false, "7 data bits not taken"},
        {"parity", line(B9600, CS8 | PARENB | PARODD), line(B9600, CS8 | PARENB), false,
         "odd parity not taken"},
        {"parity turned mark by the driver", line(B9600, CS8 | PARENB | PARODD),
         line(B9600, CS8 | PARENB | PARODD | CMSPAR), false, "odd parity not taken"},
        {"no parity", line(B9600, CS8), line(B9600, CS8 | PARENB), false, "no parity not taken"},
        {"stop bits", line(B1200, CS8 | CSTOPB), line(B1200, CS8), false, "2 stop bits not taken"},
        {"several", line(B2400, CS6 | PARENB), line(B9600, CS8), false,
         "speed 2400, 6 data bits, even parity not taken"},
        {"pty: 8 bits, no parity known", line(B2400, CS7 | PARENB), line(B2400, CS8), true, ""},
        {"pty: speed still compared", line(B2400, CS7 | PARENB | CSTOPB), line(B9600, CS8), true,
         "speed 2400, 2 stop bits not taken"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(host::settingsNotTaken(c.requested, c.applied, c.pty), c.report);
    }
}

// The report path over a session: a lack is reported when it appears, not again while it
// stays, cleared when the port takes the settings, and kept once each for the exit lines.
TEST(SettingsReadBack, ReportChangesOnlyWhenTheLackDoes) {
    host::ReadBackReport report;
    const termios fast = line(B19200, CS8);
    const termios slow = line(B9600, CS8);
    const termios sevenBits = line(B9600, CS7);

    EXPECT_FALSE(report.note(slow, slow, false)) << "nothing lacking, nothing new";
    EXPECT_TRUE(report.note(fast, slow, false));
    EXPECT_EQ(report.current(), "speed 19200 not taken");
    EXPECT_FALSE(report.note(fast, slow, false)) << "the same lack is reported once";
    // A lack that goes away counts as a change too, and empties current().
    EXPECT_TRUE(report.note(slow, slow, false));
    EXPECT_EQ(report.current(), "");
    EXPECT_TRUE(report.note(sevenBits, slow, false));
    // The speed lack is new again after the 7-bit one, so note() returns true, yet seen() keeps
    // its first entry and gains no second.
    EXPECT_TRUE(report.note(fast, slow, false));
    EXPECT_EQ(report.seen(),
              (std::vector<std::string>{"speed 19200 not taken", "7 data bits not taken"}));
}

}  // namespace
