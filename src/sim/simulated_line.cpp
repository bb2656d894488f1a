#include "sim/simulated_line.h"
#include "sim/line_events.h"

#include <utility>

namespace sim {

namespace {

// The level of the sender's line in its bit cell `cell` after the start edge: the start
// bit, the data bits from bit 0, the parity bit, then stop bits and the idle line (1).
int lineLevel(uint8_t byte, const pc::LineSettings& s, uint64_t cell) {
    if (cell == 0) return 0;
    const uint64_t data = cell - 1;
    if (data < static_cast<uint64_t>(s.dataBits)) return (byte >> data) & 1;
    if (data == static_cast<uint64_t>(s.dataBits) && s.parity != 'N') {
        int ones = 0;
        for (int i = 0; i < s.dataBits; ++i) ones += (byte >> i) & 1;
        return s.parity == 'E' ? (ones & 1) : !(ones & 1);
    }
    return 1;
}

bool sameTiming(const pc::LineSettings& a, const pc::LineSettings& b) {
    return a.baud == b.baud && a.dataBits == b.dataBits;
}

}  // namespace

uint8_t sampleFrame(uint8_t byte, const pc::LineSettings& sender,
                    const pc::LineSettings& receiver) {
    if (sender.baud <= 0 || receiver.baud <= 0) return byte;
    if (sameTiming(sender, receiver))
        return byte & static_cast<uint8_t>((1u << sender.dataBits) - 1);
    uint8_t value = 0;
    for (int bit = 0; bit < receiver.dataBits; ++bit) {
        // The middle of the receiver's data bit `bit` is 1.5 + bit of its bit times after
        // the edge; in the sender's bit cells that is (3 + 2 bit) * senderBaud / (2 rxBaud).
        const uint64_t cell = (3 + 2 * static_cast<uint64_t>(bit)) *
                              static_cast<uint64_t>(sender.baud) /
                              (2 * static_cast<uint64_t>(receiver.baud));
        value |= static_cast<uint8_t>(lineLevel(byte, sender, cell) << bit);
    }
    return value;
}

SimulatedLine::SimulatedLine(pc::Clock& clock, LinePeer& peer, const pc::LineSettings& initial,
                             std::string name)
    : clock_(clock), peer_(peer), pcFrame_(initial) {
    txLastEnd_ = clock_.monotonicMicros();
    status_.name = std::move(name);
    status_.linesFromPort = true;
    status_.lines = peer_.modemLines() & (pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
}

// The lines as the last event left them: reading the status plays no events.
const pc::PortStatus& SimulatedLine::status() {
    const uint8_t lines = peer_.modemLines() & (pc::kLineDcd | pc::kLineDsr | pc::kLineCts);
    if (lines != status_.lines) {
        status_.lines = lines;
        ++status_.revision;
    }
    return status_;
}

const pc::LineSettings& SimulatedLine::deviceFrame() const {
    const pc::LineSettings* own = peer_.frame();
    return own ? *own : pcFrame_;
}

uint64_t SimulatedLine::pcByteMicros() const { return peer_.unpaced() ? 0 : byteMicros(pcFrame_); }

uint64_t SimulatedLine::deviceByteMicros() const {
    return peer_.unpaced() ? 0 : byteMicros(deviceFrame());
}

void SimulatedLine::advance() { playUntil(clock_.monotonicMicros()); }

void SimulatedLine::startDeviceByte(uint64_t now) {
    if (wireBusy_) return;
    uint8_t byte = 0;
    if (!peer_.takeByte(byte, now)) return;
    wireBusy_ = true;
    wireArrived_ = false;
    wireByte_ = sampleFrame(byte, deviceFrame(), pcFrame_);
    wireEnd_ = now + deviceByteMicros();
}

// Plays the events due by `now` one at a time, earliest first, so that every side sees the
// other's bytes and lines in the order a real cable would give them (nextLineEvent).
void SimulatedLine::playUntil(uint64_t now) {
    for (;;) {
        const auto [next, at] = nextLineEvent(now, txCount_ > 0 ? tx_[txHead_].end : UINT64_MAX,
                                              wireBusy_ && !wireArrived_ ? wireEnd_ : UINT64_MAX,
                                              peer_.nextActionMicros());
        switch (next) {
            case LineEvent::None: return;
            case LineEvent::ToDevice: {
                const uint8_t byte = sampleFrame(tx_[txHead_].byte, pcFrame_, deviceFrame());
                txHead_ = (txHead_ + 1) % kTransmitQueue;
                --txCount_;
                peer_.receive(byte, at);
                break;
            }
            case LineEvent::ToPc:
                if (readable_) {
                    wireArrived_ = true;  // waits for the PC to take the readable byte
                    continue;
                }
                readable_ = true;
                readableByte_ = wireByte_;
                readableSince_ = at;
                wireBusy_ = false;
                break;
            case LineEvent::DeviceAction: peer_.act(at); break;
        }
        startDeviceByte(at);
    }
}

void SimulatedLine::configure(const pc::LineSettings& settings) {
    advance();
    pcFrame_ = settings;
}

void SimulatedLine::setModemControl(bool dtr, bool rts) {
    advance();
    const uint64_t now = clock_.monotonicMicros();
    dtr_ = dtr;
    rts_ = rts;
    peer_.modemControl(dtr, rts, now);
    startDeviceByte(now);
}

uint8_t SimulatedLine::modemLines() {
    advance();
    return peer_.modemLines();
}

bool SimulatedLine::readByte(uint8_t& byte) {
    advance();
    if (!readable_) return false;
    byte = readableByte_;
    readable_ = false;
    const uint64_t now = clock_.monotonicMicros();
    if (wireArrived_) {
        readable_ = true;
        readableByte_ = wireByte_;
        readableSince_ = now;
        wireBusy_ = false;
        wireArrived_ = false;
    }
    startDeviceByte(now);
    return true;
}

void SimulatedLine::transmit(uint8_t byte) {
    advance();
    const uint64_t now = clock_.monotonicMicros();
    if (txCount_ == kTransmitQueue) {
        ++txOverflows_;
        return;
    }
    const uint64_t start = txCount_ > 0 && txLastEnd_ > now ? txLastEnd_ : now;
    txLastEnd_ = start + pcByteMicros();
    tx_[(txHead_ + txCount_) % kTransmitQueue] = {byte, txLastEnd_};
    ++txCount_;
    playUntil(now);  // an unpaced byte arrives at once
}

bool SimulatedLine::transmitterIdle() {
    advance();
    return txCount_ == 0;
}

uint64_t SimulatedLine::dueMicros() {
    advance();
    if (readable_) return readableSince_;
    uint64_t due = peer_.nextActionMicros();
    if (txCount_ > 0 && tx_[txHead_].end < due) due = tx_[txHead_].end;
    if (wireBusy_ && !wireArrived_ && wireEnd_ < due) due = wireEnd_;
    return due;
}

}  // namespace sim
