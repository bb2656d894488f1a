/*
 * Reads the monotonic clock in microseconds and the local time of day.
 */
#include "host/system_clock.h"

#include <ctime>

namespace host {

uint64_t SystemClock::monotonicMicros() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Widened before multiplying, so the product is computed in 64 bits even where time_t is
    // narrower.
    return static_cast<uint64_t>(ts.tv_sec) * 1000000u + static_cast<uint64_t>(ts.tv_nsec) / 1000u;
}

pc::LocalTime SystemClock::localTime() {
    const time_t now = time(nullptr);
    tm local{};
    pc::LocalTime t;
    if (localtime_r(&now, &local) == nullptr) return t;
    t.hour = local.tm_hour;
    t.minute = local.tm_min;
    t.second = local.tm_sec;
    return t;
}

}  // namespace host
