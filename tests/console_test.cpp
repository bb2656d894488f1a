// The console layer on the scripted PC: video memory, the message window, input fields
// and the timed wait.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "console/console.h"
#include "pc/services.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// Runs body on a fresh scripted PC and returns the PC for inspection.
struct Console : ::testing::Test {
    // In the tests pc. is this object while pc:: is still the namespace, because a name before ::
    // is looked up among namespaces and types only.
    ScriptedPc pc;
    // A failed ASSERT leaves only this helper, so the checks after run() in the test are still
    // made. A second run() in one test goes on with the same PC.
    void run(const std::function<void()>& body) { ASSERT_EQ(pc.run(body, sec(60)), 0); }
};

TEST_F(Console, FirstTextRunsTheAdapterTestOnceAndPutsTheCellBack) {
    run([] {
        // Offset 0 of the segment is column 1 of row 1. The text goes to row 5, so a Q that is
        // gone can only be the adapter test's doing.
        pc::pokeb(0xB800, 0, 'Q');
        putTextAt(5, 5, 7, "AB", 1);
    });
    EXPECT_EQ(videoSegment, 0xB800);
    EXPECT_EQ(adapterTested, 1);
    EXPECT_EQ(pc.charAt(1, 1), 'Q');
    EXPECT_EQ(pc.row(5), "    AB");
    EXPECT_EQ(pc.attrAt(5, 5), 7);
    EXPECT_EQ(pc.cursorColumn(), 7);
    EXPECT_EQ(pc.cursorRow(), 5);
}

TEST(ConsoleMono, AdapterTestFindsTheMonochromeSegment) {
    ScriptedPc pc(nullptr, pc::MachineConfig{true});
    ASSERT_EQ(pc.run([] { putTextAt(1, 2, 7, "mono", 1); }, sec(1)), 0);
    EXPECT_EQ(videoSegment, 0xB000);
    EXPECT_EQ(pc.row(2), "mono");
}

TEST_F(Console, PutTextAtCursorPlacement) {
    // The cursor ends on the cell behind the text, counted on across the row end: from column 79,
    // "abcd" fills 79 and 80 of row 3 and 1 and 2 of row 4, which leaves the cursor in column 3.
    // Behind column 80 of row 25 there is no cell, so there it stays on the last character.
    struct Case {
        const char* name;
        int16_t column, row;
        std::string text;
        int cursorColumn, cursorRow;
    } cases[] = {
        {"empty text", 10, 7, "", 10, 7},
        {"80 characters from column 1", 1, 5, std::string(80, 'x'), 1, 6},
        {"runs on past column 80", 79, 3, "abcd", 3, 4},
        {"ends in the last cell", 78, 25, "xyz", 80, 25},
    };
    for (const Case& c : cases) {
        ScriptedPc p;
        ASSERT_EQ(p.run([&] { putTextAt(c.column, c.row, 7, c.text.c_str(), 1); }, sec(1)), 0);
        EXPECT_EQ(p.cursorColumn(), c.cursorColumn) << c.name;
        EXPECT_EQ(p.cursorRow(), c.cursorRow) << c.name;
    }
}

TEST_F(Console, ShowCharAtColumn80OfRow11ScrollsAndLeavesTheCharacterOutsideTheWindow) {
    run([] {
        putTextAt(1, 1, 7, "", 1);
        gotoXY(4, 2);
        pc::conPrintf("top");
        gotoXY(80, 11);
        showChar('x');
    });
    // The scroll takes columns 4 to 75 only, so the x in column 80 keeps its row while the cursor
    // goes to the window's first column.
    EXPECT_EQ(pc.charAt(80, 11), 'x');
    EXPECT_EQ(pc.cursorColumn(), 4);
    EXPECT_EQ(pc.cursorRow(), 11);
    // Without pc. this is the console layer's own global, not the scripted PC's cursor. The two
    // must agree after each showChar.
    EXPECT_EQ(cursorRow, 11);
    EXPECT_EQ(pc.row(2), "");  // "top" scrolled out of the window
}

TEST_F(Console, ShowCharZeroOnlyRefreshesTheRowAndBelowTheWindowStartsALine) {
    run([] {
        gotoXY(10, 5);
        showChar(0);
    });
    EXPECT_EQ(cursorRow, 5);
    EXPECT_EQ(pc.cursorColumn(), 10);
    run([] {
        gotoXY(10, 20);
        showChar(0);
    });
    // Row 20 lies below the window, whose last row is 11, so even a zero character moves the
    // cursor to column 4 of row 11.
    EXPECT_EQ(cursorRow, 11);
    EXPECT_EQ(pc.cursorColumn(), 4);
}

