/*
 * Runs one terminal program in a tmux session and folder of its own, from its start to its exit
 * status. The constructor picks the command by kind and makes the pty first where one is used,
 * because the slave path goes into that command; then it starts the session and asks tmux for the
 * process number. waitReady watches the line or the screen for a sign particular to the program,
 * and keys belong after it. quit sends the program's own exit keys and polls for the status; the
 * memory figures have to be read before that, while the process lives.
 */
#include "subject.h"

#include <sys/stat.h>

#include "bench_util.h"

namespace bench {

namespace {

// A quote cannot be escaped inside single quotes in sh, so it closes the string, adds an escaped
// quote and opens the string again: it's becomes 'it'\''s'.
std::string shellQuote(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'') quoted += "'\\''";
        else quoted += c;
    }
    return quoted + "'";
}

}  // namespace

Subject::Subject(TmuxServer& tmux, const BenchSetup& setup, Kind kind, const std::string& name,
                 const SubjectOptions& options)
    : tmux_(tmux), kind_(kind), session_(name), folder_(setup.workDir + "/" + name) {
    // mkdir also fails on a folder that exists, so a name serves for one Subject per work folder;
    // the destructor leaves the folder in place.
    if (mkdir(folder_.c_str(), 0755) != 0) throw MeasureError("cannot make " + folder_);
    std::string command;
    switch (kind) {
        case Kind::Ours:
        case Kind::OursSimulated:
            copyFile(setup.menu, folder_ + "/58ZZ");
            copyFile(options.params.empty() ? setup.params : options.params, folder_ + "/COM1DEF");
            // exec puts the program in the place of the shell that tmux starts, so the pane's
            // process number and exit status are the program's own and not the shell's.
            command = "exec " + shellQuote(setup.program);
            // A missing port wins over the kind and leaves pty_ empty; by that waitReady tells
            // this start from the one on a pty.
            if (!options.missingPort.empty()) {
                command += " --port " + shellQuote(options.missingPort);
            } else if (kind == Kind::Ours) {
                pty_ = std::make_unique<PtyPair>();
                command += " --port " + shellQuote(pty_->slavePath());
            } else {
                command += " --simulate";
            }
            break;
        case Kind::Picocom:
            if (setup.picocom.empty()) throw MeasureError("picocom is not installed");
            pty_ = std::make_unique<PtyPair>();
            command = "exec " + shellQuote(setup.picocom) + " -b 9600 ";
            if (!options.logFile.empty())
                command += "--logfile " + shellQuote(options.logFile) + " ";
            command += shellQuote(pty_->slavePath());
            break;
        case Kind::Tio:
            if (setup.tio.empty()) throw MeasureError("tio is not installed");
            pty_ = std::make_unique<PtyPair>();
            command = "exec " + shellQuote(setup.tio) + " -b 9600 ";
            if (!options.logFile.empty())
                command += "--log --log-file " + shellQuote(options.logFile) + " ";
            command += shellQuote(pty_->slavePath());
            break;
    }
    tmux_.newSession(session_, folder_, command);
    pid_ = tmux_.panePid(session_);
}

Subject::~Subject() { tmux_.killSession(session_); }

void Subject::waitReady(TmuxControl& control) {
    switch (kind_) {
        case Kind::Ours: {
            if (!pty_) {
                // On a port that is not there: the connection wait's message.
                control.waitForText(session_, "Keine Verbindung zum 58zz", 15);
                break;
            }
            // Start-up shows its banner for two seconds, then reads the menu and the
            // parameters; a pty has no modem lines, so DSR reads as on and ESC goes out.
            std::string got;
            pty_->waitFor(got, "\x1b", 15, "58zz-pc start-up (its ESC on the line)");
            break;
        }
        case Kind::OursSimulated: {
            const Deadline deadline(15);
            for (;;) {
                const auto rows = control.capture(session_);
                if (screenHas(rows, "58zz bereit")) return;
                if (screenHas(rows, "Keine Verbindung zum 58zz"))
                    throw MeasureError(
                        "--simulate runs without a device (the connection wait shows)");
                deadline.check("58zz-pc --simulate start-up (the device's status line)");
                sleepMicros(20000);
            }
        }
        case Kind::Picocom: control.waitForText(session_, "Terminal ready", 10); break;
        case Kind::Tio: control.waitForText(session_, "Connected", 10); break;
    }
}

int Subject::quit(TmuxControl& control) {
    if (kind_ == Kind::Picocom) {
        control.keys(session_, "C-a");
        control.keys(session_, "C-x");
    } else if (kind_ == Kind::Tio) {
        control.keys(session_, "C-t");
        control.keys(session_, "q", true);
    } else {
        control.keys(session_, "M-F10");
    }
    const Deadline deadline(10);
    for (;;) {
        // A negative status means the process still runs, so zero ends the wait as well.
        const int status = tmux_.paneExitStatus(session_);
        if (status >= 0) {
            return status;
        }
        deadline.check("the end of " + session_);
        sleepMicros(20000);
    }
}

double Subject::peakRssMb() const {
    const long kb = statusField(pid_, "VmHWM");
    if (kb < 0) throw MeasureError("no VmHWM for " + session_);
    // The kernel counts in units of 1024 bytes, the figures in 10^6: 10000 kB give 10.24 MB.
    return static_cast<double>(kb) * 1024.0 / 1e6;
}

std::string Subject::residentSplit() const {
    const long anon = statusField(pid_, "RssAnon");
    const long file = statusField(pid_, "RssFile");
    if (anon < 0 || file < 0) return "n/a";
    return "anonymous " + fixed(static_cast<double>(anon) * 1024.0 / 1e6, 1) + " MB, file-backed " +
           fixed(static_cast<double>(file) * 1024.0 / 1e6, 1) + " MB";
}

}  // namespace bench
