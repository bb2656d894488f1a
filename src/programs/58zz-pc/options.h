// The command line of 58zz-pc: what it asks for, read from argv without touching anything
// else, so that every spelling can be tried in a test.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace host {

enum class Command { Run, Help, Version, List, UsageError };

// The script a session runs instead of an operator: none, a file, or the built-in upload or
// download.
enum class ScriptKind { None, File, Upload, Download };

constexpr const char* kDefaultPort = "/dev/ttyS0";

struct Options {
    Command command = Command::Run;
    // Which port to open, as the user wrote it: a device path, rfc2217://HOST:PORT or
    // tcp://HOST:PORT. Whatever chooses and opens the port reads this one string.
    std::string port = kDefaultPort;
    bool portGiven = false;
    bool simulate = false;
    bool ignoreModemLines = false;
    // No screen even on a terminal: the message window's lines on standard output, the
    // port's state on standard error.
    bool headless = false;
    std::string logFile;  // empty: no log of what the device sends
    ScriptKind script = ScriptKind::None;
    std::string scriptFile;               // the script, or the file to upload or download
    std::vector<std::string> scriptArgs;  // after --script FILE: the script's arguments
    uint16_t offset = 0;                  // --offset, for --upload
    bool offsetGiven = false;
    bool force = false;       // --download may overwrite its file
    double waitSeconds = 30;  // --wait: for the device, before the script begins
    bool waitGiven = false;
    std::string error;  // with UsageError: what was wrong, without the program's name
};

// Reads the options after argv[0]. The port may come as the first argument that is no
// option, or as -p/--port; "--" ends the options.
Options parseOptions(int argc, const char* const* argv);

}  // namespace host
