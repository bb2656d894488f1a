// Naming and opening the file of an upload or a download.
#include "transfer/transfer_dialog.h"

#include <cctype>

#include "console/console.h"
#include "console/key_codes.h"
#include "pc/services.h"

char transferFileName[20];
pc::DosFile transferFile = pc::kNoFile;

namespace {

constexpr int16_t kNameMax = static_cast<int16_t>(sizeof transferFileName - 1);

// cursor: a raw value of getCursor.
void placeCursor(uint16_t cursor) {
    gotoXY(static_cast<int16_t>((cursor & 0xFF) + 1), static_cast<int16_t>((cursor >> 8) + 1));
}

// Blanks a cell and leaves the cursor on it: undoes the echo of a key that is not taken.
void eraseAt(uint16_t cursor) {
    placeCursor(cursor);
    pc::conPrintf(" ");
    placeCursor(cursor);
}

// One line of the DOS console into transferFileName, at the cursor: every key is echoed
// by DOS function 01h (which also ends the program on Ctrl-C through the break path),
// Backspace takes the last character back off the line and the screen, and Enter ends
// it. A full line takes no more characters: their echo is taken back and the bell rings.
// Extended keys are no part of a name; their scan code is read without echo and dropped.
void readName() {
    uint16_t cellOf[kNameMax + 1];  // where each character of the name was echoed
    int16_t length = 0;
    for (;;) {
        const uint16_t cursor = getCursor();
        const int16_t c = dosConsole(0x01, 0, 0);
        if (c == '\r') break;
        if (c == 0) {
            dosConsole(0x07, 0, 0);
            continue;
        }
        if (c == '\b') {
            // The echo moved the cursor one column left, over the prompt when the line is
            // empty; a wrapped line goes back to the row before.
            if (length == 0) {
                placeCursor(cursor);
            } else {
                --length;
                eraseAt(cellOf[length]);
            }
            continue;
        }
        if (length == kNameMax) {
            eraseAt(cursor);
            pc::conPrintf("%c", kBell);
            continue;
        }
        cellOf[length] = cursor;
        transferFileName[length++] = static_cast<char>(c);
    }
    transferFileName[length] = '\0';
}

}  // namespace

int16_t askTransferFile(int16_t mode) {
    if (mode == kModeReceive) pc::conPrintf("Unter welchem Namen sollen die Daten gespeichert werden ? : ");
    else pc::conPrintf("Welche Datei soll gesendet werden ? : ");
    readName();
    messageLine();
    if (transferFileName[0] == '\0') return 0;

    if (mode == kModeSend) {
        // A name that exists but cannot be read (a directory, no permission) is reported
        // in the same words as a missing one.
        transferFile = fileExists(transferFileName) != 0 ? pc::dosFopen(transferFileName, "r") : pc::kNoFile;
        if (transferFile == pc::kNoFile) {
            pc::conPrintf("Datei %s nicht gefunden", transferFileName);
            messageLine();
            return 0;
        }
        pc::conPrintf("                    Datei %s sendebereit", transferFileName);
        messageLine();
        return 1;
    }

    if (fileExists(transferFileName) != 0) {
        pc::conPrintf("Datei %s besteht, ueberschreiben? (J/N) ", transferFileName);
        if (std::toupper(dosConsole(0x07, 0, 0)) != 'J') return 0;
        pc::conPrintf("Ja");
        messageLine();
    }
    transferFile = pc::dosFopen(transferFileName, "w");
    if (transferFile == pc::kNoFile) {
        pc::conPrintf("Fehler beim Anlegen der Datei %s", transferFileName);
        messageLine();
        return 0;
    }
    pc::conPrintf("                    Datei %s empfangsbereit", transferFileName);
    messageLine();
    return 1;
}
