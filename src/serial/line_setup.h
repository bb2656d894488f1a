// Programming COM1 from the line parameters, and sending bytes to the device.
#pragma once

#include <cstdint>

// Line status in the high byte, modem status in the low byte, as last read.
extern uint16_t portStatus;
// Puts portStatus back to their values at program load, for a process that runs
// the program more than once (the tests).
void resetLineSetupGlobals();

// The parameter byte of the BIOS serial initialisation for the current LineParams.
uint8_t lineControlByte();
void applyLineParams();
void initPort(int16_t lineControl);
void setModemControl(int16_t lines);
uint16_t readPortStatus();
void sendRaw(int16_t c);
// Sends c when the line, read now, has carrier detect, DSR and CTS on; the status read is
// stored in portStatus. Returns 1 when the byte went out, 0 when it could not.
int16_t sendChar(int16_t c);
