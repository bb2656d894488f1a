// 58zz-pc on Linux: reads the host's own options, sets up the terminal, the clock, the
// file system and the line, and runs the system on the virtual PC.
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <vector>
#include <cerrno>
#include <cstring>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "app/startup.h"
#include "host/headless/headless_terminal.h"
#include "host/net/network_ports.h"
#include "host/os/file_lookup.h"
#include "host/os/poll_event_wait.h"
#include "host/os/posix_file_system.h"
#include "host/os/signal_pipe.h"
#include "host/os/system_clock.h"
#include "host/port/logging_port.h"
#include "host/port/port_factory.h"
#include "host/port/port_list.h"
#include "host/port/settings_report.h"
#include "host/script/script_session.h"
#include "host/terminal/ncurses_terminal.h"
#include "pc/machine.h"
#include "programs/58zz-pc/help_text.h"
#include "programs/58zz-pc/options.h"
#include "sim/device58zz.h"
#include "sim/simulated_line.h"
#include "version.h"

namespace {

constexpr const char* kProgram = host::kProgramName;
constexpr int kStatusUsage = 2;
constexpr int kStatusHostError = 1;
constexpr const char* kMenuFile = "58ZZ";

using host::Command;
using host::Options;

// A session without a screen: asked for, or with no terminal to draw one on (standard
// output is no terminal, or TERM says none).
bool headlessSession(const Options& options) {
    if (options.headless) return true;
    const char* term = std::getenv("TERM");
    return isatty(STDOUT_FILENO) == 0 || term == nullptr || term[0] == '\0';
}

// The session's terminal: the screen through ncurses, or plain lines without one; and the
// event wait that goes with it. A headless session takes a signal as the quit key.
class SessionTerminal {
public:
    SessionTerminal(bool headless, host::SignalPipe& signals, pc::Clock& clock,
                    pc::SerialPort& port, host::WaitDriver* portLoop,
                    host::PosixFileSystem& files) {
        if (headless) {
            headless_ = std::make_unique<host::HeadlessTerminal>(stdout, stderr, &signals);
            poll_ = std::make_unique<host::PollEventWait>(-1, port, signals, clock, portLoop);
            signalsToTerminal_ = std::make_unique<host::SignalsToTerminal>(*poll_);
        } else {
            ncurses_ = std::make_unique<host::NcursesTerminal>(signals, clock);
            poll_ = std::make_unique<host::PollEventWait>(ncurses_->waitFd(), port, signals, clock,
                                                          portLoop);
        }
        poll_->setTerminal(&terminal());
        // A file being written in batches is written out on time while nothing comes.
        poll_->setFiles(&files);
    }
    pc::Terminal& terminal() {
        if (headless_ != nullptr) return *headless_;
        return *ncurses_;
    }
    pc::EventWait& events() {
        if (signalsToTerminal_ != nullptr) return *signalsToTerminal_;
        return *poll_;
    }
    // The end of the session, before its exit lines.
    void finish() {
        if (headless_ != nullptr) headless_->finish();
    }
    std::vector<std::string> exitLines() const {
        return headless_ != nullptr ? headless_->exitLines() : ncurses_->exitLines();
    }
    // A terminal that wraps this one (a scripted session's), whose due times the event
    // wait keeps as well.
    void wrapWith(pc::Terminal& outer) { poll_->setTerminal(&outer); }

private:
    std::unique_ptr<host::NcursesTerminal> ncurses_;
    std::unique_ptr<host::HeadlessTerminal> headless_;
    std::unique_ptr<host::PollEventWait> poll_;
    std::unique_ptr<host::SignalsToTerminal> signalsToTerminal_;
};

host::ScriptRequest scriptRequest(const Options& options) {
    host::ScriptRequest request;
    request.kind = options.script == host::ScriptKind::File     ? host::ScriptRequest::Kind::File
                   : options.script == host::ScriptKind::Upload ? host::ScriptRequest::Kind::Upload
                   : options.script == host::ScriptKind::Download
                       ? host::ScriptRequest::Kind::Download
                       : host::ScriptRequest::Kind::None;
    request.file = options.scriptFile;
    request.args = options.scriptArgs;
    request.offset = options.offset;
    request.waitMicros = static_cast<uint64_t>(options.waitSeconds * 1e6);
    return request;
}

// A scripted session's command line, checked before anything is opened or sent: the build
// runs scripts, the script can be read, a file to transfer fits the system's name field,
// and a download overwrites a file only with --force. Empty when it is right.
std::string scriptRefusal(const Options& options) {
    if (options.script == host::ScriptKind::None) return {};
    if (const char* missing = host::scriptsMissing(); missing != nullptr) return missing;
    const std::string& file = options.scriptFile;
    if (options.script == host::ScriptKind::File) {
        if (access(file.c_str(), R_OK) != 0) return file + ": " + std::strerror(errno);
        return {};
    }
    constexpr size_t kNameField = 19;
    if (file.size() > kNameField)
        return file +
               ": the system's file name field takes at most 19 characters (start the "
               "program in the file's folder)";
    struct stat info;
    if (options.script == host::ScriptKind::Download && !options.force &&
        lstat(file.c_str(), &info) == 0)
        return file + " exists: --force overwrites it";
    return {};
}

// The installed samples of this program, wherever it was installed.
std::string installedSampleFolder() {
    return host::sampleFolder(host::runningExecutable(), INSTALL_BINDIR, INSTALL_DATADIR,
                              SAMPLE_FOLDER);
}

// The line settings that the port did not take, on the shell at exit.
void tellSettingsNotTaken(const host::SettingsReport* report) {
    if (report == nullptr) return;
    for (const std::string& lack : report->settingsNotTaken())
        std::fprintf(stderr, "%s: %s: %s\n", kProgram, report->reportName().c_str(), lack.c_str());
}

int run(const Options& options) {
    // The signal handlers come first: ncurses then leaves SIGINT, SIGTERM and SIGWINCH to
    // them instead of installing its own.
    host::SignalPipe signals;
    host::SystemClock clock;

    // The port before the terminal, so that a refusal is told on an ordinary terminal.
    std::unique_ptr<pc::SerialPort> port;
    const host::SettingsReport* portReport = nullptr;
    host::WaitDriver* portLoop = nullptr;
    std::unique_ptr<sim::Device58zz> device;
    if (options.simulate) {
        // The model of a 58zz programmer on a null-modem cable in real time, at the line
        // settings the parameter file gives; XON/XOFF, end character 00.
        device = std::make_unique<sim::Device58zz>(sim::followingDeviceSettings());
        port = std::make_unique<sim::SimulatedLine>(clock, *device);
    } else {
        std::string error;
        host::PortOptions portOptions;
        portOptions.ignoreModemLines = options.ignoreModemLines;
        host::OpenedPort opened = host::openPort(options.port, portOptions, clock, error);
        port = std::move(opened.port);
        portReport = opened.report;
        portLoop = opened.driver;
        if (port == nullptr) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return kStatusHostError;
        }
    }

