// The network port against gensio's own RFC 2217 server (and a raw TCP one) on the
// loopback, driven as the program drives it: the line calls and the event wait.
#include "host/net/net_port.h"

#include <gensio/sergensio.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <span>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "host/net/net_address.h"
#include "host/os/signal_pipe.h"
#include "host/os/system_clock.h"
#include "support/answering_server.h"
#include "support/serial_server.h"

namespace {

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

using testsupport::SerialServer;
using testsupport::ServerSeen;

constexpr uint8_t kAllLines = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;
constexpr const char* kPython = "/usr/bin/python3";

// pyserial's RFC 2217 server (support/rfc2217_server.py, Debian's python3-serial) in front
// of a pty pair of the test's own: the test is the device on the pair's master and reads
// the settings of the side the server holds back, as the server's port has them.
class PyserialServer {
public:
    explicit PyserialServer(std::vector<std::string> options) : options_(std::move(options)) {
        char folder[] = "/tmp/net-port-test-XXXXXX";
        if (mkdtemp(folder) != nullptr) folder_ = folder;
        if (openpty(&master_, &device_, nullptr, nullptr, nullptr) != 0) master_ = device_ = -1;
        for (const int fd : {master_, device_})
            if (fd >= 0) fcntl(fd, F_SETFD, FD_CLOEXEC);
        if (master_ >= 0) fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    }
    ~PyserialServer() {
        stop();
        if (master_ >= 0) close(master_);
        if (device_ >= 0) close(device_);
        std::error_code ignored;
        if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
    }
    PyserialServer(const PyserialServer&) = delete;
    PyserialServer& operator=(const PyserialServer&) = delete;

    static bool available() {
        return std::system(
                   (std::string(kPython) + " -c 'import serial.rfc2217' 2>/dev/null").c_str()) == 0;
    }

    // Starts the server on the port given (0: one the system chooses); true once it listens.
    bool start(unsigned port = 0) {
        if (master_ < 0 || folder_.empty()) return false;
        std::remove(portFile().c_str());
        std::vector<std::string> args = {kPython,       TEST_SUPPORT_DIR "/rfc2217_server.py",
                                         "--device",    ptsname(master_),
                                         "--port",      std::to_string(port),
                                         "--port-file", portFile(),
                                         "--state",     folder_ + "/state"};
        args.insert(args.end(), options_.begin(), options_.end());
        pid_ = fork();
        if (pid_ == 0) {
            // It ends with the test, however the test ends.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            // Its words go to its log, not to the test's output.
            const int log = ::open((folder_ + "/log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (log >= 0) {
                dup2(log, STDOUT_FILENO);
                dup2(log, STDERR_FILENO);
            }
            std::vector<char*> argv;
            for (std::string& a : args) argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(kPython, argv.data());
            _exit(127);
        }
        for (int i = 0; i < 200; ++i) {
            std::ifstream in(portFile());
            if (in >> port_) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(25));
        }
        return false;
    }
    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    unsigned port() const { return port_; }

    // The server's device as the server set it (settings, DTR and RTS), in its JSON line.
    std::string log() const {
        std::ifstream in(folder_ + "/log");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    std::string state() const {
        std::ifstream in(folder_ + "/state");
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }
    termios deviceSettings() const {
        termios t{};
        tcgetattr(device_, &t);
        return t;
    }
    int device() const { return master_; }  // the device's end of the line

private:
    std::string portFile() const { return folder_ + "/port"; }

    std::vector<std::string> options_;
    std::string folder_;
    int master_ = -1;
    int device_ = -1;
    pid_t pid_ = -1;
    unsigned port_ = 0;
};

class NetPortTest : public ::testing::Test {
protected:
    // Returns null with a failure already recorded when the name is bad or the port cannot be
    // made; callers still need their own ASSERT, as a helper cannot end the test. A port that is
    // returned is not yet connected: an unreachable server also gives a port here, and connect()
    // does the waiting.
    std::unique_ptr<host::NetPort> open(const std::string& name, host::NetOptions options = {}) {
        host::NetAddress address;
        std::string error;
        if (host::parseNetAddress(name, address, error) != host::NetParse::Ok) {
            ADD_FAILURE() << name << ": " << error;
            return nullptr;
        }
        auto port = host::NetPort::open(name, address, options, clock_, error);
        EXPECT_NE(port, nullptr) << error;
        return port;
    }

