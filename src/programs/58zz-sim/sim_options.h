// The command line of 58zz-sim, the simulated device on a pty: what it asks for, and the
// device settings that follow from it.
#pragma once

#include <cstdint>
#include <string>

#include "sim/device58zz.h"

namespace sim {

struct SimOptions {
    int baud = 9600;
    bool echo = false;       // echo pacing of S6 instead of XON/XOFF
    uint8_t eofChar = 0x00;  // sent after the S8 data
    bool unpaced = false;    // bytes take no time on the line
    std::string link;        // a symbolic link to the pty, made at start and removed at exit
    bool printPath = false;  // print the pty's path and nothing else
};

enum class SimCommand { Run, Help, Version, UsageError };

// Lowest and highest line speed the device accepts.
constexpr int kSimMinBaud = 50;
constexpr int kSimMaxBaud = 115200;

// Reads the options after argv[0]. UsageError leaves a message in `error`.
SimCommand parseSimOptions(int argc, const char* const* argv, SimOptions& options,
                           std::string& error);

DeviceSettings simDeviceSettings(const SimOptions& options);

}  // namespace sim
