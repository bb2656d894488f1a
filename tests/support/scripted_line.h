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
    explicit ScriptedLine(pc::Clock& clock) : clock_(clock) {}

    // DCD, DSR and CTS on (a device that is there and ready), or all off.
    void connect(bool on) { lines_ = on ? (pc::kLineDcd | pc::kLineDsr | pc::kLineCts) : 0; }
    void setLines(uint8_t lines) { lines_ = lines; }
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
    uint8_t modemLines() override { return lines_; }
    bool readByte(uint8_t& byte) override;
    void transmit(uint8_t byte) override;
    bool transmitterIdle() override { return true; }
    uint64_t dueMicros() override { return queue_.empty() ? UINT64_MAX : queue_.front().at; }

private:
    struct Timed {
        uint64_t at;
        uint8_t byte;
    };
    pc::Clock& clock_;
    uint8_t lines_ = 0;
    bool dtr_ = false;
    bool rts_ = false;
    pc::LineSettings settings_;
    std::deque<Timed> queue_;
    std::string received_;
    std::function<void(uint8_t)> reaction_;
};

}  // namespace testsupport
