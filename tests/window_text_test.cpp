// The message window's text, line by line, from the screens the system presents.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/headless/window_text.h"
#include "pc/video.h"

namespace {

using Lines = std::vector<std::string>;

// The message window as the console drives it: the device's bytes and the system's text
// through the teletype, a carriage return to the window's left edge, and a fresh line at
// the bottom by a scroll of the window (what leaves its bottom row goes back to it).
class Window {
public:
    Window() { video_.setCursor(host::WindowText::kLeft, host::WindowText::kBottom); }

    void show(const std::string& text) {
        for (const char c : text) {
            const int row = video_.cursorRow();
            const bool inWindow = row >= host::WindowText::kTop && row <= host::WindowText::kBottom;
            video_.teletype(static_cast<uint8_t>(c));
            if (c == '\r' && inWindow) video_.setCursor(host::WindowText::kLeft, row);
            if (row == host::WindowText::kBottom && video_.cursorRow() > row) freshLine();
        }
    }
    void freshLine() {
        video_.setCursor(host::WindowText::kLeft, host::WindowText::kBottom);
        video_.scrollUp(1, 7, host::WindowText::kLeft, host::WindowText::kTop,
                        host::WindowText::kRight, host::WindowText::kBottom);
    }
    // Text put straight into video memory, as a header or a counter is.
    void put(int column, int row, const std::string& text) {
        for (size_t i = 0; i < text.size(); ++i)
            video_.poke(pc::kColourSegment,
                        static_cast<uint16_t>((row * 80 + column + static_cast<int>(i)) * 2),
                        static_cast<uint8_t>(text[i]));
    }
    void present() {
        pc::ScreenImage image;
        image.cells = video_.cells();
        image.cursorColumn = video_.cursorColumn();
        image.cursorRow = video_.cursorRow();
        image.rows = &video_.rows();
        text.observe(image);
        Lines lines = text.takeCompleted();
        taken.insert(taken.end(), lines.begin(), lines.end());
    }

