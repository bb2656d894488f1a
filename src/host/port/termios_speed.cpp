/*
 * Maps between plain baud numbers and termios codes through one table, searched from its start in
 * both directions.
 */
#include "host/port/termios_speed.h"

#include <cstdlib>

namespace host {

namespace {

struct Speed {
    int baud;
    speed_t code;
};
constexpr Speed kSpeeds[] = {
    {50, B50},       {75, B75},         {110, B110},       {134, B134},     {150, B150},
    {200, B200},     {300, B300},       {600, B600},       {1200, B1200},   {1800, B1800},
    {2400, B2400},   {4800, B4800},     {9600, B9600},     {19200, B19200}, {38400, B38400},
    {57600, B57600}, {115200, B115200}, {230400, B230400},
};

}  // namespace

speed_t nearestSpeed(int baud) {
    const Speed* best = &kSpeeds[0];
    // Strictly less, so a tie keeps the earlier, lower rate: 122 is 12 away from both 110 and 134
    // and gives B110.
    for (const Speed& s : kSpeeds)
        if (std::abs(s.baud - baud) < std::abs(best->baud - baud)) best = &s;
    return best->code;
}

int speedBaud(speed_t speed) {
    for (const Speed& s : kSpeeds)
        if (s.code == speed) return s.baud;
    return 0;
}

}  // namespace host
