// A TCP server for the network port's tests that answers every client with the same bytes
// and then closes the connection at once (a serial server refusing a client with a few
// words), or keeps it open (a device that greets). Plain sockets on a loopback port of
// the system's choosing, in a thread of its own.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace testsupport {

class AnsweringServer {
public:
    AnsweringServer(std::string answer, bool keepOpen);
    ~AnsweringServer();
    AnsweringServer(const AnsweringServer&) = delete;
    AnsweringServer& operator=(const AnsweringServer&) = delete;

    bool ok() const { return port_ != 0; }
    unsigned port() const { return port_; }
    int connections() const { return connections_.load(); }

private:
    void run();

    std::string answer_;
    bool keepOpen_;
    int listenFd_ = -1;
    int stopFds_[2] = {-1, -1};
    unsigned port_ = 0;
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace testsupport
