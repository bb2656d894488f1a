#include "host/os/signal_pipe.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <stdexcept>
#include <unistd.h>

namespace host {

namespace {

// A signal handler can reach nothing but static storage; this is the one place that holds
// what the handler needs. Only one SignalPipe exists at a time.
struct HandlerState {
    std::atomic<int> wakeFd{-1};
    std::atomic<int> termination{0};  // the first request not yet taken
    std::atomic<int> requests{0};     // termination requests so far
    std::atomic<bool> resize{false};
    // Last resort.
    std::atomic<int> restoreFd{-1};
    termios restoreSettings{};
    std::atomic<const char*> restoreBytes{nullptr};
};
HandlerState state;

static_assert(std::atomic<int>::is_always_lock_free, "handlers need lock-free atomics");

constexpr int kLastResortRequests = 3;

void emergencyExit(int signal) {
    const int fd = state.restoreFd.load();
    if (fd >= 0) {
        tcsetattr(fd, TCSAFLUSH, &state.restoreSettings);
        if (const char* bytes = state.restoreBytes.load(); bytes != nullptr) {
            size_t n = 0;
            while (bytes[n] != '\0') ++n;
            ssize_t ignored = ::write(fd, bytes, n);
            (void)ignored;
        }
    }
    _exit(128 + signal);
}

extern "C" void onSignal(int signal) {
    const int savedErrno = errno;
    if (signal == SIGWINCH || signal == SIGCONT) {
        // A program that was stopped from outside (SIGSTOP cannot be caught) comes back to
        // a terminal that the shell may have changed and written on: redraw as for a resize.
        state.resize.store(true);
    } else {
        int none = 0;
        state.termination.compare_exchange_strong(none, signal);
        if (state.requests.fetch_add(1) + 1 >= kLastResortRequests) emergencyExit(signal);
    }
    const int fd = state.wakeFd.load();
    if (fd >= 0) {
        const char byte = static_cast<char>(signal);
        // A full pipe already holds a wake-up; the flags above carry the news.
        ssize_t ignored = ::write(fd, &byte, 1);
        (void)ignored;
    }
    errno = savedErrno;
}

}  // namespace

SignalPipe::SignalPipe() {
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0)
        throw std::runtime_error("cannot create the signal pipe");
    state.termination.store(0);
    state.requests.store(0);
    state.resize.store(false);
    state.wakeFd.store(fds_[1]);
    struct sigaction action {};
    action.sa_handler = &onSignal;
    sigemptyset(&action.sa_mask);
    // Every handled signal is blocked while one runs, so the handler never interrupts itself.
    for (int s : kSignals) sigaddset(&action.sa_mask, s);
    action.sa_flags = SA_RESTART;
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &action, &previous_[i]);
}

SignalPipe::~SignalPipe() {
    for (size_t i = 0; i < sizeof kSignals / sizeof kSignals[0]; ++i)
        sigaction(kSignals[i], &previous_[i], nullptr);
    state.wakeFd.store(-1);
    state.restoreFd.store(-1);
    state.restoreBytes.store(nullptr);
    ::close(fds_[0]);
    ::close(fds_[1]);
}

void SignalPipe::drain() {
    char buffer[64];
    while (::read(fds_[0], buffer, sizeof buffer) > 0) {
    }
}

int SignalPipe::takeTermination() { return state.termination.exchange(0); }

void SignalPipe::requestTermination(int signal) {
    int none = 0;
    state.termination.compare_exchange_strong(none, signal);
    const char byte = static_cast<char>(signal);
    ssize_t ignored = ::write(fds_[1], &byte, 1);
    (void)ignored;
}

bool SignalPipe::takeResize() { return state.resize.exchange(false); }

void ignoreWriteSignals() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, nullptr);
    sigaction(SIGXFSZ, &ignore, nullptr);
}

void SignalPipe::setEmergencyRestore(int fd, const termios* settings, const char* bytes) {
    state.restoreFd.store(-1);
    if (settings == nullptr) {
        state.restoreBytes.store(nullptr);
        return;
    }
    state.restoreSettings = *settings;
    state.restoreBytes.store(bytes);
    state.restoreFd.store(fd);
}

}  // namespace host
