// The parameter screen on the scripted PC: the first pass, the menu and its items, read
// back as whole screens and as the values they leave.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>

#include "app/startup.h"
#include "params/line_params.h"
#include "params/param_file.h"
#include "params/param_screen.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// An expected screen, written as the console writes: a text that passes column 80 runs on
// at column 1 of the next row.
struct Expected {
    // Twenty-five rows of 80 blanks. A text handed to at() has to end by column 80 of row 25,
    // because the offset is not checked against the grid.
    std::vector<std::string> cells = std::vector<std::string>(25, std::string(80, ' '));

    // Column and row count from 1 and become one running offset, which gives the wrap. Column 72
    // of row 6 is offset 5 * 80 + 71 = 471, so the tenth character of a text there lands at 480,
    // which is column 1 of row 7. Later calls overwrite earlier cells, so a blank in the text
    // erases what stood there. The returned reference allows chaining.
    Expected& at(int column, int row, const std::string& text) {
        size_t pos = static_cast<size_t>((row - 1) * 80 + column - 1);
        for (const char c : text) {
            cells[pos / 80][pos % 80] = c;
            ++pos;
        }
        return *this;
    }
    // Cuts the trailing blanks, the form in which pc.screen() is compared. In a row of blanks
    // find_last_not_of gives npos, npos + 1 wraps to 0, and erase(0) leaves an empty string.
    std::vector<std::string> rows() const {
        std::vector<std::string> out;
        for (std::string r : cells) out.push_back(r.erase(r.find_last_not_of(' ') + 1));
        return out;
    }
};

// 43 + 1 + 36 = 80 characters, a full row with the plus sign in column 44, in line with the
// vertical bars of the item rows.
const std::string kRule = std::string(43, '-') + "+" + std::string(36, '-');
const std::string kPrompt = "Nr. / F1(Init + Speichern) / F2(Menue) / F8(Init + Menue)  :        ";

// Labels without values. They are padded so that the values start in column 33 on the left and
// column 72 on the right; the label of item 10 is longer and puts its value in column 76.
Expected screenTexts() {
    Expected e;
    e.at(1, 1, "                 P A R A M E T E R   fuer COM1:")
        .at(1, 3, "00__Parameter-File-Name_______:")
        .at(1, 4, kRule)
        .at(1, 5, "01__Baudrate    (300..9600)_____           | 05__Duplex    (F,H)_______")
        .at(1, 6, "02__Parity      (N,S,M,E,O)_____           | 06__XON,XOFF  (hh,hh)_____")
        .at(1, 7, "03__Datenbits   (5,6,7,8)_______           | 07__DTR Pin 20  (0,1)_____")
        .at(1, 8, "04__Stopbits    (1,1.5,2)_______           | 08__RTS Pin 4   (0,1)_____")
        .at(1, 9, kRule)
        .at(1, 10, "09__Timeout     (dddd) sec______           | 10__End-of-File-Zeichen (hh)__")
        .at(1, 11, kRule)
        .at(1, 19, std::string(80, '-'))
        .at(1, 20, "17__Filter String (hh,hh  ff)___")
        .at(1, 22, "18__Filter Char   (hh,hh  ff)___");
    return e;
}

// The screen filled with the default values.
Expected defaultsShown() {
    Expected e = screenTexts();
    e.at(33, 3, "COM1DEF").at(33, 5, "300").at(33, 6, "N").at(33, 7, "8").at(33, 8, "1");
    e.at(72, 5, "F").at(72, 6, "11,13").at(72, 7, "0").at(72, 8, "1");
    e.at(33, 10, "0").at(76, 10, "00");
    return e;
}

// The prompt in row 25 marks the menu. The first pass does not leave it there, so its tests start
// from defaultsShown() instead.
Expected defaultsMenu() { return defaultsShown().at(1, 25, kPrompt); }

// The flag is needed because typed entries are echoed in upper case while a redraw of the stored
// bytes uses lower case.
std::string hex2(int v, bool upper) {
    char s[8];
    std::snprintf(s, sizeof s, upper ? "%02X" : "%02x", v);
    return s;
}

