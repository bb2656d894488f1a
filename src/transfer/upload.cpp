// Sending a text file to the device after the S6 command, paced by XOFF/XON or echo.
#include "transfer/upload.h"

#include "console/console.h"
#include "console/key_codes.h"
#include "params/line_params.h"
#include "pc/io_ports.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "transfer/transfer_dialog.h"

namespace {

// The upload's flow-control bytes are the device's, whatever LineParams says.
constexpr int16_t kDropped = 255;
constexpr int16_t kPollsPerCycle = 3400;
constexpr int16_t kEndNoDsr = 7;
constexpr int16_t kLost = kEndNoDsr;  // sendPaced's result when the device went away
constexpr int16_t kPollsPerStatus = 100;

// Stores the status, as every status read is stored; true when DSR is off or was off
// since the last read.
bool deviceLost(uint16_t status) {
    portStatus = status;
    return (status & pc::kMsrDsr) == 0 || (status & pc::kMsrDeltaDsr) != 0;
}

const char kHeader[] = "   Zeile    1      Transfer PC -> 58zz  (Abbruch mit F5)";

int16_t cycleCount() { return LineParams.timeoutSecs > 0 ? LineParams.timeoutSecs : 32767; }

// One byte of the device's output, shown unless it is dropped or ESC.
int16_t readAndShow() {
    const int16_t d = readFiltered();
    if (d != kDropped && d != kEsc) showInWindow(d);
    return d;
}

// Polls the ring for up to `cycles` poll cycles, looking at the keyboard between polls.
// Returns 1 when a byte waits; 0 after F8 or when none came, with the reason printed;
// kLost, with nothing printed, when the device went away (DSR off, or off and on again:
// a device that lost power has lost the file so far, and its power-on text must not be
// taken for the XON or the echo the wait is for). Ordinary keys and every other extended
// key, F5 included, are dropped without a sound.
int16_t awaitByte(int16_t cycles) {
    // Every poll but the last of a cycle checks the keyboard.
    pc::pacingCountedWait(static_cast<uint32_t>(cycles) * (kPollsPerCycle - 1));
    for (int16_t cycle = 0; cycle < cycles; ++cycle) {
        for (int16_t poll = 1; poll <= kPollsPerCycle; ++poll) {
            if (rxAvailable() != 0) return 1;
            if (poll % kPollsPerStatus == 0 && deviceLost(readPortStatus())) return kLost;
            if (poll == kPollsPerCycle || dosConsole(0x0B, 0, 0) == 0) continue;
            if (dosConsole(0x06, 0xFF, 0) != 0) continue;
            if (dosConsole(0x06, 0xFF, 0) == kF8) {
                messageLine();
                pc::conPrintf("Bediener-Abbruch");
                return 0;
            }
        }
    }
    messageLine();
    pc::conPrintf("Timeout - kein XON");
    return 0;
}

// After an XOFF: waits for XON or the echo of ch. Any other byte starts the wait afresh.
int16_t xoffWait(int16_t ch) {
    for (;;) {
        if (const int16_t got = awaitByte(cycleCount()); got != 1) return got;
        const int16_t d = readAndShow();
        if (d == kXon || d == ch) return 1;
    }
}

// The keyboard, once per byte of the file. Returns 1 when F5 ended the upload.
int16_t uploadKey() {
    if (dosConsole(0x0B, 0, 0) == 0) return 0;
    if (dosConsole(0x06, 0xFF, 0) != 0) return 0;
    if (dosConsole(0x06, 0xFF, 0) == kF5) {
        sendRaw(kEsc);  // goes out whatever the port status shows
        return 1;
    }
    pc::conPrintf("%c", kBell);
    return 0;
}

}  // namespace

