// DOS console input: the keyboard as the DOS console functions hand it out, one byte per
// read. An extended key (ascii 0) comes as a 0, and its scan code on the next read.
#pragma once

#include "pc/keyboard_buffer.h"

namespace pc {

class DosConsoleInput {
public:
    explicit DosConsoleInput(KeyboardBuffer& keyboard) : keyboard_(keyboard) {}

    // True when a read would return at once.
    bool keyWaiting() const { return pendingScan_ >= 0 || !keyboard_.empty(); }
    // The next byte of DOS input; only when keyWaiting().
    int takeKey();

private:
    KeyboardBuffer& keyboard_;
    int pendingScan_ = -1;  // the scan code that follows a 0 from DOS input
};

}  // namespace pc
