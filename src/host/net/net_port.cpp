#include "host/net/net_port.h"

#include <gensio/gensio.h>
#include <gensio/sergensio.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <linux/tcp.h>  // tcp_info with the received byte count
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace host {

namespace {

constexpr uint64_t kRetryMicros = 1000000;
// How often a name lookup in the background is asked whether it is done.
constexpr uint64_t kLookupCheckMicros = 20000;
constexpr uint64_t kConnectingLookMicros = 50000;
// How long a byte waits for room when gensio takes nothing, and how long the drain check
// waits for queued bytes to get into the connection before it reports "not yet".
constexpr uint64_t kRoomWaitMicros = 1000000;
constexpr uint64_t kDrainWaitMicros = 10000;
// At exit: the time the last bytes and the dropped lines get to reach the server.
constexpr uint64_t kCloseWaitMicros = 500000;
// How long a fresh connection must stay open before it counts as made. A server that
// refuses a client says so at once, within a round trip of the connect; a device's first
// bytes wait no longer than this after a connect.
constexpr uint64_t kSettleMicros = 300000;
// What is kept of the words of a server that closes a fresh connection, and how many
// characters of them the status shows.
constexpr size_t kAnswerBytes = 256;
constexpr size_t kReasonChars = 60;
// How long the plain connection to a refusing server waits for its words.
constexpr uint64_t kProbeMicros = 500000;
constexpr uint8_t kAllLinesOn = pc::kLineDcd | pc::kLineDsr | pc::kLineCts;
constexpr unsigned kModemStateMask = 0xFF;
// How often a fresh RFC 2217 connection tries again what gensio did not take yet because
// the server has not agreed to the COM-PORT option.
constexpr uint64_t kComPortRetryMicros = 20000;
constexpr const char* kNotTaken = "line settings not taken by the server: ";

// The user's words for what went wrong.
std::string describe(int error) {
    switch (error) {
        case GE_CONNREFUSE: return "connection refused";
        case GE_NOTFOUND:
        case GE_UNKNOWN_NAME_ERROR:
        case GE_NAME_ERROR:
        case GE_NAME_INVALID: return "no such host";
        case GE_NAME_SERVER_FAILURE:
        case GE_NAME_NET_NOT_UP: return "host name lookup failed";
        case GE_HOSTDOWN: return "host unreachable";
        case GE_TIMEDOUT: return "no answer";
        case GE_REMCLOSE: return "closed by the server";
        default: return gensioErrorText(error);
    }
}

// The data bytes of a telnet stream, its commands and negotiations taken out.
std::string telnetData(const std::string& stream) {
    constexpr unsigned char kIac = 0xFF, kSb = 0xFA, kSe = 0xF0, kWill = 0xFB, kDont = 0xFE;
    std::string data;
    for (size_t i = 0; i < stream.size(); ++i) {
        const auto byte = static_cast<unsigned char>(stream[i]);
        if (byte != kIac) {
            data += stream[i];
            continue;
        }
        if (++i >= stream.size()) break;
        const auto command = static_cast<unsigned char>(stream[i]);
        if (command == kIac) {
            data += stream[i];
        } else if (command >= kWill && command <= kDont) {
            ++i;  // the option
        } else if (command == kSb) {
            while (i + 1 < stream.size() && !(static_cast<unsigned char>(stream[i]) == kIac &&
                                              static_cast<unsigned char>(stream[i + 1]) == kSe))
                ++i;
            ++i;
        }
    }
    return data;
}

// The words of a server that closed a fresh connection, as the status shows them: printable
// ASCII only (a run of blanks and control characters one space, any other byte '?'),
// trimmed and cut short. Empty when they hold no letter: bytes, not words.
std::string serverReason(const std::string& said) {
    std::string text;
    bool blank = false;
    for (const char c : said) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F) {
            blank = !text.empty();
            continue;
        }
        if (blank) text += ' ';
        blank = false;
        text += byte < 0x7F ? c : '?';
    }
    if (std::none_of(text.begin(), text.end(),
                     [](char c) { return std::isalpha(static_cast<unsigned char>(c)) != 0; }))
        return {};
    if (text.size() > kReasonChars) {
        text.resize(kReasonChars - 3);
        while (text.back() == ' ') text.pop_back();
        text += "...";
    }
    return text;
}

// ser2net's answer to a second client of a port without kickolduser: "Port already in use".
bool saysInUse(const std::string& reason) {
    std::string lower = reason;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower.find("in use") != std::string::npos;
}

