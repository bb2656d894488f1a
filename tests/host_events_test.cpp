/*
 * Checks how signals, keys, received bytes, due times and file batches end a wait, using real
 * signals and pipes. A pipe plays the terminal or the serial line, and its write end decides
 * whether there is input or a hangup. Whatever should end the wait is set up before wait is
 * called, so a single thread is enough, and a wait that misses it runs into its timeout.
 * Termination requests are recorded by the SignalPipe or the wait and are cleared when taken.
 */
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "host/os/poll_event_wait.h"
#include "host/os/signal_pipe.h"
#include "host/os/system_clock.h"

namespace {

// A line whose next byte is due at a chosen moment, as a simulated line reports it.
class DueLine final : public pc::SerialPort {
public:
    // The defaults make the line silent: no byte is ever due and there is no descriptor to poll,
    // so a test sets just the one source it is about.
    uint64_t due = UINT64_MAX;
    int fd = -1;
    void configure(const pc::LineSettings&) override {}
    void setModemControl(bool, bool) override {}
    uint8_t modemLines() override { return 0; }
    bool readByte(uint8_t&) override { return false; }
    void transmit(uint8_t) override {}
    bool transmitterIdle() override { return true; }
    int waitFd() const override { return fd; }
    uint64_t dueMicros() override { return due; }
    const pc::PortStatus& status() override { return status_; }
    std::span<const uint8_t> heldBytes() override { return {}; }
    void dropHeld(size_t) override {}
    uint64_t transmitterIdleMicros() override { return 0; }

private:
    pc::PortStatus status_;
};

struct Pipe {
    int fds[2] = {-1, -1};
    // EXPECT and not ASSERT, because a fatal assertion returns from its function and cannot be
    // used in a constructor.
    Pipe() { EXPECT_EQ(pipe2(fds, O_CLOEXEC), 0); }
    ~Pipe() {
        closeWriter();
        if (fds[0] >= 0) close(fds[0]);
    }
    // With the last writer closed, the read end reports a hangup. Setting the descriptor to -1
    // keeps the destructor from closing the same number twice.
    void closeWriter() {
        if (fds[1] >= 0) close(fds[1]);
        fds[1] = -1;
    }
};

// In microseconds, so 5 s. The tests demand less than half of it, 2.5 s, which a slow machine
// still meets but a wait that ran to its end cannot.
constexpr uint32_t kLongWait = 5000000;  // a wait that must be cut short

TEST(SignalPipe, TerminationRequestsAreRecordedUntilTaken) {
    host::SignalPipe signals;
    // raise returns after the handler has run, so both signals have arrived, in this order, before
    // the first take.
    raise(SIGHUP);
    raise(SIGTERM);
    // The first request counts; taking it clears it.
    EXPECT_EQ(signals.takeTermination(), SIGHUP);
    // The 0 shows that the later SIGTERM was not queued behind the SIGHUP.
    EXPECT_EQ(signals.takeTermination(), 0);
    raise(SIGWINCH);
    EXPECT_TRUE(signals.takeResize());
    EXPECT_FALSE(signals.takeResize());
    EXPECT_EQ(signals.takeTermination(), 0);
}

TEST(SignalPipe, PutsThePreviousHandlersBack) {
    struct sigaction before {};
    // With a null new action, sigaction just reports the handler in force and changes nothing.
    sigaction(SIGTERM, nullptr, &before);
    {
        // The inner block ends the object's life, and its destructor has to restore the handler
        // before the last query.
        host::SignalPipe signals;
        struct sigaction during {};
        sigaction(SIGTERM, nullptr, &during);
        EXPECT_NE(during.sa_handler, before.sa_handler);
    }
    struct sigaction after {};
    sigaction(SIGTERM, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler);
}

TEST(PollEventWait, ASignalEndsTheWaitAndIsReported) {
    host::SignalPipe signals;
    host::SystemClock clock;
    DueLine line;
    // The write end stays open throughout, since closing it would count as a hangup and end the
    // wait for another reason.
    Pipe terminal;
    host::PollEventWait events(terminal.fds[0], line, signals, clock);
    // The signal comes before the wait begins, so this also shows that an early signal is not
    // lost.
    raise(SIGINT);
    const uint64_t start = clock.monotonicMicros();
    events.wait(kLongWait, true);
    EXPECT_LT(clock.monotonicMicros() - start, kLongWait / 2);
    EXPECT_EQ(events.takeTerminationRequest(), SIGINT);
    EXPECT_EQ(events.takeTerminationRequest(), 0);
}

TEST(PollEventWait, AKeyOrAReceivedByteEndsTheWait) {
    host::SignalPipe signals;
    host::SystemClock clock;
    DueLine line;
    Pipe terminal;
    Pipe serial;
    line.fd = serial.fds[0];
    host::PollEventWait events(terminal.fds[0], line, signals, clock);

    ASSERT_EQ(write(terminal.fds[1], "k", 1), 1);
    uint64_t start = clock.monotonicMicros();
    events.wait(kLongWait, true);
    EXPECT_LT(clock.monotonicMicros() - start, kLongWait / 2);
    char c;
    // The wait leaves the key unread. Without this read the terminal would still be readable, and
    // the next wait would end because of it and prove nothing about the serial line.
    ASSERT_EQ(read(terminal.fds[0], &c, 1), 1);

    ASSERT_EQ(write(serial.fds[1], "b", 1), 1);
    start = clock.monotonicMicros();
    events.wait(kLongWait, true);
    EXPECT_LT(clock.monotonicMicros() - start, kLongWait / 2);
    EXPECT_EQ(events.takeTerminationRequest(), 0);
}

TEST(PollEventWait, ASimulatedLineLimitsTheWaitToItsNextByte) {
    host::SignalPipe signals;
    host::SystemClock clock;
    DueLine line;
    Pipe terminal;
    host::PollEventWait events(terminal.fds[0], line, signals, clock);
    // due is a moment on the same clock, not a duration. The line has no descriptor here, so the
    // due time alone can cut the wait.
    line.due = clock.monotonicMicros();  // due now
    const uint64_t start = clock.monotonicMicros();
    events.wait(kLongWait, true);
    EXPECT_LT(clock.monotonicMicros() - start, kLongWait / 2);
}

// A download that stalls still has its batch written once its oldest byte has waited a
// second: the wait is cut to that moment, writes it, and reports nothing new.
TEST(PollEventWait, AFileBatchIsWrittenWhenItsSecondHasPassed) {
    // Time stands still unless the test moves it, which makes the one-second limit exact to the
    // microsecond.
    struct StepClock final : pc::Clock {
        uint64_t now = 1000000;
        uint64_t monotonicMicros() override { return now; }
        pc::LocalTime localTime() override { return {}; }
    } clock;
    // mkdtemp replaces the X characters in place, so this has to be a writable array.
    char folder[] = "/tmp/58zz-wait-XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string name = std::string(folder) + "/down";
    host::SignalPipe signals;
    DueLine line;
    Pipe terminal;
    host::PosixFileSystem files(host::FileLookup{}, &clock);
    host::PollEventWait events(terminal.fds[0], line, signals, clock);
    events.setFiles(&files);
    // Returns -1 when there is no file, so a 0 below means that the file exists but its data is
    // still held back.
    const auto onDisk = [&] {
        struct stat st {};
        return stat(name.c_str(), &st) == 0 ? st.st_size : -1;
    };
    const int h = files.open(name.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    const uint8_t block[128] = {};
    ASSERT_EQ(files.write(h, block, sizeof block), 128);
    // One microsecond short of a second since the write, at 1999999: the batch must stay in
    // memory.
    clock.now += 999999;
    EXPECT_FALSE(events.wait(0, true));
    EXPECT_EQ(onDisk(), 0);
    clock.now += 1;
    EXPECT_FALSE(events.wait(kLongWait, true)) << "the batch's time is nothing new";
    EXPECT_EQ(onDisk(), 128);
    EXPECT_TRUE(files.close(h));
    ASSERT_EQ(std::system((std::string("rm -rf '") + folder + "'").c_str()), 0);
}

TEST(PollEventWait, ATerminalThatHangsUpIsATerminationRequest) {
    host::SignalPipe signals;
    host::SystemClock clock;
    DueLine line;
    Pipe terminal;
    host::PollEventWait events(terminal.fds[0], line, signals, clock);
    terminal.closeWriter();
    events.wait(0, false);
    events.wait(0, false);
    EXPECT_EQ(events.takeTerminationRequest(), SIGHUP);
}

TEST(PollEventWait, ATerminalThatHangsUpWithKeysUnreadIsATerminationRequestToo) {
    // Readable and hung up at once: the wait would otherwise report a key again and again
    // that the terminal never delivers.
    host::SignalPipe signals;
    host::SystemClock clock;
    DueLine line;
    Pipe terminal;
    host::PollEventWait events(terminal.fds[0], line, signals, clock);
    ASSERT_EQ(write(terminal.fds[1], "x", 1), 1);
    terminal.closeWriter();
    events.wait(0, false);
    EXPECT_EQ(events.takeTerminationRequest(), SIGHUP);
}

}  // namespace
