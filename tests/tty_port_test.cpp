#include "host/port/port_factory.h"
#include "host/port/tty_port.h"

#include "support/fake_clock.h"
#include "support/scripted_pc.h"

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pty.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using testsupport::FakeClock;

// A pty pair made by the test, reached by the port through a symlink that the test can
// point at a new pty: "the same port" coming back after it was pulled.
class Pty {
public:
    Pty() {
        char name[128];
        if (::openpty(&master_, &slave_, name, nullptr, nullptr) != 0) std::abort();
        name_ = name;
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~Pty() {
        closeMaster();
        ::close(slave_);
    }
    Pty(const Pty&) = delete;
    Pty& operator=(const Pty&) = delete;

    void closeMaster() {
        if (master_ >= 0) ::close(master_);
        master_ = -1;
    }
    const std::string& name() const { return name_; }
    int slave() const { return slave_; }
    void send(const std::vector<uint8_t>& bytes) {
        ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    // Everything the port has written so far.
    std::vector<uint8_t> received() {
        std::vector<uint8_t> bytes;
        uint8_t buffer[4096];
        pollfd p{master_, POLLIN, 0};
        // A pty hands the bytes over asynchronously: wait a little for the first ones.
        while (::poll(&p, 1, bytes.empty() ? 50 : 5) > 0) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            bytes.insert(bytes.end(), buffer, buffer + n);
        }
        return bytes;
    }
    int master() const { return master_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string name_;
};

class TtyPortTest : public ::testing::Test {
protected:
    TtyPortTest() {
        char pattern[] = "/tmp/tty_port_test.XXXXXX";
        dir_ = ::mkdtemp(pattern);
        path_ = dir_ + "/com1";
        pointAt(*pty_);
    }
    ~TtyPortTest() override { std::filesystem::remove_all(dir_); }

    void pointAt(const Pty& pty) {
        const std::string temp = path_ + ".new";
        ASSERT_EQ(::symlink(pty.name().c_str(), temp.c_str()), 0);
        ASSERT_EQ(::rename(temp.c_str(), path_.c_str()), 0);
    }
    std::unique_ptr<host::TtyPort> open(host::TtyOptions options = {}) {
        std::string error;
        auto port = host::TtyPort::open(path_, options, clock_, error);
        EXPECT_NE(port, nullptr) << error;
        return port;
    }
    // These wait on the port's descriptor, as the event wait does, for at most two seconds;
    // bytes already read from the driver only make them look again sooner.
    static void awaitSignal(const host::TtyPort& port) {
        pollfd p{port.waitFd(), POLLIN, 0};
        ::poll(&p, 1, 10);
    }
    template <typename Done>
    static void awaitUntil(host::TtyPort& port, Done done) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done() && std::chrono::steady_clock::now() < deadline) awaitSignal(port);
    }
    // Takes bytes until count have come.
    static std::vector<uint8_t> readAll(host::TtyPort& port, size_t count) {
        std::vector<uint8_t> bytes;
        awaitUntil(port, [&] {
            uint8_t b;
            while (port.readByte(b)) bytes.push_back(b);
            return bytes.size() >= count;
        });
        return bytes;
    }
    static void awaitHeld(host::TtyPort& port, size_t count) {
        awaitUntil(port, [&] { return port.heldBytes().size() >= count; });
    }
    // Until the port has seen the hang-up and closed.
    static void awaitHangUp(host::TtyPort& port) {
        awaitUntil(port, [&] {
            port.modemLines();
            return !port.connected();
        });
    }

    std::string dir_;
    std::string path_;
    FakeClock clock_;
    std::unique_ptr<Pty> pty_ = std::make_unique<Pty>();
};

constexpr uint8_t kAllOn = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;

