// The display adapter and the video BIOS teletype.
#include <gtest/gtest.h>

#include <string>

#include "pc/video.h"

namespace {

// Exercises the display adapter through its public calls: text goes in one byte at a time through
// the teletype or straight into memory, and the tests read back cells, cursor and bells. Reading a
// row drops its trailing blanks, so a cleared row compares equal to an empty string. Each test
// builds its own adapter and sets the cursor before typing, because output lands wherever the
// cursor stands.
std::string rowText(const pc::Video& v, int row) {
    std::string s;
    for (int c = 0; c < pc::kScreenColumns; ++c) s += static_cast<char>(v.charAt(c, row));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

void type(pc::Video& v, const std::string& s) {
    for (const char c : s) v.teletype(static_cast<uint8_t>(c));
}

TEST(Video, TeletypeRules) {
    pc::Video v(false);
    v.setCursor(0, 0);
    // Backspace only moves the cursor: from column 3 it goes to 2, so X replaces c. CR then
    // returns to column 0, where Y replaces a.
    type(v, "abc\bX\rY\n");
    EXPECT_EQ(rowText(v, 0), "YbX");
    EXPECT_EQ(v.cursorColumn(), 1);  // LF alone does not return the carriage
    EXPECT_EQ(v.cursorRow(), 1);
    type(v, "\a");
    EXPECT_EQ(v.takeBells(), 1);
    EXPECT_EQ(v.cursorColumn(), 1);
    v.setCursor(79, 3);
    type(v, "Z");
    EXPECT_EQ(v.cursorColumn(), 0);
    EXPECT_EQ(v.cursorRow(), 4);
    v.setCursor(0, 0);
    type(v, "\b");
    EXPECT_EQ(v.cursorColumn(), 0);
}

TEST(Video, TheLastCellOfTheScreenScrollsEverythingUp) {
    pc::Video v(false);
    v.setCursor(0, 0);
    type(v, "first");
    v.setCursor(79, 24);
    type(v, "!");
    EXPECT_EQ(rowText(v, 0), "");
    // Filling the last cell wraps the cursor past row 24, so the scroll happens at once and
    // carries the mark to row 23.
    EXPECT_EQ(v.charAt(79, 23), '!');
    EXPECT_EQ(v.cursorColumn(), 0);
    EXPECT_EQ(v.cursorRow(), 24);
    type(v, "\n");
    EXPECT_EQ(v.charAt(79, 22), '!');
}

TEST(Video, ForeseesWhetherOutputWouldScrollTheWholeScreen) {
    struct Case {
        const char* name;
        int column, row;  // 0-based start
        std::string text;
        bool scrolls;
    };
    // Nine characters from column 70 end with the cursor on 79, still unscrolled; a tenth would
    // scroll.
    const Case cases[] = {
        {"a character in the last cell", 79, 24, "x", true},
        {"up to the cell before it", 70, 24, "123456789", false},
        {"a wrap into the last row", 75, 23, "0123456789", false},
        {"a line feed on row 25", 10, 24, "\n", true},
        {"carriage return and backspace stay on the row", 79, 24, "\r\bab\a", false},
        {"a line feed on row 24, then text that fits", 0, 23, "\r\nabc", false},
        {"a text that runs off the end", 50, 24, std::string(40, 'y'), true},
        {"nothing", 79, 24, "", false},
    };
    for (const Case& c : cases) {
        pc::Video v(false);
        v.setCursor(0, 0);
        type(v, "top");
        v.setCursor(c.column, c.row);
        const auto* bytes = reinterpret_cast<const uint8_t*>(c.text.data());
        // The forecast depends on the current cursor, so it must be asked before the text is
        // typed.
        EXPECT_EQ(v.teletypeWouldScroll(bytes, c.text.size()), c.scrolls) << c.name;
        // The teletype itself agrees: the top row is gone exactly when it scrolled.
        type(v, c.text);
        EXPECT_EQ(rowText(v, 0) != "top", c.scrolls) << c.name;
    }
}

TEST(Video, ScrollRectangleAndBlank) {
    pc::Video v(false);
    for (int r = 0; r < 5; ++r) {
        v.setCursor(0, r);
        type(v, std::string(10, static_cast<char>('0' + r)));
    }
    // The corners are inclusive: columns 2 to 5 of rows 1 to 3 move, and the vacated row 3 turns
    // blank there.
    v.scrollUp(1, 0x07, 2, 1, 5, 3);
    EXPECT_EQ(rowText(v, 1), "1122221111");
    EXPECT_EQ(rowText(v, 2), "2233332222");
    EXPECT_EQ(rowText(v, 3), "33    3333");
    // A count of 0 blanks the whole rectangle with the given attribute.
    v.scrollDown(0, 0x0F, 0, 0, 79, 24);
    for (int r = 0; r < 25; ++r) EXPECT_EQ(rowText(v, r), "");
    EXPECT_EQ(v.attrAt(10, 10), 0x0F);
}

TEST(Video, OnlyTheFittedAdapterHasMemory) {
    pc::Video colour(false);
    colour.poke(0xB000, 0, 'x');
    EXPECT_EQ(colour.peek(0xB000, 0), 0xFF);
    colour.poke(0xB800, 2, 'y');
    EXPECT_EQ(colour.charAt(1, 0), 'y');
    // Segment times 16 plus offset gives 0xB8002 both ways.
    EXPECT_EQ(colour.peek(0xB000, 0x8002), 'y');  // the same physical cell
    pc::Video mono(true);
    // A cell takes two bytes, so offset 160 is column 0 of row 1.
    mono.poke(0xB000, 160, 'm');
    EXPECT_EQ(mono.charAt(0, 1), 'm');
    EXPECT_EQ(mono.peek(0xB800, 0), 0xFF);
}

}  // namespace
