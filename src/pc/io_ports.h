// The PC's I/O ports and the bits of their registers, as the system and the virtual PC use
// them: the 8250 UART of COM1 at 0x3F8..0x3FF and the 8259 interrupt controller at 0x20 and
// 0x21.
#pragma once

#include <cstdint>

#include "pc/host_interfaces.h"

namespace pc {

// --- COM1: the 8250's registers, by offset from the base ------------------------------
enum UartRegister : uint8_t {
    kUartData = 0,  // RBR / THR, or the divisor latch's low byte
    kUartIer = 1,   // or the divisor latch's high byte
    kUartIir = 2,
    kUartLcr = 3,
    kUartMcr = 4,
    kUartLsr = 5,
    kUartMsr = 6,
    kUartScr = 7,
};

constexpr uint16_t kCom1Base = 0x3F8;
constexpr uint16_t kCom1Data = kCom1Base + kUartData;
constexpr uint16_t kCom1Ier = kCom1Base + kUartIer;
constexpr uint16_t kCom1Iir = kCom1Base + kUartIir;
constexpr uint16_t kCom1Lcr = kCom1Base + kUartLcr;
constexpr uint16_t kCom1Mcr = kCom1Base + kUartMcr;
constexpr uint16_t kCom1Lsr = kCom1Base + kUartLsr;
constexpr uint16_t kCom1Msr = kCom1Base + kUartMsr;
constexpr uint16_t kCom1Last = kCom1Base + kUartScr;

// Interrupt enable register.
constexpr uint8_t kIerReceived = 0x01;
constexpr uint8_t kIerTransmitEmpty = 0x02;
constexpr uint8_t kIerLineStatus = 0x04;
constexpr uint8_t kIerModemStatus = 0x08;

// Interrupt identification values, in the chip's priority order.
constexpr uint8_t kIirLineStatus = 0x06;
constexpr uint8_t kIirReceived = 0x04;
constexpr uint8_t kIirTransmitEmpty = 0x02;
constexpr uint8_t kIirModemStatus = 0x00;
constexpr uint8_t kIirNone = 0x01;

// Line control register (its low five bits also stand so in the serial BIOS's parameter
// byte).
constexpr uint8_t kLcrWordLengthMask = 0x03;  // 5 + the value data bits
constexpr uint8_t kLcrTwoStopBits = 0x04;
constexpr uint8_t kLcrParityEnable = 0x08;
constexpr uint8_t kLcrEvenParity = 0x10;
constexpr uint8_t kLcrStickParity = 0x20;
constexpr uint8_t kLcrDlab = 0x80;

// Modem control register.
constexpr uint8_t kMcrDtr = 0x01;
constexpr uint8_t kMcrRts = 0x02;
constexpr uint8_t kMcrOut1 = 0x04;
constexpr uint8_t kMcrOut2 = 0x08;  // on PC adapters: gates the UART's interrupt onto IRQ 4
constexpr uint8_t kMcrLoopback = 0x10;

// Line status register.
constexpr uint8_t kLsrDataReady = 0x01;
constexpr uint8_t kLsrOverrun = 0x02;
constexpr uint8_t kLsrThrEmpty = 0x20;
constexpr uint8_t kLsrTransmitterEmpty = 0x40;

// Modem status register: the deltas in the low nibble, the lines in the high one.
constexpr uint8_t kMsrDeltaCts = 0x01;
constexpr uint8_t kMsrDeltaDsr = 0x02;
constexpr uint8_t kMsrTrailingRi = 0x04;
constexpr uint8_t kMsrDeltaDcd = 0x08;
constexpr uint8_t kMsrDeltas = 0x0F;
constexpr uint8_t kMsrCts = kLineCts;
constexpr uint8_t kMsrDsr = kLineDsr;
constexpr uint8_t kMsrRi = kLineRi;
constexpr uint8_t kMsrDcd = kLineDcd;
constexpr uint8_t kMsrLines = 0xF0;

// --- the 8259 --------------------------------------------------------------------------
constexpr uint16_t kPicCommand = 0x20;
constexpr uint16_t kPicMask = 0x21;
constexpr uint8_t kPicEndOfInterrupt = 0x20;  // OCW2: non-specific end of interrupt
constexpr int kIrqCom1 = 4;
constexpr uint8_t kPicMaskCom1 = 1u << kIrqCom1;

}  // namespace pc
