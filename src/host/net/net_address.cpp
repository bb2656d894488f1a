#include "host/net/net_address.h"

#include <cctype>

namespace host {

namespace {

// The cast matters: the ctype functions are undefined for a negative char, which a byte above 7Fh
// can be.
bool hostNameChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '.' || c == '-' || c == '_';
}

bool ipv6Char(char c) {
    return std::isxdigit(static_cast<unsigned char>(c)) != 0 || c == ':' || c == '.';
}

bool parsePort(const std::string& text, unsigned& port) {
    // Five digits at most keep the value at 99999 or less, so the sum cannot overflow; the range
    // check below then refuses 65536 to 99999. Leading zeros are accepted: "00080" gives 80.
    if (text.empty() || text.size() > 5) return false;
    unsigned value = 0;
    for (char c : text) {
        if (std::isdigit(static_cast<unsigned char>(c)) == 0) return false;
        value = value * 10 + static_cast<unsigned>(c - '0');
    }
    if (value == 0 || value > 65535) return false;
    port = value;
    return true;
}

}  // namespace

NetParse parseNetAddress(const std::string& name, NetAddress& address, std::string& error) {
    const size_t schemeEnd = name.find("://");
    if (schemeEnd == std::string::npos) return NetParse::NotNetwork;
    const std::string scheme = name.substr(0, schemeEnd);
    const std::string rest = name.substr(schemeEnd + 3);
    const std::string forms = " (rfc2217://HOST:PORT or tcp://HOST:PORT)";
    if (scheme == "rfc2217") {
        address.protocol = NetProtocol::Rfc2217;
    } else if (scheme == "tcp") {
        address.protocol = NetProtocol::RawTcp;
    } else {
        error = name + ": unknown kind of port '" + scheme + "://'" + forms;
        return NetParse::Bad;
    }

    std::string hostPart;
    std::string portPart;
    if (!rest.empty() && rest[0] == '[') {
        const size_t close = rest.find(']');
        if (close == std::string::npos || close + 1 >= rest.size() || rest[close + 1] != ':') {
            error = name + ": an IPv6 address is written [ADDRESS]:PORT";
            return NetParse::Bad;
        }
        // For "[ff]:80" the bracket closes at index 3: the host is the 2 characters from index 1,
        // "ff", and the port starts at index 5, "80".
        hostPart = rest.substr(1, close - 1);
        portPart = rest.substr(close + 2);
        address.ipv6 = true;
        for (char c : hostPart) {
            if (!ipv6Char(c)) hostPart.clear();
        }
    } else {
        // The last colon splits, so an IPv6 address without brackets fails below: "a:b:80" gives
        // the host "a:b", whose colon is no host name character.
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos) {
            error = name + ": the port number is missing" + forms;
            return NetParse::Bad;
        }
        hostPart = rest.substr(0, colon);
        portPart = rest.substr(colon + 1);
        address.ipv6 = false;
        for (char c : hostPart) {
            if (!hostNameChar(c)) {
                error = name + ": '" + hostPart + "' is not a host name or address";
                return NetParse::Bad;
            }
        }
    }
    if (hostPart.empty()) {
        error = name + ": the host is missing or not a host name or address" + forms;
        return NetParse::Bad;
    }
    if (!parsePort(portPart, address.port)) {
        error = name + ": '" + portPart + "' is not a TCP port number (1 to 65535)";
        return NetParse::Bad;
    }
    address.host = hostPart;
    return NetParse::Ok;
}

// The outermost layer comes first: host "box", port 4000 over RFC 2217 gives
// "telnet(rfc2217,readbuf=16384),tcp(readbuf=16384),box,4000", and a raw port only the part from
// "tcp" on.
std::string gensioConnectString(const NetAddress& address) {
    const std::string readbuf = "readbuf=" + std::to_string(kNetReadBytes);
    std::string tcp = "tcp(" + readbuf + "),";
    if (address.ipv6) tcp += "ipv6,";
    tcp += address.host + "," + std::to_string(address.port);
    if (address.protocol == NetProtocol::Rfc2217) return "telnet(rfc2217," + readbuf + ")," + tcp;
    return tcp;
}

}  // namespace host
