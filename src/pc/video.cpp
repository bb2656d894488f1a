/*
 * Holds the text screen as character and attribute bytes in cells_, with a cursor, and changes it
 * by direct memory writes, teletype output and window scrolls. What changes the picture sets
 * dirty_, which takeDirty hands over and clears; bells are counted apart. rows_ is told of
 * characters written, of rows the teletype leaves and of scrolls, the last two before any cell
 * moves, so that it can still read the old text.
 */
#include "pc/video.h"

#include <cstring>

namespace pc {

namespace {
// Physical addresses of the two adapters' memory. Only page 0 (the first 4000 bytes) is
// shown; the rest of the colour adapter's 16 KB is plain memory.
constexpr uint32_t kColourBase = 0xB8000;
constexpr uint32_t kColourSize = 0x4000;
constexpr uint32_t kMonoBase = 0xB0000;
constexpr uint32_t kMonoSize = 0x1000;
constexpr uint8_t kOpenBus = 0xFF;

uint32_t physical(uint16_t segment, uint16_t offset) {
    // The sum is cut to 20 bits, so addresses wrap at 1 MB: B800:0000 gives 0xB8000, and FFFF:0010
    // gives 0.
    return ((static_cast<uint32_t>(segment) << 4) + offset) & 0xFFFFF;
}
}  // namespace

Video::Video(bool monochrome) : monochrome_(monochrome) {
    // A freshly started PC shows a blank screen in light grey.
    for (size_t i = 0; i < cells_.size(); i += 2) {
        cells_[i] = ' ';
        cells_[i + 1] = 0x07;
    }
}

uint8_t Video::peek(uint16_t segment, uint16_t offset) const {
    const uint32_t base = monochrome_ ? kMonoBase : kColourBase;
    const uint32_t size = monochrome_ ? kMonoSize : kColourSize;
    const uint32_t addr = physical(segment, offset);
    // Memory outside the fitted adapter reads as 0xFF, and poke drops writes to it.
    if (addr < base || addr >= base + size) return kOpenBus;
    const uint32_t at = addr - base;
    if (at < cells_.size()) return cells_[at];
    return extra_[at - cells_.size()];
}

void Video::poke(uint16_t segment, uint16_t offset, uint8_t value) {
    const uint32_t base = monochrome_ ? kMonoBase : kColourBase;
    const uint32_t size = monochrome_ ? kMonoSize : kColourSize;
    const uint32_t addr = physical(segment, offset);
    if (addr < base || addr >= base + size) return;
    const uint32_t at = addr - base;
    if (at < cells_.size()) {
        // Storing the value already there neither marks the screen dirty nor reaches rows_.
        if (cells_[at] != value) {
            cells_[at] = value;
            dirty_ = true;
            // Even offsets hold characters, odd ones attributes, and only characters are reported.
            // Offset 162 is cell 81: column 1, row 1.
            if (at % 2 == 0)
                rows_.written(static_cast<int>(at / 2 % kScreenColumns),
                              static_cast<int>(at / 2 / kScreenColumns));
        }
        return;
    }
    extra_[at - cells_.size()] = value;
}

void Video::setCursor(int column, int row) {
    // The BIOS keeps whatever it is given; only positions on the screen are shown.
    if (column < 0) column = 0;
    if (row < 0) row = 0;
    if (column >= kScreenColumns) column = kScreenColumns - 1;
    if (row >= kScreenRows) row = kScreenRows - 1;
    // Compared after clamping, so a move that ends on the same cell causes no redraw.
    if (column != column_ || row != row_) dirty_ = true;
    column_ = column;
    row_ = row;
}

// Only the character byte is written; the cell keeps its attribute. Backspace moves the cursor
// without erasing and stops at column 0, and a line feed keeps the column.
void Video::teletype(uint8_t ch) {
    switch (ch) {
        case 0x07: ++bells_; return;
        case 0x08:
            if (column_ > 0) --column_;
            dirty_ = true;
            return;
        case 0x0D:
            column_ = 0;
            dirty_ = true;
            return;
        case 0x0A: break;
        default:
            cells_[index(column_, row_)] = ch;
            dirty_ = true;
            rows_.written(column_, row_);
            if (++column_ < kScreenColumns) return;
            column_ = 0;
            rows_.left(RowLeft::Cause::Wrap, row_, cells_.data());
            break;
    }
    // Line feed, or a wrap after column 80.
    dirty_ = true;
    if (ch == 0x0A) rows_.left(RowLeft::Cause::LineEnd, row_, cells_.data());
    if (row_ < kScreenRows - 1) {
        ++row_;
        return;
    }
    // On the bottom row the cursor stays and the screen moves instead. The new blank row takes the
    // attribute of the cell at the cursor, which after a wrap is the one in column 0.
    const uint8_t attribute = cells_[index(column_, row_) + 1];
    scrollUp(1, attribute, 0, 0, kScreenColumns - 1, kScreenRows - 1);
}

// A dry run of teletype on copies of the cursor: its column and row rules must match those above,
// or the answer is wrong. From column 78 of the last row one printable character fits; a second
// fills column 79, wraps and would scroll.
bool Video::teletypeWouldScroll(const uint8_t* bytes, size_t count) const {
    int column = column_;
    int row = row_;
    for (size_t i = 0; i < count; ++i) {
        switch (bytes[i]) {
            case 0x07: continue;
            case 0x08:
                if (column > 0) --column;
                continue;
            case 0x0D: column = 0; continue;
            case 0x0A: break;
            default:
                if (++column < kScreenColumns) continue;
                column = 0;
                break;
        }
        if (row == kScreenRows - 1) return true;
        ++row;
    }
    return false;
}

void Video::scrollUp(int lines, uint8_t attribute, int left, int top, int right, int bottom) {
    if (right >= kScreenColumns) right = kScreenColumns - 1;
    if (bottom >= kScreenRows) bottom = kScreenRows - 1;
    // Tested after the right and bottom edges are clamped, so a window wholly off the screen is
    // dropped too.
    if (left > right || top > bottom || left < 0 || top < 0) return;
    const int height = bottom - top + 1;
    // A count of 0, or one beyond the window's height, blanks the whole window: the copy loop then
    // has no row to move.
    if (lines <= 0 || lines > height) lines = height;
    rows_.scrolling(lines, true, left, top, right, bottom, row_, cells_.data());
    const size_t width = static_cast<size_t>(right - left + 1) * 2;
    // Copies from the top down, so each row is read before it is overwritten. For rows 0 to 24 and
    // one line, rows 1 to 24 move to 0 to 23 and row 24 is blanked.
    for (int row = top; row + lines <= bottom; ++row)
        std::memmove(&cells_[index(left, row)], &cells_[index(left, row + lines)], width);
    for (int row = bottom - lines + 1; row <= bottom; ++row)
        for (int column = left; column <= right; ++column) {
            cells_[index(column, row)] = ' ';
            cells_[index(column, row) + 1] = attribute;
        }
    dirty_ = true;
}

void Video::scrollDown(int lines, uint8_t attribute, int left, int top, int right, int bottom) {
    if (right >= kScreenColumns) right = kScreenColumns - 1;
    if (bottom >= kScreenRows) bottom = kScreenRows - 1;
    if (left > right || top > bottom || left < 0 || top < 0) return;
    const int height = bottom - top + 1;
    if (lines <= 0 || lines > height) lines = height;
    rows_.scrolling(lines, false, left, top, right, bottom, row_, cells_.data());
    const size_t width = static_cast<size_t>(right - left + 1) * 2;
    // Runs from the bottom up, because here the target lies below its source; the other order
    // would repeat the top rows down the window.
    for (int row = bottom; row - lines >= top; --row)
        std::memmove(&cells_[index(left, row)], &cells_[index(left, row - lines)], width);
    for (int row = top; row < top + lines; ++row)
        for (int column = left; column <= right; ++column) {
            cells_[index(column, row)] = ' ';
            cells_[index(column, row) + 1] = attribute;
        }
    dirty_ = true;
}

// Reading clears the flag, so each change is reported to one caller only.
bool Video::takeDirty() {
    const bool was = dirty_;
    dirty_ = false;
    return was;
}

int Video::takeBells() {
    const int n = bells_;
    bells_ = 0;
    return n;
}

}  // namespace pc
