// The DOS console functions (INT 21h 01h, 02h, 06h, 07h, 0Bh): keys with and without echo,
// the keyboard check, output through the teletype; and all console output, which lets the
// screen-end handler act before a piece that would scroll the whole screen.
#include "pc/dos_console.h"

#include <csignal>

#include "pc/machine.h"

namespace pc {

int DosConsoleInput::takeKey() {
    if (pendingScan_ >= 0) {
        const int scan = pendingScan_;
        pendingScan_ = -1;
        return scan;
    }
    const Key key = keyboard_.pop();
    if (key.ascii == 0) {
        pendingScan_ = key.scan;
        return 0;
    }
    return key.ascii;
}

int Machine::waitKey() {
    for (;;) {
        servicePoint();
        if (console_.keyWaiting()) {
            pacing_.keyFound();
            return console_.takeKey();
        }
        pacing_.eventWait();  // DOS waits for the key, serving the line meanwhile
        keyboardCheckFoundNothing();
    }
}

bool Machine::dosConsoleFunction(Regs& r) {
    switch (r.ah()) {
        case 0x01: {  // key with echo; Ctrl-C ends the program
            const int c = waitKey();
            if (c == 0x03) handleTermination(SIGINT);
            if (c != 0) {
                const uint8_t echo = static_cast<uint8_t>(c);
                consoleOutput(&echo, 1);
            }
            r.setAl(static_cast<uint8_t>(c));
            return true;
        }
        case 0x02: {
            const uint8_t ch = r.dl();
            consoleOutput(&ch, 1);
            return true;
        }
        case 0x06:
            if (r.dl() != 0xFF) {
                const uint8_t ch = r.dl();
                consoleOutput(&ch, 1);
                return true;
            }
            if (console_.keyWaiting()) {
                pacing_.keyFound();
                r.setAl(static_cast<uint8_t>(console_.takeKey()));
            } else {
                r.setAl(0);
                keyboardCheckFoundNothing();
            }
            return true;
        case 0x07: r.setAl(static_cast<uint8_t>(waitKey())); return true;
        case 0x0B:
            if (console_.keyWaiting()) {
                pacing_.keyFound();
                r.setAl(0xFF);
            } else {
                r.setAl(0);
                keyboardCheckFoundNothing();
            }
            return true;
        default: return false;
    }
}

void Machine::consoleOutput(const uint8_t* bytes, size_t count) {
    if (screenEndHandler_ != nullptr && !inScreenEndHandler_ &&
        video_.teletypeWouldScroll(bytes, count)) {
        // The handler may end the process (it reaches service points), so the flag is put
        // back by a guard; it keeps output of the handler's own from calling it again.
        struct Guard {
            bool& flag;
            ~Guard() { flag = false; }
        } guard{inScreenEndHandler_};
        inScreenEndHandler_ = true;
        screenEndHandler_();
    }
    for (size_t i = 0; i < count; ++i) video_.teletype(bytes[i]);
}

}  // namespace pc
