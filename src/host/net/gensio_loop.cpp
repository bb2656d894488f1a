#include "host/net/gensio_loop.h"

#include <gensio/gensio.h>
#include <gensio/gensio_unix.h>
#include <gensio/selector.h>

#include <time.h>

namespace host {

namespace {

uint64_t nowMicros() {
    timespec t{};
    ::clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000 + static_cast<uint64_t>(t.tv_nsec) / 1000;
}

gensio_time toGensioTime(uint64_t micros) {
    gensio_time t{};
    t.secs = static_cast<int64_t>(micros / 1000000);
    t.nsecs = static_cast<int32_t>((micros % 1000000) * 1000);
    return t;
}

}  // namespace

std::string gensioErrorText(int error) { return gensio_err_to_str(error); }

bool keepGensioBase() {
    // gensio takes the functions of its first gensio for its own bookkeeping of every later
    // one (a lock and a count, whichever functions that gensio has): these are made the
    // first, by a connection made (never opened) and freed at once, and are never freed.
    static const bool kept = [] {
        selector_s* selector = nullptr;
        gensio_os_funcs* os = nullptr;
        if (sel_alloc_selector_nothread(&selector) != 0) return false;
        if (gensio_unix_funcs_alloc(selector, 0, &os) != 0) return false;
        gensio* io = nullptr;
        if (str_to_gensio("tcp,127.0.0.1,1", os, nullptr, nullptr, &io) != 0) return false;
        gensio_free(io);
        gensio_time none{0, 0};
        gensio_os_funcs_service(os, &none);
        return true;
    }();
    return kept;
}

GensioLoop::GensioLoop() {
    if (!keepGensioBase()) return;
    if (sel_alloc_selector_nothread(&selector_) != 0) {
        selector_ = nullptr;
        return;
    }
    if (gensio_unix_funcs_alloc(selector_, 0, &os_) != 0) os_ = nullptr;
}

GensioLoop::~GensioLoop() {
    for (size_t i = 0; i < watchedCount_; ++i)
        sel_clear_fd_handlers_norpt(selector_, watched_[i].fd);
    if (os_ != nullptr) {
        // A cleared descriptor's record is freed by the selector's next pass, not at once.
        gensio_time none{0, 0};
        gensio_os_funcs_service(os_, &none);
        gensio_os_funcs_free(os_);
    }
    if (selector_ != nullptr) sel_free_selector(selector_);
}

void GensioLoop::service(uint64_t micros) {
    touched_ = false;
    gensio_time t = toGensioTime(micros);
    gensio_os_funcs_service(os_, &t);
}

void GensioLoop::onReadable(int fd, void* data) {
    Watched& w = *static_cast<Watched*>(data);
    // The selector says only "readable"; poll tells a hang-up from a key, as the ordinary
    // wait sees it.
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, 0) > 0) w.revents = p.revents;
    else w.revents = POLLIN;
}

void GensioLoop::watch(const pollfd* fds, nfds_t count) {
    // The set hardly changes (a terminal that hung up leaves it): registered anew only then.
    bool same = count == watchedCount_;
    for (size_t i = 0; same && i < count; ++i) same = watched_[i].fd == fds[i].fd;
    if (same) return;
    for (size_t i = 0; i < watchedCount_; ++i)
        sel_clear_fd_handlers_norpt(selector_, watched_[i].fd);
    watchedCount_ = 0;
    for (size_t i = 0; i < count && i < kMaxWatched; ++i) {
        Watched& w = watched_[watchedCount_];
        w = Watched{this, fds[i].fd, 0};
        if (sel_set_fd_handlers(selector_, w.fd, &w, onReadable, nullptr, nullptr, nullptr) != 0)
            continue;
        sel_set_fd_read_handler(selector_, w.fd, SEL_FD_HANDLER_ENABLED);
        ++watchedCount_;
    }
}

int GensioLoop::collect(pollfd* fds, nfds_t count) {
    int ready = 0;
    for (size_t i = 0; i < count; ++i) {
        fds[i].revents = 0;
        for (size_t j = 0; j < watchedCount_; ++j) {
            if (watched_[j].fd != fds[i].fd || watched_[j].revents == 0) continue;
            fds[i].revents = watched_[j].revents;
            watched_[j].revents = 0;
            ++ready;
        }
    }
    return ready;
}

int GensioLoop::poll(pollfd* fds, nfds_t count, uint64_t micros, const bool& news, int socketFd) {
    watch(fds, count);
    for (size_t j = 0; j < watchedCount_; ++j) watched_[j].revents = 0;
    const uint64_t deadline = nowMicros() + micros;
    // What the calls into gensio since the last wait have left for its loop to do.
    if (touched_) service(0);
    if (const int ready = collect(fds, count); ready > 0) return ready;
    if (news) return 1;
    bool socketTrouble = false;  // hung up while its data is not wanted: not watched again
    // Closed by gensio before the port has heard of it (a server that hangs up at once):
    // polled, it would report POLLNVAL at once, again and again.
    bool socketGone = false;
    socketClosed_ = false;
    for (;;) {
        const uint64_t now = nowMicros();
        if (now >= deadline) return 0;
        const uint64_t left = deadline - now;
        if (socketFd < 0 || socketGone) {
            // Connecting (or between connections): gensio's own wait, for the connect and
            // its timers. It sleeps in whole milliseconds, rounded up.
            service(left);
        } else {
            // Connected: the socket is all that gensio waits for, so the wait is one ppoll
            // on it and the program's descriptors, to the microsecond, and gensio runs
            // only when the socket has something.
            pollfd all[kMaxWatched + 1];
            nfds_t n = 0;
            for (size_t i = 0; i < count && n < kMaxWatched; ++i)
                all[n++] = pollfd{fds[i].fd, POLLIN, 0};
            const nfds_t socketIndex = n;
            // Data that the port cannot take now stays in the socket: it must not wake the
            // wait, or the wait would spin.
            const short events =
                static_cast<short>((wantRead_ ? POLLIN : 0) | (wantWrite_ ? POLLOUT : 0));
            if (!socketTrouble) all[n++] = pollfd{socketFd, events, 0};
            const timespec ts{static_cast<time_t>(left / 1000000),
                              static_cast<long>(left % 1000000) * 1000};
            const int ready = ::ppoll(all, n, &ts, nullptr);
            if (ready < 0) return -1;
            if (ready == 0) return 0;
            if (n > socketIndex && (all[socketIndex].revents & (POLLHUP | POLLERR)) != 0 &&
                !wantRead_)
                socketTrouble = true;
            if (n > socketIndex && (all[socketIndex].revents & POLLNVAL) != 0) socketGone = true;
            service(0);
        }
        if (const int ready = collect(fds, count); ready > 0) return ready;
        if (news) return 1;
        if (socketFd >= 0 && socketClosed_) return 0;
    }
}

}  // namespace host
