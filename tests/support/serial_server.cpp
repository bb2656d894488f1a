/*
 * Runs a gensio accepter in its own thread and lets a test steer it from another. The test's
 * orders are posted as work items that the thread runs between rounds of gensio's loop, so the
 * client and its output buffer are touched by that thread alone until it is joined. Callbacks from
 * gensio record what the client did in seen_ under the mutex and signal changed_, on which
 * waitFor() sleeps.
 */
#include "support/serial_server.h"

#include "host/net/gensio_loop.h"

#include <gensio/gensio.h>
#include <gensio/gensio_unix.h>
#include <gensio/selector.h>
#include <gensio/sergensio.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>

namespace testsupport {

// Each failed step returns early and leaves port_ at 0, which is what ok() tests; the destructor
// frees whatever had been made by then. The thread starts last, when all that run() uses is in
// place.
SerialServer::SerialServer(bool rfc2217, const char* address) : rfc2217_(rfc2217) {
    // Its functions are freed with it: gensio must not take them for its own.
    if (!host::keepGensioBase()) return;
    if (sel_alloc_selector_nothread(&selector_) != 0) return;
    if (gensio_unix_funcs_alloc(selector_, 0, &os_) != 0) {
        os_ = nullptr;
        return;
    }
    const std::string stack = std::string(rfc2217 ? "telnet(rfc2217=true),tcp," : "tcp,") +
                              (std::strchr(address, ':') != nullptr ? "ipv6," : "") + address +
                              ",0";
    if (str_to_gensio_accepter(stack.c_str(), os_, &SerialServer::onAccept, this, &accepter_) !=
            0 ||
        gensio_acc_startup(accepter_) != 0)
        return;
    char text[16] = {};
    gensiods len = sizeof text;
    if (gensio_acc_control(accepter_, GENSIO_CONTROL_DEPTH_FIRST, GENSIO_CONTROL_GET,
                           GENSIO_ACC_CONTROL_LPORT, text, &len) != 0)
        return;
    port_ = static_cast<unsigned>(std::strtoul(text, nullptr, 10));
    thread_ = std::thread([this] { run(); });
}

SerialServer::~SerialServer() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stop_ = true;
    }
    // Once the thread is joined, nothing else services gensio, so the client and the accepter can
    // be freed from here. The os functions must outlive both, and the selector must outlive the os
    // functions.
    if (thread_.joinable()) thread_.join();
    if (client_ != nullptr) gensio_free(client_);
    if (accepter_ != nullptr) {
        gensio_acc_shutdown_s(accepter_);
        gensio_acc_free(accepter_);
    }
    // gensio finishes a free in its loop.
    for (int i = 0; os_ != nullptr && i < 5; ++i) {
        // Each round waits at most 10 ms, so the five add about 50 ms at the most.
        gensio_time t{0, 10000000};
        gensio_os_funcs_service(os_, &t);
    }
    if (os_ != nullptr) gensio_os_funcs_free(os_);
    if (selector_ != nullptr) sel_free_selector(selector_);
}

void SerialServer::run() {
    for (;;) {
        std::vector<std::function<void()>> work;
        bool hung = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stop_) return;
            hung = hung_;
            // The work is swapped out under the lock and run without it, because closeClient()
            // takes the same mutex, which is not recursive. During a hang it stays in work_ and
            // runs once the hang ends.
            if (!hung) work.swap(work_);
        }
        if (hung) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            continue;
        }
        for (auto& w : work) w();
        // The wait is at most 5 ms, which bounds how long posted work or a stop goes unnoticed,
        // since post() does not wake the loop.
        gensio_time t{0, 5000000};
        gensio_os_funcs_service(os_, &t);
    }
}

void SerialServer::post(std::function<void()> work) {
    std::lock_guard<std::mutex> lock(mutex_);
    work_.push_back(std::move(work));
}

ServerSeen SerialServer::seen() {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
}

bool SerialServer::waitFor(const std::function<bool(const ServerSeen&)>& condition, int millis) {
    std::unique_lock<std::mutex> lock(mutex_);
    // The condition runs with the mutex held, so it must look only at its argument: calling seen()
    // or send() from it would lock the mutex twice.
    return changed_.wait_for(lock, std::chrono::milliseconds(millis),
                             [&] { return condition(seen_); });
}

void SerialServer::send(std::vector<uint8_t> bytes) {
    post([this, bytes = std::move(bytes)] {
        out_.insert(out_.end(), bytes.begin(), bytes.end());
        flush();
    });
}

void SerialServer::sendModemState(unsigned state) {
    post([this, state] {
        if (client_ != nullptr) sergensio_modemstate(gensio_to_sergensio(client_), state);
    });
}

void SerialServer::dropClient() {
    post([this] { closeClient(); });
}

void SerialServer::hang(bool hung) {
    // The flag is set directly and not posted: a hung loop runs no work, so a posted order to end
    // the hang would never be reached.
    std::lock_guard<std::mutex> lock(mutex_);
    hung_ = hung;
}

