#include "host/terminal/key_decoder.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

#include <cstring>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr char32_t kEsc = 0x1B;

// The keys beyond the typewriter block, and which modifier was held with them.
enum class Named {
    None,
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Home,
    Up,
    PgUp,
    Left,
    Right,
    End,
    Down,
    PgDn,
    Ins,
    Del
};
enum class Mod { None, Shift, Ctrl, Alt };

// xterm's modifier parameter: 1 + (1 Shift, 2 Alt, 4 Ctrl). The PC has no scan code for
// two modifiers at once; Ctrl wins over Alt, Alt over Shift.
Mod modFromParameter(int parameter) {
    const int bits = parameter - 1;
    if (bits <= 0) return Mod::None;
    if ((bits & 4) != 0) return Mod::Ctrl;
    if ((bits & 2) != 0) return Mod::Alt;
    return Mod::Shift;
}

pc::Key extended(uint8_t scan) { return pc::Key{0, scan}; }

pc::Key pcKey(Named key, Mod mod) {
    if (key >= Named::F1 && key <= Named::F10) {
        const auto i = static_cast<uint8_t>(static_cast<int>(key) - static_cast<int>(Named::F1));
        switch (mod) {
            case Mod::None: return extended(static_cast<uint8_t>(0x3B + i));
            case Mod::Shift: return extended(static_cast<uint8_t>(0x54 + i));
            case Mod::Ctrl: return extended(static_cast<uint8_t>(0x5E + i));
            case Mod::Alt: return extended(static_cast<uint8_t>(0x68 + i));
        }
    }
    if (key == Named::F11 || key == Named::F12) {
        const uint8_t i = key == Named::F11 ? 0 : 1;
        switch (mod) {
            case Mod::None: return extended(static_cast<uint8_t>(0x85 + i));
            case Mod::Shift: return extended(static_cast<uint8_t>(0x87 + i));
            case Mod::Ctrl: return extended(static_cast<uint8_t>(0x89 + i));
            case Mod::Alt: return extended(static_cast<uint8_t>(0x8B + i));
        }
    }
    // The grey cursor block: plain (Shift gives the same codes), Ctrl, Alt.
    struct Codes {
        Named key;
        uint8_t plain, ctrl, alt;
    };
    static constexpr Codes kCursor[] = {
        {Named::Home, 0x47, 0x77, 0x97},  {Named::Up, 0x48, 0x8D, 0x98},
        {Named::PgUp, 0x49, 0x84, 0x99},  {Named::Left, 0x4B, 0x73, 0x9B},
        {Named::Right, 0x4D, 0x74, 0x9D}, {Named::End, 0x4F, 0x75, 0x9F},
        {Named::Down, 0x50, 0x91, 0xA0},  {Named::PgDn, 0x51, 0x76, 0xA1},
        {Named::Ins, 0x52, 0x92, 0xA2},   {Named::Del, 0x53, 0x93, 0xA3},
    };
    for (const Codes& c : kCursor) {
        if (c.key != key) continue;
        if (mod == Mod::Ctrl) return extended(c.ctrl);
        if (mod == Mod::Alt) return extended(c.alt);
        return extended(c.plain);
    }
    return pc::Key{};
}

// The function key that terminfo's KEY_F(n) stands for, with the layout's modifiers.
bool functionKey(int n, KeyLayout layout, Named& key, Mod& mod) {
    auto fromIndex = [&](int i, Mod m) {  // i: 1..12
        key = static_cast<Named>(static_cast<int>(Named::F1) + i - 1);
        mod = m;
        return true;
    };
    if (layout == KeyLayout::LinuxConsole) {
        if (n >= 1 && n <= 10) return fromIndex(n, Mod::None);
        if (n >= 11 && n <= 20) return fromIndex(n - 10, Mod::Shift);
        return false;
    }
    if (n < 1 || n > 63) return false;
    const int group = (n - 1) / 12;  // 0 plain, 1 Shift, 2 Ctrl, 3 Ctrl-Shift, 4 Alt, 5 Alt-Shift
    static constexpr Mod kGroups[] = {Mod::None, Mod::Shift, Mod::Ctrl,
                                      Mod::Ctrl, Mod::Alt,   Mod::Alt};
    return fromIndex((n - 1) % 12 + 1, kGroups[group]);
}