TEST_F(TtyPortTest, ConfigureSetsRawLineFromSettings) {
    struct Case {
        const char* name;
        pc::LineSettings settings;
        speed_t speed;
        tcflag_t size;
        tcflag_t parity;  // PARENB and PARODD
        bool twoStopBits;
    };
    const Case cases[] = {
        {"300 8N1", {300, 'N', 8, 1}, B300, CS8, 0, false},
        {"9600 7E2", {9600, 'E', 7, 2}, B9600, CS7, PARENB, true},
        {"1200 8O1", {1200, 'O', 8, 1}, B1200, CS8, PARENB | PARODD, false},
        {"2400 6N1", {2400, 'N', 6, 1}, B2400, CS6, 0, false},
        {"110 5N2", {110, 'N', 5, 2}, B110, CS5, 0, true},
    };
    auto port = open();
    ASSERT_NE(port, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        port->configure(c.settings);

        // What the host asked for: the whole line setting.
        const termios& asked = port->requestedSettings();
        EXPECT_EQ(cfgetospeed(&asked), c.speed);
        EXPECT_EQ(cfgetispeed(&asked), c.speed);
        EXPECT_EQ(asked.c_cflag & CSIZE, c.size);
        EXPECT_EQ(asked.c_cflag & (PARENB | PARODD), c.parity);
        EXPECT_EQ((asked.c_cflag & CSTOPB) != 0, c.twoStopBits);

        // What the other side of the pty sees: a pty keeps speed and stop bits (it forces
        // 8 data bits and no parity), and the raw mode.
        termios seen{};
        ASSERT_EQ(::tcgetattr(pty_->slave(), &seen), 0);
        EXPECT_EQ(cfgetospeed(&seen), c.speed);
        EXPECT_EQ((seen.c_cflag & CSTOPB) != 0, c.twoStopBits);
        EXPECT_EQ(seen.c_lflag & (ICANON | ECHO | ISIG | IEXTEN), 0u);
        EXPECT_EQ(seen.c_iflag & (IXON | IXOFF | IXANY | ICRNL | INLCR | ISTRIP), 0u);
        EXPECT_EQ(seen.c_oflag & OPOST, 0u);
        EXPECT_EQ(seen.c_cflag & CRTSCTS, 0u);
        EXPECT_EQ(seen.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        EXPECT_EQ(seen.c_cc[VMIN], 1);

        // The port keeps what the driver took.
        const termios& kept = port->appliedSettings();
        EXPECT_EQ(kept.c_cflag, seen.c_cflag);
        EXPECT_EQ(kept.c_lflag, seen.c_lflag);
    }
}

TEST_F(TtyPortTest, BytesBothWays) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    uint8_t b;
    EXPECT_FALSE(port->readByte(b)) << "nothing there yet, and no waiting";

    std::vector<uint8_t> burst;
    for (int i = 0; i < 3000; ++i) burst.push_back(static_cast<uint8_t>(i * 7));
    burst.push_back(0x11);
    burst.push_back(0x0D);  // raw: no CR translation, no XON swallowed
    pty_->send(burst);
    EXPECT_EQ(readAll(*port, burst.size()), burst);

    const std::vector<uint8_t> out{'S', '6', 0x0D, 0x0A, 0x13, 0x00, 0xFF};
    for (const uint8_t c : out) port->transmit(c);
    clock_.now += 1000000;  // the bytes' time on the line
    EXPECT_TRUE(port->transmitterIdle());
    EXPECT_EQ(pty_->received(), out);
}

// A pty drains at once; the port still keeps to the line's speed, so that a device's XOFF
// reaches the sender within a byte or two, as on a real line.
TEST_F(TtyPortTest, SendingKeepsToTheConfiguredSpeed) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    port->configure(pc::LineSettings{9600, 'N', 8, 1});  // 10 bits: 1042 us a byte
    port->transmit('a');
    EXPECT_FALSE(port->transmitterIdle());
    clock_.now += 1042;
    EXPECT_TRUE(port->transmitterIdle());
    port->transmit('b');
    port->transmit('c');  // the second waits behind the first
    clock_.now += 1042;
    EXPECT_FALSE(port->transmitterIdle());
    clock_.now += 1042;
    EXPECT_TRUE(port->transmitterIdle());
    clock_.now += 10000;
    port->transmit('d');  // an idle line starts afresh
    clock_.now += 1042;
    EXPECT_TRUE(port->transmitterIdle());
    // Handed over 300 us after the line went free (a late wake-up of the sender): the byte
    // follows 'd' without a gap, so that the late wake-up is not lost to the line.
    clock_.now += 300;
    port->transmit('e');
    EXPECT_EQ(port->transmitterIdleMicros(), clock_.now - 300 + 1042);
    clock_.now += 1042 - 300;
    EXPECT_TRUE(port->transmitterIdle());
    EXPECT_EQ(pty_->received(), (std::vector<uint8_t>{'a', 'b', 'c', 'd', 'e'}));
}

