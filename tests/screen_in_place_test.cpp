// Console output while the cursor stands behind the menu's last line (after F9 or F10):
// what would run past row 25 starts a fresh line of the message window, so that the whole
// screen never scrolls and the menu keeps its place; the device's bytes, the labels and the
// system's prompts begin a fresh window line at once. Whole screens compared.
#include <gtest/gtest.h>

#include "support/line_rig.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

constexpr uint64_t kStarted = sec(3);  // banner, menu and parameters are done by then
const std::string kFullLine =
    "Last line of the menu, a full eighty characters wide......................... <";
const std::string kUploadPrompt = "Welche Datei soll gesendet werden ? : ";

// A menu whose lines fill the screen's width, so that a redraw covers every cell above
// row 25, with a last line of its own.
std::vector<std::string> menuRows(const std::string& lastLine) {
    std::vector<std::string> rows;
    for (int k = 0; k < 24; ++k) {
        std::string row = "Menu line " + std::to_string(k) + " ";
        row.resize(80, '.');
        rows.push_back(row);
    }
    rows.push_back(lastLine);
    return rows;
}

std::string menuFile(const std::vector<std::string>& rows) {
    std::string file;
    for (std::string record : rows) {
        record.resize(82, '\0');
        file += record;
    }
    return file;
}

// The menu as drawn, after the message window (columns 4 to 75 of rows 2 to 11) has
// scrolled up once for each of the given lines, which were written from column 4 of the
// bottom row as it was in its turn; trailing blanks cut, as ScriptedPc::screen() has them.
std::vector<std::string> menuWithWindowLines(std::vector<std::string> rows,
                                             const std::vector<std::string>& lines) {
    for (std::string& row : rows) row.resize(80, ' ');
    for (const std::string& line : lines) {
        for (int r = 1; r < 10; ++r) rows[r].replace(3, 72, rows[r + 1].substr(3, 72));
        std::string bottom = line;
        bottom.resize(72, ' ');
        rows[10].replace(3, 72, bottom);
    }
    for (std::string& row : rows) {
        while (!row.empty() && row.back() == ' ') row.pop_back();
    }
    return rows;
}

struct Case {
    const char* name;
    std::string lastLine;
    std::function<void(ScriptedPc&, ScriptedLine&)> act;  // from 4 s on
    std::vector<std::string> windowLines;                 // the fresh window lines, oldest first
    std::string row25;                                    // when not the menu's own
};

TEST(ScreenInPlace, OutputThatWouldRunPastRow25StartsAFreshWindowLine) {
    const Case cases[] = {
        {"the device's next byte after F9 behind a full last line",
         kFullLine,
         [](ScriptedPc& pc, ScriptedLine& line) {
             pc.extended(kF9, sec(4));
             line.peer().say(sec(5), "Z");
         },
         {"Z"},
         ""},
        {"a label after F10 behind a full last line",
         kFullLine,
         [](ScriptedPc& pc, ScriptedLine&) {
             pc.extended(kF10, sec(4));
             pc.extended(kF1, sec(5));
         },
         {"Select"},
         ""},
        {"the upload prompt after F9 begins a fresh window line",
         kFullLine,
         [](ScriptedPc& pc, ScriptedLine&) {
             pc.extended(kF9, sec(4));
             pc.extended(kShiftF9, sec(5));
             pc.type("abc\r", sec(6));
         },
         {kUploadPrompt + "abc", "Datei abc nicht gefunden", ""},
         ""},
        {"behind a short last line as well: the menu's row keeps its blanks",
         "Menu line 24",
         [](ScriptedPc& pc, ScriptedLine&) {
             pc.extended(kF9, sec(4));
             pc.extended(kShiftF9, sec(5));
             pc.key('\r', sec(6));
         },
         {kUploadPrompt, ""},
         ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        resetSystemState();
        ScriptedRig rig;
        ScriptedLine& line = rig.line;
        ScriptedPc& pc = rig.pc;
        const std::vector<std::string> menu = menuRows(c.lastLine);
        pc.files().writeFile("58ZZ", menuFile(menu));
        pc.files().writeFile("COM1DEF", defaultParamFile());
        line.peer().say(kStarted, "*");  // the prompt, so that keys show their labels
        c.act(pc, line);
        ASSERT_EQ(pc.run(sec(8)), ScriptedPc::kStillRunning);

        std::vector<std::string> expected = menuWithWindowLines(menu, c.windowLines);
        if (!c.row25.empty()) expected[24] = c.row25.substr(0, c.row25.find_last_not_of(' ') + 1);
        EXPECT_EQ(pc.screen(), expected) << sideBySide(pc.screen(), expected);
    }
}

}  // namespace
