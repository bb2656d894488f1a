// The serial BIOS (INT 14h) for COM1: initialise, send one byte, status. Like the PC BIOS
// it works only through the UART's registers.
#include "pc/machine.h"

namespace pc {

namespace {

constexpr uint16_t kData = 0x3F8;  // THR, or the divisor latch's low byte
constexpr uint16_t kIer = 0x3F9;   // or the divisor latch's high byte
constexpr uint16_t kLcr = 0x3FB;
constexpr uint16_t kLsr = 0x3FD;
constexpr uint16_t kMsr = 0x3FE;

constexpr uint8_t kLcrDlab = 0x80;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kMsrDsrCts = 0x30;
constexpr uint8_t kTimeout = 0x80;
constexpr uint8_t kAltF10Scan = 0x71;

// Divisors for the baud-rate codes 0..7 of the parameter byte: 110 .. 9600 baud.
constexpr uint16_t kDivisors[8] = {1047, 768, 384, 192, 96, 48, 24, 12};

// How long a send waits for DSR and CTS and for the transmitter, in machine time, and how
// the machine idles meanwhile: the modem lines wake no wait, so they are looked at in slices.
constexpr uint64_t kSendTimeoutMicros = 1000000;
constexpr uint32_t kLineWaitSliceMicros = 10000;
constexpr uint32_t kMinCharacterMicros = 100;

uint32_t characterMicros(const LineSettings& s) {
    const uint64_t micros = byteMicros(s);
    return micros < kMinCharacterMicros ? kMinCharacterMicros : static_cast<uint32_t>(micros);
}

}  // namespace

void Machine::int14(Regs& r) {
    servicePoint();
    if (r.dx != 0) {
        r.setAh(kTimeout);  // only COM1 is fitted
        return;
    }
    switch (r.ah()) {
    case 0x00:
        serialBiosInit(r.al());
        [[fallthrough]];  // the initialisation returns the port status, as 03h does
    case 0x03:
        uart_.pollModemLines();
        r.setAh(inp(kLsr));
        r.setAl(inp(kMsr));
        break;
    case 0x01:
        serialBiosSend(r);
        break;
    default:
        break;
    }
}

void Machine::serialBiosInit(uint8_t params) {
    const uint16_t divisor = kDivisors[params >> 5];
    outp(kLcr, kLcrDlab);
    outp(kData, static_cast<uint8_t>(divisor));
    outp(kIer, static_cast<uint8_t>(divisor >> 8));
    // Parity, stop bits and word length stand in the parameter byte as in the LCR.
    outp(kLcr, params & 0x1F);
    outp(kIer, 0);
}

// Waits for DSR and CTS, then for the holding register, with one time-out for both; AH
// reports the register that was read last, with bit 7 set on a time-out. The modem control
// register is left alone: writing DTR and RTS only, as the PC BIOS does, would switch OUT2
// off and with it the receive interrupt.
void Machine::serialBiosSend(Regs& r) {
    const uint64_t start = host_.clock.monotonicMicros();
    const auto timedOut = [&] {
        return host_.clock.monotonicMicros() - start >= kSendTimeoutMicros;
    };

    uint8_t status;
    for (;;) {
        // A device that never gets ready keeps the caller retrying without end. Once a
        // send has timed out, Alt-F10 (typed then, or typed ahead) leaves the program,
        // through the orderly exit; a send that only waits a moment leaves it alone.
        if (sendTimeouts_ > 0 && keyboard_.remove(Key{0, kAltF10Scan})) handleTermination(kOperatorQuit);
        uart_.pollModemLines();
        status = inp(kMsr);
        if ((status & kMsrDsrCts) == kMsrDsrCts) break;
        if (timedOut()) {
            ++sendTimeouts_;
            r.setAh(status | kTimeout);
            return;
        }
        idle(kLineWaitSliceMicros);
    }
    sendTimeouts_ = 0;
    for (;;) {
        status = inp(kLsr);
        if ((status & kLsrThrEmpty) != 0) break;
        if (timedOut()) {
            ++sendTimeouts_;
            r.setAh(status | kTimeout);
            return;
        }
        idle(kLineWaitSliceMicros);
    }

    outp(kData, r.al());
    // The byte counts as sent once it has left the PC, so that the device's XOFF stops the
    // sender within a byte or two. A line that never drains still has the byte: reporting
    // a time-out now would make the caller send it twice.
    const uint32_t slice = characterMicros(uart_.lineSettings());
    while (!uart_.transmitterEmpty() && !timedOut()) idle(slice);
    r.setAh(inp(kLsr));
}

}  // namespace pc
