#include "host/script/script_terminal.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <lua.hpp>

#include "host/script/builtin_scripts.h"
#include "host/script/script_keys.h"
#include "host/terminal/status_line.h"
#include "pc/cp437.h"

namespace host {

namespace {

constexpr const char* kProgramName = "58zz-pc";
constexpr uint64_t kMicrosPerSecond = 1000000;
constexpr double kDefaultExpectSeconds = 10;
// The window text kept for a script that never looks at it: the newest this many bytes.
constexpr size_t kWindowKept = 256 * 1024;
// The device is ready once its prompt has come and the line has then been quiet this long:
// a device that answers both the opening of the line and the system's Esc has its second
// answer out before the script's first command (a download would take its tail as data).
constexpr uint64_t kReadyQuietMicros = 100000;
// How often the script is resumed in one look for keys, at most: a script that does
// nothing but read the screen in a loop still gives the system its turn.
constexpr int kResumesPerLook = 64;

const char* endedName(const pc::TransferProgress& t) {
    switch (t.end) {
        case pc::TransferEnd::Complete: return "normal";
        case pc::TransferEnd::Stopped: return "stopped";
        case pc::TransferEnd::Aborted: return "aborted";
        case pc::TransferEnd::ConnectionLost: return "line lost";
        case pc::TransferEnd::FileError: return t.upload ? "read error" : "write error";
    }
    return "aborted";
}

// The deadline that lies the given seconds after now; negative or NaN counts as none.
uint64_t after(pc::Clock& clock, double seconds) {
    const uint64_t now = clock.monotonicMicros();
    if (!(seconds > 0)) return now;
    if (seconds > 1e9) return UINT64_MAX;
    return now + static_cast<uint64_t>(seconds * kMicrosPerSecond);
}

std::string utf8Row(const uint8_t* cells, int row) {
    std::string line;
    for (int column = 0; column < pc::kScreenColumns; ++column) {
        char utf8[4];
        const uint8_t ch = cells[(row * pc::kScreenColumns + column) * 2];
        line.append(utf8, static_cast<size_t>(pc::cp437ToUtf8(ch == 0 ? ' ' : ch, utf8)));
    }
    while (!line.empty() && line.back() == ' ') line.pop_back();
    return line;
}

// One UTF-8 code point from text at i, or U+FFFD for a broken one.
char32_t nextCodePoint(const std::string& text, size_t& i) {
    const auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
    const uint8_t first = byte(i++);
    if (first < 0x80) return first;
    int more = first >= 0xF0 ? 3 : first >= 0xE0 ? 2 : first >= 0xC0 ? 1 : -1;
    if (more < 0) return 0xFFFD;
    char32_t cp = first & (0x3F >> more);
    for (; more > 0; --more) {
        if (i >= text.size() || (byte(i) & 0xC0) != 0x80) return 0xFFFD;
        cp = (cp << 6) | (byte(i++) & 0x3F);
    }
    return cp;
}

}  // namespace

// The zz functions: each finds its session in its first upvalue. Lua leaves a function by
// a long jump when it raises an error or yields, past any C++ destructor: so no object that
// owns memory is alive at a luaL_error or a yield; the work that needs one is done in a
// scope of its own first.
struct ScriptTerminal::Api {
    static ScriptTerminal& self(lua_State* L) {
        return *static_cast<ScriptTerminal*>(lua_touserdata(L, lua_upvalueindex(1)));
    }

    // Waits only in the script's own flow: a coroutine of the script's making would take
    // the yield for its own.
    static int yieldFor(lua_State* L, Wait wait, const char* what) {
        ScriptTerminal& s = self(L);
        if (L != s.script_ || !lua_isyieldable(L))
            return luaL_error(
                L,
                "%s waits for the system: call it from the script's main flow, not a coroutine of its own",
                what);
        s.wait_ = wait;
        return lua_yield(L, 0);
    }

