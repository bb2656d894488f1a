// What opening a port returns: the line and the parts of it that the event wait and the
// lines at exit need. Both the port factory and the network ports make it.
#pragma once

#include <memory>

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

}  // namespace host
