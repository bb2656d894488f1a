// A model of the PC's 8259 interrupt controller: the mask register at port 0x21, the
// non-specific end-of-interrupt command at port 0x20, IRQ n arriving as vector 8 + n.
#pragma once

#include <bit>
#include <cstdint>

#include "pc/io_ports.h"

namespace pc {

class Pic8259 {
public:
    void reset();

    // port is 0x20 or 0x21. The non-specific end of interrupt, with which the system's
    // handler ends every interrupt, is taken here without a call.
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value) {
        if (port == kPicCommand && value == kPicEndOfInterrupt) endOfInterrupt();
        else if (port == kPicCommand) writeCommand(value);
        else writeData(value);
    }

    // The level of an interrupt request line (0..7).
    void setIrqLine(int irq, bool level);
    // The same for the lines of a mask (1 << irq), as a device wired to them drives them.
    void setRequest(uint8_t lines, bool level) {
        irr_ = level ? static_cast<uint8_t>(irr_ | lines) : static_cast<uint8_t>(irr_ & ~lines);
    }
    // The vector of the highest-priority request that is raised, unmasked and not already
    // in service (nor below one in service), or -1. Worked out when asked, at every point
    // where an interrupt could be taken: with no unmasked request, as between two received
    // bytes, that is one test; the registers change several times a byte and are asked
    // about less often.
    int pendingVector() const {
        const uint8_t requests = static_cast<uint8_t>(irr_ & ~imr_);
        if (requests == 0) return -1;
        const int request = std::countr_zero(requests);
        // Fully nested: a request waits while one of its own or a higher priority is in service.
        if (isr_ != 0 && std::countr_zero(isr_) <= request) return -1;
        return vectorBase_ + request;
    }
    // The processor takes the interrupt: the request goes in service until end of interrupt.
    void acknowledge(int vector);

    uint8_t mask() const { return imr_; }
    uint8_t inService() const { return isr_; }

private:
    // Where an initialisation sequence (ICW1 at 0x20, then ICW2..ICW4 at 0x21) stands.
    enum class Init { Ready, Icw2, Icw3, Icw4 };

    void writeCommand(uint8_t value);
    // Non-specific end of interrupt: the request in service of the highest priority (the
    // lowest set bit) is over.
    void endOfInterrupt() { isr_ = static_cast<uint8_t>(isr_ & (isr_ - 1)); }
    void writeData(uint8_t value);

    uint8_t imr_ = 0xB8;  // as the PC BIOS leaves it: timer, keyboard, cascade, floppy open
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t vectorBase_ = 0x08;
    Init init_ = Init::Ready;
    bool icw3Wanted_ = false;
    bool icw4Wanted_ = false;
    bool readIsr_ = false;  // OCW3: port 0x20 reads ISR instead of IRR
};

}  // namespace pc