// How many bytes, written one at a time, a pty takes before its queue is full.
size_t ptyCapacity() {
    Pty probe;
    termios t{};
    ::tcgetattr(probe.slave(), &t);
    ::cfmakeraw(&t);
    ::tcsetattr(probe.slave(), TCSANOW, &t);
    ::fcntl(probe.slave(), F_SETFL, ::fcntl(probe.slave(), F_GETFL) | O_NONBLOCK);
    size_t n = 0;
    const uint8_t c = 'x';
    while (::write(probe.slave(), &c, 1) == 1) ++n;
    return n;
}

// More than the driver's queue takes, with nobody reading: the bytes that find it full are
// kept in order and go out as the other side reads, none lost, none twice.
TEST_F(TtyPortTest, BurstLargerThanTheDriverQueue) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::vector<uint8_t> sent;
    const size_t count = ptyCapacity() + 200;
    for (size_t i = 0; i < count; ++i) sent.push_back(static_cast<uint8_t>(i % 251));
    for (const uint8_t c : sent) port->transmit(c);

    std::vector<uint8_t> got;
    for (int attempts = 0; got.size() < sent.size() && attempts < 1000; ++attempts) {
        const std::vector<uint8_t> more = pty_->received();
        got.insert(got.end(), more.begin(), more.end());
        port->transmitterIdle();  // hands the held bytes to the driver as room appears
    }
    clock_.now += 100000000000ULL;  // the bytes' time on the line, at 300 baud
    EXPECT_TRUE(port->transmitterIdle());
    EXPECT_EQ(got.size(), sent.size());
    EXPECT_TRUE(got == sent) << "bytes lost, repeated or reordered";
}

// Received bytes are read in chunks into the port's store and taken from it in any
// pieces, byte-exact, also well past the store's size; once all is taken the port's
// descriptor is what the event wait sleeps on, and it is not readable (no spin when idle).
TEST_F(TtyPortTest, AFloodIsTakenWholeInPiecesAndTheIdlePortSleeps) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    std::vector<uint8_t> sent;
    for (size_t i = 0; i < 60000; ++i) sent.push_back(static_cast<uint8_t>(i * 13 + i / 256));
    std::vector<uint8_t> got;
    for (size_t at = 0; at < sent.size(); at += 1500) {
        pty_->send({sent.begin() + static_cast<long>(at),
                    sent.begin() + static_cast<long>(std::min(at + 1500, sent.size()))});
        const size_t want = std::min(at + 1500, sent.size());
        awaitUntil(*port, [&] {
            for (std::span<const uint8_t> held; !(held = port->heldBytes()).empty();) {
                const size_t piece = std::min<size_t>(held.size(), 7);
                got.insert(got.end(), held.begin(), held.begin() + static_cast<long>(piece));
                port->dropHeld(piece);
                uint8_t b;
                if (port->readByte(b)) got.push_back(b);
            }
            return got.size() >= want;
        });
    }
    EXPECT_TRUE(got == sent) << got.size() << " bytes taken: lost, repeated or reordered";
    EXPECT_TRUE(port->connected());
    EXPECT_EQ(port->dueMicros(), UINT64_MAX) << "nothing held: the wait is for the port";
    pollfd p{port->waitFd(), POLLIN, 0};
    EXPECT_EQ(::poll(&p, 1, 0), 0) << "an idle port does not wake the wait";
}

// Opening a local port gives the line and what it did not take, under the port's name,
// for the lines at exit, as a network port does; no loop of its own to sleep in.
TEST_F(TtyPortTest, OpeningALocalPortGivesItsReport) {
    std::string error;
    host::OpenedPort opened = host::openPort(path_, {}, clock_, error);
    ASSERT_NE(opened.port, nullptr) << error;
    ASSERT_NE(opened.report, nullptr);
    EXPECT_EQ(opened.driver, nullptr);
    EXPECT_EQ(opened.report->reportName(), path_);
    opened.port->configure({19200, 'E', 7, 1});  // a pty keeps 8 bits and no parity, unreported
    EXPECT_TRUE(opened.report->settingsNotTaken().empty());
}

