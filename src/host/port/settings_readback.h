// What a port did not take of the line settings asked of it.
//
// A driver may keep its own idea of a setting without failing tcsetattr: an adapter that
// cannot do a speed, a word length or a parity keeps what it had. The settings read back
// afterwards tell; the user hears of it once, naming the setting, in the port's status and
// again at exit. A pty always keeps 8 data bits and no parity; that is known and no fault.
#pragma once

#include <termios.h>

#include <string>
#include <vector>

namespace host {

// The settings of `requested` that `applied` lacks, as the status names them ("speed 19200,
// even parity not taken"); empty when the port took them all. Compares speed, word length,
// parity and stop bits; with `pty`, word length and parity are not compared.
std::string settingsNotTaken(const termios& requested, const termios& applied, bool pty);

// The report over a session: what the last read-back lacked, and every distinct lack seen,
// for the lines printed at exit.
class ReadBackReport {
public:
    // Takes one read-back. True when the current report changed.
    bool note(const termios& requested, const termios& applied, bool pty);
    // What the last read-back lacked; empty when it lacked nothing.
    const std::string& current() const { return current_; }
    // Each distinct report of the session once, in the order they came.
    const std::vector<std::string>& seen() const { return seen_; }

private:
    static constexpr size_t kMaxSeen = 8;  // a session tries a few settings, not hundreds
    std::string current_;
    std::vector<std::string> seen_;
};

}  // namespace host
