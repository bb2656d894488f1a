// The video BIOS (INT 10h) on page 0: set and read the cursor, scroll a window up or down,
// teletype output.
#include "pc/machine.h"

namespace pc {

void Machine::int10(Regs& r) {
    servicePoint();
    switch (r.ah()) {
        case 0x02: video_.setCursor(r.dl(), r.dh()); break;
        case 0x03:
            r.setDh(static_cast<uint8_t>(video_.cursorRow()));
            r.setDl(static_cast<uint8_t>(video_.cursorColumn()));
            r.cx = 0x0607;  // the colour adapter's cursor shape
            break;
        case 0x06: video_.scrollUp(r.al(), r.bh(), r.cl(), r.ch(), r.dl(), r.dh()); break;
        case 0x07: video_.scrollDown(r.al(), r.bh(), r.cl(), r.ch(), r.dl(), r.dh()); break;
        case 0x0E: video_.teletype(r.al()); break;
        default: break;
    }
}

}  // namespace pc
