// The keyboard through DOS, and the text and hexadecimal input fields.
#include <cctype>

#include "console/console.h"
#include "console/key_codes.h"
#include "pc/services.h"

int16_t dosConsole(int16_t function, int16_t dx, int16_t al) {
    pc::Regs r;
    r.setAh(static_cast<uint8_t>(function));
    r.setAl(static_cast<uint8_t>(al));
    r.dx = static_cast<uint16_t>(dx);
    pc::int21(r);
    return r.al();
}

uint16_t readKey() {
    const int16_t c = dosConsole(0x07, 0, 0);
    if (c != 0) return static_cast<uint16_t>(c);
    return static_cast<uint16_t>(dosConsole(0x07, 0, 0) << 8);
}

void refuseKey() { pc::conPrintf("%c", kBell); }

namespace {

bool isControlCharacter(int16_t c) { return c < 0x20 || c == 0x7F; }

}  // namespace

int16_t readFieldKey(int16_t atStart) {
    const uint16_t before = getCursor();
    const int16_t column = static_cast<int16_t>((before & 0xFF) + 1);
    const int16_t row = static_cast<int16_t>((before >> 8) + 1);
    const uint8_t under = screenCharAt(column, row);
    const int16_t c = dosConsole(0x01, 0, 0);
    if (c == kBell) return 0;  // its echo was the beep
    if (c == 0) {
        dosConsole(0x07, 0, 0);
    } else if (c == '\b') {
        if (atStart == 0) return c;
    } else if (c == kEnter || !isControlCharacter(c)) {
        return c;
    } else if (c != '\n') {
        // The teletype shows the other control characters as glyphs: the echo took the
        // cell under the cursor, which gets back what it held. (A line feed only moved
        // the cursor.)
        putScreenChar(column, row, under);
    }
    gotoXY(column, row);
    refuseKey();
    return 0;
}

void readTextField(int16_t column, int16_t row, int16_t maxLength, char* buffer) {
    gotoXY(column, row);
    int16_t i = 0;
    for (;;) {
        const char c = static_cast<char>(readFieldKey(i == 0));
        if (c == '\0') continue;
        buffer[i] = c;
        if (c == '\r') {
            buffer[i] = '\0';
            return;
        }
        // A backspace steps back over the character before it, which stays on the screen
        // until it is typed over (at the start it was refused).
        if (c == '\b') --i;
        else ++i;
        if (i >= maxLength) {
            buffer[i] = '\0';
            return;
        }
    }
}

int16_t readHex(int16_t column, int16_t row, int16_t maxDigits, int16_t defaultValue) {
    if (column > 0) gotoXY(column, row);
    uint16_t value = 0;
    int16_t counter = 1;
    while (counter <= maxDigits) {
        const uint16_t whole = readKey();
        // An extended key is no digit, whatever its scan code: refused with a beep. Every
        // other key that is no digit, a backspace anywhere included, is passed over in
        // silence: the field keeps no way back over a digit typed.
        if ((whole & 0xFF) == 0) {
            refuseKey();
            continue;
        }
        const int key = std::toupper(whole);
        if (key == '\r') return counter == 1 ? defaultValue : static_cast<int16_t>(value);
        int digit;
        if (key >= '0' && key <= '9') digit = key - '0';
        else if (key >= 'A' && key <= 'F') digit = key - 'A' + 10;
        else continue;
        value = static_cast<uint16_t>(value * 16 + digit);
        pc::conPrintf("%c", key);
        ++counter;
    }
    return static_cast<int16_t>(value);
}

int16_t charInSet(const char* set, int16_t character) {
    const char c = static_cast<char>(character);
    if (c == '\0') return 0;
    for (const char* p = set; *p != '\0'; ++p)
        if (*p == c) return 1;
    return 0;
}
