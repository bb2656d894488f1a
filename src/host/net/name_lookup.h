// A host name looked up in the background (glibc's getaddrinfo_a), so that a name server
// that does not answer never holds the program: the lookup is started, then asked at the
// port's own times whether it is done. Numeric addresses need no lookup.
#pragma once

#include <string>

namespace host {

class NameLookup {
public:
    enum class State { Idle, Running, Done, Failed };

    NameLookup() = default;
    // A lookup still running is cancelled; one that cannot be is left to finish on its own.
    ~NameLookup();
    NameLookup(const NameLookup&) = delete;
    NameLookup& operator=(const NameLookup&) = delete;

    void start(const std::string& host);
    // Running until the answer is there; then Done (address() holds it) or Failed
    // (error() says why, in the user's words).
    State poll();

    const std::string& address() const { return address_; }  // numeric
    bool ipv6() const { return ipv6_; }
    const std::string& error() const { return error_; }

private:
    struct Request;
    void finish();
    void cancel();

    Request* request_ = nullptr;
    State state_ = State::Idle;
    std::string address_;
    bool ipv6_ = false;
    std::string error_;
};

}  // namespace host
