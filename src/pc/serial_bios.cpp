// The serial BIOS (INT 14h) for COM1: initialise, send one byte, status. Like the PC BIOS
// it works only through the UART's registers.
#include "pc/machine.h"
#include "pc/io_ports.h"

namespace pc {

namespace {

constexpr uint8_t kMsrDsrCts = kMsrDsr | kMsrCts;
// The parameter byte's bits below the baud-rate code: as in the LCR.
constexpr uint8_t kLineControlBits = 0x1F;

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
        r.setAh(kSerialTimeout);  // only COM1 is fitted
        return;
    }
    switch (r.ah()) {
        case 0x00:
            serialBiosInit(r.al());
            [[fallthrough]];  // the initialisation returns the port status, as 03h does
        case 0x03:
            uart_.pollModemLines();
            r.setAh(inp(kCom1Lsr));
            r.setAl(inp(kCom1Msr));
            break;
        case 0x01: serialBiosSend(r); break;
        default: break;
    }
}

void Machine::serialBiosInit(uint8_t params) {
    const uint16_t divisor = kDivisors[params >> kSerialBaudCodeShift];
    outp(kCom1Lcr, kLcrDlab);
    outp(kCom1Data, static_cast<uint8_t>(divisor));
    outp(kCom1Ier, static_cast<uint8_t>(divisor >> 8));
    // Parity, stop bits and word length stand in the parameter byte as in the LCR.
    outp(kCom1Lcr, params & kLineControlBits);
    outp(kCom1Ier, 0);
    // What the system set the line to, for the status shown around the screen.
    settings_ = uart_.lineSettings();
    ++settingsRevision_;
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
        // send has timed out, the quit key (typed then, or typed ahead) leaves the program,
        // through the orderly exit; a send that only waits a moment leaves it alone.
        if (sendTimeouts_ > 0 && hasQuitKey_ && keyboard_.remove(quitKey_))
            handleTermination(kOperatorQuit);
        uart_.pollModemLines();
        status = inp(kCom1Msr);
        if ((status & kMsrDsrCts) == kMsrDsrCts) break;
        if (timedOut()) {
            ++sendTimeouts_;
            r.setAh(status | kSerialTimeout);
            return;
        }
        idle(kLineWaitSliceMicros);
    }
    sendTimeouts_ = 0;
    for (;;) {
        status = inp(kCom1Lsr);
        if ((status & kLsrThrEmpty) != 0) break;
        if (timedOut()) {
            ++sendTimeouts_;
            r.setAh(status | kSerialTimeout);
            return;
        }
        idle(kLineWaitSliceMicros);
    }

    outp(kCom1Data, r.al());
    // The byte counts as sent once it has left the PC, so that the device's XOFF stops the
    // sender within a byte or two. The wait ends when the line says the byte is through,
    // not a character time after this moment: every microsecond past it is lost to the
    // line. A line that never drains still has the byte: reporting a time-out now would
    // make the caller send it twice.
    const uint32_t slice = characterMicros(uart_.lineSettings());
    while (!uart_.transmitterEmpty() && !timedOut()) {
        const uint64_t at = host_.serial.transmitterIdleMicros();
        const uint64_t now = host_.clock.monotonicMicros();
        idle(at > now && at - now < slice ? static_cast<uint32_t>(at - now) : slice);
    }
    r.setAh(inp(kCom1Lsr));
}

}  // namespace pc
