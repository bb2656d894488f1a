// A scripted PC wired to the far end of its line: on a simulated line to a peer (a
// ScriptedPeer, or the device model), or on a line without timing to a scripted peer. The
// line exists before the PC whose virtual clock it reads.
#pragma once

#include "sim/simulated_line.h"
#include "support/clock_ref.h"
#include "support/scripted_line.h"
#include "support/scripted_pc.h"

namespace testsupport {

struct LineRig {
    explicit LineRig(sim::LinePeer& peer) : line(clock, peer), pc(&line) {
        clock.target = &pc.clock();
    }
    LineRig(const LineRig&) = delete;
    LineRig& operator=(const LineRig&) = delete;

    ClockRef clock;
    sim::SimulatedLine line;
    ScriptedPc pc;
};

// connected: the peer is there and ready before the PC starts.
struct ScriptedRig {
    explicit ScriptedRig(bool connected = true) : line(connected), pc(&line) {
        line.useClock(pc.clock());
    }
    ScriptedRig(const ScriptedRig&) = delete;
    ScriptedRig& operator=(const ScriptedRig&) = delete;

    ScriptedPeer& device() { return line.peer(); }

    ScriptedLine line;
    ScriptedPc pc;
};

}  // namespace testsupport
