#include "host/port/port_reader.h"

#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <system_error>

namespace host {

namespace {

void post(int fd) {
    const uint64_t one = 1;
    while (::write(fd, &one, sizeof one) < 0 && errno == EINTR) {
    }
}

void clear(int fd) {
    uint64_t count;
    while (::read(fd, &count, sizeof count) < 0 && errno == EINTR) {
    }
}

int makeEventFd() {
    return ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

}  // namespace

PortReader::PortReader()
    : ring_(new uint8_t[kSize]), readyFd_(makeEventFd()), roomFd_(makeEventFd()), stopFd_(makeEventFd()) {}

PortReader::~PortReader() {
    stop();
    for (const int fd : {readyFd_, roomFd_, stopFd_})
        if (fd >= 0) ::close(fd);
}

int PortReader::start(int fd) {
    stop();  // a reader that ended by itself (a hang-up) is joined first
    if (readyFd_ < 0 || roomFd_ < 0 || stopFd_ < 0) return EMFILE;
    ended_.store(0, std::memory_order_release);
    // Signals stay with the program's own thread, where its handlers and waits expect them.
    sigset_t all;
    sigset_t before;
    ::sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &before);
    int error = 0;
    try {
        thread_ = std::thread([this, fd] { run(fd); });
    } catch (const std::system_error& e) {
        error = e.code().value() != 0 ? e.code().value() : EAGAIN;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return error;
}

void PortReader::stop() {
    if (!thread_.joinable()) return;
    post(stopFd_);
    thread_.join();
    clear(stopFd_);
    clear(roomFd_);
    waitingForRoom_.store(false);
}

size_t PortReader::room() const {
    return kSize - static_cast<size_t>(written_.load() - taken_.load());
}

void PortReader::signalReady() {
    if (!readySignalled_.exchange(true)) post(readyFd_);
}

void PortReader::end(int why) {
    ended_.store(why, std::memory_order_release);
    signalReady();
}

void PortReader::run(int fd) {
    for (;;) {
        // Full: the reader sleeps until the taker has made room for several reads. Said
        // before the room is looked at again, so that either the taker sees the wish or
        // this look sees the room.
        const bool full = room() < kRoomToRead;
        if (full) {
            waitingForRoom_.store(true);
            if (room() >= kRoomToWake) {
                waitingForRoom_.store(false);
                continue;
            }
        }
        pollfd fds[3] = {{stopFd_, POLLIN, 0}, {roomFd_, POLLIN, 0}, {full ? -1 : fd, POLLIN, 0}};
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR) continue;
            end(errno);
            return;
        }
        if (fds[0].revents != 0) return;
        if (fds[1].revents != 0) clear(roomFd_);
        if (full || fds[2].revents == 0) continue;

        const uint64_t at = written_.load(std::memory_order_relaxed);
        const size_t offset = static_cast<size_t>(at % kSize);
        const size_t most = std::min(room(), kSize - offset);
        const ssize_t n = ::read(fd, ring_.get() + offset, most);
        const int readError = n < 0 ? errno : 0;
        if (n > 0) {
            written_.store(at + static_cast<uint64_t>(n));
            signalReady();
            continue;
        }
        // A port that reports trouble but has nothing to read has gone: it would not wait
        // in the poll again.
        const bool trouble = (fds[2].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        const bool nothingYet = readError == EAGAIN || readError == EWOULDBLOCK;
        if (readError == EINTR || (nothingYet && !trouble)) continue;
        // In raw mode with VMIN 1 the end of the file is a hang-up.
        end(n == 0 ? -1 : nothingYet ? EIO : readError);
        return;
    }
}

std::span<const uint8_t> PortReader::held() {
    const uint64_t taken = taken_.load(std::memory_order_relaxed);
    uint64_t written = written_.load();
    if (written == taken) {
        if (!readySignalled_.load(std::memory_order_relaxed)) return {};
        // Nothing held: the signal is taken back before the ring is looked at once more, so
        // that bytes that come after the look signal again.
        clear(readyFd_);
        readySignalled_.store(false);
        written = written_.load();
        if (written == taken) return {};
    }
    const size_t offset = static_cast<size_t>(taken % kSize);
    const size_t count = std::min(static_cast<size_t>(written - taken), kSize - offset);
    return {ring_.get() + offset, count};
}

void PortReader::drop(size_t count) {
    const uint64_t taken = taken_.load(std::memory_order_relaxed);
    const uint64_t heldCount = written_.load() - taken;
    taken_.store(taken + (count < heldCount ? count : heldCount));
    if (waitingForRoom_.load() && room() >= kRoomToWake && waitingForRoom_.exchange(false)) post(roomFd_);
}

}  // namespace host
