/*
 * Handles the controller's register traffic that the header does not settle inline: reset, port
 * reads, and the rarer command and data writes. A command write restarts initialisation, selects
 * what the command port reads back, or ends an interrupt. init_ carries a started sequence over to
 * the data writes that follow, so a data write reaches the mask only in Ready.
 */
#include "pc/pic8259.h"

#include "pc/io_ports.h"

namespace pc {

namespace {

constexpr uint8_t kIcw1 = 0x10;  // bit 4 on a command write starts initialisation
constexpr uint8_t kIcw1WantsIcw4 = 0x01;
constexpr uint8_t kIcw1Single = 0x02;  // no cascade, so no ICW3
constexpr uint8_t kOcw3 = 0x08;        // bit 3 set, bit 4 clear: OCW3, else OCW2
constexpr uint8_t kOcw3ReadRegister = 0x02;
constexpr uint8_t kOcw3ReadIsr = 0x01;
constexpr uint8_t kOcw2Specific = 0x40;

}  // namespace

void Pic8259::reset() {
    imr_ = 0xB8;
    irr_ = 0;
    isr_ = 0;
    vectorBase_ = 0x08;
    init_ = Init::Ready;
    icw3Wanted_ = false;
    icw4Wanted_ = false;
    readIsr_ = false;
}

uint8_t Pic8259::read(uint16_t port) const {
    if (port == kPicCommand) return readIsr_ ? isr_ : irr_;
    return imr_;
}

void Pic8259::writeCommand(uint8_t value) {
    if ((value & kIcw1) != 0) {
        // Initialisation forgets the mask and what was in service.
        imr_ = 0;
        isr_ = 0;
        // irr_ is kept, because it mirrors the level of the request lines, which a command does
        // not change.
        readIsr_ = false;
        // With 0x11 both flags come out true and three data writes follow (ICW2, ICW3, ICW4); with
        // 0x13 ICW3 is skipped.
        icw3Wanted_ = (value & kIcw1Single) == 0;
        icw4Wanted_ = (value & kIcw1WantsIcw4) != 0;
        init_ = Init::Icw2;
        return;
    }
    if ((value & kOcw3) != 0) {
        if ((value & kOcw3ReadRegister) != 0) readIsr_ = (value & kOcw3ReadIsr) != 0;
        return;
    }
    if ((value & kPicEndOfInterrupt) == 0) return;  // rotation commands: not modelled
    if ((value & kOcw2Specific) != 0) {
        // Ends the named level whatever else is in service: 0x64 clears bit 4 only.
        isr_ &= static_cast<uint8_t>(~(1u << (value & 0x07)));
    } else {
        endOfInterrupt();
    }
}

void Pic8259::writeData(uint8_t value) {
    switch (init_) {
        case Init::Ready: imr_ = value; return;
        case Init::Icw2:
            vectorBase_ = value & 0xF8;
            init_ = icw3Wanted_ ? Init::Icw3 : icw4Wanted_ ? Init::Icw4 : Init::Ready;
            return;
        case Init::Icw3: init_ = icw4Wanted_ ? Init::Icw4 : Init::Ready; return;
        case Init::Icw4: init_ = Init::Ready; return;
    }
}

void Pic8259::setIrqLine(int irq, bool level) {
    if (irq < 0 || irq > 7) return;
    setRequest(static_cast<uint8_t>(1u << irq), level);
}

void Pic8259::acknowledge(int vector) {
    const int irq = vector - vectorBase_;
    if (irq < 0 || irq > 7) return;
    // irr_ stays raised until the device lowers its line; the bit set here is what keeps
    // pendingVector from offering the request again.
    isr_ |= static_cast<uint8_t>(1u << irq);
}

}  // namespace pc