    std::string url(const SerialServer& server, const char* scheme = "rfc2217",
                    const char* host = "127.0.0.1") {
        return std::string(scheme) + "://" + host + ":" + std::to_string(server.port());
    }

    // Runs the port's wait (as the event wait does, without descriptors of its own) and
    // takes what it receives, until the condition holds or the time is up.
    template <typename Condition>
    bool serveUntil(host::NetPort& port, Condition condition, int millis = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        // The condition is looked at before the time, so one that already holds succeeds without a
        // wait. A condition that is never true turns the call into serving the port for a fixed
        // time, which some tests use to show that nothing more happens.
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            // At most 10000 us for each wait, so a condition that depends on the server alone is
            // looked at again about every 10 ms, even when the port has nothing to report.
            port.poll(nullptr, 0, 10000, true);
            uint8_t byte = 0;
            while (port.readByte(byte)) received_.push_back(byte);
        }
        return true;
    }

    // Until the port is connected and the server has the connection.
    bool connect(host::NetPort& port, SerialServer& server) {
        // Both ends are asked because each learns of the connection at its own moment, and a test
        // may make the server act right afterwards.
        return serveUntil(port, [&] {
            return port.status().state == pc::PortState::Connected && server.seen().connected;
        });
    }

    // Runs the port's wait for millis without taking anything: a view given out before
    // stays out.
    static void serveOnly(host::NetPort& port, int millis) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (std::chrono::steady_clock::now() < end) port.poll(nullptr, 0, 10000, true);
    }
    template <typename Condition>
    static bool serveOnlyUntil(host::NetPort& port, Condition condition, int millis = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            port.poll(nullptr, 0, 10000, true);
        }
        return true;
    }

    // Takes what the port holds as the machine does: the held bytes in parts of up to part
    // bytes (all of them for 0), one readByte when none are held, until want bytes have
    // been taken in all or the time is up.
    bool takeInBatches(host::NetPort& port, size_t want, size_t part, int millis = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (received_.size() < want) {
            if (std::chrono::steady_clock::now() >= end) return false;
            port.poll(nullptr, 0, 10000, true);
            for (;;) {
                const std::span<const uint8_t> held = port.heldBytes();
                if (held.empty()) {
                    uint8_t byte = 0;
                    if (!port.readByte(byte)) break;
                    received_.push_back(byte);
                    continue;
                }
                const size_t n = part == 0 ? held.size() : std::min(part, held.size());
                received_.insert(received_.end(), held.begin(),
                                 held.begin() + static_cast<long>(n));
                port.dropHeld(n);
            }
        }
        return true;
    }

    host::SystemClock clock_;
    std::vector<uint8_t> received_;
};

// Bytes that tell their place in a stream: no two neighbours alike, FFh (Telnet's IAC)
// among them.
std::vector<uint8_t> numbered(size_t count, unsigned seed) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i < count; ++i)
        bytes.push_back(static_cast<uint8_t>(i % 11 == 0 ? 0xFF : (i * 37 + seed) % 251));
    return bytes;
}

TEST_F(NetPortTest, LineSettingsAndModemControlReachTheServerAndAreDroppedAtTheEnd) {
    SerialServer server(true);
    ASSERT_TRUE(server.ok());
    auto port = open(url(server));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));

    struct Case {
        pc::LineSettings settings;
        int parity;
    };
    const std::vector<Case> cases = {
        {{19200, 'E', 7, 2}, SERGENSIO_PARITY_EVEN},
        {{300, 'O', 5, 1}, SERGENSIO_PARITY_ODD},
        {{9600, 'N', 8, 1}, SERGENSIO_PARITY_NONE},
    };
    for (const Case& c : cases) {
        port->configure(c.settings);
        const bool taken = serveUntil(*port, [&] {
            const ServerSeen s = server.seen();
            return s.baud == c.settings.baud && s.dataSize == c.settings.dataBits &&
                   s.parity == c.parity && s.stopBits == c.settings.stopBits;
        });
        const ServerSeen s = server.seen();
        EXPECT_TRUE(taken) << c.settings.baud << ": the server has " << s.baud << " " << s.dataSize
                           << " parity " << s.parity << " " << s.stopBits;
    }

    for (const bool dtr : {true, false}) {
        for (const bool rts : {true, false}) {
            port->setModemControl(dtr, rts);
            const int wantDtr = dtr ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF;
            const int wantRts = rts ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF;
            EXPECT_TRUE(serveUntil(*port,
                                   [&] {
                                       const ServerSeen s = server.seen();
                                       return s.dtr == wantDtr && s.rts == wantRts;
                                   }))
                << "DTR " << dtr << " RTS " << rts;
        }
    }
    // Notifications of every modem-state change are asked for, and no flow control.
    EXPECT_EQ(server.seen().modemStateMask, 0xFFu);
    EXPECT_EQ(server.seen().flowControl, static_cast<int>(SERGENSIO_FLOWCONTROL_NONE));
    EXPECT_TRUE(port->status().detail.empty()) << port->status().detail;

    port->setModemControl(true, true);
    ASSERT_TRUE(serveUntil(*port, [&] { return server.seen().dtr == SERGENSIO_DTR_ON; }));
    port.reset();
    EXPECT_TRUE(server.waitFor(
        [](const ServerSeen& s) {
            return s.dtr == SERGENSIO_DTR_OFF && s.rts == SERGENSIO_RTS_OFF;
        },
        2000))
        << "DTR and RTS are not dropped when the port closes";
}

