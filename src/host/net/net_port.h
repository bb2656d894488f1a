// COM1 on a network serial port: an RFC 2217 (Telnet COM Port Control) server such as
// ser2net, or a raw TCP byte stream, through the gensio library.
//
// The line settings, no flow control on the server's port, and DTR/RTS go to the server
// through the protocol, on every connection once the server has agreed to the COM-PORT
// option (gensio takes none of them before). The server's answers are compared with what
// was asked: a setting it did not take, or a server that refuses the option, is the
// status's detail ("line settings not taken by the server: 19200 7E2 asked, 9600 8N1
// set") and is told again at exit. Carrier detect, DSR and CTS come from its modem-state
// notifications (they read as on while the server has sent none, and always on a raw
// stream); lines that all stay off on a connection suggest --ignore-modem-lines in the
// detail until one comes on. A connection that is refused, cannot be
// made, breaks or stalls reads as all lines off, like a pulled adapter, and is made again
// about once a second, with the last settings and lines set up anew.
//
// A fresh connection counts as made only once it has stayed open for a moment (or the
// server has sent its modem state): a server that refuses a client by a few words and a
// close (ser2net's "Port already in use", or the failure to open its device) is not taken
// for a device. What it said is its reason, in the status: InUse for a port in use,
// Failed with its words as the detail otherwise. Its words never reach the line. gensio's
// telnet layer drops what arrives before its negotiation is done: when an RFC 2217
// server closes at once without words seen, a plain TCP connection reads them instead.
//
// Everything runs on the system's thread: the event wait sleeps in gensio's loop
// (see GensioLoop) through the WaitDriver this port is.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/net/gensio_loop.h"
#include "host/net/name_lookup.h"
#include "host/net/net_address.h"
#include "host/port/settings_report.h"
#include "host/os/wait_driver.h"
#include "pc/host_interfaces.h"

struct gensio;
struct sergensio;

namespace host {

struct NetOptions {
    // Read carrier detect, DSR and CTS as on whatever the server reports (a server whose
    // device has no modem lines, such as a pty, reports them all off).
    bool ignoreModemLines = false;
    // The protocol's own check of a quiet RFC 2217 connection: after quietMicros without a
    // word from the server it is asked for the speed; no answer within answerMicros means
    // the connection has stalled.
    uint64_t quietMicros = 5000000;
    uint64_t answerMicros = 3000000;
    // How long a fresh RFC 2217 connection waits for the server to agree to the COM-PORT
    // option before the server counts as refusing it.
    uint64_t agreeMicros = 3000000;
    // How long the server's modem lines must all stay off before the status suggests
    // --ignore-modem-lines.
    uint64_t noLinesHintMicros = 3000000;
};

// The line settings as the status names them: "19200 7E2" (parity N, E, O, M or S; stop
// bits 1, 2 or 1.5).
std::string lineSettingsText(int baud, int dataBits, char parity, const char* stopBits);

class NetPort final : public pc::SerialPort, public WaitDriver, public SettingsReport {
public:
    // Starts connecting; a server that is not there is no error (it is tried again once a
    // second). nullptr with a message in error only when gensio cannot be set up at all.
    static std::unique_ptr<NetPort> open(const std::string& name, const NetAddress& address,
                                         const NetOptions& options, pc::Clock& clock,
                                         std::string& error);
    // Sends what is still queued, drops DTR and RTS, and closes the connection.
    ~NetPort() override;
    NetPort(const NetPort&) = delete;
    NetPort& operator=(const NetPort&) = delete;

    const pc::PortStatus& status() override { return status_; }
    void configure(const pc::LineSettings& settings) override;
    void setModemControl(bool dtr, bool rts) override;
    uint8_t modemLines() override;
    bool readByte(uint8_t& byte) override;
    void transmit(uint8_t byte) override;
    bool transmitterIdle() override;
    // The received bytes in the port's buffer, taken many at a time: none while a fresh
    // connection settles. What is left of the view stays as it is until readByte, whatever
    // gensio brings meanwhile (a transmit runs gensio's loop).
    std::span<const uint8_t> heldBytes() override;
    void dropHeld(size_t count) override;
    // The server does not tell when its bytes have left its line.
    uint64_t transmitterIdleMicros() override { return 0; }
    // The event wait sleeps in gensio's loop (WaitDriver), not on a descriptor.
    int waitFd() const override { return -1; }
    uint64_t dueMicros() override;

    int poll(pollfd* fds, nfds_t count, uint64_t micros, bool withSerial) override;

    bool connected() const { return phase_ == Phase::Open && !settling_; }

    const std::string& reportName() const override { return name_; }
    const std::vector<std::string>& settingsNotTaken() const override { return notTakenSeen_; }

private:
    enum class Phase { Waiting, Resolving, Connecting, Open };

    NetPort(std::string name, const NetAddress& address, const NetOptions& options,
            pc::Clock& clock);
    static int onEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                       unsigned long* buflen, const char* const* auxdata);
    static void onOpen(gensio* io, int err, void* self);
    int received(int err, const unsigned char* buf, unsigned long* buflen);
    void opened(int err);

