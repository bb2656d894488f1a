/*
 * Parses the name once as a network address and branches on the result: a network port, a local
 * tty, or an empty OpenedPort with the parser's message.
 */
#include "host/port_factory.h"

#include "host/net_address.h"
#include "host/net_port.h"
#include "host/tty_port.h"

namespace host {

bool checkPortName(const std::string& name, std::string& error) {
    NetAddress address;
    // NotNetwork passes too: a tty name is not tried here and can still fail in openPort.
    return parseNetAddress(name, address, error) != NetParse::Bad;
}

OpenedPort openPort(const std::string& name, const PortOptions& options, pc::Clock& clock,
                    std::string& error) {
    OpenedPort opened;
    NetAddress address;
    switch (parseNetAddress(name, address, error)) {
    case NetParse::Bad: return opened;
    case NetParse::Ok: {
        NetOptions netOptions;
        netOptions.ignoreModemLines = options.ignoreModemLines;
        std::unique_ptr<NetPort> port = NetPort::open(name, address, netOptions, clock, error);
        // Taken before the move, which empties port; the pointer is good only while opened.port
        // owns the object.
        opened.driver = port.get();
        opened.port = std::move(port);
        return opened;
    }
    case NetParse::NotNetwork: break;
    }
    TtyOptions ttyOptions;
    ttyOptions.ignoreModemLines = options.ignoreModemLines;
    std::unique_ptr<TtyPort> tty = TtyPort::open(name, ttyOptions, clock, error);
    opened.tty = tty.get();
    opened.port = std::move(tty);
    return opened;
}

}  // namespace host
