// The demo's screen: the sample menu as the package installs it, the simulated device of
// `--simulate` on the line, and a session of function keys whose labels and answers scroll
// the message window. The menu's frame and texts stay whole around the window, cell by
// cell, however the window scrolls.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "sim/device58zz.h"
#include "support/line_rig.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// On disk: the 80 cells, CR, and CR LF, which the program's text-mode read takes as LF.
constexpr int kRecordBytes = 83;

std::string sampleMenuFile() {
    std::ifstream in(ZZ_SAMPLE_MENU, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The cell of the menu file at a column and row, as drawing it puts it on the screen; 0 for
// a cell of the last line behind its end, which the drawing leaves alone.
uint8_t menuCell(const std::string& file, int column, int row) {
    const std::string record = file.substr(static_cast<size_t>((row - 1) * kRecordBytes), 80);
    const size_t end = record.find('\0');
    if (end != std::string::npos && static_cast<size_t>(column - 1) >= end) return 0;
    return static_cast<uint8_t>(record[static_cast<size_t>(column - 1)]);
}

bool inWindow(int column, int row) {
    return column >= kWindowLeft && column <= kWindowRight && row >= kWindowTop &&
           row <= kWindowBottom;
}

// Rows 2 to 11 belong to the window from column 4 on: it scrolls columns 4 to 75 and writes
// into 76 to 80 when a line runs past its edge. The menu puts nothing there.
TEST(DemoScreen, TheSampleMenuLeavesTheWindowsRowsBlankFromColumnFourOn) {
    const std::string file = sampleMenuFile();
    ASSERT_EQ(file.size(), 25u * kRecordBytes);
    for (int row = kWindowTop; row <= kWindowBottom; ++row)
        for (int column = kWindowLeft; column <= 80; ++column)
            EXPECT_EQ(menuCell(file, column, row), ' ') << "column " << column << ", row " << row;
}

// The window's rows, columns 4 to 75, trailing blanks cut.
std::vector<std::string> windowRows(const ScriptedPc& pc) {
    std::vector<std::string> rows;
    for (int row = kWindowTop; row <= kWindowBottom; ++row) {
        std::string s = pc.row(row);
        s = s.size() > 3 ? s.substr(3, 72) : "";
        s.erase(s.find_last_not_of(' ') + 1);
        rows.push_back(s);
    }
    return rows;
}

TEST(DemoScreen, ASessionScrollsTheWindowAndTheMenuAroundItStaysWhole) {
    const std::string file = sampleMenuFile();
    ASSERT_EQ(file.size(), 25u * kRecordBytes);
    sim::Device58zz device(sim::followingDeviceSettings());
    LineRig rig(device);
    ScriptedPc& pc = rig.pc;
    pc.files().writeFile("58ZZ", file);
    std::string params = defaultParamFile();
    params.replace(0, 3, "2580");  // 9600 baud, as the demo's parameter file has it
    pc.files().writeFile("COM1DEF", params);

    // Labels first, then F3 and its ROM list, which would run past column 75 behind them.
    uint64_t at = sec(4);
    for (const uint8_t scan : {kF1, kF2, kF1, kF2, kF3}) pc.extended(scan, at += ms(300));
    std::vector<std::string> afterList;
    pc.at(at + ms(500), [&] { afterList = windowRows(pc); });
    // A choice, F5, and answers enough to scroll the window through more than once.
    pc.key('3', at += ms(600));
    pc.extended(kF5, at += ms(300));
    for (int i = 0; i < 4; ++i) {
        pc.extended(kF7, at += ms(300));
        pc.extended(kF4, at += ms(300));
        pc.key('b', at += ms(300));  // Option: the longest of the device functions' answers
        pc.extended(kF8, at += ms(300));
    }
    ASSERT_EQ(pc.run(at + sec(1)), ScriptedPc::kStillRunning);

    const std::vector<std::string> listShown(afterList.end() - 4, afterList.end());
    const std::vector<std::string> listExpected = {
        "*Select Edit Select Edit Rom-Type",
        "ROM-Typ  1=2716  2=2732  3=2764  4=27128  5=27256  6=27512",
        "",
        "*",
    };
    EXPECT_EQ(listShown, listExpected) << sideBySide(afterList, listExpected);
    const std::vector<std::string> endShown = windowRows(pc);
    const std::vector<std::string> endExpected = {
        "*\u25bc",
        "Auswahl 27128",
        "",
        "*Device Option",
        "Option  Offset 0000  Split aus  Page aus",
        "",
        "*\u25b2",
        "Auswahl 2764",
        "",
        "*",
    };
    EXPECT_EQ(endShown, endExpected) << sideBySide(endShown, endExpected);

    for (int row = 1; row <= 25; ++row) {
        for (int column = 1; column <= 80; ++column) {
            if (inWindow(column, row)) continue;
            const uint8_t want = menuCell(file, column, row);
            EXPECT_EQ(pc.charAt(column, row), want == 0 ? ' ' : want)
                << "column " << column << ", row " << row;
        }
    }
}

}  // namespace
