// The communication settings of COM1, the receive filter lists, and the table that
// translates every received byte.
#pragma once

#include <cstdint>

struct LineParamsRecord {
    char paramFileName[20];
    int16_t baudRate;
    char parity;
    int16_t dataBits;
    char stopBits[6];
    char duplex;
    int16_t param6;
    int16_t param7;
    int16_t param8;
    int16_t param9;
    int16_t param10;
    int16_t timeoutSecs;
    int16_t param12;
    int16_t eofChar;
    uint8_t filterChars[200];
    uint8_t filterString[80];
    int16_t dtrHandshake;
    int16_t rtsHandshake;
    uint8_t xonChar;
    uint8_t xoffChar;
    uint16_t enteredMask;
};

extern LineParamsRecord LineParams;

// Entry i is the byte a received i turns into; 255 means the byte is dropped.
extern uint16_t FilterTable[256];

constexpr uint16_t kAllEntered = 0xFFFF;

// Every field to its default, the file name "COM1DEF", both lists empty, enteredMask 0.
// The FilterTable is left alone.
void resetLineParams();
// Puts LineParams and FilterTable back to their values at program load, for a process that runs
// the program more than once (the tests).
void resetLineParamGlobals();

// The loader's rule: identity, then every byte of filterChars up to its first zero
// becomes 255.
void rebuildFilterTable();

// The identity translation.
void resetFilterTable();
