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

struct SessionFigures {
    Figure idleOurs, idleRef;          // % of a core, 1 s windows
    double idleOursTotal = -1, idleRefTotal = -1;  // % from /proc/PID/stat over the whole time
    double wakeupsOurs = -1, wakeupsRef = -1;      // voluntary context switches a second
    Figure keyOurs, keyRef;            // ms
    Figure screenOurs, screenRef;      // ms
    Figure rssOurs, rssRef;            // MB
    std::string residentOurs, residentRef;  // what makes up the resident size at the end
    int exitOurs = -1;
};

struct DownloadFigures {
    long long bytes = 0;
    Figure oursMbps, catMbps;
    Figure oursCpuMsPerMb, catCpuMsPerMb;
    Figure screenEndMs;  // from the last byte to "Datei geschlossen." on the screen
    Figure rssMb;
    long xoffs = 0;      // XOFFs the program sent during the runs
};

struct UploadFigures {
    long bytes = 0;
    double lineSeconds = 0;
    Figure percent;          // line time over the wall time from the header to the end message
    Figure percentPause;     // the same, timed from Enter with 5 s taken off
    double devicePaceMicros = 0;  // how long the device model takes to work off a byte
    double deviceSeconds = 0;     // the time the bytes need at the slower of line and device
    Figure percentOfDevice;       // deviceSeconds over the wall time
};

struct MicroFigures {
    Figure receiveNs, memcpyNs;  // ns per byte
};

}  // namespace bench
