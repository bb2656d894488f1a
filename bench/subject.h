// A program under test in a tmux pane of its own: 58zz-pc on a pty (or on its simulated
// device), or picocom on a pty as the reference. The driver holds the pty's master side.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

#include "pty_pair.h"
#include "tmux_control.h"

namespace bench {

struct BenchSetup {
    std::string workDir;
    std::string program;  // 58zz-pc
    std::string menu;     // the menu file 58ZZ
    std::string params;   // the parameter file COM1DEF
    std::string picocom;  // empty when picocom is not installed
    std::string tio;      // empty when tio is not installed
    bool shortMode = false;
};

// What one subject is started with beyond its kind.
struct SubjectOptions {
    std::string logFile;      // picocom --logfile, tio --log-file: what it receives, kept there
    std::string params;       // ours: this parameter file instead of the setup's
    std::string missingPort;  // ours: this port, which is not there (the connection wait)
};

class Subject {
public:
    enum class Kind { Ours, OursSimulated, Picocom, Tio };

    // Starts the program in a new tmux session named name, in a folder of its own under
    // the work folder (with the menu and parameter files for ours).
    Subject(TmuxServer& tmux, const BenchSetup& setup, Kind kind, const std::string& name,
            const SubjectOptions& options = {});
    ~Subject();  // kills the session
    Subject(const Subject&) = delete;
    Subject& operator=(const Subject&) = delete;

    // Waits until the program is ready: ours has sent its ESC (it is in the terminal
    // loop), the simulated one shows the device's status line, picocom says it is ready.
    void waitReady(TmuxControl& control);
    // Ends it the ordinary way (Alt-F10; picocom: C-a C-x) and returns its exit status.
    int quit(TmuxControl& control);

    const std::string& session() const { return session_; }
    const std::string& folder() const { return folder_; }
    pid_t pid() const { return pid_; }
    PtyPair& pty() { return *pty_; }
    bool hasPty() const { return pty_ != nullptr; }
    Kind kind() const { return kind_; }
    // Peak resident size so far (VmHWM), in MB of 10^6 bytes.
    double peakRssMb() const;
    // What is resident now: "anonymous X MB, file-backed Y MB" (the shared libraries are
    // file-backed).
    std::string residentSplit() const;

private:
    TmuxServer& tmux_;
    Kind kind_;
    std::string session_;
    std::string folder_;
    std::unique_ptr<PtyPair> pty_;
    pid_t pid_ = -1;
};

}  // namespace bench
