// The connection wait and the terminal loop, on the scripted PC with a scripted device.
#include <gtest/gtest.h>

#include <functional>

#include "app/terminal_loop.h"
#include "params/line_params.h"
#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// A scripted PC with the sample menu and a scripted device on the line.
struct TerminalLoop : ::testing::Test {
    std::unique_ptr<ScriptedRig> rig;
    ScriptedLine* line = nullptr;
    ScriptedPc* pc = nullptr;

    void SetUp() override { make(true); }

    void make(bool connected) {
        rig.reset();
        rig = std::make_unique<ScriptedRig>(connected);
        line = &rig->line;
        pc = &rig->pc;
        pc->files().writeFile("58ZZ", sampleMenu());
        pc->files().writeFile("COM1DEF", defaultParamFile());
    }

    // The window's bottom line, columns 4 to 75.
    std::string bottom() {
        std::string s = pc->row(11);
        s = s.size() > 3 ? s.substr(3, 72) : "";
        while (!s.empty() && s.back() == ' ') s.pop_back();
        return s;
    }
};

constexpr uint64_t kStarted = sec(3);  // banner, menu and parameters are done by then

TEST_F(TerminalLoop, WithoutDeviceTheWaitRepeatsItsMessageWithABellAndNoScroll) {
    make(false);
    EXPECT_EQ(pc->run(sec(13)), ScriptedPc::kStillRunning);
    EXPECT_EQ(pc->row(11), "MenKeine Verbindung zum 58zz");
    EXPECT_EQ(pc->row(10), "Menu line 9");
    EXPECT_EQ(pc->bells(), 3);  // at about 2, 7 and 12 seconds
    EXPECT_EQ(line->peer().got(), "");
}

TEST_F(TerminalLoop, DeviceReadyAtStartGetsOneEscape) {
    EXPECT_EQ(pc->run(sec(10)), ScriptedPc::kStillRunning);
    EXPECT_EQ(line->peer().got(), "\x1B");
    EXPECT_EQ(pc->bells(), 0);
}

TEST_F(TerminalLoop, AltF9InTheWaitRedrawsTheMenuAndItsEscapeIsHeldBackWithoutDsr) {
    make(false);
    pc->extended(kAltF9, sec(4));
    pc->extended(kF2, sec(4) + ms(500));  // leaves the parameter screen
    EXPECT_EQ(pc->run(sec(5)), ScriptedPc::kStillRunning);
    EXPECT_EQ(line->peer().got(), "");
    // The menu is back (its short lines leave the parameter screen's tails), a fresh window
    // line began, and the wait wrote its message on it at once.
    EXPECT_EQ(pc->row(10).substr(0, 12), "Menu line 10");
    EXPECT_EQ(pc->row(11).substr(0, 28), "MenKeine Verbindung zum 58zz");
    EXPECT_EQ(pc->row(11).substr(28, 47), std::string(47, ' '));  // up to column 75
}

TEST_F(TerminalLoop, AltF10InTheWaitEndsAtOnce) {
    make(false);
    pc->extended(kAltF10, sec(4));
    EXPECT_EQ(pc->run(sec(60)), 0);
    EXPECT_LT(pc->now(), sec(4) + ms(20));
}

TEST_F(TerminalLoop, KeysAreSentAndEchoedOnlyAfterThePrompt) {
    struct Case {
        const char* name;
        bool prompt;
        std::vector<uint8_t> scans;  // extended keys, in order
        std::string sent;            // after the initial ESC
        std::string shown;           // the window's bottom line
    } cases[] = {
        {"F1 before the prompt", false, {kF1}, "S", "u line 10"},
        {"F1 after the prompt", true, {kF1}, "S", "*Select"},
        {"F2 F3 F6", true, {kF2, kF3, kF6}, "OR\r", "*Edit Rom-Type Set"},
        {"F7 F8", true, {kF7, kF8}, "/ ", "*▼ ▲"},
        {"F5 sends ESC without a label", true, {kF5}, "\x1B", "*"},
        {"other extended keys do nothing", true, {kUp, 0x54}, "", "*"},
    };
    for (const Case& c : cases) {
        make(true);
        if (c.prompt) line->peer().say(kStarted, "*");
        uint64_t at = kStarted + ms(100);
        for (const uint8_t scan : c.scans) pc->extended(scan, at += ms(10));
        EXPECT_EQ(pc->run(sec(4)), ScriptedPc::kStillRunning) << c.name;
        EXPECT_EQ(line->peer().got(), "\x1B" + c.sent) << c.name;
        EXPECT_EQ(bottom(), c.shown) << c.name;
    }
}

