// What is shown around the DOS screen, in one place: the terminal's window title, the
// status row below the screen (row 26, where the terminal has one) and the lines printed
// to the shell after exit. All three come from the line's state (pc::PortStatus) and the
// transfer in progress or the last one (pc::TransferProgress).
//
// Formatting happens only when something changed, and while a transfer runs at most a few
// times a second (its elapsed time and rate move on); never once per byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pc/host_interfaces.h"

namespace host {

// The port with its line settings once the system has set them, and its state in words:
// "/dev/ttyUSB0 9600 8N1: connected", "...: connected, DSR and CTS off", "...: not found,
// waiting for it", "...: gone, reopening", ...; with the port's detail in brackets.
std::string describePort(const pc::PortStatus& port);
// Line settings as terminal programs write them: "9600 8N1", "300 7E2".
std::string settingsText(const pc::LineSettings& settings);

// The transfer's part of the status row; empty when there has been none. nowMicros is the
// monotonic time, for the elapsed time and the rate of a transfer that runs.
std::string describeTransfer(const pc::TransferProgress& transfer, uint64_t nowMicros);

// How a transfer that has ended ended, in the status row's words: "sent", "received",
// "stopped with F5", "INCOMPLETE, connection lost", ...
std::string transferEndWords(const pc::TransferProgress& transfer);
// A name of the system (code page 437) in UTF-8, control characters shown as '?'.
std::string systemNameText(const std::string& cp437);

// folder with a leading home folder written as "~": "~/work" for /home/u/work.
std::string homeShortened(const std::string& folder, const char* home);

class StatusLine {
public:
    static constexpr uint64_t kRunningRefreshMicros = 250000;

    explicit StatusLine(std::string program);

    // Takes the current state. True when the title or the row has new text.
    bool update(const pc::PortStatus& port, const pc::TransferProgress& transfer,
                const pc::StatusNotes& notes, uint64_t nowMicros);

    const std::string& title() const { return title_; }
    const std::string& row() const { return row_; }
    // The row for a terminal this many columns wide: a port path too long for it is cut
    // to its last name; with a transfer, if that is still too long, the port is left to
    // the title, the words are made short and the file name is cut in the middle, so that
    // the state, the transfer's figures and how it ended stay in sight. The system's notes
    // follow the state; where they do not fit beside a transfer, a running transfer keeps
    // the row and an ended one gives way to them. What still does not fit is cut after a
    // whole word, with " …", the port and its state kept. With room to spare and no
    // transfer running, the working folder follows.
    const std::string& row(int columns) const;
    // The folder where transfer files are read and written, as the row names it.
    void setFolder(std::string folder) { folder_ = std::move(folder); }
    // For the shell after exit: the port when it never appeared, or was not there at the
    // end; a transfer that ended incomplete; a parameter file not saved. Empty when all is
    // well.
    std::vector<std::string> exitLines() const;

private:
    std::string program_;
    bool haveState_ = false;
    std::string portName_;
    uint32_t portRevision_ = 0;
    uint32_t transferRevision_ = 0;
    uint32_t notesRevision_ = 0;
    uint64_t formattedMicros_ = 0;
    bool everConnected_ = false;
    pc::PortStatus port_;
    pc::TransferProgress transfer_;
    pc::StatusNotes notes_;
    std::string noteText_;  // the notes as the row shows them, or empty
    size_t shortKeep_ = 0;  // bytes of shortRow_ that name the port and its state
    std::string title_;
    std::string row_;
    std::string shortRow_;
    std::string bareRow_;  // the short row without the line settings, for a row without transfer
    std::string folder_;
    mutable std::string fitted_;  // the last row made to fit a width
};

}  // namespace host
