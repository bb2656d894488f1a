#include "host/port/logging_port.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "host/port/receive_log.h"
#include "host/port/tty_port.h"
#include "support/fake_clock.h"
#include "support/scripted_line.h"
#include "support/test_file_system.h"

namespace {

using FakeClock = testsupport::FakeClock;

// A failure is recorded with EXPECT, which does not stop the caller: the test then goes on with a
// null log.
std::unique_ptr<host::ReceiveLog> openLog(const std::string& path) {
    std::string error;
    auto log = host::ReceiveLog::open(path, error);
    EXPECT_NE(log, nullptr) << error;
    return log;
}

// Every byte value, in an order that a lost, doubled or swapped block would show.
std::string floodBytes(size_t count) {
    std::string bytes(count, '\0');
    // 131 is odd, so each run of 256 bytes holds every value once, and i >> 11 moves the pattern
    // on by one every 2048 bytes. Byte 1 is 131 and byte 2 is 262 & 0xFF = 6; byte 2048 is 1 where
    // byte 0 was 0, so neighbouring blocks differ.
    for (size_t i = 0; i < count; ++i) bytes[i] = static_cast<char>((i * 131 + (i >> 11)) & 0xFF);
    return bytes;
}

TEST(LoggingPortTest, AFloodOnAPtyIsLoggedByteForByteAfterWhatTheFileHeld) {
    testsupport::TestFileSystem files;
    files.writeFile("device.log", "earlier session\n");
    int master = -1;
    int slave = -1;
    char name[128];
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    FakeClock clock(1000000);
    std::string error;
    auto tty = host::TtyPort::open(name, {}, clock, error);
    ASSERT_NE(tty, nullptr) << error;
    tty->configure(pc::LineSettings{9600, 'N', 8, 1});

    const std::string flood = floodBytes((1 << 20) + 4321);  // not whole buffers
    std::string received;
    {
        host::LoggingPort port(std::move(tty), openLog(files.path("device.log")), clock);
        std::thread device([&] {
            size_t done = 0;
            while (done < flood.size()) {
                pollfd room{master, POLLOUT, 0};
                if (::poll(&room, 1, 5000) <= 0) break;  // the reader has given up
                const ssize_t n = ::write(master, flood.data() + done,
                                          std::min<size_t>(4096, flood.size() - done));
                if (n <= 0) break;
                done += static_cast<size_t>(n);
            }
        });
        while (received.size() < flood.size()) {
            uint8_t byte;
            if (port.readByte(byte)) {
                received.push_back(static_cast<char>(byte));
                continue;
            }
            pollfd p{port.waitFd(), POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) break;
            clock.now += 1000;
        }
        device.join();
    }
    ::close(master);
    ::close(slave);
    EXPECT_EQ(received.size(), flood.size());
    EXPECT_TRUE(received == flood) << "the line itself is not as sent";
    const std::string logged = files.readFile("device.log");
    ASSERT_EQ(logged.size(), flood.size() + 16);
    EXPECT_TRUE(logged == "earlier session\n" + flood) << "the log differs from what came";
}

TEST(LoggingPortTest, AQuietLineGetsItsLogWrittenWithinHalfASecondAndTheRestAtTheEnd) {
    testsupport::TestFileSystem files;
    FakeClock clock(1000000);
    auto inner = std::make_unique<testsupport::ScriptedLine>(true);
    testsupport::ScriptedLine& line = *inner;
    auto logged =
        std::make_unique<host::LoggingPort>(std::move(inner), openLog(files.path("d.log")), clock);
    host::LoggingPort& port = *logged;
    EXPECT_EQ(port.dueMicros(), UINT64_MAX);

    line.peer().say(0, "*\r\n");
    uint8_t byte;
    while (port.readByte(byte)) {
    }
    EXPECT_EQ(files.readFile("d.log"), "") << "written at once: a write for every byte";
    EXPECT_EQ(port.dueMicros(), 1000000 + host::ReceiveLog::kFlushMicros);

    clock.now += host::ReceiveLog::kFlushMicros - 1;
    EXPECT_FALSE(port.readByte(byte));
    EXPECT_EQ(files.readFile("d.log"), "");
    clock.now += 1;
    EXPECT_FALSE(port.readByte(byte));
    EXPECT_EQ(files.readFile("d.log"), "*\r\n");
    EXPECT_EQ(port.dueMicros(), UINT64_MAX);

    // What came last is written when the port is done with, before it is due.
    line.peer().say(0, "S8");
    while (port.readByte(byte)) {
    }
    logged.reset();
    EXPECT_EQ(files.readFile("d.log"), "*\r\nS8");
}

TEST(LoggingPortTest, AFailedLogIsNamedOnceInTheStatusAndTheLineGoesOn) {
    FakeClock clock(1000000);
    auto inner = std::make_unique<testsupport::ScriptedLine>(true);
    testsupport::ScriptedLine& line = *inner;
    line.portStatus().name = "/dev/ttyUSB0";
    host::LoggingPort port(std::move(inner), openLog("/dev/full"), clock);
    const uint32_t before = port.status().revision;
    EXPECT_EQ(port.status().detail, "");

    line.peer().say(0, std::string(100, 'x'));
    uint8_t byte;
    int taken = 0;
    while (port.readByte(byte)) ++taken;
    EXPECT_FALSE(port.flushLog());
    const pc::PortStatus& failed = port.status();
    EXPECT_EQ(failed.name, "/dev/ttyUSB0");
    EXPECT_EQ(failed.detail, "log /dev/full: No space left on device; not logged after byte 0");
    EXPECT_NE(failed.revision, before);
    const uint32_t shown = failed.revision;

    // The line goes on; the log is tried no more, and the status does not change again.
    line.peer().say(0, std::string(100000, 'y'));
    while (port.readByte(byte)) ++taken;
    clock.now += 10000000;
    EXPECT_FALSE(port.readByte(byte));
    EXPECT_EQ(taken, 100100);
    EXPECT_EQ(port.status().revision, shown);
    EXPECT_EQ(port.dueMicros(), UINT64_MAX);

    // A change of the port's own status still comes through, with the log's failure.
    line.portStatus().detail = "speed 250000 not taken";
    line.portStatus().revision++;
    EXPECT_EQ(port.status().detail, "speed 250000 not taken; " + failed.detail);
    EXPECT_NE(port.status().revision, shown);
}

TEST(LoggingPortTest, ANewLogIsMadeWithMode0644AndOneThatCannotBeOpenedSaysWhy) {
    testsupport::TestFileSystem files;
    // The mask belongs to the whole process, so it is fixed for this one call and put back at
    // once. With 022, a file asked for with either 0666 or 0644 ends up as 0644.
    const mode_t oldMask = ::umask(022);
    openLog(files.path("fresh.log"));
    ::umask(oldMask);
    struct stat st {};
    ASSERT_EQ(::stat(files.path("fresh.log").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);

    std::string error;
    EXPECT_EQ(host::ReceiveLog::open("/nonexistent-folder/d.log", error), nullptr);
    EXPECT_EQ(error, "log /nonexistent-folder/d.log: No such file or directory");
}

// A port that holds what it has received, as the tty port does: the bytes can be taken
// one by one or from the held store. It counts the calls of each way.
class HoldingPort final : public pc::SerialPort {
public:
    explicit HoldingPort(std::string bytes) : bytes_(std::move(bytes)) {}
    int readCalls = 0;
    int dropCalls = 0;

    void configure(const pc::LineSettings&) override {}
    void setModemControl(bool, bool) override {}
    uint8_t modemLines() override { return 0; }
    bool readByte(uint8_t& byte) override {
        ++readCalls;
        if (taken_ == bytes_.size()) return false;
        byte = static_cast<uint8_t>(bytes_[taken_++]);
        return true;
    }
    std::span<const uint8_t> heldBytes() override {
        return {reinterpret_cast<const uint8_t*>(bytes_.data()) + taken_, bytes_.size() - taken_};
    }
    void dropHeld(size_t count) override {
        ++dropCalls;
        taken_ += count;
    }
    void transmit(uint8_t) override {}
    bool transmitterIdle() override { return true; }
    const pc::PortStatus& status() override { return status_; }
    uint64_t transmitterIdleMicros() override { return 0; }
    int waitFd() const override { return -1; }
    uint64_t dueMicros() override { return UINT64_MAX; }

private:
    std::string bytes_;
    size_t taken_ = 0;
    pc::PortStatus status_;
};

// The machine takes held bytes without a call each (heldBytes, dropHeld); behind the log
// it must still see the port's store, and every byte taken, either way, is logged once.
TEST(LoggingPortTest, HeldBytesAreOfferedThroughTheLogAndLoggedOnceAsTheyAreDropped) {
    testsupport::TestFileSystem files;
    FakeClock clock(1000000);
    const std::string sent = floodBytes(3000);  // past kBytesPerClockLook more than once
    auto inner = std::make_unique<HoldingPort>(sent);
    HoldingPort& holding = *inner;
    host::LoggingPort port(std::move(inner), openLog(files.path("held.log")), clock);

    std::span<const uint8_t> held = port.heldBytes();
    ASSERT_EQ(held.size(), sent.size()) << "the wrapped port's store is hidden behind the log";
    EXPECT_EQ(held.data(), holding.heldBytes().data()) << "a copy, not the port's own view";

    port.dropHeld(0);
    port.dropHeld(700);
    uint8_t byte = 0;
    ASSERT_TRUE(port.readByte(byte));  // one taken alone in between
    EXPECT_EQ(byte, static_cast<uint8_t>(sent[700]));
    held = port.heldBytes();
    ASSERT_EQ(held.size(), sent.size() - 701);
    EXPECT_EQ(held.front(), static_cast<uint8_t>(sent[701]));
    // Taken in parts of one view, as the machine does while the UART can take them.
    port.dropHeld(1000);
    port.dropHeld(held.size() - 1000);
    EXPECT_TRUE(port.heldBytes().empty());
    EXPECT_FALSE(port.readByte(byte));

    EXPECT_EQ(holding.readCalls, 2);  // the one byte alone, and the look that found none
    EXPECT_EQ(holding.dropCalls, 4);
    ASSERT_TRUE(port.flushLog());
    const std::string logged = files.readFile("held.log");
    EXPECT_EQ(logged.size(), sent.size());
    EXPECT_TRUE(logged == sent) << "bytes lost, doubled or out of order in the log";
}

}  // namespace
