#include "host/os/poll_event_wait.h"

#include <csignal>
#include <poll.h>

namespace host {

namespace {

constexpr short kTrouble = POLLHUP | POLLERR | POLLNVAL;

bool onlyTrouble(const pollfd& p) {
    return (p.revents & kTrouble) != 0 && (p.revents & POLLIN) == 0;
}

timespec toTimespec(uint64_t micros) {
    return timespec{static_cast<time_t>(micros / 1000000),
                    static_cast<long>(micros % 1000000) * 1000};
}

}  // namespace

bool PollEventWait::wait(uint32_t maxMicros, bool withSerial) {
    return waitOn(maxMicros, withSerial, -1, 0);
}

bool PollEventWait::waitForFile(uint32_t maxMicros, bool withSerial, int fd, bool writing) {
    if (fd < 0) return pc::EventWait::waitForFile(maxMicros, withSerial, fd, writing);
    return waitOn(maxMicros, withSerial, fd, writing ? POLLOUT : POLLIN);
}

bool PollEventWait::waitOn(uint32_t maxMicros, bool withSerial, int fileFd, short fileEvents) {
    const uint64_t start = clock_.monotonicMicros();
    uint64_t timeout = maxMicros;
    bool dueCuts = false;  // the line or the terminal has something due before the time is up
    const int serialFd = withSerial ? serial_.waitFd() : -1;
    const auto limitTo = [&](uint64_t due) {
        if (due == UINT64_MAX) return;
        const uint64_t untilDue = due > start ? due - start : 0;
        if (untilDue <= timeout) {
            timeout = untilDue;
            dueCuts = true;
        }
    };
    if (withSerial) limitTo(serial_.dueMicros());
    if (terminal_ != nullptr) limitTo(terminal_->dueMicros());
    // A batch that comes due only shortens the wait: it is written here, and is nothing
    // new for the machine.
    const uint64_t filesDue = files_ != nullptr ? files_->dueMicros() : UINT64_MAX;
    if (filesDue != UINT64_MAX) {
        const uint64_t untilDue = filesDue > start ? filesDue - start : 0;
        if (untilDue < timeout) timeout = untilDue;
    }

    PollSet set = pollSet(serialFd, fileFd, fileEvents);
    timespec ts = toTimespec(timeout);
    // The time is up (new only if the line's due time came), or a signal interrupted it.
    const int ready = driver_ != nullptr ? driver_->poll(set.fds, set.count, timeout, withSerial)
                                         : ppoll(set.fds, set.count, &ts, nullptr);
    if (filesDue != UINT64_MAX) files_->flushDue();
    if (ready <= 0) {
        serialBroken_ = false;
        return dueCuts || ready < 0;
    }
    if (somethingHappened(set) || set.serialIndex < 0) {
        serialBroken_ = false;
        return true;
    }

    // Only the port reported trouble (a device that went away). The first time the wait
    // ends, so that the port is looked at: it closes itself when it has gone. Should it stay
    // in trouble, the rest of the time is slept without it, so that a dead line never turns
    // the wait into a spin.
    if (!serialBroken_) {
        serialBroken_ = true;
        return true;
    }
    sleepWithoutLine(set, start, timeout);
    return true;
}

PollEventWait::PollSet PollEventWait::pollSet(int serialFd, int fileFd, short fileEvents) const {
    PollSet set;
    set.fds[set.count++] = pollfd{signals_.readFd(), POLLIN, 0};
    // The file goes before the line, so that a line in trouble can be left out without it.
    if (fileFd >= 0) {
        set.fileIndex = static_cast<int>(set.count);
        set.fds[set.count++] = pollfd{fileFd, fileEvents, 0};
    }
    if (terminalFd_ >= 0 && !terminalGone_) {
        set.terminalIndex = static_cast<int>(set.count);
        set.fds[set.count++] = pollfd{terminalFd_, POLLIN, 0};
    }
    if (serialFd >= 0) {
        set.serialIndex = static_cast<int>(set.count);
        set.fds[set.count++] = pollfd{serialFd, POLLIN, 0};
    }
    return set;
}

// What a wait that ended early found: a signal, a key, the file ready, bytes on the line;
// false when only the line reported trouble. A terminal that has gone ends the program.
bool PollEventWait::somethingHappened(const PollSet& set) {
    if (set.fds[0].revents != 0) signals_.drain();
    bool happened = set.fds[0].revents != 0;
    if (set.terminalIndex >= 0) {
        const pollfd& t = set.fds[set.terminalIndex];
        if ((t.revents & kTrouble) != 0) {
            // The terminal has gone (the window closed, the connection dropped): end the
            // program as a hang-up does, whether or not the signal came. A hang-up with
            // keys still unread counts too: what is left reads as the end of the input, so
            // waiting on for it would only spin. The dead descriptor is not watched again.
            terminalGone_ = true;
            signals_.requestTermination(SIGHUP);
        }
        if (t.revents != 0) happened = true;
    }
    // The file can go on, or has an error or a hang-up for its next read or write to find.
    if (set.fileIndex >= 0 && set.fds[set.fileIndex].revents != 0) happened = true;
    if (set.serialIndex >= 0) {
        const pollfd& s = set.fds[set.serialIndex];
        if (!onlyTrouble(s) && s.revents != 0) happened = true;
    }
    return happened;
}

// The rest of the wait's time, on everything but the line (which is last in the set).
void PollEventWait::sleepWithoutLine(PollSet& set, uint64_t start, uint64_t timeout) {
    const uint64_t spent = clock_.monotonicMicros() - start;
    if (spent >= timeout) return;
    const timespec ts = toTimespec(timeout - spent);
    ppoll(set.fds, static_cast<nfds_t>(set.serialIndex), &ts, nullptr);
    if (set.fds[0].revents != 0) signals_.drain();
}

int PollEventWait::takeTerminationRequest() { return signals_.takeTermination(); }

}  // namespace host
