// The device's end of a line whose other end is a real program, reached through a byte
// stream without timing of its own (a pty). The stream delivers the program's bytes at
// once and takes the device's bytes as fast as they are written; this driver puts the
// line's timing back, on the device's side, from the device's own frame:
//
// - PC to device: each byte read from the stream reaches the device one byte time after
//   the one before it (at the earliest one byte time after it was read), as on a wire.
//   Bytes that do not fit in the queue are left in the stream for later.
// - Device to PC: the device's transmitter puts one byte on the wire at a time, asking
//   the device for it (takeByte) when the wire is free; a byte that has crossed waits
//   here until the host has written it to the stream. While the host cannot write (the
//   stream is full) the device sends nothing further.
// - An unpaced device takes no time in either direction.
//
// The program's frame, when the host can tell it (a pty shows the program's speed and stop
// bits to the device's end), is compared with the device's own: a byte sent with a frame
// that the receiver does not use arrives as the receiver samples it, garbled in both
// directions, as on a real cable (sampleFrame). A device that follows the PC's frame sees
// no mismatch, nor does an unpaced line, which has no speed.
//
// The line has no modem lines of its own: while a program has the stream open the device
// sees DTR and RTS on, while none has it open off (no PC on the cable), and whatever the
// device sends then is lost, as on a cable that leads nowhere.
//
// No clock of its own and no operating-system call: the host passes the present time in.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sim/simulated_line.h"

namespace sim {

class DeviceLine {
public:
    static constexpr size_t kQueue = 256;

    explicit DeviceLine(LinePeer& device);

    // A program has opened the stream, or the last one has closed it.
    void setConnected(bool connected, uint64_t now);
    // The frame the program has set on its end; until this is called the line takes it
    // to be the device's own.
    void setPcFrame(const pc::LineSettings& frame) {
        pcFrame_ = frame;
        pcFrameKnown_ = true;
    }
    bool connected() const { return connected_; }

    // Bytes read from the stream at `now`. Takes as many as the queue has room for and
    // returns how many; the rest stay with the caller.
    size_t fromPc(const uint8_t* bytes, size_t count, uint64_t now);
    size_t roomFromPc() const { return kQueue - rxCount_; }

    // Plays every event due by `now`, earliest first.
    void advance(uint64_t now);

    // Bytes that have crossed to the PC's end and wait to be written to the stream, oldest
    // first.
    const uint8_t* toPcData() const { return toPc_.data(); }
    size_t pendingToPc() const { return toPcCount_; }
    // The first `count` of them have been written.
    void consumeToPc(size_t count, uint64_t now);

    // The next moment at which something is due without outside help (UINT64_MAX: none).
    uint64_t dueMicros() const;

private:
    struct Arriving {
        uint8_t byte;
        uint64_t end;
    };
    void playUntil(uint64_t now);
    void startDeviceByte(uint64_t now);
    uint64_t byteTime() const;
    // How the receiver reads a byte: the device one from the program, or the program one
    // from the device.
    uint8_t toDevice(uint8_t byte) const;
    uint8_t toProgram(uint8_t byte) const;

    LinePeer& device_;
    bool connected_ = false;
    pc::LineSettings pcFrame_;
    bool pcFrameKnown_ = false;

    // PC to device, each byte with the moment it has arrived.
    std::array<Arriving, kQueue> rx_{};
    size_t rxHead_ = 0;
    size_t rxCount_ = 0;
    uint64_t rxLastEnd_ = 0;

    // Device to PC: the byte on the wire, and the bytes waiting to be written.
    bool wireBusy_ = false;
    uint8_t wireByte_ = 0;
    uint64_t wireEnd_ = 0;
    std::array<uint8_t, kQueue> toPc_{};
    size_t toPcCount_ = 0;
};

}  // namespace sim
