/*
 * Turns the difference between two termios structures into one line of text and keeps that text
 * from one read-back to the next. settingsNotTaken builds the line with the small helpers, naming
 * the requested value and not the applied one. ReadBackReport::note compares the line with the
 * previous one, so the wording itself decides what counts as a change.
 */
#include "host/port/settings_readback.h"

#include "host/port/termios_speed.h"

#include <algorithm>

namespace host {

namespace {

int dataBits(const termios& t) {
    switch (t.c_cflag & CSIZE) {
        case CS5: return 5;
        case CS6: return 6;
        case CS7: return 7;
        default: return 8;
    }
}

const char* parityName(const termios& t) {
    if ((t.c_cflag & PARENB) == 0) return "no parity";
    // Mark and space parity are never asked for; the request clears CMSPAR.
    if ((t.c_cflag & CMSPAR) != 0)
        return (t.c_cflag & PARODD) != 0 ? "mark parity" : "space parity";
    return (t.c_cflag & PARODD) != 0 ? "odd parity" : "even parity";
}

std::string speedName(speed_t speed) {
    const int baud = speedBaud(speed);
    return "speed " + (baud > 0 ? std::to_string(baud) : "code " + std::to_string(speed));
}

void add(std::string& list, const std::string& item) {
    if (!list.empty()) list += ", ";
    list += item;
}

}  // namespace

std::string settingsNotTaken(const termios& requested, const termios& applied, bool pty) {
    std::string lacking;
    if (cfgetospeed(&applied) != cfgetospeed(&requested) ||
        cfgetispeed(&applied) != cfgetispeed(&requested))
        add(lacking, speedName(cfgetospeed(&requested)));
    if (!pty) {
        if (dataBits(applied) != dataBits(requested))
            add(lacking, std::to_string(dataBits(requested)) + " data bits");
        // Wrapped in std::string so that the texts are compared, not the addresses of two
        // literals.
        if (std::string(parityName(applied)) != parityName(requested))
            add(lacking, parityName(requested));
    }
    const bool twoStop = (requested.c_cflag & CSTOPB) != 0;
    if (((applied.c_cflag & CSTOPB) != 0) != twoStop)
        add(lacking, twoStop ? "2 stop bits" : "1 stop bit");
    if (lacking.empty()) return lacking;
    return lacking + " not taken";
}

bool ReadBackReport::note(const termios& requested, const termios& applied, bool pty) {
    std::string now = settingsNotTaken(requested, applied, pty);
    // Going back to an empty text is a change too: the call returns true and current_ is cleared,
    // but seen_ gains nothing.
    if (now == current_) return false;
    current_ = std::move(now);
    // Once seen_ holds kMaxSeen texts, a new one still becomes current_ but is not added to the
    // list.
    if (!current_.empty() && seen_.size() < kMaxSeen &&
        std::find(seen_.begin(), seen_.end(), current_) == seen_.end())
        seen_.push_back(current_);
    return true;
}

}  // namespace host
