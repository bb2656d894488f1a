// The far end of the line in tests: a scripted device that records every byte from the PC
// with the moment it arrived, says bytes at chosen moments, echoes, and sets its modem lines
// at chosen moments. It plugs into a sim::SimulatedLine (bytes take their time on the wire)
// or into a ScriptedLine (no line timing).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"
#include "sim/simulated_line.h"

namespace testsupport {

// DCD, DSR and CTS on: a device that is there and ready.
constexpr uint8_t kLinesReady = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;

class ScriptedPeer final : public sim::LinePeer {
public:
    struct Heard {
        uint64_t at;
        uint8_t byte;
        bool operator==(const Heard&) const = default;
    };
    // What happened at the peer, in order.
    struct Event {
        enum Kind : uint8_t { Received, Sent, ModemControl, Acted };
        uint64_t at;
        Kind kind;
        uint8_t value;  // the byte; for ModemControl, bit 0 DTR and bit 1 RTS
        // "rx 65" (a byte from the PC), "tx 66" (a byte put on the wire), "mc DR" / "mc D-"
        // (the PC's DTR and RTS), "act" (a moment of actAt).
        std::string what() const;
    };

    // --- the script -----------------------------------------------------------------
    // Bytes the peer sends from the moment given on, after everything said before.
    void say(uint64_t at, const std::string& bytes);
    void say(uint64_t at, std::initializer_list<uint8_t> bytes);
    // At the moment given, the last byte received by then.
    void echoAt(uint64_t at);
    void setLines(uint8_t lines) { lines_ = lines; }
    void connect(bool on) { lines_ = on ? kLinesReady : 0; }
    // The modem lines change to `lines` at a moment.
    void linesAt(uint64_t at, uint8_t lines);
    // A moment at which the peer wakes with nothing else to do.
    void actAt(uint64_t at) { actions_.push_back(at); }
    // While held, the peer sends nothing.
    void hold(bool held) { held_ = held; }
    // The peer's own UART frame; by default it follows the PC's.
    void useFrame(const pc::LineSettings& frame) {
        frame_ = frame;
        ownFrame_ = true;
    }
    void followPcFrame() { ownFrame_ = false; }
    // Bytes take no time on a simulated line in either direction.
    void setUnpaced(bool unpaced) { unpaced_ = unpaced; }
    // Called for every byte from the PC, after it is recorded: a device's reaction.
    std::function<void(ScriptedPeer&, uint8_t byte, uint64_t now)> reaction;

    // --- what it saw ------------------------------------------------------------------
    const std::string& got() const { return got_; }
    const std::vector<Heard>& heard() const { return heard_; }
    void clearGot() {
        got_.clear();
        heard_.clear();
    }
    // The moments at which the peer put each of its bytes on the wire.
    const std::vector<uint64_t>& sentAt() const { return sentAt_; }
    const std::vector<Event>& log() const { return log_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    // Bytes said that have not been sent yet.
    size_t pending() const { return out_.size(); }
    // For a line without timing: when the next byte can be sent or the lines change.
    uint64_t dueMicros() const;

    // --- sim::LinePeer ----------------------------------------------------------------
    const pc::LineSettings* frame() const override { return ownFrame_ ? &frame_ : nullptr; }
    bool unpaced() const override { return unpaced_; }
    void receive(uint8_t byte, uint64_t now) override;
    void modemControl(bool dtr, bool rts, uint64_t now) override;
    bool takeByte(uint8_t& byte, uint64_t now) override;
    uint8_t modemLines() const override { return lines_; }
    uint64_t nextActionMicros() const override;
    void act(uint64_t now) override;

private:
    struct Timed {
        uint64_t at;
        uint8_t byte;
        bool echo;
    };
    void queue(uint64_t at, uint8_t byte, bool echo);

    std::deque<Timed> out_;
    std::deque<Timed> changes_;  // byte holds the new lines
    std::deque<uint64_t> actions_;
    uint8_t lines_ = kLinesReady;
    uint64_t acted_ = 0;
    bool held_ = false;
    pc::LineSettings frame_{};
    bool ownFrame_ = false;
    bool unpaced_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    std::string got_;
    std::vector<Heard> heard_;
    std::vector<uint64_t> sentAt_;
    std::vector<Event> log_;
};

// A peer with a 9600 8N1 frame of its own and no modem lines, that says nothing until told:
// the device that the tests of the cables themselves use.
ScriptedPeer cablePeer();

}  // namespace testsupport
