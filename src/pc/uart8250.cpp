#include "pc/uart8250.h"

#include "pc/io_ports.h"

namespace pc {

namespace {

constexpr uint32_t kClockDivided = 115200;  // the 1.8432 MHz crystal over 16

}  // namespace

Uart8250::Uart8250(SerialPort& line) : line_(line) {}

void Uart8250::reset() {
    rbr_ = 0;
    dataReady_ = false;
    ier_ = 0;
    lcr_ = 0;
    mcr_ = 0;
    lsrErrors_ = 0;
    scr_ = 0;
    divisor_ = 0x0180;
    thrEmptyPending_ = false;
    transmitting_ = false;
    // With MCR 0 the chip drives DTR and RTS off; the inputs read as they are, with no
    // change recorded yet.
    line_.setModemControl(false, false);
    msr_ = static_cast<uint8_t>(line_.modemLines() & kMsrLines);
    updateInterrupt();
}

void Uart8250::connectIrq(Pic8259& pic, int irq) {
    pic_ = &pic;
    picLine_ = irq >= 0 && irq <= 7 ? static_cast<uint8_t>(1u << irq) : 0;
    output_ = irqLine();
    pic.setRequest(picLine_, output_);
}

void Uart8250::writeRegister(uint8_t offset, uint8_t value) {
    switch (offset & 7) {
        case kUartData:
            if ((lcr_ & kLcrDlab) != 0) [[unlikely]] {
                divisor_ = static_cast<uint16_t>((divisor_ & 0xFF00) | value);
                applyLineSettings();
                return;
            }
            if (loopback()) {
                if (dataReady_) {
                    lsrErrors_ |= kLsrOverrun;
                } else {
                    rbr_ = value;
                    dataReady_ = true;
                }
            } else {
                line_.transmit(value);
                transmitting_ = true;
            }
            thrEmptyPending_ = true;  // the holding register is free again at once
            break;
        case kUartIer: {
            if ((lcr_ & kLcrDlab) != 0) [[unlikely]] {
                divisor_ = static_cast<uint16_t>((divisor_ & 0x00FF) | (value << 8));
                applyLineSettings();
                return;
            }
            const uint8_t old = ier_;
            ier_ = value & 0x0F;
            if (ier_ == old)
                return;  // the receive handler writes the same value on every interrupt
            // Enabling the transmit-empty interrupt while the holding register is empty (it
            // always is here) raises it at once; disabling it drops a pending one.
            if (((old ^ ier_) & kIerTransmitEmpty) != 0)
                thrEmptyPending_ = (ier_ & kIerTransmitEmpty) != 0;
            break;
        }
        case kUartLcr:
            lcr_ = value;
            applyLineSettings();
            break;
        case kUartMcr: {
            const uint8_t before = mcr_;
            mcr_ = value & 0x1F;
            // The receive handler writes the MCR on every interrupt; only a change of the lines
            // goes out to the host (each one is a call to the driver). In loopback the outputs
            // are held inactive and fed back to the inputs instead.
            const uint8_t outputs = kMcrDtr | kMcrRts | kMcrLoopback;
            if (before == mcr_) return;
            if ((before & outputs) == (mcr_ & outputs) && !loopback()) break;
            if (loopback()) line_.setModemControl(false, false);
            else line_.setModemControl((mcr_ & kMcrDtr) != 0, (mcr_ & kMcrRts) != 0);
            setLines(currentLines());
            break;
        }
        case kUartScr: scr_ = value; return;
        default: return;  // IIR, LSR and MSR are read-only here
    }
    updateInterrupt();
}

bool Uart8250::canReceive() const {
    // In loopback the receiver listens to the transmitter, not to the line; the line's
    // bytes wait in the host until it is connected again.
    return !dataReady_ && !loopback();
}

void Uart8250::receive(uint8_t byte) {
    if (dataReady_) [[unlikely]] {
        // The byte in the buffer is kept; the new one is lost, as the chip does it.
        lsrErrors_ |= kLsrOverrun;
        updateInterrupt();
        return;
    }
    rbr_ = byte;
    dataReady_ = true;
    updateInterrupt();
}

void Uart8250::pollModemLines() { setLines(currentLines()); }

bool Uart8250::transmitterEmpty() {
    if (transmitting_ && line_.transmitterIdle()) transmitting_ = false;
    return !transmitting_;
}

LineSettings Uart8250::lineSettings() const {
    LineSettings s;
    s.baud = static_cast<int>(kClockDivided / (divisor_ != 0 ? divisor_ : 65536u));
    s.dataBits = 5 + (lcr_ & kLcrWordLengthMask);
    s.stopBits = (lcr_ & kLcrTwoStopBits) != 0 ? 2 : 1;
    if ((lcr_ & kLcrParityEnable) == 0) s.parity = 'N';
    else if ((lcr_ & kLcrStickParity) != 0)
        s.parity = 'O';  // mark and space: the host line has no stick parity, odd comes closest
    else s.parity = (lcr_ & kLcrEvenParity) != 0 ? 'E' : 'O';
    return s;
}

void Uart8250::applyLineSettings() {
    // While the divisor latch is open the chip is being programmed (LCR with DLAB, the two
    // divisor bytes, then the real LCR): the line takes the settings once, when it closes.
    if ((lcr_ & kLcrDlab) != 0) return;
    line_.configure(lineSettings());
}

uint8_t Uart8250::currentLines() {
    if (!loopback()) return static_cast<uint8_t>(line_.modemLines() & kMsrLines);
    uint8_t lines = 0;
    if ((mcr_ & kMcrRts) != 0) lines |= kLineCts;
    if ((mcr_ & kMcrDtr) != 0) lines |= kLineDsr;
    if ((mcr_ & kMcrOut1) != 0) lines |= kLineRi;
    if ((mcr_ & kMcrOut2) != 0) lines |= kLineDcd;
    return lines;
}

void Uart8250::setLines(uint8_t lines) {
    const uint8_t old = msr_ & kMsrLines;
    const uint8_t changed = old ^ lines;
    uint8_t deltas = 0;
    if ((changed & kLineCts) != 0) deltas |= kMsrDeltaCts;
    if ((changed & kLineDsr) != 0) deltas |= kMsrDeltaDsr;
    if ((old & kLineRi) != 0 && (lines & kLineRi) == 0) deltas |= kMsrTrailingRi;
    if ((changed & kLineDcd) != 0) deltas |= kMsrDeltaDcd;
    msr_ = static_cast<uint8_t>(lines | (msr_ & kMsrDeltas) | deltas);
    updateInterrupt();
}

}  // namespace pc