// The kernel's own check of an idle connection, within seconds instead of hours: it
// costs the program no wake-ups.
void setKeepalive(int fd) {
    const int on = 1;
    const int idle = 5;
    const int interval = 2;
    const int count = 3;
    const unsigned userTimeout = 10000;  // ms unacknowledged data may wait
    ::setsockopt(fd, SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(fd, IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(fd, IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeout, sizeof userTimeout);
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

// Acknowledges what has arrived at once, not up to 40 ms later as the kernel would once the
// connection carries data both ways: a server that holds back its next small write until
// its last one is acknowledged (Nagle's rule, ser2net's default) would otherwise stall for
// that long, now and then in a flood (a download at a third of its rate) and after every
// short answer of a device. The kernel leaves this mode by itself: set again at every read.
void acknowledgeAtOnce(int fd) {
    const int on = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

// The connection's socket, for the keepalive and for the exact end of short waits. gensio
// 2.6 hands out only the local port; the descriptor is the stream socket bound to it.
int connectionSocket(gensio* io) {
    char text[16] = {};
    gensiods len = sizeof text;
    if (gensio_control(io, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET, GENSIO_CONTROL_LPORT,
                       text, &len) != 0)
        return -1;
    const long port = std::strtol(text, nullptr, 10);
    if (port <= 0 || port > 65535) return -1;
    constexpr int kHighestFd = 1024;
    for (int fd = 0; fd < kHighestFd; ++fd) {
        sockaddr_storage local{};
        socklen_t size = sizeof local;
        if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &size) != 0) continue;
        int localPort = -1;
        if (local.ss_family == AF_INET)
            localPort = ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port);
        else if (local.ss_family == AF_INET6)
            localPort = ntohs(reinterpret_cast<sockaddr_in6*>(&local)->sin6_port);
        if (localPort != port) continue;
        int type = 0;
        socklen_t typeSize = sizeof type;
        if (::getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &typeSize) == 0 && type == SOCK_STREAM)
            return fd;
    }
    return -1;
}

