// Starting and ending the helper processes of the driver (tmux commands, cat), with every
// wait bounded in time.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

namespace bench {

// Starts argv[0] (looked up in PATH) with the given descriptors as its standard input,
// output and error (-1: /dev/null). Throws MeasureError when it cannot be started.
pid_t spawnProcess(const std::vector<std::string>& argv, int in = -1, int out = -1, int err = -1);

// Waits up to seconds for the child to end; its exit status (128 + signal after a
// signal), or -1 when it is still running.
int waitProcess(pid_t pid, double seconds);

// SIGTERM, then SIGKILL after a grace period; reaps the child.
void stopProcess(pid_t pid);

// Runs a command to its end (at most seconds) and returns what it wrote on standard
// output; status gets its exit status. Throws MeasureError on a time-out.
std::string runCommand(const std::vector<std::string>& argv, double seconds, int* status = nullptr);

}  // namespace bench
