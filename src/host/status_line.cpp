/*
 * Turns the state of the port and the progress of a transfer into text for a status row, a title
 * and the lines shown at exit. StatusLine::update does the formatting and keeps the results with
 * copies of both inputs; row() then only picks the variant that fits a width, and exitLines()
 * words what the last update stored. Port names, details and file names pass through printable
 * before they enter any text.
 */
#include "host/status_line.h"

#include <cstdio>
#include <utility>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr const char* kSeparator = " | ";

// The modem lines that are off, named: "DCD", "DSR and CTS", "DCD, DSR and CTS".
std::string linesOff(uint8_t lines) {
    // A set bit means the line is on, so lines = 0 names all three and an empty result means none
    // is off.
    std::vector<const char*> off;
    if ((lines & pc::kLineDcd) == 0) off.push_back("DCD");
    if ((lines & pc::kLineDsr) == 0) off.push_back("DSR");
    if ((lines & pc::kLineCts) == 0) off.push_back("CTS");
    std::string text;
    for (size_t i = 0; i < off.size(); ++i) {
        if (i > 0) text += i + 1 == off.size() ? " and " : ", ";
        text += off[i];
    }
    return text;
}

std::string stateWords(const pc::PortStatus& port) {
    switch (port.state) {
    case pc::PortState::Connected: {
        const std::string off = linesOff(port.lines);
        return off.empty() ? "connected" : "connected, " + off + " off";
    }
    case pc::PortState::Connecting: return "connecting";
    case pc::PortState::Missing: return "not found, waiting for it";
    case pc::PortState::Gone: return "gone, reopening";
    case pc::PortState::PermissionDenied: return "permission denied";
    case pc::PortState::InUse: return "in use by another program";
    case pc::PortState::Failed: return "cannot be opened";
    }
    // The switch has no default, so compilers that check enum switches can report a state without
    // words; a value outside the cases ends here.
    return "unknown";
}

// Control characters would act on the terminal (in the title, they would end it early).
std::string printable(const std::string& text) {
    std::string out;
    // The cast matters where char is signed: UTF-8 bytes from 80h up would be negative there,
    // count as below 20h and turn into '?'.
    for (const char c : text) out += static_cast<unsigned char>(c) < 0x20 || c == 0x7F ? '?' : c;
    return out;
}

std::string fileName(const std::string& cp437) {
    std::string out;
    for (const char c : cp437) {
        char utf8[4];
        const int n = pc::cp437ToUtf8(static_cast<uint8_t>(c), utf8);
        out.append(utf8, static_cast<size_t>(n));
    }
    // Runs after the conversion, because bytes of multi-byte UTF-8 characters are all 80h or
    // higher and pass unchanged.
    return printable(out);
}