TEST_F(NetPortTest, TheServersModemStateIsTheLinesAndTheStatusSaysWhereTheyComeFrom) {
    SerialServer server(true);
    ASSERT_TRUE(server.ok());
    auto port = open(url(server));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));
    // gensio's server tells the modem state when the mask is set; before any word the
    // lines read as on.
    struct Step {
        unsigned state;
        uint8_t lines;
    };
    const std::vector<Step> steps = {
        {SERGENSIO_MODEMSTATE_CTS | SERGENSIO_MODEMSTATE_DSR_CHANGED, pc::kLineCts},
        {SERGENSIO_MODEMSTATE_CD | SERGENSIO_MODEMSTATE_DSR | SERGENSIO_MODEMSTATE_CTS, kAllLines},
        {SERGENSIO_MODEMSTATE_DSR | SERGENSIO_MODEMSTATE_RI, pc::kLineDsr | pc::kLineRi},
        {0, 0},
    };
    for (const Step& step : steps) {
        server.sendModemState(step.state);
        EXPECT_TRUE(serveUntil(*port, [&] { return port->modemLines() == step.lines; }))
            << "state " << step.state << ": lines " << int(port->modemLines());
        EXPECT_TRUE(port->status().linesFromPort);
        EXPECT_EQ(port->status().lines, step.lines);
    }

    // Where the server's lines mean nothing (a pty behind it) the user says so.
    host::NetOptions ignore;
    ignore.ignoreModemLines = true;
    auto ignoring = open(url(server), ignore);
    ASSERT_NE(ignoring, nullptr);
    ASSERT_TRUE(connect(*ignoring, server));
    server.sendModemState(0);
    serveUntil(
        *ignoring, [] { return false; }, 300);
    EXPECT_EQ(ignoring->modemLines(), kAllLines);
    EXPECT_FALSE(ignoring->status().linesFromPort);
}

TEST_F(NetPortTest, EveryByteValuePassesBothWaysOnceAndInOrder) {
    // FFh is Telnet's IAC: doubled on the way over an RFC 2217 connection, never on a raw
    // stream. 64 KB in each direction, more than the port holds at a time.
    std::vector<uint8_t> block;
    for (int i = 0; i < 65536; ++i)
        block.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0xFF : i * 31));
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw tcp");
        SerialServer server(rfc2217);
        ASSERT_TRUE(server.ok());
        received_.clear();
        // A name, looked up in the background, for one of them.
        auto port =
            open(url(server, rfc2217 ? "rfc2217" : "tcp", rfc2217 ? "127.0.0.1" : "localhost"));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(connect(*port, server));
        EXPECT_EQ(port->modemLines(), kAllLines);
        EXPECT_FALSE(port->status().linesFromPort);

        server.send(block);
        EXPECT_TRUE(serveUntil(
            *port, [&] { return received_.size() >= block.size(); }, 10000));
        serveUntil(
            *port, [] { return false; }, 100);  // nothing more, nothing doubled
        EXPECT_TRUE(received_ == block) << received_.size() << " bytes received";

        for (const uint8_t byte : block) port->transmit(byte);
        EXPECT_TRUE(server.waitFor(
            [&](const ServerSeen& s) { return s.data.size() >= block.size(); }, 10000));
        EXPECT_TRUE(server.seen().data == block)
            << server.seen().data.size() << " bytes at the server";
    }
}

