// Naming and opening the file of an upload or a download.
#include "transfer/transfer_dialog.h"

#include <cctype>
#include <cstring>

#include "console/console.h"
#include "pc/services.h"

char transferFileName[20];
pc::DosFile transferFile = pc::kNoFile;

void resetTransferDialogGlobals() {
    std::memset(transferFileName, 0, sizeof transferFileName);
    transferFile = pc::kNoFile;
}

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

// The cell that the echo of a character went to: the one before the cursor, which a
// character in column 80 has left for column 1 of the next row. (Output does not run past
// row 25: it starts a fresh window line first, and the cursor tells where.)
uint16_t cellBefore(uint16_t cursor) {
    if ((cursor & 0xFF) > 0) return static_cast<uint16_t>(cursor - 1);
    return static_cast<uint16_t>((cursor - 0x0100) | 79);
}

// One line of the DOS console into transferFileName, at the cursor: every key is echoed
// by DOS function 01h (which also ends the program on Ctrl-C through the break path),
// Backspace takes the last character back off the line and the screen, and Enter ends
// it. A full line takes no more characters: their echo is taken back and the bell rings.
// Extended keys, and Backspace on an empty line, are refused with the bell.
void readName() {
    uint16_t cellOf[kNameMax + 1];  // where each character of the name was echoed
    int16_t length = 0;
    for (;;) {
        const int16_t c = readFieldKey(length == 0);
        if (c == 0) continue;
        if (c == '\r') break;
        if (c == '\b') {
            --length;
            eraseAt(cellOf[length]);
            continue;
        }
        const uint16_t cell = cellBefore(getCursor());
        if (length == kNameMax) {
            eraseAt(cell);
            refuseKey();
            continue;
        }
        cellOf[length] = cell;
        transferFileName[length++] = static_cast<char>(c);
    }
    transferFileName[length] = '\0';
}

// The status row names the file that could not be opened and why, in the host's words
// (the screen keeps its own); an empty reason clears the note.
void noteFile(const char* reason) {
    char note[96];
    note[0] = '\0';
    if (reason[0] != '\0') pc::dosSprintf(note, sizeof note, "%s: %s", transferFileName, reason);
    pc::statusNote(pc::NoteKind::File, note);
}

}  // namespace

int16_t askTransferFile(int16_t mode) {
    // The prompt does not follow the device's prompt or the end of a transfer on its line.
    freshMessageLine();
    if (mode == kModeReceive)
        pc::conPrintf("Unter welchem Namen sollen die Daten gespeichert werden ? : ");
    else pc::conPrintf("Welche Datei soll gesendet werden ? : ");
    readName();
    messageLine();
    if (transferFileName[0] == '\0') return 0;

    if (mode == kModeSend) {
        // A name that exists but cannot be read (a directory, no permission) is reported
        // in the same words as a missing one.
        const int16_t exists = fileExists(transferFileName);
        transferFile = exists != 0 ? pc::dosFopen(transferFileName, "r") : pc::kNoFile;
        noteFile(transferFile != pc::kNoFile ? ""
                 : exists != 0               ? pc::dosLastErrorText()
                                             : "No such file or directory");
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
        if (std::toupper(readKey() & 0xFF) != 'J') return 0;
        pc::conPrintf("Ja");
        messageLine();
    }
    transferFile = pc::dosFopen(transferFileName, "w");
    noteFile(transferFile != pc::kNoFile ? "" : pc::dosLastErrorText());
    if (transferFile == pc::kNoFile) {
        pc::conPrintf("Fehler beim Anlegen der Datei %s", transferFileName);
        messageLine();
        return 0;
    }
    pc::conPrintf("                    Datei %s empfangsbereit", transferFileName);
    messageLine();
    return 1;
}
