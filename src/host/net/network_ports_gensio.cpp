/*
 * Opens a network port through NetPort and hands it over as an OpenedPort, whose plain pointers
 * and owner all refer to one object.
 */
#include "host/net/net_port.h"
#include "host/net/network_ports.h"

namespace host {

const char* networkPortsMissing() { return nullptr; }

OpenedPort openNetworkPort(const std::string& name, const NetAddress& address,
                           const PortOptions& options, pc::Clock& clock, std::string& error) {
    NetOptions netOptions;
    netOptions.ignoreModemLines = options.ignoreModemLines;
    std::unique_ptr<NetPort> port = NetPort::open(name, address, netOptions, clock, error);
    OpenedPort opened;
    // Both pointers are taken before the move below, which leaves port null.
    opened.driver = port.get();
    opened.report = port.get();
    opened.port = std::move(port);
    return opened;
}

}  // namespace host
