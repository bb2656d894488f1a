/*
 * Plays scripted bytes and modem-line changes to the PC by the clock: each kind waits in its own
 * queue and is taken from the front once its moment has come, and the earlier front is the next
 * due moment. Bytes the PC sends are recorded first, then handed to the reaction if one is set.
 */
#include "support/scripted_line.h"

namespace testsupport {

void ScriptedLine::sendAt(uint64_t micros, const std::string& bytes) {
    // Keep the queue in time order: a later call never overtakes bytes queued before.
    if (!queue_.empty() && micros < queue_.back().at) micros = queue_.back().at;
    for (const char c : bytes) queue_.push_back({micros, static_cast<uint8_t>(c)});
}

uint8_t ScriptedLine::modemLines() {
    // Several changes may have come due since the last call; the latest of them wins.
    while (!lineChanges_.empty() && lineChanges_.front().at <= now()) {
        lines_ = lineChanges_.front().byte;
        lineChanges_.pop_front();
    }
    return lines_;
}

uint64_t ScriptedLine::dueMicros() {
    uint64_t due = queue_.empty() ? UINT64_MAX : queue_.front().at;
    if (!lineChanges_.empty() && lineChanges_.front().at < due) due = lineChanges_.front().at;
    return due;
}

bool ScriptedLine::readByte(uint8_t& byte) {
    if (queue_.empty() || queue_.front().at > now()) return false;
    byte = queue_.front().byte;
    queue_.pop_front();
    return true;
}

void ScriptedLine::transmit(uint8_t byte) {
    received_ += static_cast<char>(byte);
    if (reaction_) reaction_(byte);
}

}  // namespace testsupport
