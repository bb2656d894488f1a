// The virtual PC's speed: what machine time an empty keyboard check costs, when the host
// waits and for how long, when a busy program looks at the host's input and refreshes the
// screen.
//
// The system's loops poll. A keyboard check that finds nothing costs machine time; once
// enough of it has added up, the machine idles in the host's event wait, so that a poll
// cycle of the system (thousands of checks) lasts about as long as on a PC, and an idle
// program does not burn a core. A check that follows serial traffic costs nothing, so a
// transfer never waits for the clock.
#pragma once

#include <cstdint>

#include "pc/host_interfaces.h"

namespace pc {

class Pacing {
public:
    Pacing(Clock& clock, EventWait& events);

    // At a service point: whether the host's input (keys, received bytes, a signal) is to
    // be taken now. True once it is due; the look itself is then counted as done.
    bool hostInputDue(uint64_t now);
    // At a service point: whether the screen is due for a refresh while the program is busy.
    bool refreshDue(uint64_t now) const;
    // The screen was shown on the terminal.
    void presented();

    // A byte went to the UART's transmitter.
    void byteSent() { serialTraffic_ = true; }
    // Bytes came in from the line.
    void byteReceived() { serialTraffic_ = true; }

    // A keyboard check found nothing. Returns the machine time to idle now, or 0 while the
    // cost has not yet added up to a slice.
    uint32_t emptyKeyboardCheck();

    // Waits in the host for up to micros, or until a key, a byte (withSerial: the UART can
    // take one) or a signal comes, and decides whether the next service point looks at the
    // host's input.
    void wait(uint32_t micros, bool withSerial);

private:
    Clock& clock_;
    EventWait& events_;
    uint32_t idleDebtMicros_ = 0;
    bool serialTraffic_ = false;  // a byte sent or received since the last keyboard check
    bool hostInputDue_ = true;    // look at the host's keys, line and signals
    uint64_t lastHostInputMicros_ = 0;
    int quietSlices_ = 0;  // idle slices in a row that brought nothing new
    uint64_t lastPresentMicros_ = 0;
};

}  // namespace pc
