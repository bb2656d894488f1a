/*
 * Plays a test script against one shared virtual clock. ScriptedEvents::wait jumps that clock to
 * the earliest of its time limit and the next key, quit request, serial event, signal or action.
 * Keys, quit requests and signals are then fetched by separate calls, which compare their moment
 * with the clock and never block. Queues are read from the front only, so entries must be added in
 * time order.
 */
#include "sim/scripted_host.h"

#include "pc/cp437.h"

namespace sim {

pc::LocalTime VirtualClock::localTime() {
    // With the default offset of 43200, now_ = 3661000005 gives 46861 seconds: 13:01:01 and 5
    // microseconds.
    const uint64_t seconds = now_ / 1000000 + static_cast<uint64_t>(dayOffset_);
    pc::LocalTime t;
    t.hour = static_cast<int>(seconds / 3600 % 24);
    t.minute = static_cast<int>(seconds / 60 % 60);
    t.second = static_cast<int>(seconds % 60);
    t.microsecond = static_cast<int>(now_ % 1000000);
    return t;
}

uint64_t ScriptedTerminal::nextKeyMicros() const {
    const uint64_t key = keys_.empty() ? UINT64_MAX : keys_.front().at;
    // A request ends the wait that reaches its moment, not every wait after it.
    const uint64_t quit = quitAt_ > clock_.monotonicMicros() ? quitAt_ : UINT64_MAX;
    return key < quit ? key : quit;
}

bool ScriptedTerminal::takeQuitRequest() {
    if (quitAt_ > clock_.monotonicMicros()) return false;
    // Clearing the moment makes one request count once.
    quitAt_ = UINT64_MAX;
    return true;
}

bool ScriptedTerminal::readKey(pc::Key& key) {
    if (keys_.empty() || keys_.front().at > clock_.monotonicMicros()) return false;
    key = keys_.front().key;
    keys_.pop_front();
    return true;
}

void ScriptedTerminal::present(const pc::ScreenImage& screen) {
    for (size_t i = 0; i < shown_.size(); ++i) shown_[i] = screen.cells[i];
    ++presents_;
    if (also_ != nullptr) also_->present(screen);
}

bool ScriptedEvents::wait(uint32_t maxMicros, bool withSerial) {
    ++waits_;
    const uint64_t now = clock_.monotonicMicros();
    uint64_t key = terminal_.nextKeyMicros();
    if (outer_ != nullptr && outer_->dueMicros() < key) key = outer_->dueMicros();
    const uint64_t due = withSerial ? serial_.dueMicros() : UINT64_MAX;
    const uint64_t signal = signals_.empty() ? UINT64_MAX : signals_.front().at;
    const uint64_t action = actions_.empty() ? UINT64_MAX : actions_.front().at;
    uint64_t until = now + maxMicros;
    // A moment already past gives an `until` before now: with a key at 300 and the clock at 500,
    // the clock stays at 500 and the wait returns true at once.
    if (key < until) until = key;
    if (due < until) until = due;
    if (signal < until) until = signal;
    if (action < until) until = action;
    // Thrown before the clock moves or an action runs; an event exactly at stopAt_ still happens.
    if (until > stopAt_) throw ScriptEnded{};
    clock_.advanceTo(until);
    while (!actions_.empty() && actions_.front().at <= until) {
        // Taken off the queue before it runs, so an action may schedule another, which runs in
        // this same loop if already due.
        const std::function<void()> run = std::move(actions_.front().run);
        actions_.pop_front();
        run();
    }
    // False when only the time limit or an action ended the wait.
    return key <= until || due <= until || signal <= until;
}

int ScriptedEvents::takeTerminationRequest() {
    if (signals_.empty() || signals_.front().at > clock_.monotonicMicros()) return 0;
    const int signal = signals_.front().signal;
    signals_.pop_front();
    return signal;
}

std::vector<std::string> screenLines(const uint8_t* cells) {
    std::vector<std::string> lines;
    for (int row = 0; row < pc::kScreenRows; ++row) {
        std::string line;
        for (int column = 0; column < pc::kScreenColumns; ++column) {
            char utf8[4];
            // Two bytes per cell, character first: row 1, column 2 is at (80 + 2) * 2 = 164.
            const uint8_t ch = cells[(row * pc::kScreenColumns + column) * 2];
            const int n = pc::cp437ToUtf8(ch == 0 ? ' ' : ch, utf8);
            line.append(utf8, static_cast<size_t>(n));
        }
        while (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

}  // namespace sim
