// The host's one blocking call: waits on the terminal, the serial line and the signal
// pipe together, for no longer than the machine asks and no longer than a simulated line
// needs until its next byte is due.
#pragma once

#include <poll.h>

#include "host/os/posix_file_system.h"
#include "host/os/signal_pipe.h"
#include "host/os/wait_driver.h"
#include "pc/host_interfaces.h"

namespace host {

class PollEventWait final : public pc::EventWait {
public:
    // driver: the line's own event loop (a network port), slept in instead of ppoll.
    PollEventWait(int terminalFd, pc::SerialPort& serial, SignalPipe& signals, pc::Clock& clock,
                  WaitDriver* driver = nullptr)
        : terminalFd_(terminalFd),
          serial_(serial),
          signals_(signals),
          clock_(clock),
          driver_(driver) {}
    // The terminal's own due time (a held Esc) limits the waits.
    void setTerminal(const pc::Terminal* terminal) { terminal_ = terminal; }
    // The files' batches are handed to the system when their time comes, also while
    // nothing is written (a download that stalls).
    void setFiles(PosixFileSystem* files) { files_ = files; }

    bool wait(uint32_t maxMicros, bool withSerial) override;
    bool waitForFile(uint32_t maxMicros, bool withSerial, int fd, bool writing) override;
    int takeTerminationRequest() override;

private:
    // fileFd: a file's descriptor to wait on for fileEvents as well, or -1.
    bool waitOn(uint32_t maxMicros, bool withSerial, int fileFd, short fileEvents);

    // The descriptors of one wait: the signal pipe first, then those there are (-1: not in).
    struct PollSet {
        pollfd fds[4];
        nfds_t count = 0;
        int fileIndex = -1;
        int terminalIndex = -1;
        int serialIndex = -1;
    };
    PollSet pollSet(int serialFd, int fileFd, short fileEvents) const;
    bool somethingHappened(const PollSet& set);
    void sleepWithoutLine(PollSet& set, uint64_t start, uint64_t timeout);

    int terminalFd_;
    pc::SerialPort& serial_;
    SignalPipe& signals_;
    pc::Clock& clock_;
    WaitDriver* driver_;
    const pc::Terminal* terminal_ = nullptr;
    PosixFileSystem* files_ = nullptr;
    // A descriptor that reports a hang-up stays readable for ever; it is left out of later
    // waits so that they still sleep.
    bool terminalGone_ = false;
    bool serialBroken_ = false;
};

}  // namespace host