// Runs in the server's thread and must be entered without the mutex, which it takes itself. Unsent
// bytes are dropped with the client.
void SerialServer::closeClient() {
    if (client_ == nullptr) return;
    gensio_free(client_);
    client_ = nullptr;
    out_.clear();
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.connected = false;
    changed_.notify_all();
}

void SerialServer::flush() {
    if (client_ == nullptr || out_.empty()) return;
    gensiods written = 0;
    if (gensio_write(client_, &written, out_.data(), out_.size(), nullptr) != 0) return;
    // gensio may take only part: of 10 bytes with 4 written, 6 stay, and the write callback is
    // left on so that WRITE_READY calls flush() again. With nothing left it is turned off.
    out_.erase(out_.begin(), out_.begin() + static_cast<long>(written));
    gensio_set_write_callback_enable(client_, !out_.empty());
}

int SerialServer::onAccept(gensio_accepter*, void* self, int event, void* data) {
    if (event != GENSIO_ACC_EVENT_NEW_CONNECTION) return GE_NOTSUP;
    SerialServer& server = *static_cast<SerialServer*>(self);
    gensio* io = static_cast<gensio*>(data);
    if (server.client_ != nullptr) gensio_free(server.client_);  // the newest client wins
    server.client_ = io;
    server.out_.clear();
    gensio_set_callback(io, &SerialServer::onEvent, self);
    gensio_set_read_callback_enable(io, true);
    // The received bytes and the modem-state mask are kept across connections; only the settings
    // below start again from 0.
    std::lock_guard<std::mutex> lock(server.mutex_);
    // What the client sets, it sets on this connection: the last one's is forgotten.
    server.seen_.baud = server.seen_.dataSize = server.seen_.parity = server.seen_.stopBits = 0;
    server.seen_.dtr = server.seen_.rts = server.seen_.flowControl = 0;
    ++server.seen_.connections;
    server.seen_.connected = true;
    server.changed_.notify_all();
    return 0;
}

int SerialServer::onEvent(gensio*, void* self, int event, int err, unsigned char* buf,
                          unsigned long* buflen, const char* const*) {
    return static_cast<SerialServer*>(self)->event(event, err, buf, buflen);
}

int SerialServer::event(int event, int err, unsigned char* buf, unsigned long* buflen) {
    if (event == GENSIO_EVENT_READ) {
        if (err != 0) {
            // A read error means the connection is gone. This comes before the lock below because
            // closeClient() locks the mutex itself.
            closeClient();
            return 0;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // *buflen is left unchanged, which tells gensio that the whole buffer was consumed.
        seen_.data.insert(seen_.data.end(), buf, buf + *buflen);
        changed_.notify_all();
        return 0;
    }
    if (event == GENSIO_EVENT_WRITE_READY) {
        flush();
        return 0;
    }
    if (!rfc2217_) return GE_NOTSUP;
    sergensio* sio = gensio_to_sergensio(client_);
    int value = 0;
    // For these events buf carries an int, copied out because a byte pointer promises no
    // alignment.
    std::memcpy(&value, buf, sizeof value);
    std::lock_guard<std::mutex> lock(mutex_);
    // A value of 0 asks for the current one; the answer is what the server has.
    auto take = [&](int& field) {
        // A client that sets 9600 baud is answered 9600, and a later request with 0 is answered
        // 9600 again without changing the field.
        if (value != 0) field = value;
        changed_.notify_all();
        return static_cast<unsigned>(field);
    };
    switch (event) {
        case GENSIO_EVENT_SER_BAUD:
            sergensio_baud(sio, take(seen_.baud), nullptr, nullptr);
            return 0;
        case GENSIO_EVENT_SER_DATASIZE:
            sergensio_datasize(sio, take(seen_.dataSize), nullptr, nullptr);
            return 0;
        case GENSIO_EVENT_SER_PARITY:
            sergensio_parity(sio, take(seen_.parity), nullptr, nullptr);
            return 0;
        case GENSIO_EVENT_SER_STOPBITS:
            sergensio_stopbits(sio, take(seen_.stopBits), nullptr, nullptr);
            return 0;
        case GENSIO_EVENT_SER_DTR: sergensio_dtr(sio, take(seen_.dtr), nullptr, nullptr); return 0;
        case GENSIO_EVENT_SER_RTS: sergensio_rts(sio, take(seen_.rts), nullptr, nullptr); return 0;
        case GENSIO_EVENT_SER_FLOWCONTROL:
            sergensio_flowcontrol(sio, take(seen_.flowControl), nullptr, nullptr);
            return 0;
        case GENSIO_EVENT_SER_MODEMSTATE:
            // The mask is stored as it comes, 0 included, and no answer is sent, so take() is not
            // used here.
            seen_.modemStateMask = static_cast<unsigned>(value);
            changed_.notify_all();
            return 0;
        default: return GE_NOTSUP;
    }
}

}  // namespace testsupport
