// The simulated device on a pty: the pty's master side is the device's end of the cable,
// the slave side (/dev/pts/N) the port that any program opens, as it would open
// /dev/ttyUSB0.
//
// One object owns the master and the optional symbolic link to the slave, and removes the
// link again when it goes. run() is the device's real-time loop: a poll on the master and
// the signal pipe, with a timeout taken from what the line and the device have due, so an
// idle device sleeps. A pty has no modem lines: while a program has the slave open the
// device sees DTR and RTS on, while none has it open off. A closed slave makes the master
// report a hang-up at every poll; in that state the loop leaves the master out of its
// poll and looks at it again every 100 ms, so that it waits for the next program
// without spinning. The program's line settings are read from the slave as it goes: a
// program at another speed than the device's gets what a real line gives at such a
// mismatch.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "host/os/signal_pipe.h"
#include "pc/host_interfaces.h"
#include "sim/device_line.h"

namespace host {

struct PtyDeviceOptions {
    // The line speed the slave reports to a program that does not set its own.
    int baud = 9600;
    // A symbolic link to the slave (empty: none). An existing link is replaced; any other
    // file there is left alone and refused.
    std::string link;
};

class PtyDevice {
public:
    static constexpr uint64_t kHungUpPollMicros = 100000;

    // Creates the pty (and the link). nullptr, with a message in error, when it cannot.
    static std::unique_ptr<PtyDevice> open(const PtyDeviceOptions& options, std::string& error);
    // Removes the link when it still points to this pty, and closes the master.
    ~PtyDevice();
    PtyDevice(const PtyDevice&) = delete;
    PtyDevice& operator=(const PtyDevice&) = delete;

    const std::string& path() const { return path_; }
    const std::string& link() const { return link_; }

    // Runs the device behind `line` until a termination request (SIGTERM, SIGINT, SIGHUP,
    // SIGQUIT) and returns its signal number. onConnection, when set, hears when a program
    // opens the slave (true) and when the last one closes it (false).
    int run(sim::DeviceLine& line, SignalPipe& signals, pc::Clock& clock,
            const std::function<void(bool)>& onConnection = {});

private:
    PtyDevice(int master, std::string path, const PtyDeviceOptions& options);
    bool makeLink(const std::string& link, std::string& error);
    void resetSlave();
    // Tells the line the frame the program has set on the slave (a pty keeps its speed and
    // stop bits; word length and parity it keeps at 8 bits, no parity).
    void notePcFrame(sim::DeviceLine& line) const;
    bool readFromPc(sim::DeviceLine& line, uint64_t now);  // false: the slave was closed
    bool writeToPc(sim::DeviceLine& line, pc::Clock& clock);
    bool slaveOpen() const;

    int master_ = -1;
    std::string path_;
    std::string link_;
    PtyDeviceOptions options_;
};

}  // namespace host
