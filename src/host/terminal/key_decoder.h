// From what the terminal delivers to the keys of a PC keyboard.
//
// Input comes as ncurses hands it out: characters (wide, already decoded from UTF-8),
// KEY_* codes of the keys that terminfo describes, and raw escape sequences for the keys
// that terminfo of the terminal in use does not know (common with modified function keys).
// Output is pc::Key: printable characters as code page 437 bytes, control keys as their
// codes, everything else as ascii 0 plus the PC scan code.
//
// Esc is also a prefix, in two ways told apart by time:
// - Alt: a terminal sends Alt plus a key as Esc and that key in one write. An Esc whose
//   next key arrives within kAltBurstMicros came in such a burst: the two are the key with
//   Alt, a PC extended key (Alt-X is 00h 2Dh), or nothing where the PC has no such key.
// - The alternatives: an Esc typed by hand and followed within kEscapeHoldMicros by one
//   of the keys of escapeAlternatives() stands for a command key that many terminals keep
//   for themselves (F10, Shift-F10, Alt-Fn).
// An Esc that nothing follows within kEscapeHoldMicros is a plain Esc; Esc Esc gives one
// Esc at once. Every feed carries the moment the input arrived, so tests give the times.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "pc/host_interfaces.h"

namespace host {

// How the terminal reports Shift, Ctrl and Alt with the function keys when ncurses hands
// them out as KEY_F(n) beyond F12.
enum class KeyLayout {
    // xterm and its descendants (tmux, GNOME Terminal, Konsole, ...): F13-F24 are Shift-F1
    // to F12, F25-F36 Ctrl, F37-F48 Ctrl-Shift, F49-F60 Alt.
    Xterm,
    // The Linux console: Shift-F1 to F10 arrive as F11 to F20.
    LinuxConsole,
};

// A key that, typed right after Esc, stands for a PC command key.
struct EscapeAlternative {
    char after;         // the key after Esc (upper case is taken as well)
    uint8_t scan;       // the PC key's scan code
    const char* pcKey;  // "F1", "Shift-F9", ...
};

std::span<const EscapeAlternative> escapeAlternatives();

class KeyDecoder {
public:
    static constexpr uint64_t kEscapeHoldMicros = 400000;
    // Far below what anyone types Esc and a key in, far above the gap between the bytes
    // of one write of the terminal as the host reads them.
    static constexpr uint64_t kAltBurstMicros = 10000;

    explicit KeyDecoder(KeyLayout layout = KeyLayout::Xterm) : layout_(layout) {}

    // A character as get_wch returns it (OK).
    void feedChar(char32_t ch, uint64_t nowMicros);
    // A key code as get_wch returns it (KEY_CODE_YES). name is keyname(code), used for the
    // key codes that ncurses assigns at run time (kLFT5 and the like); may be nullptr.
    void feedKeyCode(int code, uint64_t nowMicros, const char* name = nullptr);
    // Nothing more has come: an Esc (or a started sequence) that has waited long enough
    // is given out as typed.
    void tick(uint64_t nowMicros);
    // True while an Esc or a started escape sequence waits for what follows.
    bool holding() const { return state_ != State::Idle; }
    // When tick() gives out what is held, if nothing follows; UINT64_MAX while nothing is.
    uint64_t dueMicros() const { return holding() ? heldSince_ + kEscapeHoldMicros : UINT64_MAX; }

    // Takes the next decoded key.
    bool next(pc::Key& key);

private:
    enum class State { Idle, EscapeHeld, Sequence };

    void emit(pc::Key key);
    void emitPlain(char32_t ch);
    void flushHeld();
    void finishSequence();
    void feedSequence(char32_t ch, uint64_t nowMicros);
    bool inBurst(uint64_t nowMicros) const { return nowMicros - heldSince_ <= kAltBurstMicros; }

    KeyLayout layout_;
    State state_ = State::Idle;
    uint64_t heldSince_ = 0;
    // The introducer of the sequence being collected came in one burst with its Esc: left
    // alone, the two are Alt and that key (Alt-O), not the start of a sequence.
    bool introducerInBurst_ = false;
    // The bytes after ESC of a sequence being collected ('[' or 'O' first).
    std::array<char, 16> sequence_{};
    size_t sequenceLength_ = 0;
    // Decoded keys not yet taken.
    std::array<pc::Key, 32> out_{};
    size_t outHead_ = 0;
    size_t outCount_ = 0;
};

}  // namespace host