// The bytes the connection has received so far, as the kernel counts them.
uint64_t receivedBytes(int fd) {
    tcp_info info{};
    socklen_t size = sizeof info;
    if (::getsockopt(fd, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return 0;
    return info.tcpi_bytes_received;
}

unsigned parityCode(char parity) {
    if (parity == 'E') return SERGENSIO_PARITY_EVEN;
    if (parity == 'O') return SERGENSIO_PARITY_ODD;
    return SERGENSIO_PARITY_NONE;
}

char parityLetter(unsigned code) {
    switch (code) {
        case SERGENSIO_PARITY_NONE: return 'N';
        case SERGENSIO_PARITY_ODD: return 'O';
        case SERGENSIO_PARITY_EVEN: return 'E';
        case SERGENSIO_PARITY_MARK: return 'M';
        case SERGENSIO_PARITY_SPACE: return 'S';
        default: return '?';
    }
}

const char* stopBitsText(unsigned code) {
    switch (code) {
        case 1: return "1";
        case 2: return "2";
        case 3: return "1.5";
        default: return "?";
    }
}

}  // namespace

std::string lineSettingsText(int baud, int dataBits, char parity, const char* stopBits) {
    return std::to_string(baud) + " " + std::to_string(dataBits) + parity + stopBits;
}

NetPort::NetPort(std::string name, const NetAddress& address, const NetOptions& options,
                 pc::Clock& clock)
    : name_(std::move(name)), address_(address), options_(options), clock_(clock) {
    status_.name = name_;
    status_.state = pc::PortState::Connecting;
    status_.lines = 0;
    status_.linesFromPort = false;
    for (Answer& answer : answers_) answer.port = this;
}

std::unique_ptr<NetPort> NetPort::open(const std::string& name, const NetAddress& address,
                                       const NetOptions& options, pc::Clock& clock,
                                       std::string& error) {
    std::unique_ptr<NetPort> port(new NetPort(name, address, options, clock));
    if (!port->loop_.ok()) {
        error = name + ": the network library could not be set up";
        return nullptr;
    }
    error.clear();
    port->connect();
    return port;
}

NetPort::~NetPort() {
    if (dead_ != nullptr) gensio_free(dead_);
    if (probe_ != nullptr) gensio_free(probe_);
    if (closing_ != nullptr) {
        const uint64_t end = clock_.monotonicMicros() + kCloseWaitMicros;
        while (!closed_ && clock_.monotonicMicros() < end) loop_.service(10000);
        gensio_free(closing_);
    }
    if (io_ == nullptr) return;
    if (phase_ == Phase::Open) {
        dtr_ = false;
        rts_ = false;
        if (comPortAgreed_) askModemControl();
        // The last bytes and the dropped lines get a moment to leave.
        const uint64_t end = clock_.monotonicMicros() + kCloseWaitMicros;
        flushOutput();
        while (phase_ == Phase::Open && outLen_ > 0 && clock_.monotonicMicros() < end) {
            serve(10000);
            flushOutput();
        }
        bool closed = false;
        auto done = [](gensio*, void* flag) { *static_cast<bool*>(flag) = true; };
        if (phase_ == Phase::Open && gensio_close(io_, done, &closed) == 0) {
            while (!closed && clock_.monotonicMicros() < end) serve(10000);
        }
    }
    gensio_free(io_);
}

// --- connecting ---

void NetPort::connect() {
    nextAttemptMicros_ = clock_.monotonicMicros() + kRetryMicros;
    // The name is looked up in the background; a numeric address is there at once.
    lookup_.start(address_.host);
    phase_ = Phase::Resolving;
    lookupCheckMicros_ = clock_.monotonicMicros();
    resolved();
}

void NetPort::resolved() {
    switch (lookup_.poll()) {
        case NameLookup::State::Idle:
        case NameLookup::State::Running: return;
        case NameLookup::State::Failed:
            lose(everConnected_ ? pc::PortState::Gone : pc::PortState::Failed, lookup_.error());
            return;
        case NameLookup::State::Done: break;
    }
    NetAddress numeric = address_;
    numeric.host = lookup_.address();
    numeric.ipv6 = lookup_.ipv6();
    const std::string stack = gensioConnectString(numeric);
    gensio* io = nullptr;
    const int err = str_to_gensio(stack.c_str(), loop_.os(), &NetPort::onEvent, this, &io);
    if (err != 0) {
        lose(everConnected_ ? pc::PortState::Gone : pc::PortState::Failed, describe(err));
        return;
    }
    io_ = io;
    phase_ = Phase::Connecting;
    loop_.touch();
    if (const int openErr = gensio_open(io_, &NetPort::onOpen, this); openErr != 0) {
        dead_ = io_;
        io_ = nullptr;
        lose(everConnected_ ? pc::PortState::Gone : pc::PortState::Failed, describe(openErr));
    }
}

void NetPort::onOpen(gensio* io, int err, void* self) {
    NetPort& port = *static_cast<NetPort*>(self);
    if (io == port.io_) port.opened(err);
}

void NetPort::opened(int err) {
    if (err != 0) {
        // Freed once the callback has returned. A server that closes the connection while
        // it is being set up refuses it: its words may say why.
        dead_ = io_;
        io_ = nullptr;
        settling_ = err == GE_REMCLOSE;
        answer_.clear();
        lose(everConnected_ ? pc::PortState::Gone : pc::PortState::Failed, describe(err));
        return;
    }
    phase_ = Phase::Open;
    setUp();
}

void NetPort::setUp() {
    serial_ = address_.protocol == NetProtocol::Rfc2217 ? gensio_to_sergensio(io_) : nullptr;
    modemStateSeen_ = false;
    inPos_ = inLen_ = viewLen_ = 0;
    outLen_ = 0;
    readHeld_ = false;
    loop_.wantRead(true);
    probeSentMicros_ = 0;
    lastHeardMicros_ = clock_.monotonicMicros();
    heardBytes_ = 0;

    socketFd_ = connectionSocket(io_);
    if (socketFd_ >= 0) setKeepalive(socketFd_);

    gensio_set_read_callback_enable(io_, true);
    for (Answer& answer : answers_) answer = Answer{this};
    notTaken_.clear();
    linesOffSince_ = 0;
    linesHint_ = false;
    comPortAgreed_ = comPortRefused_ = false;
    if (serial_ != nullptr) {
        // gensio sends this one whatever the server has agreed to; the rest waits for it.
        sergensio_modemstate(serial_, kModemStateMask);
        // The rest goes once the connection has settled: a server that closes a new
        // connection at once (a port in use) would leave the requests unanswered, and
        // gensio keeps those past the connection's end.
        needFlow_ = needSettings_ = needLines_ = true;
    }
    // The state and the lines stay as they were until the connection has settled.
    settling_ = true;
    settledMicros_ = clock_.monotonicMicros() + kSettleMicros;
    answer_.clear();
    loop_.touch();
}

void NetPort::settled() {
    settling_ = false;
    answer_.clear();
    everConnected_ = true;
    if (serial_ != nullptr) {
        comPortGiveUpMicros_ = clock_.monotonicMicros() + options_.agreeMicros;
        applyComPort();
        if (phase_ != Phase::Open) return;
    }
    setStatus(pc::PortState::Connected, connectedDetail());
    if (modemStateSeen_ && !options_.ignoreModemLines) setLines(serverLines_, true);
    else setLines(kAllLinesOn, false);
    // What arrived meanwhile is there now.
    if (inPos_ < inLen_ && wantData_) wake_ = true;
}

void NetPort::lose(pc::PortState state, std::string detail) {
    // A connection that ends before it has settled was closed at once by the server.
    const bool atOnce = settling_;
    settling_ = false;
    if (io_ != nullptr && phase_ == Phase::Open && closing_ == nullptr) {
        // Closed before it is freed: gensio then ends the requests still waiting for an
        // answer (a check of a stalled server), which a plain free would leave behind.
        auto closed = [](gensio*, void* self) { static_cast<NetPort*>(self)->closed_ = true; };
        if (gensio_close(io_, closed, this) == 0) {
            closing_ = io_;
            closed_ = false;
            io_ = nullptr;
        }
    }
    if (io_ != nullptr) {
        dead_ = io_;
        io_ = nullptr;
    }
    serial_ = nullptr;
    needFlow_ = needSettings_ = needLines_ = false;
    comPortAgreed_ = comPortRefused_ = false;
    notTaken_.clear();
    linesOffSince_ = 0;
    linesHint_ = false;
    if (socketFd_ >= 0) loop_.socketClosed();
    socketFd_ = -1;
    phase_ = Phase::Waiting;
    outLen_ = 0;
    inPos_ = inLen_ = viewLen_ = 0;
    if (nextAttemptMicros_ <= clock_.monotonicMicros())
        nextAttemptMicros_ = clock_.monotonicMicros() + kRetryMicros;
    setLines(0, status_.linesFromPort);
    if (atOnce) refused(state, std::move(detail));
    else setStatus(state, detail);
    loop_.wantWrite(false);
    loop_.touch();
}

void NetPort::refused(pc::PortState state, std::string detail) {
    // A port that was never connected is not gone but cannot be opened.
    if (!everConnected_) state = pc::PortState::Failed;
    const std::string reason = serverReason(answer_);
    answer_.clear();
    if (!reason.empty()) {
        if (saysInUse(reason)) setStatus(pc::PortState::InUse, {});
        else setStatus(pc::PortState::Failed, reason);
        return;
    }
    if (address_.protocol == NetProtocol::Rfc2217 && probe_ == nullptr) {
        startProbe(state, std::move(detail));
        return;
    }
    setStatus(state, detail);
}

// A plain TCP connection to the server, for its words alone: it sends nothing.
void NetPort::startProbe(pc::PortState state, std::string detail) {
    probeState_ = state;
    probeDetail_ = std::move(detail);
    probeSaid_.clear();
    probeDone_ = false;
    probeEndMicros_ = clock_.monotonicMicros() + kProbeMicros;
    NetAddress plain = address_;
    plain.host = lookup_.address();
    plain.ipv6 = lookup_.ipv6();
    plain.protocol = NetProtocol::RawTcp;
    gensio* io = nullptr;
    if (str_to_gensio(gensioConnectString(plain).c_str(), loop_.os(), &NetPort::onProbeEvent, this,
                      &io) != 0) {
        setStatus(probeState_, probeDetail_);
        return;
    }
    probe_ = io;
    if (gensio_open(probe_, &NetPort::onProbeOpen, this) != 0) probeDone_ = true;
    loop_.touch();
}

void NetPort::onProbeOpen(gensio* io, int err, void* self) {
    NetPort& port = *static_cast<NetPort*>(self);
    if (io != port.probe_) return;
    if (err != 0) port.probeDone_ = port.wake_ = true;
    else gensio_set_read_callback_enable(io, true);
}

int NetPort::onProbeEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                          unsigned long* buflen, const char* const*) {
    NetPort& port = *static_cast<NetPort*>(self);
    if (event != GENSIO_EVENT_READ) return GE_NOTSUP;
    if (io != port.probe_ || port.probeDone_) return 0;
    if (err != 0) {
        // The server has said all it says: the wait ends for the news.
        port.probeDone_ = port.wake_ = true;
        gensio_set_read_callback_enable(io, false);
        return 0;
    }
    const size_t take = std::min<size_t>(*buflen, kAnswerBytes - port.probeSaid_.size());
    port.probeSaid_.append(reinterpret_cast<const char*>(buf), take);
    if (port.probeSaid_.size() >= kAnswerBytes) {
        port.probeDone_ = port.wake_ = true;
        gensio_set_read_callback_enable(io, false);
    }
    return 0;
}

