#include "host/port/tty_port.h"

#include "host/port/termios_speed.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host {

namespace {

constexpr uint64_t kReopenMicros = 1000000;
constexpr uint8_t kLinesWhenUnwired = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;
// How long a byte waits for room when the driver's queue is full, and how long the drain
// check waits for queued bytes to get into the driver before it reports "not yet".
constexpr int kRoomWaitMillis = 1000;
constexpr int kDrainWaitMillis = 10;
// A change of the modem lines wakes nothing (no descriptor shows it): an idle program
// looks at the lines of a port that has them this often, so that the status and the
// system see a dropped DSR or carrier within about a second.
constexpr uint64_t kModemLinesLookMicros = 1000000;

tcflag_t sizeFlag(int dataBits) {
    switch (dataBits) {
        case 5: return CS5;
        case 6: return CS6;
        case 7: return CS7;
        default: return CS8;
    }
}

// The request for the port, from nothing but the original's speed (kept until the first
// configure()), its hang-up-on-close and its control characters: whatever another program
// left in the mode flags is cleared, so that a byte that is present is stored as received
// and sent as given. Inherited, CMSPAR would turn odd and even parity into mark and space,
// INPCK, IGNPAR or PARMRK would drop or mark bytes with parity errors, ISTRIP and IUCLC
// would change them, and output processing would translate what is sent. Flow control is
// the system's own: the driver neither acts on nor sends XON/XOFF, nor holds output for
// CTS. CLOCAL: reading must not depend on carrier.
termios lineRequest(const termios& original, const pc::LineSettings* settings) {
    termios t = original;
    t.c_iflag = 0;
    t.c_oflag = 0;
    t.c_lflag = 0;
    t.c_cflag = (original.c_cflag & (CBAUD | CIBAUD | HUPCL)) | CLOCAL | CREAD;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (settings == nullptr) {
        t.c_cflag |= CS8;
        return t;
    }
    t.c_cflag |= sizeFlag(settings->dataBits);
    if (settings->stopBits == 2) t.c_cflag |= CSTOPB;
    if (settings->parity == 'E') t.c_cflag |= PARENB;
    if (settings->parity == 'O') t.c_cflag |= PARENB | PARODD;
    const speed_t speed = nearestSpeed(settings->baud);
    ::cfsetispeed(&t, speed);
    ::cfsetospeed(&t, speed);
    return t;
}

// A pty slave (Unix 98 or the old BSD kind): it keeps 8 data bits and no parity whatever
// is asked of it.
bool isPtySlave(int fd) {
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISCHR(st.st_mode)) return false;
    const unsigned m = major(st.st_rdev);
    return (m >= 136 && m <= 143) || m == 3;
}

// Errors of a device that is not there, or has gone: looked for again later.
bool isMissing(int error) {
    return error == ENOENT || error == ENODEV || error == ENXIO || error == EIO;
}

// Errors of a device whose descriptor no longer works (hung up, unplugged).
bool isGone(int error) {
    return error == EIO || error == ENXIO || error == ENODEV || error == ENOTTY || error == EBADF;
}

std::string groupOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    const group* g = ::getgrgid(st.st_gid);
    if (g != nullptr) return g->gr_name;
    return std::to_string(st.st_gid);
}

}  // namespace

std::string openErrorMessage(const std::string& path, int error) {
    switch (error) {
        case EACCES:
        case EPERM: {
            std::string group = groupOf(path);
            std::string message = path + ": permission denied. ";
            if (group.empty() || group == "root")
                return message +
                       "Serial ports usually belong to the group dialout; add your user "
                       "to the group that owns the port and log in again.";
            return message + "The port belongs to the group " + group +
                   "; add your user to it (sudo usermod -aG " + group + " $USER) and log in again.";
        }
        case ENOTTY: return path + " is not a serial port (not a terminal device).";
        case EBUSY:
        case EWOULDBLOCK: return path + " is in use by another program.";
        default: return path + ": " + std::strerror(error) + ".";
    }
}

TtyPort::TtyPort(std::string path, const TtyOptions& options, pc::Clock& clock)
    : path_(std::move(path)), options_(options), clock_(clock) {
    status_.name = path_;
    status_.state = pc::PortState::Missing;
    status_.lines = 0;
}

