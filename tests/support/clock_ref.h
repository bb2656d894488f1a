// A clock that reads another one, set later: a line needs a clock before the scripted PC
// that owns the real one exists.
#pragma once

#include "pc/host_interfaces.h"

namespace testsupport {

struct ClockRef final : pc::Clock {
    pc::Clock* target = nullptr;
    uint64_t monotonicMicros() override {
        return target != nullptr ? target->monotonicMicros() : 0;
    }
    pc::LocalTime localTime() override {
        return target != nullptr ? target->localTime() : pc::LocalTime{};
    }
};

}  // namespace testsupport
