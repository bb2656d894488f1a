// The Lua text compiled into the program: zz.upload and zz.download over the engine's
// own functions, and the scripts behind --upload and --download.
#pragma once

namespace host {

extern const char* const kScriptPrelude;
// arg[1]: the file; arg[2]: the offset, four hexadecimal digits; arg[3] "report": the
// transfer's end is said on standard error at the end.
extern const char* const kUploadScript;
// arg[1]: the file; arg[3] as for the upload.
extern const char* const kDownloadScript;

}  // namespace host
