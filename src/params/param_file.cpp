// The parameter file: LineParams kept from one run to the next as one line of
// blank-separated values (hexadecimal numbers, the parity and duplex letters and the
// stop-bits text), opened in binary mode.
#include "params/param_file.h"

#include <cctype>
#include <cstring>

#include "console/console.h"
#include "console/key_codes.h"
#include "params/line_params.h"
#include "params/param_reader.h"
#include "pc/services.h"
#include "serial/line_setup.h"

namespace {

constexpr int kFileFilterChars = 129;
constexpr int kFileFilterString = 43;

// A list byte goes out as a signed value widened to 16 bits: 9B hex is written ff9b.
int16_t signedByte(uint8_t b) { return static_cast<int8_t>(b); }

// The first thirteen values: "%x %c %x %s %c %x %x %x %x %x %x %x %x ". As with scanf, the
// first value that cannot be converted ends the reading of this group; it and the values
// after it in the group keep what they held.
void readHeader(pc::DosFile file) {
    LineParamsRecord& p = LineParams;
    if (scanHex(file, &p.baudRate) == 0) return;
    if (scanChar(file, &p.parity) == 0) return;
    if (scanHex(file, &p.dataBits) == 0) return;
    if (scanWord(file, p.stopBits, sizeof p.stopBits) == 0) return;
    if (scanChar(file, &p.duplex) == 0) return;
    int16_t* const numbers[] = {&p.param6,  &p.param7,      &p.param8,  &p.param9,
                                &p.param10, &p.timeoutSecs, &p.param12, &p.eofChar};
    for (int16_t* number : numbers)
        if (scanHex(file, number) == 0) return;
    scanBlanks(file);
}

// count values with "%x " each, of which the low byte is stored. A value that cannot be
// read leaves its byte as it was.
void readList(pc::DosFile file, uint8_t* list, int count) {
    for (int i = 0; i < count; ++i) {
        int16_t value = 0;
        if (scanHex(file, &value) != 0) {
            list[i] = static_cast<uint8_t>(value);
            scanBlanks(file);
        }
    }
}

// All 187 values; 1 when every write was taken whole.
int16_t writeValues(pc::DosFile file) {
    const LineParamsRecord& p = LineParams;
    bool ok = pc::dosFprintf(file, "%x %c %x %4s %c %x %x %x %x %x %x %x %x ", p.baudRate, p.parity,
                             p.dataBits, p.stopBits, p.duplex, p.param6, p.param7, p.param8,
                             p.param9, p.param10, p.timeoutSecs, p.param12, p.eofChar) >= 0;
    for (int i = 0; ok && i < kFileFilterChars; ++i)
        ok = pc::dosFprintf(file, "%x ", signedByte(p.filterChars[i])) >= 0;
    for (int i = 0; ok && i < kFileFilterString; ++i)
        ok = pc::dosFprintf(file, "%x ", signedByte(p.filterString[i])) >= 0;
    ok = ok && pc::dosFprintf(file, "%x %x", p.dtrHandshake, p.rtsHandshake) >= 0;
    return ok ? 1 : 0;
}

// A save that did not land: the message stays until a key is pressed (the key is taken,
// an extended one whole, and does nothing more) or twenty seconds have passed, as after a
// load that fails; the status row keeps the host's reason until the next save.
void reportSaveFailure() {
    char note[160];
    pc::dosSprintf(note, sizeof note, "%s not saved: %s", LineParams.paramFileName,
                   pc::dosLastErrorText());
    pc::statusNote(pc::NoteKind::Params, note);
    clearScreenFrom(1, 23, 0);
    pc::conPrintf("%cFehler beim Eroeffnen von %s !          ", kBell, LineParams.paramFileName);
    int16_t extended = 0;
    waitSeconds(20, &extended);
}

}  // namespace

void loadParamFile(const char* name) {
    gotoXY(1, 24);
    const pc::DosFile file = pc::dosFopen(name, "rb");
    if (file == pc::kNoFile) {
        pc::conPrintf("%cFehler beim Eroeffnen von %s !     ", kBell, name);
        waitSeconds(20);
        return;
    }
    std::memset(LineParams.filterString, 0, sizeof LineParams.filterString);
    readHeader(file);
    readList(file, LineParams.filterChars, kFileFilterChars);
    readList(file, LineParams.filterString, kFileFilterString);
    // "%x %x": the second is read only when the first was.
    if (scanHex(file, &LineParams.dtrHandshake) != 0) scanHex(file, &LineParams.rtsHandshake);
    pc::dosFclose(file);
    rebuildFilterTable();
    LineParams.enteredMask = kAllEntered;
    applyLineParams();
}

// The file is saved as a replacement: written whole beside the old one, which it takes
// the place of only when it is complete and safe, so that a save that fails midway (a
// full disk, a failed close) leaves the old file as it was. Where the host cannot put a
// new file in the old one's place (a folder closed to new names, a hard-linked file) it
// writes the old one in place. Every failure, at the open, a write or the close, is
// reported the same way.
void saveParamFile() {
    const char* const name = LineParams.paramFileName;
    clearScreenFrom(1, 23, 0);
    if (fileExists(name) != 0) {
        pc::conPrintf("%s schon vorhanden; Ueberschreiben (J/N) ? ", name);
        if (std::toupper(readKey() & 0xFF) != 'J') return;
        pc::conPrintf("Ja  ");
    }
    // A name that cannot take a file (a directory of that name, a file without write
    // permission) cannot be opened.
    const pc::DosFile file = pc::dosFopenReplacing(name);
    if (file == pc::kNoFile) {
        reportSaveFailure();
        return;
    }
    const int16_t written = writeValues(file);
    // Not written whole, or not made safe: the old file stays.
    if (pc::dosFclose(file) != 0 || written == 0) {
        reportSaveFailure();
        return;
    }
    pc::statusNote(pc::NoteKind::Params, "");
    pc::conPrintf("o.k.  gespeichert.");
    waitSeconds(3);
}
