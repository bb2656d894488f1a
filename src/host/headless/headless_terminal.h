// The terminal of a session without a screen (no terminal, or --headless): the system runs
// as usual, and what a screen would show goes out as plain lines. No escape sequence,
// no ncurses.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/window_text.h"
#include "host/os/signal_pipe.h"
#include "host/terminal/status_line.h"
#include "pc/host_interfaces.h"

namespace host {

class HeadlessTerminal final : public pc::Terminal {
public:
    // The message window's lines go to out, each once when it is complete and flushed with
    // it; the port's state, each change of it, the notes of the status row and the end of
    // each transfer go to err, prefixed with the program's name. With signals, a
    // termination request (SIGTERM, SIGINT, SIGHUP, SIGQUIT) is taken as the operator's
    // quit key, the system's orderly way out (the port put back, exit status 0); the event
    // wait must then leave them to this terminal (SignalsToTerminal).
    HeadlessTerminal(std::FILE* out, std::FILE* err, SignalPipe* signals = nullptr);

    // No keys of its own: a key source wraps this terminal.
    bool readKey(pc::Key& key) override {
        (void)key;
        return false;
    }
    void present(const pc::ScreenImage& screen) override;
    void bell() override {}
    bool takeQuitRequest() override;
    void presentStatus(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                       const pc::StatusNotes& notes) override;

    // At the end of the session: the window's unfinished line (a parting message of the
    // system that no line end followed), to out as the last line.
    void finish();
    // What to print after the session, as the screen's terminal gives it (StatusLine).
    std::vector<std::string> exitLines() const { return status_.exitLines(); }
    // The window's text as followed so far (its unfinished line, for one).
    const WindowText& windowText() const { return window_; }

    // The line printed at a transfer's end, without the program's name:
    // "upload part.hex: 201 lines, 8812 bytes, ended normally".
    static std::string transferEndLine(const pc::TransferProgress& transfer);

private:
    void say(const std::string& text);

    std::FILE* out_;
    std::FILE* err_;
    SignalPipe* signals_;
    WindowText window_;
    StatusLine status_;
    bool havePort_ = false;
    std::string portText_;
    uint32_t portRevision_ = 0;
    uint32_t notesRevision_ = 0;
    std::string noteText_[4];
    uint32_t transferRevision_ = 0;
    bool transferReported_ = true;
};

// The event wait of a session whose terminal takes the termination requests (a
// HeadlessTerminal given the signals): the wait of the host, whose requests it leaves to
// the terminal.
class SignalsToTerminal final : public pc::EventWait {
public:
    explicit SignalsToTerminal(pc::EventWait& events) : events_(events) {}
    bool wait(uint32_t maxMicros, bool withSerial) override {
        return events_.wait(maxMicros, withSerial);
    }
    bool waitForFile(uint32_t maxMicros, bool withSerial, int fd, bool writing) override {
        return events_.waitForFile(maxMicros, withSerial, fd, writing);
    }
    int takeTerminationRequest() override { return 0; }

private:
    pc::EventWait& events_;
};

}  // namespace host