TEST_F(NetPortTest, HeldBytesStayAsTheyWereWhileMoreArriveAndAreTakenInAnyPartsOnceAndInOrder) {
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw tcp");
        SerialServer server(rfc2217);
        ASSERT_TRUE(server.ok());
        received_.clear();
        auto port = open(url(server, rfc2217 ? "rfc2217" : "tcp"));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(connect(*port, server));

        const std::vector<uint8_t> first = numbered(3000, 1);
        server.send(first);
        ASSERT_TRUE(
            serveOnlyUntil(*port, [&] { return port->heldBytes().size() >= first.size(); }));
        std::span<const uint8_t> held = port->heldBytes();
        ASSERT_EQ(held.size(), first.size());
        EXPECT_TRUE(std::equal(held.begin(), held.end(), first.begin()));
        // Part of the view taken, then a view of the rest; what arrives now finds no room
        // behind it but the end of the buffer, and must not move the bytes in view.
        port->dropHeld(0);
        port->dropHeld(2000);
        held = port->heldBytes();
        ASSERT_EQ(held.size(), 1000u);
        const std::vector<uint8_t> second = numbered(65536, 2);
        server.send(second);
        serveOnly(*port, 300);
        EXPECT_TRUE(std::equal(held.begin(), held.end(), first.begin() + 2000))
            << "the view changed under its taker";
        // The next view runs on from one read of gensio's into the next.
        const std::span<const uint8_t> spanning = port->heldBytes();
        ASSERT_GT(spanning.size(), held.size()) << "nothing arrived while the view was out";
        EXPECT_TRUE(std::equal(held.begin(), held.end(), spanning.begin()));
        EXPECT_EQ(spanning[held.size()], second[0]);

        // The rest in parts of every kind of size; gensio is held back while the buffer
        // is full and let go once it is taken.
        received_.assign(first.begin(), first.begin() + 2000);
        const std::vector<size_t> parts = {1, 7, 1000, 0};
        size_t want = first.size();
        for (size_t i = 0; i < parts.size(); ++i) {
            want += second.size() / parts.size();
            if (i + 1 == parts.size()) want = first.size() + second.size();
            ASSERT_TRUE(takeInBatches(*port, want, parts[i])) << received_.size() << " of " << want;
        }
        serveUntil(
            *port, [] { return false; }, 100);  // nothing more, nothing doubled
        std::vector<uint8_t> all = first;
        all.insert(all.end(), second.begin(), second.end());
        EXPECT_TRUE(received_ == all) << received_.size() << " bytes taken";
    }
}

TEST_F(NetPortTest, AViewOfALostConnectionTakesNothingOfTheNextOne) {
    SerialServer server(true);
    ASSERT_TRUE(server.ok());
    auto port = open(url(server));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));
    server.send(numbered(500, 3));
    ASSERT_TRUE(serveOnlyUntil(*port, [&] { return port->heldBytes().size() >= 500; }));
    const std::span<const uint8_t> stale = port->heldBytes();

    // Lost and made again while the view is out; the new connection brings its own bytes.
    server.dropClient();
    ASSERT_TRUE(serveOnlyUntil(*port, [&] { return port->status().state == pc::PortState::Gone; }));
    ASSERT_TRUE(serveOnlyUntil(
        *port,
        [&] {
            return port->status().state == pc::PortState::Connected &&
                   server.seen().connections == 2;
        },
        4000));
    const std::vector<uint8_t> fresh = numbered(100, 4);
    server.send(fresh);
    serveOnly(*port, 300);
    port->dropHeld(stale.size());

    received_.clear();
    ASSERT_TRUE(takeInBatches(*port, fresh.size(), 0, 3000))
        << received_.size() << " bytes of the new connection";
    EXPECT_TRUE(received_ == fresh);
}

TEST_F(NetPortTest, AnIPv6AddressInBracketsReachesTheServer) {
    SerialServer server(true, "::1");
    if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    auto port = open("rfc2217://[::1]:" + std::to_string(server.port()));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));
    port->transmit(0xFF);
    port->transmit('6');
    EXPECT_TRUE(server.waitFor(
        [](const ServerSeen& s) {
            return s.data == std::vector<uint8_t>{0xFF, '6'};
        },
        3000));
}

