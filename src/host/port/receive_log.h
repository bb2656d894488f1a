// The log of what the device sends (--log FILE): every received byte appended to a file as
// it came, kept in memory and written in blocks, at least once a second and at the end, so
// that the log never holds up the line. The first write error ends the log and is kept
// as its message; the session goes on without it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace host {

class ReceiveLog {
public:
    // Bytes wait in memory at most this long before they are written.
    static constexpr uint64_t kFlushMicros = 500000;
    static constexpr size_t kBufferBytes = 64 * 1024;

    // Opens FILE for appending, created with mode 0644 (less the umask) when missing.
    // nullptr, with the reason in error, when it cannot be opened.
    static std::unique_ptr<ReceiveLog> open(const std::string& path, std::string& error);
    ~ReceiveLog();  // writes what is left
    ReceiveLog(const ReceiveLog&) = delete;
    ReceiveLog& operator=(const ReceiveLog&) = delete;

    void append(uint8_t byte, uint64_t nowMicros);
    void append(std::span<const uint8_t> bytes, uint64_t nowMicros);
    // Writes what waits once it has waited kFlushMicros.
    void flushIfDue(uint64_t nowMicros);
    // When what waits is due to be written, or UINT64_MAX when nothing waits.
    uint64_t dueMicros() const;
    // Writes what waits. False on a write error (now or before).
    bool flush();

    const std::string& path() const { return path_; }
    // Empty while the log is written; else what ended it, once and for good.
    const std::string& error() const { return error_; }

private:
    ReceiveLog(int fd, std::string path);
    void fail(const std::string& why);

    int fd_;
    std::string path_;
    std::vector<uint8_t> pending_;
    uint64_t firstPendingMicros_ = 0;
    uint64_t written_ = 0;
    std::string error_;
};

}  // namespace host
