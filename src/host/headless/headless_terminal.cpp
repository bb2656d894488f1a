/*
 * Turns presented screens into plain lines on out_ and changes of port, notes or transfer into
 * prefixed messages on err_. present prints the lines window_ has completed and finish the one
 * still open, so finish belongs after the last present. presentStatus compares what it gets with
 * the revisions and texts it kept, so a repeat prints nothing.
 */
#include "host/headless/headless_terminal.h"

namespace host {

namespace {

constexpr const char* kProgram = "58zz-pc";

}  // namespace

HeadlessTerminal::HeadlessTerminal(std::FILE* out, std::FILE* err, SignalPipe* signals)
    : out_(out), err_(err), signals_(signals), status_(kProgram) {}

void HeadlessTerminal::present(const pc::ScreenImage& screen) {
    window_.observe(screen);
    for (const std::string& line : window_.takeCompleted()) {
        std::fputs(line.c_str(), out_);
        std::fputc('\n', out_);
        // A reader of the pipe (a script, a log follower) gets each line when it is there.
        std::fflush(out_);
    }
}

void HeadlessTerminal::finish() {
    const std::string line = window_.currentLine();
    // currentLine only reads, so a second finish would print the same line again.
    if (line.empty()) return;
    std::fputs(line.c_str(), out_);
    std::fputc('\n', out_);
    std::fflush(out_);
}

bool HeadlessTerminal::takeQuitRequest() {
    // Without a signal pipe the answer is always false.
    return signals_ != nullptr && signals_->takeTermination() != 0;
}

void HeadlessTerminal::say(const std::string& text) {
    std::fprintf(err_, "%s: %s\n", kProgram, text.c_str());
    std::fflush(err_);
}

std::string HeadlessTerminal::transferEndLine(const pc::TransferProgress& t) {
    std::string line = t.upload ? "upload " : "download ";
    line += systemNameText(t.file);
    line += ": " + std::to_string(t.lines) + (t.lines == 1 ? " line, " : " lines, ");
    line += std::to_string(t.bytes) + (t.bytes == 1 ? " byte, " : " bytes, ");
    line += t.end == pc::TransferEnd::Complete ? "ended normally" : transferEndWords(t);
    return line;
}

void HeadlessTerminal::presentStatus(const pc::PortStatus& port,
                                     const pc::TransferProgress& transfer,
                                     const pc::StatusNotes& notes) {
    // Done on each call, printed or not, because exitLines answers from status_.
    status_.update(port, transfer, notes, 0);
    // A port that is there is named once with the line settings the system gives it, which
    // follow within moments of the start; one that is not there is named at once.
    const bool settingsToCome = port.state == pc::PortState::Connected && !port.settingsKnown;
    // havePort_ lets the first port through even at revision 0. While settings are to come
    // portRevision_ stays as it is, so a later call still finds the port new.
    if ((!havePort_ || port.revision != portRevision_) && !settingsToCome) {
        havePort_ = true;
        portRevision_ = port.revision;
        std::string text = describePort(port);
        if (text != portText_) {
            portText_ = std::move(text);
            say(portText_);
        }
    }
    if (notes.revision != notesRevision_) {
        notesRevision_ = notes.revision;
        const std::string* now[] = {&notes.key, &notes.params, &notes.file, &notes.help};
        for (size_t i = 0; i < 4; ++i) {
            // A cleared note is stored silently: "A", "", "A" over three revisions says A twice.
            if (*now[i] == noteText_[i]) continue;
            noteText_[i] = *now[i];
            if (!noteText_[i].empty()) say(systemNameText(noteText_[i]));
        }
    }
    if (transfer.revision != transferRevision_) {
        transferRevision_ = transfer.revision;
        transferReported_ = false;
    }
    // The flag starts true, so nothing is reported while the revision is still 0.
    if (!transferReported_ && transfer.phase == pc::TransferProgress::Phase::Ended) {
        transferReported_ = true;
        say(transferEndLine(transfer));
    }
}

}  // namespace host