// A set bit in the interrupt controller's mask blocks its line, so a clear bit 4 (0x10) shows that
// the parameters reached the port. This works because the line is still masked on a fresh
// ScriptedPc that has not applied anything.
bool portProgrammed(ScriptedPc& pc) {
    return (pc.machine().pic().mask() & 0x10) == 0;  // IRQ 4 unmasked by the set-up
}

// Compares the whole table, so a byte dropped by mistake fails as surely as one that was missed.
void expectDropped(const std::set<int>& dropped, const std::string& what) {
    for (int i = 0; i < 256; ++i) {
        // 255 marks a dropped byte and any other entry maps to itself. Entry 255 holds 255 either
        // way, so the table cannot tell whether 0xFF itself is dropped.
        const int expected = dropped.count(i) != 0 || i == 255 ? 255 : i;
        EXPECT_EQ(FilterTable[i], expected) << what << ": entry " << i;
    }
}

// Runs the parameter screen on a complete set of defaults (so that it opens as the menu),
// changed first by prepare; keys must lead it out.
int runMenu(ScriptedPc& pc, const std::function<void(LineParamsRecord&)>& prepare = {}) {
    // The second argument of run is a point on the scripted clock. The result is 0 if the code
    // returned before it and kStillRunning if it was still waiting, so a key sequence that fails
    // to leave the screen shows up as a failed assertion.
    return pc.run(
        [&] {
            // The reset comes first because it leaves the entered mask incomplete, and the screen
            // would then open with the first pass. Changes from prepare also have to follow it or
            // they would be lost.
            resetLineParams();
            LineParams.enteredMask = kAllEntered;
            // FilterTable is shared by all tests in the program, so drops set by an earlier one
            // must be cleared here.
            resetFilterTable();
            // Calling an empty std::function throws, and most callers pass none.
            if (prepare) prepare(LineParams);
            runParamScreen();
        },
        sec(120));
}

TEST(ParamScreenFirstPass, LeadsThroughEveryItemAndAppliesTheSet) {
    ScriptedPc pc;
    // The keys are queued before the run and read item by item. One key too many or too few shifts
    // all later answers into the wrong item.
    pc.type("\r", 0);  // 00: the name stays
    pc.type(
        "1000"
        "9600",
        0);              // 01: refused, then taken without Enter
    pc.type("x\re", 0);  // 02: x is stored and refused, so is Enter
    pc.type("97", 0);    // 03: 9 refused
    pc.type(
        "1 5\r"
        "x\r"
        "2\r",
        0);              // 04: a blank and a wrong first character refused
    pc.type("h", 0);     // 05
    pc.type("91\r", 0);  // 06: XON 91, XOFF stays
    pc.type("21\r", 0);  // 07: 2 refused; 08: Enter keeps 1
    pc.type(
        "12\r"
        "1a",
        0);                // 09, 10
    // 7F ends item 17 and is not stored: 41 42 7f leaves the string "AB". In item 18 the same byte
    // is an ordinary entry, so that list ends with Enter.
    pc.type("41427f", 0);  // 17
    pc.type("0d9b\r", 0);  // 18
    LineParamsRecord after{};
    ASSERT_EQ(pc.run(
                  [&] {
                      resetLineParams();
                      runParamScreen();
                      after = LineParams;
                  },
                  sec(60)),
              0);

    Expected e = defaultsShown();
    e.at(33, 5, "9600").at(72, 5, "H");
    e.at(33, 6, "E").at(72, 6, "ff91,13");
    // XON shown as a signed value: "ff91,     " runs one blank past column 80 onto row 7.
    e.at(1, 7, " ").at(33, 7, "7").at(72, 7, "1");
    e.at(33, 8, "2").at(72, 8, "1");
    e.at(33, 10, "12").at(76, 10, "1a");
    // The closing 7F is echoed without a comma, while entries that continue the list get one, as
    // in item 18 below.
    e.at(33, 20, "41,42,7F");  // the typed entries as they were echoed
    e.at(33, 22, "0D,9B,");
    EXPECT_EQ(pc.screen(), e.rows()) << sideBySide(pc.screen(), e.rows());

    EXPECT_EQ(after.baudRate, 9600);
    EXPECT_EQ(after.parity, 'E');
    EXPECT_EQ(after.dataBits, 7);
    EXPECT_STREQ(after.stopBits, "2");
    EXPECT_EQ(after.duplex, 'H');
    // The record keeps the plain byte 0x91. The ff in front of it on the screen comes from sign
    // extension in the display.
    EXPECT_EQ(after.xonChar, 0x91);
    EXPECT_EQ(after.xoffChar, 0x13);
    EXPECT_EQ(after.dtrHandshake, 1);
    EXPECT_EQ(after.rtsHandshake, 1);
    EXPECT_EQ(after.timeoutSecs, 12);
    EXPECT_EQ(after.eofChar, 0x1A);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.filterString)), "AB");
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(after.filterChars)), "\x0d\x9b");
    EXPECT_EQ(after.enteredMask, 0xFFFF);
    // Both bytes of item 18 must be dropped by their full eight-bit value, 9B included.
    expectDropped({0x0D, 0x9B}, "first pass");
    EXPECT_TRUE(portProgrammed(pc));
    EXPECT_FALSE(pc.files().has("COM1DEF"));  // the first pass saves nothing
}

