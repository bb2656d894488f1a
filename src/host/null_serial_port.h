// A serial port with no device behind it: every modem line off, nothing received, and
// whatever is sent goes nowhere. Stands in for COM1 when no real port is opened.
#pragma once

#include "pc/host_interfaces.h"

namespace host {

class NullSerialPort final : public pc::SerialPort {
public:
    void configure(const pc::LineSettings&) override {}
    void setModemControl(bool, bool) override {}
    uint8_t modemLines() override { return 0; }
    bool readByte(uint8_t&) override { return false; }
    void transmit(uint8_t) override {}
    bool transmitterIdle() override { return true; }
};

}  // namespace host