TEST_F(Console, CarriageReturnThroughShowCharGoesBackToTheWindowsFirstColumn) {
    run([] {
        putTextAt(1, 11, 7, "|||", 1);  // the menu's left edge
        gotoXY(4, 11);
        // The carriage return leads to column 4, not 1, and erases nothing: "ab" replaces "12",
        // "345" stays, and the cursor ends at 4 + 2 = 6.
        for (const char c : std::string("12345\rab")) showChar(c);
    });
    EXPECT_EQ(pc.row(11), "|||ab345");
    EXPECT_EQ(pc.cursorColumn(), 6);
    EXPECT_EQ(pc.cursorRow(), 11);
}

TEST_F(Console, CarriageReturnAndLineFeedOnTheBottomLineStartAFreshWindowLine) {
    run([] {
        gotoXY(4, 11);
        for (const char c : std::string("one\r\ntwo")) showChar(c);
    });
    // Row 10 shows that the pair CR LF scrolls once. If each of the two started a line, "one"
    // would stand in row 9.
    EXPECT_EQ(pc.row(10), "   one");
    EXPECT_EQ(pc.row(11), "   two");
}

TEST_F(Console, MessageLineTenTimesBlanksTheWindowOnly) {
    run([] {
        for (int16_t r = 1; r <= 12; ++r) putTextAt(1, r, 7, std::string(80, '#').c_str(), 1);
        for (int i = 0; i < 10; ++i) messageLine();
    });
    // The window is columns 4 to 75: 3 cells kept on the left, 72 blanked, 5 kept on the right. It
    // has ten rows, 2 to 11, so ten scrolls push out every row that was filled.
    const std::string kept = "###" + std::string(72, ' ') + "#####";
    for (int r = 2; r <= 11; ++r) EXPECT_EQ(pc.row(r), kept) << "row " << r;
    EXPECT_EQ(pc.row(1), std::string(80, '#'));
    EXPECT_EQ(pc.row(12), std::string(80, '#'));
    EXPECT_EQ(pc.attrAt(4, 11), 7);
}

TEST(ConsoleInput, ReadTextField) {
    struct Case {
        const char* name;
        std::string keys;
        std::string expected;
    } cases[] = {
        {"backspace drops the character before", "AB\bC\r", "AC"},
        {"full field ends without Enter", "abcde", "abcd"},
        {"Enter at once", "\r", ""},
        {"backspace first changes nothing", "\bxy\r", "xy"},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        pc.type(c.keys, ms(1));
        // Four characters and the terminator. The question marks make a buffer that was never
        // written fail the comparison, also in the case that expects an empty string.
        char buffer[5] = "????";
        ASSERT_EQ(pc.run([&] { readTextField(10, 3, 4, buffer); }, sec(5)), 0) << c.name;
        EXPECT_EQ(std::string(buffer), c.expected) << c.name;
    }
}

TEST(ConsoleInput, ReadTextFieldLeavesTheOldCharacterUntilTypedOver) {
    ScriptedPc pc;
    pc.type("AB\b\r", ms(1));
    char buffer[5];
    ASSERT_EQ(pc.run([&] { readTextField(10, 3, 4, buffer); }, sec(5)), 0);
    // Backspace shortens the text but leaves the B on the screen, so row and buffer differ here on
    // purpose. readName of the transfer dialog blanks the cell instead.
    EXPECT_EQ(pc.row(3), "         AB");
    EXPECT_STREQ(buffer, "A");
}

