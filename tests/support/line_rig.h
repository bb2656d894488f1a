// A scripted PC on a simulated line to a peer (a ScriptedPeer, or the device model): the
// line exists before the PC whose virtual clock it reads.
#pragma once

#include "sim/simulated_line.h"
#include "support/clock_ref.h"
#include "support/scripted_pc.h"

namespace testsupport {

struct LineRig {
    explicit LineRig(sim::LinePeer& peer) : line(clock, peer), pc(&line) { clock.target = &pc.clock(); }
    LineRig(const LineRig&) = delete;
    LineRig& operator=(const LineRig&) = delete;

    ClockRef clock;
    sim::SimulatedLine line;
    ScriptedPc pc;
};

}  // namespace testsupport
