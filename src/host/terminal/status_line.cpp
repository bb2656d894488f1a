#include "host/terminal/status_line.h"

#include <cstdio>
#include <utility>
#include <vector>

#include "pc/cp437.h"

namespace host {

namespace {

constexpr const char* kSeparator = " | ";

// The modem lines that are off, named: "DCD", "DSR and CTS", "DCD, DSR and CTS".
std::string linesOff(uint8_t lines) {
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
    return "unknown";
}

// Control characters would act on the terminal (in the title, they would end it early).
std::string printable(const std::string& text) {
    std::string out;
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
    return printable(out);
}

std::string elapsed(uint64_t micros) {
    const uint64_t seconds = micros / 1000000;
    char text[32];
    if (seconds >= 3600)
        std::snprintf(text, sizeof text, "%llu:%02llu:%02llu",
                      static_cast<unsigned long long>(seconds / 3600),
                      static_cast<unsigned long long>(seconds / 60 % 60),
                      static_cast<unsigned long long>(seconds % 60));
    else
        std::snprintf(text, sizeof text, "%llu:%02llu",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    return text;
}

// Words that claim no more than this side knows: an upload has sent its file's data (what
// the device made of them is the device's to say), a download has received the device's
// end character.
std::string endWords(const pc::TransferProgress& t) {
    switch (t.end) {
        case pc::TransferEnd::Complete: return t.upload ? "sent" : "received";
        case pc::TransferEnd::Stopped: return "stopped with F5";
        case pc::TransferEnd::Aborted: return "INCOMPLETE, aborted";
        case pc::TransferEnd::ConnectionLost: return "INCOMPLETE, connection lost";
        case pc::TransferEnd::FileError:
            return t.reason.empty() ? "INCOMPLETE, file error"
                                    : "INCOMPLETE, file error: " + printable(t.reason);
    }
    return "ended";
}

bool underway(const pc::TransferProgress& t) {
    return t.phase == pc::TransferProgress::Phase::Running ||
           t.phase == pc::TransferProgress::Phase::Starting;
}

bool incomplete(const pc::TransferProgress& t) {
    return t.phase == pc::TransferProgress::Phase::Ended && t.end != pc::TransferEnd::Complete &&
           t.end != pc::TransferEnd::Stopped;
}

// Terminal columns of UTF-8 text: one a code point.
int columnsOf(const std::string& text) {
    int n = 0;
    for (const char c : text) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// How short the transfer's words are: in full; compact ("Up"/"Down", "B" for bytes, the
// share without brackets, the time after a comma); terse (compact, and "ln" for lines,
// "link lost" for a lost connection, an upload's share without the file's size). The
// figures of the transfer itself stay in each.
enum class Brevity { Full, Compact, Terse };

std::string terseEndWords(const pc::TransferProgress& t) {
    return t.end == pc::TransferEnd::ConnectionLost ? "INCOMPLETE, link lost" : endWords(t);
}

std::string transferText(const pc::TransferProgress& t, uint64_t nowMicros, Brevity brevity,
                         const std::string& file) {
    if (t.phase == pc::TransferProgress::Phase::None) return {};
    const bool running = t.phase == pc::TransferProgress::Phase::Running;
    const bool compact = brevity != Brevity::Full;
    std::string text = t.upload ? (compact ? "Up " : "Upload ") : (compact ? "Down " : "Download ");
    text += file;
    if (t.phase == pc::TransferProgress::Phase::Starting) {
        // The command has gone out; the data follow after the pause, counted down.
        const uint64_t left = t.startsMicros > nowMicros ? t.startsMicros - nowMicros : 0;
        const unsigned long long seconds = (left + 999999) / 1000000;
        char part[48];
        std::snprintf(part, sizeof part, ": starting in %llu s", seconds > 0 ? seconds : 1ULL);
        return text + part;
    }
    if (!running) text += " " + (brevity == Brevity::Terse ? terseEndWords(t) : endWords(t));
    const char* bytes = compact ? " B" : " bytes";
    const char* lines = brevity == Brevity::Terse ? " ln" : t.lines == 1 ? " line" : " lines";
    text += ": ";
    if (running && t.waitingForFile)
        text += brevity == Brevity::Full ? "waiting for the file, " : "waiting, ";
    char part[160];
    std::snprintf(part, sizeof part, "%ld%s, %llu", static_cast<long>(t.lines), lines,
                  static_cast<unsigned long long>(t.bytes));
    text += part;
    if (t.upload && t.size > 0) {
        const unsigned long long share = t.bytes * 100 / static_cast<uint64_t>(t.size);
        if (brevity == Brevity::Terse) std::snprintf(part, sizeof part, "%s %llu%%", bytes, share);
        else
            std::snprintf(part, sizeof part, compact ? "/%lld%s %llu%%" : "/%lld%s (%llu%%)",
                          static_cast<long long>(t.size), bytes, share);
        text += part;
    } else {
        text += bytes;
    }
    const uint64_t until = running ? nowMicros : t.endMicros;
    const uint64_t micros = until > t.startMicros ? until - t.startMicros : 0;
    text += running || compact ? ", " : " in ";
    text += elapsed(micros);
    if (micros >= 1000000) {
        std::snprintf(part, sizeof part, ", %llu B/s",
                      static_cast<unsigned long long>(t.bytes * 1000000 / micros));
        text += part;
    }
    return text;
}

// The text cut after its last whole word that leaves room for " …" within columns; the
// first keep bytes (the port and its state) always stay. Where not even they fit, they are
// cut too, at a character.
std::string fitAtWord(const std::string& text, size_t keep, int columns) {
    if (columnsOf(text) <= columns) return text;
    static const std::string kEllipsis = " \u2026";
    const int room = columns - columnsOf(kEllipsis);
    const auto trimmed = [&](size_t end) {
        while (end > 0 && std::string(" |,;:(").find(text[end - 1]) != std::string::npos) --end;
        return end;
    };
    size_t best = std::string::npos;
    for (size_t at = text.find(' ', keep); at != std::string::npos; at = text.find(' ', at + 1)) {
        const size_t end = trimmed(at);
        if (columnsOf(text.substr(0, end)) > room) break;
        best = end;
    }
    if (best == std::string::npos && columnsOf(text.substr(0, keep)) <= room) best = trimmed(keep);
    if (best != std::string::npos) return text.substr(0, best < keep ? keep : best) + kEllipsis;
    // Not even the port and its state fit: cut at a character, no UTF-8 sequence split.
    std::string cut;
    int used = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        const bool starts = (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80;
        if (starts && ++used > columns - 1) break;
        cut += text[i];
    }
    return cut + "\u2026";
}

// The name cut in the middle to at most columns ("averyv~ame.hex"), its end kept, where the
// extension is.
std::string middleCut(const std::string& name, int columns) {
    const int have = columnsOf(name);
    if (have <= columns || columns < 3) return name;
    // Byte offsets of the code points, so that no UTF-8 sequence is split.
    std::vector<size_t> starts;
    for (size_t i = 0; i < name.size(); ++i)
        if ((static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) starts.push_back(i);
    const int tail = (columns - 1) / 2;
    const int head = columns - 1 - tail;
    return name.substr(0, starts[static_cast<size_t>(head)]) + "~" +
           name.substr(starts[static_cast<size_t>(have - tail)]);
}

}  // namespace

std::string homeShortened(const std::string& folder, const char* home) {
    if (home == nullptr || home[0] != '/') return folder;
    std::string prefix = home;
    while (prefix.size() > 1 && prefix.back() == '/') prefix.pop_back();
    if (prefix == "/") return folder;
    if (folder == prefix) return "~";
    if (folder.size() > prefix.size() && folder.compare(0, prefix.size(), prefix) == 0 &&
        folder[prefix.size()] == '/')
        return "~" + folder.substr(prefix.size());
    return folder;
}

std::string settingsText(const pc::LineSettings& s) {
    char text[32];
    std::snprintf(text, sizeof text, "%d %d%c%d", s.baud, s.dataBits, s.parity, s.stopBits);
    return text;
}

namespace {

// The port, its line settings and its state: what the row keeps to the last.
std::string portHead(const pc::PortStatus& port) {
    std::string text = printable(port.name);
    // A raw TCP stream carries no line settings to the far end: there are none to show.
    if (port.settingsKnown && port.name.rfind("tcp://", 0) != 0)
        text += " " + settingsText(port.settings);
    return text + ": " + stateWords(port);
}

}  // namespace

std::string transferEndWords(const pc::TransferProgress& transfer) { return endWords(transfer); }

std::string systemNameText(const std::string& cp437) { return fileName(cp437); }

std::string describePort(const pc::PortStatus& port) {
    std::string text = portHead(port);
    if (!port.detail.empty()) text += " (" + printable(port.detail) + ")";
    return text;
}

std::string describeTransfer(const pc::TransferProgress& t, uint64_t nowMicros) {
    return transferText(t, nowMicros, Brevity::Full, fileName(t.file));
}

StatusLine::StatusLine(std::string program) : program_(std::move(program)) {}

bool StatusLine::update(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                        const pc::StatusNotes& notes, uint64_t nowMicros) {
    const bool running = underway(transfer);
    const bool changed = !haveState_ || port.revision != portRevision_ || port.name != portName_ ||
                         transfer.revision != transferRevision_ || notes.revision != notesRevision_;
    if (!changed && !(running && nowMicros - formattedMicros_ >= kRunningRefreshMicros))
        return false;
    haveState_ = true;
    portRevision_ = port.revision;
    portName_ = port.name;
    transferRevision_ = transfer.revision;
    notesRevision_ = notes.revision;
    formattedMicros_ = nowMicros;
    port_ = port;
    transfer_ = transfer;
    notes_ = notes;
    noteText_.clear();
    for (const std::string* note : {&notes.key, &notes.params, &notes.file, &notes.help}) {
        if (note->empty()) continue;
        if (!noteText_.empty()) noteText_ += kSeparator;
        noteText_ += fileName(*note);  // code page 437, as the system's strings are
    }
    if (port.state == pc::PortState::Connected) everConnected_ = true;

    const std::string portText = describePort(port);
    std::string title = program_ + " - " + portText;
    std::string row = portText;
    pc::PortStatus shortPort = port;
    if (const size_t slash = port.name.find_last_of('/');
        slash != std::string::npos && slash + 1 < port.name.size())
        shortPort.name = port.name.substr(slash + 1);
    shortRow_ = describePort(shortPort);
    shortKeep_ = portHead(shortPort).size();
    pc::PortStatus bare = shortPort;
    bare.settingsKnown = false;
    bareRow_ = describePort(bare);
    if (!noteText_.empty()) {
        row += kSeparator + noteText_;
        shortRow_ += kSeparator + noteText_;
    }
    const std::string transferPart = describeTransfer(transfer, nowMicros);
    if (!transferPart.empty()) {
        row += kSeparator + transferPart;
        shortRow_ += kSeparator + transferPart;
    }
    if (running) title += transfer.upload ? " - uploading" : " - downloading";  // or about to
    const bool newText = title != title_ || row != row_;
    title_ = std::move(title);
    row_ = std::move(row);
    return newText;
}

const std::string& StatusLine::row(int columns) const {
    if (columnsOf(row_) <= columns) {
        // Room to spare, and no transfer running: where transfer files are read and
        // written, if it fits whole.
        if (folder_.empty() || underway(transfer_)) return row_;
        fitted_ = row_ + kSeparator + "in " + printable(folder_);
        return columnsOf(fitted_) <= columns ? fitted_ : row_;
    }
    if (columnsOf(shortRow_) <= columns) return shortRow_;
    // A note says what the operator must know now, and is newer than a transfer that has
    // ended, whose place it takes: the port's name and settings are left to the title,
    // then the state's detail.
    if (!noteText_.empty() && !underway(transfer_)) {
        const std::string state = stateWords(port_);
        fitted_ = port_.detail.empty() ? state : state + " (" + printable(port_.detail) + ")";
        fitted_ += kSeparator + noteText_;
        if (columnsOf(fitted_) > columns) fitted_ = state + kSeparator + noteText_;
        fitted_ = fitAtWord(fitted_, state.size(), columns);
        return fitted_;
    }
    if (transfer_.phase == pc::TransferProgress::Phase::None) {
        // The line settings go before the state's detail is cut: a detail says what to do
        // ("try --ignore-modem-lines"), and the settings are in the title too.
        if (columnsOf(bareRow_) <= columns) return bareRow_;
        fitted_ = fitAtWord(shortRow_, shortKeep_, columns);
        return fitted_;
    }
    // Too narrow for the port and the transfer: the port's name is left to the title, then
    // the words are made short, the file name is cut in the middle, the state's detail and
    // all but its first words go, and the words are made shorter still; the figures and
    // how the transfer ended stay to the last.
    const std::string state = stateWords(port_);
    const std::string detailed =
        port_.detail.empty() ? state : state + " (" + printable(port_.detail) + ")";
    const std::string firstWords = state.substr(0, state.find(','));
    const std::string file = fileName(transfer_.file);
    constexpr int kLeastName = 8;
    struct Step {
        const std::string& state;
        Brevity brevity;
        bool cutName;
    };
    const Step steps[] = {
        {detailed, Brevity::Full, false},     {detailed, Brevity::Compact, false},
        {detailed, Brevity::Compact, true},   {state, Brevity::Compact, true},
        {firstWords, Brevity::Compact, true}, {firstWords, Brevity::Terse, true},
    };
    for (const Step& step : steps) {
        fitted_ =
            step.state + kSeparator + transferText(transfer_, formattedMicros_, step.brevity, file);
        const int over = columnsOf(fitted_) - columns;
        if (over <= 0) break;
        if (!step.cutName) continue;
        const int fileColumns = columnsOf(file);
        const int shorter = fileColumns - over < kLeastName ? kLeastName : fileColumns - over;
        fitted_ = step.state + kSeparator +
                  transferText(transfer_, formattedMicros_, step.brevity, middleCut(file, shorter));
        if (columnsOf(fitted_) <= columns) break;
    }
    fitted_ = fitAtWord(fitted_, firstWords.size(), columns);
    return fitted_;
}

std::vector<std::string> StatusLine::exitLines() const {
    std::vector<std::string> lines;
    if (!haveState_) return lines;
    if (!everConnected_ && port_.state == pc::PortState::Missing) {
        lines.push_back(program_ + ": " + printable(port_.name) +
                        " was never found: it was waited for, and did not appear");
    } else if (port_.state != pc::PortState::Connected) {
        lines.push_back(program_ + ": at the end, " + describePort(port_));
    }
    if (incomplete(transfer_))
        lines.push_back(program_ +
                        ": the last transfer ended incomplete: " + describeTransfer(transfer_, 0));
    if (!notes_.params.empty()) lines.push_back(program_ + ": " + fileName(notes_.params));
    return lines;
}

}  // namespace host
