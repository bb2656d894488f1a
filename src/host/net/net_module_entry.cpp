// The entry point of the network port module (58zz-pc-net.so): the gensio network ports
// of network_ports_gensio.cpp, handed to the program that loaded the module.
#include "host/net/net_module.h"
#include "host/net/network_ports.h"

namespace {

constexpr host::NetModuleEntry kEntry{host::kNetModuleInterface, host::kNetModuleBuild,
                                      &host::openNetworkPort};

}  // namespace

extern "C" __attribute__((visibility("default"))) const host::NetModuleEntry* zz_net_module_entry() {
    return &kEntry;
}
