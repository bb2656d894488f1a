// A model of the PC's 8259 interrupt controller: the mask register at port 0x21, the
// non-specific end-of-interrupt command at port 0x20, IRQ n arriving as vector 8 + n.
#pragma once

#include <cstdint>

namespace pc {

class Pic8259 {
public:
    void reset();

    // port is 0x20 or 0x21.
    uint8_t read(uint16_t port) const;
    void write(uint16_t port, uint8_t value);

    // The level of an interrupt request line (0..7).
    void setIrqLine(int irq, bool level);
    // The vector of the highest-priority request that is raised, unmasked and not already
    // in service (nor below one in service), or -1. Kept up to date by every change of the
    // request, mask and in-service registers, so that asking costs nothing: it is asked at
    // every point where an interrupt could be taken.
    int pendingVector() const { return pending_; }
    // The processor takes the interrupt: the request goes in service until end of interrupt.
    void acknowledge(int vector);

    uint8_t mask() const { return imr_; }
    uint8_t inService() const { return isr_; }

private:
    // Where an initialisation sequence (ICW1 at 0x20, then ICW2..ICW4 at 0x21) stands.
    enum class Init { Ready, Icw2, Icw3, Icw4 };

    void writeCommand(uint8_t value);
    void writeData(uint8_t value);
    void update();

    uint8_t imr_ = 0xB8;  // as the PC BIOS leaves it: timer, keyboard, cascade, floppy open
    uint8_t irr_ = 0;
    uint8_t isr_ = 0;
    uint8_t vectorBase_ = 0x08;
    Init init_ = Init::Ready;
    bool icw3Wanted_ = false;
    bool icw4Wanted_ = false;
    bool readIsr_ = false;  // OCW3: port 0x20 reads ISR instead of IRR
    int pending_ = -1;
};

}  // namespace pc
