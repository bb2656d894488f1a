#include "sim/device_line.h"
#include "sim/line_events.h"

#include <algorithm>
#include <cstring>

namespace sim {

DeviceLine::DeviceLine(LinePeer& device) : device_(device) {}

uint64_t DeviceLine::byteTime() const {
    if (device_.unpaced()) return 0;
    const pc::LineSettings* frame = device_.frame();
    return byteMicros(frame != nullptr ? *frame : SimulatedLine::kDefaultSettings);
}

// An unpaced line has no speed, so nothing to mismatch.
uint8_t DeviceLine::toDevice(uint8_t byte) const {
    const pc::LineSettings* own = device_.frame();
    if (!pcFrameKnown_ || own == nullptr || device_.unpaced()) return byte;
    return sampleFrame(byte, pcFrame_, *own);
}

uint8_t DeviceLine::toProgram(uint8_t byte) const {
    const pc::LineSettings* own = device_.frame();
    if (!pcFrameKnown_ || own == nullptr || device_.unpaced()) return byte;
    return sampleFrame(byte, *own, pcFrame_);
}

void DeviceLine::setConnected(bool connected, uint64_t now) {
    playUntil(now);
    connected_ = connected;
    // The bytes that were still to be written have nowhere to go now.
    if (!connected) toPcCount_ = 0;
    device_.modemControl(connected, connected, now);
    startDeviceByte(now);
    playUntil(now);
}

size_t DeviceLine::fromPc(const uint8_t* bytes, size_t count, uint64_t now) {
    playUntil(now);
    const uint64_t pace = byteTime();
    size_t taken = 0;
    for (; taken < count && rxCount_ < kQueue; ++taken) {
        // Back to back behind the bytes still on their way, or one byte time from now.
        const uint64_t start = std::max(rxLastEnd_, now);
        rxLastEnd_ = start + pace;
        rx_[(rxHead_ + rxCount_) % kQueue] = {toDevice(bytes[taken]), rxLastEnd_};
        ++rxCount_;
        if (pace == 0) playUntil(now);  // an unpaced byte arrives at once
    }
    return taken;
}

void DeviceLine::advance(uint64_t now) { playUntil(now); }

void DeviceLine::consumeToPc(size_t count, uint64_t now) {
    playUntil(now);
    const size_t n = std::min(count, toPcCount_);
    std::memmove(toPc_.data(), toPc_.data() + n, toPcCount_ - n);
    toPcCount_ -= n;
    startDeviceByte(now);
    playUntil(now);
}

void DeviceLine::startDeviceByte(uint64_t now) {
    // The device sends only when what it sent before has been written, so that a program
    // that does not read holds it back instead of losing its bytes.
    if (wireBusy_ || toPcCount_ == kQueue) return;
    uint8_t byte = 0;
    if (!device_.takeByte(byte, now)) return;
    wireBusy_ = true;
    wireByte_ = toProgram(byte);
    wireEnd_ = now + byteTime();
}

// Plays the events due by `now` one at a time, earliest first, in the in-process line's order.
void DeviceLine::playUntil(uint64_t now) {
    for (;;) {
        const auto [next, at] =
            nextLineEvent(now, rxCount_ > 0 ? rx_[rxHead_].end : UINT64_MAX,
                          wireBusy_ ? wireEnd_ : UINT64_MAX, device_.nextActionMicros());
        switch (next) {
            case LineEvent::None: return;
            case LineEvent::ToDevice: {
                const uint8_t byte = rx_[rxHead_].byte;
                rxHead_ = (rxHead_ + 1) % kQueue;
                --rxCount_;
                device_.receive(byte, at);
                break;
            }
            case LineEvent::ToPc:
                wireBusy_ = false;
                if (connected_) toPc_[toPcCount_++] = wireByte_;  // room was there when it started
                break;
            case LineEvent::DeviceAction: device_.act(at); break;
        }
        startDeviceByte(at);
    }
}

uint64_t DeviceLine::dueMicros() const {
    uint64_t due = device_.nextActionMicros();
    if (rxCount_ > 0) due = std::min(due, rx_[rxHead_].end);
    if (wireBusy_) due = std::min(due, wireEnd_);
    return due;
}

}  // namespace sim
