#include "pc/row_record.h"

#include <algorithm>

namespace pc {

namespace {

bool blank(const uint8_t* cells, int row, int left, int right) {
    for (int column = left; column <= right; ++column) {
        const uint8_t ch = cells[(row * kScreenColumns + column) * 2];
        if (ch != ' ' && ch != 0) return false;
    }
    return true;
}

}  // namespace

void RowRecord::record(RowLeft::Cause cause, int row, const uint8_t* cells) {
    Row& state = rows_[static_cast<size_t>(row)];
    RowLeft& entry = ring_[count_ % kCapacity];
    entry.cause = cause;
    entry.row = static_cast<uint8_t>(row);
    entry.extent = state.extent;
    for (int column = 0; column < kScreenColumns; ++column)
        entry.text[static_cast<size_t>(column)] = cells[(row * kScreenColumns + column) * 2];
    ++count_;
    state.recorded = true;
    state.extent = 0;
}

void RowRecord::left(RowLeft::Cause cause, int row, const uint8_t* cells) {
    if (!rows_[static_cast<size_t>(row)].recorded) record(cause, row, cells);
}

void RowRecord::scrolling(int lines, bool up, int left, int top, int right, int bottom,
                          int cursorRow, const uint8_t* cells) {
    // A scroll that moves the rows pushes the blank one under the cursor up as a blank
    // line; one that blanks them all only takes away what is there.
    const bool blanks = lines >= bottom - top + 1;
    for (int row = top; row <= bottom; ++row) {
        if (rows_[static_cast<size_t>(row)].recorded) continue;
        if ((row == cursorRow && !blanks) || !blank(cells, row, left, right))
            record(blanks ? RowLeft::Cause::Blanked : RowLeft::Cause::Scroll, row, cells);
    }
    // The rows' state moves with their text; what lies right of the rectangle stays where
    // it is, so a moved row's writing reaches no further than the rectangle.
    const auto moved = [&](int to, int from) {
        Row& dest = rows_[static_cast<size_t>(to)];
        const Row& src = rows_[static_cast<size_t>(from)];
        dest.recorded = src.recorded;
        dest.extent = static_cast<uint8_t>(std::min<int>(src.extent, right + 1));
    };
    if (up) {
        for (int row = top; row + lines <= bottom; ++row) moved(row, row + lines);
        for (int row = std::max(top, bottom - lines + 1); row <= bottom; ++row)
            rows_[static_cast<size_t>(row)] = Row{};
    } else {
        for (int row = bottom; row - lines >= top; --row) moved(row, row - lines);
        for (int row = top; row < top + lines && row <= bottom; ++row)
            rows_[static_cast<size_t>(row)] = Row{};
    }
}

}  // namespace pc
