// Text straight into video memory, the cursor and the scroll services of the video BIOS.
#include "console/console.h"
#include "pc/services.h"

namespace {

constexpr uint16_t kMonoSegment = 0xB000;
constexpr uint16_t kColourSegment = 0xB800;

// Finds the adapter: a character printed through the BIOS shows up at offset 0 of the
// monochrome segment only if that is where the screen lives. The two cells are put back.
void testAdapter() {
    const uint8_t keptMono = pc::peekb(kMonoSegment, 0);
    const uint8_t keptColour = pc::peekb(kColourSegment, 0);
    gotoXY(1, 1);
    pc::conPrintf("%c", 'j');
    const uint8_t first = pc::peekb(kMonoSegment, 0);
    gotoXY(1, 1);
    pc::conPrintf("%c", 'U');
    const bool mono = pc::peekb(kMonoSegment, 0) == 'U' && first == 'j';
    videoSegment = mono ? kMonoSegment : kColourSegment;
    pc::pokeb(kMonoSegment, 0, keptMono);
    pc::pokeb(kColourSegment, 0, keptColour);
    adapterTested = 1;
}

}  // namespace

uint16_t videoSegment = kColourSegment;
int16_t adapterTested = 0;

void resetScreenOutputGlobals() {
    videoSegment = kColourSegment;
    adapterTested = 0;
}

void putTextAt(int16_t column, int16_t row, int16_t attribute, const char* text,
               int16_t moveCursor) {
    if (adapterTested == 0) testAdapter();
    uint16_t offset = static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1));
    for (const char* p = text; *p != '\0'; ++p) {
        pc::pokeb(videoSegment, offset, static_cast<uint8_t>(*p));
        pc::pokeb(videoSegment, static_cast<uint16_t>(offset + 1), static_cast<uint8_t>(attribute));
        offset = static_cast<uint16_t>(offset + 2);
    }
    if (moveCursor != 0) {
        // A text that ends in the last cell of the screen leaves the cursor there: the cell
        // after it does not exist.
        int16_t cursorColumn = static_cast<int16_t>((offset % 160) / 2 + 1);
        int16_t cursorRowNow = static_cast<int16_t>(offset / 160 + 1);
        if (cursorRowNow > 25) {
            cursorColumn = 80;
            cursorRowNow = 25;
        }
        gotoXY(cursorColumn, cursorRowNow);
    }
}

uint8_t screenCharAt(int16_t column, int16_t row) {
    if (adapterTested == 0) {
        // The test writes at the top left and leaves the cursor behind it: put it back.
        const uint16_t cursor = getCursor();
        testAdapter();
        gotoXY(static_cast<int16_t>((cursor & 0xFF) + 1), static_cast<int16_t>((cursor >> 8) + 1));
    }
    return pc::peekb(videoSegment, static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1)));
}

void putScreenChar(int16_t column, int16_t row, uint8_t character) {
    if (adapterTested == 0) screenCharAt(column, row);
    pc::pokeb(videoSegment, static_cast<uint16_t>(160 * (row - 1) + 2 * (column - 1)), character);
}

void gotoXY(int16_t column, int16_t row) {
    pc::Regs r;
    r.setAh(0x02);
    r.setBh(0);
    r.setDh(static_cast<uint8_t>(row - 1));
    r.setDl(static_cast<uint8_t>(column - 1));
    pc::int10(r);
}

uint16_t getCursor() {
    pc::Regs r;
    r.setAh(0x03);
    r.setBh(0);
    pc::int10(r);
    return r.dx;
}

void scrollWindow(int16_t lines, int16_t left, int16_t top, int16_t right, int16_t bottom,
                  int16_t attribute) {
    pc::Regs r;
    r.setAh(0x06);
    r.setAl(static_cast<uint8_t>(lines));
    r.setBh(static_cast<uint8_t>(attribute));
    r.setCh(static_cast<uint8_t>(top - 1));
    r.setCl(static_cast<uint8_t>(left - 1));
    r.setDh(static_cast<uint8_t>(bottom - 1));
    r.setDl(static_cast<uint8_t>(right - 1));
    pc::int10(r);
}

void clearScreenFrom(int16_t column, int16_t row, int16_t wholeScreen) {
    pc::Regs r;
    r.setAh(0x07);
    r.setAl(0);
    r.setBh(0x0F);
    r.setCh(static_cast<uint8_t>(wholeScreen != 0 ? 0 : row - 1));
    r.setCl(0);
    r.setDh(24);
    r.setDl(79);
    pc::int10(r);
    gotoXY(column, row);
}
