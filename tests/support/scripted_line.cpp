#include "support/scripted_line.h"

namespace testsupport {

void ScriptedLine::sendAt(uint64_t micros, const std::string& bytes) {
    // Keep the queue in time order: a later call never overtakes bytes queued before.
    if (!queue_.empty() && micros < queue_.back().at) micros = queue_.back().at;
    for (const char c : bytes) queue_.push_back({micros, static_cast<uint8_t>(c)});
}

bool ScriptedLine::readByte(uint8_t& byte) {
    if (queue_.empty() || queue_.front().at > clock_.monotonicMicros()) return false;
    byte = queue_.front().byte;
    queue_.pop_front();
    return true;
}

void ScriptedLine::transmit(uint8_t byte) {
    received_ += static_cast<char>(byte);
    if (reaction_) reaction_(byte);
}

}  // namespace testsupport