// Freed outside gensio's callbacks: what the plain connection read is the reason.
void NetPort::endProbe() {
    gensio_free(probe_);
    probe_ = nullptr;
    answer_ = telnetData(probeSaid_);
    probeSaid_.clear();
    const bool stillRefused = phase_ == Phase::Waiting;
    const std::string reason = serverReason(answer_);
    answer_.clear();
    // A connection made meanwhile has the word.
    if (!stillRefused) return;
    if (reason.empty()) setStatus(probeState_, probeDetail_);
    else if (saysInUse(reason)) setStatus(pc::PortState::InUse, {});
    else setStatus(pc::PortState::Failed, reason);
}

void NetPort::maintain() {
    if (dead_ != nullptr) {
        gensio_free(dead_);
        dead_ = nullptr;
    }
    if (closing_ != nullptr && closed_) {
        gensio_free(closing_);
        closing_ = nullptr;
    }
    const uint64_t now = clock_.monotonicMicros();
    if (probe_ != nullptr && (probeDone_ || now >= probeEndMicros_)) endProbe();
    if (phase_ == Phase::Waiting && now >= nextAttemptMicros_ && probe_ == nullptr) {
        connect();
        return;
    }
    if (phase_ == Phase::Resolving) {
        if (now - lookupCheckMicros_ < kLookupCheckMicros) return;
        lookupCheckMicros_ = now;
        resolved();
        return;
    }
    if (phase_ == Phase::Open && settling_ && now >= settledMicros_) settled();
    if (phase_ != Phase::Open || serial_ == nullptr) return;
    if (!settling_ && !comPortAgreed_ && !comPortRefused_ && now >= comPortRetryMicros_) {
        applyComPort();
        if (phase_ != Phase::Open || serial_ == nullptr) return;
    }
    watchLines(now);
    // A server that has not agreed to the option cannot be asked the speed: its connection
    // is watched by the kernel's keepalive alone.
    if (socketFd_ < 0 || !comPortAgreed_) return;
    const uint64_t due = probeSentMicros_ != 0 ? probeSentMicros_ + options_.answerMicros
                                               : lastHeardMicros_ + options_.quietMicros;
    if (now < due) return;
    // Whatever the server sent counts, its answers to the line settings included, which
    // gensio takes for itself: the socket's count of received bytes says it.
    const uint64_t bytes = receivedBytes(socketFd_);
    if (bytes != heardBytes_) {
        heardBytes_ = bytes;
        lastHeardMicros_ = now;
        probeSentMicros_ = 0;
        return;
    }
    if (probeSentMicros_ != 0) {
        lose(pc::PortState::Gone, "no answer from the server");
        return;
    }
    // A question every server must answer: the speed. No answer callback: gensio would
    // keep the request of a connection that dies unanswered.
    probeSentMicros_ = now;
    sergensio_baud(serial_, 0, nullptr, nullptr);
    loop_.touch();
}

