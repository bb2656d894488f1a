// Micro benchmark of the receive path: bytes from a serial port through the virtual PC's
// UART and the receive interrupt into the ReceiveRing, and out through readFiltered, the
// way a download takes them (the ring emptied byte by byte, a keyboard check when it is
// empty). Beside it, memcpy of the same bytes. Prints one line per figure: the name and
// the ns per byte of each repetition.
//
//   bench_receive_micro [--bytes N] [--repeat R]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "params/line_params.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "support/scripted_pc.h"

namespace {

// A line on which the device always has the next byte ready.
class FeedingPort final : public pc::SerialPort {
public:
    explicit FeedingPort(const std::vector<uint8_t>& data) : data_(data) {}
    // The bytes flow from the first rewind on: the set-up's service points must not take
    // one into the UART before the measured run starts over.
    void rewind() {
        position_ = 0;
        flowing_ = true;
    }
    size_t fed() const { return position_; }

    void configure(const pc::LineSettings&) override {}
    void setModemControl(bool, bool) override {}
    uint8_t modemLines() override { return pc::kLineDcd | pc::kLineDsr | pc::kLineCts; }
    bool readByte(uint8_t& byte) override {
        if (!flowing_ || position_ == data_.size()) return false;
        byte = data_[position_++];
        return true;
    }
    // Like the tty port, the line holds what it has read: the machine takes it without a
    // call per byte.
    std::span<const uint8_t> heldBytes() override {
        if (!flowing_) return {};
        return {data_.data() + position_, data_.size() - position_};
    }
    void dropHeld(size_t count) override { position_ += count; }
    void transmit(uint8_t) override { ++sent_; }
    // Without a descriptor to wait on, the line tells the wait that a byte is there now.
    uint64_t dueMicros() override { return flowing_ && position_ < data_.size() ? 0 : UINT64_MAX; }
    bool transmitterIdle() override { return true; }

private:
    const std::vector<uint8_t>& data_;
    size_t position_ = 0;
    bool flowing_ = false;
    size_t sent_ = 0;
};

double nsSince(std::chrono::steady_clock::time_point start, size_t bytes) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start);
    return static_cast<double>(ns.count()) / static_cast<double>(bytes);
}

struct Run {
    size_t bytes;
    int repeat;
    FeedingPort* port;
    std::vector<double>* times;
    unsigned checksum;
};
Run* current = nullptr;

void receiveEntry() {
    Run& run = *current;
    resetLineParams();
    installReceiver(0x0C, &savedVector[0], &savedVector[1]);
    applyLineParams();
    for (int r = 0; r < run.repeat; ++r) {
        run.port->rewind();
        unsigned sum = 0;
        size_t taken = 0;
        const auto start = std::chrono::steady_clock::now();
        while (taken < run.bytes) {
            if (rxAvailable() != 0) {
                sum += static_cast<unsigned>(readFiltered());
                ++taken;
                continue;
            }
            dosConsole(0x0B, 0, 0);  // the keyboard check is where the UART is served
        }
        run.times->push_back(nsSince(start, run.bytes));
        run.checksum = sum;
    }
    pc::dosExit(0);
}

}  // namespace

int main(int argc, char** argv) {
    size_t bytes = 4000000;
    int repeat = 7;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--bytes") == 0) bytes = std::strtoul(argv[i + 1], nullptr, 10);
        if (std::strcmp(argv[i], "--repeat") == 0) repeat = std::atoi(argv[i + 1]);
    }
    std::vector<uint8_t> data(bytes);
    uint32_t seed = 12345;
    unsigned expected = 0;
    for (uint8_t& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(0x20 + (seed >> 24) % 0x5F);  // printable: the identity filter keeps it
        expected += b;
    }

    FeedingPort port(data);
    std::vector<double> receive;
    Run run{bytes, repeat, &port, &receive, 0};
    current = &run;
    testsupport::ScriptedPc pc(&port);
    const int status = pc.run([] { receiveEntry(); }, UINT64_MAX);
    if (status != 0 || receive.size() != static_cast<size_t>(repeat) || run.checksum != expected) {
        std::fprintf(stderr, "receive path: wrong result (status %d, checksum %u, expected %u)\n", status,
                     run.checksum, expected);
        return 1;
    }

    std::vector<double> copy;
    std::vector<uint8_t> target(bytes);
    for (int r = 0; r < repeat; ++r) {
        // Enough rounds that the copy takes milliseconds, not microseconds.
        const int rounds = 20;
        const auto start = std::chrono::steady_clock::now();
        for (int k = 0; k < rounds; ++k) {
            std::memcpy(target.data(), data.data(), bytes);
            asm volatile("" : : "r"(target.data()) : "memory");
        }
        copy.push_back(nsSince(start, bytes * rounds));
    }

    std::printf("receive_ns_per_byte");
    for (double v : receive) std::printf(" %.3f", v);
    std::printf("\nmemcpy_ns_per_byte");
    for (double v : copy) std::printf(" %.4f", v);
    std::printf("\n");
    return 0;
}