TEST(ParamScreenFirstPass, StartWithoutAFileRunsThePassAndRedrawsTheDeviceMenu) {
    ScriptedPc pc;
    // Items 00 to 10, 17 and 18 are thirteen, and item 06 reads XON and XOFF separately, which
    // makes fourteen Enters.
    pc.type(std::string(14, '\r'), ms(100));  // Enter for every item that reads something
    std::string helpWhileOpen;
    // 50 ms lies before the first key at 100 ms, so the note is read while the screen is still
    // waiting at item 00.
    pc.at(ms(50), [&] { helpWhileOpen = pc.terminal().notes().help; });
    LineParamsRecord after{};
    ASSERT_EQ(pc.run(
                  [&] {
                      resetLineParams();
                      // The device menu needs known lines before the start, since startParams
                      // draws them when the pass is over.
                      for (int k = 0; k < kMenuLines; ++k)
                          std::snprintf(reinterpret_cast<char*>(MenuScreen[k]), kMenuLineBytes,
                                        "Menu line %d", k);
                      startParams(LineParams.paramFileName);
                      after = LineParams;
                  },
                  sec(60)),
              0);
    // The device menu is drawn over the parameter screen, which shows the defaults.
    Expected e = defaultsShown();
    // Only the cells under each menu line are replaced; whatever the parameter screen had to the
    // right of them stays visible and is expected here.
    for (int k = 0; k < kMenuLines; ++k) e.at(1, k + 1, "Menu line " + std::to_string(k));
    EXPECT_EQ(pc.screen(), e.rows()) << sideBySide(pc.screen(), e.rows());
    // The reset turns LineParams into the reference for the default rate. The result of the run
    // was copied to after beforehand for that reason.
    resetLineParams();
    EXPECT_EQ(after.baudRate, LineParams.baudRate);
    EXPECT_EQ(after.xonChar, 0x11);
    EXPECT_EQ(after.enteredMask, 0xFFFF);
    EXPECT_TRUE(portProgrammed(pc));
    // The status row says how the screen is used while it is open, and no longer.
    EXPECT_EQ(helpWhileOpen, "no COM1DEF: Enter keeps a value; save: Alt-F9, F1");
    EXPECT_EQ(pc.terminal().notes().help, "");
}