    static int key(lua_State* L) {
        const char* name = luaL_checkstring(L, 1);
        pc::Key key;
        if (!scriptKey(name, key)) return luaL_error(L, "zz.key: no key is named '%s'", name);
        self(L).keys_.push_back(key);
        return yieldFor(L, Wait::Keys, "zz.key");
    }

    // Queues the keys of text; false, with the character the keyboard lacks, when there is
    // one (then nothing is queued).
    static bool queueTyped(ScriptTerminal& s, const char* bytes, size_t length, char32_t& lacking) {
        const std::string text(bytes, length);
        std::deque<pc::Key> typed;
        for (size_t i = 0; i < text.size();) {
            const char32_t cp = nextCodePoint(text, i);
            const int c = pc::unicodeToCp437(cp);
            if (c < 0 || c == 0) {
                lacking = cp;
                return false;
            }
            typed.push_back(pc::Key{static_cast<uint8_t>(c), 0});
        }
        s.keys_.insert(s.keys_.end(), typed.begin(), typed.end());
        return true;
    }

    static int type(lua_State* L) {
        size_t length = 0;
        const char* bytes = luaL_checklstring(L, 1, &length);
        char32_t lacking = 0;
        if (!queueTyped(self(L), bytes, length, lacking)) {
            char code[16];
            std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(lacking));
            return luaL_error(L, "zz.type: %s is no key of the PC keyboard", code);
        }
        return yieldFor(L, Wait::Keys, "zz.type");
    }

    // A pattern that string.find refuses is the script's error, at the line that gave it.
    static void checkPattern(lua_State* L, const char* what, const char* pattern) {
        lua_getglobal(L, "string");
        lua_getfield(L, -1, "find");
        lua_remove(L, -2);
        lua_pushliteral(L, "");
        lua_pushstring(L, pattern);
        // The message stays on the stack while the error is made of it.
        if (lua_pcall(L, 2, 0, 0) != LUA_OK) luaL_error(L, "%s: %s", what, lua_tostring(L, -1));
    }

    // The patterns are checked before they are taken; then the script waits.
    static void watchWindow(ScriptTerminal& s, std::vector<std::string> patterns, double seconds,
                            bool any) {
        s.patterns_ = std::move(patterns);
        s.waitAny_ = any;
        s.deadline_ = after(s.clock_, seconds);
        s.resumable_ = true;  // it may be there already
    }

    static int expect(lua_State* L) {
        const char* pattern = luaL_checkstring(L, 1);
        const double seconds = luaL_optnumber(L, 2, kDefaultExpectSeconds);
        checkPattern(L, "zz.expect", pattern);
        watchWindow(self(L), {pattern}, seconds, false);
        return yieldFor(L, Wait::Window, "zz.expect");
    }

    // zz._waitany({patterns}, seconds): the index of the first that matches, the match and
    // the window text up to its end; nil at the time-out.
    static int waitAny(lua_State* L) {
        constexpr const char* kWhat = "zz.upload/zz.download";
        luaL_checktype(L, 1, LUA_TTABLE);
        const double seconds = luaL_optnumber(L, 2, kDefaultExpectSeconds);
        const lua_Integer n = luaL_len(L, 1);
        for (lua_Integer i = 1; i <= n; ++i) {
            lua_geti(L, 1, i);
            checkPattern(L, kWhat, luaL_checkstring(L, -1));
            lua_pop(L, 1);
        }
        {
            std::vector<std::string> patterns;
            for (lua_Integer i = 1; i <= n; ++i) {
                lua_geti(L, 1, i);
                patterns.emplace_back(lua_tostring(L, -1));
                lua_pop(L, 1);
            }
            watchWindow(self(L), std::move(patterns), seconds, true);
        }
        return yieldFor(L, Wait::Window, kWhat);
    }

    static int sleep(lua_State* L) {
        ScriptTerminal& s = self(L);
        s.deadline_ = after(s.clock_, luaL_checknumber(L, 1));
        return yieldFor(L, Wait::Sleep, "zz.sleep");
    }

