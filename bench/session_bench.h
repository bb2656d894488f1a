// The figures of a whole session beside picocom, both idle on a pty of their own in the
// same run: CPU while idle, key to line and line to screen latency, peak resident size.
#pragma once

#include "figures.h"
#include "subject.h"
#include "tmux_control.h"

namespace bench {

void measureSession(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup,
                    SessionFigures& figures);

}  // namespace bench