TEST_F(TerminalLoop, DigitsAfterF4EchoTheDeviceFunction) {
    struct Case {
        const char* name;
        std::vector<pc::Key> keys;
        std::string sent;
        std::string shown;
    } cases[] = {
        {"F4 5", {{0, kF4}, {'5', 0}}, "P5", "*Device Page"},
        {"F4 2: the digit alone", {{0, kF4}, {'2', 0}}, "P2", "*Device 2"},
        {"F4 F1 5", {{0, kF4}, {0, kF1}, {'5', 0}}, "PS5", "*Device Select Page"},
        {"F4 d lower case", {{0, kF4}, {'d', 0}, {'d', 0}}, "PDD", "*Device Program D"},
        {"digits alone", {{'1', 0}, {'a', 0}}, "1A", "*1 A"},
    };
    for (const Case& c : cases) {
        make(true);
        line->peer().say(kStarted, "*");
        uint64_t at = kStarted + ms(100);
        for (const pc::Key& k : c.keys) {
            if (k.ascii == 0) pc->extended(k.scan, at += ms(10));
            else pc->key(k.ascii, at += ms(10));
        }
        EXPECT_EQ(pc->run(sec(4)), ScriptedPc::kStillRunning) << c.name;
        EXPECT_EQ(line->peer().got(), "\x1B" + c.sent) << c.name;
        EXPECT_EQ(bottom(), c.shown) << c.name;
    }
}

TEST_F(TerminalLoop, KeysThatAreNotHexDigitsBeepAndSendNothing) {
    line->peer().say(kStarted, "*");
    pc->type("g\r\x1B", kStarted + ms(100));
    EXPECT_EQ(pc->run(sec(4)), ScriptedPc::kStillRunning);
    EXPECT_EQ(line->peer().got(), "\x1B");
    EXPECT_EQ(pc->bells(), 3);
    EXPECT_EQ(bottom(), "*");
}

// The device goes away after its prompt; keys are typed while it is gone, and while it is
// back but for CTS.
struct KeysHeldBack : TerminalLoop {
    void SetUp() override {
        TerminalLoop::SetUp();
        line->peer().say(kStarted, "*");
        line->peer().linesAt(sec(4), 0);
        pc->key('7', sec(5));
        pc->extended(kF1, sec(5) + ms(10));
        line->peer().linesAt(sec(6), kLinesReady & ~pc::kLineCts);
        pc->key('8', sec(6) + ms(10));
        pc->extended(kF5, sec(6) + ms(20));
    }
};

TEST_F(KeysHeldBack, EachBeepsOnceEchoesNothingAndTheStatusSaysWhy) {
    EXPECT_EQ(pc->run(sec(6) + ms(500)), ScriptedPc::kStillRunning);
    EXPECT_EQ(pc->bells(), 4);
    EXPECT_EQ(line->peer().got(), "\x1B");
    EXPECT_EQ(bottom(), "*") << "no label, no digit";
    EXPECT_EQ(pc->terminal().notes().key, "F5 not sent: CTS off");
}

TEST_F(KeysHeldBack, TheFirstKeyAfterTheLineIsBackGoesOutAndClearsTheNote) {
    // Nothing but these keys reads the status after the line is back.
    line->peer().linesAt(sec(7), kLinesReady);
    pc->extended(kF2, sec(7) + ms(10));
    pc->key('9', sec(7) + ms(20));
    EXPECT_EQ(pc->run(sec(8)), ScriptedPc::kStillRunning);
    EXPECT_EQ(line->peer().got(),
              "\x1B"
              "O9");
    EXPECT_EQ(bottom(), "*Edit 9");
    EXPECT_EQ(pc->bells(), 4);
    EXPECT_EQ(pc->terminal().notes().key, "");
}

