// 58zz-pc on Linux: reads the host's own options, sets up the terminal, the clock, the
// file system and the line, and runs the system on the virtual PC.
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

#include "app/startup.h"
#include "host/key_decoder.h"
#include "host/ncurses_terminal.h"
#include "host/poll_event_wait.h"
#include "host/posix_file_system.h"
#include "host/signal_pipe.h"
#include "host/system_clock.h"
#include "host/tty_port.h"
#include "pc/machine.h"
#include "sim/device58zz.h"
#include "sim/simulated_line.h"
#include "version.h"

namespace {

constexpr const char* kProgram = "58zz-pc";
constexpr int kStatusUsage = 2;
constexpr int kStatusHostError = 1;

struct Options {
    std::string port = "/dev/ttyS0";
    bool portGiven = false;
    bool simulate = false;
    bool ignoreModemLines = false;
};

// What each command key does, for the key list of --help.
struct CommandKey {
    const char* pcKey;
    const char* purpose;
};
constexpr CommandKey kCommandKeys[] = {
    {"F1", "Select"},
    {"F2", "Edit"},
    {"F3", "Rom-Type"},
    {"F4", "Device (a digit after it names a device function)"},
    {"F5", "Esc to the device"},
    {"F6", "Set (CR to the device)"},
    {"F7", "down ('/' to the device)"},
    {"F8", "up (blank to the device)"},
    {"F9", "redraw the menu"},
    {"F10", "redraw the menu"},
    {"Shift-F9", "upload a file to the device"},
    {"Shift-F10", "download from the device into a file"},
    {"Alt-F9", "line parameters"},
    {"Alt-F10", "quit"},
};

void printUsage(FILE* out) {
    std::fprintf(out, "Usage: %s [--port DEVICE | --simulate] [--ignore-modem-lines]\n", kProgram);
}

void printHelp() {
    printUsage(stdout);
    std::printf(
        "\n"
        "Front end for a 58zz device programmer on the serial line: the device's menu and\n"
        "messages on an 80 x 25 screen, uploads of text files to the device, downloads\n"
        "from it, and the line parameters.\n"
        "\n"
        "Options:\n"
        "  --port DEVICE          the serial device that stands for COM1 (default /dev/ttyS0);\n"
        "                         one that is not there yet is waited for\n"
        "  --simulate             talk to the built-in simulated device instead of a port:\n"
        "                         a model of a 58zz programmer for trying and testing this\n"
        "                         program, not the real device (9600 baud 8N1, XON/XOFF)\n"
        "  --ignore-modem-lines   treat carrier detect, DSR and CTS as on, for adapters\n"
        "                         that report lines that are not wired\n"
        "  --help                 show this help and exit\n"
        "  --version              show the version and exit\n"
        "\n"
        "Keys (many terminals keep some function keys for themselves; the key after Esc,\n"
        "typed within %d ms, stands for the function key everywhere):\n",
        static_cast<int>(host::KeyDecoder::kEscapeHoldMicros / 1000));
    for (const CommandKey& key : kCommandKeys) {
        std::string alternatives;
        for (const host::EscapeAlternative& a : host::escapeAlternatives()) {
            if (std::strcmp(a.pcKey, key.pcKey) != 0) continue;
            if (!alternatives.empty()) alternatives += ", ";
            alternatives += "Esc ";
            alternatives += a.after;
        }
        std::printf("  %-10s %-52s %s\n", key.pcKey, key.purpose, alternatives.c_str());
    }
    std::printf(
        "  0-9, A-F   sent to the device\n"
        "  Esc        Esc alone (given to the program after the wait), or Esc Esc at once\n"
        "\n"
        "Files, in the current directory:\n"
        "  58ZZ       the device menu: 25 lines of 82 bytes, code page 437 (required)\n"
        "  COM1DEF    the line parameters, read at start, written from the parameter screen\n"
        "  Transfer files are named on the screen; code page 437 names are stored as UTF-8.\n"
        "\n"
        "Exit status: 0 after Alt-F10; 1 when the menu file is missing or the terminal\n"
        "cannot be used; 2 for wrong options; 128 + N after signal N (130 for Ctrl-C in a\n"
        "text field, 143 for SIGTERM).\n");
}

// Returns -1 to go on, or the exit status.
int parseOptions(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0) {
            printHelp();
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-V") == 0) {
            std::printf("%s %s\n", kProgram, PROGRAM_VERSION);
            return 0;
        }
        if (std::strcmp(arg, "--port") == 0) {
            if (i + 1 >= argc || argv[i + 1][0] == '\0') {
                std::fprintf(stderr, "%s: --port needs a device, for example --port /dev/ttyUSB0\n",
                             kProgram);
                printUsage(stderr);
                return kStatusUsage;
            }
            options.port = argv[++i];
            options.portGiven = true;
        } else if (std::strncmp(arg, "--port=", 7) == 0 && arg[7] != '\0') {
            options.port = arg + 7;
            options.portGiven = true;
        } else if (std::strcmp(arg, "--simulate") == 0) {
            options.simulate = true;
        } else if (std::strcmp(arg, "--ignore-modem-lines") == 0) {
            options.ignoreModemLines = true;
        } else {
            std::fprintf(stderr, "%s: unknown %s '%s' (see %s --help)\n", kProgram,
                         arg[0] == '-' ? "option" : "argument", arg, kProgram);
            return kStatusUsage;
        }
    }
    if (options.simulate && options.portGiven) {
        std::fprintf(stderr, "%s: --port and --simulate exclude each other\n", kProgram);
        return kStatusUsage;
    }
    return -1;
}

int run(const Options& options) {
    // The signal handlers come first: ncurses then leaves SIGINT, SIGTERM and SIGWINCH to
    // them instead of installing its own.
    host::SignalPipe signals;
    host::SystemClock clock;

    // The port before the terminal, so that a refusal is told on an ordinary terminal.
    std::unique_ptr<pc::SerialPort> port;
    std::unique_ptr<sim::Device58zz> device;
    if (options.simulate) {
        // The model of a 58zz programmer on a null-modem cable in real time: 9600 baud 8N1,
        // XON/XOFF, end character 00, as the demo's parameter file has them.
        device = std::make_unique<sim::Device58zz>(sim::builtInDeviceSettings());
        port = std::make_unique<sim::SimulatedLine>(clock, *device);
    } else {
        std::string error;
        host::TtyOptions ttyOptions;
        ttyOptions.ignoreModemLines = options.ignoreModemLines;
        port = host::TtyPort::open(options.port, ttyOptions, clock, error);
        if (port == nullptr) {
            std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
            return kStatusHostError;
        }
    }

    host::PosixFileSystem files;
    host::NcursesTerminal terminal(signals, clock);
    host::PollEventWait events(terminal.waitFd(), *port, signals, clock);

    pc::Machine machine(pc::Host{terminal, *port, clock, files, events});
    pc::MachineBinding bind(machine);
    return machine.runProgram(&programEntry);
    // On the way out the terminal is put back first, then the port drops DTR and RTS and
    // gets its own settings back.
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = parseOptions(argc, argv, options); status >= 0) return status;

    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0) {
        std::fprintf(stderr, "%s: needs a terminal: standard input and output must be a terminal\n",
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
