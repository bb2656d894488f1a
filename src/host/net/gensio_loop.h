// The gensio library's event loop, run on the system's thread: a selector of its own
// without threads, the operating-system functions gensio needs on top of it, and a wait
// that sleeps in that selector on gensio's descriptors and timers and on the program's
// own descriptors (the terminal, the signal pipe) together.
#pragma once

#include <poll.h>

#include <array>
#include <cstdint>
#include <string>

struct gensio_os_funcs;
struct selector_s;

namespace host {

class GensioLoop {
public:
    // Check ok() afterwards; error() says what failed.
    GensioLoop();
    ~GensioLoop();
    GensioLoop(const GensioLoop&) = delete;
    GensioLoop& operator=(const GensioLoop&) = delete;

    bool ok() const { return os_ != nullptr; }
    gensio_os_funcs* os() const { return os_; }

    // Runs what gensio has to do now (received data, finished connects, due timers), for at
    // most micros when there is nothing.
    void service(uint64_t micros);

    // Sleeps until one of fds has an event (revents filled as poll fills them), until news
    // turns true (set by gensio's callbacks), or micros have passed; gensio runs meanwhile.
    // socketFd: the connection's socket once it is open (-1 before): then the wait is one
    // ppoll on it and fds. Returns the number of fds with events, 1 for news, 0 when the
    // time ran out or the socket was closed meanwhile (socketClosed), -1 for a signal.
    int poll(pollfd* fds, nfds_t count, uint64_t micros, const bool& news, int socketFd);

    // A call into gensio may leave work for its loop (a deferred write, an event to
    // deliver): the next wait runs the loop first.
    void touch() { touched_ = true; }
    // gensio waits for room on the socket (bytes are queued): the wait watches for it.
    void wantWrite(bool want) { wantWrite_ = want; }
    // The port takes received data (its buffer has room): the wait watches for it.
    void wantRead(bool want) { wantRead_ = want; }
    // The connection's socket has been closed (the connection is lost): a wait on it that is
    // under way ends, so that it neither watches a closed descriptor nor one reused since.
    void socketClosed() { socketClosed_ = true; }

private:
    static constexpr size_t kMaxWatched = 4;
    struct Watched {
        GensioLoop* loop = nullptr;
        int fd = -1;
        short revents = 0;
    };
    static void onReadable(int fd, void* data);
    void watch(const pollfd* fds, nfds_t count);
    int collect(pollfd* fds, nfds_t count);

    selector_s* selector_ = nullptr;
    gensio_os_funcs* os_ = nullptr;
    std::array<Watched, kMaxWatched> watched_{};
    size_t watchedCount_ = 0;
    bool touched_ = false;
    bool wantWrite_ = false;
    bool wantRead_ = true;
    bool socketClosed_ = false;
};

// gensio 2.6 keeps the operating-system functions of the first gensio made in the process
// for its bookkeeping of all later ones, freed or not: a loop's own, freed with it, would
// leave every later gensio calling into freed memory. This makes functions of its own the
// first and keeps them for the process; every loop calls it, and so must any other user
// of gensio (a test's server) before its first gensio. False when they cannot be made.
bool keepGensioBase();

// gensio's text for one of its error codes.
std::string gensioErrorText(int error);

}  // namespace host
