// Baud rates as termios names them.
#pragma once

#include <termios.h>

namespace host {

// The standard rate nearest to baud (50 to 230400).
speed_t nearestSpeed(int baud);

// The rate a speed code stands for; 0 for B0 and for codes outside the table.
int speedBaud(speed_t speed);

}  // namespace host
