#include "programs/58zz-sim/pty_device_host.h"

#include "host/port/termios_speed.h"

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace host {

namespace {

std::string errorText(const std::string& what, int error) {
    return what + ": " + std::strerror(error);
}

timespec toTimespec(uint64_t micros) {
    return timespec{static_cast<time_t>(micros / 1000000),
                    static_cast<long>(micros % 1000000) * 1000};
}

}  // namespace

std::unique_ptr<PtyDevice> PtyDevice::open(const PtyDeviceOptions& options, std::string& error) {
    error.clear();
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = errorText("cannot create a pty", errno);
        return nullptr;
    }
    char name[128];
    if (::grantpt(master) != 0 || ::unlockpt(master) != 0 ||
        ::ptsname_r(master, name, sizeof name) != 0) {
        error = errorText("cannot set up the pty", errno);
        ::close(master);
        return nullptr;
    }
    const int flags = ::fcntl(master, F_GETFL);
    if (flags < 0 || ::fcntl(master, F_SETFL, flags | O_NONBLOCK) != 0) {
        error = errorText("cannot set up the pty", errno);
        ::close(master);
        return nullptr;
    }
    // From here the object owns the master and closes it on every path.
    std::unique_ptr<PtyDevice> device(new PtyDevice(master, name, options));
    device->resetSlave();
    // A slave that has never been opened does not show as closed on the master; opened
    // and closed once, it does, so the loop can tell from the start whether a program is
    // there.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (slave < 0) {
        error = errorText("cannot open " + std::string(name), errno);
        return nullptr;
    }
    ::close(slave);
    if (!options.link.empty() && !device->makeLink(options.link, error)) return nullptr;
    return device;
}

PtyDevice::PtyDevice(int master, std::string path, const PtyDeviceOptions& options)
    : master_(master), path_(std::move(path)), options_(options) {}

PtyDevice::~PtyDevice() {
    if (!link_.empty()) {
        // Only our own link goes: another run may have replaced it in the meantime.
        char target[256];
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n >= 0) {
            target[n] = '\0';
            if (path_ == target) ::unlink(link_.c_str());
        }
    }
    ::close(master_);
}

bool PtyDevice::makeLink(const std::string& link, std::string& error) {
    if (::symlink(path_.c_str(), link.c_str()) != 0) {
        struct stat st {};
        // A link left behind by an earlier run that could not clean up is replaced.
        if (errno != EEXIST || ::lstat(link.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
            error = errno == EEXIST ? link + " exists and is not a symbolic link; it is left alone"
                                    : errorText("cannot make the link " + link, errno);
            return false;
        }
        if (::unlink(link.c_str()) != 0 || ::symlink(path_.c_str(), link.c_str()) != 0) {
            error = errorText("cannot make the link " + link, errno);
            return false;
        }
    }
    link_ = link;
    return true;
}

// Raw, 8N1 at the device's speed, no flow control by the driver: what a program finds when
// it opens the slave, and what the next one finds after the last has closed it. (Termios
// calls on the master act on the slave.)
void PtyDevice::resetSlave() {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return;
    ::cfmakeraw(&t);
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cflag &= ~static_cast<tcflag_t>(CRTSCTS | CSIZE | CSTOPB | PARENB);
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    const speed_t speed = nearestSpeed(options_.baud);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    ::tcsetattr(master_, TCSANOW, &t);
}

bool PtyDevice::slaveOpen() const {
    pollfd p{master_, POLLIN, 0};
    return ::poll(&p, 1, 0) >= 0 && (p.revents & (POLLHUP | POLLERR)) == 0;
}

void PtyDevice::notePcFrame(sim::DeviceLine& line) const {
    termios t{};
    if (::tcgetattr(master_, &t) != 0) return;
    pc::LineSettings frame;
    frame.baud = speedBaud(cfgetospeed(&t));
    if (frame.baud == 0) frame.baud = options_.baud;  // B0 or a speed outside the table
    switch (t.c_cflag & CSIZE) {
        case CS5: frame.dataBits = 5; break;
        case CS6: frame.dataBits = 6; break;
        case CS7: frame.dataBits = 7; break;
        default: frame.dataBits = 8; break;
    }
    frame.parity = (t.c_cflag & PARENB) == 0 ? 'N' : (t.c_cflag & PARODD) != 0 ? 'O' : 'E';
    frame.stopBits = (t.c_cflag & CSTOPB) != 0 ? 2 : 1;
    line.setPcFrame(frame);
}

bool PtyDevice::readFromPc(sim::DeviceLine& line, uint64_t now) {
    uint8_t buffer[sim::DeviceLine::kQueue];
    while (line.roomFromPc() > 0) {
        const ssize_t n = ::read(master_, buffer, line.roomFromPc());
        if (n > 0) {
            line.fromPc(buffer, static_cast<size_t>(n), now);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // EIO: the last program has closed the slave.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

bool PtyDevice::writeToPc(sim::DeviceLine& line, pc::Clock& clock) {
    while (line.pendingToPc() > 0) {
        const ssize_t n = ::write(master_, line.toPcData(), line.pendingToPc());
        if (n > 0) {
            // An unpaced device may refill at once; a partial write goes on from where it
            // stopped.
            line.consumeToPc(static_cast<size_t>(n), clock.monotonicMicros());
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

int PtyDevice::run(sim::DeviceLine& line, SignalPipe& signals, pc::Clock& clock,
                   const std::function<void(bool)>& onConnection) {
    bool connected = false;
    line.setConnected(false, clock.monotonicMicros());
    for (;;) {
        if (const int signal = signals.takeTermination(); signal != 0) return signal;

        uint64_t now = clock.monotonicMicros();
        line.advance(now);
        if (!connected && slaveOpen()) {
            connected = true;
            line.setConnected(true, now);
            if (onConnection) onConnection(true);
        }
        bool hungUp = false;
        if (connected) {
            notePcFrame(line);
            hungUp = !readFromPc(line, now) || !writeToPc(line, clock);
        }

        pollfd fds[2];
        nfds_t count = 0;
        fds[count++] = pollfd{signals.readFd(), POLLIN, 0};
        if (connected && !hungUp) {
            short events = 0;
            if (line.roomFromPc() > 0) events |= POLLIN;
            if (line.pendingToPc() > 0) events |= POLLOUT;
            fds[count++] = pollfd{master_, events, 0};
        }

        now = clock.monotonicMicros();
        uint64_t timeout = UINT64_MAX;
        if (const uint64_t due = line.dueMicros(); due != UINT64_MAX)
            timeout = due > now ? due - now : 0;
        if (!connected || hungUp) timeout = std::min(timeout, kHungUpPollMicros);

        if (!hungUp) {
            timespec ts = toTimespec(timeout);
            const int ready = ::ppoll(fds, count, timeout == UINT64_MAX ? nullptr : &ts, nullptr);
            if (ready > 0 && fds[0].revents != 0) signals.drain();
            if (ready > 0 && count > 1 && (fds[1].revents & (POLLHUP | POLLERR)) != 0) {
                // What the program wrote before it closed is still taken, as far as it fits.
                readFromPc(line, clock.monotonicMicros());
                hungUp = true;
            }
        }
        if (hungUp) {
            connected = false;
            line.setConnected(false, clock.monotonicMicros());
            // The next program starts on a clean line: nothing left over in either
            // direction, and the settings back to the device's.
            ::tcflush(master_, TCIOFLUSH);
            resetSlave();
            if (onConnection) onConnection(false);
        }
    }
}

}  // namespace host