// detail: why the port cannot be opened; while it is open the detail is what the driver
// did not take of the line settings, if anything.
void TtyPort::setStatus(pc::PortState state, uint8_t lines, std::string detail) {
    const bool fromPort = !options_.ignoreModemLines && !noModemLines_;
    if (state == pc::PortState::Connected) detail = readBack_.current();
    if (status_.state == state && status_.lines == lines && status_.linesFromPort == fromPort &&
        status_.detail == detail)
        return;
    status_.state = state;
    status_.lines = lines;
    status_.linesFromPort = fromPort;
    status_.detail = std::move(detail);
    ++status_.revision;
}

// Why the port could not be opened (again), in the status: the operator sees the cause
// while the port is looked for once a second.
void TtyPort::noteOpenFailure(OpenResult result, int errorNumber) {
    if (result == OpenResult::Missing) {
        setStatus(everOpened_ ? pc::PortState::Gone : pc::PortState::Missing, 0);
        return;
    }
    switch (errorNumber) {
        case EACCES:
        case EPERM: setStatus(pc::PortState::PermissionDenied, 0); break;
        case EBUSY:
        case EWOULDBLOCK: setStatus(pc::PortState::InUse, 0); break;
        case ENOTTY: setStatus(pc::PortState::Failed, 0, "not a serial port"); break;
        default: setStatus(pc::PortState::Failed, 0, std::strerror(errorNumber)); break;
    }
}

std::unique_ptr<TtyPort> TtyPort::open(const std::string& path, const TtyOptions& options,
                                       pc::Clock& clock, std::string& error) {
    std::unique_ptr<TtyPort> port(new TtyPort(path, options, clock));
    error.clear();
    int errorNumber = 0;
    const OpenResult result = port->openDevice(error, errorNumber);
    if (result != OpenResult::Opened) {
        port->lastOpenError_ = errorNumber;
        port->noteOpenFailure(result, errorNumber);
    }
    switch (result) {
        case OpenResult::Opened:
            port->applySettings();
            port->applyModemControl();
            return port;
        case OpenResult::Missing:
            port->nextAttemptMicros_ = clock.monotonicMicros() + kReopenMicros;
            error.clear();
            if (errorNumber == ENOENT && port->watchForNode()) port->reopenIfDue();
            return port;
        case OpenResult::Refused: break;
    }
    return nullptr;
}

TtyPort::~TtyPort() {
    endWatch();
    if (fd_ < 0) return;
    flushOutput(0);
    const int lines = TIOCM_DTR | TIOCM_RTS;
    ::ioctl(fd_, TIOCMBIC, &lines);
    ::tcsetattr(fd_, TCSANOW, &original_);
    ::ioctl(fd_, TIOCNXCL);
    ::flock(fd_, LOCK_UN);
    ::close(fd_);
}

TtyPort::OpenResult TtyPort::openDevice(std::string& error, int& errorNumber) {
    const int fd = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        errorNumber = errno;
        error = openErrorMessage(path_, errorNumber);
        return isMissing(errorNumber) ? OpenResult::Missing : OpenResult::Refused;
    }
    termios original{};
    if (::tcgetattr(fd, &original) != 0) {
        errorNumber = ENOTTY;
        error = openErrorMessage(path_, ENOTTY);
        ::close(fd);
        return OpenResult::Refused;
    }
    // The lock keeps out programs that lock too; TIOCEXCL keeps out the others (it does not
    // bind root, and some drivers refuse it, so it is only a second line of defence).
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        errorNumber = EBUSY;
        error = openErrorMessage(path_, EBUSY);
        ::close(fd);
        return OpenResult::Refused;
    }
    ::ioctl(fd, TIOCEXCL);

    int bits = 0;
    noModemLines_ = ::ioctl(fd, TIOCMGET, &bits) != 0;
    isPty_ = isPtySlave(fd);
    fd_ = fd;
    original_ = original;
    dtrLine_ = {};
    rtsLine_ = {};
    outLen_ = 0;
    everOpened_ = true;
    // Until the first read of the lines they count as on; the first read corrects them.
    setStatus(pc::PortState::Connected, kLinesWhenUnwired);
    return OpenResult::Opened;
}

void TtyPort::configure(const pc::LineSettings& settings) {
    settings_ = settings;
    configured_ = true;
    if (fd_ < 0) reopenIfDue();
    if (fd_ >= 0) applySettings();
}

void TtyPort::applySettings() {
    const termios t = lineRequest(original_, configured_ ? &settings_ : nullptr);
    requested_ = t;
    if (::tcsetattr(fd_, TCSANOW, &t) != 0) {
        if (isGone(errno)) lose();
        return;  // a setting the driver refuses outright leaves the previous ones
    }
    if (::tcgetattr(fd_, &applied_) != 0) {
        if (isGone(errno)) lose();
        return;
    }
    checkReadBack();
}

