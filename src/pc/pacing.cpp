#include "pc/pacing.h"

namespace pc {

namespace {

// Between sleeps, how often a busy program looks at the host's input, and refreshes.
constexpr uint64_t kHostInputMicros = 500;
constexpr uint64_t kRefreshMicros = 10000;
// An unannounced loop sleeps once its checks add up to this much machine time.
constexpr uint32_t kUnannouncedSliceMicros = 10000;
// Checks let through without sleeping once an announced wait has reached its end, so that
// a loop whose count runs a check or two past the announcement still sees its end; then
// the announcement is forgotten.
constexpr int kGraceChecks = 16;
constexpr uint64_t kSecondMicros = 1000000;
constexpr uint64_t kDayMicros = 86400 * kSecondMicros;

uint64_t dayMicros(const LocalTime& t) {
    const uint64_t seconds = static_cast<uint64_t>(t.hour) * 3600 +
                             static_cast<uint64_t>(t.minute) * 60 + static_cast<uint64_t>(t.second);
    return seconds * kSecondMicros + static_cast<uint64_t>(t.microsecond);
}

LocalTime fromDayMicros(uint64_t micros) {
    micros %= kDayMicros;
    const uint64_t seconds = micros / kSecondMicros;
    LocalTime t;
    t.hour = static_cast<int>(seconds / 3600);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    t.microsecond = static_cast<int>(micros % kSecondMicros);
    return t;
}

}  // namespace

Pacing::Pacing(Clock& clock, EventWait& events) : clock_(clock), events_(events) {
    lastHostInputMicros_ = clock_.monotonicMicros();
    lastPresentMicros_ = lastHostInputMicros_;
}

// The moments compared here may come from a reading that service points share, taken
// before a fresh one was noted: such a moment is not later than the mark, and nothing is
// due on it (an unsigned difference would wrap and make it due at once).

bool Pacing::hostInputDue(uint64_t now) {
    if (!hostInputDue_ && now < lastHostInputMicros_ + kHostInputMicros) return false;
    lastHostInputMicros_ = now;
    hostInputDue_ = false;
    return true;
}

bool Pacing::refreshDue(uint64_t now) const { return now >= lastPresentMicros_ + kRefreshMicros; }

void Pacing::presented() { lastPresentMicros_ = clock_.monotonicMicros(); }

bool Pacing::idleRedrawDue(uint64_t now) const {
    return now >= lastIdleRedrawMicros_ + kRefreshMicros;
}

bool Pacing::emptyKeyboardCheck(bool modemChange) {
    const bool eventWait = eventWait_;
    eventWait_ = false;
    if (serialTraffic_) {
        // A check that follows serial traffic costs nothing: transfers never wait for the clock.
        serialTraffic_ = false;
        return false;
    }
    if (credit_ >= kEmptyCheckMicros) {
        credit_ -= kEmptyCheckMicros;
        return false;
    }
    if (deadline_ != 0 && machineNow(clock_.monotonicMicros()) + kEmptyCheckMicros > deadline_) {
        // The announced wait has reached its end, and the machine's clock catches up with
        // the host's. Its loop counts it out without sleeping; a loop that has long ended
        // (a key or a byte ended its wait) lets it lapse.
        credit_ = 0;
        if (graceChecks_ < kGraceChecks) {
            ++graceChecks_;
            return false;
        }
        deadline_ = 0;
    }
    if (deadline_ != 0 && !modemChange) return true;
    if (eventWait && deadline_ == 0) return true;
    debtMicros_ += kEmptyCheckMicros;
    return debtMicros_ >= kUnannouncedSliceMicros;
}

void Pacing::sleepForCheck(bool withSerial, bool redrawPending) {
    const uint64_t start = clock_.monotonicMicros();
    // Checks that added up to a slice sleep that slice: the time is their own.
    const bool paysDebt = debtMicros_ > 0;
    uint64_t micros = kLongestSleepMicros;  // an event wait: until something comes
    if (paysDebt) {
        micros = debtMicros_;
    } else if (deadline_ != 0) {
        const uint64_t at = machineNow(start);
        micros = deadline_ > at ? deadline_ - at : 0;
        if (micros > kLongestSleepMicros) micros = kLongestSleepMicros;
    }
    debtMicros_ = 0;
    if (redrawPending) {
        const uint64_t refreshAt = lastIdleRedrawMicros_ + kRefreshMicros;
        const uint64_t untilRefresh = refreshAt > start ? refreshAt - start : 0;
        if (micros > untilRefresh) micros = untilRefresh;
    }
    const bool happened = sleepInHost(static_cast<uint32_t>(micros), withSerial);
    const uint64_t end = clock_.monotonicMicros();
    if (happened) {
        hostInputDue_ = true;
    } else {
        // A sleep whose time simply ran out brings nothing new: the host's input is not
        // looked at, so an idle program makes no calls that can only find nothing.
        lastHostInputMicros_ = end;
    }
    if (paysDebt || deadline_ == 0) return;  // the sleep stands for no further check
    // The sleep stands for the checks of the wait in progress; this check is the first.
    credit_ += end - start;
    credit_ = credit_ >= kEmptyCheckMicros ? credit_ - kEmptyCheckMicros : 0;
    sampleClockOfDay(end);
}

bool Pacing::sleepInHost(uint32_t micros, bool withSerial) {
    const bool happened = events_.wait(micros, withSerial);
    pointsLeftOnReading_ = 0;  // the clock has moved on: the next service point reads it
    return happened;
}

void Pacing::wait(uint32_t micros, bool withSerial) {
    if (sleepInHost(micros, withSerial)) {
        hostInputDue_ = true;
    } else {
        lastHostInputMicros_ = clock_.monotonicMicros();
    }
}

void Pacing::waitForFile(uint32_t micros, bool withSerial, int fd, bool writing) {
    const bool happened = events_.waitForFile(micros, withSerial, fd, writing);
    pointsLeftOnReading_ = 0;
    if (happened) {
        hostInputDue_ = true;
    } else {
        lastHostInputMicros_ = clock_.monotonicMicros();
    }
}

void Pacing::countedWait(uint32_t emptyChecks) {
    const uint64_t now = clock_.monotonicMicros();
    credit_ = 0;
    graceChecks_ = 0;
    deadline_ = now + static_cast<uint64_t>(emptyChecks) * kEmptyCheckMicros;
}

void Pacing::pause(int seconds) {
    const uint64_t now = clock_.monotonicMicros();
    const LocalTime t = localTime();
    credit_ = 0;
    graceChecks_ = 0;
    if (seconds <= 0) {
        deadline_ = 0;
        return;
    }
    // The first change of the seconds field comes when this second is over.
    deadline_ = now + (kSecondMicros - static_cast<uint64_t>(t.microsecond)) +
                static_cast<uint64_t>(seconds - 1) * kSecondMicros;
}

LocalTime Pacing::localTime() {
    // While a sleep is counted out, the time of day follows the machine's clock, which the
    // checks move on, and the service points' shared reading serves.
    const uint64_t now =
        countingOutSleep() && pointsLeftOnReading_ > 0 ? lastReading_ : clock_.monotonicMicros();
    if (credit_ == 0 || !haveSample_) {
        sampleClockOfDay(now);
        return fromDayMicros(sampleDayMicros_);
    }
    const uint64_t at = machineNow(now);
    const uint64_t behind = sampleMonotonic_ > at ? sampleMonotonic_ - at : 0;
    const uint64_t ahead = at > sampleMonotonic_ ? at - sampleMonotonic_ : 0;
    return fromDayMicros(sampleDayMicros_ + kDayMicros - behind % kDayMicros + ahead);
}

void Pacing::sampleClockOfDay(uint64_t now) {
    sampleDayMicros_ = dayMicros(clock_.localTime());
    sampleMonotonic_ = now;
    haveSample_ = true;
}

}  // namespace pc
