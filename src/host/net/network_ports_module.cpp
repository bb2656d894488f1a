// The network ports of a build with gensio, in the program: they are in the network port
// module (58zz-pc-net.so), which is loaded at the first question for them, so that a
// session on a local port never maps gensio. A module that is missing, does not load or
// is of another build makes the program refuse network ports with the reason.
#include "host/net/net_module_loader.h"
#include "host/net/network_ports.h"
#include "host/os/file_lookup.h"

namespace host {

namespace {

struct LoadedModule {
    const NetModuleEntry* entry = nullptr;
    std::string error;  // why there is none
};

// The module is the process's own, once loaded (the dynamic linker holds it until the
// end), so the outcome of loading it is kept for the process too.
const LoadedModule& netModule() {
    static const LoadedModule loaded = [] {
        LoadedModule module;
        const std::string path = netModulePath(runningExecutable(), INSTALL_BINDIR,
                                               INSTALL_LIBDIR, NET_MODULE_FILE);
        module.entry = loadNetModule(path, module.error);
        return module;
    }();
    return loaded;
}

}  // namespace

const char* networkPortsMissing() {
    const LoadedModule& module = netModule();
    return module.entry != nullptr ? nullptr : module.error.c_str();
}

OpenedPort openNetworkPort(const std::string& name, const NetAddress& address,
                           const PortOptions& options, pc::Clock& clock, std::string& error) {
    const LoadedModule& module = netModule();
    if (module.entry == nullptr) {
        error = name + ": " + module.error;
        return {};
    }
    return module.entry->open(name, address, options, clock, error);
}

}  // namespace host