TEST(ParamScreenFirstPass, AFailedLoadOnItem00LeavesTheSetIncompleteForNextTime) {
    ScriptedPc pc;
    // A directory of that name exists but cannot be opened as a file, which makes the load fail
    // after J has been answered.
    std::filesystem::create_directory(pc.files().path("DIR"));
    pc.type(
        "DIR\r"
        "J",
        0);
    // The message of a failed load holds the screen for about 19 seconds, so the Enters follow at
    // 25. They are thirteen because item 00 is done and item 06 takes two.
    pc.type(std::string(13, '\r'), sec(25));  // items 01 to 18, after the failed load's pause
    uint16_t mask = 0;
    ASSERT_EQ(pc.run(
                  [&] {
                      resetLineParams();
                      runParamScreen();
                      mask = LineParams.enteredMask;
                  },
                  sec(60)),
              0);
    // Bit 0 stands for item 00. It stays clear after the failed load while the other fifteen bits
    // are set.
    EXPECT_EQ(mask, 0xFFFE);
    EXPECT_EQ(pc.row(24), "Fehler beim Eroeffnen von DIR !");
    EXPECT_EQ(pc.row(3), "00__Parameter-File-Name_______: DIR");

    // Opened again, the screen runs the first pass once more: item 00 waits for a name.
    EXPECT_EQ(pc.run([] { runParamScreen(); }, pc.now() + sec(5)), ScriptedPc::kStillRunning);
    // The menu would show its prompt in row 25. An empty row and a cursor in row 3 show that the
    // pass is waiting for the file name instead.
    EXPECT_EQ(pc.row(25), "");
    EXPECT_EQ(pc.cursorColumn(), 50);
    EXPECT_EQ(pc.cursorRow(), 3);
}

TEST(ParamScreenStart, AnExistingFileIsLoadedWithoutTheScreen) {
    ScriptedPc pc;
    // The first field is the rate in hexadecimal: 2580 is 9600.
    pc.files().writeFile("COM1DEF", "2580 E 7 2 F 0 0 0 0 0 0 0 0");
    LineParamsRecord after{};
    ASSERT_EQ(pc.run(
                  [&] {
                      resetLineParams();
                      startParams(LineParams.paramFileName);
                      after = LineParams;
                  },
                  sec(10)),
              0);
    EXPECT_EQ(after.baudRate, 9600);
    EXPECT_EQ(after.enteredMask, 0xFFFF);
    EXPECT_TRUE(portProgrammed(pc));
    // Twenty-five empty rows: the screen was never drawn.
    EXPECT_EQ(pc.screen(), std::vector<std::string>(25));
}

TEST(ParamScreenStart, AFileThatCannotBeOpenedGoesOnWithTheDefaultsAsAFullSet) {
    ScriptedPc pc;
    std::filesystem::create_directory(pc.files().path("COM1DEF"));
    LineParamsRecord after{};
    ASSERT_EQ(pc.run(
                  [&] {
                      resetLineParams();
                      startParams(LineParams.paramFileName);
                      after = LineParams;
                  },
                  sec(60)),
              0);
    EXPECT_EQ(pc.row(24), "Fehler beim Eroeffnen von COM1DEF !");
    // The scripted clock has moved on by the pause that keeps the error message readable.
    EXPECT_GE(pc.now(), sec(19));
    EXPECT_EQ(after.baudRate, 300);
    // The mask is full although nothing was loaded, so the screen would next open as the menu and
    // not as the first pass.
    EXPECT_EQ(after.enteredMask, 0xFFFF);
    expectDropped({}, "identity");  // a full table for the receive path
    EXPECT_TRUE(portProgrammed(pc));
}