TEST_F(TerminalLoop, TheNoteNamesEveryLineThatHeldAKeyBack) {
    struct Case {
        uint8_t lines;
        const char* note;
    } cases[] = {
        {0, "F3 not sent: DCD, DSR and CTS off"},
        {pc::kLineDsr, "F3 not sent: DCD and CTS off"},
        {pc::kLineDcd | pc::kLineCts, "F3 not sent: DSR off"},
    };
    for (const Case& c : cases) {
        make(true);
        line->peer().say(kStarted, "*");
        line->peer().linesAt(sec(4), c.lines);
        pc->extended(kF3, sec(5));
        EXPECT_EQ(pc->run(sec(6)), ScriptedPc::kStillRunning);
        EXPECT_EQ(pc->terminal().notes().key, c.note);
        EXPECT_EQ(line->peer().got(), "\x1B");
    }
}

TEST_F(TerminalLoop, DeviceOutputScrollsThroughTheWindowAndAStarStartsAFreshLine) {
    line->peer().say(kStarted, "*58zz bereit\r\nabc*def");
    EXPECT_EQ(pc->run(sec(4)), ScriptedPc::kStillRunning);
    EXPECT_EQ(pc->row(9), "Men*58zz bereit");
    EXPECT_EQ(pc->row(10), "Menabc");
    EXPECT_EQ(pc->row(11), "Men*def");
}

// The sample menu's lines padded with blanks to the screen's width, so that a redraw covers
// every cell.
std::string fullWidthMenu() {
    std::string file;
    for (int k = 0; k < 25; ++k) {
        std::string record = "Menu line " + std::to_string(k);
        record.resize(80, ' ');
        record.resize(82, '\0');
        file += record;
    }
    return file;
}

// That menu as drawn, after the message window (columns 4 to 75 of rows 2 to 11) has
// scrolled up once for each of the given lines, each written from column 4 of the bottom
// row; trailing blanks cut, as ScriptedPc::screen() has them.
std::vector<std::string> menuWithWindowLines(const std::vector<std::string>& lines) {
    std::vector<std::string> rows;
    for (int k = 0; k < 25; ++k) {
        std::string row = "Menu line " + std::to_string(k);
        row.resize(80, ' ');
        rows.push_back(row);
    }
    for (const std::string& line : lines) {
        for (int r = 1; r < 10; ++r) rows[r].replace(3, 72, rows[r + 1].substr(3, 72));
        std::string bottom = line;
        bottom.resize(72, ' ');
        rows[10].replace(3, 72, bottom);
    }
    for (std::string& row : rows) row.erase(row.find_last_not_of(' ') + 1);
    return rows;
}