uint64_t NetPort::nextDeadline() const {
    switch (phase_) {
        case Phase::Waiting:
            return probe_ != nullptr ? std::min(probeEndMicros_, nextAttemptMicros_)
                                     : nextAttemptMicros_;
        case Phase::Resolving: return lookupCheckMicros_ + kLookupCheckMicros;
        case Phase::Connecting: return UINT64_MAX;
        case Phase::Open: break;
    }
    uint64_t due = settling_ ? settledMicros_ : UINT64_MAX;
    if (serial_ == nullptr) return due;
    if (!settling_ && !comPortAgreed_ && !comPortRefused_) due = std::min(due, comPortRetryMicros_);
    if (linesOffSince_ != 0 && !linesHint_)
        due = std::min(due, linesOffSince_ + options_.noLinesHintMicros);
    if (socketFd_ < 0 || !comPortAgreed_) return due;
    const uint64_t check = probeSentMicros_ != 0 ? probeSentMicros_ + options_.answerMicros
                                                 : lastHeardMicros_ + options_.quietMicros;
    return std::min(due, check);
}

void NetPort::setStatus(pc::PortState state, const std::string& detail) {
    if (status_.state == state && status_.detail == detail) return;
    status_.state = state;
    status_.detail = detail;
    ++status_.revision;
    wake_ = true;
}

void NetPort::setLines(uint8_t lines, bool fromPort) {
    if (status_.lines == lines && status_.linesFromPort == fromPort) return;
    status_.lines = lines;
    status_.linesFromPort = fromPort;
    ++status_.revision;
    wake_ = true;
}

// --- gensio's events ---

int NetPort::onEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                     unsigned long* buflen, const char* const*) {
    NetPort& port = *static_cast<NetPort*>(self);
    if (io != port.io_) {
        // A connection that is being closed: what it still brings is dropped.
        return event == GENSIO_EVENT_READ ? 0 : GE_NOTSUP;
    }
    switch (event) {
        case GENSIO_EVENT_READ: return port.received(err, buf, buflen);
        case GENSIO_EVENT_WRITE_READY: port.flushOutput(); return 0;
        case GENSIO_EVENT_SER_MODEMSTATE: {
            port.lastHeardMicros_ = port.clock_.monotonicMicros();
            unsigned state = 0;
            std::memcpy(&state, buf, sizeof state);
            uint8_t lines = 0;
            if ((state & SERGENSIO_MODEMSTATE_CD) != 0) lines |= pc::kLineDcd;
            if ((state & SERGENSIO_MODEMSTATE_DSR) != 0) lines |= pc::kLineDsr;
            if ((state & SERGENSIO_MODEMSTATE_CTS) != 0) lines |= pc::kLineCts;
            if ((state & SERGENSIO_MODEMSTATE_RI) != 0) lines |= pc::kLineRi;
            port.modemStateSeen_ = true;
            port.serverLines_ = lines;
            // A server that reports its device's lines serves this client.
            if (port.settling_) port.settled();
            else if (!port.options_.ignoreModemLines && port.phase_ == Phase::Open)
                port.setLines(lines, true);
            return 0;
        }
        default: return GE_NOTSUP;
    }
}