    void connect();
    void resolved();  // the name lookup is asked; once it is done, the connection starts
    void setUp();     // a fresh connection: settings, lines, notifications, keepalive
    void settled();   // the fresh connection has stayed open: it is connected
    // The server closed at once: its words tell why, else state and detail do.
    void refused(pc::PortState state, std::string detail);
    void startProbe(pc::PortState state, std::string detail);
    void endProbe();
    static int onProbeEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                            unsigned long* buflen, const char* const* auxdata);
    static void onProbeOpen(gensio* io, int err, void* self);
    // What goes to the server through the COM-PORT option: what is still to be sent on
    // this connection is sent, once gensio takes it (the server has agreed to the option).
    void applyComPort();
    bool sendComPort();
    bool askSettings();
    bool askModemControl();
    static void onAnswer(sergensio* sio, int err, unsigned value, void* answer);
    void answered();  // an answer came: compared with what was asked once all are in
    void watchLines(uint64_t now);
    std::string connectedDetail() const;
    void refreshDetail();
    void noteNotTaken(std::string text);
    void flushOutput();
    void tookBytes();  // the UART took bytes from the buffer: gensio may bring more
    void lose(pc::PortState state, std::string detail);
    void maintain();  // retries, stall checks, freeing a dead connection
    uint64_t nextDeadline() const;
    void setStatus(pc::PortState state, const std::string& detail);
    void setLines(uint8_t lines, bool fromPort);
    void serve(uint64_t micros);

    std::string name_;
    NetAddress address_;
    NetOptions options_;
    pc::Clock& clock_;
    GensioLoop loop_;
    gensio* io_ = nullptr;
    sergensio* serial_ = nullptr;  // the RFC 2217 controls; nullptr on a raw stream
    gensio* dead_ = nullptr;       // a connection that ended in a callback, freed after it
    gensio* closing_ = nullptr;    // a connection that was lost, freed once it is closed
    bool closed_ = false;
    int socketFd_ = -1;
    NameLookup lookup_;
    uint64_t lookupCheckMicros_ = 0;
    Phase phase_ = Phase::Waiting;
    bool everConnected_ = false;
    // A fresh connection until it has stayed open for a moment: connected for the server,
    // not yet for the program. What it receives meanwhile is kept back, and its start kept
    // as what the server said, should it close the connection.
    bool settling_ = false;
    uint64_t settledMicros_ = 0;
    std::string answer_;
    // The plain connection that reads what a refusing RFC 2217 server says, and what
    // the status says when it says nothing.
    gensio* probe_ = nullptr;
    bool probeDone_ = false;
    uint64_t probeEndMicros_ = 0;
    std::string probeSaid_;
    pc::PortState probeState_ = pc::PortState::Failed;
    std::string probeDetail_;
    uint64_t nextAttemptMicros_ = 0;
    pc::PortStatus status_;

    pc::LineSettings settings_;
    bool configured_ = false;

    // The COM-PORT option on this connection: what is still to be sent, whether the server
    // has agreed to it (a call gensio took) or counts as refusing it, and when to try again.
    bool needFlow_ = false;
    bool needSettings_ = false;
    bool needLines_ = false;
    bool comPortAgreed_ = false;
    bool comPortRefused_ = false;
    uint64_t comPortRetryMicros_ = 0;
    uint64_t comPortGiveUpMicros_ = 0;
    // One setting asked of the server: the value asked, the one it answered, and how many
    // answers are still to come (a value counts only once all have).
    enum AnswerKind { kBaud, kDataSize, kParity, kStopBits, kAnswerKinds };
    struct Answer {
        NetPort* port = nullptr;
        unsigned asked = 0;
        unsigned value = 0;
        bool known = false;
        int outstanding = 0;
    };
    std::array<Answer, kAnswerKinds> answers_{};
    std::string notTaken_;  // what this connection's server did not take; empty: all taken
    std::vector<std::string> notTakenSeen_;  // each distinct one of the session, for exit
    // Modem lines that all stay off: since when (0: not), and whether the hint is shown.
    uint64_t linesOffSince_ = 0;
    bool linesHint_ = false;
    bool dtr_ = false;
    bool rts_ = false;
    bool modemStateSeen_ = false;
    uint8_t serverLines_ = 0;

    // The wait returns when this turns true: received data (while it is wanted), a change
    // of the lines or the state.
    bool wake_ = false;
    bool wantData_ = true;

    // The protocol's own check of a quiet connection: a question the server must answer.
    uint64_t lastHeardMicros_ = 0;
    uint64_t probeSentMicros_ = 0;  // 0: none outstanding
    uint64_t heardBytes_ = 0;       // the socket's received bytes when last looked at

    // Received bytes not yet taken by the UART. While it is full gensio is asked for no more.
    // While a view of it is out (heldBytes: viewLen_ bytes from inPos_), what arrives goes
    // behind it: nothing moves. A lost connection ends the view (its bytes are gone).
    std::array<uint8_t, kNetReadBytes> in_{};
    size_t inPos_ = 0;
    size_t inLen_ = 0;
    size_t viewLen_ = 0;
    bool readHeld_ = false;
    // Bytes gensio has not taken yet, in order.
    std::array<uint8_t, 4096> out_{};
    size_t outLen_ = 0;
    uint64_t lineFreeMicros_ = 0;
};

}  // namespace host
