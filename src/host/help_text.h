// What 58zz-pc --help and a wrong command line print.
#pragma once

#include <cstdio>

namespace host {

constexpr const char* kProgramName = "58zz-pc";

void printUsage(FILE* out);
// sampleFolder: where the installed sample menu is looked for.
void printHelp(FILE* out, const char* sampleFolder);

}  // namespace host
