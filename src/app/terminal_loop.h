// The working state after start-up: the wait for the device, then the device's remote
// keyboard and display.
#pragma once

#include <cstdint>

extern int16_t promptSeen;
// Puts the globals above back to their values at program load, for a process that runs
// the program more than once (the tests).
void resetTerminalLoopGlobals();

[[noreturn]] void connectWait();
[[noreturn]] void terminalLoop();