TEST(ParamScreenMenu, ItemNumbers) {
    // Two characters open an item at once, a blank counting as a leading zero, while a single one
    // needs Enter. In "180a" the first two characters pick item 18 and the rest is its entry.
    struct Case {
        const char* name;
        std::string keys;                               // after them F2 leaves
        std::function<void(LineParamsRecord&)> change;  // what the keys change
        bool screenAsBefore;
    } cases[] = {
        {"5 and Enter open item 05", "5\rh", [](LineParamsRecord& p) { p.duplex = 'H'; }, false},
        {"0 and 5 open item 05 at once", "05h", [](LineParamsRecord& p) { p.duplex = 'H'; }, false},
        {"a blank and 7 open item 07", " 71", [](LineParamsRecord& p) { p.dtrHandshake = 1; },
         false},
        {"1 and 8 open item 18", "180a\r", [](LineParamsRecord& p) { p.filterChars[0] = 0x0A; },
         false},
        {"x and Enter open item 00", "x\rNEU\r",
         [](LineParamsRecord& p) { std::strcpy(p.paramFileName, "NEU"); }, false},
        {"1 and 9 do nothing", "19", [](LineParamsRecord&) {}, true},
        {"9 and 9 do nothing", "99", [](LineParamsRecord&) {}, true},
        {"items 11 to 16 change nothing", "111213141516", [](LineParamsRecord&) {}, true},
        {"Enter prints the prompt again", "\r\r", [](LineParamsRecord&) {}, true},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        pc.type(c.keys, 0);
        pc.extended(kF2, 0);
        ASSERT_EQ(runMenu(pc), 0) << c.name;
        // LineParams is about to be rebuilt as the expected record, so the result has to be copied
        // first.
        const LineParamsRecord after = LineParams;
        resetLineParams();
        LineParams.enteredMask = kAllEntered;
        c.change(LineParams);
        // Comparing the raw bytes catches a change to any other field and also the bytes behind a
        // string's end. For NEU the expected name field is N E U 0 D E F 0, so the screen must
        // leave the tail of COM1DEF alone too.
        EXPECT_EQ(std::memcmp(&after, &LineParams, sizeof after), 0) << c.name;
        // The typed digits must be gone again from the prompt row, not just without effect.
        if (c.screenAsBefore) {
            EXPECT_EQ(pc.screen(), defaultsMenu().rows())
                << c.name << sideBySide(pc.screen(), defaultsMenu().rows());
        }
        EXPECT_FALSE(portProgrammed(pc)) << c.name;  // F2 leaves without applying
    }
}

TEST(ParamScreenMenu, LeavingKeysAndTheCharactersThatShareTheirCodes) {
    // A function key arrives as a zero followed by its scan code: 3B for F1, 3C for F2 and 42 for
    // F8. These are also the codes of the semicolon, the less-than sign and the capital B, and the
    // menu treats both the same.
    struct Case {
        const char* name;
        std::function<void(ScriptedPc&)> keys;
        bool saved;
        bool applied;
    } cases[] = {
        {"F1 saves and applies", [](ScriptedPc& pc) { pc.extended(kF1, 0); }, true, true},
        {"a semicolon acts as F1", [](ScriptedPc& pc) { pc.type(";", 0); }, true, true},
        {"F2 leaves", [](ScriptedPc& pc) { pc.extended(kF2, 0); }, false, false},
        {"a less-than sign acts as F2", [](ScriptedPc& pc) { pc.type("<", 0); }, false, false},
        {"F8 applies", [](ScriptedPc& pc) { pc.extended(kF8, 0); }, false, true},
        {"a capital B acts as F8", [](ScriptedPc& pc) { pc.type("B", 0); }, false, true},
    };
    for (const Case& c : cases) {
        // A fresh machine per case, since a saved COM1DEF or an unmasked interrupt would carry
        // over into the next one.
        ScriptedPc pc;
        c.keys(pc);
        ASSERT_EQ(runMenu(pc), 0) << c.name;
        EXPECT_EQ(pc.files().has("COM1DEF"), c.saved) << c.name;
        EXPECT_EQ(portProgrammed(pc), c.applied) << c.name;
        if (c.saved) {
            EXPECT_EQ(pc.row(23), "o.k.  gespeichert.") << c.name;
        }
    }

    // F1 over an existing file answered with N: nothing saved, the set applied all the same.
    ScriptedPc pc;
    // An existing file makes F1 ask before it overwrites; the N below answers that question.
    pc.files().writeFile("COM1DEF", "old");
    pc.extended(kF1, 0);
    pc.type("N", 0);
    ASSERT_EQ(runMenu(pc), 0);
    EXPECT_EQ(pc.files().readFile("COM1DEF"), "old");
    EXPECT_TRUE(portProgrammed(pc));
}

