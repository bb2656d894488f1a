// The seam between 58zz-pc and its network port module (58zz-pc-net.so), which holds the
// network ports and the gensio library they need, so that a session on a local port
// never maps gensio and the libraries it pulls in. The program loads the module only for
// a network port, by its absolute path, and asks it for this one entry point.
//
// The entry point is a C function that returns a table of the module's build and its
// factory. The factory hands C++ objects across, so the program takes only a module of
// its own build: same version, same interface, same compiler, same sanitizers.
#pragma once

#include <string>

#include "host/net/net_address.h"
#include "host/port/opened_port.h"
#include "version.h"

namespace pc {
class Clock;
}

namespace host {

// Bumped whenever NetModuleEntry or what its factory hands across changes.
#define ZZ_NET_MODULE_INTERFACE 1
constexpr int kNetModuleInterface = ZZ_NET_MODULE_INTERFACE;

// What the program and the module must agree on, as text for the message that refuses a
// module of another build.
#if defined(__SANITIZE_ADDRESS__)
#define ZZ_NET_MODULE_SANITIZERS ", AddressSanitizer"
#else
#define ZZ_NET_MODULE_SANITIZERS ""
#endif
#define ZZ_NET_MODULE_STRING(x) #x
#define ZZ_NET_MODULE_TEXT(x) ZZ_NET_MODULE_STRING(x)
inline constexpr const char* kNetModuleBuild =
    "58zz-pc " PROGRAM_VERSION ", network port interface " ZZ_NET_MODULE_TEXT(ZZ_NET_MODULE_INTERFACE) ", compiler "
    __VERSION__ ZZ_NET_MODULE_SANITIZERS;
#undef ZZ_NET_MODULE_TEXT
#undef ZZ_NET_MODULE_STRING
#undef ZZ_NET_MODULE_SANITIZERS

struct NetModuleEntry {
    int interface;      // kNetModuleInterface of the module's build: checked first
    const char* build;  // kNetModuleBuild of the module's build
    // openNetworkPort of network_ports.h, as the module makes it.
    OpenedPort (*open)(const std::string& name, const NetAddress& address,
                       const PortOptions& options, pc::Clock& clock, std::string& error);
};

}  // namespace host

// The module's one exported symbol.
#define ZZ_NET_MODULE_ENTRY "zz_net_module_entry"
extern "C" const host::NetModuleEntry* zz_net_module_entry();
