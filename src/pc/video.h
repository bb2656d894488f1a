// The text display adapter and the video BIOS: 80 x 25 cells of character and attribute
// at segment 0xB800 (colour) or 0xB000 (monochrome), the BIOS cursor of page 0, the
// teletype output with the PC rules and the scroll services.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "pc/host_interfaces.h"
#include "pc/row_record.h"

namespace pc {

constexpr uint16_t kColourSegment = 0xB800;
constexpr uint16_t kMonoSegment = 0xB000;

class Video {
public:
    explicit Video(bool monochrome);

    // Memory at segment:offset. The segment of the adapter that is not fitted reads as an
    // open bus (0xFF) and ignores writes, as on a real PC.
    uint8_t peek(uint16_t segment, uint16_t offset) const;
    void poke(uint16_t segment, uint16_t offset, uint8_t value);

    // BIOS cursor, 0-based.
    void setCursor(int column, int row);
    int cursorColumn() const { return column_; }
    int cursorRow() const { return row_; }

    // Teletype output (INT 10h 0Eh, and what DOS console output goes through): CR to
    // column 1, LF one row down, BS one column left, BEL rings, wrap after column 80,
    // scroll after the last cell of row 25. Written characters keep the attribute of the
    // cell; the line that scrolls in takes the attribute of the cell at the cursor.
    void teletype(uint8_t ch);
    // Whether teletype output of these bytes from the cursor would scroll the whole screen
    // (a line feed on row 25, or a character written in its last cell).
    bool teletypeWouldScroll(const uint8_t* bytes, size_t count) const;

    // INT 10h 06h / 07h: scroll the rectangle (0-based, inclusive) up or down by lines;
    // 0 lines blanks the whole rectangle.
    void scrollUp(int lines, uint8_t attribute, int left, int top, int right, int bottom);
    void scrollDown(int lines, uint8_t attribute, int left, int top, int right, int bottom);

    // The cells as the terminal shows them.
    const uint8_t* cells() const { return cells_.data(); }
    uint8_t charAt(int column, int row) const { return cells_[index(column, row)]; }
    uint8_t attrAt(int column, int row) const { return cells_[index(column, row) + 1]; }
    uint16_t segment() const { return monochrome_ ? kMonoSegment : kColourSegment; }
    // The rows that left their place, for the terminal (ScreenImage::rows).
    const RowRecord& rows() const { return rows_; }

    // Set by every change that the terminal should show; taken by the refresh.
    bool takeDirty();
    bool dirty() const { return dirty_; }  // changed since it was last taken
    // Bells rung since the last call.
    int takeBells();
    bool bellsPending() const { return bells_ > 0; }

private:
    static size_t index(int column, int row) {
        return static_cast<size_t>((row * kScreenColumns + column) * 2);
    }

    bool monochrome_;
    std::array<uint8_t, kScreenBytes> cells_{};
    std::array<uint8_t, 0x4000 - kScreenBytes> extra_{};  // pages 1 to 3
    int column_ = 0;
    int row_ = 0;
    bool dirty_ = true;
    int bells_ = 0;
    RowRecord rows_;
};

}  // namespace pc
