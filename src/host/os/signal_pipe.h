// The signals the program answers, turned into events: SIGTERM, SIGHUP, SIGINT and SIGQUIT
// are termination requests; SIGWINCH is a resize, and so is SIGCONT (a redraw after a stop).
// The handlers only record the signal and write a byte to a pipe, which wakes up the event
// wait; the orderly exit then runs at the machine's next service point. The previous
// handlers come back when the object goes.
//
// Should the program not get to its orderly exit (it hangs), the third termination request
// puts the terminal back from within the handler, with async-signal-safe calls only, and
// ends the process.
#pragma once

#include <csignal>
#include <termios.h>

namespace host {

class SignalPipe {
public:
    SignalPipe();
    ~SignalPipe();
    SignalPipe(const SignalPipe&) = delete;
    SignalPipe& operator=(const SignalPipe&) = delete;

    // Readable when a signal has arrived; drain() empties it.
    int readFd() const { return fds_[0]; }
    void drain();

    // The first termination request not yet taken (its signal number), or 0.
    int takeTermination();
    // Asks for a termination as a signal would (a fatal host error, the terminal gone).
    void requestTermination(int signal);
    // True once after one or more SIGWINCH or SIGCONT.
    bool takeResize();

    // What the last-resort path writes and restores: the terminal's original settings on
    // fd, and a byte string (leaving the alternate screen, cursor visible, attributes off).
    // The string must stay alive as long as this object; nullptr clears the path.
    void setEmergencyRestore(int fd, const termios* settings, const char* bytes);

private:
    int fds_[2] = {-1, -1};
    static constexpr int kSignals[] = {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGWINCH, SIGCONT};
    struct sigaction previous_[sizeof kSignals / sizeof kSignals[0]]{};
};

// Ignores SIGPIPE and SIGXFSZ for the rest of the process, set once at the start of a
// program. A write to a pipe or socket whose reader has gone then fails with EPIPE, and one
// past the file size limit (ulimit -f) with EFBIG, on the program's own paths for write
// errors (a download's file, the log, a network port), instead of ending the process with
// the terminal left raw. Nothing this process starts inherits it: it starts no programs.
void ignoreWriteSignals();

}  // namespace host
