// The real clock: monotonic time for the machine's pacing, local time for the system.
#pragma once

#include "pc/host_interfaces.h"

namespace host {

class SystemClock final : public pc::Clock {
public:
    uint64_t monotonicMicros() override;
    pc::LocalTime localTime() override;
};

}  // namespace host
