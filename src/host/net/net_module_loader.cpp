/*
 * Works out where the network port module lies and loads it, handing out its entry only when
 * interface number and build text both match this program's. netModulePath() gives "" for an
 * unknown program path, which loadNetModule() refuses with a message of its own, so its result can
 * be passed straight on.
 */
#include "host/net/net_module_loader.h"

#include <dlfcn.h>
#include <sys/stat.h>

#include <cstring>

#include "host/os/file_lookup.h"

namespace host {

namespace {

bool isFile(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// dlerror() clears the error it returns, so this gives the reason once and has to be called right
// after the dl function that failed.
std::string lastError() {
    const char* text = ::dlerror();
    return text != nullptr ? text : "unknown error";
}

}  // namespace

std::string netModulePath(const std::string& executablePath, const std::string& binDir,
                          const std::string& libDir, const std::string& fileName) {
    if (executablePath.empty() || executablePath.front() != '/') return "";
    // The slash is kept: "/opt/bin/prog" gives "/opt/bin/" and the file name.
    const std::string beside =
        executablePath.substr(0, executablePath.find_last_of('/') + 1) + fileName;
    if (isFile(beside)) return beside;
    const std::string relative = libDir + "/58zz-pc/" + fileName;
    // An absolute libDir is returned without a look at the disk; a module missing there shows when
    // it is loaded.
    if (!libDir.empty() && libDir.front() == '/') return relative;
    const std::string installed = installedPath(executablePath, binDir, relative);
    return installed.empty() ? beside : installed;
}

const NetModuleEntry* loadNetModule(const std::string& path, std::string& error) {
    if (path.empty() || path.front() != '/') {
        error = "the network port module cannot be found: the program's own path is not known";
        return nullptr;
    }
    // RTLD_NOW: a module that lacks a library or a symbol fails here, with the reason, and
    // not in the middle of a session.
    void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        error = "the network port module cannot be loaded: " + lastError();
        return nullptr;
    }
    using EntryPoint = const NetModuleEntry* (*)();
    auto entryPoint = reinterpret_cast<EntryPoint>(::dlsym(module, ZZ_NET_MODULE_ENTRY));
    const NetModuleEntry* entry = entryPoint != nullptr ? entryPoint() : nullptr;
    if (entry == nullptr) {
        // Only a missing symbol leaves a dlerror() text; an entry point that returned null has set
        // none.
        error = path + " is no network port module of this program: " +
                (entryPoint == nullptr ? lastError() : std::string("it has no entry"));
    } else if (entry->interface != kNetModuleInterface) {
        // The interface number is compared before build is read, since a module with another
        // number may lay out the rest of the entry differently.
        error = path + " is a network port module of another build (interface " +
                std::to_string(entry->interface) + "; this program: " +
                std::to_string(kNetModuleInterface) +
                "): install the program and its module from the same build";
    } else if (entry->build == nullptr || std::strcmp(entry->build, kNetModuleBuild) != 0) {
        // The build text belongs to the module, so it is copied into the message before the module
        // is closed. The comparison is by content, as program and module each have their own
        // string.
        error = path + " is a network port module of another build (" +
                (entry->build != nullptr ? entry->build : "unnamed") + "; this program: " +
                kNetModuleBuild + "): install the program and its module from the same build";
    } else {
        return entry;
    }
    ::dlclose(module);
    return nullptr;
}

}  // namespace host