    // zz._quiet(seconds): until the screen has not changed for that long (the device's
    // answer to what went before has come), as an operator waits before the next command.
    static int quiet(lua_State* L) {
        ScriptTerminal& s = self(L);
        s.quietMicros_ = static_cast<uint64_t>(luaL_checknumber(L, 1) * kMicrosPerSecond);
        return yieldFor(L, Wait::Quiet, "zz.upload/zz.download");
    }

    static int screen(lua_State* L) {
        ScriptTerminal& s = self(L);
        lua_createtable(L, pc::kScreenRows, 0);
        for (int row = 0; row < pc::kScreenRows; ++row) {
            const std::string line = utf8Row(s.screen_.data(), row);
            lua_pushlstring(L, line.data(), line.size());
            lua_rawseti(L, -2, row + 1);
        }
        return 1;
    }

    static int status(lua_State* L) {
        ScriptTerminal& s = self(L);
        const std::string text = s.portKnown_ ? describePort(s.port_) : std::string();
        lua_pushlstring(L, text.data(), text.size());
        return 1;
    }

    // zz._transfers(): how many transfers have ended and begun so far.
    static int transfers(lua_State* L) {
        ScriptTerminal& s = self(L);
        lua_pushinteger(L, s.endedCount_);
        lua_pushinteger(L, s.begunCount_);
        return 2;
    }

    // zz._awaittransfer(ended, begun, seconds): the table of the next transfer's end once
    // more than `ended` have ended; nil when none has begun beyond `begun` in the seconds.
    static int awaitTransfer(lua_State* L) {
        ScriptTerminal& s = self(L);
        s.transferMark_ = static_cast<uint32_t>(luaL_checkinteger(L, 1));
        s.begunMark_ = static_cast<uint32_t>(luaL_checkinteger(L, 2));
        s.deadline_ = after(s.clock_, luaL_checknumber(L, 3));
        s.resumable_ = true;
        return yieldFor(L, Wait::TransferEnd, "zz.upload/zz.download");
    }

    static int lastLine(lua_State* L) {
        const std::string line = self(L).lastMessage();
        lua_pushlstring(L, line.data(), line.size());
        return 1;
    }

    // zz._report(text): a line for standard error at the end.
    static int report(lua_State* L) {
        self(L).errorLines_.emplace_back(luaL_checkstring(L, 1));
        return 0;
    }

    static int print(lua_State* L) {
        // Built in a Lua buffer: a __tostring that raises an error leaves nothing behind.
        const int n = lua_gettop(L);
        luaL_Buffer line;
        luaL_buffinit(L, &line);
        for (int i = 1; i <= n; ++i) {
            if (i > 1) luaL_addchar(&line, '\t');
            luaL_tolstring(L, i, nullptr);
            luaL_addvalue(&line);
        }
        luaL_pushresult(&line);
        size_t length = 0;
        const char* text = lua_tolstring(L, -1, &length);
        self(L).print_(std::string(text, length));
        return 0;
    }

    // os.exit(code): the session ends through the system's orderly exit, with the port and
    // the terminal put back, instead of the process ending inside Lua.
    static int exit(lua_State* L) {
        int code = kScriptEndedNormally;
        if (lua_isboolean(L, 1)) code = lua_toboolean(L, 1) ? 0 : 1;
        else if (!lua_isnoneornil(L, 1)) code = static_cast<int>(luaL_checkinteger(L, 1)) & 0xFF;
        self(L).exitCode_ = code;
        return yieldFor(L, Wait::Exit, "os.exit");
    }
};

