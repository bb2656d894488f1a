// The text of the system's message window, line by line, for a session without a screen.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"
#include "pc/row_record.h"

namespace host {

// Follows the system's message window across the screens it presents and gives its
// text line by line: each line once, when it is complete (the cursor left it by a line
// end, or the window scrolled it up), in UTF-8 from code page 437, trailing blanks cut.
//
// The lines come from the record of rows that the virtual PC's video layer keeps
// (ScreenImage::rows), so that lines that were written and scrolled away between two
// screens are given too, in order. A line that runs past the end of its row and wraps
// into the next is given as one. Blank lines before the window's first text are none. A
// screen drawn over the window (the parameter screen) is no text of it.
class WindowText {
public:
    void observe(const pc::ScreenImage& screen);  // every screen the system presents
    std::vector<std::string> takeCompleted();  // lines completed since the last take, oldest first
    std::string currentLine() const;           // the unfinished line the cursor is on

    // The window on the screen, 0-based and inclusive: columns 4 to 75 and rows 2 to 11
    // of the system's screen. A row's text begins at the window's left edge (or at column
    // 1 for the rest of a line that wrapped there); it ends at the window's right edge, or
    // further where the line was written past it (up to column 80, before the wrap).
    static constexpr int kLeft = 3;
    static constexpr int kRight = 74;
    static constexpr int kTop = 1;
    static constexpr int kBottom = 10;

private:
    bool windowRow(const uint8_t* text) const;
    void take(const pc::RowLeft& row);
    // Columns [start, end) of a row, code page 437.
    std::string cut(const uint8_t* text, int end, bool trim) const;

    uint64_t seen_ = 0;
    std::string wrapped_;     // rows left by a wrap, waiting for the rest of their line
    int continueAt_ = kLeft;  // the column at which the rest of a wrapped line goes on
    bool textSeen_ = false;
    std::vector<std::string> completed_;
    // The cursor's row as last presented, when it is a window row whose text has not been
    // given yet.
    bool cursorPending_ = false;
    int cursorExtent_ = 0;
    std::array<uint8_t, pc::kScreenColumns> cursorText_{};
};

// A line of code page 437 in UTF-8.
std::string cp437Utf8(const std::string& cp437);

}  // namespace host
