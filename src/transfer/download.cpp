// Storing what the device sends after the S8 command in a file.
#include "transfer/download.h"

#include <cctype>
#include <cstdint>

#include "console/console.h"
#include "console/key_codes.h"
#include "params/line_params.h"
#include "pc/io_ports.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "transfer/transfer_dialog.h"

namespace {

constexpr int16_t kBlockSize = 256;
constexpr int16_t kDropped = 255;
constexpr int16_t kNoKey = -1;
// An idle pass costs about as long as one poll of the upload's XOFF wait: this many make
// about a second, the unit of timeoutSecs.
constexpr int32_t kIdlePassesPerSecond = 3400;

const char kHeader[] = "  Zeile          Transfer 58zz -> PC  (Abbruch mit F5)";

// Filled from its start; at the end it also takes the closing Ctrl-Z. A full block is
// written at once, but the process can end from within that write (a signal while a pipe
// does not take it), and the exit then adds the Ctrl-Z to the full block: one byte more.
uint8_t block[kBlockSize + 1];
// How much of the block is filled while a download runs; -1 when none runs.
int16_t blockUsed = -1;

enum class End : uint8_t {
    Normal,        // the end character, or F5
    Operator,      // F8
    Silence,       // nothing received for timeoutSecs seconds
    NoConnection,  // DSR went off
};

void deleteQuestion() {
    messageLine();
    messageLine();
    pc::conPrintf("Datei loeschen? (J/N) : ");
    if (std::toupper(readKey() & 0xFF) != 'J') return;
    pc::conPrintf("J");
    pc::dosUnlink(transferFileName);
}

// A block could not be written whole: the file is closed without a Ctrl-Z.
void writeError(int32_t lines) {
    pc::transferEnd(pc::TransferEnd::FileError);
    messageLine();
    pc::conPrintf("Schreibfehler bei Empfangs-Datei %s", transferFileName);
    messageLine();
    pc::conPrintf("Abbruch nach %ld Zeilen.", static_cast<long>(lines));
    const int closed = pc::dosFclose(transferFile);
    transferFile = pc::kNoFile;
    if (closed != 0) {
        messageLine();
        messageLine();
        pc::conPrintf("Datei konnte nicht abgeschlossen werden.");
    }
    deleteQuestion();
}

// stopped: F5 ended the normal end. Every other end but the end character leaves the
// file incomplete: it keeps what was received, and the operator is told so with the count.
void finish(End end, int32_t lines, int16_t used, bool stopped) {
    blockUsed = -1;
    messageLine();
    switch (end) {
        case End::Normal:
            pc::conPrintf("Uebertragung nach %ld Zeilen beendet", static_cast<long>(lines));
            break;
        case End::Operator: pc::conPrintf("Bedienerabbruch"); break;
        case End::Silence: pc::conPrintf("Zeitueberschreitung"); break;
        case End::NoConnection: pc::conPrintf("Keine Verbindung zum Host"); break;
    }
    if (end != End::Normal) {
        messageLine();
        pc::conPrintf("Abbruch nach %ld Zeilen.", static_cast<long>(lines));
    }
    pc::TransferEnd shown = end == End::Normal
                                ? (stopped ? pc::TransferEnd::Stopped : pc::TransferEnd::Complete)
                            : end == End::NoConnection ? pc::TransferEnd::ConnectionLost
                                                       : pc::TransferEnd::Aborted;
    block[used++] = kCtrlZ;
    if (pc::dosFwrite(block, 1, static_cast<size_t>(used), transferFile) <
        static_cast<size_t>(used)) {
        messageLine();
        messageLine();
        pc::conPrintf("Schreibfehler bei Empfangs-Datei %s", transferFileName);
        shown = pc::TransferEnd::FileError;
    }
    messageLine();
    const int closed = pc::dosFclose(transferFile);
    transferFile = pc::kNoFile;
    if (closed == 0) {
        pc::transferEnd(shown);
        pc::conPrintf("Datei geschlossen.");
        messageLine();
        if (end != End::Normal) {
            pc::conPrintf("Datei %s ist unvollstaendig.", transferFileName);
            messageLine();
        }
        return;
    }
    pc::transferEnd(pc::TransferEnd::FileError);
    messageLine();
    pc::conPrintf("Datei konnte nicht abgeschlossen werden.");
    deleteQuestion();
}

// A received byte into the block, a CR counted as a line; a full block is written. 0 when
// the block could not be written whole: the download then ends as a write error.
int16_t storeByte(int16_t ch, int32_t& lines) {
    block[blockUsed++] = static_cast<uint8_t>(ch);
    if (ch == '\r') {
        ++lines;
        gotoXY(13, 11);
        pc::conPrintf("%4ld", static_cast<long>(lines));
        pc::transferLines(lines);
    }
    if (blockUsed == kBlockSize) {
        if (pc::dosFwrite(block, 1, kBlockSize, transferFile) < static_cast<size_t>(kBlockSize)) {
            blockUsed = -1;
            return 0;
        }
        blockUsed = 0;
    }
    return 1;
}

// One look at the keyboard in an idle pass: a key typed meanwhile is taken, and any but F5
// and F8 is answered with a beep. The key that is to end the download, or lastKey.
int16_t checkKeyboard(int16_t lastKey) {
    if (dosConsole(0x0B, 0, 0) != 0 && dosConsole(0x06, 0xFF, 0) == 0) {
        lastKey = dosConsole(0x06, 0xFF, 0);
        if (lastKey != kF5 && lastKey != kF8) dosConsole(0x06, 0x07, 0);
    }
    return lastKey;
}

}  // namespace