int NetPort::received(int err, const unsigned char* buf, unsigned long* buflen) {
    if (err != 0) {
        lose(pc::PortState::Gone, describe(err));
        return 0;
    }
    lastHeardMicros_ = clock_.monotonicMicros();
    if (socketFd_ >= 0) acknowledgeAtOnce(socketFd_);
    if (settling_ && answer_.size() < kAnswerBytes)
        answer_.append(reinterpret_cast<const char*>(buf),
                       std::min<size_t>(*buflen, kAnswerBytes - answer_.size()));
    if (inPos_ == inLen_) inPos_ = inLen_ = 0;
    // The bytes move up only while no view of them is out.
    if (inPos_ > 0 && viewLen_ == 0 && inLen_ + *buflen > in_.size()) {
        std::memmove(in_.data(), in_.data() + inPos_, inLen_ - inPos_);
        inLen_ -= inPos_;
        inPos_ = 0;
    }
    const size_t room = in_.size() - inLen_;
    const size_t take = *buflen < room ? *buflen : room;
    std::memcpy(in_.data() + inLen_, buf, take);
    inLen_ += take;
    *buflen = take;
    // What does not fit stays with gensio until the UART has taken what is here.
    if (inLen_ == in_.size()) {
        gensio_set_read_callback_enable(io_, false);
        readHeld_ = true;
        loop_.wantRead(false);
    }
    if (take > 0 && wantData_ && !settling_) wake_ = true;
    return 0;
}

// --- the line ---

void NetPort::configure(const pc::LineSettings& settings) {
    settings_ = settings;
    configured_ = true;
    if (phase_ == Phase::Open && serial_ != nullptr) {
        needSettings_ = true;
        applyComPort();
    }
}

void NetPort::setModemControl(bool dtr, bool rts) {
    if (dtr == dtr_ && rts == rts_ && phase_ == Phase::Open) return;
    dtr_ = dtr;
    rts_ = rts;
    if (phase_ == Phase::Open && serial_ != nullptr) {
        needLines_ = true;
        applyComPort();
    }
}

void NetPort::applyComPort() {
    // While the connection settles the requests wait: settled() sends them.
    if (serial_ == nullptr || comPortRefused_ || settling_) return;
    if (sendComPort()) {
        comPortAgreed_ = true;
        return;
    }
    // gensio takes nothing of the option before the server has agreed to it (and nothing
    // after it has refused): tried again shortly, for a while.
    const uint64_t now = clock_.monotonicMicros();
    if (comPortAgreed_ || now < comPortGiveUpMicros_) {
        comPortAgreed_ = false;
        comPortRetryMicros_ = now + kComPortRetryMicros;
        return;
    }
    comPortRefused_ = true;
    noteNotTaken(std::string(kNotTaken) + "it refuses RFC 2217");
}

// Sends what is still to be sent; false when gensio took none of it (the option is not
// agreed). gensio takes all of these calls or none.
bool NetPort::sendComPort() {
    if (needSettings_ && configured_) {
        if (!askSettings()) return false;
        needSettings_ = false;
    }
    if (needLines_) {
        if (!askModemControl()) return false;
        needLines_ = false;
    }
    // Last: gensio pairs an answer with the oldest request it could be for, and a server
    // that leaves this one unanswered would have it take the answers to the others.
    if (needFlow_) {
        // The server's port passes XON and XOFF through: the system's own flow control
        // needs them, and the program's side of the line has no other. Asked without an
        // answer callback: ser2net leaves it unanswered, and gensio keeps a request with a
        // callback until it is answered, past the connection's end (a leak at every
        // connection).
        if (sergensio_flowcontrol(serial_, SERGENSIO_FLOWCONTROL_NONE, nullptr, nullptr) != 0)
            return false;
        needFlow_ = false;
        loop_.touch();
    }
    return true;
}