TEST(ParamScreenMenu, ItemDefaultsAndRefusals) {
    struct Case {
        const char* name;
        std::function<void(LineParamsRecord&)> before;
        // The first two characters pick the item and the rest is its input. In 011000, Enter, 2400
        // the rate 1000 is refused, Enter does not bring back the old one, and 2400 is taken with
        // its fourth digit.
        std::function<void(ScriptedPc&)> keys;  // after them F2 leaves
        std::function<void(LineParamsRecord&)> change;
    } cases[] = {
        {"01 Enter alone keeps the rate", [](LineParamsRecord& p) { p.baudRate = 1200; },
         [](ScriptedPc& pc) { pc.type("01\r", 0); }, [](LineParamsRecord&) {}},
        {"01 a text that is no number keeps the rate",
         [](LineParamsRecord& p) { p.baudRate = 1200; },
         [](ScriptedPc& pc) { pc.type("01ab\r", 0); }, [](LineParamsRecord&) {}},
        {"01 1000 is refused and stays refused on Enter",
         {},
         [](ScriptedPc& pc) { pc.type("011000\r2400", 0); },
         [](LineParamsRecord& p) { p.baudRate = 2400; }},
        {"02 a letter outside the set is refused",
         {},
         [](ScriptedPc& pc) { pc.type("02a\ro", 0); },
         [](LineParamsRecord& p) { p.parity = 'O'; }},
        {"03 Enter alone gives 8", [](LineParamsRecord& p) { p.dataBits = 7; },
         [](ScriptedPc& pc) { pc.type("03\r", 0); }, [](LineParamsRecord& p) { p.dataBits = 8; }},
        {"03 4 is refused",
         {},
         [](ScriptedPc& pc) { pc.type("0345", 0); },
         [](LineParamsRecord& p) { p.dataBits = 5; }},
        {"04 a blank inside the text is refused",
         {},
         [](ScriptedPc& pc) { pc.type("041 2\r1.5\r", 0); },
         [](LineParamsRecord& p) { std::strcpy(p.stopBits, "1.5"); }},
        {"04 Enter after a refused text is refused again",
         {},
         [](ScriptedPc& pc) { pc.type("043\r\r2\r", 0); },
         [](LineParamsRecord& p) { std::strcpy(p.stopBits, "2"); }},
        {"07 2 is refused",
         {},
         [](ScriptedPc& pc) { pc.type("0721", 0); },
         [](LineParamsRecord& p) { p.dtrHandshake = 1; }},
        {"09 Enter alone gives 0", [](LineParamsRecord& p) { p.timeoutSecs = 12; },
         [](ScriptedPc& pc) { pc.type("09\r", 0); },
         [](LineParamsRecord& p) { p.timeoutSecs = 0; }},
        {"09 takes anything",
         {},
         [](ScriptedPc& pc) { pc.type("09-5\r", 0); },
         [](LineParamsRecord& p) { p.timeoutSecs = -5; }},
        {"10 Enter alone keeps the byte", [](LineParamsRecord& p) { p.eofChar = 0x1A; },
         [](ScriptedPc& pc) { pc.type("10\r", 0); }, [](LineParamsRecord&) {}},
        {"10 F7 and F10 are no digits A and D",
         {},
         [](ScriptedPc& pc) {
             // F7 and F10 have the scan codes 41 and 44, the letters A and D. Read as hex digits
             // they would give AD at once and close the item.
             pc.type("10", 0);
             pc.extended(kF7, 0);
             pc.extended(kF10, 0);
             // A single digit followed by Enter counts as the whole byte: 1 gives 01, and the F7
             // in between is passed over.
             pc.type("1", 0);
             pc.extended(kF7, 0);
             pc.type("\r", 0);
         },
         [](LineParamsRecord& p) { p.eofChar = 0x01; }},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        c.keys(pc);
        pc.extended(kF2, 0);
        ASSERT_EQ(runMenu(pc, c.before), 0) << c.name;
        const LineParamsRecord after = LineParams;
        resetLineParams();
        LineParams.enteredMask = kAllEntered;
        // The expected record goes through the same steps as in runMenu, reset, mask, before, and
        // takes the change last, so the two differ only if the keys did something else.
        if (c.before) c.before(LineParams);
        c.change(LineParams);
        EXPECT_EQ(std::memcmp(&after, &LineParams, sizeof after), 0) << c.name;
    }
}