void saveDownloadOnExit() {
    if (blockUsed < 0 || transferFile == pc::kNoFile) return;
    block[blockUsed++] = kCtrlZ;
    pc::dosFwrite(block, 1, static_cast<size_t>(blockUsed), transferFile);
    blockUsed = -1;
    pc::dosFclose(transferFile);
    transferFile = pc::kNoFile;
}

void downloadFile() {
    messageLine();
    if (askTransferFile(kModeReceive) == 0) return;
    while (rxAvailable() != 0) rxRead();
    // A command that did not go out whole ends the download at once: it would wait for
    // data it never asked for.
    int16_t commandSent = sendChar('S') != 0 && sendChar('8') != 0;
    // Counted in 32 bits: the data of a large part run to more than 32767 lines.
    int32_t lines = 0;
    int16_t& used = blockUsed;
    used = 0;
    int16_t lastKey = kNoKey;
    putTextAt(3, 10, 7, kHeader, 1);
    pc::transferBegin(false, transferFileName, transferFile);
    if (commandSent != 0) commandSent = sendChar('\r');
    if (commandSent == 0) {
        finish(End::NoConnection, lines, used, false);
        return;
    }

    // Ends beyond the end character and F5, each found in an idle pass only, so that a
    // steady stream is never slowed: F8, the operator's abort; a silence of timeoutSecs
    // seconds when that is greater than 0; and DSR going off. The status read is stored,
    // as every status read is, so that the terminal loop does not send to a device that
    // has gone.
    const int32_t silenceLimit =
        LineParams.timeoutSecs > 0 ? LineParams.timeoutSecs * kIdlePassesPerSecond : 0;
    int32_t silentPasses = 0;
    End end = End::Normal;
    for (;;) {
        if (lastKey == kF5) break;
        if (lastKey == kF8) {
            end = End::Operator;
            break;
        }
        if (rxAvailable() != 0) {
            silentPasses = 0;
            const int16_t ch = readFiltered();
            if (ch == kDropped) continue;
            if (ch == LineParams.eofChar) break;
            if (storeByte(ch, lines) == 0) {
                writeError(lines);
                return;
            }
            continue;
        }

        // A silence being counted: each idle pass checks the keyboard once.
        if (silenceLimit == 0) pc::pacingEventWait();
        else if (silentPasses == 0) pc::pacingCountedWait(static_cast<uint32_t>(silenceLimit));
        lastKey = checkKeyboard(lastKey);
        portStatus = readPortStatus();
        // Bytes that came in with the status read (or the keyboard check) are stored
        // first: a device that goes away leaves nothing it sent behind in the ring.
        if ((portStatus & pc::kMsrDsr) == 0 && rxAvailable() == 0) {
            end = End::NoConnection;
            break;
        }
        if (silenceLimit > 0 && ++silentPasses >= silenceLimit) {
            end = End::Silence;
            break;
        }
    }
    finish(end, lines, used, lastKey == kF5);
}
