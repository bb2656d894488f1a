/*
 * Checks how a port name given by the user is sorted into three outcomes: a network address, a
 * name that is no network port, or a network port written wrongly. A good address is carried on
 * into the gensio connect string, so parser and string builder are tested as one path. For a wrong
 * one the reason in the error text is checked too.
 */
#include "host/net/net_address.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using host::NetParse;

// The scheme picks the layers: rfc2217 puts a telnet layer over tcp, while tcp has the tcp layer
// alone. An address in brackets loses them and gets "ipv6" in front, so [::1]:2217 ends as
// ipv6,::1,2217.
TEST(NetAddressTest, NetworkPortsAndTheirGensioStacks) {
    struct Case {
        const char* name;
        const char* stack;
    };
    const std::vector<Case> cases = {
        {"rfc2217://lab-pc:2217", "telnet(rfc2217,readbuf=16384),tcp(readbuf=16384),lab-pc,2217"},
        {"rfc2217://127.0.0.1:7000",
         "telnet(rfc2217,readbuf=16384),tcp(readbuf=16384),127.0.0.1,7000"},
        {"tcp://device.example.org:4001", "tcp(readbuf=16384),device.example.org,4001"},
        {"rfc2217://[::1]:2217", "telnet(rfc2217,readbuf=16384),tcp(readbuf=16384),ipv6,::1,2217"},
        {"tcp://[fe80::1]:65535", "tcp(readbuf=16384),ipv6,fe80::1,65535"},
    };
    for (const Case& c : cases) {
        host::NetAddress address;
        std::string error;
        ASSERT_EQ(host::parseNetAddress(c.name, address, error), NetParse::Ok)
            << c.name << ": " << error;
        EXPECT_EQ(host::gensioConnectString(address), c.stack) << c.name;
    }
}

// A colon alone does not make a network name, as /tmp/a:b shows.
TEST(NetAddressTest, DevicePathsAreNoNetworkPorts) {
    for (const char* name : {"/dev/ttyUSB0", "COM1", "./port", "/tmp/a:b"}) {
        host::NetAddress address;
        std::string error;
        EXPECT_EQ(host::parseNetAddress(name, address, error), NetParse::NotNetwork) << name;
    }
}

// An unknown scheme before "://" is an error here and is not passed on as a device path. Ports run
// from 1 to 65535, with 0 and 65536 tried just outside, and the whole text must be a number: 22x
// is not read as 22.
TEST(NetAddressTest, WrongNetworkPortsAreRefusedWithAReason) {
    struct Case {
        const char* name;
        const char* message;  // a part of the error
    };
    const std::vector<Case> cases = {
        {"telnet://lab:23", "unknown kind of port 'telnet://'"},
        {"rfc2217://lab", "the port number is missing"},
        {"rfc2217://:2217", "the host is missing"},
        {"tcp://lab:0", "'0' is not a TCP port number"},
        {"tcp://lab:65536", "'65536' is not a TCP port number"},
        {"tcp://lab:22x", "'22x' is not a TCP port number"},
        {"tcp://lab:", "'' is not a TCP port number"},
        {"rfc2217://[::1]2217", "[ADDRESS]:PORT"},
        // The host goes into a gensio stack: a comma or a bracket there would add layers
        // of the user's choosing (a program on a pty, a file) to the connection.
        {"tcp://lab,1234),pty,/bin/sh:1", "is not a host name or address"},
        {"rfc2217://a(b):2217", "is not a host name or address"},
        {"tcp://[::1,pty]:1", "the host is missing or not a host name or address"},
    };
    for (const Case& c : cases) {
        host::NetAddress address;
        std::string error;
        EXPECT_EQ(host::parseNetAddress(c.name, address, error), NetParse::Bad) << c.name;
        EXPECT_NE(error.find(c.message), std::string::npos) << c.name << ": " << error;
    }
}

}  // namespace
