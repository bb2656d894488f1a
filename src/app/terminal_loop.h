// The working state after start-up: the wait for the device, then the device's remote
// keyboard and display.
#pragma once

#include <cstdint>

extern int16_t promptSeen;

[[noreturn]] void connectWait();
[[noreturn]] void terminalLoop();
