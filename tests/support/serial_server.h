// A network serial server for the network port's tests: gensio's own RFC 2217 server (or
// a raw TCP one) on a loopback port of the system's choosing, run in a thread of its own.
// It takes one client at a time, answers the line settings it is asked for and writes
// down what the client did (settings, DTR, RTS, the modem-state mask, the bytes), and on
// the test's word sends bytes or modem states, drops the client, or hangs.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

struct gensio;
struct gensio_accepter;
struct gensio_os_funcs;
struct selector_s;

namespace testsupport {

struct ServerSeen {
    int baud = 0;
    int dataSize = 0;
    int parity = 0;  // SERGENSIO_PARITY_*
    int stopBits = 0;
    int dtr = 0;  // SERGENSIO_DTR_ON / _OFF, 0 before the first
    int rts = 0;
    int flowControl = 0;  // SERGENSIO_FLOWCONTROL_*, 0 before the first
    unsigned modemStateMask = 0;
    int connections = 0;  // clients accepted so far
    bool connected = false;
    std::vector<uint8_t> data;  // every byte received, in order
};

class SerialServer {
public:
    // address: the loopback address it listens on ("127.0.0.1", "::1").
    explicit SerialServer(bool rfc2217, const char* address = "127.0.0.1");
    ~SerialServer();
    SerialServer(const SerialServer&) = delete;
    SerialServer& operator=(const SerialServer&) = delete;

    bool ok() const { return port_ != 0; }
    unsigned port() const { return port_; }

    ServerSeen seen();
    // Waits up to millis for the condition on what the server has seen.
    bool waitFor(const std::function<bool(const ServerSeen&)>& condition, int millis);

    void send(std::vector<uint8_t> bytes);
    void sendModemState(unsigned state);  // SERGENSIO_MODEMSTATE_* bits
    void dropClient();
    // A server that hangs: nothing is read or answered (the kernel still acknowledges).
    void hang(bool hung);

private:
    static int onAccept(gensio_accepter* acc, void* self, int event, void* data);
    static int onEvent(gensio* io, void* self, int event, int err, unsigned char* buf,
                       unsigned long* buflen, const char* const* auxdata);
    int event(int event, int err, unsigned char* buf, unsigned long* buflen);
    void run();
    void post(std::function<void()> work);
    void flush();
    void closeClient();

    bool rfc2217_;
    selector_s* selector_ = nullptr;
    gensio_os_funcs* os_ = nullptr;
    gensio_accepter* accepter_ = nullptr;
    gensio* client_ = nullptr;  // used in the server's thread only
    std::vector<uint8_t> out_;  // the same
    unsigned port_ = 0;

    std::mutex mutex_;
    std::condition_variable changed_;
    ServerSeen seen_;
    std::vector<std::function<void()>> work_;
    bool hung_ = false;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace testsupport
