// Start-up and exit: the program's entry, the device menu, and the one orderly way out.
#pragma once

#include <cstdint>

#include "console/menu_screen.h"

// Segment and offset of the interrupt 0Ch handler that was in place before start-up.
extern uint16_t savedVector[2];
// Puts the globals above and the device menu (MenuScreen) back to their values at program
// load, for a process that runs the program more than once (the tests).
void resetStartupGlobals();

// The program: start-up, then the connection wait and the terminal loop. Never returns;
// the process ends through dosExit.
[[noreturn]] void programEntry();
[[noreturn]] void leaveProgram();
