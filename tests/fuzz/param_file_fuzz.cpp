// libFuzzer target for the parameter file's loader: the input is served as "COM1DEF" from
// an in-memory file system, and loadParamFile runs on a virtual PC with nothing attached.
//
// Every input is loaded twice, into two records that differ in every field. Besides the
// sanitizers, the target checks that the load keeps every field within its buffer, touches
// nothing beyond the 129 + 43 list bytes that a file carries, leaves a value it could not
// read as it was (a field is then the same as before in both runs, a field it read the same
// in both runs), and rebuilds a FilterTable that matches the list.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "params/line_params.h"
#include "params/param_file.h"
#include "pc/machine.h"

namespace {

class MemoryFiles final : public pc::FileSystem {
public:
    void serve(const uint8_t* data, size_t size) {
        data_ = data;
        size_ = size;
    }
    int open(const char* name, pc::FileMode mode) override {
        if (mode != pc::FileMode::Read || std::strcmp(name, "COM1DEF") != 0 || opened_) return -1;
        opened_ = true;
        pos_ = 0;
        return 3;
    }
    long read(int handle, uint8_t* buffer, size_t count) override {
        if (handle != 3 || !opened_) return -1;
        const size_t n = count < size_ - pos_ ? count : size_ - pos_;
        if (n > 0) std::memcpy(buffer, data_ + pos_, n);
        pos_ += n;
        return static_cast<long>(n);
    }
    long write(int, const uint8_t*, size_t) override { return -1; }
    std::string lastError() const override { return "only COM1DEF is served, for reading"; }
    bool close(int handle) override {
        if (handle != 3 || !opened_) return false;
        opened_ = false;
        return true;
    }
    bool exists(const char* name) override { return std::strcmp(name, "COM1DEF") == 0; }
    bool remove(const char*) override { return false; }
    bool rename(const char*, const char*) override { return false; }
    bool isOpen() const { return opened_; }

private:
    const uint8_t* data_ = nullptr;
    size_t size_ = 0;
    size_t pos_ = 0;
    bool opened_ = false;
};

// A clock that moves on a little with every look, so that no wait can last.
class SteppingClock final : public pc::Clock {
public:
    uint64_t monotonicMicros() override { return now_ += 100; }
    pc::LocalTime localTime() override {
        const uint64_t s = (now_ += 100) / 1000000;
        return pc::LocalTime{12, static_cast<int>(s / 60 % 60), static_cast<int>(s % 60)};
    }

private:
    uint64_t now_ = 0;
};

class NoTerminal final : public pc::Terminal {
public:
    bool readKey(pc::Key&) override { return false; }
    void present(const pc::ScreenImage&) override {}
    void bell() override {}
};

class NoLine final : public pc::SerialPort {
public:
    void configure(const pc::LineSettings&) override {}
    void setModemControl(bool, bool) override {}
    uint8_t modemLines() override { return 0; }
    bool readByte(uint8_t&) override { return false; }
    void transmit(uint8_t) override {}
    bool transmitterIdle() override { return true; }
    const pc::PortStatus& status() override { return status_; }
    std::span<const uint8_t> heldBytes() override { return {}; }
    void dropHeld(size_t) override {}
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }
    uint64_t dueMicros() override { return UINT64_MAX; }

private:
    pc::PortStatus status_;
};

class NoEvents final : public pc::EventWait {
public:
    bool wait(uint32_t, bool) override { return false; }
    int takeTerminationRequest() override { return 0; }
};

struct FuzzPc {
    MemoryFiles files;
    SteppingClock clock;
    NoTerminal terminal;
    NoLine line;
    NoEvents events;
    pc::Machine machine{pc::Host{terminal, line, clock, files, events}};
    pc::MachineBinding binding{machine};
};

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "param_file_fuzz: %s\n", what);
    std::abort();
}

void check(bool ok, const char* what) {
    if (!ok) fail(what);
}

// A record with every field set from one fill value, so that two fills differ everywhere.
LineParamsRecord filled(uint8_t fill) {
    resetLineParams();
    LineParamsRecord p = LineParams;
    p.baudRate = static_cast<int16_t>(fill * 0x101);
    p.parity = static_cast<char>(fill);
    p.dataBits = static_cast<int16_t>(fill + 1);
    std::snprintf(p.stopBits, sizeof p.stopBits, "%c%c", fill, fill);
    p.duplex = static_cast<char>(fill + 2);
    int16_t* const numbers[] = {&p.param6,       &p.param7,      &p.param8,  &p.param9,
                                &p.param10,      &p.timeoutSecs, &p.param12, &p.eofChar,
                                &p.dtrHandshake, &p.rtsHandshake};
    int16_t n = 3;
    for (int16_t* number : numbers) *number = static_cast<int16_t>(fill * n++);
    std::memset(p.filterChars, fill, sizeof p.filterChars);
    std::memset(p.filterString, fill + 1, sizeof p.filterString);
    p.xonChar = fill;
    p.xoffChar = static_cast<uint8_t>(fill + 3);
    p.enteredMask = fill;
    return p;
}

