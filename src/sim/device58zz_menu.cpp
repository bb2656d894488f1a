// The device's commands: one character each, some followed by a digit or an entry, each
// answered with CR LF, a short German line, CR LF and the prompt '*'.
#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "sim/device58zz.h"

namespace sim {

namespace {

// Only upper-case letters count as hex digits: 'F' gives 15, while 'f' gives -1 and is handled
// like any other non-digit.
int hexDigit(uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

const char* splitName(Device58zz::Split split) {
    switch (split) {
        case Device58zz::Split::Off: return "aus";
        case Device58zz::Split::Even: return "gerade Bytes";
        case Device58zz::Split::Odd: return "ungerade Bytes";
    }
    return "?";
}

}  // namespace

// Queues the text for takeByte() to send one byte at a time; the closing NUL is not sent.
void Device58zz::put(const char* text) {
    for (const char* p = text; *p != '\0'; ++p) out_.push(static_cast<uint8_t>(*p));
}

void Device58zz::say(const char* format, ...) {
    // A formatted answer longer than 159 characters is cut off here, and its closing prompt would
    // be lost with it.
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    put(text);
}

// An answer starts on a line of its own, wherever the terminal's cursor stood: behind the
// labels of the keys that led to it, a long answer would run past the window's right edge.
void Device58zz::answer(const char* format, ...) {
    char text[160];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    say("\r\n%s\r\n*", text);
}

// The status line, an answer like the others.
void Device58zz::statusLine() {
    answer("58zz bereit  ROM-Typ %s  Puffer %u KB", romType().name,
           static_cast<unsigned>(romType().bytes / 1024));
}

// ESC resets the device to its menu from anywhere; a running transfer is broken off.
void Device58zz::escape() {
    if (mode_ == Mode::Receiving || mode_ == Mode::Discarding || mode_ == Mode::Sending) {
        // The queues are emptied before "Abbruch" is put in, so that line and the status line
        // after it are the first ordinary output the PC gets. Unsent records, echoes or an error
        // text are dropped.
        in_.clear();
        out_.clear();
        decoder_.reset();
        xoffSent_ = false;
        xoffLevel_ = std::max<uint16_t>(settings_.xoffMark, 1);
        put("Abbruch\r\n");
    }
    mode_ = Mode::Command;
    entry_ = 0;
    entryDigits_ = 0;
    statusLine();
}

void Device58zz::command(uint8_t byte, uint64_t now) {
    // A character that the pending step does not expect cancels the step and counts as an
    // ordinary command.
    if (pendingStep(byte, now)) return;
    menuCommand(byte);
}

// A hex digit of an entry of at most `most` digits; false for any other character or one
// digit too many.
bool Device58zz::takeDigit(int digit, uint8_t most) {
    if (digit < 0 || entryDigits_ >= most) return false;
    entry_ = (entry_ << 4 | static_cast<uint32_t>(digit)) & 0xFFFF;
    ++entryDigits_;
    return true;
}

void Device58zz::startEntry(Mode next) {
    mode_ = next;
    entry_ = 0;
    entryDigits_ = 0;
}

// The character that a step of a command waits for (a digit, an entry, a confirmation);
// false when it is none of them and the step is cancelled.
bool Device58zz::pendingStep(uint8_t byte, uint64_t now) {
    const int digit = hexDigit(byte);
    switch (mode_) {
        case Mode::SelectDigit:
            mode_ = Mode::Command;
            if (byte == '6') {
                startEntry(Mode::UploadOffset);
                return true;
            }
            if (byte == '8') {
                mode_ = Mode::DownloadConfirm;
                return true;
            }
            return false;
        case Mode::UploadOffset:
            if (takeDigit(digit, 4)) return true;
            mode_ = Mode::Command;
            if (byte != '\r') return false;
            uploadOffset_ = static_cast<uint16_t>(entry_);
            startReception(now);
            return true;
        case Mode::DownloadConfirm:
            mode_ = Mode::Command;
            if (byte != '\r') return false;
            startSending();
            return true;
        case Mode::RomChoice:
            mode_ = Mode::Command;
            if (byte < '1' || byte >= '1' + static_cast<int>(kRomTypes.size())) return false;
            chooseRomType(static_cast<uint8_t>(byte - '1'));
            return true;
        case Mode::DeviceDigit:
            mode_ = Mode::Command;
            if (digit < 0) return false;
            deviceFunction(static_cast<uint8_t>(digit), now);
            return true;
        case Mode::OffsetEntry:
            if (takeDigit(digit, 4)) return true;
            mode_ = Mode::Command;
            if (byte != '\r') return false;
            setOffset(static_cast<uint16_t>(entry_));
            return true;
        case Mode::EditAddress:
            if (takeDigit(digit, 4)) return true;
            mode_ = Mode::Command;
            if (byte != '\r') return false;
            if (entryDigits_ > 0) editAddress_ = static_cast<uint16_t>(entry_ % romType().bytes);
            startEntry(Mode::EditData);
            showEditCell();
            return true;
        case Mode::EditData: return editDataKey(byte, digit);
        default: return false;
    }
}

// In the edit: two hex digits and CR store a byte and go on to the next address, '/' and
// ' ' step forward and back; any other character ends the edit.
bool Device58zz::editDataKey(uint8_t byte, int digit) {
    if (takeDigit(digit, 2)) return true;
    const uint16_t size_mask = static_cast<uint16_t>(romType().bytes - 1);
    if (byte == '\r') {
        if (entryDigits_ > 0) buffer_[editAddress_] = static_cast<uint8_t>(entry_);
        editAddress_ = static_cast<uint16_t>((editAddress_ + 1) & size_mask);
    } else if (byte == '/') {
        editAddress_ = static_cast<uint16_t>((editAddress_ + 1) & size_mask);
    } else if (byte == ' ') {
        editAddress_ = static_cast<uint16_t>((editAddress_ - 1) & size_mask);
    } else if (digit >= 0) {
        answer("?");  // a third digit: the entry starts again
    } else {
        mode_ = Mode::Command;
        return false;
    }
    entry_ = 0;
    entryDigits_ = 0;
    if (digit < 0) showEditCell();
    return true;
}

// A command of the menu, from the prompt.
void Device58zz::menuCommand(uint8_t byte) {
    const uint8_t types = static_cast<uint8_t>(kRomTypes.size());
    switch (byte) {
        case kEsc: escape(); return;
        case 'S':  // Select: the transfer that follows
            mode_ = Mode::SelectDigit;
            return;
        case 'R':  // Rom-Type
            answer("ROM-Typ  1=2716  2=2732  3=2764  4=27128  5=27256  6=27512");
            selection_ = romType_;
            mode_ = Mode::RomChoice;
            return;
        case 'P':  // Device: the function digit follows
            mode_ = Mode::DeviceDigit;
            return;
        case 'O':  // Edit
            startEntry(Mode::EditAddress);
            return;
        case '\r':  // Set: the selected ROM type
            chooseRomType(selection_);
            return;
        case '/':
            selection_ = static_cast<uint8_t>((selection_ + 1) % types);
            answer("Auswahl %s", kRomTypes[selection_].name);
            return;
        case ' ':
            selection_ = static_cast<uint8_t>((selection_ + types - 1) % types);
            answer("Auswahl %s", kRomTypes[selection_].name);
            return;
        case '\n':
        case 0x00: return;
        default: answer("?"); return;
    }
}

void Device58zz::chooseRomType(uint8_t index) {
    romType_ = selection_ = index;
    if (offset_ >= romType().bytes) offset_ = 0;
    editAddress_ = static_cast<uint16_t>(editAddress_ % romType().bytes);
    answer("ROM-Typ %s  Puffer %u KB", romType().name,
           static_cast<unsigned>(romType().bytes / 1024));
}

void Device58zz::setOffset(uint16_t value) {
    if (value >= romType().bytes) {
        answer("Offset %04X zu gross", value);
        return;
    }
    offset_ = value;
    answer("Offset %04X", offset_);
}

void Device58zz::showEditCell() { answer("%04X = %02X", editAddress_, buffer_[editAddress_]); }

// The answer comes when the chip work is done; the device reads no keys meanwhile.
void Device58zz::busyAnswer(uint64_t now, uint32_t bytes, const char* text) {
    std::snprintf(busyText_.data(), busyText_.size(), "\r\n%s\r\n*", text);
    uint64_t micros = static_cast<uint64_t>(bytes) * settings_.programMicrosPerByte;
    if (pageMode_) micros /= 8;
    if (micros == 0) {
        put(busyText_.data());
        return;
    }
    busyUntil_ = now + micros;
}

void Device58zz::deviceFunction(uint8_t digit, uint64_t now) {
    const uint32_t size = romType().bytes;
    switch (digit) {
        case 0x4:  // Normal
            offset_ = 0;
            split_ = Split::Off;
            answer("Normal  Offset 0000  Split aus");
            return;
        case 0x5:  // Page
            pageMode_ = !pageMode_;
            answer("Page-Modus %s", pageMode_ ? "ein" : "aus");
            return;
        case 0x6:  // Offset: the digits and CR follow
            mode_ = Mode::OffsetEntry;
            entry_ = 0;
            entryDigits_ = 0;
            return;
        case 0x7:  // Split
            split_ = split_ == Split::Off    ? Split::Even
                     : split_ == Split::Even ? Split::Odd
                                             : Split::Off;
            answer("Split %s", splitName(split_));
            return;
        case 0x8:  // Copy
            copyChip();
            answer("Chip in Puffer kopiert");
            return;
        case 0x9:  // Erase
            std::fill(chip_.begin(), chip_.begin() + size, 0xFF);
            answer("Chip geloescht");
            return;
        case 0xB:  // Option
            answer("Option  Offset %04X  Split %s  Page %s", offset_, splitName(split_),
                   pageMode_ ? "ein" : "aus");
            return;
        case 0xC: {  // Blank
            const long dirty = blankCheck();
            if (dirty < 0) {
                answer("Leertest o.k.");
            } else {
                answer("nicht leer ab Adresse %04lX", dirty);
            }
            return;
        }
        case 0xE: {  // Read: compare chip and buffer
            const long diff = compareChip();
            if (diff < 0) {
                answer("Vergleich o.k.");
            } else {
                answer("Fehler bei Adresse %04lX: Puffer %02X  Chip %02X", diff,
                       buffer_[static_cast<size_t>(bufferIndex(static_cast<uint32_t>(diff)))],
                       chip_[static_cast<size_t>(diff)]);
            }
            return;
        }
        case 0xA:  // P.R.: program, then compare
        case 0xD:  // Program
        case 0xF:  // B.P.R.: blank check, program, compare
            programFunction(digit, now);
            return;
        default:  // 0-3: no function
            answer("?");
            return;
    }
}

// Program (D), and with it a compare (A: P.R.) or a blank check before and a compare after
// (F: B.P.R.); the answer comes when programming is done.
void Device58zz::programFunction(uint8_t digit, uint64_t now) {
    char text[80];
    if (digit == 0xF) {
        const long dirty = blankCheck();
        if (dirty >= 0) {
            answer("nicht leer ab Adresse %04lX", dirty);
            return;
        }
    }
    const long failed = programChip();
    if (failed >= 0) {
        std::snprintf(text, sizeof text, "Programmierfehler bei Adresse %04lX", failed);
    } else if (digit == 0xD) {
        std::snprintf(text, sizeof text, "Programmieren o.k.");
    } else {
        const long diff = compareChip();
        if (diff < 0) {
            std::snprintf(text, sizeof text, "Programmieren und Vergleich o.k.");
        } else {
            std::snprintf(text, sizeof text, "Vergleichsfehler bei Adresse %04lX", diff);
        }
    }
    busyAnswer(now, romType().bytes, text);
}

long Device58zz::bufferIndex(uint32_t chipAddress) const {
    // Must come before the subtraction, which is unsigned and would wrap to a huge step.
    if (chipAddress < offset_) return -1;
    const uint32_t step = chipAddress - offset_;
    // With offset 0100, chip address 0102 is step 2: buffer position 2 without split, 4 with even
    // and 5 with odd bytes. With split on, the buffer therefore runs out after half as many chip
    // addresses.
    const uint32_t index = split_ == Split::Off ? step : 2 * step + (split_ == Split::Odd ? 1 : 0);
    return index < romType().bytes ? static_cast<long>(index) : -1;
}

long Device58zz::blankCheck() const {
    for (uint32_t a = offset_; a < romType().bytes; ++a) {
        // Positions grow with the address, so the first one outside the buffer ends the mapped
        // range. Chip cells beyond it are not tested; the loops below stop the same way.
        if (bufferIndex(a) < 0) break;
        if (chip_[a] != 0xFF) return static_cast<long>(a);
    }
    return -1;
}

// An EPROM cell can only lose bits: a byte that needs a 1 where the chip holds a 0 fails,
// and programming stops there.
long Device58zz::programChip() {
    for (uint32_t a = offset_; a < romType().bytes; ++a) {
        const long index = bufferIndex(a);
        if (index < 0) break;
        const uint8_t want = buffer_[static_cast<size_t>(index)];
        // Holding F0, a cell can take 30 but not F1, whose lowest bit is already 0. Bytes
        // programmed before the failing address stay programmed.
        if ((chip_[a] & want) != want) return static_cast<long>(a);
        chip_[a] = want;
    }
    return -1;
}

long Device58zz::compareChip() const {
    for (uint32_t a = offset_; a < romType().bytes; ++a) {
        const long index = bufferIndex(a);
        if (index < 0) break;
        if (chip_[a] != buffer_[static_cast<size_t>(index)]) return static_cast<long>(a);
    }
    return -1;
}

void Device58zz::copyChip() {
    for (uint32_t a = offset_; a < romType().bytes; ++a) {
        const long index = bufferIndex(a);
        if (index < 0) break;
        // Buffer positions outside the mapping keep their contents: with even split only positions
        // 0, 2, 4 and so on are overwritten.
        buffer_[static_cast<size_t>(index)] = chip_[a];
    }
}

}  // namespace sim