TEST(ParamScreenMenu, XonAndXoffShowAsSignedBytes) {
    ScriptedPc pc;
    // Item 06, then 91 and 93. The second digit closes each byte, so no Enter is needed.
    pc.type("069193", 0);
    pc.extended(kF2, 0);
    ASSERT_EQ(runMenu(pc), 0);
    // The blanks that run over erase the digits 03 of the label in row 7, columns 1 and 2.
    Expected e = defaultsMenu();
    // "ff91,     " after XON puts one blank past column 80, the final "ff91,ff93  " two.
    e.at(72, 6, "ff91,ff93").at(1, 7, "  ");
    EXPECT_EQ(pc.screen(), e.rows()) << sideBySide(pc.screen(), e.rows());
    EXPECT_EQ(LineParams.xonChar, 0x91);
    EXPECT_EQ(LineParams.xoffChar, 0x93);
}

TEST(ParamScreenMenu, FilterStringOfFortyTwoEntriesKeepsFortyOne) {
    ScriptedPc pc;
    pc.type("17", 0);
    std::string echo;
    std::string shown;
    for (int v = 1; v <= 42; ++v) {
        pc.type(hex2(v, false), 0);
        // An entry takes three columns, so sixteen fill row 20 from column 33 to 80. Two blanks
        // then indent row 21, and the other 26 entries fill columns 3 to 80.
        echo += hex2(v, true) + "," + (v == 16 ? "  " : "");
        // The last entry is echoed but not stored, so the redraw is expected to stop at the
        // forty-first.
        if (v <= 41) shown += hex2(v, false) + " " + (v == 16 ? "  " : "");
    }
    // No Enter is typed before F2: the forty-second entry closes the item by itself.
    pc.extended(kF2, 0);
    ASSERT_EQ(runMenu(pc), 0);
    Expected typed = defaultsMenu().at(33, 20, echo);
    EXPECT_EQ(pc.screen(), typed.rows()) << sideBySide(pc.screen(), typed.rows());
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(LineParams.filterString)), 41u);
    // Index 40 holds the forty-first entry, whose value is its own number, 41 or hex 29.
    EXPECT_EQ(LineParams.filterString[40], 41);

    // Opened again, the screen shows the string as stored.
    pc.extended(kF2, pc.now());
    // Calls the screen directly, because runMenu would reset the record that is to be shown. The
    // new F2 is queued at the current scripted time to lead out again.
    ASSERT_EQ(pc.run([] { runParamScreen(); }, pc.now() + sec(10)), 0);
    Expected redrawn = defaultsMenu().at(33, 20, shown);
    EXPECT_EQ(pc.screen(), redrawn.rows()) << sideBySide(pc.screen(), redrawn.rows());
}

TEST(ParamScreenMenu, FilterCharsOfSixtyEightEntriesKeepSixtySevenShownBySevenBits) {
    ScriptedPc pc;
    pc.type("18", 0);
    std::string echo;
    std::string shown;
    std::set<int> dropped;
    for (int entry = 1; entry <= 68; ++entry) {
        // Entries 2 to 68 lie below 80 hex, so the first is made 9B to have one value that changes
        // when cut to seven bits: 9B & 7F = 1B.
        const int v = entry == 1 ? 0x9B : entry;
        pc.type(hex2(v, false), 0);
        // Sixteen entries end row 22, 26 more end row 23 and the last 26 end row 24, which gives
        // 68.
        echo += hex2(v, true) + "," + (entry == 16 || entry == 42 ? "  " : "");
        if (entry <= 67) {
            // The redraw puts the comma in front of an entry instead of behind it, which leaves
            // the digits in the same columns as in the echo.
            shown += (entry == 1 ? "" : ",") + hex2(v & 0x7F, false) +
                     (entry == 16 || entry == 42 ? "  " : "");
            // The full value goes into the set, since the cut to seven bits affects the display
            // and not the filter.
            dropped.insert(v);
        }
    }
    pc.extended(kF2, 0);
    ASSERT_EQ(runMenu(pc), 0);
    Expected typed = defaultsMenu().at(33, 22, echo);  // runs to the end of row 24
    EXPECT_EQ(pc.screen(), typed.rows()) << sideBySide(pc.screen(), typed.rows());
    EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(LineParams.filterChars)), 67u);
    // The screen was left with F2, so the table was already changed by closing item 18 and did not
    // wait for the set to be applied. Entry 68, hex 44, must still pass.
    expectDropped(dropped, "68 typed");

    pc.extended(kF2, pc.now());
    ASSERT_EQ(pc.run([] { runParamScreen(); }, pc.now() + sec(10)), 0);
    Expected redrawn = defaultsMenu().at(33, 22, shown);  // 9B shows as 1b
    EXPECT_EQ(pc.screen(), redrawn.rows()) << sideBySide(pc.screen(), redrawn.rows());
}

