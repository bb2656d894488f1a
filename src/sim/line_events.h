// The order of events on a simulated cable, shared by the in-process line and the pty line.
#pragma once

#include <cstdint>

namespace sim {

enum class LineEvent : uint8_t { None, ToDevice, ToPc, DeviceAction };

struct NextLineEvent {
    LineEvent what;
    uint64_t at;
};

// The earliest event due by `now`, given when each kind is due (UINT64_MAX: none is).
// On equal times a byte reaching the device goes first, then a byte reaching the PC, then
// the device's own action, as a real cable gives them.
inline NextLineEvent nextLineEvent(uint64_t now, uint64_t toDevice, uint64_t toPc,
                                   uint64_t deviceAction) {
    NextLineEvent next{LineEvent::None, UINT64_MAX};
    if (toDevice <= now) next = {LineEvent::ToDevice, toDevice};
    if (toPc <= now && toPc < next.at) next = {LineEvent::ToPc, toPc};
    if (deviceAction <= now && deviceAction < next.at)
        next = {LineEvent::DeviceAction, deviceAction};
    return next;
}

}  // namespace sim