ScriptTerminal::ScriptTerminal(pc::Terminal& inner, pc::Clock& clock, uint64_t waitMicros,
                               std::function<void(const std::string&)> print)
    : inner_(inner), clock_(clock), print_(std::move(print)), waitMicros_(waitMicros) {
    lua_ = luaL_newstate();
    luaL_openlibs(lua_);
    const auto setFunction = [this](const char* name, lua_CFunction f) {
        lua_pushlightuserdata(lua_, this);
        lua_pushcclosure(lua_, f, 1);
        lua_setfield(lua_, -2, name);
    };
    static constexpr struct {
        const char* name;
        lua_CFunction f;
    } kZz[] = {
        {"key", &Api::key},
        {"type", &Api::type},
        {"expect", &Api::expect},
        {"sleep", &Api::sleep},
        {"screen", &Api::screen},
        {"status", &Api::status},
        {"_waitany", &Api::waitAny},
        {"_transfers", &Api::transfers},
        {"_awaittransfer", &Api::awaitTransfer},
        {"_lastline", &Api::lastLine},
        {"_report", &Api::report},
        {"_quiet", &Api::quiet},
    };
    lua_newtable(lua_);
    for (const auto& f : kZz) setFunction(f.name, f.f);
    lua_setglobal(lua_, "zz");
    lua_pushglobaltable(lua_);
    setFunction("print", &Api::print);
    lua_pop(lua_, 1);
    lua_getglobal(lua_, "os");
    setFunction("exit", &Api::exit);
    lua_pop(lua_, 1);
    // zz.upload and zz.download, written in Lua over the functions above.
    if (luaL_loadbufferx(lua_, kScriptPrelude, std::strlen(kScriptPrelude), "=zz", "t") != LUA_OK ||
        lua_pcall(lua_, 0, 0, 0) != LUA_OK) {
        errorLines_.push_back(std::string(kProgramName) + ": " + lua_tostring(lua_, -1));
        lua_pop(lua_, 1);
    }
}

ScriptTerminal::~ScriptTerminal() {
    if (lua_ != nullptr) lua_close(lua_);
}

bool ScriptTerminal::loadFile(const std::string& path, const std::vector<std::string>& args,
                              std::string& error) {
    return load(luaL_loadfilex(lua_, path.c_str(), "t"), args, path, error);
}

bool ScriptTerminal::loadText(const std::string& name, const std::string& text,
                              const std::vector<std::string>& args, std::string& error) {
    return load(luaL_loadbufferx(lua_, text.data(), text.size(), ("=" + name).c_str(), "t"), args,
                name, error);
}

bool ScriptTerminal::load(int loaded, const std::vector<std::string>& args, const std::string& name,
                          std::string& error) {
    if (loaded != LUA_OK) {
        error = lua_tostring(lua_, -1);
        lua_pop(lua_, 1);
        return false;
    }
    name_ = name;
    // arg as the lua interpreter sets it: the script at 0, its arguments from 1.
    lua_createtable(lua_, static_cast<int>(args.size()), 1);
    lua_pushstring(lua_, name.c_str());
    lua_rawseti(lua_, -2, 0);
    for (size_t i = 0; i < args.size(); ++i) {
        lua_pushstring(lua_, args[i].c_str());
        lua_rawseti(lua_, -2, static_cast<lua_Integer>(i + 1));
    }
    lua_setglobal(lua_, "arg");
    script_ = lua_newthread(lua_);
    scriptRef_ = luaL_ref(lua_, LUA_REGISTRYINDEX);
    lua_xmove(lua_, script_, 1);  // the chunk
    for (const std::string& a : args) lua_pushstring(script_, a.c_str());
    startArgs_ = static_cast<int>(args.size());
    wait_ = Wait::Ready;
    deadline_ = clock_.monotonicMicros() + waitMicros_;
    return true;
}

// ---------------------------------------------------------------------------------------
// The terminal

bool ScriptTerminal::readKey(pc::Key& key) {
    if (inner_.readKey(key)) return true;  // the operator's own keys come first
    // One script key for each look: the system takes keys as a quick typist gives them,
    // and its keyboard buffer never overflows.
    if (gaveKey_) {
        gaveKey_ = false;
        return false;
    }
    step();
    if (keys_.empty()) return false;
    key = keys_.front();
    keys_.pop_front();
    gaveKey_ = true;
    return true;
}

