// A device for the end-to-end tests that floods the line: it makes a pty, links LINK to
// its slave side, waits for the program there to send its first byte (the program has
// then set the port up and is waiting for the device), writes FILE to it as fast as the
// pty takes it, prints "sent N" and reads and drops what the program sends until SIGTERM
// or until the program lets go of the pty.
//
// Run as: e2e_pty_flood LINK FILE
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

namespace {

volatile sig_atomic_t stopRequested = 0;

void onSignal(int) { stopRequested = 1; }

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: e2e_pty_flood LINK FILE\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::signal(SIGTERM, onSignal);
    std::signal(SIGINT, onSignal);

    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) {
        std::perror("pty");
        return 1;
    }
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::unlink(argv[1]);
    if (::symlink(::ptsname(master), argv[1]) != 0) {
        std::perror("symlink");
        return 1;
    }
    std::printf("pty %s\n", ::ptsname(master));
    std::fflush(stdout);

    size_t sent = 0;
    bool heard = false;  // the program's first byte
    char buffer[4096];
    while (stopRequested == 0) {
        pollfd p{master, static_cast<short>(POLLIN | (heard && sent < data.size() ? POLLOUT : 0)),
                 0};
        if (::poll(&p, 1, 100) < 0 && errno != EINTR) break;
        const ssize_t got = (p.revents & POLLIN) != 0 ? ::read(master, buffer, sizeof buffer) : 0;
        if (got > 0) {
            heard = true;
        } else if ((p.revents & POLLHUP) != 0 || (got < 0 && errno == EIO)) {
            // No program on the slave side (yet, or any more).
            if (sent == data.size() && heard) break;
            ::usleep(20000);
            continue;
        }
        if ((p.revents & POLLOUT) != 0) {
            const ssize_t n = ::write(master, data.data() + sent, data.size() - sent);
            if (n > 0) sent += static_cast<size_t>(n);
            if (sent == data.size()) {
                std::printf("sent %zu\n", sent);
                std::fflush(stdout);
            }
        }
    }
    ::unlink(argv[1]);
    return 0;
}
