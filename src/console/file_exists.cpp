// Whether DOS knows a name.
#include "console/console.h"
#include "pc/services.h"

int16_t fileExists(const char* name) { return pc::dosAccess(name) == 0 ? 1 : 0; }
