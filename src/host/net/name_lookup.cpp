/*
 * Turns a host name into one numeric address without blocking the caller. start() answers a
 * numeric address at once and hands any other name to glibc's resolver; poll() asks after it, and
 * finish() turns the result into address_ or error_ and frees the request. Between calls request_
 * is set exactly while the state is Running, which poll() relies on when it reads the request.
 */
#include "host/net/name_lookup.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <cstring>

namespace host {

// The resolver uses this after start() has returned, so it lives on the heap with its own copy of
// the name, into which ar_name points.
struct NameLookup::Request {
    std::string host;
    addrinfo hints{};
    gaicb block{};
    gaicb* list[1] = {&block};
};

NameLookup::~NameLookup() { cancel(); }

void NameLookup::cancel() {
    if (request_ == nullptr) return;
    const int result = gai_cancel(&request_->block);
    if (result == EAI_NOTCANCELED) {
        // The resolver still writes into the request: it is left to it.
        request_ = nullptr;
        return;
    }
    // Reached when the lookup was cancelled or had already ended; an ended one may hold a result
    // list not yet collected.
    if (request_->block.ar_result != nullptr) freeaddrinfo(request_->block.ar_result);
    delete request_;
    request_ = nullptr;
}

void NameLookup::start(const std::string& host) {
    cancel();
    address_.clear();
    error_.clear();
    in6_addr v6{};
    in_addr v4{};
    if (inet_pton(AF_INET, host.c_str(), &v4) == 1 || inet_pton(AF_INET6, host.c_str(), &v6) == 1) {
        address_ = host;
        // Only the IPv6 form has colons, so one colon tells which inet_pton call matched.
        ipv6_ = host.find(':') != std::string::npos;
        state_ = State::Done;
        return;
    }
    request_ = new Request;
    request_->host = host;
    request_->hints.ai_family = AF_UNSPEC;
    request_->hints.ai_socktype = SOCK_STREAM;
    request_->block.ar_name = request_->host.c_str();
    request_->block.ar_request = &request_->hints;
    if (getaddrinfo_a(GAI_NOWAIT, request_->list, 1, nullptr) != 0) {
        delete request_;
        request_ = nullptr;
        error_ = "host name lookup failed";
        state_ = State::Failed;
        return;
    }
    state_ = State::Running;
}

NameLookup::State NameLookup::poll() {
    if (state_ == State::Running && gai_error(&request_->block) != EAI_INPROGRESS) finish();
    return state_;
}

void NameLookup::finish() {
    const int result = gai_error(&request_->block);
    // Failed until an address has been written: an answer that getnameinfo cannot turn into text
    // ends as a failure too, with the general message.
    state_ = State::Failed;
    if (result == 0 && request_->block.ar_result != nullptr) {
        // An IPv4 address first where the name has one: a server that listens on both
        // takes either, many listen on IPv4 only.
        const addrinfo* first = request_->block.ar_result;
        for (const addrinfo* a = first; a != nullptr; a = a->ai_next) {
            if (a->ai_family == AF_INET) {
                first = a;
                break;
            }
        }
        char text[INET6_ADDRSTRLEN] = {};
        if (getnameinfo(first->ai_addr, first->ai_addrlen, text, sizeof text, nullptr, 0,
                        NI_NUMERICHOST) == 0) {
            address_ = text;
            ipv6_ = first->ai_family == AF_INET6;
            state_ = State::Done;
        }
    }
    if (state_ == State::Failed)
        error_ = result == EAI_NONAME || result == EAI_NODATA ? "no such host"
                                                              : "host name lookup failed";
    if (request_->block.ar_result != nullptr) freeaddrinfo(request_->block.ar_result);
    delete request_;
    request_ = nullptr;
}

}  // namespace host