void TtyPort::checkReadBack() {
    // Before the first configure() the request only makes the line raw; the speed is the
    // port's own and word length and parity are not the user's yet.
    if (!configured_) return;
    if (!readBack_.note(requested_, applied_, isPty_)) return;
    status_.detail = readBack_.current();
    ++status_.revision;
}

void TtyPort::setModemControl(bool dtr, bool rts) {
    dtr_ = dtr;
    rts_ = rts;
    if (fd_ >= 0) applyModemControl();
}

void TtyPort::applyModemControl() {
    // Only a line that changes is set: the system drops and raises RTS at every hold of a
    // flood, and each set is a call to the driver. A line the driver does not have (a pty
    // has none) is not tried again on this descriptor; a set that failed otherwise is
    // tried again at the next call.
    const auto set = [this](int line, bool on, ControlLine& state) {
        if (state.refused || (state.known && state.on == on)) return;
        if (::ioctl(fd_, on ? TIOCMBIS : TIOCMBIC, &line) == 0) {
            state.known = true;
            state.on = on;
        } else {
            state.known = false;
            state.refused = errno == ENOTTY || errno == EINVAL;
        }
    };
    set(TIOCM_DTR, dtr_, dtrLine_);
    set(TIOCM_RTS, rts_, rtsLine_);
}

uint8_t TtyPort::modemLines() {
    if (fd_ < 0) reopenIfDue();
    if (fd_ < 0) return 0;
    if (options_.ignoreModemLines || noModemLines_) {
        // Without modem lines a pulled adapter only shows as a hang-up, which a read finds
        // (and closes the port); while the store still holds bytes, a look at the port.
        if (storeBegin_ == storeEnd_) {
            fill();
        } else {
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 0) > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lose();
        }
        if (fd_ < 0) return 0;
        setStatus(pc::PortState::Connected, kLinesWhenUnwired);
        return kLinesWhenUnwired;
    }
    linesLookedAtMicros_ = clock_.monotonicMicros();
    int bits = 0;
    if (::ioctl(fd_, TIOCMGET, &bits) != 0) {
        // It answered when the port was opened: failing now means the port has gone.
        lose();
        return 0;
    }
    uint8_t lines = 0;
    if ((bits & TIOCM_CAR) != 0) lines |= pc::kLineDcd;
    if ((bits & TIOCM_DSR) != 0) lines |= pc::kLineDsr;
    if ((bits & TIOCM_CTS) != 0) lines |= pc::kLineCts;
    if ((bits & TIOCM_RNG) != 0) lines |= pc::kLineRi;
    setStatus(pc::PortState::Connected, lines & kLinesWhenUnwired);
    return lines;
}

void TtyPort::fill() {
    if (fd_ < 0) return;
    for (;;) {
        const ssize_t n = ::read(fd_, store_.data(), store_.size());
        if (n > 0) {
            storeBegin_ = 0;
            storeEnd_ = static_cast<size_t>(n);
            return;
        }
        if (n < 0 && errno == EINTR) continue;
        // In raw mode with VMIN 1 the end of the file is a hang-up; any other error than
        // nothing to read means the device has gone.
        if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) lose();
        return;
    }
}

std::span<const uint8_t> TtyPort::heldBytes() {
    if (storeBegin_ == storeEnd_) fill();
    return {store_.data() + storeBegin_, storeEnd_ - storeBegin_};
}

void TtyPort::dropHeld(size_t count) {
    storeBegin_ += count < storeEnd_ - storeBegin_ ? count : storeEnd_ - storeBegin_;
}

bool TtyPort::readByte(uint8_t& byte) {
    if (const std::span<const uint8_t> held = heldBytes(); !held.empty()) {
        byte = held[0];
        ++storeBegin_;
        return true;
    }
    if (fd_ < 0) reopenIfDue();
    return false;
}

void TtyPort::transmit(uint8_t byte) {
    if (fd_ < 0) reopenIfDue();
    if (fd_ < 0) return;  // nothing is plugged in: the byte goes nowhere, as on a bare cable
    if (outLen_ == out_.size()) {
        flushOutput(kRoomWaitMillis);
        // A line that has taken nothing for a second: the byte is given up rather than
        // hanging the program.
        if (fd_ < 0 || outLen_ == out_.size()) return;
    }
    out_[outLen_++] = byte;
    flushOutput(0);
    // A byte handed over within a byte time of the line going free follows the previous
    // one without a gap, as from the UART's holding register: the sender's wake-up and its
    // work between two bytes are not lost to the line. After a longer pause (an XOFF, the
    // operator) the line starts afresh.
    const uint64_t now = clock_.monotonicMicros();
    const uint64_t byteTime = pc::byteMicros(settings_);
    const bool backToBack = sentBefore_ && now < lineFreeMicros_ + byteTime;
    lineFreeMicros_ = (backToBack ? lineFreeMicros_ : now) + byteTime;
    sentBefore_ = true;
}