bool NetPort::askSettings() {
    // Mark and space never reach here: the BIOS initialisation makes them odd.
    const std::array<std::pair<AnswerKind, unsigned>, 4> asks = {{
        {kBaud, static_cast<unsigned>(settings_.baud)},
        {kDataSize, static_cast<unsigned>(settings_.dataBits)},
        {kParity, parityCode(settings_.parity)},
        {kStopBits, static_cast<unsigned>(settings_.stopBits)},
    }};
    bool any = false;
    for (const auto& [kind, value] : asks) {
        Answer& answer = answers_[kind];
        answer.asked = value;
        int err = GE_NOTSUP;
        switch (kind) {
            case kBaud: err = sergensio_baud(serial_, value, &NetPort::onAnswer, &answer); break;
            case kDataSize:
                err = sergensio_datasize(serial_, value, &NetPort::onAnswer, &answer);
                break;
            case kParity:
                err = sergensio_parity(serial_, value, &NetPort::onAnswer, &answer);
                break;
            default: err = sergensio_stopbits(serial_, value, &NetPort::onAnswer, &answer); break;
        }
        if (err == GE_NOTSUP && !any) return false;
        if (err == 0) {
            ++answer.outstanding;
            any = true;
        } else {
            // A value gensio cannot send at all: it is not taken.
            answer.known = true;
            answer.value = 0;
        }
    }
    loop_.touch();
    answered();
    return true;
}

bool NetPort::askModemControl() {
    if (sergensio_dtr(serial_, dtr_ ? SERGENSIO_DTR_ON : SERGENSIO_DTR_OFF, nullptr, nullptr) != 0)
        return false;
    sergensio_rts(serial_, rts_ ? SERGENSIO_RTS_ON : SERGENSIO_RTS_OFF, nullptr, nullptr);
    loop_.touch();
    return true;
}

// The server's answer to one setting: the value its port has now.
void NetPort::onAnswer(sergensio* sio, int err, unsigned value, void* data) {
    Answer& answer = *static_cast<Answer*>(data);
    NetPort& port = *answer.port;
    // An answer on a connection that has been lost since is no news.
    if (sio != port.serial_ || answer.outstanding == 0) return;
    --answer.outstanding;
    if (err == 0) {
        answer.value = value;
        answer.known = true;
        port.lastHeardMicros_ = port.clock_.monotonicMicros();
    }
    // No answer in time: the connection's own check tells a server that is gone; the
    // setting is not called refused for it.
    port.answered();
}

void NetPort::answered() {
    for (const Answer& answer : answers_)
        if (answer.outstanding > 0) return;
    // A setting not answered counts as the one asked.
    auto got = [&](AnswerKind kind) {
        const Answer& answer = answers_[kind];
        return answer.known ? answer.value : answer.asked;
    };
    std::string text;
    bool lineDiffers = false;
    for (const AnswerKind kind : {kBaud, kDataSize, kParity, kStopBits})
        lineDiffers =
            lineDiffers || (answers_[kind].asked != 0 && got(kind) != answers_[kind].asked);
    if (lineDiffers) {
        auto shown = [&](bool asked) {
            auto value = [&](AnswerKind kind) { return asked ? answers_[kind].asked : got(kind); };
            return lineSettingsText(static_cast<int>(value(kBaud)),
                                    static_cast<int>(value(kDataSize)),
                                    parityLetter(value(kParity)), stopBitsText(value(kStopBits)));
        };
        text = shown(true) + " asked, " + shown(false) + " set";
    }
    if (comPortRefused_) return;
    noteNotTaken(text.empty() ? std::string() : kNotTaken + text);
}

void NetPort::noteNotTaken(std::string text) {
    if (text == notTaken_) return;
    notTaken_ = std::move(text);
    if (!notTaken_.empty() && notTakenSeen_.size() < 8 &&
        std::find(notTakenSeen_.begin(), notTakenSeen_.end(), notTaken_) == notTakenSeen_.end())
        notTakenSeen_.push_back(notTaken_);
    refreshDetail();
}

// Lines that all stay off on a connection are most likely a device without modem lines
// (ser2net on a pty reports them so): the status says what lets the system work with it.
void NetPort::watchLines(uint64_t now) {
    const bool allOff = connected() && !options_.ignoreModemLines && modemStateSeen_ &&
                        (serverLines_ & kAllLinesOn) == 0;
    if (!allOff) {
        linesOffSince_ = 0;
        if (linesHint_) {
            linesHint_ = false;
            refreshDetail();
        }
        return;
    }
    if (linesOffSince_ == 0) linesOffSince_ = now;
    if (!linesHint_ && now - linesOffSince_ >= options_.noLinesHintMicros) {
        linesHint_ = true;
        refreshDetail();
    }
}

std::string NetPort::connectedDetail() const {
    std::string detail = notTaken_;
    if (linesHint_) {
        if (!detail.empty()) detail += "; ";
        // Short: it follows "connected, DCD, DSR and CTS off" in a row of 80 columns.
        detail += "try --ignore-modem-lines";
    }
    return detail;
}

void NetPort::refreshDetail() {
    if (connected()) setStatus(pc::PortState::Connected, connectedDetail());
}

uint8_t NetPort::modemLines() {
    maintain();
    return status_.lines;
}

