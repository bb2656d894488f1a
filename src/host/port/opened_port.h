// What opening a port returns: the line and the parts of it that the event wait and the
// lines at exit need. Both the port factory and the network ports make it.
#pragma once

#include <memory>

#include "pc/host_interfaces.h"

namespace host {

class SettingsReport;
class WaitDriver;

struct PortOptions {
    bool ignoreModemLines = false;
};

struct OpenedPort {
    std::unique_ptr<pc::SerialPort> port;
    // The port's own event loop that the event wait must sleep in, or nullptr.
    WaitDriver* driver = nullptr;
    // What the port (a tty's driver, a network server) did not take, for the lines at exit;
    // set whenever port is.
    const SettingsReport* report = nullptr;
};

}  // namespace host
