// A serial line whose library has an event loop of its own (a network port): the event
// wait sleeps in that loop instead of in its own ppoll, handing it its descriptors.
#pragma once

#include <poll.h>

#include <cstdint>

namespace host {

class WaitDriver {
public:
    virtual ~WaitDriver() = default;
    // As ppoll over fds for at most micros (revents filled; the number of fds with events
    // returned, 0 when the time ran out, -1 for a signal), serving the line meanwhile. With
    // withSerial it also returns (> 0, no fd marked) when the line has something new: a
    // received byte, a change of its lines or its state.
    virtual int poll(pollfd* fds, nfds_t count, uint64_t micros, bool withSerial) = 0;
};

}  // namespace host
