// A clock that stands still until the test moves it.
#pragma once

#include "pc/host_interfaces.h"

namespace testsupport {

struct FakeClock final : pc::Clock {
    explicit FakeClock(uint64_t start = 5000000) : now(start) {}
    uint64_t monotonicMicros() override { return now; }
    pc::LocalTime localTime() override { return {}; }
    uint64_t now;
};

}  // namespace testsupport
