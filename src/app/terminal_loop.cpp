// The wait for the device, and the device's remote keyboard and display.
#include "app/terminal_loop.h"

#include <cctype>

#include "app/startup.h"
#include "console/console.h"
#include "console/key_codes.h"
#include "params/param_screen.h"
#include "pc/io_ports.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "transfer/download.h"
#include "transfer/upload.h"

// Set to 1 when the device sends a '*' and back to 0 when terminalLoop starts. Until it is 1, keys
// go to the device without their label or character being shown.
int16_t promptSeen = 0;

void resetTerminalLoopGlobals() {
    promptSeen = 0;
}

namespace {

// Bounds one pass of receiveHalf, so that a steady stream from the device cannot keep the keyboard
// from being looked at.
constexpr int16_t kBytesPerPass = 20;

// Indexed by the hex digit typed after F4: A is 10 and shows "P.R. ". The digits 0 to 3 have no
// name and are shown as typed.
const char* const kDeviceFunctionNames[16] = {
    nullptr,   nullptr,   nullptr,  nullptr,   "Normal ", "Page ",    "Offset ", "Split ",
    "Copy ",   "Erase ",  "P.R. ",  "Option ", "Blank ",  "Program ", "Read ",   "B.P.R. ",
};

// Set by F4 once the device has prompted, cleared by the next hex digit that is sent. Other
// command keys leave it set.
int16_t deviceFollows = 0;

void openParamScreen() {
    runParamScreen();
    drawMenuScreen();
    messageLine();
    sendChar(kEsc);
}

// A command key: what it sends, the label it echoes once the device has prompted.
void commandKey(int16_t scan) {
    const char* label = nullptr;
    switch (scan) {
    case kF1: sendChar('S'); label = "Select"; break;
    case kF2: sendChar('O'); label = "Edit"; break;
    case kF3: sendChar('R'); label = "Rom-Type"; break;
    case kF4:
        sendChar('P');
        label = "Device";
        if (promptSeen == 1) deviceFollows = 1;
        break;
    case kF5: sendChar(kEsc); break;
    case kF6: sendChar('\r'); label = "Set"; break;
    case kF7: sendChar('/'); label = "\x1F"; break;
    case kF8: sendChar(' '); label = "\x1E"; break;
    case kF9:
    case kF10: drawMenuScreen(); break;
    case kShiftF9: uploadFile(); break;
    case kShiftF10: downloadFile(); break;
    case kAltF9: openParamScreen(); break;
    // leaveProgram does not return, so this case needs no break.
    case kAltF10: leaveProgram();
    default: break;
    }
    if (label != nullptr && promptSeen == 1) {
        pc::conPrintf("%s", label);
        showChar(' ');
    }
}

void ordinaryKey(int16_t key) {
    portStatus = readPortStatus();
    if ((portStatus & pc::kMsrDsr) == 0) return;  // no device: dropped without a sound
    const int16_t c = static_cast<int16_t>(std::toupper(key & 0x7F));
    if (charInSet("0123456789ABCDEF", c) == 0) {
        pc::conPrintf("%c", kBell);
        return;
    }
    sendChar(c);
    if (promptSeen != 1) return;
    if (deviceFollows == 1) {
        deviceFollows = 0;
        const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
        if (kDeviceFunctionNames[digit] != nullptr) pc::conPrintf("%s", kDeviceFunctionNames[digit]);
        else showChar(c);
        return;
    }
    showChar(c);
    showChar(' ');
}

// Function 0Bh is asked first because function 06h gives 0 both for no key and for the first half
// of an extended key. With a key known to be waiting, 0 can only mean the latter, and its scan
// code is read at once.
void keyHalf() {
    if (dosConsole(0x0B, 0, 0) == 0) return;
    const int16_t key = dosConsole(0x06, 0xFF, 0);
    if (key != 0) {
        ordinaryKey(key);
        return;
    }
    commandKey(dosConsole(0x06, 0xFF, 0));
}

void receiveHalf() {
    // Nothing received and no key: the next pass waits for either.
    if (rxAvailable() == 0) pc::pacingEventWait();
    int16_t count = 0;
    while (rxAvailable() != 0) {
        // The bytes left over stay in the ring for the next pass, after the keyboard has had its
        // turn. A skipped 255 counts towards the limit too.
        if (count == kBytesPerPass) return;
        ++count;
        const int16_t b = readFiltered();
        if (b == 255) continue;
        // The fresh line is started before the '*' is shown, so that the prompt stands at its
        // beginning.
        if (b == '*') {
            messageLine();
            promptSeen = 1;
        }
        showChar(b);
    }
}

}  // namespace

void connectWait() {
    for (;;) {
        portStatus = readPortStatus();
        // terminalLoop never returns, so the rest of this loop runs only while DSR is off, and a
        // device lost later does not lead back here.
        if ((portStatus & pc::kMsrDsr) != 0) {
            sendChar(kEsc);
            terminalLoop();
        }
        gotoXY(kWindowLeft, kWindowBottom);
        pc::conPrintf("Keine Verbindung zum 58zz%c", kBell);
        // The key that cuts the pause short counts: Alt-F9 or Alt-F10 pressed during the
        // pause works on the first press. An ordinary key that ends it is dropped.
        int16_t extended = 0;
        const int16_t pauseKey = waitSeconds(5, &extended);
        int16_t scan = -1;
        if (extended != 0) {
            scan = pauseKey;
        } else if (dosConsole(0x0B, 0, 0) != 0) {
            const int16_t key = dosConsole(0x06, 0xFF, 0);
            if (key != 0) continue;
            scan = dosConsole(0x06, 0xFF, 0);
        }
        if (scan == kAltF9) {
            openParamScreen();
        } else if (scan == kAltF10) {
            leaveProgram();
        }
    }
}

void terminalLoop() {
    promptSeen = 0;
    deviceFollows = 0;
    for (;;) {
        keyHalf();
        receiveHalf();
    }
}
