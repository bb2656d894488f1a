// The rows of text that left their place on the screen, for a host that follows text as it
// scrolls (the message window's lines written out one by one where there is no screen).
// Presents do not come after every character, so several lines may be written, ended and
// scrolled away between two screens: the video layer keeps this record of them as it goes.
//
// A row is recorded with its characters as they were when it was left: when the teletype
// leaves it by a line feed or by a wrap after column 80, or when a scroll moves or blanks
// it. Each row is recorded once for each time it was written: a row that is recorded again
// before anything wrote to it (the cursor put back on an old line, a second scroll) is not.
// A scroll records only rows with something on them in its rectangle, and the cursor's row
// even when blank where it moves the rows: a scroll at a blank line under the cursor makes
// a blank line.
#pragma once

#include <array>
#include <cstdint>

#include "pc/host_interfaces.h"

namespace pc {

struct RowLeft {
    // Scroll: moved by a scroll; Blanked: taken away by a scroll that blanks its whole
    // rectangle (a screen cleared).
    enum class Cause : uint8_t { LineEnd, Wrap, Scroll, Blanked };
    Cause cause = Cause::LineEnd;
    uint8_t row = 0;  // 0-based, where it stood when it was left
    // The columns written since the row was last recorded reach up to here (exclusive):
    // what lies beyond was left there by something before.
    uint8_t extent = 0;
    std::array<uint8_t, kScreenColumns> text{};  // code page 437
};

class RowRecord {
public:
    // Enough for every line that a line at 115200 baud brings between two refreshes, and
    // many more.
    static constexpr uint64_t kCapacity = 256;

    // Rows recorded since the start; the last kCapacity of them are still here.
    uint64_t count() const { return count_; }
    // Record number n, for count() - kCapacity <= n < count().
    const RowLeft& at(uint64_t n) const { return ring_[n % kCapacity]; }
    // How far the current row's writing reaches (exclusive), since it was last recorded.
    int extent(int row) const { return rows_[static_cast<size_t>(row)].extent; }
    // Whether the row has been recorded and nothing has written to it since.
    bool recorded(int row) const { return rows_[static_cast<size_t>(row)].recorded; }

    // For the video layer.
    void written(int column, int row) {
        Row& r = rows_[static_cast<size_t>(row)];
        r.recorded = false;
        if (column + 1 > r.extent) r.extent = static_cast<uint8_t>(column + 1);
    }
    // The teletype leaves the row by a line feed or a wrap; cells is the screen.
    void left(RowLeft::Cause cause, int row, const uint8_t* cells);
    // Before the rectangle (0-based, inclusive, already clipped to the screen) scrolls by
    // lines (up when up, lines equal to its height blanks it), the cursor on cursorRow.
    void scrolling(int lines, bool up, int left, int top, int right, int bottom, int cursorRow,
                   const uint8_t* cells);

private:
    struct Row {
        bool recorded = false;
        uint8_t extent = 0;
    };
    void record(RowLeft::Cause cause, int row, const uint8_t* cells);

    std::array<RowLeft, kCapacity> ring_{};
    uint64_t count_ = 0;
    std::array<Row, kScreenRows> rows_{};
};

}  // namespace pc
