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

    pollfd fds[4];
    nfds_t count = 0;
    fds[count++] = pollfd{signals_.readFd(), POLLIN, 0};
    // The file goes before the line, so that a line in trouble can be left out below
    // without it.
    int fileIndex = -1;
    if (fileFd >= 0) {
        fileIndex = static_cast<int>(count);
        fds[count++] = pollfd{fileFd, fileEvents, 0};
    }
    int terminalIndex = -1;
    if (terminalFd_ >= 0 && !terminalGone_) {
        terminalIndex = static_cast<int>(count);
        fds[count++] = pollfd{terminalFd_, POLLIN, 0};
    }
    int serialIndex = -1;
    if (serialFd >= 0) {
        serialIndex = static_cast<int>(count);
        fds[count++] = pollfd{serialFd, POLLIN, 0};
    }

    timespec ts = toTimespec(timeout);
    // The time is up (new only if the line's due time came), or a signal interrupted it.
    const int ready = driver_ != nullptr ? driver_->poll(fds, count, timeout, withSerial)
                                         : ppoll(fds, count, &ts, nullptr);
    if (filesDue != UINT64_MAX) files_->flushDue();
    if (ready <= 0) {
        serialBroken_ = false;
        return dueCuts || ready < 0;
    }

    if (fds[0].revents != 0) signals_.drain();
    bool somethingHappened = fds[0].revents != 0;
    if (terminalIndex >= 0) {
        const pollfd& t = fds[terminalIndex];
        if (onlyTrouble(t)) {
            // The terminal has gone (the window closed, the connection dropped): end the
            // program as a hang-up does. The dead descriptor is not watched again.
            terminalGone_ = true;
            signals_.requestTermination(SIGHUP);
        }
        if (t.revents != 0) somethingHappened = true;
    }
    // The file can go on, or has an error or a hang-up for its next read or write to find.
    if (fileIndex >= 0 && fds[fileIndex].revents != 0) somethingHappened = true;
    if (serialIndex >= 0) {
        const pollfd& s = fds[serialIndex];
        if (!onlyTrouble(s) && s.revents != 0) somethingHappened = true;
    }
    if (somethingHappened || serialIndex < 0) {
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
    const uint64_t spent = clock_.monotonicMicros() - start;
    if (spent >= timeout) return true;
    ts = toTimespec(timeout - spent);
    ppoll(fds, static_cast<nfds_t>(serialIndex), &ts, nullptr);
    if (fds[0].revents != 0) signals_.drain();
    return true;
}

int PollEventWait::takeTerminationRequest() {
    return signals_.takeTermination();
}

}  // namespace host