TEST_F(NetPortTest, ServersThatCannotBeReachedAtTheStartAreTriedAgainQuietly) {
    // A port nobody listens on: a server that is gone again takes its port with it.
    unsigned closedPort = 0;
    {
        SerialServer gone(true);
        ASSERT_TRUE(gone.ok());
        closedPort = gone.port();
    }
    struct Case {
        std::string name;
        const char* detail;
    };
    const std::vector<Case> cases = {
        {"rfc2217://127.0.0.1:" + std::to_string(closedPort), "connection refused"},
        {"tcp://no-such-host.invalid:2217", "no such host"},
    };
    for (const Case& c : cases) {
        auto port = open(c.name);
        ASSERT_NE(port, nullptr);
        EXPECT_TRUE(serveUntil(*port, [&] {
            return port->status().state == pc::PortState::Failed;
        })) << c.name;
        const pc::PortStatus& status = port->status();
        EXPECT_EQ(status.name, c.name);
        EXPECT_EQ(status.detail, c.detail) << c.name;
        EXPECT_EQ(port->modemLines(), 0) << c.name;
        uint8_t byte = 0;
        EXPECT_FALSE(port->readByte(byte));
        port->transmit('x');  // goes nowhere, as on a bare cable
        EXPECT_TRUE(port->transmitterIdle());
        // Waiting three seconds takes a few attempts, not a spin: the wait sleeps.
        const auto start = std::chrono::steady_clock::now();
        int waits = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500)) {
            port->poll(nullptr, 0, 500000, true);
            ++waits;
        }
        EXPECT_LE(waits, 8) << c.name << ": the wait returned " << waits << " times in 1.5 s";
    }
}

TEST_F(NetPortTest,
       AServerThatGoesAwayOrHangsReadsAsUnpluggedAndIsReachedAgainWithTheLastSettings) {
    SerialServer server(true);
    ASSERT_TRUE(server.ok());
    host::NetOptions options;
    options.quietMicros = 300000;
    options.answerMicros = 300000;
    auto port = open(url(server), options);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));
    port->configure({2400, 'E', 7, 2});
    port->setModemControl(true, true);
    ASSERT_TRUE(serveUntil(*port, [&] {
        return server.seen().baud == 2400 && server.seen().dtr == SERGENSIO_DTR_ON;
    }));

    struct Loss {
        const char* what;
        void (*cause)(SerialServer&);
        const char* detail;
    };
    const std::vector<Loss> losses = {
        {"dropped", [](SerialServer& s) { s.dropClient(); }, "closed by the server"},
        {"hung", [](SerialServer& s) { s.hang(true); }, "no answer from the server"},
    };
    for (const Loss& loss : losses) {
        SCOPED_TRACE(loss.what);
        const int before = server.seen().connections;
        loss.cause(server);
        ASSERT_TRUE(serveUntil(
            *port, [&] { return port->status().state == pc::PortState::Gone; }, 3000));
        EXPECT_EQ(port->status().detail, loss.detail);
        EXPECT_EQ(port->modemLines(), 0);
        server.hang(false);
        // The settings as they were last set: the server forgets them for the test.
        ASSERT_TRUE(serveUntil(
            *port,
            [&] {
                const ServerSeen s = server.seen();
                return port->status().state == pc::PortState::Connected && s.connections > before &&
                       s.baud == 2400 && s.dataSize == 7 && s.parity == SERGENSIO_PARITY_EVEN &&
                       s.stopBits == 2 && s.dtr == SERGENSIO_DTR_ON && s.rts == SERGENSIO_RTS_ON;
            },
            4000))
            << "not reached again with the last settings";
        EXPECT_EQ(port->modemLines(), kAllLines);
        EXPECT_TRUE(port->status().detail.empty());
    }
}

