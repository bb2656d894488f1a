// The network port against gensio's own RFC 2217 server (and a raw TCP one) on the
// loopback, driven as the program drives it: the line calls and the event wait.
#include "host/net_port.h"

#include <gensio/sergensio.h>
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <vector>

#include "host/net_address.h"
#include "host/signal_pipe.h"
#include "host/system_clock.h"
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

class NetPortTest : public ::testing::Test {
protected:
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

    std::string url(const SerialServer& server, const char* scheme = "rfc2217", const char* host = "127.0.0.1") {
        return std::string(scheme) + "://" + host + ":" + std::to_string(server.port());
    }

    // Runs the port's wait (as the event wait does, without descriptors of its own) and
    // takes what it receives, until the condition holds or the time is up.
    template <typename Condition>
    bool serveUntil(host::NetPort& port, Condition condition, int millis = 3000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
        while (!condition()) {
            if (std::chrono::steady_clock::now() >= end) return false;
            port.poll(nullptr, 0, 10000, true);
            uint8_t byte = 0;
            while (port.readByte(byte)) received_.push_back(byte);
        }
        return true;
    }

    // Until the port is connected and the server has the connection.
    bool connect(host::NetPort& port, SerialServer& server) {
        return serveUntil(port, [&] {
            return port.status().state == pc::PortState::Connected && server.seen().connected;
        });
    }

    host::SystemClock clock_;
    std::vector<uint8_t> received_;
};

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
            EXPECT_TRUE(serveUntil(*port, [&] {
                const ServerSeen s = server.seen();
                return s.dtr == wantDtr && s.rts == wantRts;
            })) << "DTR " << dtr << " RTS " << rts;
        }
    }
    // Notifications of every modem-state change are asked for.
    EXPECT_EQ(server.seen().modemStateMask, 0xFFu);

    port->setModemControl(true, true);
    ASSERT_TRUE(serveUntil(*port, [&] { return server.seen().dtr == SERGENSIO_DTR_ON; }));
    port.reset();
    EXPECT_TRUE(server.waitFor([](const ServerSeen& s) {
        return s.dtr == SERGENSIO_DTR_OFF && s.rts == SERGENSIO_RTS_OFF;
    }, 2000)) << "DTR and RTS are not dropped when the port closes";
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
    serveUntil(*ignoring, [] { return false; }, 300);
    EXPECT_EQ(ignoring->modemLines(), kAllLines);
    EXPECT_FALSE(ignoring->status().linesFromPort);
}

TEST_F(NetPortTest, EveryByteValuePassesBothWaysOnceAndInOrder) {
    // FFh is Telnet's IAC: doubled on the way over an RFC 2217 connection, never on a raw
    // stream. 64 KB in each direction, more than the port holds at a time.
    std::vector<uint8_t> block;
    for (int i = 0; i < 65536; ++i) block.push_back(static_cast<uint8_t>(i % 7 == 0 ? 0xFF : i * 31));
    for (const bool rfc2217 : {true, false}) {
        SCOPED_TRACE(rfc2217 ? "rfc2217" : "raw tcp");
        SerialServer server(rfc2217);
        ASSERT_TRUE(server.ok());
        received_.clear();
        // A name, looked up in the background, for one of them.
        auto port = open(url(server, rfc2217 ? "rfc2217" : "tcp", rfc2217 ? "127.0.0.1" : "localhost"));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(connect(*port, server));
        EXPECT_EQ(port->modemLines(), kAllLines);
        EXPECT_FALSE(port->status().linesFromPort);

        server.send(block);
        EXPECT_TRUE(serveUntil(*port, [&] { return received_.size() >= block.size(); }, 10000));
        serveUntil(*port, [] { return false; }, 100);  // nothing more, nothing doubled
        EXPECT_TRUE(received_ == block) << received_.size() << " bytes received";

        for (const uint8_t byte : block) port->transmit(byte);
        EXPECT_TRUE(server.waitFor([&](const ServerSeen& s) { return s.data.size() >= block.size(); },
                                   10000));
        EXPECT_TRUE(server.seen().data == block) << server.seen().data.size() << " bytes at the server";
    }
}

