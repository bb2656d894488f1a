// The Lua engine of a scripted session.
//
// A ScriptTerminal is the terminal the system sees: it forwards everything to the
// session's own terminal (the screen, or none) and plays the operator from a Lua 5.4
// script. The script runs as a coroutine, resumed only when the system looks for a key
// (readKey, at its service points), so the system stays single-threaded and keeps its
// timing: zz.key and zz.type queue keys, which the system takes one per look; zz.expect,
// zz.sleep and the transfer calls yield until their condition holds or their time runs
// out, and dueMicros() tells the event wait when that is, so nothing spins.
//
// Before the script's first line the session waits for the device: DSR on (the system
// then sends Esc) and its prompt '*' in the message window, with the line quiet for a
// moment after it, for the wait given; a device that is not ready by then ends the session
// with kScriptDeviceNotReady. What the device sent until then is no script's to expect.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "host/headless/window_text.h"
#include "host/script/script_session.h"

struct lua_State;

namespace host {

class ScriptTerminal final : public ScriptedSession {
public:
    // print: where the script's print goes, a line at a time (without its line end).
    ScriptTerminal(pc::Terminal& inner, pc::Clock& clock, uint64_t waitMicros,
                   std::function<void(const std::string&)> print);
    ~ScriptTerminal() override;
    ScriptTerminal(const ScriptTerminal&) = delete;
    ScriptTerminal& operator=(const ScriptTerminal&) = delete;

    // The script: a file (named in errors by its path) or text compiled into the program,
    // with the arguments the script finds in arg[1..] and in `...`. False with the reason.
    bool loadFile(const std::string& path, const std::vector<std::string>& args,
                  std::string& error);
    bool loadText(const std::string& name, const std::string& text,
                  const std::vector<std::string>& args, std::string& error);

    // pc::Terminal
    bool readKey(pc::Key& key) override;
    void present(const pc::ScreenImage& screen) override;
    void bell() override { inner_.bell(); }
    int waitFd() const override { return inner_.waitFd(); }
    uint64_t dueMicros() const override;
    bool takeQuitRequest() override;
    void presentStatus(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                       const pc::StatusNotes& notes) override;

    // ScriptedSession
    bool finished() const override { return finished_; }
    int exitStatus() const override { return status_; }
    std::vector<std::string> takeErrorLines() override;

    // For the zz functions (script_terminal.cpp).
    enum class Wait : uint8_t { None, Ready, Keys, Sleep, Quiet, Window, TransferEnd, Exit };
    struct Api;

private:
    bool load(int loaded, const std::vector<std::string>& args, const std::string& name,
              std::string& error);
    // Resumes the script as long as what it waits for is there.
    void step();
    void resume(int results);
    // Whether the wait is over, with its results pushed on the script's stack (their count
    // in results): the condition held, or its time ran out.
    bool waitOver(int& results);
    bool matchWindow(int& results);
    void takeWindowLines();
    std::string windowPending() const;
    void consumeWindow(size_t end);
    // The system's last message: the window's current line, or the last line with text.
    std::string lastMessage() const;
    void pushTransfer();
    void finish(int status);

    pc::Terminal& inner_;
    pc::Clock& clock_;
    std::function<void(const std::string&)> print_;
    lua_State* lua_ = nullptr;
    lua_State* script_ = nullptr;  // the coroutine
    int scriptRef_ = -1;
    std::string name_;
    uint64_t waitMicros_;
    int startArgs_ = 0;  // the script's arguments, on its stack until it starts

    std::deque<pc::Key> keys_;
    bool gaveKey_ = false;  // a script key went out on this look for keys
    Wait wait_ = Wait::Ready;
    uint64_t deadline_ = UINT64_MAX;
    uint64_t quietMicros_ = 0;           // Quiet: how long the screen must stay unchanged
    std::vector<std::string> patterns_;  // Window: any of these
    bool waitAny_ = false;               // Window: give the index, the match and the text
    int exitCode_ = 0;                   // Exit: os.exit's code
    bool resumable_ = false;             // what the script waits for may be there
    bool quitAsked_ = false;
    bool finished_ = false;
    int status_ = kScriptEndedNormally;
    std::vector<std::string> errorLines_;

    // The message window: lines completed since the last match (each with its line end),
    // and how much of the current line a match has used already.
    WindowText window_;
    std::string windowSeen_;
    size_t currentUsed_ = 0;
    std::string lastLine_;  // the last line of the window with text on it
    std::array<uint8_t, pc::kScreenBytes> screen_{};
    uint64_t lastPresentMicros_ = 0;    // when the screen last changed
    uint64_t readyCheck_ = UINT64_MAX;  // Ready: when to look again whether the line is quiet

    // The port and the transfers as the system reports them.
    pc::PortStatus port_;
    bool portKnown_ = false;
    pc::TransferProgress transfer_;
    pc::TransferProgress ended_;  // the last one that ended
    uint32_t transferRevision_ = UINT32_MAX;
    pc::TransferProgress::Phase transferPhase_ = pc::TransferProgress::Phase::None;
    uint32_t endedCount_ = 0;
    uint32_t begunCount_ = 0;
    uint32_t transferMark_ = 0;        // TransferEnd: the count of ends before it
    uint32_t begunMark_ = 0;           // and of transfers begun
    uint64_t startingSeenMicros_ = 0;  // when the last one was seen to begin
};

}  // namespace host
