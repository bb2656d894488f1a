/*
 * Drives an 8259 interrupt controller through ports 20h and 21h and its request lines, and checks
 * which vector it offers and which lines it holds in service. A test raises a line with
 * setIrqLine, reads the offer from pendingVector, takes it with acknowledge and ends the service
 * by a command to port 20h. The offer is -1 when nothing may interrupt. The fixture clears the
 * mask first, as reset leaves some lines masked.
 */
#include "pc/pic8259.h"

#include <gtest/gtest.h>

namespace {

class Pic8259Test : public ::testing::Test {
protected:
    Pic8259Test() {
        pic.reset();
        pic.write(0x21, 0x00);  // everything unmasked unless a test says otherwise
    }
    void eoi() { pic.write(0x20, 0x20); }
    pc::Pic8259 pic;
};

TEST_F(Pic8259Test, PowerOnMaskAsTheBiosLeavesIt) {
    pc::Pic8259 fresh;
    fresh.reset();
    EXPECT_EQ(fresh.read(0x21), 0xB8);
    fresh.setIrqLine(4, true);
    EXPECT_EQ(fresh.pendingVector(), -1) << "IRQ 4 is masked until the program opens it";
    fresh.write(0x21, 0xA8);
    // The vector is the base 08h plus the line: 08h + 4 = 0Ch.
    EXPECT_EQ(fresh.pendingVector(), 0x0C);
}

TEST_F(Pic8259Test, MaskRegisterHoldsRequestsBack) {
    pic.setIrqLine(4, true);
    pic.write(0x21, 0x10);
    EXPECT_EQ(pic.read(0x21), 0x10);
    EXPECT_EQ(pic.pendingVector(), -1);
    pic.write(0x21, 0x00);
    EXPECT_EQ(pic.pendingVector(), 0x0C) << "the request waited behind the mask";
}

TEST_F(Pic8259Test, RequestsFollowTheLineLevel) {
    pic.setIrqLine(4, true);
    EXPECT_EQ(pic.pendingVector(), 0x0C);
    pic.setIrqLine(4, false);
    EXPECT_EQ(pic.pendingVector(), -1);
}

TEST_F(Pic8259Test, FullyNestedPriorities) {
    pic.setIrqLine(4, true);
    pic.setIrqLine(3, true);
    ASSERT_EQ(pic.pendingVector(), 0x0B) << "IRQ 3 before IRQ 4";
    pic.acknowledge(0x0B);
    EXPECT_EQ(pic.inService(), 0x08);
    EXPECT_EQ(pic.pendingVector(), -1) << "IRQ 3 in service holds back itself and IRQ 4";

    pic.setIrqLine(1, true);
    ASSERT_EQ(pic.pendingVector(), 0x09) << "a higher priority nests";
    pic.acknowledge(0x09);
    pic.setIrqLine(1, false);
    EXPECT_EQ(pic.pendingVector(), -1);

    eoi();  // ends IRQ 1, the highest in service
    EXPECT_EQ(pic.inService(), 0x08);
    EXPECT_EQ(pic.pendingVector(), -1);
    pic.setIrqLine(3, false);
    eoi();
    EXPECT_EQ(pic.inService(), 0x00);
    EXPECT_EQ(pic.pendingVector(), 0x0C);
}

TEST_F(Pic8259Test, WithoutEndOfInterruptTheLineStaysBlocked) {
    pic.setIrqLine(4, true);
    pic.acknowledge(pic.pendingVector());
    EXPECT_EQ(pic.pendingVector(), -1);
    eoi();
    EXPECT_EQ(pic.pendingVector(), 0x0C) << "a level that stays up asks again";
    eoi();  // nothing in service: harmless
    EXPECT_EQ(pic.inService(), 0x00);
}

TEST_F(Pic8259Test, InitialisationWordsDoNotReachTheMask) {
    pic.setIrqLine(4, true);
    pic.acknowledge(0x0C);
    // The PC's own sequence: edge, single, ICW4; vectors from 08h; 8086 mode.
    pic.write(0x20, 0x13);
    pic.write(0x21, 0x08);
    pic.write(0x21, 0x01);
    EXPECT_EQ(pic.read(0x21), 0x00);
    EXPECT_EQ(pic.inService(), 0x00);
    EXPECT_EQ(pic.pendingVector(), 0x0C);
    pic.write(0x21, 0xEF);
    EXPECT_EQ(pic.read(0x21), 0xEF);

    // Cascaded, with vectors moved to 70h: ICW3 comes between.
    pic.write(0x20, 0x11);
    pic.write(0x21, 0x70);
    // 11h lacks the single bit that 13h has, so this extra word is due; without it the mode word
    // would be taken for ICW3.
    pic.write(0x21, 0x04);
    pic.write(0x21, 0x01);
    pic.write(0x21, 0x00);
    EXPECT_EQ(pic.pendingVector(), 0x74);
}

TEST_F(Pic8259Test, CommandPortReadsRequestOrInServiceRegister) {
    pic.setIrqLine(4, true);
    pic.setIrqLine(6, true);
    pic.acknowledge(0x0C);
    EXPECT_EQ(pic.read(0x20), 0x50);
    pic.write(0x20, 0x0B);
    EXPECT_EQ(pic.read(0x20), 0x10);
    pic.write(0x20, 0x0A);
    EXPECT_EQ(pic.read(0x20), 0x50);
}

TEST_F(Pic8259Test, SpecificEndOfInterrupt) {
    pic.setIrqLine(3, true);
    pic.acknowledge(0x0B);
    pic.setIrqLine(1, true);
    pic.acknowledge(0x09);
    // The low three bits name the line to end: 60h + 3. Only bit 1 stays in service.
    pic.write(0x20, 0x63);  // end IRQ 3, although IRQ 1 is higher
    EXPECT_EQ(pic.inService(), 0x02);
}

}  // namespace
