// Programming COM1 from the line parameters, and sending bytes to the device.
#include "serial/line_setup.h"

#include "params/line_params.h"
#include "pc/services.h"
#include "serial/receive_ring.h"

uint16_t portStatus = 0;

namespace {

constexpr uint16_t kIer = 0x3F9;
constexpr uint16_t kMcr = 0x3FC;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kIrq4Bit = 0x10;
constexpr uint8_t kTimeout = 0x80;
constexpr int kRetryPause = 512;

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
    if (parity == 'E') return 0x18;
    return 0x08;  // odd, also for S and M: the BIOS has no mark or space parity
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
    uint8_t value = static_cast<uint8_t>(baudBits(LineParams.baudRate) << 5);
    value |= wordLengthBits(LineParams.dataBits);
    if (LineParams.stopBits[0] == '2') value |= 0x04;
    value |= parityBits(LineParams.parity);
    return value;
}

void applyLineParams() {
    initPort(lineControlByte());
    setModemControl(LineParams.duplex == 'F' ? 3 : 1);
    int16_t flags = (LineParams.xonChar != 0 && LineParams.xoffChar != 0) ? 1 : 0;
    if (LineParams.dtrHandshake != 0 || LineParams.rtsHandshake != 0) flags += 2;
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
    pc::outp(kPicMask, static_cast<uint8_t>(pc::inp(kPicMask) & ~kIrq4Bit));
    pc::outp(kMcr, 0x0F);
    pc::outp(kIer, 0x01);
    pc::enable();
}

void setModemControl(int16_t lines) {
    pc::disable();
    pc::outp(kMcr, static_cast<uint8_t>((lines & 0xFF) | 0x0C));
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
        if ((r.ah() & kTimeout) == 0) break;
        // The pause between attempts; the BIOS call itself is where the time goes.
        volatile int countdown = kRetryPause;
        while (countdown > 0) countdown = countdown - 1;
    }
    if (static_cast<uint8_t>(c) == FlowControlBlock.flowXon) FlowControlBlock.rxStopped = 0;
}

void sendChar(int16_t c) {
    if ((portStatus & 0xB0) == 0xB0) sendRaw(c);
}