TEST(ConsoleInput, ReadHex) {
    // The ignored keys lie close to the digit ranges: ':' follows '9', '@' precedes 'A' and 'G'
    // follows 'F', so a range check that is off by one takes one of them. The default 0x13 counts
    // only when no digit was typed: "1" and Enter give 0x01.
    struct Case {
        const char* name;
        std::string keys;
        int expected;
        std::string echo;
    } cases[] = {
        {"Enter at once gives the default", "\r", 0x13, ""},
        {"one digit and Enter", "1\r", 0x01, "1"},
        {"two digits end without Enter, lower case upper-cased", "aF", 0xAF, "AF"},
        {"other keys are ignored silently", ":@G-2\r", 0x02, "2"},
        {"Backspace before the first digit changes nothing", "\b\b1\r", 0x01, "1"},
        {"Backspace after a digit takes none back", "1\b2", 0x12, "12"},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        pc.type(c.keys, ms(1));
        // Two hex digits give 0 to 0xFF, so -1 can't pass for a result.
        int16_t value = -1;
        ASSERT_EQ(pc.run([&] { value = readHex(20, 4, 2, 0x13); }, sec(5)), 0) << c.name;
        EXPECT_EQ(value, c.expected) << c.name;
        EXPECT_EQ(pc.row(4), c.echo.empty() ? "" : std::string(19, ' ') + c.echo) << c.name;
        EXPECT_EQ(pc.bells(), 0) << c.name;
    }
}

TEST(ConsoleInput,
     ReadHexRefusesFunctionKeysWhoseScanCodesAreDigitsAndReadsAtTheCursorWithColumnZero) {
    ScriptedPc pc;
    pc.extended(kF7, ms(1));   // scan code 41h, the letter A
    pc.extended(kF10, ms(2));  // 44h, D
    pc.type("ad", ms(3));
    int16_t value = 0;
    ASSERT_EQ(pc.run(
                  [&] {
                      gotoXY(30, 6);
                      value = readHex(0, 0, 2, 0);
                  },
                  sec(5)),
              0);
    EXPECT_EQ(value, 0xAD);
    EXPECT_EQ(pc.row(6), std::string(29, ' ') + "AD");
    // The value alone proves nothing: F7 and F10 taken as the letters A and D would give 0xAD as
    // well. The two bells show that both keys were refused and the typed letters read.
    EXPECT_EQ(pc.bells(), 2);
}

TEST(ConsoleWait, WaitSecondsCountsTheClockAndAKeyEndsItAtOnce) {
    {
        ScriptedPc pc;
        int16_t result = 0;
        ASSERT_EQ(pc.run([&] { result = waitSeconds(2); }, sec(10)), 0);
        EXPECT_EQ(result, 2);
        // The lower bound is a second less than asked for: the wait goes by the clock's seconds,
        // and the first may be partly over when it starts.
        EXPECT_GE(pc.now(), sec(1));
        EXPECT_LE(pc.now(), sec(2) + ms(20));
    }
    {
        ScriptedPc pc;
        pc.key('k', ms(300));
        int16_t result = 0;
        ASSERT_EQ(pc.run([&] { result = waitSeconds(2); }, sec(10)), 0);
        EXPECT_EQ(result, 'k');
        EXPECT_LT(pc.now(), ms(320));
    }
    {
        ScriptedPc pc;
        pc.extended(kAltF10, ms(300));
        int16_t result = 0;
        // Tells a scan code from a character of the same number, as 41h is both F7 and the letter
        // A.
        int16_t extended = 0;
        ASSERT_EQ(pc.run([&] { result = waitSeconds(5, &extended); }, sec(10)), 0);
        EXPECT_EQ(result, kAltF10);
        EXPECT_EQ(extended, 1);
    }
}

TEST(ConsoleMisc, CharInSetAndFileExists) {
    // The terminator of the set must not count as a member, though a plain strchr would find it.
    EXPECT_EQ(charInSet("0123456789ABCDEF", 0), 0);
    EXPECT_EQ(charInSet("0123456789ABCDEF", 'a'), 0);
    EXPECT_EQ(charInSet("0123456789ABCDEF", 'F'), 1);
    EXPECT_EQ(charInSet("0123456789ABCDEF", 0x146), 1);  // only the low byte counts

    ScriptedPc pc;
    pc.files().writeFile("THERE", "x");
    std::filesystem::create_directory(pc.files().path("FOLDER"));
    // Each starts as the opposite of what is expected, so a call that never ran can't pass. A
    // directory counts as existing; the upload dialog relies on this to report why opening it
    // failed.
    int16_t there = 0, folder = 0, missing = 1, empty = 1;
    ASSERT_EQ(pc.run(
                  [&] {
                      there = fileExists("THERE");
                      folder = fileExists("FOLDER");
                      missing = fileExists("MISSING");
                      empty = fileExists("");
                  },
                  sec(1)),
              0);
    EXPECT_EQ(there, 1);
    EXPECT_EQ(folder, 1);
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(empty, 0);
}

}  // namespace
