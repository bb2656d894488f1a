// The line that stands for COM1, chosen by the name the user gave: a local tty, or a
// network port (rfc2217://HOST:PORT, tcp://HOST:PORT).
#pragma once

#include <memory>
#include <string>

#include "pc/host_interfaces.h"

namespace host {

class SettingsReport;
class TtyPort;
class WaitDriver;

struct PortOptions {
    bool ignoreModemLines = false;
};

struct OpenedPort {
    std::unique_ptr<pc::SerialPort> port;
    // The port's own event loop that the event wait must sleep in, or nullptr.
    WaitDriver* driver = nullptr;
    // The local tty, for what its driver did not take, or nullptr.
    TtyPort* tty = nullptr;
    // A network port, for what its server did not take, or nullptr.
    const SettingsReport* report = nullptr;
};

// nullptr in port, with a message for the user in error, when the port cannot be used.
OpenedPort openPort(const std::string& name, const PortOptions& options, pc::Clock& clock,
                    std::string& error);

// False, with a message, when the name is a network port written wrongly, or one that this
// build cannot open.
bool checkPortName(const std::string& name, std::string& error);

}  // namespace host
