// The parameter screen: the full-screen editor of LineParams.
#pragma once

#include <cstdint>

void startParams(const char* name);
void runParamScreen();
void showParamValues(int16_t loadFirst);
void editParamItem(int16_t item);