// CSI n ~ of the VT220 family.
Named tildeKey(int n) {
    switch (n) {
        case 1:
        case 7: return Named::Home;
        case 2: return Named::Ins;
        case 3: return Named::Del;
        case 4:
        case 8: return Named::End;
        case 5: return Named::PgUp;
        case 6: return Named::PgDn;
        case 11: return Named::F1;
        case 12: return Named::F2;
        case 13: return Named::F3;
        case 14: return Named::F4;
        case 15: return Named::F5;
        case 17: return Named::F6;
        case 18: return Named::F7;
        case 19: return Named::F8;
        case 20: return Named::F9;
        case 21: return Named::F10;
        case 23: return Named::F11;
        case 24: return Named::F12;
        default: return Named::None;
    }
}

// The final letter of CSI and SS3 sequences for cursor keys and F1-F4.
Named letterKey(char c) {
    switch (c) {
        case 'A': return Named::Up;
        case 'B': return Named::Down;
        case 'C': return Named::Right;
        case 'D': return Named::Left;
        case 'H': return Named::Home;
        case 'F': return Named::End;
        case 'P': return Named::F1;
        case 'Q': return Named::F2;
        case 'R': return Named::F3;
        case 'S': return Named::F4;
        default: return Named::None;
    }
}

// The names ncurses gives the modified cursor keys it finds in terminfo (kLFT5 is
// Ctrl-Left): the key, and the modifier parameter as the digit at the end.
bool extendedName(const char* name, Named& key, Mod& mod) {
    struct Prefix {
        const char* text;
        Named key;
    };
    static constexpr Prefix kPrefixes[] = {
        {"kLFT", Named::Left}, {"kRIT", Named::Right}, {"kUP", Named::Up},    {"kDN", Named::Down},
        {"kHOM", Named::Home}, {"kEND", Named::End},   {"kPRV", Named::PgUp}, {"kNXT", Named::PgDn},
        {"kIC", Named::Ins},   {"kDC", Named::Del},
    };
    for (const Prefix& p : kPrefixes) {
        const size_t n = std::strlen(p.text);
        if (std::strncmp(name, p.text, n) != 0) continue;
        const char digit = name[n];
        if (digit < '2' || digit > '8' || name[n + 1] != '\0') return false;
        key = p.key;
        mod = modFromParameter(digit - '0');
        return true;
    }
    return false;
}

// A key of the typewriter block held with Alt, as the PC keyboard gives it: ascii 0 and
// the key's own scan code (the top row's digits have codes of their own). Alt with a
// shifted character is Alt with its key (Alt-! is Alt-1, on the US layout terminals
// assume). Returns false for a character whose key the PC does not have.
bool altKey(char32_t ch, pc::Key& key) {
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    static constexpr char kShifted[] = "!@#$%^&*()_+{}:\"~|<>?";
    static constexpr char kUnshifted[] = "1234567890-=[];'`\\,./";
    for (size_t i = 0; kShifted[i] != '\0'; ++i)
        if (ch == static_cast<unsigned char>(kShifted[i]))
            ch = static_cast<unsigned char>(kUnshifted[i]);
    // The letters in keyboard order, row by row, with the scan code of each row's first.
    struct Row {
        const char* keys;
        uint8_t firstScan;
    };
    static constexpr Row kRows[] = {
        {"1234567890-=", 0x78},  // Alt-1 78h .. Alt-= 83h
        {"qwertyuiop[]", 0x10},
        {"asdfghjkl;'`", 0x1E},
        {"\\zxcvbnm,./", 0x2B},
    };
    for (const Row& row : kRows)
        for (size_t i = 0; row.keys[i] != '\0'; ++i)
            if (ch == static_cast<unsigned char>(row.keys[i])) {
                key = extended(static_cast<uint8_t>(row.firstScan + i));
                return true;
            }
    switch (ch) {
        case 0x0D: key = extended(0x1C); return true;  // Alt-Enter
        case 0x08:
        case 0x7F: key = extended(0x0E); return true;      // Alt-Backspace
        case 0x09: key = extended(0xA5); return true;      // Alt-Tab
        case ' ': key = pc::Key{0x20, 0x39}; return true;  // the PC gives a blank
        default: return false;
    }
}

constexpr EscapeAlternative kAlternatives[] = {
    {'1', 0x3B, "F1"},     {'2', 0x3C, "F2"},       {'3', 0x3D, "F3"},
    {'4', 0x3E, "F4"},     {'5', 0x3F, "F5"},       {'6', 0x40, "F6"},
    {'7', 0x41, "F7"},     {'8', 0x42, "F8"},       {'9', 0x43, "F9"},
    {'0', 0x44, "F10"},    {'u', 0x5C, "Shift-F9"}, {'d', 0x5D, "Shift-F10"},
    {'p', 0x70, "Alt-F9"}, {'q', 0x71, "Alt-F10"},  {'x', 0x71, "Alt-F10"},
};

