// The network ports of this build (rfc2217://, tcp://). A build with gensio makes them
// (network_ports_gensio.cpp); a build without it names them and refuses them
// (network_ports_none.cpp). The build chooses the file; the port factory asks it.
#pragma once

#include <string>

#include "host/net/net_address.h"
#include "host/port/opened_port.h"

namespace host {

// nullptr when this build has network ports; else a message that says it has none, and why.
const char* networkPortsMissing();

// A network port that starts connecting, or nullptr in port with a message in error.
OpenedPort openNetworkPort(const std::string& name, const NetAddress& address,
                           const PortOptions& options, pc::Clock& clock, std::string& error);

}  // namespace host
