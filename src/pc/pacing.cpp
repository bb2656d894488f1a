#include "pc/pacing.h"

namespace pc {

namespace {

// Machine time that a keyboard check finding nothing costs, and how much of it adds up
// before the host waits: a poll cycle of the system (thousands of checks) then lasts
// about as long as on a PC, and an idle program wakes about a hundred times a second.
constexpr uint32_t kEmptyCheckMicros = 300;
constexpr uint32_t kIdleSliceMicros = 10000;
// Between host waits, how often a busy program looks at the host's input, and refreshes.
constexpr uint64_t kHostInputMicros = 500;
constexpr uint64_t kRefreshMicros = 10000;
// An idle program looks at its host input after every slice in which something happened,
// and otherwise after this many quiet ones.
constexpr int kQuietSlicesPerLook = 10;

}  // namespace

Pacing::Pacing(Clock& clock, EventWait& events) : clock_(clock), events_(events) {
    lastHostInputMicros_ = clock_.monotonicMicros();
    lastPresentMicros_ = lastHostInputMicros_;
}

bool Pacing::hostInputDue(uint64_t now) {
    if (!hostInputDue_ && now - lastHostInputMicros_ < kHostInputMicros) return false;
    lastHostInputMicros_ = now;
    hostInputDue_ = false;
    return true;
}

bool Pacing::refreshDue(uint64_t now) const {
    return now - lastPresentMicros_ >= kRefreshMicros;
}

void Pacing::presented() {
    lastPresentMicros_ = clock_.monotonicMicros();
}

uint32_t Pacing::emptyKeyboardCheck() {
    if (serialTraffic_) {
        // A check that follows serial traffic costs nothing: transfers never wait for the clock.
        serialTraffic_ = false;
        return 0;
    }
    idleDebtMicros_ += kEmptyCheckMicros;
    if (idleDebtMicros_ < kIdleSliceMicros) return 0;
    const uint32_t slice = idleDebtMicros_;
    idleDebtMicros_ = 0;
    return slice;
}

void Pacing::wait(uint32_t micros, bool withSerial) {
    // A wait whose time simply ran out brings nothing new, so the host's input is not
    // looked at: an idle program makes no calls that can only find nothing. Now and then
    // it still looks (modem lines that changed, a held Esc whose time is up).
    if (events_.wait(micros, withSerial) || ++quietSlices_ >= kQuietSlicesPerLook) {
        hostInputDue_ = true;
        quietSlices_ = 0;
    } else {
        lastHostInputMicros_ = clock_.monotonicMicros();
    }
}

}  // namespace pc
