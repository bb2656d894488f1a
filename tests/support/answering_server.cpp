/*
 * Sends one fixed answer to each client it accepts, from a background thread on a loopback port.
 * The constructor listens and starts the thread; run() then waits on the listening socket and a
 * pipe at once, and the destructor writes a byte into that pipe to end the wait.
 */
#include "support/answering_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <vector>

namespace testsupport {

AnsweringServer::AnsweringServer(std::string answer, bool keepOpen)
    : answer_(std::move(answer)), keepOpen_(keepOpen) {
    if (::pipe(stopFds_) != 0) return;
    listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listenFd_ < 0) return;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), size) != 0 ||
        ::listen(listenFd_, 8) != 0 ||
        ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &size) != 0)
        return;
    // The port is stored only once the socket listens, so after an early return above ok() is
    // false and no thread runs.
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

AnsweringServer::~AnsweringServer() {
    if (thread_.joinable()) {
        const char stop = 0;
        if (::write(stopFds_[1], &stop, 1) == 1) thread_.join();
        else thread_.detach();
    }
    for (int fd : {listenFd_, stopFds_[0], stopFds_[1]})
        if (fd >= 0) ::close(fd);
}

void AnsweringServer::run() {
    std::vector<int> open;
    for (;;) {
        pollfd fds[2] = {{listenFd_, POLLIN, 0}, {stopFds_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0) continue;
        // The pipe is looked at before the socket, so a client waiting at the same moment is not
        // accepted any more.
        if (fds[1].revents != 0) break;
        const int client = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) continue;
        ++connections_;
        // Said in one piece, as a server says its refusal.
        const ssize_t sent = ::send(client, answer_.data(), answer_.size(), MSG_NOSIGNAL);
        (void)sent;
        if (keepOpen_) open.push_back(client);
        else ::close(client);
    }
    for (int fd : open) ::close(fd);
}

}  // namespace testsupport
