// The key codes and control bytes of the system, each named once.
//
// Extended keys reach the system as a 0 from DOS input followed by the key's PC scan code;
// the control bytes are what it sends to the device, rings on the console or meets in the
// data of a transfer.
#pragma once

#include <cstdint>

#include "pc/services.h"

// Scan codes of the extended keys the system knows.
enum ScanCode : uint8_t {
    kF1 = 0x3B,
    kF2,
    kF3,
    kF4,
    kF5,
    kF6,
    kF7,
    kF8,
    kF9,
    kF10,
    kUp = 0x48,
    kDown = 0x50,
    kShiftF9 = 0x5C,
    kShiftF10 = 0x5D,
    kAltF9 = 0x70,
    kAltF10 = 0x71,
};

// Control bytes.
constexpr uint8_t kBell = 0x07;
constexpr uint8_t kEnter = 0x0D;  // the Enter key, and the CR the device takes as Set
constexpr uint8_t kXon = 0x11;
constexpr uint8_t kXoff = 0x13;
constexpr uint8_t kCtrlZ = pc::kDosEndOfFile;
constexpr uint8_t kEsc = 0x1B;
