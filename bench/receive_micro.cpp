// Micro benchmarks of the receive path, without a terminal or a pty:
// - receive: bytes from a serial port through the virtual PC's UART and the receive
//   interrupt into the ReceiveRing, and out through readFiltered, the way a download takes
//   them (the ring emptied byte by byte, a keyboard check when it is empty);
// - download: the whole download (its dialog, the S8 command, the line count on the screen,
//   the file written block by block) of Intel HEX text that the line always has ready,
//   into a file of a scratch folder, checked byte by byte;
// - beside them, memcpy of the same bytes.
// Prints one line per figure: the name and the ns per byte of each repetition. Under
// callgrind the instruction counts are the same from run to run, which the timings on a
// shared machine are not.
//
//   bench_receive_micro [--bytes N] [--repeat R]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/startup.h"
#include "console/console.h"
#include "params/line_params.h"
#include "pc/services.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "sim/intel_hex.h"
#include "transfer/download.h"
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
    // The bytes flow from the CR that ends the download's S8 command on.
    void startOnCommand() {
        position_ = 0;
        flowing_ = false;
        commandEnds_ = true;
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
    void transmit(uint8_t byte) override {
        ++sent_;
        if (commandEnds_ && byte == '\r') {
            flowing_ = true;
            commandEnds_ = false;
        }
    }
    // Without a descriptor to wait on, the line tells the wait that a byte is there now.
    uint64_t dueMicros() override { return flowing_ && position_ < data_.size() ? 0 : UINT64_MAX; }
    bool transmitterIdle() override { return true; }
    const pc::PortStatus& status() override { return status_; }
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }

private:
    pc::PortStatus status_;
    const std::vector<uint8_t>& data_;
    size_t position_ = 0;
    bool flowing_ = false;
    bool commandEnds_ = false;
    size_t sent_ = 0;
};

double nsSince(std::chrono::steady_clock::time_point start, size_t bytes) {
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::steady_clock::now() - start);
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

// Intel HEX data records of 16 pseudo-random bytes, each line ended by CR LF (the device's
// own encoder), cut at the size given.
std::string intelHexLines(size_t bytes) {
    std::string text;
    text.reserve(bytes + sim::kHexRecordMaxChars);
    uint16_t address = 0;
    uint32_t seed = 777;
    char record[sim::kHexRecordMaxChars];
    while (text.size() < bytes) {
        uint8_t data[16];
        for (uint8_t& b : data) {
            seed = seed * 1664525u + 1013904223u;
            b = static_cast<uint8_t>(seed >> 24);
        }
        text.append(record, sim::writeHexDataRecord(record, address, data, sizeof data));
        address = static_cast<uint16_t>(address + sizeof data);
    }
    text.resize(bytes);
    return text;
}

// What a download of text leaves in its file: written in text mode, ended by a Ctrl-Z.
std::string downloadedFile(const std::string& text) {
    std::string file;
    file.reserve(text.size() + text.size() / 16 + 1);
    for (const char c : text) {
        if (c == '\n') file += '\r';
        file += c;
    }
    return file + '\x1A';
}

// One download of text (followed by the end character) into a file of a fresh scripted
// PC's folder; its ns per byte, or a negative value if the file is not expected.
double downloadOnce(const std::string& text, const std::string& expected) {
    std::vector<uint8_t> line(text.begin(), text.end());
    line.push_back(0);  // the end character of the line parameters as they are reset
    FeedingPort port(line);
    port.startOnCommand();
    testsupport::ScriptedPc pc(&port);
    pc.type("DL.TXT\r", 10000);
    double ns = -1;
    const int status = pc.run(
        [&] {
            resetLineParams();
            testsupport::openSerialLine();
            const auto start = std::chrono::steady_clock::now();
            downloadFile();
            ns = nsSince(start, text.size());
            pc::dosExit(0);
        },
        UINT64_MAX);
    if (status != 0 || pc.files().readFile("DL.TXT") != expected) return -1;
    return ns;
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
        b = static_cast<uint8_t>(0x20 +
                                 (seed >> 24) % 0x5F);  // printable: the identity filter keeps it
        expected += b;
    }

    FeedingPort port(data);
    std::vector<double> receive;
    Run run{bytes, repeat, &port, &receive, 0};
    current = &run;
    testsupport::ScriptedPc pc(&port);
    const int status = pc.run([] { receiveEntry(); }, UINT64_MAX);
    if (status != 0 || receive.size() != static_cast<size_t>(repeat) || run.checksum != expected) {
        std::fprintf(stderr, "receive path: wrong result (status %d, checksum %u, expected %u)\n",
                     status, run.checksum, expected);
        return 1;
    }

    const std::string text = intelHexLines(bytes);
    const std::string file = downloadedFile(text);
    std::vector<double> download;
    for (int r = 0; r < repeat; ++r) {
        const double ns = downloadOnce(text, file);
        if (ns < 0) {
            std::fprintf(stderr, "download: the file is not what the line sent\n");
            return 1;
        }
        download.push_back(ns);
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
    std::printf("\ndownload_ns_per_byte");
    for (double v : download) std::printf(" %.3f", v);
    std::printf("\nmemcpy_ns_per_byte");
    for (double v : copy) std::printf(" %.4f", v);
    std::printf("\n");
    return 0;
}
