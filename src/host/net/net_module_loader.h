// Finding and loading the network port module (see net_module.h). It is loaded by its
// absolute path only, worked out from where the running program stands: never by a bare
// name that the dynamic linker would look up in LD_LIBRARY_PATH or elsewhere.
#pragma once

#include <string>

#include "host/net/net_module.h"

namespace host {

// Where the module fileName of a program at executablePath (its real path) is: beside the
// program when it is there (the build tree); else <prefix>/<libDir>/58zz-pc/fileName for a
// program in <prefix>/<binDir>, whatever prefix it was installed or packaged under (an
// absolute libDir is taken as it is); else beside the program, where it is missing. ""
// when executablePath is not known.
std::string netModulePath(const std::string& executablePath, const std::string& binDir,
                          const std::string& libDir, const std::string& fileName);

// Loads the module at path (absolute) and returns its entry when it is of this build;
// nullptr with the reason in error. A module that is taken stays loaded until the program
// ends: the ports it makes run its code.
const NetModuleEntry* loadNetModule(const std::string& path, std::string& error);

}  // namespace host