// After start-up the cursor stands where loading the parameters left it, below the window;
// after F9 or F10 behind the menu's last line. The first byte or label shown then begins a
// fresh window line: the menu keeps every cell, and no character is lost.
TEST_F(TerminalLoop, WhatFollowsStartUpOrARedrawGoesWholeToAFreshWindowLineAndTheMenuStays) {
    struct Case {
        const char* name;
        std::function<void(ScriptedPc&, ScriptedLine&)> act;
        std::vector<std::string> windowLines;  // oldest first, after the menu was drawn
        int cursorColumn;
    } cases[] = {
        {"the device's first bytes after start-up",
         [](ScriptedPc&, ScriptedLine& l) {
             l.peer().say(kStarted, "0123456789abcdefghijKLMNOPQRST");
         },
         {"0123456789abcdefghijKLMNOPQRST"},
         34},
        {"a CR LF as the first bytes",
         [](ScriptedPc&, ScriptedLine& l) { l.peer().say(kStarted, "\r\nHallo"); },
         {"", "Hallo"},
         9},
        {"the device's next bytes after F9",
         [](ScriptedPc& p, ScriptedLine& l) {
             l.peer().say(kStarted, "*");
             p.extended(kF9, sec(4));
             l.peer().say(sec(5), "Hallo");
         },
         {"Hallo"},
         9},
        {"a label after F10",
         [](ScriptedPc& p, ScriptedLine& l) {
             l.peer().say(kStarted, "*");
             p.extended(kF10, sec(4));
             p.extended(kF1, sec(5));
         },
         {"Select"},
         11},
        {"F4 and the function's name after F9",
         [](ScriptedPc& p, ScriptedLine& l) {
             l.peer().say(kStarted, "*");
             p.extended(kF9, sec(4));
             p.extended(kF4, sec(5));
             p.key('5', sec(5) + ms(10));
         },
         {"Device Page"},
         16},
        {"a digit's echo after F9",
         [](ScriptedPc& p, ScriptedLine& l) {
             l.peer().say(kStarted, "*");
             p.extended(kF9, sec(4));
             p.type("1a", sec(5));
         },
         {"1 A"},
         8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make(true);
        pc->files().writeFile("58ZZ", fullWidthMenu());
        c.act(*pc, *line);
        ASSERT_EQ(pc->run(sec(6)), ScriptedPc::kStillRunning);
        const std::vector<std::string> expected = menuWithWindowLines(c.windowLines);
        EXPECT_EQ(pc->screen(), expected) << sideBySide(pc->screen(), expected);
        EXPECT_EQ(pc->cursorColumn(), c.cursorColumn);
        EXPECT_EQ(pc->cursorRow(), 11);
    }
}

// Labels that run past the bottom line go on into columns 76 to 80, as the console puts
// them, and then at column 4 of a fresh line: never over the menu's row below the window.
TEST_F(TerminalLoop, LabelsThatRunPastTheBottomLineGoOnOnAFreshLineNotOverTheMenu) {
    pc->files().writeFile("58ZZ", fullWidthMenu());
    line->peer().say(kStarted, "*");
    std::string text = "*";
    uint64_t at = sec(4);
    for (int i = 0; i < 13; ++i) {
        pc->extended(kF1, at += ms(10));
        text += "Select ";
    }
    ASSERT_EQ(pc->run(sec(5)), ScriptedPc::kStillRunning);
    // Columns 4 to 80 of the line took its first 77 characters; the window scrolled its
    // columns 4 to 75, and columns 76 to 80 keep what was written there.
    std::string row10 = "Men" + text.substr(0, 72);
    std::string row11 = "Men" + text.substr(77);
    row11.resize(75, ' ');
    row11 += text.substr(72, 5);
    EXPECT_EQ(pc->row(10), row10.substr(0, row10.find_last_not_of(' ') + 1));
    EXPECT_EQ(pc->row(11), row11.substr(0, row11.find_last_not_of(' ') + 1));
    EXPECT_EQ(pc->row(12), "Menu line 11");
    EXPECT_EQ(pc->cursorColumn(), 4 + static_cast<int>(text.size()) - 77);
}

// The file name prompt begins a fresh window line unless the bottom line is empty and the
// cursor at its start: it neither follows the device's text nor is written over it.
TEST_F(TerminalLoop, TheUploadPromptBeginsAFreshLineBehindTheDevicesText) {
    const std::string prompt = "Welche Datei soll gesendet werden ? :";
    struct Case {
        const char* device;
        std::vector<std::string> rows;  // the window's rows 8 to 11
    } cases[] = {
        {"*", {"u line 10", "*", prompt, ""}},
        {"*abc\r", {"u line 10", "*abc", prompt, ""}},  // the cursor at column 4, behind text
        {"*\r\n", {"u line 10", "*", prompt, ""}},      // a fresh line already: no blank one
    };
    for (const Case& c : cases) {
        make(true);
        line->peer().say(kStarted, c.device);
        pc->extended(kShiftF9, sec(4));
        pc->key('\r', sec(5));
        EXPECT_EQ(pc->run(sec(6)), ScriptedPc::kStillRunning);
        std::vector<std::string> shown;
        for (int r = 8; r <= 11; ++r) {
            std::string s = pc->row(r).substr(3);
            shown.push_back(s.substr(0, s.find_last_not_of(' ') + 1));
        }
        EXPECT_EQ(shown, c.rows) << c.device;
    }
}

TEST_F(TerminalLoop, EachReceivePassShowsTwentyBytesThenTheKeyboardIsPolled) {
    line->peer().say(kStarted, "*");
    // F1 is typed at the moment the device sends 30 bytes; both arrive during the same
    // keyboard check, which had already found no key. A receive pass shows 20 bytes, the
    // keyboard poll takes F1, whose label comes before the other 10 bytes.
    line->peer().say(sec(4), "0123456789abcdefghijKLMNOPQRST");
    pc->extended(kF1, sec(4));
    EXPECT_EQ(pc->run(sec(5)), ScriptedPc::kStillRunning);
    EXPECT_EQ(bottom(), "*0123456789abcdefghijSelect KLMNOPQRST");
    EXPECT_EQ(line->peer().got(), "\x1BS");
}

TEST_F(TerminalLoop, AFloodOfDeviceOutputScrollsThroughWithNothingLostOrReordered) {
    // 200 KB of numbered lines at once: far more than the ring holds, so the receiver holds
    // the device back and lets it go again many times on the way.
    std::string flood = "*";
    for (int i = 0; i < 10000; ++i) flood += "Zeile " + std::to_string(i) + " 0123456789\r\n";
    line->peer().say(kStarted, flood);
    EXPECT_EQ(pc->run(sec(60)), ScriptedPc::kStillRunning);
    EXPECT_EQ(line->peer().pending(), 0u);
    for (int r = 2; r <= 10; ++r)
        EXPECT_EQ(pc->row(r), "Men" + ("Zeile " + std::to_string(9989 + r) + " 0123456789"))
            << "row " << r;
    EXPECT_EQ(bottom(), "");
    EXPECT_NE(line->peer().got().find('\x13'), std::string::npos);  // XOFF went out ...
    EXPECT_NE(line->peer().got().find('\x11'), std::string::npos);  // ... and XON after it
}

TEST_F(TerminalLoop, FilteredBytesAreNotShown) {
    // A parameter file whose filter list holds x (78h).
    std::string file = "12c N 8    1 F 0 0 0 0 0 0 0 0 78 ";
    for (int i = 0; i < 171; ++i) file += "0 ";
    pc->files().writeFile("COM1DEF", file + "0 1");
    line->peer().say(kStarted,
                     "*axbx\xFF"
                     "c");
    EXPECT_EQ(pc->run(sec(4)), ScriptedPc::kStillRunning);
    EXPECT_EQ(bottom(), "*abc");
}

TEST_F(TerminalLoop, ASendThatHangsOnAVanishedDeviceStillLetsAltF10Leave) {
    line->peer().say(kStarted, "*");
    line->peer().linesAt(sec(4), 0);  // gone, but the stored status still says ready
    pc->extended(kF1, sec(5));        // so F1 keeps trying to send its S
    pc->extended(kAltF10, sec(9));
    EXPECT_EQ(pc->run(sec(60)), 0);
    EXPECT_GE(pc->now(), sec(9));
    EXPECT_LT(pc->now(), sec(9) + ms(100));
    EXPECT_EQ(line->peer().got(), "\x1B");
    EXPECT_EQ(pc->screen(), std::vector<std::string>(25));
    EXPECT_EQ(pc->machine().uart().mcr(), 0);
}

TEST_F(TerminalLoop, AltF10EndsTheProgramFromTheLoop) {
    line->peer().say(kStarted, "*");
    pc->extended(kAltF10, sec(4));
    EXPECT_EQ(pc->run(sec(60)), 0);
    EXPECT_FALSE(line->peer().dtr());
    EXPECT_FALSE(line->peer().rts());
}

}  // namespace
