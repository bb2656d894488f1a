// Baud rates as termios names them.
#pragma once

#include <termios.h>

namespace host {

// The standard rate nearest to baud (50 to 230400).
speed_t nearestSpeed(int baud);

}  // namespace host
