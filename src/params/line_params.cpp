// The parameter record's defaults and the receive filter table.
#include "params/line_params.h"
#include "console/key_codes.h"

#include <cstring>

LineParamsRecord LineParams;

// Starts as the identity, so that the receive path always translates through a full table,
// also when no parameter file could be read.
uint16_t FilterTable[256] = {
#define ROW(n) n, n + 1, n + 2, n + 3, n + 4, n + 5, n + 6, n + 7
#define BLOCK(n) ROW(n), ROW(n + 8), ROW(n + 16), ROW(n + 24)
    BLOCK(0),   BLOCK(32),  BLOCK(64), BLOCK(96), BLOCK(128),
    BLOCK(160), BLOCK(192), BLOCK(224)
#undef BLOCK
#undef ROW
};

void resetLineParamGlobals() {
    std::memset(&LineParams, 0, sizeof LineParams);
    resetFilterTable();
}

void resetLineParams() {
    std::memset(&LineParams, 0, sizeof LineParams);
    std::strcpy(LineParams.paramFileName, "COM1DEF");
    LineParams.baudRate = 300;
    LineParams.parity = 'N';
    LineParams.dataBits = 8;
    std::strcpy(LineParams.stopBits, "1");
    LineParams.duplex = 'F';
    LineParams.timeoutSecs = 0;
    LineParams.eofChar = 0;
    LineParams.dtrHandshake = 0;
    LineParams.rtsHandshake = 1;
    LineParams.xonChar = kXon;
    LineParams.xoffChar = kXoff;
    LineParams.enteredMask = 0;
}

void resetFilterTable() {
    for (int i = 0; i < 256; ++i) FilterTable[i] = static_cast<uint16_t>(i);
}

void rebuildFilterTable() {
    resetFilterTable();
    for (size_t i = 0; i < sizeof LineParams.filterChars && LineParams.filterChars[i] != 0; ++i)
        FilterTable[LineParams.filterChars[i]] = 255;
}
