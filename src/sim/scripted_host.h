// The scripted host: the virtual PC's world for tests. Keys come from a script at chosen
// moments of a virtual clock, so that a five-second pause costs no real time and the same
// script always gives the same screen. The screen, the bell and every register can be read.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"

namespace sim {

// Virtual monotonic time, starting at 0; the local time of day starts at 12:00:00.
class VirtualClock final : public pc::Clock {
public:
    uint64_t monotonicMicros() override { return now_; }
    pc::LocalTime localTime() override;
    void advanceTo(uint64_t micros) {
        if (micros > now_) now_ = micros;
    }
    void advanceBy(uint64_t micros) { now_ += micros; }
    // Where the local time starts, in seconds after midnight.
    void setTimeOfDay(int secondsAfterMidnight) { dayOffset_ = secondsAfterMidnight; }

private:
    uint64_t now_ = 0;
    int dayOffset_ = 12 * 3600;
};

class ScriptedTerminal final : public pc::Terminal {
public:
    explicit ScriptedTerminal(VirtualClock& clock) : clock_(clock) {}

    // Script: a key becomes available at a moment of virtual time.
    void keyAt(uint64_t micros, pc::Key key) { keys_.push_back({micros, key}); }
    // Script: the operator asks to leave at a moment (the quit key typed while a real
    // terminal could not show the screen).
    void quitRequestAt(uint64_t micros) { quitAt_ = micros; }
    // The next key or quit request.
    uint64_t nextKeyMicros() const;
    bool scriptEmpty() const { return keys_.empty(); }
    // Another terminal that is shown the same screens and status (a terminal under test).
    void alsoShowOn(pc::Terminal* other) { also_ = other; }

    bool readKey(pc::Key& key) override;
    bool takeQuitRequest() override;
    void present(const pc::ScreenImage& screen) override;
    void bell() override { ++bells_; }
    void presentStatus(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                       const pc::StatusNotes& notes) override {
        if (also_ != nullptr) also_->presentStatus(port, transfer, notes);
        if (port.revision != port_.revision) port_ = port;
        transfer_ = transfer;
        notes_ = notes;
    }

    int bells() const { return bells_; }
    // The line's state as last shown around the screen.
    const pc::PortStatus& port() const { return port_; }
    // The transfer as last shown around the screen.
    const pc::TransferProgress& transfer() const { return transfer_; }
    // The notes as last shown beside the line's state.
    const pc::StatusNotes& notes() const { return notes_; }
    int presents() const { return presents_; }
    // The last screen presented.
    const std::array<uint8_t, pc::kScreenBytes>& shown() const { return shown_; }

private:
    struct Timed {
        uint64_t at;
        pc::Key key;
    };
    VirtualClock& clock_;
    pc::Terminal* also_ = nullptr;
    std::deque<Timed> keys_;
    uint64_t quitAt_ = UINT64_MAX;
    std::array<uint8_t, pc::kScreenBytes> shown_{};
    int bells_ = 0;
    int presents_ = 0;
    pc::PortStatus port_;
    pc::TransferProgress transfer_;
    pc::StatusNotes notes_;
};

// A serial port with nothing plugged in: every modem line off, nothing received.
class UnpluggedLine final : public pc::SerialPort {
public:
    void configure(const pc::LineSettings& s) override { settings_ = s; }
    void setModemControl(bool dtr, bool rts) override {
        dtr_ = dtr;
        rts_ = rts;
    }
    uint8_t modemLines() override { return 0; }
    bool readByte(uint8_t&) override { return false; }
    void transmit(uint8_t byte) override { sent_.push_back(byte); }
    bool transmitterIdle() override { return true; }
    const pc::PortStatus& status() override { return status_; }
    std::span<const uint8_t> heldBytes() override { return {}; }
    void dropHeld(size_t) override {}
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }
    uint64_t dueMicros() override { return UINT64_MAX; }

    const std::vector<uint8_t>& sent() const { return sent_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    const pc::LineSettings& settings() const { return settings_; }

private:
    pc::LineSettings settings_;
    bool dtr_ = false;
    bool rts_ = false;
    std::vector<uint8_t> sent_;
    pc::PortStatus status_;
};

// Raised by the scripted wait when the virtual clock reaches the end of the run: it carries
// control out of the system's endless loops back to the test.
struct ScriptEnded {};

class ScriptedEvents final : public pc::EventWait {
public:
    ScriptedEvents(VirtualClock& clock, ScriptedTerminal& terminal, pc::SerialPort& serial)
        : clock_(clock), terminal_(terminal), serial_(serial) {}

    // The run ends (ScriptEnded) when a wait would go past this moment.
    void stopAt(uint64_t micros) { stopAt_ = micros; }
    void signalAt(uint64_t micros, int signal) { signals_.push_back({micros, signal}); }
    // Something outside the program happens at a moment (another program removes a file):
    // the action runs when a wait reaches that moment. In the order of their moments.
    void actionAt(uint64_t micros, std::function<void()> action) {
        actions_.push_back({micros, std::move(action)});
    }
    uint64_t waits() const { return waits_; }
    // A terminal that wraps the scripted one (a scripted session's): its due time ends a
    // wait as a key does.
    void setTerminal(const pc::Terminal* outer) { outer_ = outer; }

    bool wait(uint32_t maxMicros, bool withSerial) override;
    int takeTerminationRequest() override;

private:
    struct Timed {
        uint64_t at;
        int signal;
    };
    VirtualClock& clock_;
    ScriptedTerminal& terminal_;
    pc::SerialPort& serial_;
    uint64_t stopAt_ = UINT64_MAX;
    std::deque<Timed> signals_;
    struct Action {
        uint64_t at;
        std::function<void()> run;
    };
    std::deque<Action> actions_;
    uint64_t waits_ = 0;
    const pc::Terminal* outer_ = nullptr;
};

// Renders 80 x 25 cells as 25 lines of UTF-8 text (code page 437 glyphs), trailing blanks
// cut, for readable comparisons.
std::vector<std::string> screenLines(const uint8_t* cells);

}  // namespace sim
