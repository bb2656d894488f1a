// The COM1 receive interrupt, its ring buffer and the flow control towards the device.
#include "serial/receive_ring.h"

#include <cstring>

#include "console/key_codes.h"
#include "params/line_params.h"
#include "pc/io_ports.h"
#include "pc/services.h"

namespace {
// Until setFlowControl runs, only the handshake lines are in use, and 0x0F against 0x0D differs in
// bit 1 alone, so holding the device drops RTS and leaves DTR on.
constexpr FlowControlBlockRecord kFlowControlAtLoad = {kFlowLines, kXon, kXoff, 0x0F, 0x0D,
                                                       0,          0,    0,     0};
}  // namespace

FlowControlBlockRecord FlowControlBlock = kFlowControlAtLoad;
uint8_t ReceiveRing[kRingSize];

void resetReceiveRingGlobals() {
    FlowControlBlock = kFlowControlAtLoad;
    std::memset(ReceiveRing, 0, sizeof ReceiveRing);
}

namespace {

uint16_t nextPosition(uint16_t position) {
    return static_cast<uint16_t>(position + 1 == kRingSize ? 0 : position + 1);
}

}  // namespace

// The old vector goes out through the two pointers; the caller keeps both values, since
// removeReceiver needs them to put that handler back.
void installReceiver(int16_t vector, uint16_t* savedSegment, uint16_t* savedOffset) {
    pc::Regs r;
    r.setAh(0x35);
    r.setAl(static_cast<uint8_t>(vector));
    pc::int21(r);
    *savedSegment = r.es;
    *savedOffset = r.bx;

    const pc::FarPtr handler = pc::farAddressOf(&rxInterrupt);
    pc::Regs s;
    s.setAh(0x25);
    s.setAl(0x0C);
    s.ds = handler.segment;
    s.dx = handler.offset;
    pc::int21(s);
}

void removeReceiver(int16_t vector, uint16_t savedSegment, uint16_t savedOffset,
                    int16_t modemControl) {
    // Interrupts stay off until the vector, the PIC mask and the UART all agree, so no COM1
    // interrupt arrives halfway through the change.
    pc::disable();
    pc::Regs r;
    r.setAh(0x25);
    r.setAl(static_cast<uint8_t>(vector));
    r.ds = savedSegment;
    r.dx = savedOffset;
    pc::int21(r);
    pc::outp(pc::kPicMask, static_cast<uint8_t>(pc::inp(pc::kPicMask) | pc::kPicMaskCom1));
    pc::outp(pc::kCom1Ier, 0);
    pc::outp(pc::kCom1Mcr, static_cast<uint8_t>(modemControl));
    pc::enable();
}

void setFlowControl(int16_t flags, int16_t xon, int16_t xoff, int16_t handshakeLines) {
    FlowControlBlock.flowFlags = static_cast<uint8_t>(flags);
    FlowControlBlock.flowXon = static_cast<uint8_t>(xon);
    FlowControlBlock.flowXoff = static_cast<uint8_t>(xoff);
    // The XOR clears the chosen lines out of 0x0F: 2 gives 0x0D (RTS off), 3 gives 0x0C (DTR and
    // RTS off). mcrRun is left as it is.
    FlowControlBlock.mcrStop = static_cast<uint8_t>(handshakeLines ^ 0x0F);
}

int16_t rxAvailable() { return FlowControlBlock.rxCount; }

int16_t rxRead() {
    FlowControlBlockRecord& b = FlowControlBlock;
    // rxInterrupt changes the same count and flags, so the test, the release and the decrement
    // must run as one step.
    pc::disable();
    // Tested before the decrement: the read that takes the count from 10 to 9 releases the device.
    if (b.rxCount == kResumeLevel && b.rxStopped != 0) {
        // Releasing raises the lines before it sends XON; holding did the opposite.
        if ((b.flowFlags & kFlowLines) != 0) pc::outp(pc::kCom1Mcr, b.mcrRun);
        if ((b.flowFlags & kFlowXonXoff) != 0) pc::outp(pc::kCom1Data, b.flowXon);
        b.rxStopped = 0;
    }
    if (b.rxCount == 0) {
        pc::enable();
        // 0x100 lies outside the byte range, so an empty ring can't be confused with a received 0.
        return kNoByte;
    }
    --b.rxCount;
    const uint8_t byte = ReceiveRing[b.rxTail];
    b.rxTail = nextPosition(b.rxTail);
    pc::enable();
    return byte;
}

int16_t readFiltered() {
    const int16_t byte = rxRead();
    return static_cast<int16_t>(FilterTable[byte & 0xFF] & 0xFF);
}

void rxThrottle() {
    FlowControlBlockRecord& b = FlowControlBlock;
    if (b.rxStopped == 1) return;  // a held device is never sent a second XOFF
    if ((b.flowFlags & kFlowXonXoff) != 0) pc::outp(pc::kCom1Data, b.flowXoff);
    if ((b.flowFlags & kFlowLines) != 0) pc::outp(pc::kCom1Mcr, b.mcrStop);
    b.rxStopped = 1;
}

void rxStore(uint8_t byte) {
    FlowControlBlockRecord& b = FlowControlBlock;
    // The count excludes the new byte, so the hold starts with the 4001st. Above 4200 every byte
    // tries again, which matters once sendRaw has sent XON and cleared rxStopped while the ring
    // was still filled.
    if (b.rxCount == kStopThreshold || b.rxCount > kHighWater) rxThrottle();
    ++b.rxCount;
    ReceiveRing[b.rxHead] = byte;
    b.rxHead = nextPosition(b.rxHead);
}

void rxInterrupt() {
    FlowControlBlockRecord& b = FlowControlBlock;
    const uint8_t v = pc::inp(pc::kCom1Iir);
    if (v == pc::kIirLineStatus) {
        pc::inp(pc::kCom1Lsr);
    } else if (v == pc::kIirTransmitEmpty) {
        pc::inp(pc::kCom1Iir);
    } else if (v == pc::kIirModemStatus) {
        pc::inp(pc::kCom1Msr);
    }
    // A byte that finds the ring full stays in the UART: it is neither lost nor written over
    // a held byte, and the line delivers nothing more until the ring has room again.
    if ((pc::inp(pc::kCom1Lsr) & pc::kLsrDataReady) != 0 && b.rxCount < kRingSize)
        rxStore(pc::inp(pc::kCom1Data));
    // MCR is rewritten on each interrupt, so a hold in force must be kept here, or the next byte
    // would raise the lines again.
    const bool hold = b.rxStopped == 1 && (b.flowFlags & kFlowLines) != 0;
    pc::outp(pc::kCom1Mcr, hold ? b.mcrStop : b.mcrRun);
    pc::outp(pc::kCom1Ier, pc::kIerReceived);
    // Without the end-of-interrupt command the PIC would deliver no further COM1 interrupts.
    pc::outp(pc::kPicCommand, pc::kPicEndOfInterrupt);
}
