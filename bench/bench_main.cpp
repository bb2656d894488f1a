// The benchmark driver: runs 58zz-pc and its references (picocom, cat, memcpy) side by side
// in one run and prints one markdown table of the figures. A missed goal is reported, not
// an error; the exit status is 1 only when a measurement itself broke.
//
//   bench_driver --program 58zz-pc --menu 58ZZ --params COM1DEF --micro bench_receive_micro
//                --work DIR --socket NAME [--short]
#include <langinfo.h>
#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"
#include "figures.h"
#include "session_bench.h"
#include "subject.h"
#include "tmux_control.h"
#include "transfer_bench.h"

namespace bench {
namespace {

struct Options {
    BenchSetup setup;
    std::string micro;
    std::string socket;
};

std::string findInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    std::string dir;
    while (std::getline(dirs, dir, ':')) {
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return {};
}

bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw MeasureError(arg + " needs a value");
            return argv[++i];
        };
        if (arg == "--program") o.setup.program = value();
        else if (arg == "--menu") o.setup.menu = value();
        else if (arg == "--params") o.setup.params = value();
        else if (arg == "--micro") o.micro = value();
        else if (arg == "--work") o.setup.workDir = value();
        else if (arg == "--socket") o.socket = value();
        else if (arg == "--short") o.setup.shortMode = true;
        else return false;
    }
    return !o.setup.program.empty() && !o.setup.menu.empty() && !o.setup.params.empty() && !o.micro.empty() &&
           !o.setup.workDir.empty() && !o.socket.empty();
}

void measureMicro(const Options& o, MicroFigures& f) {
    try {
        const std::vector<std::string> argv = {o.micro, "--bytes", o.setup.shortMode ? "1000000" : "10000000",
                                               "--repeat", o.setup.shortMode ? "5" : "7"};
        int status = 0;
        const std::string out = runCommand(argv, 120, &status);
        if (status != 0) throw MeasureError("the micro benchmark failed (status " + std::to_string(status) + ")");
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            std::istringstream words(line);
            std::string name;
            words >> name;
            std::vector<double> values;
            double v;
            while (words >> v) values.push_back(v);
            if (name == "receive_ns_per_byte") f.receiveNs.set(values);
            if (name == "memcpy_ns_per_byte") f.memcpyNs.set(values);
        }
        if (!f.receiveNs.measured || !f.memcpyNs.measured) throw MeasureError("the micro benchmark printed no figures");
    } catch (const MeasureError& e) {
        for (Figure* fig : {&f.receiveNs, &f.memcpyNs}) {
            if (fig->measured) continue;
            fig->broken = true;
            fig->missing = std::string("FAILED: ") + e.what();
        }
    }
}

// --- the table ---------------------------------------------------------------------------

std::string cell(const Figure& f, int decimals, const std::string& unit = "") {
    if (!f.measured) return f.missing.empty() ? "n/a" : f.missing;
    return spread(f.stats, decimals) + unit;
}

std::string medianAndP99(const Figure& f) {
    if (!f.measured) return f.missing.empty() ? "n/a" : f.missing;
    return fixed(f.stats.median, 2) + " / " + fixed(f.stats.p99, 2) + " ms (" + std::to_string(f.stats.count) +
           " keys; min " + fixed(f.stats.min, 2) + ", max " + fixed(f.stats.max, 2) + ")";
}

// "yes", "no", or "—" when either side is missing.
std::string met(bool known, bool ok) {
    if (!known) return "—";
    return ok ? "yes" : "**no**";
}

std::string sanitize(std::string text) {
    for (char& c : text)
        if (c == '|' || c == '\n') c = ' ';
    return text;
}

void row(const std::string& figure, const std::string& ours, const std::string& ref, const std::string& goal,
         const std::string& ok) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), sanitize(ours).c_str(), sanitize(ref).c_str(),
                goal.c_str(), ok.c_str());
}

