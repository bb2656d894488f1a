// A build without gensio: network port names are still read (so that one is refused with
// the reason, not waited for as a device of that name), and refused.
#include "host/net/network_ports.h"

namespace host {

const char* networkPortsMissing() {
    return "this build has no network ports: built without libgensio-dev";
}

OpenedPort openNetworkPort(const std::string& name, const NetAddress&, const PortOptions&,
                           pc::Clock&, std::string& error) {
    error = name + ": " + networkPortsMissing();
    return {};
}

}  // namespace host
