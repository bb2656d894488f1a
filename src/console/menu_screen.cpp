// The device menu on the screen.
#include "console/menu_screen.h"

#include "console/console.h"

uint8_t MenuScreen[kMenuLines][kMenuLineBytes];

void drawMenuScreen() {
    for (int16_t k = 0; k < kMenuLines; ++k)
        putTextAt(1, static_cast<int16_t>(k + 1), 7, reinterpret_cast<const char*>(MenuScreen[k]),
                  1);
}