// With param9 not 0 a byte never counts as done: the device's output is read for as long
// as it keeps coming. The send then ends only as an XOFF wait does, on F8 or when nothing
// at all arrives for the cycle count ("Timeout - kein XON"), and it reads the keyboard
// while it waits, so it can always be broken off.
int16_t sendPaced(int16_t ch) {
    // A byte that cannot go out, or a device that went away and came back since the last
    // read, ends the upload: the device would hold the file with a gap in it.
    if (sendChar(ch) == 0 || deviceLost(portStatus)) return kLost;
    int16_t d = readAndShow();  // right after the send the ring is often still empty
    for (;;) {
        if (d == kXoff) {
            if (const int16_t resumed = xoffWait(ch); resumed != 1) return resumed;
        } else if (LineParams.timeoutSecs != 0 && LineParams.param9 == 0) {
            messageLine();
            pc::conPrintf("Uebertragungsfehler");
            return 0;
        }
        if (LineParams.param9 == 0) {
            if (LineParams.timeoutSecs == 0) return 1;
            d = readAndShow();
            continue;
        }
        if (const int16_t got = awaitByte(cycleCount()); got != 1) return got;
        d = readAndShow();
    }
}

int16_t uploadFile() {
    if (askTransferFile(kModeSend) == 0) return 0;
    messageLine();
    putTextAt(4, 10, 7, "Offset : ", 1);
    const int16_t offset = readHex(12, 10, 4, 0);
    char digits[5];
    pc::dosSprintf(digits, sizeof digits, "%04X", offset);

    while (rxAvailable() != 0) rxRead();
    // A command cut short must not let the file's data reach the device without it.
    int16_t commandSent = sendChar('S') != 0 && sendChar('6') != 0;
    for (int16_t i = 0; i < 4 && commandSent != 0; ++i) commandSent = sendChar(digits[i]);
    if (commandSent != 0) commandSent = sendChar('\r');
    if (commandSent != 0) {
        // The device gets ready for the data meanwhile; the status row counts the pause down.
        pc::transferStarting(true, transferFileName, 5);
        waitSeconds(5);
    }

    messageLine();
    putTextAt(4, 10, 7, kHeader, 1);
    pc::transferBegin(true, transferFileName, transferFile);
    // Counted in 32 bits: a file of a large part has more than 32767 lines.
    int32_t lines = 0;
    pc::TransferEnd end = pc::TransferEnd::Complete;
    if (commandSent == 0) {
        messageLine();
        pc::conPrintf("Keine Verbindung zum 58zz");
        end = pc::TransferEnd::ConnectionLost;
    }
    while (end == pc::TransferEnd::Complete) {
        const int ch = pc::dosFgetc(transferFile);
        if (ch < 0 && pc::dosFerror(transferFile) != 0) {
            // The file could not be read to its end (a failing disk, or another program
            // cut it short): the device has only part of it, which must not pass as done.
            messageLine();
            pc::conPrintf("Lesefehler bei Sende-Datei %s", transferFileName);
            end = pc::TransferEnd::FileError;
            break;
        }
        if (ch < 0 || ch == kCtrlZ) break;
        // DSR off, or off and on again since the byte before: the device is not the one
        // that took the file so far. The upload stops at once; the operator is told, since
        // the part on the device is not programmed whole.
        const int16_t paced =
            deviceLost(readPortStatus()) ? kLost : sendPaced(static_cast<int16_t>(ch));
        if (paced == kLost) {
            messageLine();
            pc::conPrintf("Keine Verbindung zum 58zz");
            end = pc::TransferEnd::ConnectionLost;
            break;
        }
        if (paced == 0) {
            end = pc::TransferEnd::Aborted;
            break;
        }
        if (ch == '\n') {
            ++lines;
            gotoXY(13, 11);
            pc::conPrintf("%4ld", static_cast<long>(lines));
            pc::transferLines(lines);
        }
        if (uploadKey() != 0) {
            end = pc::TransferEnd::Stopped;
            break;
        }
    }

    pc::dosFclose(transferFile);
    transferFile = pc::kNoFile;
    pc::transferEnd(end);
    messageLine();
    if (end != pc::TransferEnd::Complete && end != pc::TransferEnd::Stopped) {
        pc::conPrintf("Uebertragung von %s nach %ld Zeilen abgebrochen", transferFileName,
                      static_cast<long>(lines));
        return end == pc::TransferEnd::ConnectionLost ? kEndNoDsr : 0;
    }
    pc::conPrintf("Transfer von %s nach %ld Zeilen beendet", transferFileName,
                  static_cast<long>(lines));
    messageLine();
    return 1;
}
