// A build without Lua: the script options are named and refused.
#include "host/script/script_session.h"

namespace host {

const char* scriptsMissing() {
    return "this build has no scripted sessions (--script, --upload, --download): built without liblua5.4-dev";
}

std::unique_ptr<ScriptedSession> startScript(const ScriptRequest&, pc::Terminal&, pc::Clock&,
                                             std::function<void(const std::string&)>,
                                             std::string& error, int& status) {
    error = scriptsMissing();
    status = 2;
    return nullptr;
}

}  // namespace host
