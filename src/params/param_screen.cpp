// Placeholder until the parameter screen lands: the defaults are applied as they are.
#include "params/param_screen.h"

#include "params/line_params.h"
#include "serial/line_setup.h"

void startParams(const char*) { applyLineParams(); }
void runParamScreen() {}
void showParamValues(int16_t) {}
void editParamItem(int16_t) {}