bool anyBroken(std::initializer_list<const Figure*> figures) {
    for (const Figure* f : figures)
        if (f->broken) return true;
    return false;
}

int report(const Options& o, const SessionFigures& s, const DownloadFigures& d, const UploadFigures& u,
           const MicroFigures& m) {
    const bool shortMode = o.setup.shortMode;
    std::printf("| figure | ours | reference, same run | goal | met? |\n|---|---|---|---|---|\n");

    row(std::string("CPU while idle in the terminal loop, ") + (shortMode ? "2" : "10") +
            " s (% of a core; 1 s windows: median [min–max])",
        cell(s.idleOurs, 2), "picocom, idle on a pty: " + cell(s.idleRef, 2), "≤ picocom + 0.5 points",
        met(s.idleOurs.measured && s.idleRef.measured, s.idleOurs.stats.median <= s.idleRef.stats.median + 0.5));

    row("key to line latency, median / p99 (tmux send-keys to the byte on the pty)", medianAndP99(s.keyOurs),
        "picocom: " + medianAndP99(s.keyRef), "≤ picocom (median, ties within 0.05 ms)",
        met(s.keyOurs.measured && s.keyRef.measured, s.keyOurs.stats.median <= s.keyRef.stats.median + 0.05));

    row("line to screen latency, ms: median [min–max] (byte on the pty to tmux capture-pane)",
        cell(s.screenOurs, 2), "picocom through tmux: " + cell(s.screenRef, 2), "≤ 20 ms",
        met(s.screenOurs.measured, s.screenOurs.stats.median <= 20));

    const std::string mb = fixed(static_cast<double>(d.bytes) / 1e6, 0) + " MB";
    row("download of " + mb + " from a pty flood with XOFF/XON, MB/s (3 runs, byte-exact)", cell(d.oursMbps, 1),
        "cat on a pty: " + cell(d.catMbps, 1), "≥ 0.5 × cat",
        met(d.oursMbps.measured && d.catMbps.measured, d.oursMbps.stats.median >= 0.5 * d.catMbps.stats.median));

    row("peak resident memory of the " + mb + " download session (VmHWM), MB", cell(d.rssMb, 1), "—", "< 10 MB",
        met(d.rssMb.measured, d.rssMb.stats.median < 10));

    std::string throughput = d.oursMbps.measured
                                 ? fixed(d.oursMbps.stats.median, 1) + " MB/s, " + cell(d.oursCpuMsPerMb, 1) + " ms CPU per MB"
                                 : cell(d.oursMbps, 1);
    row("receive path through a pty (pty → ring → readFiltered → file): MB/s and CPU per MB", throughput,
        "cat: " + (d.catCpuMsPerMb.measured ? cell(d.catCpuMsPerMb, 1) + " ms CPU per MB" : cell(d.catCpuMsPerMb, 1)),
        "≥ 5 MB/s", met(d.oursMbps.measured, d.oursMbps.stats.median >= 5));

    std::string lineRef = "the line's own rate";
    if (u.bytes > 0) {
        lineRef += ": " + std::to_string(u.bytes) + " bytes × 10 bits / 9600 = " + fixed(u.lineSeconds, 2) + " s";
        if (u.deviceSeconds > u.lineSeconds)
            lineRef += "; the device model works off a byte in " + fixed(u.devicePaceMicros, 0) +
                       " µs, slower than the line's 1042 µs: " + fixed(u.deviceSeconds, 2) +
                       " s, of which ours reaches " + cell(u.percentOfDevice, 1, " %");
    }
    row(std::string("upload at 9600 baud 8N1 with XOFF/XON, simulated line in real time, % of line time (") +
            (shortMode ? "1 run" : "3 runs") + ")",
        cell(u.percent, 1, " %"), lineRef, "≥ 97 %", met(u.percent.measured, u.percent.stats.median >= 97));

    row("receive path micro (UART → ring → readFiltered), ns per byte", cell(m.receiveNs, 2),
        "memcpy of the same bytes: " + cell(m.memcpyNs, 3), "reported", "—");

    row("peak resident memory, whole session (start, idle, Alt-F10), MB", cell(s.rssOurs, 1),
        "picocom: " + cell(s.rssRef, 1), "≤ 2 × picocom",
        met(s.rssOurs.measured && s.rssRef.measured, s.rssOurs.stats.median <= 2 * s.rssRef.stats.median));

    std::printf("\n");
    if (s.idleOursTotal >= 0)
        std::printf("- Idle, whole %s s from /proc/PID/stat (10 ms ticks): ours %.2f %%, picocom %s; wake-ups "
                    "(voluntary context switches) per second: ours %.0f, picocom %s.\n",
                    shortMode ? "2" : "10", s.idleOursTotal,
                    s.idleRefTotal >= 0 ? (fixed(s.idleRefTotal, 2) + " %").c_str() : "n/a", s.wakeupsOurs,
                    s.wakeupsRef >= 0 ? fixed(s.wakeupsRef, 0).c_str() : "n/a");
    if (!s.residentOurs.empty())
        std::printf("- Resident at the end of the session: ours %s; picocom %s.\n", s.residentOurs.c_str(),
                    s.residentRef.empty() ? "n/a" : s.residentRef.c_str());
    if (s.exitOurs >= 0) std::printf("- Exit status after Alt-F10: %d.\n", s.exitOurs);
    if (d.oursMbps.measured)
        std::printf("- Download: the program sent %ld XOFFs in 3 runs; \"Datei geschlossen.\" showed %s ms after "
                    "the file was complete.\n",
                    d.xoffs, cell(d.screenEndMs, 1).c_str());
    if (u.percentPause.measured)
        std::printf("- Upload timed from Enter at the offset with the 5 s pause taken off: %s %%.\n",
                    cell(u.percentPause, 1).c_str());
    std::printf("- MB = 10^6 bytes. Cells: median [min–max] over the runs or samples.\n");

    const bool broken = anyBroken({&s.idleOurs, &s.idleRef, &s.keyOurs, &s.keyRef, &s.screenOurs, &s.screenRef,
                                   &s.rssOurs, &s.rssRef, &d.oursMbps, &d.catMbps, &d.rssMb, &u.percent,
                                   &m.receiveNs, &m.memcpyNs});
    if (s.exitOurs > 0) {
        std::printf("- 58zz-pc ended with status %d after Alt-F10 (0 expected).\n", s.exitOurs);
        return 1;
    }
    return broken ? 1 : 0;
}