const EscapeAlternative* findAlternative(char32_t ch) {
    if (ch >= 'A' && ch <= 'Z') ch = ch - 'A' + 'a';
    for (const EscapeAlternative& a : kAlternatives) {
        if (static_cast<char32_t>(a.after) == ch) return &a;
    }
    return nullptr;
}

}  // namespace

std::span<const EscapeAlternative> escapeAlternatives() { return kAlternatives; }

void KeyDecoder::emit(pc::Key key) {
    if (outCount_ == out_.size()) return;  // nobody takes keys this fast; the PC drops them too
    out_[(outHead_ + outCount_) % out_.size()] = key;
    ++outCount_;
}

bool KeyDecoder::next(pc::Key& key) {
    if (outCount_ == 0) return false;
    key = out_[outHead_];
    outHead_ = (outHead_ + 1) % out_.size();
    --outCount_;
    return true;
}

void KeyDecoder::emitPlain(char32_t ch) {
    switch (ch) {
        case 0x00: emit(pc::Key{0, 0x03}); return;  // Ctrl-@ (Ctrl-Space)
        case 0x08:
        case 0x7F: emit(pc::Key{0x08, 0x0E}); return;
        case 0x09: emit(pc::Key{0x09, 0x0F}); return;
        case 0x0D: emit(pc::Key{0x0D, 0x1C}); return;
        case 0x0A: emit(pc::Key{0x0A, 0x1C}); return;  // Ctrl-Enter, Ctrl-J
        case kEsc: emit(pc::Key{0x1B, 0x01}); return;
        default: break;
    }
    if (ch < 0x20) {
        emit(pc::Key{static_cast<uint8_t>(ch), 0});  // Ctrl-letters: Ctrl-C is 03h
        return;
    }
    const int byte = pc::unicodeToCp437(ch);
    if (byte > 0) emit(pc::Key{static_cast<uint8_t>(byte), 0});
    // A character the code page has no place for cannot be typed on the PC: dropped.
}

void KeyDecoder::flushHeld() {
    const State was = state_;
    state_ = State::Idle;
    if (was == State::Idle) return;
    emitPlain(kEsc);
    if (was == State::Sequence) {
        // Not a sequence after all: what was typed is given out as typed.
        for (size_t i = 0; i < sequenceLength_; ++i)
            emitPlain(static_cast<unsigned char>(sequence_[i]));
    }
    sequenceLength_ = 0;
}

void KeyDecoder::feedChar(char32_t ch, uint64_t nowMicros) {
    switch (state_) {
        case State::Idle:
            if (ch == kEsc) {
                state_ = State::EscapeHeld;
                heldSince_ = nowMicros;
            } else {
                emitPlain(ch);
            }
            return;
        case State::EscapeHeld:
            if (ch == '[' || ch == 'O') {
                state_ = State::Sequence;
                sequence_[0] = static_cast<char>(ch);
                sequenceLength_ = 1;
                introducerInBurst_ = inBurst(nowMicros);
                return;
            }
            state_ = State::Idle;
            if (ch == kEsc) {
                emitPlain(kEsc);  // Esc Esc: one Esc, without the wait
            } else if (inBurst(nowMicros)) {
                if (pc::Key alt; altKey(ch, alt)) emit(alt);
            } else if (const EscapeAlternative* a = findAlternative(ch); a != nullptr) {
                emit(extended(a->scan));
            } else {
                emitPlain(kEsc);
                feedChar(ch, nowMicros);
            }
            return;
        case State::Sequence: feedSequence(ch, nowMicros); return;
    }
}

void KeyDecoder::feedSequence(char32_t ch, uint64_t nowMicros) {
    const bool csi = sequence_[0] == '[';
    const bool digit = ch >= '0' && ch <= '9';
    const bool parameter = ch >= 0x20 && ch <= 0x3F;
    const bool final = ch >= 0x40 && ch <= 0x7E;
    // ESC [ [ A to ESC [ [ E (F1-F5 of the Linux console): the second '[' is no final byte.
    const bool linuxIntroducer = csi && ch == '[' && sequenceLength_ == 1;
    const bool fits = sequenceLength_ < sequence_.size();
    if (!fits || !(final || (csi ? parameter : digit))) {
        // Broken off: what came so far goes out as typed, and this character after it.
        flushHeld();
        feedChar(ch, nowMicros);
        return;
    }
    sequence_[sequenceLength_++] = static_cast<char>(ch);
    if (final && !linuxIntroducer) finishSequence();
}

