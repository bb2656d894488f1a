// The figures of one run of the benchmark, as the measurements fill them and the table
// prints them. A figure that could not be measured carries the reason instead.
#pragma once

#include <string>

#include "bench_util.h"

namespace bench {

// One measured quantity: several runs (median, min, max), or why there is none.
struct Figure {
    bool measured = false;
    Stats stats;
    std::string missing;  // why it is not there: "n/a: ..." or "FAILED: ..."
    bool broken = false;  // the measurement itself failed (not just unavailable)

    void set(const std::vector<double>& values) {
        stats = statsOf(values);
        measured = !values.empty();
    }
};

// One program idle: CPU in 1 s windows, CPU over the whole time from its CPU clock, and its
// wake-ups (voluntary context switches) a second.
struct IdleFigures {
    Figure windows;  // % of a core
    double total = -1;
    double wakeups = -1;
    std::string missing;
};

struct SessionFigures {
    int idleSeconds = 0;
    IdleFigures ours, oursWaiting, picocom, tio;   // oursWaiting: in the connection wait
    Figure idleOurs, idleRef;                      // % of a core, 1 s windows
    double idleOursTotal = -1, idleRefTotal = -1;  // % from /proc/PID/stat over the whole time
    double wakeupsOurs = -1, wakeupsRef = -1;      // voluntary context switches a second
    Figure rssTio;
    Figure keyOurs, keyRef;                 // ms
    Figure screenOurs, screenRef;           // ms
    Figure rssOurs, rssRef;                 // MB
    std::string residentOurs, residentRef;  // what makes up the resident size at the end
    int exitOurs = -1;
};

struct DownloadFigures {
    long long bytes = 0;
    Figure oursMbps, catMbps;
    Figure picocomMbps, tioMbps;  // picocom --logfile, tio --log: the log file complete
    Figure oursCpuMsPerMb, catCpuMsPerMb;
    Figure screenEndMs;  // from the last byte to "Datei geschlossen." on the screen
    Figure rssMb;
    long xoffs = 0;  // XOFFs the program sent during the runs
};

// The upload to a device played on the pty's master, timed there from the first to the
// last data byte: the line time of the bytes in between (and of the device's holds) over
// the time they took.
struct LineUploadFigures {
    int baud = 0;
    bool xoff = false;  // the device holds the sender with XOFF every so often
    long bytes = 0;
    double holdMillis = 0;  // each hold, from the XOFF to the XON
    long holds = 0;         // holds in the last run
    Figure percent;
};

struct MicroFigures {
    Figure receiveNs, downloadNs, memcpyNs;  // ns per byte
};

}  // namespace bench
