// A network port module of another build, for the loader's tests: the right entry point,
// a build the program does not take, and no factory.
#include "host/net/net_module.h"

namespace {

constexpr host::NetModuleEntry kEntry{host::kNetModuleInterface, "58zz-pc 0.0.1, another build",
                                      nullptr};

}  // namespace

extern "C" __attribute__((visibility("default"))) const host::NetModuleEntry* zz_net_module_entry() {
    return &kEntry;
}
