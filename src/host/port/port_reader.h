// Reads a port's descriptor on a thread of its own into a ring, from which the system's
// thread takes the bytes as they are needed. A flood costs the reading thread a system
// call and the driver's work for every few kilobytes (a pty hands out at most 4 KB a
// read); with the reads beside it, the system's thread spends that time on the bytes.
//
// One thread reads, one takes; they share the ring's two positions and the waits. The
// taker's: readyFd() becomes readable when bytes arrive or the reading ends, so that the
// event wait can sleep on it, and is taken back when the taker finds the ring empty. The
// reader's: it sleeps while the ring is full until the taker has made room for a few
// reads, or until it is stopped.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <thread>

namespace host {

class PortReader {
public:
    PortReader();
    ~PortReader();  // stops the thread
    PortReader(const PortReader&) = delete;
    PortReader& operator=(const PortReader&) = delete;

    // Starts reading fd (non-blocking, kept open by the caller until stop()), after the
    // reading before has been stopped. The bytes still held from before stay first. 0, or
    // the errno of what could not be set up.
    int start(int fd);
    // Ends the thread; the descriptor is the caller's again. The bytes read stay held.
    void stop();
    bool running() const { return thread_.joinable(); }

    // The bytes read and not yet taken, as far as they run on in the ring: a view that
    // stays valid until drop(). Empty when none.
    std::span<const uint8_t> held();
    void drop(size_t count);
    // Readable when held() may have become non-empty or the reading has ended.
    int readyFd() const { return readyFd_; }
    // The reading has ended: 0 while it goes on; the errno of the failed read, or -1 for
    // the end of the file (a hang-up). The bytes before it are still held.
    int ended() const { return ended_.load(std::memory_order_acquire); }

private:
    // A pty hands out 4 KB a read: the ring holds several reads, and a reader that found
    // it full reads again once half of it is free, so that the taker wakes it once for
    // many reads.
    static constexpr size_t kSize = 32768;
    static constexpr size_t kRoomToRead = 4096;
    static constexpr size_t kRoomToWake = kSize / 2;

    void run(int fd);
    void signalReady();
    void end(int why);  // the reading ends, for ended()
    size_t room() const;

    std::unique_ptr<uint8_t[]> ring_;
    // Counted from the start, never wrapped: the position in the ring is count % kSize.
    alignas(64) std::atomic<uint64_t> written_{0};  // by the reader
    alignas(64) std::atomic<uint64_t> taken_{0};    // by the taker
    std::atomic<bool> readySignalled_{false};      // readyFd_ holds a count
    std::atomic<bool> waitingForRoom_{false};
    std::atomic<int> ended_{0};
    int readyFd_ = -1;
    int roomFd_ = -1;
    int stopFd_ = -1;
    std::thread thread_;
};

}  // namespace host
