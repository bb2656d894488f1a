// The COM1 receiver: the interrupt handler, its 10,000-byte ring and the flow control
// that holds the device back when the ring fills.
#pragma once

#include <cstdint>

struct FlowControlBlockRecord {
    uint8_t flowFlags;  // bit 0: XON/XOFF in use; bit 1: handshake lines in use
    uint8_t flowXon;
    uint8_t flowXoff;
    uint8_t mcrRun;
    uint8_t mcrStop;
    uint8_t rxStopped;
    int16_t rxCount;
    uint16_t rxHead;
    uint16_t rxTail;
};

// The bits of flowFlags.
constexpr uint8_t kFlowXonXoff = 0x01;
constexpr uint8_t kFlowLines = 0x02;

constexpr int16_t kRingSize = 10000;
constexpr int16_t kStopThreshold = 4000;
constexpr int16_t kHighWater = 4200;
constexpr int16_t kResumeLevel = 10;
constexpr int16_t kNoByte = 0x100;

extern FlowControlBlockRecord FlowControlBlock;
extern uint8_t ReceiveRing[kRingSize];
// Puts the globals above back to their values at program load, for a process that runs
// the program more than once (the tests).
void resetReceiveRingGlobals();

void installReceiver(int16_t vector, uint16_t* savedSegment, uint16_t* savedOffset);
void removeReceiver(int16_t vector, uint16_t savedSegment, uint16_t savedOffset,
                    int16_t modemControl);
void setFlowControl(int16_t flags, int16_t xon, int16_t xoff, int16_t handshakeLines);
int16_t rxAvailable();
int16_t rxRead();
int16_t readFiltered();
void rxInterrupt();
// The handler's steps, for tests.
void rxStore(uint8_t byte);
void rxThrottle();