void ScriptTerminal::present(const pc::ScreenImage& screen) {
    inner_.present(screen);
    window_.observe(screen);
    std::memcpy(screen_.data(), screen.cells, screen_.size());
    lastPresentMicros_ = clock_.monotonicMicros();
    if (wait_ == Wait::Window || wait_ == Wait::Ready) resumable_ = true;
}

void ScriptTerminal::presentStatus(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                                   const pc::StatusNotes& notes) {
    inner_.presentStatus(port, transfer, notes);
    if (!portKnown_ || port.revision != port_.revision) {
        port_ = port;
        portKnown_ = true;
    }
    if (transfer.revision == transferRevision_) return;
    using Phase = pc::TransferProgress::Phase;
    const auto going = [](Phase p) { return p == Phase::Starting || p == Phase::Running; };
    if (going(transfer.phase) && !going(transferPhase_)) {
        ++begunCount_;
        startingSeenMicros_ = clock_.monotonicMicros();
    }
    if (transfer.phase == Phase::Ended && transferPhase_ != Phase::Ended) {
        ended_ = transfer;
        ++endedCount_;
        if (wait_ == Wait::TransferEnd) resumable_ = true;
    }
    transferPhase_ = transfer.phase;
    transferRevision_ = transfer.revision;
}

uint64_t ScriptTerminal::dueMicros() const {
    const uint64_t inner = inner_.dueMicros();
    if (finished_ || script_ == nullptr) return inner;
    uint64_t mine = wait_ == Wait::Ready   ? std::min(deadline_, readyCheck_)
                    : wait_ == Wait::Quiet ? lastPresentMicros_ + quietMicros_
                                           : deadline_;
    const bool keysDone = wait_ == Wait::Keys && keys_.empty();
    if (!keys_.empty() || resumable_ || keysDone || wait_ == Wait::None) mine = 0;
    if (wait_ == Wait::Exit) mine = UINT64_MAX;
    return std::min(inner, mine);
}

bool ScriptTerminal::takeQuitRequest() {
    const bool operatorQuit = inner_.takeQuitRequest();
    if (quitAsked_) {
        quitAsked_ = false;
        return true;
    }
    return operatorQuit;
}

std::vector<std::string> ScriptTerminal::takeErrorLines() {
    std::vector<std::string> lines;
    lines.swap(errorLines_);
    return lines;
}

// ---------------------------------------------------------------------------------------
// The script

void ScriptTerminal::step() {
    if (finished_ || script_ == nullptr) return;
    takeWindowLines();
    for (int round = 0; round < kResumesPerLook && !finished_; ++round) {
        int results = 0;
        if (!waitOver(results)) break;
        resume(results);
    }
    resumable_ = false;
}

void ScriptTerminal::resume(int results) {
    wait_ = Wait::None;
    deadline_ = UINT64_MAX;
    int returned = 0;
    const int rc = lua_resume(script_, lua_, results, &returned);
    if (rc == LUA_YIELD) {
        lua_pop(script_, returned);
        if (wait_ == Wait::Exit) finish(exitCode_);
        return;
    }
    if (rc == LUA_OK) {
        finish(kScriptEndedNormally);
        return;
    }
    const char* message = lua_tostring(script_, -1);
    errorLines_.push_back(std::string(kProgramName) + ": script error: " +
                          (message != nullptr ? message : "an error without a message"));
    finish(kScriptFailed);
}

