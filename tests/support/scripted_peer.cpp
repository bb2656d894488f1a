/*
 * Plays a device from three queues: bytes to send, modem line changes and bare wake moments. The
 * line asks when something is next due, has act() apply the changes, and pulls bytes with
 * takeByte(), while the traffic is logged. receive() passes each byte to the reaction, if one is
 * set, which may queue an answer.
 */
#include "support/scripted_peer.h"

namespace testsupport {

std::string ScriptedPeer::Event::what() const {
    switch (kind) {
        case Received: return "rx " + std::to_string(value);
        case Sent: return "tx " + std::to_string(value);
        case ModemControl:
            return std::string("mc ") + ((value & 1) ? "D" : "-") + ((value & 2) ? "R" : "-");
        case Acted: return "act";
    }
    return "";
}

// With a byte already queued for 800, one asked for at 500 is moved to 800 and goes out after it.
void ScriptedPeer::queue(uint64_t at, uint8_t byte, bool echo) {
    // Keep the queue in time order: a later call never overtakes bytes queued before.
    if (!out_.empty() && at < out_.back().at) at = out_.back().at;
    out_.push_back({at, byte, echo});
}

void ScriptedPeer::say(uint64_t at, const std::string& bytes) {
    for (const char c : bytes) queue(at, static_cast<uint8_t>(c), false);
}

void ScriptedPeer::say(uint64_t at, std::initializer_list<uint8_t> bytes) {
    for (const uint8_t b : bytes) queue(at, b, false);
}

// The 0 is only a filler: takeByte() looks up the byte to echo when it goes out.
void ScriptedPeer::echoAt(uint64_t at) { queue(at, 0, true); }

void ScriptedPeer::linesAt(uint64_t at, uint8_t lines) { changes_.push_back({at, lines, false}); }

void ScriptedPeer::receive(uint8_t byte, uint64_t now) {
    got_.push_back(static_cast<char>(byte));
    heard_.push_back({now, byte});
    log_.push_back({now, Event::Received, byte});
    if (reaction) reaction(*this, byte, now);
}

void ScriptedPeer::modemControl(bool dtr, bool rts, uint64_t now) {
    dtr_ = dtr;
    rts_ = rts;
    log_.push_back({now, Event::ModemControl, static_cast<uint8_t>((dtr ? 1 : 0) | (rts ? 2 : 0))});
}

bool ScriptedPeer::takeByte(uint8_t& byte, uint64_t now) {
    if (held_ || out_.empty() || out_.front().at > now) return false;
    // An echo sends the last byte in got_, or 0 when nothing has arrived since the start or the
    // last clearGot().
    byte = out_.front().echo ? static_cast<uint8_t>(got_.empty() ? 0 : got_.back())
                             : out_.front().byte;
    out_.pop_front();
    sentAt_.push_back(now);
    log_.push_back({now, Event::Sent, byte});
    return true;
}

uint64_t ScriptedPeer::nextActionMicros() const {
    uint64_t next = UINT64_MAX;
    // A byte that was due by the last act() is left out; otherwise one that is held or still
    // waiting for the line would keep naming a moment already past.
    if (!out_.empty() && out_.front().at > acted_) next = out_.front().at;
    if (!changes_.empty() && changes_.front().at < next) next = changes_.front().at;
    if (!actions_.empty() && actions_.front() < next) next = actions_.front();
    return next;
}

void ScriptedPeer::act(uint64_t now) {
    acted_ = now;
    // When several changes are due at once they are applied in queue order, and the last one
    // stands.
    while (!changes_.empty() && changes_.front().at <= now) {
        lines_ = changes_.front().byte;
        changes_.pop_front();
    }
    while (!actions_.empty() && actions_.front() <= now) {
        actions_.pop_front();
        log_.push_back({now, Event::Acted, 0});
    }
}

// Unlike nextActionMicros(), this counts overdue bytes and ignores wake moments. UINT64_MAX means
// no byte or line change is queued.
uint64_t ScriptedPeer::dueMicros() const {
    uint64_t due = out_.empty() ? UINT64_MAX : out_.front().at;
    if (!changes_.empty() && changes_.front().at < due) due = changes_.front().at;
    return due;
}

ScriptedPeer cablePeer() {
    ScriptedPeer peer;
    peer.useFrame({9600, 'N', 8, 1});
    peer.setLines(0);
    return peer;
}

}  // namespace testsupport
