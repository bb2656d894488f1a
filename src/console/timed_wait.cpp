// The pause that a key cuts short, counted on the clock's seconds field.
#include "console/console.h"
#include "pc/services.h"

int16_t waitSeconds(int16_t seconds, int16_t* extended) {
    if (extended != nullptr) *extended = 0;
    pc::pacingPause(seconds);
    int kept = pc::dosLocalTime().second;
    int16_t counted = 0;
    do {
        const int now = pc::dosLocalTime().second;
        if (now != kept) {
            ++counted;
            kept = now;
        }
        if (extended == nullptr) {
            const int16_t key = dosConsole(0x06, 0xFF, 0);
            if (key != 0) return key;
        } else if (dosConsole(0x0B, 0, 0) != 0) {
            // A key is waiting, so a 0 from function 06h is the first half of an extended
            // key and not "no key"; its scan code follows.
            const int16_t key = dosConsole(0x06, 0xFF, 0);
            if (key != 0) return key;
            *extended = 1;
            return dosConsole(0x06, 0xFF, 0);
        }
    } while (counted < seconds);
    return counted;
}