TEST_F(TtyPortTest, PtyWithoutModemLinesReadsAsOn) {
    for (const bool ignore : {false, true}) {
        SCOPED_TRACE(ignore ? "--ignore-modem-lines" : "as reported");
        auto port = open(host::TtyOptions{ignore});
        ASSERT_NE(port, nullptr);
        port->setModemControl(true, true);  // no lines to drive on a pty: no harm either
        port->setModemControl(false, false);
        EXPECT_EQ(port->modemLines(), kAllOn);
        EXPECT_EQ(port->waitFd() >= 0, true);
        EXPECT_EQ(port->dueMicros(), UINT64_MAX);
    }
}

TEST_F(TtyPortTest, PulledAndPluggedBackIn) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    port->configure({2400, 'E', 7, 2});
    port->setModemControl(true, false);

    pty_->send({'a', 'b'});
    awaitHeld(*port, 2);
    uint8_t b;
    ASSERT_TRUE(port->readByte(b));  // both bytes are read from the driver, one handed out
    pty_->closeMaster();             // the adapter is pulled
    awaitHangUp(*port);
    EXPECT_FALSE(port->connected());
    EXPECT_EQ(readAll(*port, 1), (std::vector<uint8_t>{'b'})) << "what came before is kept";
    EXPECT_EQ(port->modemLines(), 0) << "a missing port reads as all lines off";
    EXPECT_EQ(port->waitFd(), -1) << "nothing for the event wait to spin on";
    EXPECT_EQ(port->dueMicros(), clock_.now + 1000000) << "the wait wakes for the next attempt";
    port->transmit('x');  // goes nowhere, and does not crash
    EXPECT_TRUE(port->transmitterIdle());

    auto back = std::make_unique<Pty>();
    pointAt(*back);
    clock_.now += 999999;
    EXPECT_EQ(port->modemLines(), 0);
    EXPECT_FALSE(port->connected()) << "at most one attempt a second";
    clock_.now += 1;
    EXPECT_EQ(port->modemLines(), kAllOn);
    ASSERT_TRUE(port->connected());

    termios seen{};
    ASSERT_EQ(::tcgetattr(back->slave(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), B2400) << "programmed again with the last settings";
    EXPECT_NE(seen.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(seen.c_lflag & (ICANON | ECHO), 0u);
    EXPECT_EQ(port->requestedSettings().c_cflag & (CSIZE | PARENB | PARODD), CS7 | PARENB);

    back->send({'c'});
    EXPECT_EQ(readAll(*port, 1), (std::vector<uint8_t>{'c'}));
    port->transmit('d');
    clock_.now += 5000;  // one byte at 2400 baud
    EXPECT_TRUE(port->transmitterIdle());
    EXPECT_EQ(back->received(), (std::vector<uint8_t>{'d'}));
    pty_ = std::move(back);
}

TEST_F(TtyPortTest, MissingAtStartIsLookedForLater) {
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->connected());
    EXPECT_EQ(port->modemLines(), 0);
    uint8_t b;
    EXPECT_FALSE(port->readByte(b));

    pointAt(*pty_);
    clock_.now += 1000000;
    pty_->send({'z'});
    EXPECT_EQ(readAll(*port, 1), std::vector<uint8_t>{'z'});
    EXPECT_TRUE(port->connected());
}

TEST_F(TtyPortTest, SecondProgramOnThePortIsRefused) {
    auto first = open();
    ASSERT_NE(first, nullptr);
    std::string error;
    EXPECT_EQ(host::TtyPort::open(path_, {}, clock_, error), nullptr);
    EXPECT_NE(error.find(path_), std::string::npos) << error;
    EXPECT_NE(error.find("in use"), std::string::npos) << error;

    first.reset();  // the lock goes with its owner
    EXPECT_NE(host::TtyPort::open(path_, {}, clock_, error), nullptr) << error;
}

TEST_F(TtyPortTest, NotATerminalIsRefused) {
    const std::string file = dir_ + "/plain";
    std::fclose(std::fopen(file.c_str(), "w"));
    std::string error;
    EXPECT_EQ(host::TtyPort::open(file, {}, clock_, error), nullptr);
    EXPECT_EQ(error, file + " is not a serial port (not a terminal device).");
}

