#include "host/port/receive_log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

std::unique_ptr<ReceiveLog> ReceiveLog::open(const std::string& path, std::string& error) {
    // Not blocking: a named pipe with nobody reading it must never stop the line. A write
    // that would block is a log that cannot keep up (see flush).
    int fd;
    do {
        fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOCTTY | O_NONBLOCK,
                    0644);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        error = "log " + path + ": " + std::strerror(errno);
        return nullptr;
    }
    return std::unique_ptr<ReceiveLog>(new ReceiveLog(fd, path));
}

ReceiveLog::ReceiveLog(int fd, std::string path) : fd_(fd), path_(std::move(path)) {
    pending_.reserve(kBufferBytes);
}

ReceiveLog::~ReceiveLog() {
    flush();
    ::close(fd_);
}

void ReceiveLog::append(uint8_t byte, uint64_t nowMicros) {
    if (!error_.empty()) return;
    if (pending_.empty()) firstPendingMicros_ = nowMicros;
    pending_.push_back(byte);
    if (pending_.size() >= kBufferBytes) flush();
}

void ReceiveLog::append(std::span<const uint8_t> bytes, uint64_t nowMicros) {
    if (!error_.empty() || bytes.empty()) return;
    if (pending_.empty()) firstPendingMicros_ = nowMicros;
    pending_.insert(pending_.end(), bytes.begin(), bytes.end());
    if (pending_.size() >= kBufferBytes) flush();
}

void ReceiveLog::flushIfDue(uint64_t nowMicros) {
    if (!pending_.empty() && nowMicros >= firstPendingMicros_ + kFlushMicros) flush();
}

uint64_t ReceiveLog::dueMicros() const {
    return pending_.empty() ? UINT64_MAX : firstPendingMicros_ + kFlushMicros;
}

bool ReceiveLog::flush() {
    size_t done = 0;
    while (error_.empty() && done < pending_.size()) {
        const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            written_ += static_cast<uint64_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A reader that is slow for now: what is left waits for the next flush, unless
            // the buffer is full; then the log cannot keep up with the line.
            if (pending_.size() - done < kBufferBytes) break;
            fail("the reader does not keep up");
        } else {
            fail(n < 0 ? std::strerror(errno) : "nothing written");
        }
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    if (!error_.empty()) pending_.clear();
    return error_.empty();
}

void ReceiveLog::fail(const std::string& why) {
    error_ = "log " + path_ + ": " + why + "; not logged after byte " + std::to_string(written_);
}

}  // namespace host
