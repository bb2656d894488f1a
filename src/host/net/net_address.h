// A network serial port as the user names it: rfc2217://HOST:PORT (a Telnet COM Port
// Control server such as ser2net) or tcp://HOST:PORT (a raw byte stream).
#pragma once

#include <cstddef>
#include <string>

namespace host {

enum class NetProtocol { Rfc2217, RawTcp };

struct NetAddress {
    NetProtocol protocol = NetProtocol::Rfc2217;
    std::string host;  // a name, an IPv4 address or an IPv6 address (without brackets)
    bool ipv6 = false;
    unsigned port = 0;
};

enum class NetParse {
    NotNetwork,  // no "scheme://": a local device path
    Ok,
    Bad,  // meant as a network port, but wrong; error says why
};

NetParse parseNetAddress(const std::string& name, NetAddress& address, std::string& error);

// What gensio reads from the connection at a time (its default is 1 KB, a loop pass and a
// read for every KB of a download), and what the port holds of it for the UART.
constexpr size_t kNetReadBytes = 16384;

// The gensio stack that reaches the address. The host is checked to hold only the
// characters of a host name or an address, so that a name cannot add layers of its own.
std::string gensioConnectString(const NetAddress& address);

}  // namespace host