// Whole seconds, rounded down: 59.9 s gives "0:59", 3725 s gives "1:02:05".
std::string elapsed(uint64_t micros) {
    const uint64_t seconds = micros / 1000000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu", static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

const char* endWords(pc::TransferEnd end) {
    switch (end) {
    case pc::TransferEnd::Complete: return "complete";
    case pc::TransferEnd::Stopped: return "stopped with F5";
    case pc::TransferEnd::Aborted: return "INCOMPLETE, aborted";
    case pc::TransferEnd::ConnectionLost: return "INCOMPLETE, connection lost";
    case pc::TransferEnd::FileError: return "INCOMPLETE, file error";
    }
    return "ended";
}

// A stop with F5 is the operator's own choice and does not count as incomplete; neither does a
// transfer still running.
bool incomplete(const pc::TransferProgress& t) {
    return t.phase == pc::TransferProgress::Phase::Ended && t.end != pc::TransferEnd::Complete &&
           t.end != pc::TransferEnd::Stopped;
}

// Terminal columns of UTF-8 text: one a code point.
int columnsOf(const std::string& text) {
    int n = 0;
    // Bytes of the form 10xxxxxx continue a character and add nothing, so C3 A9 counts as one
    // column.
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

}  // namespace

std::string describePort(const pc::PortStatus& port) {
    std::string text = printable(port.name) + ": " + stateWords(port);
    if (!port.detail.empty()) text += " (" + printable(port.detail) + ")";
    return text;
}

// Empty when there has been no transfer. nowMicros matters only while one runs; an ended transfer
// is timed by its own endMicros.
std::string describeTransfer(const pc::TransferProgress& t, uint64_t nowMicros) {
    if (t.phase == pc::TransferProgress::Phase::None) return {};
    const bool running = t.phase == pc::TransferProgress::Phase::Running;
    std::string text = t.upload ? "Upload " : "Download ";
    text += fileName(t.file);
    if (!running) text += std::string(" ") + endWords(t.end);
    char part[160];
    std::snprintf(part, sizeof part, ": %ld line%s, %llu", static_cast<long>(t.lines), t.lines == 1 ? "" : "s",
                  static_cast<unsigned long long>(t.bytes));
    text += part;
    // The share needs a size above zero to divide by: 50 of 200 bytes gives "50/200 bytes (25%)".
    if (t.upload && t.size > 0) {
        const unsigned long long share = t.bytes * 100 / static_cast<uint64_t>(t.size);
        std::snprintf(part, sizeof part, "/%lld bytes (%llu%%)", static_cast<long long>(t.size), share);
        text += part;
    } else {
        text += " bytes";
    }
    const uint64_t until = running ? nowMicros : t.endMicros;
    // The times are unsigned, so a start later than the end would wrap to a huge duration; it
    // counts as 0 instead.
    const uint64_t micros = until > t.startMicros ? until - t.startMicros : 0;
    text += running ? ", " : " in ";
    text += elapsed(micros);
    // No rate during the first second, which also keeps the division away from zero: 3000 bytes in
    // 1.5 s give 2000 B/s.
    if (micros >= 1000000) {
        std::snprintf(part, sizeof part, ", %llu B/s",
                      static_cast<unsigned long long>(t.bytes * 1000000 / micros));
        text += part;
    }
    return text;
}

StatusLine::StatusLine(std::string program) : program_(std::move(program)) {}

// True only when the title or the full row reads differently from before, so a caller can skip
// redrawing.
bool StatusLine::update(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                        uint64_t nowMicros) {
    const bool running = transfer.phase == pc::TransferProgress::Phase::Running;
    const bool changed = !haveState_ || port.revision != portRevision_ || port.name != portName_ ||
                         transfer.revision != transferRevision_;
    // While a transfer runs, its elapsed time changes without a new revision, so the text is also
    // renewed once kRunningRefreshMicros have passed.
    if (!changed && !(running && nowMicros - formattedMicros_ >= kRunningRefreshMicros)) return false;
    haveState_ = true;
    portRevision_ = port.revision;
    portName_ = port.name;
    transferRevision_ = transfer.revision;
    formattedMicros_ = nowMicros;
    port_ = port;
    transfer_ = transfer;
    if (port.state == pc::PortState::Connected) everConnected_ = true;

    const std::string portText = describePort(port);
    std::string title = program_ + " - " + portText;
    std::string row = portText;
    pc::PortStatus shortPort = port;
    // "/dev/ttyUSB0" becomes "ttyUSB0"; a name that ends in a slash stays whole, as nothing would
    // be left of it.
    if (const size_t slash = port.name.find_last_of('/'); slash != std::string::npos && slash + 1 < port.name.size())
        shortPort.name = port.name.substr(slash + 1);
    shortRow_ = describePort(shortPort);
    std::string state = stateWords(port);
    if (!port.detail.empty()) state += " (" + printable(port.detail) + ")";
    const std::string transferText = describeTransfer(transfer, nowMicros);
    stateRow_.clear();
    if (!transferText.empty()) {
        row += kSeparator + transferText;
        shortRow_ += kSeparator + transferText;
        // The narrowest variant drops the port's name and exists only during a transfer; otherwise
        // it stays empty, which row() checks.
        if (running) stateRow_ = state + kSeparator + transferText;
    }
    if (running) title += transfer.upload ? " - uploading" : " - downloading";
    // Must come before the moves below, which overwrite the old texts.
    const bool newText = title != title_ || row != row_;
    title_ = std::move(title);
    row_ = std::move(row);
    return newText;
}

// Tries the full row, then the one with the short port name, then the one without a name. The last
// choice is returned uncut and may still be wider than columns. The reference is to a member that
// the next update rewrites.
const std::string& StatusLine::row(int columns) const {
    if (columnsOf(row_) <= columns) return row_;
    if (columnsOf(shortRow_) <= columns || stateRow_.empty()) return shortRow_;
    return stateRow_;
}

std::vector<std::string> StatusLine::exitLines() const {
    std::vector<std::string> lines;
    if (!haveState_) return lines;
    // A port that was connected once and is missing now falls to the next branch, since "never
    // found" would be untrue.
    if (!everConnected_ && port_.state == pc::PortState::Missing) {
        lines.push_back(program_ + ": " + printable(port_.name) +
                        " was never found: it was waited for, and did not appear");
    } else if (port_.state != pc::PortState::Connected) {
        lines.push_back(program_ + ": at the end, " + describePort(port_));
    }
    // The 0 stands in for the current time, which an ended transfer does not use.
    if (incomplete(transfer_))
        lines.push_back(program_ + ": the last transfer ended incomplete: " + describeTransfer(transfer_, 0));
    return lines;
}

}  // namespace host
