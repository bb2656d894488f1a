// Placeholder until the download lands: Shift-F10 does nothing yet.
#include "transfer/download.h"

void downloadFile() {}
