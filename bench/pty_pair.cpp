/*
 * Holds a pty through its non-blocking master and keeps the slave's path for another process to
 * open. readNow does the reading for the whole class: waitFor repeats it after each poll until the
 * pattern turns up, and drain calls it with a string that is thrown away. Because the descriptor
 * never blocks, waitFor and writeAll do their waiting in poll and leave it to a Deadline to end
 * the loop.
 */
#include "pty_pair.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "bench_util.h"

namespace bench {

PtyPair::PtyPair() {
    // Close-on-exec, so that no helper (a tmux server above all) keeps the master open.
    master_ = ::open("/dev/ptmx", O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (master_ < 0)
        throw MeasureError(std::string("cannot open /dev/ptmx: ") + std::strerror(errno));
    char name[PATH_MAX];
    // The destructor does not run for a constructor that throws, so the master is closed by hand
    // here.
    if (grantpt(master_) != 0 || unlockpt(master_) != 0 ||
        ptsname_r(master_, name, sizeof name) != 0) {
        ::close(master_);
        throw MeasureError("cannot set up a pty");
    }
    slave_ = name;
    // On Linux the termios calls on the master act on the slave's settings.
    termios t{};
    if (tcgetattr(master_, &t) == 0) {
        cfmakeraw(&t);
        tcsetattr(master_, TCSANOW, &t);
    }
}

PtyPair::~PtyPair() {
    if (master_ >= 0) ::close(master_);
}

long PtyPair::readNow(std::string& into) {
    long total = 0;
    for (;;) {
        char buffer[65536];
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            into.append(buffer, static_cast<size_t>(n));
            total += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return total;
        // Bytes read before the hang-up are reported first; the next call finds none and returns
        // -1.
        return total > 0 ? total : -1;  // EIO: nobody has the slave open any more
    }
}

void PtyPair::waitFor(std::string& into, const std::string& pattern, double seconds,
                      const std::string& what) {
    const Deadline deadline(seconds);
    while (into.find(pattern) == std::string::npos) {
        pollfd p{master_, POLLIN, 0};
        poll(&p, 1, deadline.millisLeft(50));
        // While the slave is hung up, poll returns at once, so without this pause the loop would
        // spin until the deadline.
        if (readNow(into) < 0) sleepMicros(5000);  // the slave is not open (yet, or any more)
        deadline.check(what);
    }
}

void PtyPair::drain() {
    std::string ignored;
    readNow(ignored);
}

void PtyPair::writeAll(const std::string& bytes, double seconds) {
    const Deadline deadline(seconds);
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        // A full buffer or a signal is no failure: the loop polls for room and goes on from done.
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            throw MeasureError("write to the pty: " + std::string(std::strerror(errno)));
        pollfd p{master_, POLLOUT, 0};
        poll(&p, 1, deadline.millisLeft(50));
        deadline.check("write to the pty");
    }
}

bool PtyPair::openedBy(int pid) const {
    const std::string dir = "/proc/" + std::to_string(pid) + "/fd";
    DIR* d = opendir(dir.c_str());
    // A process that has ended, or whose descriptors may not be listed, counts as not holding the
    // slave.
    if (d == nullptr) return false;
    bool found = false;
    while (dirent* e = readdir(d)) {
        char target[PATH_MAX];
        // readlink writes no terminating zero, hence the byte kept free. Entries that are not
        // links, such as "." and "..", fail and are skipped.
        const ssize_t n = readlink((dir + "/" + e->d_name).c_str(), target, sizeof target - 1);
        if (n <= 0) continue;
        target[n] = '\0';
        if (slave_ == target) {
            found = true;
            break;
        }
    }
    closedir(d);
    return found;
}

}  // namespace bench