void TtyPort::flushOutput(int waitMillis) {
    while (outLen_ > 0 && fd_ >= 0) {
        const ssize_t n = ::write(fd_, out_.data(), outLen_);
        if (n > 0) {
            // A partial write: the rest moves up and goes next, nothing twice.
            const size_t written = static_cast<size_t>(n);
            std::memmove(out_.data(), out_.data() + written, outLen_ - written);
            outLen_ -= written;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (waitMillis <= 0) return;
            pollfd p{fd_, POLLOUT, 0};
            const int ready = ::poll(&p, 1, waitMillis);
            waitMillis = 0;
            if (ready <= 0) return;
            if ((p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) lose();
            continue;
        }
        lose();
    }
}

bool TtyPort::transmitterIdle() {
    if (fd_ < 0) return true;  // nothing can be queued on a port that is not there
    flushOutput(kDrainWaitMillis);
    if (fd_ < 0) return true;
    if (outLen_ > 0) return false;
    // Waits until the driver has sent everything: the byte has left the PC.
    while (::tcdrain(fd_) != 0 && errno == EINTR) {
    }
    return clock_.monotonicMicros() >= lineFreeMicros_;
}

uint64_t TtyPort::dueMicros() {
    // Bytes already taken from the driver do not make the port readable again.
    if (storeBegin_ != storeEnd_) return clock_.monotonicMicros();
    // A node that is not there is waited for on the watch; any other failure is tried
    // again once a second.
    if (fd_ < 0) return watchFd_ >= 0 && lastOpenError_ == ENOENT ? UINT64_MAX : nextAttemptMicros_;
    if (options_.ignoreModemLines || noModemLines_) return UINT64_MAX;
    return linesLookedAtMicros_ + kModemLinesLookMicros;
}

bool TtyPort::watchForNode() {
    if (watchFd_ >= 0) return true;
    const size_t slash = path_.rfind('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path_.substr(0, slash);
    const int fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    if (::inotify_add_watch(fd, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_ATTRIB) < 0) {
        ::close(fd);
        return false;
    }
    watchFd_ = fd;
    // The node may have appeared between the failed open and the watch.
    nextAttemptMicros_ = 0;
    return true;
}

bool TtyPort::watchReported() {
    bool any = false;
    alignas(inotify_event) char buffer[4096];
    while (::read(watchFd_, buffer, sizeof buffer) > 0) any = true;
    return any;
}

void TtyPort::endWatch() {
    if (watchFd_ < 0) return;
    ::close(watchFd_);
    watchFd_ = -1;
}

void TtyPort::closeDevice() {
    ::close(fd_);
    fd_ = -1;
    outLen_ = 0;
    nextAttemptMicros_ = clock_.monotonicMicros() + kReopenMicros;
}

void TtyPort::lose() {
    if (fd_ < 0) return;
    // Its settings are not put back: the descriptor no longer reaches a device.
    closeDevice();
    setStatus(pc::PortState::Gone, 0);
}

void TtyPort::reopenIfDue() {
    const uint64_t now = clock_.monotonicMicros();
    const bool appeared = watchFd_ >= 0 && watchReported();
    if (now < nextAttemptMicros_ && !appeared) return;
    if (watchFd_ >= 0 && lastOpenError_ == ENOENT && !appeared && nextAttemptMicros_ != 0) return;
    nextAttemptMicros_ = now + kReopenMicros;
    // Any failure is a retry here: a node that comes back belongs to root for a moment
    // before it gets its group, and another program may hold it for a while.
    std::string ignored;
    int errorNumber = 0;
    const OpenResult result = openDevice(ignored, errorNumber);
    lastOpenError_ = result == OpenResult::Opened ? 0 : errorNumber;
    if (result != OpenResult::Opened) {
        noteOpenFailure(result, errorNumber);
        if (errorNumber == ENOENT) watchForNode();
        return;
    }
    endWatch();
    applySettings();
    if (fd_ >= 0) applyModemControl();
}

}  // namespace host