bool NetPort::readByte(uint8_t& byte) {
    viewLen_ = 0;
    if (inPos_ == inLen_ && (phase_ == Phase::Connecting || phase_ == Phase::Open)) {
        // Nothing taken yet: gensio gets the chance to read what the socket holds.
        serve(0);
    }
    if (inPos_ == inLen_ || settling_) {
        maintain();
        if (inPos_ == inLen_ || settling_) return false;
    }
    byte = in_[inPos_++];
    tookBytes();
    return true;
}

std::span<const uint8_t> NetPort::heldBytes() {
    // What a fresh connection brings is kept back until it has settled (readByte's rule).
    if (settling_) return {};
    viewLen_ = inLen_ - inPos_;
    return {in_.data() + inPos_, viewLen_};
}

void NetPort::dropHeld(size_t count) {
    // Of the view only: after a lost connection, nothing (and none of a new one's bytes).
    // What is left of the view stays as it is, for the next drop.
    const size_t n = std::min(count, viewLen_);
    inPos_ += n;
    viewLen_ -= n;
    tookBytes();
}

void NetPort::tookBytes() {
    if (readHeld_ && inPos_ == inLen_ && io_ != nullptr) {
        readHeld_ = false;
        gensio_set_read_callback_enable(io_, true);
        loop_.wantRead(true);
        loop_.touch();
    }
}

void NetPort::transmit(uint8_t byte) {
    if (phase_ != Phase::Open) {
        maintain();
        return;  // no connection: the byte goes nowhere, as on a bare cable
    }
    if (outLen_ == out_.size()) {
        const uint64_t end = clock_.monotonicMicros() + kRoomWaitMicros;
        while (phase_ == Phase::Open && outLen_ == out_.size() && clock_.monotonicMicros() < end) {
            serve(10000);
            flushOutput();
        }
        // A connection that has taken nothing for a second: the byte is given up rather
        // than hanging the program.
        if (phase_ != Phase::Open || outLen_ == out_.size()) return;
    }
    out_[outLen_++] = byte;
    flushOutput();
    // gensio sends from its loop: the byte leaves now, not at the next wait (an XOFF
    // in the middle of a download must not wait for the program to run out of data).
    serve(0);
    const uint64_t now = clock_.monotonicMicros();
    lineFreeMicros_ = (lineFreeMicros_ > now ? lineFreeMicros_ : now) + pc::byteMicros(settings_);
}

void NetPort::flushOutput() {
    if (io_ == nullptr || phase_ != Phase::Open) return;
    if (outLen_ > 0) {
        gensiods written = 0;
        const int err = gensio_write(io_, &written, out_.data(), outLen_, nullptr);
        if (err != 0) {
            lose(pc::PortState::Gone, describe(err));
            return;
        }
        // A partial send: the rest moves up and goes next, nothing twice. The telnet layer
        // doubles an FFh byte in the data on its way.
        std::memmove(out_.data(), out_.data() + written, outLen_ - written);
        outLen_ -= written;
    }
    gensio_set_write_callback_enable(io_, outLen_ > 0);
    loop_.wantWrite(outLen_ > 0);
    loop_.touch();
}

bool NetPort::transmitterIdle() {
    if (phase_ != Phase::Open) return true;
    if (outLen_ > 0) {
        const uint64_t end = clock_.monotonicMicros() + kDrainWaitMicros;
        while (phase_ == Phase::Open && outLen_ > 0 && clock_.monotonicMicros() < end) {
            serve(end - clock_.monotonicMicros());
            flushOutput();
        }
        if (phase_ != Phase::Open) return true;
        if (outLen_ > 0) return false;
    }
    return clock_.monotonicMicros() >= lineFreeMicros_;
}

uint64_t NetPort::dueMicros() {
    // Bytes already taken from gensio do not wake the wait.
    if (inPos_ < inLen_ && !settling_) return clock_.monotonicMicros();
    return UINT64_MAX;
}

// --- the wait ---

void NetPort::serve(uint64_t micros) {
    loop_.service(micros);
    maintain();
}

int NetPort::poll(pollfd* fds, nfds_t count, uint64_t micros, bool withSerial) {
    const uint64_t deadline = clock_.monotonicMicros() + micros;
    wantData_ = withSerial;
    wake_ = false;
    int result = 0;
    for (;;) {
        maintain();
        if (wake_) {
            result = 1;
            break;
        }
        const uint64_t now = clock_.monotonicMicros();
        if (now >= deadline) break;
        uint64_t until = deadline;
        const uint64_t own = nextDeadline();
        if (own < until) until = own > now ? own : now;
        // An attempt that fails inside the wait sets the time of the next one, which the
        // wait must not sleep past: while one runs, it looks again now and then.
        if (phase_ == Phase::Connecting && until > now + kConnectingLookMicros)
            until = now + kConnectingLookMicros;
        const int ready = loop_.poll(fds, count, until - now, wake_, socketFd_);
        if (ready != 0) {
            result = ready;
            break;
        }
    }
    wantData_ = true;
    return result;
}

}  // namespace host