TEST(ParamScreenMenu, TypedNulDropsAtOnceButEndsTheListOnceSavedAndLoaded) {
    // Behind 0D a typed NUL is dropped itself but the 0A after it is not; as the first entry it
    // leaves 0A in force. After a save and a load the list stops in front of the NUL, so 00 0a
    // drops nothing at all.
    struct Case {
        const char* name;
        std::string entries;
        std::set<int> droppedTyped;
        std::set<int> droppedLoaded;
    } cases[] = {
        {"0d, 00, 0a", "0d000a\r", {0x0D, 0x00}, {0x0D}},
        {"00, 0a", "000a\r", {0x00, 0x0A}, {}},
        {"0d and Enter", "0d\r", {0x0D}, {0x0D}},
        {"7f is an ordinary entry", "7f\r", {0x7F}, {0x7F}},
    };
    for (const Case& c : cases) {
        ScriptedPc pc;
        pc.type("18" + c.entries, 0);
        pc.extended(kF1, 0);  // save and apply
        ASSERT_EQ(runMenu(pc), 0) << c.name;
        expectDropped(c.droppedTyped, std::string(c.name) + ", typed");
        // The same machine is used because the file just saved lives there. The table is not reset
        // in between, so the load has to turn the typed drops back into ordinary entries itself.
        ASSERT_EQ(pc.run([] { loadParamFile("COM1DEF"); }, pc.now() + sec(10)), 0);
        expectDropped(c.droppedLoaded, std::string(c.name) + ", loaded");
    }
}

TEST(ParamScreenMenu, Item00LoadsAnExistingFileOnJ) {
    ScriptedPc pc;
    pc.files().writeFile("OTHER", "2580 E 7 2 F 0 0 0 0 0 0 0 0");
    pc.type(
        "00OTHER\r"
        "j",
        0);
    pc.extended(kF2, 0);
    ASSERT_EQ(runMenu(pc), 0);
    Expected e = defaultsMenu();
    // The two blanks behind OTHER cover the last two letters of COM1DEF.
    e.at(33, 3, "OTHER  ").at(33, 5, "9600").at(33, 6, "E").at(33, 7, "7").at(33, 8, "2");
    EXPECT_EQ(pc.screen(), e.rows()) << sideBySide(pc.screen(), e.rows());
    EXPECT_EQ(LineParams.baudRate, 9600);
    EXPECT_TRUE(portProgrammed(pc));  // the load programs the port, F2 or not
}

TEST(ParamScreenMenu, Item00TakesOnlyTheNameOnNAndF1SavesUnderIt) {
    ScriptedPc pc;
    pc.files().writeFile("OTHER", "2580 E 7 2 F 0 0 0 0 0 0 0 0");
    pc.type(
        "00OTHER\r"
        "n",
        0);
    pc.extended(kF1, 0);
    // Answers the question F1 asks because OTHER already exists.
    pc.type("J", 0);
    ASSERT_EQ(runMenu(pc), 0);
    EXPECT_EQ(pc.row(3), "00__Parameter-File-Name_______: OTHER");
    EXPECT_EQ(pc.row(23), "OTHER schon vorhanden; Ueberschreiben (J/N) ? Ja  o.k.  gespeichert.");
    // 12c is 300, the default rate. The old file began with 2580, so N took over the name without
    // the values and J wrote the current set.
    EXPECT_EQ(pc.files().readFile("OTHER").substr(0, 4), "12c ");
    EXPECT_FALSE(pc.files().has("COM1DEF"));
}

}  // namespace
