#include "host/port/port_reader.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// A raw pty: the test writes on the master, the reader reads the slave.
class RawPty {
public:
    RawPty() {
        if (::openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) std::abort();
        termios t{};
        ::tcgetattr(slave_, &t);
        ::cfmakeraw(&t);
        ::tcsetattr(slave_, TCSANOW, &t);
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::fcntl(slave_, F_SETFL, ::fcntl(slave_, F_GETFL) | O_NONBLOCK);
    }
    ~RawPty() {
        closeMaster();
        ::close(slave_);
    }
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;
    int master() const { return master_; }
    int slave() const { return slave_; }
    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }

private:
    int master_ = -1;
    int slave_ = -1;
};

bool readable(int fd, int millis) {
    pollfd p{fd, POLLIN, 0};
    return ::poll(&p, 1, millis) > 0;
}

// Everything held now, taken.
std::vector<uint8_t> takeHeld(host::PortReader& reader) {
    std::vector<uint8_t> got;
    for (auto held = reader.held(); !held.empty(); held = reader.held()) {
        got.insert(got.end(), held.begin(), held.end());
        reader.drop(held.size());
    }
    return got;
}

// Many times the ring, taken in small bites while the writer keeps the pty full: the ring
// runs full, wraps, and the reader sleeps for room and is woken for it again and again.
// A lost wake-up on either side stops the flow, which the deadline turns into a failure.
TEST(PortReaderTest, AFloodLargerThanTheRingArrivesWholeAndInOrder) {
    RawPty pty;
    host::PortReader reader;
    ASSERT_EQ(reader.start(pty.slave()), 0);
    std::vector<uint8_t> sent(1 << 20);
    for (size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<uint8_t>((i * 131) ^ (i >> 9));

    std::vector<uint8_t> got;
    size_t written = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        if (written < sent.size()) {
            const ssize_t n = ::write(pty.master(), sent.data() + written, std::min<size_t>(sent.size() - written, 8192));
            if (n > 0) written += static_cast<size_t>(n);
        }
        const auto held = reader.held();
        if (held.empty()) {
            // The signal is what an idle taker sleeps on: it must come for every byte.
            readable(reader.readyFd(), written < sent.size() ? 1 : 100);
            continue;
        }
        const size_t bite = std::min<size_t>(held.size(), 1 + got.size() % 700);
        got.insert(got.end(), held.begin(), held.begin() + static_cast<ptrdiff_t>(bite));
        reader.drop(bite);
    }
    ASSERT_EQ(got.size(), sent.size()) << "the flow stopped";
    EXPECT_TRUE(got == sent) << "bytes lost, repeated or reordered";
    EXPECT_EQ(reader.ended(), 0);
}

// The signal an idle taker waits on: set when bytes come, clear once they are all taken
// (so that the wait sleeps), set again by the next bytes, and set by a hang-up alone.
TEST(PortReaderTest, TheSignalFollowsTheBytesAndTheHangUp) {
    RawPty pty;
    host::PortReader reader;
    EXPECT_TRUE(reader.held().empty());
    ASSERT_EQ(reader.start(pty.slave()), 0);
    EXPECT_FALSE(readable(reader.readyFd(), 20)) << "nothing came";

    for (const char* bytes : {"ab", "c"}) {
        SCOPED_TRACE(bytes);
        const std::vector<uint8_t> sent(bytes, bytes + std::strlen(bytes));
        ASSERT_EQ(::write(pty.master(), bytes, sent.size()), static_cast<ssize_t>(sent.size()));
        ASSERT_TRUE(readable(reader.readyFd(), 2000));
        std::vector<uint8_t> got;
        for (int i = 0; i < 200 && got.size() < sent.size(); ++i) {
            const std::vector<uint8_t> more = takeHeld(reader);
            got.insert(got.end(), more.begin(), more.end());
            if (more.empty()) readable(reader.readyFd(), 10);
        }
        EXPECT_EQ(got, sent);
        EXPECT_TRUE(reader.held().empty());
        EXPECT_FALSE(readable(reader.readyFd(), 0)) << "all taken: the wait would spin";
    }

    pty.closeMaster();
    EXPECT_TRUE(readable(reader.readyFd(), 2000)) << "the hang-up wakes the taker";
    for (int i = 0; i < 200 && reader.ended() == 0; ++i) readable(reader.readyFd(), 10);
    EXPECT_NE(reader.ended(), 0) << "the hang-up ends the reading";
    reader.stop();
    EXPECT_FALSE(reader.running());
}

// A reader asleep for room is stopped at once, and one started again hands out what was
// held first, then the new bytes.
TEST(PortReaderTest, StopsWhileFullAndStartsAgainWithWhatItHeld) {
    RawPty pty;
    host::PortReader reader;
    ASSERT_EQ(reader.start(pty.slave()), 0);
    // Written until neither the ring nor the pty behind it takes more.
    std::vector<uint8_t> sent;
    for (int refused = 0, i = 0; refused < 5; ++i) {
        std::vector<uint8_t> chunk(4096, static_cast<uint8_t>(i));
        const ssize_t n = ::write(pty.master(), chunk.data(), chunk.size());
        if (n > 0) {
            sent.insert(sent.end(), chunk.begin(), chunk.begin() + n);
            refused = 0;
        } else {
            ++refused;
            ::usleep(20000);
        }
    }
    ASSERT_GT(sent.size(), 32768u);
    const auto before = std::chrono::steady_clock::now();
    reader.stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(500));

    ASSERT_EQ(reader.start(pty.slave()), 0);
    std::vector<uint8_t> got;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < sent.size() && std::chrono::steady_clock::now() < deadline) {
        const std::vector<uint8_t> more = takeHeld(reader);
        got.insert(got.end(), more.begin(), more.end());
        if (more.empty()) readable(reader.readyFd(), 10);
    }
    EXPECT_TRUE(got == sent) << got.size() << " of " << sent.size() << " bytes, or not in order";
}

}  // namespace