    // The log sees every byte that the port hands in, whatever kind of port it is.
    host::LoggingPort* logged = nullptr;
    if (!options.logFile.empty()) {
        std::string error;
        std::unique_ptr<host::ReceiveLog> log = host::ReceiveLog::open(options.logFile, error);
        if (log == nullptr) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return kStatusHostError;
        }
        auto wrapped = std::make_unique<host::LoggingPort>(std::move(port), std::move(log), clock);
        logged = wrapped.get();
        port = std::move(wrapped);
    }

    const host::FileLookup lookup = host::programFileLookup(
        host::configFolder(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME")),
        installedSampleFolder());
    int status = 0;
    std::vector<std::string> exitLines;
    std::vector<std::string> printed;      // by the script, while the screen was shown
    std::vector<std::string> scriptLines;  // the script's error, its transfer's end
    std::string scriptEnd;                 // the session ended before the script
    {
        host::PosixFileSystem files(lookup, &clock);
        const bool headless = headlessSession(options);
        SessionTerminal session(headless, signals, clock, *port, portLoop, files);
        // A script plays the operator on the session's terminal; what it prints waits for
        // the end while the screen is on standard output.
        std::unique_ptr<host::ScriptedSession> script;
        if (options.script != host::ScriptKind::None) {
            std::string error;
            int failed = 0;
            host::ScriptRequest request = scriptRequest(options);
            request.reportTransfer = !headless;
            script = host::startScript(
                request, session.terminal(), clock,
                [&](const std::string& line) {
                    if (!headless) {
                        printed.push_back(line);
                        return;
                    }
                    std::fprintf(stdout, "%s\n", line.c_str());
                    std::fflush(stdout);
                },
                error, failed);
            if (script == nullptr) {
                scriptLines.push_back(std::string(kProgram) + ": " + error);
                status = failed;
            } else {
                session.wrapWith(*script);
            }
        }
        if (options.script == host::ScriptKind::None || script != nullptr) {
            pc::Terminal& terminal = script != nullptr ? *script : session.terminal();
            pc::Machine machine(pc::Host{terminal, *port, clock, files, session.events()});
            pc::MachineBinding bind(machine);
            status = machine.runProgram(&programEntry);
            // The script's end left through the system's exit with 0: the status is the
            // script's. A session that the quit key or (headless) a signal ended before its
            // script did has not done what the script was to do.
            if (script != nullptr && status == 0) {
                if (script->finished()) {
                    status = script->exitStatus();
                } else {
                    status = host::kScriptFailed;
                    scriptEnd = std::string(kProgram) + ": the session ended before the script did";
                }
            }
        }
        session.finish();
        if (script != nullptr) scriptLines = script->takeErrorLines();
        if (!scriptEnd.empty()) scriptLines.push_back(scriptEnd);
        exitLines = session.exitLines();
    }
    for (const std::string& line : printed) std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    for (const std::string& line : scriptLines) std::fprintf(stderr, "%s\n", line.c_str());
    // The terminal is put back by now; what the operator should know of the port and the
    // last transfer, and what the port did not take, is told on the shell. Then the port
    // drops DTR and RTS and gets its own settings back.
    for (const std::string& line : exitLines) std::fprintf(stderr, "%s\n", line.c_str());
    tellSettingsNotTaken(portReport);
    if (status != 0 && !lookup.found(kMenuFile)) {
        std::fprintf(stderr, "%s: menu file %s not found (in any letter case) in %s\n", kProgram,
                     kMenuFile, lookup.placesText(kMenuFile).c_str());
    }
    if (logged != nullptr && !logged->flushLog())
        std::fprintf(stderr, "%s: %s\n", kProgram, logged->log().error().c_str());
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    host::ignoreWriteSignals();
    const Options options = host::parseOptions(argc, argv);
    switch (options.command) {
        case Command::Help:
            host::printHelp(stdout, installedSampleFolder().c_str(), host::networkPortsMissing(),
                            host::scriptsMissing());
            return 0;
        case Command::Version: std::printf("%s %s\n", kProgram, PROGRAM_VERSION); return 0;
        case Command::List:
            std::fputs(host::formatSerialPorts(host::findSerialPorts("/")).c_str(), stdout);
            return 0;
        case Command::UsageError:
            std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, options.error.c_str(),
                         kProgram);
            return kStatusUsage;
        case Command::Run: break;
    }
    if (const std::string refusal = scriptRefusal(options); !refusal.empty()) {
        std::fprintf(stderr, "%s: %s\n", kProgram, refusal.c_str());
        return kStatusUsage;
    }

    // Without a terminal on standard output the session is headless by itself; the screen
    // also needs its keys from a terminal.
    if (!headlessSession(options) && isatty(STDIN_FILENO) == 0) {
        std::fprintf(stderr, "%s: the screen needs a terminal on standard input (or --headless)\n",
                     kProgram);
        return kStatusHostError;
    }
    // The idle slices and the waits for a byte to leave the line are short timed sleeps; the
    // kernel's default slack of 50 µs on each made a paced upload leave the line idle for
    // about 7 % of its time. The wake-ups stay as few as before, only on time.
    prctl(PR_SET_TIMERSLACK, 1UL, 0UL, 0UL, 0UL);
    try {
        return run(options);
    } catch (const std::exception& e) {
        // The terminal is back as it was by now: its owner has been destroyed.
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kStatusHostError;
    }
}
