// The message window, columns 4 to 75 of rows 2 to 11, in which the device's output and
// the system's messages scroll.
#include "console/console.h"
#include "pc/services.h"

int16_t cursorRow = 0;

void resetMessageWindowGlobals() { cursorRow = 0; }

void showChar(int16_t character) {
    const uint8_t ch = static_cast<uint8_t>(character);
    if (ch != 0) dosConsole(0x06, ch, 0);
    const uint16_t cursor = getCursor();
    cursorRow = static_cast<int16_t>((cursor >> 8) + 1);
    // A carriage return goes back to the window's first column, not to column 1 of the
    // screen: a device line that ends in CR alone is then overwritten inside the window
    // instead of over the menu's left edge.
    if (ch == '\r' && cursorRow >= kWindowTop && cursorRow <= kWindowBottom)
        gotoXY(kWindowLeft, cursorRow);
    if (cursorRow >= kWindowBottom + 1) messageLine();
}

void messageLine() {
    cursorRow = kWindowBottom;
    gotoXY(kWindowLeft, kWindowBottom);
    scrollWindow(1, kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, 7);
}

namespace {

bool cursorInWindowRows() {
    const int16_t row = static_cast<int16_t>((getCursor() >> 8) + 1);
    return row >= kWindowTop && row <= kWindowBottom;
}

}  // namespace

void showInWindow(int16_t character) {
    if ((character & 0xFF) != 0 && !cursorInWindowRows()) messageLine();
    showChar(character);
}

// Character by character, so that a label that runs past the bottom line's end goes on at
// the start of a fresh one, not over the menu below the window.
void printInWindow(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) showInWindow(static_cast<uint8_t>(*p));
}

void freshMessageLine() {
    const uint16_t cursor = getCursor();
    bool fresh = (cursor >> 8) + 1 == kWindowBottom && (cursor & 0xFF) + 1 == kWindowLeft;
    for (int16_t column = kWindowLeft; fresh && column <= kWindowRight; ++column) {
        const uint8_t ch = screenCharAt(column, kWindowBottom);
        fresh = ch == ' ' || ch == 0;
    }
    if (!fresh) messageLine();
}

void keepScreenInPlace() { pc::setScreenEndHandler(&messageLine); }