bool ScriptTerminal::waitOver(int& results) {
    results = 0;
    const uint64_t now = clock_.monotonicMicros();
    switch (wait_) {
        case Wait::None: return true;
        case Wait::Ready: {
            const std::string text = windowPending();
            const size_t prompt = text.find('*');
            if (prompt != std::string::npos && now < lastPresentMicros_ + kReadyQuietMicros) {
                readyCheck_ = lastPresentMicros_ + kReadyQuietMicros;
                return false;
            }
            if (prompt != std::string::npos) {
                consumeWindow(text.size());
                results = startArgs_;
                return true;
            }
            if (now < deadline_) return false;
            const bool dsr = portKnown_ && port_.state == pc::PortState::Connected &&
                             (port_.lines & pc::kLineDsr) != 0;
            errorLines_.push_back(
                std::string(kProgramName) + ": the device was not ready within " +
                std::to_string(waitMicros_ / kMicrosPerSecond) + " s: " +
                (dsr ? "no prompt '*' from it"
                     : "DSR off (" + (portKnown_ ? describePort(port_) : std::string("no port")) +
                           ")"));
            finish(kScriptDeviceNotReady);
            return false;
        }
        case Wait::Keys: return keys_.empty();
        case Wait::Sleep: return now >= deadline_;
        case Wait::Quiet: return now >= lastPresentMicros_ + quietMicros_;
        case Wait::Window:
            // The window's text changes only with a screen the system presents: between
            // two, a look for a key is no reason to match it again.
            if (resumable_ && matchWindow(results)) return true;
            if (now < deadline_) return false;
            consumeWindow(windowPending().size());
            lua_pushnil(script_);
            results = 1;
            return true;
        case Wait::TransferEnd:
            if (endedCount_ > transferMark_) {
                pushTransfer();
                results = 1;
                return true;
            }
            if (begunCount_ > begunMark_) {
                deadline_ = UINT64_MAX;  // it has begun: its end comes, however long it takes
                return false;
            }
            if (now < deadline_) return false;
            lua_pushnil(script_);
            results = 1;
            return true;
        case Wait::Exit: return false;
    }
    return false;
}

bool ScriptTerminal::matchWindow(int& results) {
    const std::string text = windowPending();
    for (size_t i = 0; i < patterns_.size(); ++i) {
        lua_getglobal(lua_, "string");
        lua_getfield(lua_, -1, "find");
        lua_remove(lua_, -2);
        lua_pushlstring(lua_, text.data(), text.size());
        lua_pushstring(lua_, patterns_[i].c_str());
        const int base = lua_gettop(lua_) - 3;
        if (lua_pcall(lua_, 2, LUA_MULTRET, 0) != LUA_OK) {
            lua_settop(lua_, base);
            continue;  // checked when the script gave it
        }
        const int found = lua_gettop(lua_) - base;
        if (found < 2 || lua_isnil(lua_, base + 1)) {
            lua_settop(lua_, base);
            continue;
        }
        const size_t start = static_cast<size_t>(lua_tointeger(lua_, base + 1));
        const size_t end = static_cast<size_t>(lua_tointeger(lua_, base + 2));
        const std::string whole = text.substr(start - 1, end + 1 - start);
        if (waitAny_) {
            lua_pushinteger(script_, static_cast<lua_Integer>(i + 1));
            lua_pushlstring(script_, whole.data(), whole.size());
            lua_pushlstring(script_, text.data(), end);
            results = 3;
        } else if (found > 2) {
            // The captures, as string.match gives them.
            for (int c = base + 3; c <= base + found; ++c) lua_pushvalue(lua_, c);
            lua_xmove(lua_, script_, found - 2);
            results = found - 2;
        } else {
            lua_pushlstring(script_, whole.data(), whole.size());
            results = 1;
        }
        lua_settop(lua_, base);
        consumeWindow(end);
        return true;
    }
    return false;
}