const LineParamsRecord* startRecord = nullptr;
LineParamsRecord loaded;
uint16_t loadedTable[256];

void loadEntry() {
    LineParams = *startRecord;
    for (int i = 0; i < 256; ++i) FilterTable[i] = 0x5A5A;
    loadParamFile("COM1DEF");
    loaded = LineParams;
    std::memcpy(loadedTable, FilterTable, sizeof loadedTable);
}

// What one load must leave, whatever the file held.
void checkOneLoad(const LineParamsRecord& before, const LineParamsRecord& p,
                  const uint16_t* table) {
    check(std::memchr(p.stopBits, 0, sizeof p.stopBits) != nullptr, "stopBits not terminated");
    check(std::strcmp(p.paramFileName, before.paramFileName) == 0, "paramFileName changed");
    check(p.xonChar == before.xonChar && p.xoffChar == before.xoffChar, "XON/XOFF changed");
    check(p.enteredMask == kAllEntered, "enteredMask not complete");
    check(
        std::memcmp(p.filterChars + 129, before.filterChars + 129, sizeof p.filterChars - 129) == 0,
        "filterChars beyond the 129 bytes of the file changed");
    for (size_t i = 43; i < sizeof p.filterString; ++i)
        check(p.filterString[i] == 0, "filterString beyond the 43 bytes of the file not cleared");
    bool dropped[256] = {};
    for (size_t i = 0; i < sizeof p.filterChars && p.filterChars[i] != 0; ++i)
        dropped[p.filterChars[i]] = true;
    for (int i = 0; i < 256; ++i)
        check(table[i] == (dropped[i] || i == 255 ? 255 : i),
              "FilterTable does not match the list");
}

template <typename T>
void checkField(const T& a, const T& b, const T& beforeA, const T& beforeB, const char* what) {
    const bool same = std::memcmp(&a, &b, sizeof a) == 0;
    const bool kept =
        std::memcmp(&a, &beforeA, sizeof a) == 0 && std::memcmp(&b, &beforeB, sizeof b) == 0;
    if (!same && !kept) fail(what);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static FuzzPc* fuzzPc = new FuzzPc;  // lives as long as the process
    static const LineParamsRecord a = filled(0x31);
    static const LineParamsRecord b = filled(0x47);

    fuzzPc->files.serve(data, size);
    startRecord = &a;
    fuzzPc->machine.runProgram(&loadEntry);
    check(!fuzzPc->files.isOpen(), "the file was left open");
    const LineParamsRecord fromA = loaded;
    uint16_t tableA[256];
    std::memcpy(tableA, loadedTable, sizeof tableA);

    startRecord = &b;
    fuzzPc->machine.runProgram(&loadEntry);
    const LineParamsRecord fromB = loaded;

    checkOneLoad(a, fromA, tableA);
    checkOneLoad(b, fromB, loadedTable);
#define CHECK_FIELD(f) \
    checkField(fromA.f, fromB.f, a.f, b.f, "a value not read did not keep its old value: " #f)
    CHECK_FIELD(baudRate);
    CHECK_FIELD(parity);
    CHECK_FIELD(dataBits);
    check(std::strcmp(fromA.stopBits, fromB.stopBits) == 0 ||
              (std::strcmp(fromA.stopBits, a.stopBits) == 0 &&
               std::strcmp(fromB.stopBits, b.stopBits) == 0),
          "stopBits neither read nor kept");
    CHECK_FIELD(duplex);
    CHECK_FIELD(param6);
    CHECK_FIELD(param7);
    CHECK_FIELD(param8);
    CHECK_FIELD(param9);
    CHECK_FIELD(param10);
    CHECK_FIELD(timeoutSecs);
    CHECK_FIELD(param12);
    CHECK_FIELD(eofChar);
    for (size_t i = 0; i < 129; ++i) CHECK_FIELD(filterChars[i]);
    for (size_t i = 0; i < 43; ++i) CHECK_FIELD(filterString[i]);
    CHECK_FIELD(dtrHandshake);
    CHECK_FIELD(rtsHandshake);
#undef CHECK_FIELD
    return 0;
}