void KeyDecoder::finishSequence() {
    state_ = State::Idle;
    const char introducer = sequence_[0];
    const char final = sequence_[sequenceLength_ - 1];
    // The parameters between the introducer and the final byte: up to two numbers.
    int params[2] = {0, 0};
    int count = 0;
    bool plainNumbers = true;
    if (introducer == '[' && sequenceLength_ == 3 && sequence_[1] == '[') {
        sequenceLength_ = 0;
        if (final >= 'A' && final <= 'E')
            emit(pcKey(static_cast<Named>(static_cast<int>(Named::F1) + (final - 'A')), Mod::None));
        return;
    }
    for (size_t i = 1; i + 1 < sequenceLength_; ++i) {
        const char c = sequence_[i];
        if (c >= '0' && c <= '9') {
            if (count == 0) count = 1;
            if (count <= 2) params[count - 1] = params[count - 1] * 10 + (c - '0');
        } else if (c == ';') {
            count = count == 0 ? 2 : count + 1;
        } else {
            plainNumbers = false;
        }
    }
    sequenceLength_ = 0;
    if (!plainNumbers || count > 2) return;  // a report or a key we do not know: dropped

    Named key = Named::None;
    int modifier = 1;
    if (introducer == 'O') {
        // SS3: an optional modifier digit, then the key. The keypad in application mode
        // sends its digits and Enter this way.
        if (count == 1) modifier = params[0];
        if (final >= 'p' && final <= 'y') {
            emitPlain(static_cast<char32_t>('0' + (final - 'p')));
            return;
        }
        if (final == 'M') {
            emitPlain(0x0D);
            return;
        }
        key = letterKey(final);
    } else if (final == '~') {
        key = tildeKey(params[0]);
        if (count == 2) modifier = params[1];
    } else if (final == 'Z' && count == 0) {
        emit(extended(0x0F));  // Shift-Tab
        return;
    } else {
        key = letterKey(final);
        if (count == 2) modifier = params[1];
        if (count >= 1 && params[0] != 1) key = Named::None;
    }
    if (key != Named::None) emit(pcKey(key, modFromParameter(modifier)));
}

void KeyDecoder::feedKeyCode(int code, uint64_t nowMicros, const char* name) {
    // A key code ends whatever Esc was waiting for. An Esc in the same burst is the Alt
    // prefix that some terminals put before a function or cursor key; else it counts as
    // typed.
    const bool alt = state_ == State::EscapeHeld && inBurst(nowMicros);
    if (alt) state_ = State::Idle;
    flushHeld();

    Named key = Named::None;
    Mod mod = Mod::None;
    switch (code) {
        case KEY_BACKSPACE:
        case KEY_ENTER: {
            const char32_t ch = code == KEY_ENTER ? 0x0D : 0x08;
            if (pc::Key k; alt && altKey(ch, k)) emit(k);
            else emitPlain(ch);
            return;
        }
        case KEY_BTAB: emit(extended(0x0F)); return;
        case KEY_HOME:
        case KEY_A1:
        case KEY_FIND:
        case KEY_SHOME: key = Named::Home; break;
        case KEY_END:
        case KEY_C1:
        case KEY_SELECT:
        case KEY_SEND: key = Named::End; break;
        case KEY_PPAGE:
        case KEY_A3:
        case KEY_SPREVIOUS: key = Named::PgUp; break;
        case KEY_NPAGE:
        case KEY_C3:
        case KEY_SNEXT: key = Named::PgDn; break;
        case KEY_UP:
        case KEY_SR: key = Named::Up; break;
        case KEY_DOWN:
        case KEY_SF: key = Named::Down; break;
        case KEY_LEFT:
        case KEY_SLEFT: key = Named::Left; break;
        case KEY_RIGHT:
        case KEY_SRIGHT: key = Named::Right; break;
        case KEY_IC:
        case KEY_SIC: key = Named::Ins; break;
        case KEY_DC:
        case KEY_SDC: key = Named::Del; break;
        default:
            if (code > KEY_F0 && code <= KEY_F(63)) {
                if (!functionKey(code - KEY_F0, layout_, key, mod)) return;
            } else if (name == nullptr || !extendedName(name, key, mod)) {
                return;  // a key the PC does not have
            }
            break;
    }
    emit(pcKey(key, alt && mod == Mod::None ? Mod::Alt : mod));
}

void KeyDecoder::tick(uint64_t nowMicros) {
    if (state_ == State::Idle || nowMicros - heldSince_ < kEscapeHoldMicros) return;
    if (state_ == State::Sequence && sequenceLength_ == 1 && introducerInBurst_) {
        // Esc O (or Esc [) in one burst and nothing after it: Alt-O.
        state_ = State::Idle;
        sequenceLength_ = 0;
        if (pc::Key alt; altKey(static_cast<unsigned char>(sequence_[0]), alt)) emit(alt);
        return;
    }
    flushHeld();
}

}  // namespace host