TEST_F(TtyPortTest, OriginalSettingsComeBackAtTheEnd) {
    termios before{};
    ASSERT_EQ(::tcgetattr(pty_->slave(), &before), 0);
    before.c_lflag |= ICANON | ECHO;
    cfsetospeed(&before, B4800);
    ASSERT_EQ(::tcsetattr(pty_->slave(), TCSANOW, &before), 0);
    {
        auto port = open();
        ASSERT_NE(port, nullptr);
        termios during{};
        ::tcgetattr(pty_->slave(), &during);
        EXPECT_EQ(during.c_lflag & ECHO, 0u) << "raw from the moment it is opened";
        EXPECT_EQ(cfgetospeed(&during), B4800) << "keeps its speed until it is configured";
        port->configure({9600, 'N', 8, 1});
    }
    termios after{};
    ASSERT_EQ(::tcgetattr(pty_->slave(), &after), 0);
    EXPECT_EQ(after.c_lflag & (ICANON | ECHO), ICANON | ECHO);
    EXPECT_EQ(cfgetospeed(&after), B4800);
}

// Whatever another program left on the port is cleared, before and after the first
// configure(): an inherited CMSPAR would turn even parity into space parity, INPCK and its
// companions would drop, mark or strip bytes, output processing would change what is sent.
TEST_F(TtyPortTest, InheritedModeFlagsAreCleared) {
    termios left{};
    ASSERT_EQ(::tcgetattr(pty_->slave(), &left), 0);
    left.c_cflag |= CMSPAR | CRTSCTS;
    left.c_iflag |= INPCK | IGNPAR | PARMRK | ISTRIP | IUCLC | IXANY | IMAXBEL | IXON | ICRNL;
    left.c_oflag |= OPOST | ONLCR | OCRNL | OLCUC;
    left.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
    ASSERT_EQ(::tcsetattr(pty_->slave(), TCSANOW, &left), 0);

    auto port = open();
    ASSERT_NE(port, nullptr);
    for (const bool configured : {false, true}) {
        SCOPED_TRACE(configured ? "after configure" : "as opened");
        if (configured) port->configure({1200, 'E', 7, 1});
        const termios& asked = port->requestedSettings();
        EXPECT_EQ(asked.c_cflag & (CMSPAR | CRTSCTS), 0u);
        EXPECT_EQ(asked.c_iflag, 0u);
        EXPECT_EQ(asked.c_oflag, 0u);
        EXPECT_EQ(asked.c_lflag, 0u);
        EXPECT_EQ(asked.c_cflag & (CLOCAL | CREAD), CLOCAL | CREAD);
        termios seen{};
        ASSERT_EQ(::tcgetattr(pty_->slave(), &seen), 0);
        EXPECT_EQ(seen.c_iflag & (INPCK | IGNPAR | PARMRK | ISTRIP | IUCLC | IXANY | IMAXBEL), 0u);
        EXPECT_EQ(seen.c_oflag, 0u);
    }
    EXPECT_EQ(port->requestedSettings().c_cflag & (CSIZE | PARENB | PARODD), CS7 | PARENB);
}

// A pty keeps 8 data bits and no parity whatever is asked; that is known and not reported.
// It takes speed and stop bits, so nothing is missing.
TEST_F(TtyPortTest, PtyForcingEightBitsIsNotReported) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    const uint32_t revision = port->status().revision;
    port->configure({2400, 'O', 7, 2});
    EXPECT_EQ(port->appliedSettings().c_cflag & (CSIZE | PARENB), CS8) << "the pty's own rule";
    EXPECT_EQ(port->status().detail, "");
    EXPECT_EQ(port->status().revision, revision);
    EXPECT_TRUE(port->settingsNotTaken().empty());
    EXPECT_EQ(port->status().name, path_);
}

// The virtual PC on the real port: the serial BIOS programs the tty, and its send puts the
// byte on the wire.
TEST_F(TtyPortTest, SerialBiosDrivesThePort) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    testsupport::ScriptedPc pc(port.get());
    pc::Regs r;
    r.setAh(0x00);
    r.setAl(0xFE);  // 9600 baud, even parity, 2 stop bits, 7 data bits
    pc.machine().int14(r);
    termios seen{};
    ASSERT_EQ(::tcgetattr(pty_->slave(), &seen), 0);
    EXPECT_EQ(cfgetospeed(&seen), B9600);
    EXPECT_NE(seen.c_cflag & CSTOPB, 0u);
    EXPECT_EQ(port->requestedSettings().c_cflag & (CSIZE | PARENB | PARODD), CS7 | PARENB);
    EXPECT_EQ(r.al() & 0xB0, 0xB0) << "a pty reads as carrier, DSR and CTS on";

    r.setAh(0x01);
    r.setAl('S');
    pc.machine().int14(r);
    EXPECT_EQ(r.ah() & 0x80, 0);
    EXPECT_EQ(pty_->received(), std::vector<uint8_t>{'S'});
}

