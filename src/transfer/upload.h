// Sending a text file to the device after the S6 command, paced by XOFF/XON or echo.
#pragma once

#include <cstdint>

int16_t uploadFile();
int16_t sendPaced(int16_t ch);
