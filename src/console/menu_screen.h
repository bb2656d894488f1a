// The device menu: the 25 lines of the menu file 58ZZ as start-up read them, drawn over
// the whole screen at start, after the parameter screen and on F10.
#pragma once

#include <cstdint>

constexpr int kMenuLines = 25;
constexpr int kMenuLineBytes = 82;

extern uint8_t MenuScreen[kMenuLines][kMenuLineBytes];

void drawMenuScreen();
