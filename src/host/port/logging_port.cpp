/*
 * Copies received bytes to the log on their way to the taker, stamped with a cached time so that a
 * busy line does not cost a clock call per byte. That time is renewed when the line falls quiet or
 * enough bytes have passed, and a log write that is due follows. A log failure is merged into the
 * status shown.
 */
#include "host/port/logging_port.h"

#include <algorithm>

namespace host {

LoggingPort::LoggingPort(std::unique_ptr<pc::SerialPort> port, std::unique_ptr<ReceiveLog> log,
                         pc::Clock& clock)
    : port_(std::move(port)), log_(std::move(log)), clock_(clock), now_(clock.monotonicMicros()) {}

bool LoggingPort::readByte(uint8_t& byte) {
    held_ = {};  // the wrapped port's view ends here
    if (!port_->readByte(byte)) {
        // The line is quiet for now: a good moment for the log's writes.
        now_ = clock_.monotonicMicros();
        sinceClockLook_ = 0;
        log_->flushIfDue(now_);
        return false;
    }
    countBytes(1);
    log_->append(byte, now_);
    return true;
}

std::span<const uint8_t> LoggingPort::heldBytes() {
    held_ = port_->heldBytes();
    return held_;
}

void LoggingPort::dropHeld(size_t count) {
    // Only bytes of the view last handed out are logged: with 10 held, a count of 12 logs 10.
    const size_t logged = std::min(count, held_.size());
    if (logged > 0) {
        countBytes(logged);
        log_->append(held_.first(logged), now_);
        held_ = held_.subspan(logged);
    }
    port_->dropHeld(count);
}

void LoggingPort::countBytes(size_t count) {
    sinceClockLook_ += count;
    if (sinceClockLook_ >= kBytesPerClockLook) {
        now_ = clock_.monotonicMicros();
        sinceClockLook_ = 0;
        log_->flushIfDue(now_);
    }
}

uint64_t LoggingPort::dueMicros() { return std::min(port_->dueMicros(), log_->dueMicros()); }

const pc::PortStatus& LoggingPort::status() {
    const pc::PortStatus& inner = port_->status();
    const bool logFailed = !log_->error().empty();
    if (statusFresh_ && inner.revision == portRevision_ && logFailed == logFailedShown_) {
        return status_;
    }
    // Counted here, not taken from the port: the log can fail while the port's revision stands
    // still.
    const uint32_t revision = status_.revision + 1;
    status_ = inner;
    status_.revision = revision;
    if (logFailed) {
        status_.detail = inner.detail.empty() ? log_->error() : inner.detail + "; " + log_->error();
    }
    portRevision_ = inner.revision;
    logFailedShown_ = logFailed;
    statusFresh_ = true;
    return status_;
}

}  // namespace host
