// A session whose operator is a script: the terminal the system sees wraps the session's
// own one (the screen or none) and adds the script's keys. A build with Lua makes it
// (script_terminal.cpp); one without names it and refuses it (scripts_none.cpp).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"

namespace host {

// The exit statuses of a scripted session, beside 1 (start-up failed) and 2 (usage).
constexpr int kScriptEndedNormally = 0;
constexpr int kScriptTransferFailed = 3;
constexpr int kScriptFailed = 4;
constexpr int kScriptDeviceNotReady = 5;

// What runs: a script file with its arguments, or one of the built-in scripts.
struct ScriptRequest {
    enum class Kind : uint8_t { None, File, Upload, Download };
    Kind kind = Kind::None;
    std::string file;               // the script, or the file to upload or download
    std::vector<std::string> args;  // a script file's arguments
    uint16_t offset = 0;            // --upload's offset on the device
    // How long the session waits for the device (DSR, then its prompt '*') before the
    // script begins.
    uint64_t waitMicros = 30'000'000;
    // --upload and --download say how their transfer ended on standard error at the end;
    // a headless session's terminal says it already, as it happens.
    bool reportTransfer = true;
};

class ScriptedSession : public pc::Terminal {
public:
    // True once the script has ended (returned, failed, os.exit, or the device wait ran
    // out): the session then leaves through the system's orderly exit.
    virtual bool finished() const = 0;
    // The session's exit status once finished.
    virtual int exitStatus() const = 0;
    // What is to be said on standard error at the end (a script's error, a transfer's
    // end), taken once.
    virtual std::vector<std::string> takeErrorLines() = 0;
};

// nullptr when this build runs scripts; else a message that says it has none, and why.
const char* scriptsMissing();

// The session for the request over the terminal inner; print takes each line the script
// prints. nullptr with a message in error and the exit status in status when the script
// cannot be loaded (2: a file that cannot be read, 4: a script that does not compile).
std::unique_ptr<ScriptedSession> startScript(const ScriptRequest& request, pc::Terminal& inner,
                                             pc::Clock& clock,
                                             std::function<void(const std::string&)> print,
                                             std::string& error, int& status);

}  // namespace host