TEST_F(NetPortTest, AServerThatAnswersAndClosesReadsAsItsReasonAndIsAskedAgainOnceASecond) {
    // As the program runs: the port's writes to a connection the server has closed fail
    // with EPIPE instead of ending the process.
    host::ignoreWriteSignals();
    const std::string telnetDoComPort = "\xFF\xFB\x03\xFF\xFD\x03\xFF\xFB\x01\xFF\xFD\x2C";
    const std::string tooLong(100, 'x');
    struct Case {
        const char* what;
        const char* scheme;
        std::string answer;
        pc::PortState state;
        std::string detail;
    };
    const std::vector<Case> cases = {
        {"ser2net, port in use", "rfc2217", telnetDoComPort + "Port already in use\r\n",
         pc::PortState::InUse, ""},
        {"ser2net, device missing", "rfc2217",
         telnetDoComPort + "Device open failure: Value or file not found\r\n",
         pc::PortState::Failed, "Device open failure: Value or file not found"},
        {"raw server, port in use", "tcp", "Port already in use\r\n", pc::PortState::InUse, ""},
        {"negotiation alone", "rfc2217", "\xFF\xFD\x2C", pc::PortState::Failed,
         "closed by the server"},
        {"nothing said", "tcp", "", pc::PortState::Failed, "closed by the server"},
        {"no letters", "tcp", "\x01\x02 12 \r\n", pc::PortState::Failed, "closed by the server"},
        {"control characters and other bytes", "tcp",
         "\r\n  \x1B[1mno\tsuch \x07port \xC3\xBC\r\n\r\n  ", pc::PortState::Failed,
         "[1mno such port ??"},
        {"long", "tcp", "Error: " + tooLong + "\r\n", pc::PortState::Failed,
         "Error: " + tooLong.substr(0, 50) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::AnsweringServer server(c.answer, false);
        ASSERT_TRUE(server.ok());
        auto port = open(std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(serveUntil(
            *port, [&] { return port->status().state == c.state; }, 2000))
            << "state " << static_cast<int>(port->status().state) << " (" << port->status().detail
            << ")";
        EXPECT_EQ(port->status().detail, c.detail);
        EXPECT_EQ(port->modemLines(), 0);
        // Asked again about once a second, the status as it was (never "connected" in
        // between), the server's words never taken for the device's, and the wait sleeps.
        const uint32_t revision = port->status().revision;
        const int before = server.connections();
        // The CPU time of this thread alone: the server's thread is in this process too.
        const double cpuBefore = threadCpuSeconds();
        const auto start = std::chrono::steady_clock::now();
        int waits = 0;
        while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(2500)) {
            port->poll(nullptr, 0, 500000, true);
            ++waits;
            uint8_t byte = 0;
            while (port->readByte(byte)) received_.push_back(byte);
            EXPECT_EQ(port->modemLines(), 0);
        }
        const double cpuSeconds = threadCpuSeconds() - cpuBefore;
        EXPECT_EQ(port->status().revision, revision)
            << "now " << static_cast<int>(port->status().state);
        EXPECT_TRUE(received_.empty()) << std::string(received_.begin(), received_.end());
        // One connection an attempt, and one more where an RFC 2217 attempt lost the words.
        const int attempts = server.connections() - before;
        EXPECT_GE(attempts, 2);
        EXPECT_LE(attempts, 6);
        EXPECT_LE(waits, 16);
        EXPECT_LT(cpuSeconds, 0.25) << "the wait spins";
        received_.clear();
    }
}

TEST_F(NetPortTest, WhatAServerSendsAtOnceOnAConnectionItKeepsIsTheDevicesAndArrivesWhole) {
    const std::string greeting = "58zz bereit\r\n*";
    testsupport::AnsweringServer server(greeting, true);
    ASSERT_TRUE(server.ok());
    auto port = open("tcp://127.0.0.1:" + std::to_string(server.port()));
    ASSERT_NE(port, nullptr);
    // Held back while the connection settles, then there whole, as held bytes too.
    ASSERT_TRUE(serveOnlyUntil(*port, [&] {
        EXPECT_TRUE(port->connected() || port->heldBytes().empty()) << "offered while settling";
        return port->connected();
    }));
    const std::span<const uint8_t> held = port->heldBytes();
    EXPECT_EQ(std::string(held.begin(), held.end()), greeting);
    ASSERT_TRUE(serveUntil(*port, [&] { return received_.size() >= greeting.size(); }));
    EXPECT_EQ(std::string(received_.begin(), received_.end()), greeting);
    EXPECT_EQ(port->status().state, pc::PortState::Connected);
    EXPECT_TRUE(port->status().detail.empty());
    EXPECT_EQ(port->modemLines(), kAllLines);
}

TEST_F(NetPortTest, ModemLinesThatAllStayOffSuggestIgnoringThemUntilOneComesOn) {
    SerialServer server(true);
    ASSERT_TRUE(server.ok());
    host::NetOptions options;
    options.noLinesHintMicros = 500000;
    auto port = open(url(server), options);
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));
    const std::string hint = "try --ignore-modem-lines";
    for (int round = 0; round < 2; ++round) {
        server.sendModemState(0);
        ASSERT_TRUE(serveUntil(*port, [&] { return port->modemLines() == 0; }));
        EXPECT_TRUE(port->status().detail.empty()) << "at once: " << port->status().detail;
        EXPECT_TRUE(serveUntil(
            *port, [&] { return port->status().detail == hint; }, 2000))
            << "round " << round << ": " << port->status().detail;
        EXPECT_EQ(port->status().state, pc::PortState::Connected);
        // One line on: the device has lines, the hint goes.
        server.sendModemState(SERGENSIO_MODEMSTATE_DSR);
        EXPECT_TRUE(serveUntil(*port, [&] { return port->status().detail.empty(); }))
            << "round " << round << ": " << port->status().detail;
    }

    // Not where the user has said so already.
    host::NetOptions ignoring = options;
    ignoring.ignoreModemLines = true;
    auto ignored = open(url(server), ignoring);
    ASSERT_NE(ignored, nullptr);
    ASSERT_TRUE(connect(*ignored, server));
    server.sendModemState(0);
    serveUntil(
        *ignored, [] { return false; }, 1200);
    EXPECT_TRUE(ignored->status().detail.empty()) << ignored->status().detail;
}