TEST(TtyPortMessages, PermissionDeniedNamesTheOwningGroup) {
    char pattern[] = "/tmp/tty_port_msg.XXXXXX";
    const std::string dir = ::mkdtemp(pattern);
    const std::string node = dir + "/ttyUSB0";
    std::fclose(std::fopen(node.c_str(), "w"));
    // Any group other than root will do; the message must name it.
    const group* g = ::getgrnam("dialout");
    if (g == nullptr) g = ::getgrnam("nogroup");
    if (g != nullptr && ::chown(node.c_str(), 0, g->gr_gid) == 0) {
        const std::string message = host::openErrorMessage(node, EACCES);
        EXPECT_NE(message.find(node), std::string::npos) << message;
        EXPECT_NE(message.find(std::string("group ") + g->gr_name), std::string::npos) << message;
    }
    const std::string gone = host::openErrorMessage(dir + "/none", EACCES);
    EXPECT_NE(gone.find("dialout"), std::string::npos) << "without an owner to name: " << gone;
    std::filesystem::remove_all(dir);
}

}  // namespace

// The state shown around the screen follows the port through its life: there, pulled,
// back, held by another program, and missing from the start. Every change bumps the
// revision; a read that changes nothing does not.
TEST_F(TtyPortTest, StatusFollowsThePort) {
    auto port = open();
    ASSERT_NE(port, nullptr);
    const pc::PortStatus& status = port->status();
    EXPECT_EQ(status.name, path_);
    EXPECT_EQ(status.state, pc::PortState::Connected);
    EXPECT_EQ(status.lines, kAllOn);
    EXPECT_FALSE(status.linesFromPort) << "a pty has no modem lines of its own";
    port->modemLines();
    uint32_t revision = status.revision;
    port->modemLines();
    EXPECT_EQ(status.revision, revision) << "nothing changed";

    pty_->closeMaster();
    awaitHangUp(*port);
    EXPECT_EQ(status.state, pc::PortState::Gone);
    EXPECT_EQ(status.lines, 0);
    EXPECT_NE(status.revision, revision);

    // Back, but another program took it first: in use, until that one lets go.
    auto back = std::make_unique<Pty>();
    pointAt(*back);
    auto other = open();
    ASSERT_NE(other, nullptr);
    clock_.now += 1000000;
    port->modemLines();
    EXPECT_EQ(status.state, pc::PortState::InUse);
    other.reset();
    clock_.now += 1000000;
    port->modemLines();
    EXPECT_EQ(status.state, pc::PortState::Connected);
    EXPECT_EQ(status.detail, "");

    // Removed for good: gone (it was there once), not missing.
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    back->closeMaster();
    awaitHangUp(*port);
    clock_.now += 1000000;
    port->modemLines();
    EXPECT_EQ(status.state, pc::PortState::Gone);
    pty_ = std::move(back);

    auto never = open();
    ASSERT_NE(never, nullptr);
    EXPECT_EQ(never->status().state, pc::PortState::Missing)
        << "named with its state from the start";
    EXPECT_EQ(never->status().name, path_);
}

TEST_F(TtyPortTest, StatusSaysWhenTheLinesAreTakenAsOn) {
    auto port = open(host::TtyOptions{true});
    ASSERT_NE(port, nullptr);
    port->modemLines();
    EXPECT_EQ(port->status().state, pc::PortState::Connected);
    EXPECT_FALSE(port->status().linesFromPort);
}

