// A virtual null-modem cable from the PC's UART to a device model in the same process.
//
// The line keeps its own time from a pc::Clock: every call first reads the clock and plays
// every event up to "now" in the order in which it happened (a byte from the PC arriving at
// the device, a byte from the device arriving at the PC, the device's own timed actions).
// So it runs in virtual time in tests and in real time in the program, without a thread.
//
// Timing: a byte takes 1 start bit, the data bits, the parity bit if any and the stop bits,
// at the sender's baud rate (the PC's side from the last configure(), the device's from its
// own frame): 9600 8N1 is 10 bits, about 1042 us. An unpaced device takes no time at all.
// A byte sent with a frame that the receiver does not use arrives as the receiver samples
// it: garbled, as on a real cable.
//
// Device to PC: the device's transmitter puts one byte on the wire at a time. A byte that
// has arrived is readable at once; while the PC has not taken it, the next one waits on the
// wire when it has arrived, and the device sends nothing further. A real UART would overrun
// there; the simulated cable instead holds the device back, so nothing is ever lost on this
// side, and the device's own flow control (XOFF, RTS) decides as usual when it pauses.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pc/host_interfaces.h"

namespace sim {

// The device's side of the cable.
class LinePeer {
public:
    virtual ~LinePeer() = default;
    // The device's UART frame, or nullptr when it follows whatever frame the PC uses.
    virtual const pc::LineSettings* frame() const = 0;
    // True: bytes take no time on the wire in either direction.
    virtual bool unpaced() const = 0;
    // A byte from the PC has arrived completely.
    virtual void receive(uint8_t byte, uint64_t now) = 0;
    // The PC has set DTR and RTS (called on every write, changed or not).
    virtual void modemControl(bool dtr, bool rts, uint64_t now) = 0;
    // The wire towards the PC is free: the next byte to send, if the device will send one
    // now (it is not held by XOFF or the handshake lines, and has something to send).
    virtual bool takeByte(uint8_t& byte, uint64_t now) = 0;
    // DCD, DSR, CTS and RI as pc::kLine* bits.
    virtual uint8_t modemLines() const = 0;
    // When the device next acts on its own (UINT64_MAX: never); act() is then called with
    // that time and must move it on.
    virtual uint64_t nextActionMicros() const = 0;
    virtual void act(uint64_t now) = 0;
};

// How a receiver using `receiver` reads a byte sent with `sender`: the receiver samples
// each data bit in the middle of its own bit time after the start edge.
uint8_t sampleFrame(uint8_t byte, const pc::LineSettings& sender, const pc::LineSettings& receiver);

using pc::byteMicros;

class SimulatedLine final : public pc::SerialPort {
public:
    static constexpr pc::LineSettings kDefaultSettings{9600, 'N', 8, 1};
    // Bytes the PC may hand to the line before the first has left it; the PC waits for the
    // transmitter after every byte or two, so this is never reached in practice.
    static constexpr size_t kTransmitQueue = 256;

    static constexpr const char* kDefaultName = "simulated 58zz";

    SimulatedLine(pc::Clock& clock, LinePeer& peer,
                  const pc::LineSettings& initial = kDefaultSettings,
                  std::string name = kDefaultName);

    void configure(const pc::LineSettings& settings) override;
    void setModemControl(bool dtr, bool rts) override;
    uint8_t modemLines() override;
    bool readByte(uint8_t& byte) override;
    void transmit(uint8_t byte) override;
    // Never blocks: false while a byte is still on the wire.
    bool transmitterIdle() override;
    uint64_t transmitterIdleMicros() override { return txCount_ > 0 ? txLastEnd_ : 0; }
    // The bytes become readable one by one as virtual time passes: none are held, and there
    // is no descriptor to wait on (dueMicros says when).
    std::span<const uint8_t> heldBytes() override { return {}; }
    void dropHeld(size_t) override {}
    int waitFd() const override { return -1; }
    // The next moment something happens on the line: a byte becomes readable (a time not
    // after now when one is readable already), a sent byte completes, or the device acts.
    uint64_t dueMicros() override;
    // Always connected; the modem lines are the device's (off while it is switched off).
    const pc::PortStatus& status() override;

    // Plays every event up to the clock's present time. Each call above does this first.
    void advance();

    const pc::LineSettings& settings() const { return pcFrame_; }
    bool dtr() const { return dtr_; }
    bool rts() const { return rts_; }
    // Bytes handed to transmit() that have not reached the device yet.
    size_t bytesInFlight() const { return txCount_; }
    // Bytes refused because kTransmitQueue were in flight (a fault of the caller).
    uint64_t transmitOverflows() const { return txOverflows_; }

private:
    struct Sent {
        uint8_t byte;
        uint64_t end;
    };
    void playUntil(uint64_t now);
    void startDeviceByte(uint64_t now);
    const pc::LineSettings& deviceFrame() const;
    uint64_t pcByteMicros() const;
    uint64_t deviceByteMicros() const;

    pc::Clock& clock_;
    LinePeer& peer_;
    pc::PortStatus status_;
    pc::LineSettings pcFrame_;
    bool dtr_ = false;
    bool rts_ = false;

    // PC to device: the bytes on the wire and queued behind it, each with its end time.
    std::array<Sent, kTransmitQueue> tx_{};
    size_t txHead_ = 0;
    size_t txCount_ = 0;
    uint64_t txLastEnd_ = 0;
    uint64_t txOverflows_ = 0;

    // Device to PC: the byte on the wire, and the byte the PC can read.
    bool wireBusy_ = false;
    bool wireArrived_ = false;  // arrived, waiting for the PC to take the readable byte
    uint8_t wireByte_ = 0;
    uint64_t wireEnd_ = 0;
    bool readable_ = false;
    uint8_t readableByte_ = 0;
    uint64_t readableSince_ = 0;
};

}  // namespace sim