bool utf8Locale() {
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

int run(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(stderr,
                     "usage: %s --program 58zz-pc --menu 58ZZ --params COM1DEF --micro MICRO --work DIR "
                     "--socket NAME [--short]\n",
                     argv[0]);
        return 2;
    }
    // The program draws code page 437 as UTF-8, and tmux must read it as such.
    if (!utf8Locale()) setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    o.setup.picocom = findInPath("picocom");

    SessionFigures session;
    DownloadFigures download;
    UploadFigures upload;
    MicroFigures micro;
    {
        TmuxServer tmux(o.socket, o.setup.workDir);
        // The control client hangs on a session of its own, which outlives the others.
        tmux.newSession("anchor", o.setup.workDir, "exec sleep 100000");
        TmuxControl control(tmux, "anchor");
        std::fprintf(stderr, "bench: session (idle, keys, screen) ...\n");
        measureSession(tmux, control, o.setup, session);
        std::fprintf(stderr, "bench: download ...\n");
        measureDownload(tmux, control, o.setup, download);
        std::fprintf(stderr, "bench: upload on the simulated line ...\n");
        measureUpload(tmux, control, o.setup, upload);
    }
    std::fprintf(stderr, "bench: receive path micro ...\n");
    measureMicro(o, micro);
    return report(o, session, download, upload, micro);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        return bench::run(argc, argv);
    } catch (const bench::MeasureError& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
