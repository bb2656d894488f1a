// Naming and opening the file of an upload or a download.
#pragma once

#include <cstdint>

#include "pc/services.h"

extern char transferFileName[20];
extern pc::DosFile transferFile;
// Puts the globals above back to their values at program load, for a process that runs
// the program more than once (the tests).
void resetTransferDialogGlobals();

constexpr int16_t kModeSend = 'S';
constexpr int16_t kModeReceive = 'E';

int16_t askTransferFile(int16_t mode);
