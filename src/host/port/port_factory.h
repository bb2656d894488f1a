// The line that stands for COM1, chosen by the name the user gave: a local tty, or a
// network port (rfc2217://HOST:PORT, tcp://HOST:PORT).
#pragma once

#include <string>

#include "host/port/opened_port.h"

namespace host {

// nullptr in port, with a message for the user in error, when the port cannot be used.
OpenedPort openPort(const std::string& name, const PortOptions& options, pc::Clock& clock,
                    std::string& error);

// False, with a message, when the name is a network port written wrongly, or one that this
// build cannot open.
bool checkPortName(const std::string& name, std::string& error);

}  // namespace host
