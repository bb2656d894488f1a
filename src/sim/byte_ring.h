// A fixed-size FIFO of bytes: the queues of the simulated line and device, with no
// allocation after construction.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace sim {

template <size_t N>
class ByteRing {
public:
    static constexpr size_t kCapacity = N;

    bool empty() const { return count_ == 0; }
    bool full() const { return count_ == N; }
    size_t size() const { return count_; }
    size_t space() const { return N - count_; }

    // False (and nothing stored) when the ring is full.
    bool push(uint8_t byte) {
        if (count_ == N) return false;
        bytes_[(head_ + count_) % N] = byte;
        ++count_;
        return true;
    }
    uint8_t front() const { return bytes_[head_]; }
    uint8_t back() const { return bytes_[(head_ + count_ - 1) % N]; }
    uint8_t pop() {
        const uint8_t byte = bytes_[head_];
        head_ = (head_ + 1) % N;
        --count_;
        return byte;
    }
    void clear() {
        head_ = 0;
        count_ = 0;
    }

private:
    std::array<uint8_t, N> bytes_{};
    size_t head_ = 0;
    size_t count_ = 0;
};

}  // namespace sim
