// Placeholder until the upload lands: Shift-F9 does nothing yet.
#include "transfer/upload.h"

int16_t uploadFile() { return 0; }
int16_t sendPaced(int16_t) { return 0; }