    pc::Video video_{false};
    host::WindowText text;
    Lines taken;
};

TEST(WindowText, GivesEachLineOnceWhenItIsComplete) {
    // Each step is shown and then presented; "lines" is what all presents gave in the
    // end, "current" the unfinished line after the last.
    struct Case {
        const char* name;
        std::vector<std::string> steps;
        Lines lines;
        std::string current;
    };
    const std::string full(72, 'x');
    const Case cases[] = {
        {"one line", {"hello\r\n"}, {"hello"}, ""},
        {"a line without its end stays current", {"READY>"}, {}, "READY>"},
        {"a partial line that grows", {"ab", "cd", "ef\r\n"}, {"abcdef"}, ""},
        {"several lines between screens",
         {"one\r\ntwo\r\nthree\r\nfour"},
         {"one", "two", "three"},
         "four"},
        {"more lines than the window holds between screens",
         {"l1\r\nl2\r\nl3\r\nl4\r\nl5\r\nl6\r\nl7\r\nl8\r\nl9\r\nl10\r\nl11\r\nl12\r\n"},
         {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10", "l11", "l12"},
         ""},
        {"a CR that rewrites a line", {"10%\r", "20%\r", "done\r\n"}, {"done"}, ""},
        {"a CR over a longer line keeps its rest", {"abcdef\rXY\r\n"}, {"XYcdef"}, ""},
        {"blank lines", {"a\r\n\r\n\r\nb\r\n"}, {"a", "", "", "b"}, ""},
        {"blank lines before the first text are none", {"\r\n\r\nfirst\r\n"}, {"first"}, ""},
        {"repeated lines are each given",
         {"same\r\nsame\r\nsame\r\n"},
         {"same", "same", "same"},
         ""},
        {"trailing blanks are cut, leading ones kept", {"   x   \r\n"}, {"   x"}, ""},
        {"a line that fills the window's width", {full + "\r\n"}, {full}, ""},
        {"a line past the window's edge wraps into the next row and is one line",
         {full + "0123456789\r\n"},
         {full + "0123456789"},
         ""},
        {"code page 437 comes out as UTF-8", {"Men\x81 \xC9\xCD\r\n"}, {"Menü ╔═"}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Window w;
        for (const std::string& step : c.steps) {
            w.show(step);
            w.present();
        }
        EXPECT_EQ(w.taken, c.lines);
        EXPECT_EQ(w.text.currentLine(), c.current);
    }
}

TEST(WindowText, AScrollCompletesTheLineUnderTheCursor) {
    Window w;
    w.show("prompt without an end");
    w.present();
    w.freshLine();  // the system's message begins on a fresh line
    w.show("Datei X sendebereit");
    w.freshLine();
    w.freshLine();  // a blank line between, as the system makes one
    w.present();
    EXPECT_EQ(w.taken, (Lines{"prompt without an end", "Datei X sendebereit", ""}));
    // The blank bottom row under the cursor is no line until the window scrolls it.
    EXPECT_EQ(w.text.currentLine(), "");
}

TEST(WindowText, TextPutAboveTheCursorIsGivenWhenTheWindowScrollsIt) {
    // The upload's header goes straight into the row above the bottom one, the line count
    // into the bottom row; both scroll up with the next line, the header first.
    Window w;
    w.freshLine();
    w.put(host::WindowText::kLeft, host::WindowText::kBottom - 1, "   Zeile    1      Transfer");
    w.show("echo");
    w.present();
    EXPECT_EQ(w.taken, Lines{});
    w.freshLine();
    w.present();
    EXPECT_EQ(w.taken, (Lines{"   Zeile    1      Transfer", "echo"}));
    // Scrolled again without being written, neither comes back; the blank rows under the
    // cursor that the scrolls push up are blank lines on the screen, one each.
    w.freshLine();
    w.freshLine();
    w.present();
    EXPECT_EQ(w.taken, (Lines{"   Zeile    1      Transfer", "echo", "", ""}));
}

TEST(WindowText, RowsOutsideTheWindowAreNoLines) {
    Window w;
    w.video_.setCursor(0, 0);
    w.show("58zz <=> PC\n");  // the banner on row 1
    w.video_.setCursor(0, 20);
    w.show("menu row\r\n");
    w.present();
    EXPECT_EQ(w.taken, Lines{});
    // A whole-screen clear takes the window's unfinished line with it, and nothing else.
    w.video_.setCursor(host::WindowText::kLeft, host::WindowText::kBottom);
    w.show("half a line");
    w.put(0, 22, "menu text");
    w.video_.scrollDown(0, 7, 0, 0, 79, 24);
    w.present();
    EXPECT_EQ(w.taken, Lines{"half a line"});
}

TEST(WindowText, AScreenDrawnOverTheWindowIsNoTextOfIt) {
    // The parameter screen begins its rows at column 1, over the window's rows, and puts
    // its values in place; it is cleared away whole when the program ends on it. A line that wraps
    // to column 1 of the next row is the window's, all of it.
    Window w;
    w.video_.setCursor(host::WindowText::kLeft, 3);
    w.show(std::string(77, 'w') + "rest\n");
    w.present();
    EXPECT_EQ(w.taken, Lines{std::string(77, 'w') + "rest"});
    w.video_.scrollDown(0, 7, 0, 0, 79, 24);
    for (int row = host::WindowText::kTop; row <= host::WindowText::kBottom; ++row)
        w.put(0, row, "01__Baudrate    (300..9600)_____");
    w.video_.setCursor(32, 4);
    w.show("9600");
    w.video_.scrollDown(0, 7, 0, 0, 79, 24);
    w.present();
    EXPECT_EQ(w.taken, Lines{std::string(77, 'w') + "rest"});
    EXPECT_EQ(w.text.currentLine(), "");
}

TEST(WindowText, ARowPutBackUnderTheCursorIsNotGivenAgain) {
    Window w;
    w.show("first\r\n");
    w.present();
    w.video_.setCursor(host::WindowText::kLeft, host::WindowText::kBottom - 1);  // on "first" again
    w.present();
    EXPECT_EQ(w.text.currentLine(), "");
    w.show("\n");
    w.present();
    EXPECT_EQ(w.taken, Lines{"first"});
}

}  // namespace
