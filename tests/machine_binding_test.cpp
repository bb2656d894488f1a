// The free services reach only a machine that a MachineBinding has bound.
#include <gtest/gtest.h>

#include "pc/machine.h"

namespace {

TEST(MachineBindingDeathTest, AServiceCalledWithNoMachineBoundStopsTheProcess) {
    pc::Regs r;
    r.ax = 0x0E41;  // teletype 'A'
    EXPECT_DEATH(pc::int10(r), "");
}

}  // namespace