// --- pyserial's server ---

class PyserialNetPortTest : public NetPortTest {
protected:
    void SetUp() override {
        // As the program runs: writes to a connection the server has closed fail with
        // EPIPE instead of ending the process.
        host::ignoreWriteSignals();
        if (!PyserialServer::available())
            FAIL() << kPython << " has no pyserial (apt-get install python3-serial)";
    }
    // A pty behind the server has no modem lines.
    static host::NetOptions ptyOptions() {
        host::NetOptions options;
        options.ignoreModemLines = true;
        return options;
    }
    static std::string url(unsigned port) { return "rfc2217://127.0.0.1:" + std::to_string(port); }
};

TEST_F(PyserialNetPortTest,
       TheSettingsTheLinesAndNoFlowControlReachTheServersPortOnEveryConnection) {
    // The server's port starts with XON/XOFF, which would eat the device's XOFF and XON.
    PyserialServer server({"--xonxoff"});
    ASSERT_TRUE(server.start());
    const unsigned tcpPort = server.port();
    server.stop();

    // The program starts before the server.
    auto port = open(url(tcpPort), ptyOptions());
    ASSERT_NE(port, nullptr);
    port->configure({19200, 'E', 7, 2});
    port->setModemControl(true, false);
    serveUntil(
        *port, [] { return false; }, 300);
    EXPECT_NE(port->status().state, pc::PortState::Connected);

    auto setUp = [&] {
        const termios t = server.deviceSettings();
        const std::string state = server.state();
        return port->status().state == pc::PortState::Connected && cfgetospeed(&t) == B19200 &&
               (t.c_cflag & CSTOPB) != 0 && (t.c_iflag & (IXON | IXOFF)) == 0 &&
               state.find("\"data_bits\": 7") != std::string::npos &&
               state.find("\"parity\": \"E\"") != std::string::npos &&
               state.find("\"dtr\": true") != std::string::npos &&
               state.find("\"rts\": false") != std::string::npos &&
               state.find("\"xonxoff\": false") != std::string::npos;
    };
    ASSERT_TRUE(server.start(tcpPort));
    EXPECT_TRUE(serveUntil(*port, setUp, 6000))
        << "started before the server: " << server.state() << port->status().detail << server.log();
    EXPECT_TRUE(port->status().detail.empty()) << port->status().detail;

    // The server restarts: its port is back at 9600 8N1 with XON/XOFF.
    server.stop();
    ASSERT_TRUE(serveUntil(*port, [&] { return port->status().state == pc::PortState::Gone; }));
    ASSERT_TRUE(server.start(tcpPort));
    EXPECT_TRUE(serveUntil(*port, setUp, 6000)) << "after the server's restart: " << server.state();
    EXPECT_TRUE(port->status().detail.empty()) << port->status().detail;
    EXPECT_TRUE(port->settingsNotTaken().empty());

    // Changed while connected.
    port->configure({2400, 'N', 8, 1});
    port->setModemControl(false, true);
    EXPECT_TRUE(serveUntil(*port, [&] {
        const termios t = server.deviceSettings();
        const std::string state = server.state();
        return cfgetospeed(&t) == B2400 && (t.c_cflag & CSTOPB) == 0 &&
               state.find("\"dtr\": false") != std::string::npos &&
               state.find("\"rts\": true") != std::string::npos;
    })) << server.state();
}

