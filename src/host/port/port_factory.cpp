/*
 * Sorts a port name by how it parses as a network address: a malformed one is refused, a
 * well-formed one goes to the network ports, and anything else is taken as a tty. checkPortName()
 * accepts a tty name without trying it, so openPort() can still fail on it.
 */
#include "host/port/port_factory.h"

#include "host/net/net_address.h"
#include "host/net/network_ports.h"
#include "host/port/tty_port.h"

namespace host {

bool checkPortName(const std::string& name, std::string& error) {
    NetAddress address;
    switch (parseNetAddress(name, address, error)) {
        case NetParse::Bad: return false;
        case NetParse::Ok:
            if (const char* missing = networkPortsMissing()) {
                error = name + ": " + missing;
                return false;
            }
            return true;
        case NetParse::NotNetwork: return true;
    }
    return true;
}

OpenedPort openPort(const std::string& name, const PortOptions& options, pc::Clock& clock,
                    std::string& error) {
    NetAddress address;
    switch (parseNetAddress(name, address, error)) {
        case NetParse::Bad: return {};
        case NetParse::Ok: return openNetworkPort(name, address, options, clock, error);
        case NetParse::NotNetwork: break;
    }
    TtyOptions ttyOptions;
    ttyOptions.ignoreModemLines = options.ignoreModemLines;
    std::unique_ptr<TtyPort> tty = TtyPort::open(name, ttyOptions, clock, error);
    OpenedPort opened;
    // Taken before the move empties tty; if the open failed, report and port are both null.
    opened.report = tty.get();
    opened.port = std::move(tty);
    return opened;
}

}  // namespace host
