// 58zz-sim: the simulated 58zz device on a pty, for 58zz-pc --port, picocom or any other
// serial program. Reads its options, puts the device on the pty and runs it until a
// termination signal.
#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "host/os/signal_pipe.h"
#include "host/os/system_clock.h"
#include "programs/58zz-sim/pty_device_host.h"
#include "programs/58zz-sim/sim_options.h"
#include "sim/device58zz.h"
#include "sim/device_line.h"
#include "version.h"

namespace {

constexpr const char* kProgram = "58zz-sim";
// Exit statuses are part of what the help text promises: 1 when the pty or the link cannot be
// made, 2 for wrong options. Scripts may depend on them, so the text and these values change
// together.
constexpr int kStatusHostError = 1;
constexpr int kStatusUsage = 2;

void printUsage(FILE* out) {
    std::fprintf(out,
                 "Usage: %s [--baud N] [--echo] [--eof HEX] [--unpaced] [--link PATH] "
                 "[--print-path]\n",
                 kProgram);
}

// The whole text is one printf format, so a literal percent sign in it must be doubled, and the
// arguments must follow the order of the placeholders: the program name, then the lowest and
// highest speed. The defaults 9600 and 00 are typed into the text and have to be kept equal to
// those in SimOptions.
void printHelp() {
    printUsage(stdout);
    std::printf(
        "\n"
        "A simulated 58zz device programmer on a pty, for trying and testing 58zz-pc (or\n"
        "any serial program) without the hardware. This is a model of our own making,\n"
        "not the real device: its menu answers, timings and ROM buffer only imitate one.\n"
        "\n"
        "It prints the pty's path (/dev/pts/N) and waits for a program to open it:\n"
        "  %s --link /tmp/58zz &      then      58zz-pc --port /tmp/58zz\n"
        "Esc gets the device's status line and its prompt '*'; S6 takes an Intel HEX file\n"
        "into the ROM buffer, S8 sends the buffer back as Intel HEX.\n"
        "\n"
        "Options:\n"
        "  --baud N       the device's line speed, %d to %d (default 9600, 8N1): bytes\n"
        "                 in both directions take the time they take on such a line; a\n"
        "                 program at another speed gets them garbled, as on a real line\n"
        "  --unpaced      bytes take no time on the line\n"
        "  --echo         pace uploads by echoing every byte instead of XOFF/XON\n"
        "  --eof HEX      the character sent after the S8 data, 00 to FF (default 00)\n"
        "  --link PATH    also make PATH a symbolic link to the pty (an older link there is\n"
        "                 replaced, any other file refused); removed at exit\n"
        "  --print-path   print the pty's path alone, nothing else (for scripts)\n"
        "  --help         show this help and exit\n"
        "  --version      show the version and exit\n"
        "\n"
        "A pty has no modem lines. The program on the pty reads DSR, CTS and carrier\n"
        "detect as on (58zz-pc does this by itself); the device cannot see the program's\n"
        "DTR and RTS and takes them as on while a program has the pty open, and as off\n"
        "(holding its output) while none has it open. XON and XOFF from the program are\n"
        "ordinary bytes, which the device obeys. When the program closes the pty, the\n"
        "device keeps running and waits for the next one.\n"
        "\n"
        "Ends on Ctrl-C, SIGTERM or SIGHUP: closes the pty, removes the link, exit status\n"
        "0. Exit status 1 when the pty or the link cannot be made, 2 for wrong options.\n",
        kProgram, sim::kSimMinBaud, sim::kSimMaxBaud);
}

// Builds the pty first and the device after it, then stays in the pty's loop until a termination
// signal. The locals are destroyed in reverse order, so the pty goes while the clock and the
// signal pipe still exist.
int run(const sim::SimOptions& options) {
    host::SignalPipe signals;
    host::SystemClock clock;

    host::PtyDeviceOptions ptyOptions;
    // The same speed reaches the device through simDeviceSettings below. Both must agree, or a
    // program that keeps the speed it finds on the pty would be garbled by the mismatch.
    ptyOptions.baud = options.baud;
    ptyOptions.link = options.link;
    std::string error;
    std::unique_ptr<host::PtyDevice> pty = host::PtyDevice::open(ptyOptions, error);
    if (pty == nullptr) {
        std::fprintf(stderr, "%s: %s\n", kProgram, error.c_str());
        return kStatusHostError;
    }

    sim::Device58zz device(sim::simDeviceSettings(options));
    sim::DeviceLine line(device);

    // With --print-path the path is all that standard output gets, so a script can take the output
    // whole; notice keeps quiet for the same reason.
    if (options.printPath) {
        std::printf("%s\n", pty->path().c_str());
    } else {
        std::printf("%s: simulated 58zz device on %s\n%s\n", kProgram, pty->path().c_str(),
                    pty->path().c_str());
        // Without a link the last two placeholders print nothing. With the defaults and --link
        // /tmp/58zz the line reads "9600 8N1, XON/XOFF pacing, end character 00, link /tmp/58zz".
        std::printf("%d 8N1%s, %s pacing, end character %02X%s%s\n", options.baud,
                    options.unpaced ? " (unpaced)" : "", options.echo ? "echo" : "XON/XOFF",
                    options.eofChar, pty->link().empty() ? "" : ", link ", pty->link().c_str());
        std::printf("Connect with: 58zz-pc --port %s    (Ctrl-C ends %s)\n",
                    pty->link().empty() ? pty->path().c_str() : pty->link().c_str(), kProgram);
    }
    // Standard output is normally fully buffered when it goes to a pipe or a file, and the loop
    // below does not end by itself. Without the flush a script waiting for the path could wait
    // until the simulator stops.
    std::fflush(stdout);

    // Capturing options by reference is fine because the callback is used only during the run()
    // call below, while options is alive.
    auto notice = [&options](bool connected) {
        if (options.printPath) return;
        std::fprintf(stderr, "%s: %s\n", kProgram,
                     connected ? "a program has opened the line" : "the line was closed");
    };
    // The signal number that run() returns is dropped on purpose of the exit status: ending by a
    // termination signal counts as success.
    pty->run(line, signals, clock, notice);
    return 0;
    // The pty closes and the link goes as `pty` is destroyed.
}

}  // namespace

int main(int argc, char** argv) {
    host::ignoreWriteSignals();
    sim::SimOptions options;
    std::string error;
    // Help, version and usage errors return before a pty or link is made. Answers that were asked
    // for go to standard output with status 0, mistakes to standard error.
    switch (sim::parseSimOptions(argc, argv, options, error)) {
        case sim::SimCommand::Help: printHelp(); return 0;
        case sim::SimCommand::Version: std::printf("%s %s\n", kProgram, PROGRAM_VERSION); return 0;
        case sim::SimCommand::UsageError:
            std::fprintf(stderr, "%s: %s (see %s --help)\n", kProgram, error.c_str(), kProgram);
            return kStatusUsage;
        case sim::SimCommand::Run: break;
    }
    // Catching here makes sure the stack of run() is unwound, so a pty that was already open is
    // closed and its link removed before the status is returned.
    try {
        return run(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", kProgram, e.what());
        return kStatusHostError;
    }
}