TEST_F(PyserialNetPortTest, ValuesTheServerDidNotTakeAreTheDetailAndTheReportAtExit) {
    // Its port keeps 8 data bits whatever it is asked, and says so in its answer.
    PyserialServer server({"--keep-data-bits"});
    ASSERT_TRUE(server.start());
    auto port = open(url(server.port()), ptyOptions());
    ASSERT_NE(port, nullptr);
    port->configure({19200, 'E', 7, 2});
    const std::string notTaken =
        "line settings not taken by the server: 19200 7E2 asked, 19200 8E2 set";
    EXPECT_TRUE(serveUntil(
        *port,
        [&] {
            return port->status().state == pc::PortState::Connected &&
                   port->status().detail == notTaken;
        },
        6000))
        << port->status().detail;
    EXPECT_EQ(port->settingsNotTaken(), std::vector<std::string>{notTaken});

    // Settings it takes: the detail goes, the report of the session keeps what was.
    port->configure({9600, 'N', 8, 1});
    EXPECT_TRUE(serveUntil(*port, [&] { return port->status().detail.empty(); }))
        << port->status().detail;
    EXPECT_EQ(port->settingsNotTaken(), std::vector<std::string>{notTaken});
}

TEST_F(PyserialNetPortTest, AServerThatRefusesTheComPortOptionIsConnectedWithTheSettingsNotTaken) {
    PyserialServer server({"--refuse"});
    ASSERT_TRUE(server.start());
    host::NetOptions options = ptyOptions();
    options.agreeMicros = 500000;
    // The speed question of a quiet connection cannot be asked of it: it is not dropped
    // for want of an answer.
    options.quietMicros = 200000;
    options.answerMicros = 200000;
    auto port = open(url(server.port()), options);
    ASSERT_NE(port, nullptr);
    port->configure({19200, 'E', 7, 2});
    const std::string refused = "line settings not taken by the server: it refuses RFC 2217";
    ASSERT_TRUE(serveUntil(*port, [&] {
        return port->status().state == pc::PortState::Connected && port->status().detail == refused;
    })) << port->status().detail;
    const uint32_t revision = port->status().revision;
    serveUntil(
        *port, [] { return false; }, 1500);
    EXPECT_EQ(port->status().revision, revision)
        << static_cast<int>(port->status().state) << " " << port->status().detail;
    EXPECT_EQ(port->settingsNotTaken(), std::vector<std::string>{refused});
}

TEST_F(PyserialNetPortTest, EveryByteValuePassesBothWaysExactly) {
    PyserialServer server({});
    ASSERT_TRUE(server.start());
    auto port = open(url(server.port()), ptyOptions());
    ASSERT_NE(port, nullptr);
    port->configure({115200, 'N', 8, 1});
    ASSERT_TRUE(serveUntil(
        *port,
        [&] {
            return port->status().state == pc::PortState::Connected &&
                   server.state().find("\"baud\": 115200") != std::string::npos;
        },
        6000));
    // FFh is Telnet's IAC, doubled on the way and undoubled at each end.
    std::vector<uint8_t> block;
    for (int i = 0; i < 8192; ++i)
        block.push_back(static_cast<uint8_t>(i % 5 == 0 ? 0xFF : i * 37));

    size_t written = 0;
    EXPECT_TRUE(serveUntil(
        *port,
        [&] {
            if (written < block.size()) {
                const ssize_t n = write(server.device(), block.data() + written,
                                        std::min<size_t>(512, block.size() - written));
                if (n > 0) written += static_cast<size_t>(n);
            }
            return received_.size() >= block.size();
        },
        10000))
        << received_.size() << " bytes received";
    serveUntil(
        *port, [] { return false; }, 200);  // nothing more, nothing doubled
    EXPECT_TRUE(received_ == block) << received_.size() << " bytes received";

    std::vector<uint8_t> atDevice;
    size_t sent = 0;
    EXPECT_TRUE(serveUntil(
        *port,
        [&] {
            for (int i = 0; i < 256 && sent < block.size(); ++i) port->transmit(block[sent++]);
            uint8_t buffer[1024];
            for (ssize_t n; (n = read(server.device(), buffer, sizeof buffer)) > 0;)
                atDevice.insert(atDevice.end(), buffer, buffer + n);
            return atDevice.size() >= block.size();
        },
        10000))
        << atDevice.size() << " bytes at the device";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    uint8_t buffer[1024];
    for (ssize_t n; (n = read(server.device(), buffer, sizeof buffer)) > 0;)
        atDevice.insert(atDevice.end(), buffer, buffer + n);
    EXPECT_TRUE(atDevice == block) << atDevice.size() << " bytes at the device";
}

}  // namespace