TEST_F(NetPortTest, AnIPv6AddressInBracketsReachesTheServer) {
    SerialServer server(true, "::1");
    if (!server.ok()) GTEST_SKIP() << "no IPv6 loopback on this machine";
    auto port = open("rfc2217://[::1]:" + std::to_string(server.port()));
    ASSERT_NE(port, nullptr);
    ASSERT_TRUE(connect(*port, server));
    port->transmit(0xFF);
    port->transmit('6');
    EXPECT_TRUE(server.waitFor([](const ServerSeen& s) { return s.data == std::vector<uint8_t>{0xFF, '6'}; }, 3000));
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
        EXPECT_TRUE(serveUntil(*port, [&] { return port->status().state == pc::PortState::Failed; }))
            << c.name;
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

TEST_F(NetPortTest, AServerThatGoesAwayOrHangsReadsAsUnpluggedAndIsReachedAgainWithTheLastSettings) {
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
    ASSERT_TRUE(serveUntil(*port, [&] { return server.seen().baud == 2400 && server.seen().dtr == SERGENSIO_DTR_ON; }));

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
        ASSERT_TRUE(serveUntil(*port, [&] { return port->status().state == pc::PortState::Gone; }, 3000));
        EXPECT_EQ(port->status().detail, loss.detail);
        EXPECT_EQ(port->modemLines(), 0);
        server.hang(false);
        // The settings as they were last set: the server forgets them for the test.
        ASSERT_TRUE(serveUntil(*port, [&] {
            const ServerSeen s = server.seen();
            return port->status().state == pc::PortState::Connected && s.connections > before &&
                   s.baud == 2400 && s.dataSize == 7 && s.parity == SERGENSIO_PARITY_EVEN &&
                   s.stopBits == 2 && s.dtr == SERGENSIO_DTR_ON && s.rts == SERGENSIO_RTS_ON;
        }, 4000)) << "not reached again with the last settings";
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
        {"ser2net, port in use", "rfc2217", telnetDoComPort + "Port already in use\r\n", pc::PortState::InUse, ""},
        {"ser2net, device missing", "rfc2217", telnetDoComPort + "Device open failure: Value or file not found\r\n",
         pc::PortState::Failed, "Device open failure: Value or file not found"},
        {"raw server, port in use", "tcp", "Port already in use\r\n", pc::PortState::InUse, ""},
        {"negotiation alone", "rfc2217", "\xFF\xFD\x2C", pc::PortState::Failed, "closed by the server"},
        {"nothing said", "tcp", "", pc::PortState::Failed, "closed by the server"},
        {"no letters", "tcp", "\x01\x02 12 \r\n", pc::PortState::Failed, "closed by the server"},
        {"control characters and other bytes", "tcp", "\r\n  \x1B[1mno\tsuch \x07port \xC3\xBC\r\n\r\n  ",
         pc::PortState::Failed, "[1mno such port ??"},
        {"long", "tcp", "Error: " + tooLong + "\r\n", pc::PortState::Failed, "Error: " + tooLong.substr(0, 50) + "..."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::AnsweringServer server(c.answer, false);
        ASSERT_TRUE(server.ok());
        auto port = open(std::string(c.scheme) + "://127.0.0.1:" + std::to_string(server.port()));
        ASSERT_NE(port, nullptr);
        ASSERT_TRUE(serveUntil(*port, [&] { return port->status().state == c.state; }, 2000))
            << "state " << static_cast<int>(port->status().state) << " (" << port->status().detail << ")";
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
        EXPECT_EQ(port->status().revision, revision) << "now " << static_cast<int>(port->status().state);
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
    ASSERT_TRUE(serveUntil(*port, [&] { return received_.size() >= greeting.size(); }));
    EXPECT_EQ(std::string(received_.begin(), received_.end()), greeting);
    EXPECT_EQ(port->status().state, pc::PortState::Connected);
    EXPECT_TRUE(port->status().detail.empty());
    EXPECT_EQ(port->modemLines(), kAllLines);
}

}  // namespace
