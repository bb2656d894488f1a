// A line without timing between the PC and a scripted peer: a byte the peer says is
// readable as soon as its moment has come, and a byte the PC sends reaches the peer at
// once. A test of pacing or line speed puts the peer on a sim::SimulatedLine instead.
#pragma once

#include <cstdint>

#include "pc/host_interfaces.h"
#include "support/scripted_peer.h"

namespace testsupport {

class ScriptedLine final : public pc::SerialPort {
public:
    // connected: the far end's DCD, DSR and CTS on from the start; otherwise it shows no
    // modem lines until the test connects it.
    explicit ScriptedLine(bool connected = false) { peer_.connect(connected); }
    // The clock of the PC the line is plugged into.
    void useClock(pc::Clock& clock) { clock_ = &clock; }
    // The far end: its script, and what it got.
    ScriptedPeer& peer() { return peer_; }
    // The PC's line settings, as last configured.
    const pc::LineSettings& settings() const { return settings_; }
    // What the line reports of itself; a test may change it.
    pc::PortStatus& portStatus() { return status_; }

    const pc::PortStatus& status() override { return status_; }
    void configure(const pc::LineSettings& s) override { settings_ = s; }
    void setModemControl(bool dtr, bool rts) override { peer_.modemControl(dtr, rts, now()); }
    uint8_t modemLines() override {
        peer_.act(now());
        return peer_.modemLines();
    }
    bool readByte(uint8_t& byte) override { return peer_.takeByte(byte, now()); }
    void transmit(uint8_t byte) override { peer_.receive(byte, now()); }
    bool transmitterIdle() override { return true; }
    uint64_t dueMicros() override { return peer_.dueMicros(); }
    // The far end's bytes are taken one by one as they come due.
    std::span<const uint8_t> heldBytes() override { return {}; }
    void dropHeld(size_t) override {}
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }

private:
    uint64_t now() const { return clock_ != nullptr ? clock_->monotonicMicros() : 0; }

    pc::Clock* clock_ = nullptr;
    ScriptedPeer peer_;
    pc::LineSettings settings_;
    pc::PortStatus status_;
};

}  // namespace testsupport
