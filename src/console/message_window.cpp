// The message window, columns 4 to 75 of rows 2 to 11, in which the device's output and
// the system's messages scroll.
#include "console/console.h"

int16_t cursorRow = 0;

void showChar(int16_t character) {
    const uint8_t ch = static_cast<uint8_t>(character);
    if (ch != 0) dosConsole(0x06, ch, 0);
    cursorRow = static_cast<int16_t>((getCursor() >> 8) + 1);
    if (cursorRow >= kWindowBottom + 1) messageLine();
}

void messageLine() {
    cursorRow = kWindowBottom;
    gotoXY(kWindowLeft, kWindowBottom);
    scrollWindow(1, kWindowLeft, kWindowTop, kWindowRight, kWindowBottom, 7);
}
