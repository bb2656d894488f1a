/*
 * Reads the system's clocks afresh on each call, keeping no state between calls, and cuts their
 * nanoseconds down to whole microseconds.
 */
#include "host/os/system_clock.h"

#include <ctime>

namespace host {

uint64_t SystemClock::monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying; 2 s and 1999 ns give 2000001.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

pc::LocalTime SystemClock::localTime() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    const time_t now = ts.tv_sec;
    tm local{};
    pc::LocalTime t;
    if (localtime_r(&now, &local) == nullptr) return t;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    t.microsecond = static_cast<int>(ts.tv_nsec / 1000);
    return t;
}

}  // namespace host