void ScriptTerminal::pushTransfer() {
    lua_createtable(script_, 0, 7);
    lua_pushboolean(script_, ended_.end == pc::TransferEnd::Complete);
    lua_setfield(script_, -2, "ok");
    lua_pushstring(script_, endedName(ended_));
    lua_setfield(script_, -2, "ended");
    lua_pushinteger(script_, ended_.lines);
    lua_setfield(script_, -2, "lines");
    lua_pushinteger(script_, static_cast<lua_Integer>(ended_.bytes));
    lua_setfield(script_, -2, "bytes");
    // The transfer's own time, from its first data to its end, as the system counted it.
    lua_pushnumber(script_, static_cast<double>(ended_.endMicros -
                                                std::min(ended_.startMicros, ended_.endMicros)) /
                                kMicrosPerSecond);
    lua_setfield(script_, -2, "seconds");
    // The system's pause between the command and the data (an upload's, after S6).
    const uint64_t begun = std::min(startingSeenMicros_, ended_.startMicros);
    lua_pushnumber(script_, static_cast<double>(ended_.startMicros - begun) / kMicrosPerSecond);
    lua_setfield(script_, -2, "pause");
    const std::string message = lastMessage();
    lua_pushlstring(script_, message.data(), message.size());
    lua_setfield(script_, -2, "message");
    if (!ended_.reason.empty()) {
        lua_pushstring(script_, ended_.reason.c_str());
        lua_setfield(script_, -2, "reason");
    }
}

// ---------------------------------------------------------------------------------------
// The message window's text since the last match

void ScriptTerminal::takeWindowLines() {
    for (std::string& line : window_.takeCompleted()) {
        if (currentUsed_ > 0) {
            line.erase(0, std::min(currentUsed_, line.size()));
            currentUsed_ = 0;
        }
        windowSeen_ += line;
        windowSeen_ += '\n';
        if (line.find_first_not_of(' ') != std::string::npos) lastLine_ = line;
    }
    if (windowSeen_.size() > kWindowKept) windowSeen_.erase(0, windowSeen_.size() - kWindowKept);
}

std::string ScriptTerminal::windowPending() const {
    const std::string current = window_.currentLine();
    return windowSeen_ + current.substr(std::min(currentUsed_, current.size()));
}

void ScriptTerminal::consumeWindow(size_t end) {
    if (end <= windowSeen_.size()) {
        windowSeen_.erase(0, end);
        return;
    }
    currentUsed_ += end - windowSeen_.size();
    windowSeen_.clear();
}

std::string ScriptTerminal::lastMessage() const {
    const std::string current = window_.currentLine();
    if (current.find_first_not_of(' ') != std::string::npos) return current;
    return lastLine_;
}

void ScriptTerminal::finish(int status) {
    finished_ = true;
    status_ = status;
    quitAsked_ = true;
    keys_.clear();
    wait_ = Wait::Exit;
}

// ---------------------------------------------------------------------------------------

std::unique_ptr<ScriptedSession> startScript(const ScriptRequest& request, pc::Terminal& inner,
                                             pc::Clock& clock,
                                             std::function<void(const std::string&)> print,
                                             std::string& error, int& status) {
    auto session =
        std::make_unique<ScriptTerminal>(inner, clock, request.waitMicros, std::move(print));
    bool loaded = false;
    switch (request.kind) {
        case ScriptRequest::Kind::File:
            loaded = session->loadFile(request.file, request.args, error);
            // luaL_loadfile names a file it cannot open or read with "cannot ..."; that is the
            // command line's fault, a script that does not compile the script's.
            status = error.rfind("cannot ", 0) == 0 ? 2 : kScriptFailed;
            break;
        case ScriptRequest::Kind::Upload: {
            char offset[8];
            std::snprintf(offset, sizeof offset, "%04X", request.offset);
            loaded = session->loadText(
                "--upload", kUploadScript,
                {request.file, offset, request.reportTransfer ? "report" : ""}, error);
            status = kScriptFailed;
            break;
        }
        case ScriptRequest::Kind::Download:
            loaded = session->loadText("--download", kDownloadScript,
                                       {request.file, "", request.reportTransfer ? "report" : ""},
                                       error);
            status = kScriptFailed;
            break;
        case ScriptRequest::Kind::None:
            error = "no script";
            status = 2;
            break;
    }
    if (!loaded) return nullptr;
    status = 0;
    return session;
}

const char* scriptsMissing() { return nullptr; }

}  // namespace host
