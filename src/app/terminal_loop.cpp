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

void resetTerminalLoopGlobals() { promptSeen = 0; }

namespace {

// Bounds one pass of receiveHalf, so that a steady stream from the device cannot keep the keyboard
// from being looked at.
constexpr int16_t kBytesPerPass = 20;

const char* const kDeviceFunctionNames[16] = {
    nullptr, nullptr,  nullptr, nullptr,   "Normal ", "Page ",    "Offset ", "Split ",
    "Copy ", "Erase ", "P.R. ", "Option ", "Blank ",  "Program ", "Read ",   "B.P.R. ",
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

// A key whose byte did not go out: the operator hears it, and the status row says which
// key and which lines held it back. Nothing is echoed: the screen shows only what was sent.
void notSent(const char* key) {
    char note[48];
    const char* off[3];
    int16_t count = 0;
    if ((portStatus & pc::kMsrDcd) == 0) off[count++] = "DCD";
    if ((portStatus & pc::kMsrDsr) == 0) off[count++] = "DSR";
    if ((portStatus & pc::kMsrCts) == 0) off[count++] = "CTS";
    if (count == 3)
        pc::dosSprintf(note, sizeof note, "%s not sent: %s, %s and %s off", key, off[0], off[1],
                       off[2]);
    else if (count == 2)
        pc::dosSprintf(note, sizeof note, "%s not sent: %s and %s off", key, off[0], off[1]);
    else
        pc::dosSprintf(note, sizeof note, "%s not sent: %s off", key, count == 1 ? off[0] : "line");
    pc::statusNote(pc::NoteKind::Key, note);
    pc::conPrintf("%c", kBell);
}

// Sends a key's byte; false, with the operator told, when it could not go out.
bool sendKey(int16_t c, const char* key) {
    if (sendChar(c) == 0) {
        notSent(key);
        return false;
    }
    pc::statusNote(pc::NoteKind::Key, "");
    return true;
}

// A command key: what it sends, the label it echoes once the device has prompted.
void commandKey(int16_t scan) {
    // The byte of each of F1..F8 and the label it echoes; F5's Esc echoes none.
    struct Command {
        char byte;
        const char* label;
    };
    static const Command kCommands[8] = {
        {'S', "Select"}, {'O', "Edit"}, {'R', "Rom-Type"}, {'P', "Device"},
        {kEsc, nullptr}, {'\r', "Set"}, {'/', "\x1F"},     {' ', "\x1E"},
    };
    static const char* const kKeyNames[8] = {"F1", "F2", "F3", "F4", "F5", "F6", "F7", "F8"};
    if (scan >= kF1 && scan <= kF8) {
        const Command& command = kCommands[scan - kF1];
        if (!sendKey(command.byte, kKeyNames[scan - kF1])) return;
        if (scan == kF4 && promptSeen == 1) deviceFollows = 1;
        if (command.label != nullptr && promptSeen == 1) {
            printInWindow(command.label);
            showInWindow(' ');
        }
        return;
    }
    switch (scan) {
        case kF9:
        case kF10: drawMenuScreen(); break;
        case kShiftF9: uploadFile(); break;
        case kShiftF10: downloadFile(); break;
        case kAltF9: openParamScreen(); break;
        case kAltF10: leaveProgram();
        default: break;
    }
}

void ordinaryKey(int16_t key) {
    const int16_t c = static_cast<int16_t>(std::toupper(key & 0x7F));
    if (charInSet("0123456789ABCDEF", c) == 0) {
        pc::conPrintf("%c", kBell);
        return;
    }
    const char name[2] = {static_cast<char>(c), '\0'};
    if (!sendKey(c, name)) return;
    if (promptSeen != 1) return;
    if (deviceFollows == 1) {
        deviceFollows = 0;
        const int digit = c <= '9' ? c - '0' : c - 'A' + 10;
        if (kDeviceFunctionNames[digit] != nullptr) printInWindow(kDeviceFunctionNames[digit]);
        else showInWindow(c);
        return;
    }
    showInWindow(c);
    showInWindow(' ');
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
        if (count == kBytesPerPass) return;
        ++count;
        const int16_t b = readFiltered();
        if (b == 255) continue;
        if (b == '*') {
            messageLine();
            promptSeen = 1;
        }
        showInWindow(b);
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
