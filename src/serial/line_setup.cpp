// Programming COM1 from the line parameters, and sending bytes to the device.
#include "serial/line_setup.h"

#include "params/line_params.h"
#include "pc/io_ports.h"
#include "pc/services.h"
#include "serial/receive_ring.h"

uint16_t portStatus = 0;

void resetLineSetupGlobals() { portStatus = 0; }

namespace {

constexpr int kRetryPause = 512;
// Bytes go to the device only while carrier detect, DSR and CTS are on.
constexpr uint8_t kLinesForSending = pc::kMsrDcd | pc::kMsrDsr | pc::kMsrCts;
constexpr uint8_t kMcrOut1Out2 = pc::kMcrOut1 | pc::kMcrOut2;

uint8_t baudBits(int16_t baud) {
    switch (baud) {
        case 9600: return 0x07;
        case 4800: return 0x06;
        case 2400: return 0x05;
        case 1200: return 0x04;
        case 600: return 0x03;
        default: return 0x02;  // 300, and every rate the BIOS does not offer
    }
}

uint8_t parityBits(char parity) {
    if (parity == 'N') return 0x00;
    if (parity == 'E') return pc::kLcrParityEnable | pc::kLcrEvenParity;
    return pc::kLcrParityEnable;  // odd, also for S and M: the BIOS has no mark or space parity
}

uint8_t wordLengthBits(int16_t dataBits) {
    switch (dataBits) {
        case 8: return 0x03;
        case 7: return 0x02;
        case 6: return 0x01;
        default: return 0x00;
    }
}

}  // namespace

uint8_t lineControlByte() {
    uint8_t value = static_cast<uint8_t>(baudBits(LineParams.baudRate) << pc::kSerialBaudCodeShift);
    value |= wordLengthBits(LineParams.dataBits);
    if (LineParams.stopBits[0] == '2') value |= pc::kLcrTwoStopBits;
    value |= parityBits(LineParams.parity);
    return value;
}

void applyLineParams() {
    initPort(lineControlByte());
    setModemControl(LineParams.duplex == 'F' ? 3 : 1);
    int16_t flags = (LineParams.xonChar != 0 && LineParams.xoffChar != 0) ? kFlowXonXoff : 0;
    if (LineParams.dtrHandshake != 0 || LineParams.rtsHandshake != 0) flags += kFlowLines;
    int16_t lines = 0;
    if (LineParams.dtrHandshake != 0) lines += 1;
    if (LineParams.rtsHandshake != 0) lines += 2;
    setFlowControl(flags, LineParams.xonChar, LineParams.xoffChar, lines);
}

void initPort(int16_t lineControl) {
    pc::Regs r;
    r.setAh(0x00);
    r.setAl(static_cast<uint8_t>(lineControl));
    r.dx = 0;
    pc::int14(r);
    pc::disable();
    pc::outp(pc::kPicMask, static_cast<uint8_t>(pc::inp(pc::kPicMask) & ~pc::kPicMaskCom1));
    pc::outp(pc::kCom1Mcr, pc::kMcrDtr | pc::kMcrRts | kMcrOut1Out2);
    pc::outp(pc::kCom1Ier, pc::kIerReceived);
    pc::enable();
}

void setModemControl(int16_t lines) {
    pc::disable();
    pc::outp(pc::kCom1Mcr, static_cast<uint8_t>((lines & 0xFF) | kMcrOut1Out2));
    pc::enable();
}

uint16_t readPortStatus() {
    pc::disable();
    pc::Regs r;
    r.setAh(0x03);
    r.dx = 0;
    pc::int14(r);
    pc::enable();
    return r.ax;
}

void sendRaw(int16_t c) {
    for (;;) {
        pc::Regs r;
        r.setAh(0x01);
        r.setAl(static_cast<uint8_t>(c));
        r.dx = 0;
        pc::int14(r);
        if ((r.ah() & pc::kSerialTimeout) == 0) break;
        // The pause between attempts; the BIOS call itself is where the time goes.
        volatile int countdown = kRetryPause;
        while (countdown > 0) countdown = countdown - 1;
    }
    if (static_cast<uint8_t>(c) == FlowControlBlock.flowXon) FlowControlBlock.rxStopped = 0;
}

int16_t sendChar(int16_t c) {
    // The line as it is now: a status stored earlier may be from before the device came
    // back (a transfer that lost it stores "off"), and a byte held back on it would be lost
    // without a word.
    portStatus = readPortStatus();
    if ((portStatus & kLinesForSending) != kLinesForSending) return 0;
    sendRaw(c);
    return 1;
}
