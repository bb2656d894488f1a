// A serial peer for scenario tests: it records every byte the PC sends, plays bytes back
// at chosen moments of virtual time, and has modem lines the test sets. Bytes are
// delivered as soon as their moment has come (no line timing): a test of pacing or line
// speed uses the simulated line instead.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"

namespace testsupport {

class ScriptedLine final : public pc::SerialPort {
public:
    static constexpr uint8_t kReady = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;

    // The clock of the PC the line is plugged into.
    void useClock(pc::Clock& clock) { clock_ = &clock; }

    // DCD, DSR and CTS on (a device that is there and ready), or all off.
    void connect(bool on) { lines_ = on ? kReady : 0; }
    void setLines(uint8_t lines) { lines_ = lines; }
    // The modem lines change to lines at a moment of virtual time.
    void linesAt(uint64_t micros, uint8_t lines) { lineChanges_.push_back({micros, lines}); }
    // Bytes the device sends, available from the moment given.
    void sendAt(uint64_t micros, const std::string& bytes);
    // Called for every byte the PC sends (after it is recorded): a device's reaction.
    void onReceive(std::function<void(uint8_t)> reaction) { reaction_ = std::move(reaction); }

    const std::string& received() const { return received_; }
    void clearReceived() { received_.clear(); }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    const pc::LineSettings& settings() const { return settings_; }
    size_t pending() const { return queue_.size(); }

    void configure(const pc::LineSettings& s) override { settings_ = s; }
    void setModemControl(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
    }
    uint8_t modemLines() override;
    bool readByte(uint8_t& byte) override;
    void transmit(uint8_t byte) override;
    bool transmitterIdle() override { return true; }
    uint64_t dueMicros() override;

private:
    struct Timed {
        uint64_t at;
        uint8_t byte;
    };
    uint64_t now() const { return clock_ != nullptr ? clock_->monotonicMicros() : 0; }

    pc::Clock* clock_ = nullptr;
    uint8_t lines_ = 0;
    std::deque<Timed> lineChanges_;  // byte holds the new lines
    bool dtr_ = false;
    bool rts_ = false;
    pc::LineSettings settings_;
    std::deque<Timed> queue_;
    std::string received_;
    std::function<void(uint8_t)> reaction_;
};

}  // namespace testsupport
