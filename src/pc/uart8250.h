// A model of the 8250 UART of COM1, registers at 0x3F8..0x3FE, on a host serial line.
//
// Shaped like a hardware model: one register read and one register write, each a switch on
// the offset, with the divisor-latch bit deciding what offsets 0 and 1 mean, and the side
// effects of the chip (reading IIR clears a pending transmit-empty, reading LSR clears the
// error bits, reading MSR clears the delta bits); one updateInterrupt() that recomputes the
// identification value and the interrupt line after every change; canReceive() for the
// host's backpressure, and an overrun bit instead of an overwrite.
#pragma once

#include <cstdint>

#include "pc/host_interfaces.h"
#include "pc/io_ports.h"
#include "pc/pic8259.h"

namespace pc {

class Uart8250 {
public:
    explicit Uart8250(SerialPort& line);

    // Power-on values.
    void reset();
    // Wires the interrupt output (gated by OUT2, as irqLine() says) to a request line of
    // the interrupt controller, which then follows every change of it at once.
    void connectIrq(Pic8259& pic, int irq);

    // offset 0..6 stands for 0x3F8..0x3FE. Both are defined below, in this header: the
    // receive interrupt reads three registers and writes two for every byte, and with the
    // offset known where it is called the switch comes down to the register's own case.
    uint8_t read(uint8_t offset);
    void write(uint8_t offset, uint8_t value);

    // The receive buffer is empty: the host may hand in the next byte.
    bool canReceive() const;
    // A change of the modem lines that the program has not read yet (MSR delta bits).
    bool modemChangePending() const { return (msr_ & 0x0F) != 0; }
    // A byte from the line. If the buffer is still full the byte is an overrun.
    void receive(uint8_t byte);
    // Reads the host's modem lines and keeps delta bits as the chip does.
    void pollModemLines();
    // The UART's interrupt output gated by OUT2, as on PC serial adapters: what reaches
    // IRQ 4. In loopback the OUT2 pin is held inactive.
    bool irqLine() const { return irq_ && (mcr_ & kMcrOut2) != 0 && !loopback(); }
    // Transmit holding and shift registers are empty (the byte has left the PC).
    bool transmitterEmpty();

    // For tests and the machine: the raw registers.
    uint8_t ier() const { return ier_; }
    uint8_t lcr() const { return lcr_; }
    uint8_t mcr() const { return mcr_; }
    uint16_t divisor() const { return divisor_; }

    // The line settings that LCR and the divisor latch stand for.
    LineSettings lineSettings() const;

private:
    // The identification (IIR) and the interrupt line, worked out from the registers: the
    // one place that sets them, called after every change that can move them.
    void updateInterrupt();
    // What write() does once the value is known to change something.
    void writeRegister(uint8_t offset, uint8_t value);
    void applyLineSettings();
    bool loopback() const { return (mcr_ & kMcrLoopback) != 0; }
    // DCD, DSR, CTS, RI as the MSR's high nibble: from the host, or in loopback from MCR.
    uint8_t currentLines();
    void setLines(uint8_t lines);

    SerialPort& line_;
    uint8_t rbr_ = 0;
    bool dataReady_ = false;
    uint8_t ier_ = 0;
    uint8_t iir_ = kIirNone;
    uint8_t lcr_ = 0;
    uint8_t mcr_ = 0;
    uint8_t lsrErrors_ = 0;  // overrun, parity, framing, break (bits 1..4)
    uint8_t msr_ = 0;        // lines in bits 7..4, deltas in bits 3..0
    uint8_t scr_ = 0;
    uint16_t divisor_ = 0x0180;  // 300 baud
    bool thrEmptyPending_ = false;
    bool transmitting_ = false;  // a byte went to the line since it was last seen idle
    bool irq_ = false;
    Pic8259* pic_ = nullptr;
    uint8_t picLine_ = 0;  // the request line as a mask (1 << irq); 0 for none
    bool output_ = false;  // what the PIC was last told
};

inline uint8_t Uart8250::read(uint8_t offset) {
    switch (offset & 7) {
        case kUartData:
            if ((lcr_ & kLcrDlab) != 0) [[unlikely]]
                return static_cast<uint8_t>(divisor_);
            dataReady_ = false;
            updateInterrupt();
            return rbr_;
        case kUartIer:
            if ((lcr_ & kLcrDlab) != 0) [[unlikely]]
                return static_cast<uint8_t>(divisor_ >> 8);
            return ier_;
        case kUartIir: {
            const uint8_t value = iir_;
            // Reading the identification that reports an empty transmitter acknowledges it.
            if (value == kIirTransmitEmpty) {
                thrEmptyPending_ = false;
                updateInterrupt();
            }
            return value;
        }
        case kUartLcr: return lcr_;
        case kUartMcr: return mcr_;
        case kUartLsr: {
            // The holding register hands its byte to the line at once, so it is always empty;
            // the transmitter as a whole is empty once the line last reported itself idle.
            uint8_t value = static_cast<uint8_t>(lsrErrors_ | kLsrThrEmpty);
            if (dataReady_) value |= kLsrDataReady;
            if (!transmitting_) value |= kLsrTransmitterEmpty;
            if (lsrErrors_ != 0) [[unlikely]] {
                lsrErrors_ = 0;
                updateInterrupt();
            }
            return value;
        }
        case kUartMsr: {
            const uint8_t value = msr_;
            if ((msr_ & kMsrDeltas) != 0) {
                msr_ &= kMsrLines;
                updateInterrupt();
            }
            return value;
        }
        default: return scr_;
    }
}

inline void Uart8250::write(uint8_t offset, uint8_t value) {
    // The receive handler writes MCR and IER with the values they hold on every interrupt:
    // such a write changes nothing, and is over here.
    if ((offset & 7) == kUartMcr && (value & 0x1F) == mcr_) return;
    if ((offset & 7) == kUartIer && (lcr_ & kLcrDlab) == 0 && (value & 0x0F) == ier_) return;
    writeRegister(offset, value);
}

inline void Uart8250::updateInterrupt() {
    // The pending interrupt of highest priority, as the chip ranks them.
    uint8_t iir = kIirNone;
    if ((ier_ & kIerLineStatus) != 0 && lsrErrors_ != 0) [[unlikely]]
        iir = kIirLineStatus;
    else if ((ier_ & kIerReceived) != 0 && dataReady_) iir = kIirReceived;
    else if ((ier_ & kIerTransmitEmpty) != 0 && thrEmptyPending_) iir = kIirTransmitEmpty;
    else if ((ier_ & kIerModemStatus) != 0 && (msr_ & kMsrDeltas) != 0) iir = kIirModemStatus;
    iir_ = iir;
    irq_ = iir_ != kIirNone;
    if (pic_ != nullptr && irqLine() != output_) {
        output_ = !output_;
        pic_->setRequest(picLine_, output_);
    }
}

}  // namespace pc