// A port whose node is not there is watched for in its folder: it is opened as soon as the
// node appears (here by rename, as udev's links come), with no look once a second, so that
// an idle program does not wake for it.
TEST_F(TtyPortTest, AMissingPortIsOpenedWhenItsNodeAppearsWithoutALookOnceASecond) {
    ASSERT_EQ(::unlink(path_.c_str()), 0);
    auto port = open();
    ASSERT_NE(port, nullptr);
    EXPECT_FALSE(port->connected());
    EXPECT_EQ(port->dueMicros(), UINT64_MAX) << "nothing to look at until the node appears";
    const int watch = port->waitFd();
    ASSERT_GE(watch, 0);
    pollfd quiet{watch, POLLIN, 0};
    EXPECT_EQ(::poll(&quiet, 1, 0), 0);

    pointAt(*pty_);
    pollfd p{watch, POLLIN, 0};
    ASSERT_EQ(::poll(&p, 1, 2000), 1) << "the watch wakes the wait";
    EXPECT_EQ(port->modemLines(), kAllOn) << "opened at once, the clock not moved";
    EXPECT_TRUE(port->connected());
    EXPECT_NE(port->waitFd(), watch) << "the port itself is waited on again";
}

// Root opens any node, so the user who may not open the port is played by a child that
// has become nobody; the parent, still root, pulls the port and sets its permissions. A
// node that comes back belongs to root for a moment before it gets its group: the port
// shows "permission denied" meanwhile and opens once it may.
TEST_F(TtyPortTest, ANodeThatComesBackWithoutPermissionIsOpenedOnceAllowedToAUser) {
    if (::geteuid() != 0) GTEST_SKIP() << "becoming another user needs root";
    ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
    ASSERT_EQ(::chmod(pty_->name().c_str(), 0666), 0);

    int toChild[2];
    int toParent[2];
    ASSERT_EQ(::pipe(toChild), 0);
    ASSERT_EQ(::pipe(toParent), 0);
    const auto tell = [](int fd, char c) { return ::write(fd, &c, 1) == 1; };
    const auto await = [](int fd, char c) {
        char got = 0;
        return ::read(fd, &got, 1) == 1 && got == c;
    };

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Exit codes say which step failed; nothing else is reported from here.
        ::close(toChild[1]);
        ::close(toParent[0]);
        pty_->closeMaster();  // the parent's pull must be the last close of it
        constexpr uid_t kNobody = 65534;
        if (::setresgid(kNobody, kNobody, kNobody) != 0 ||
            ::setresuid(kNobody, kNobody, kNobody) != 0)
            ::_exit(10);
        std::string error;
        auto port = host::TtyPort::open(path_, {}, clock_, error);
        if (port == nullptr || !port->connected()) ::_exit(11);
        if (!tell(toParent[1], 'o') || !await(toChild[0], 'p')) ::_exit(12);
        awaitHangUp(*port);
        if (port->connected() || port->status().state != pc::PortState::Gone) ::_exit(13);
        clock_.now += 1000000;
        port->modemLines();
        if (port->connected() || port->status().state != pc::PortState::PermissionDenied)
            ::_exit(14);
        if (!tell(toParent[1], 'd') || !await(toChild[0], 'a')) ::_exit(15);
        clock_.now += 999999;
        port->modemLines();
        if (port->connected()) ::_exit(16);  // at most one attempt a second
        clock_.now += 1;
        if (port->modemLines() != kAllOn || !port->connected()) ::_exit(17);
        if (port->status().state != pc::PortState::Connected) ::_exit(18);
        ::_exit(0);
    }

    ::close(toChild[0]);
    ::close(toParent[1]);  // a child that ends early is then seen at once
    EXPECT_TRUE(await(toParent[0], 'o')) << "the child opened the port";
    pty_->closeMaster();                    // pulled
    auto second = std::make_unique<Pty>();  // back, as root's only
    EXPECT_EQ(::chmod(second->name().c_str(), 0600), 0);
    pointAt(*second);
    EXPECT_TRUE(tell(toChild[1], 'p'));
    EXPECT_TRUE(await(toParent[0], 'd')) << "the child saw the permission denied";
    EXPECT_EQ(::chmod(second->name().c_str(), 0666), 0);  // the group is given
    EXPECT_TRUE(tell(toChild[1], 'a'));
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0)
        << "10 become nobody, 11 first open, 12-13 the pull, 14 permission denied "
           "shown, 15-16 the next attempt a second on, 17-18 opened once allowed";
    ::close(toChild[1]);
    ::close(toParent[0]);
    pty_ = std::move(second);
}
