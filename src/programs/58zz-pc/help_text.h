// What 58zz-pc --help and a wrong command line print.
#pragma once

#include <cstdio>

namespace host {

constexpr const char* kProgramName = "58zz-pc";

void printUsage(FILE* out);
// sampleFolder: where the installed sample menu is looked for; networkMissing: why this
// build has no network ports, or nullptr when it has them.
void printHelp(FILE* out, const char* sampleFolder, const char* networkMissing,
               const char* scriptsMissing = nullptr);

}  // namespace host
