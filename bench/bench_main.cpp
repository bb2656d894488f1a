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

// parse() fills this from the command line. run() then adds the paths of picocom and tio to setup,
// since those are looked up in PATH and have no option of their own.
struct Options {
    BenchSetup setup;
    std::string micro;
    std::string socket;
    // One measurement alone (session, download, upload or micro); all when empty. The
    // figures of the others read n/a.
    std::string only;
};

// Tries the directories from left to right and returns the first path that may be executed, or an
// empty string when there is none. An empty entry stands for the current directory: with PATH
// "/a::/b" the candidates for tio are /a/tio, ./tio and /b/tio.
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

// Has two ways to fail. An unknown argument or a missing option returns false, which run() answers
// with the usage text and status 2; an option at the end without its value throws MeasureError,
// which main() turns into status 1. When an option is repeated, the last one wins.
bool parse(int argc, char** argv, Options& o) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // Captures i by reference and moves it on, so the loop does not look at the value as an
        // option. The next word is taken whatever it is: after "--menu --short" the menu is
        // "--short" and short mode stays off.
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
        else if (arg == "--only") o.only = value();
        else return false;
    }
    // A misspelt name must stop here. wanted() would match it with no measurement, and the run
    // would print a table full of n/a and still end with status 0.
    if (!o.only.empty() && o.only != "session" && o.only != "download" && o.only != "upload" &&
        o.only != "micro")
        return false;
    // Only --short and --only may be left out; --micro is required even when --only names another
    // measurement.
    return !o.setup.program.empty() && !o.setup.menu.empty() && !o.setup.params.empty() &&
           !o.micro.empty() && !o.setup.workDir.empty() && !o.socket.empty();
}

// Runs the micro benchmark as a child and reads its output lines, each a name followed by one
// number per repeat. Errors end here, in the figures, so that the table with the other
// measurements is still printed.
void measureMicro(const Options& o, MicroFigures& f) {
    try {
        const std::vector<std::string> argv = {o.micro, "--bytes",
                                               o.setup.shortMode ? "1000000" : "10000000",
                                               "--repeat", o.setup.shortMode ? "5" : "7"};
        int status = 0;
        // Allows 120 s in all; a time-out throws. Only standard output comes back, as runCommand()
        // sends the child's standard error to /dev/null.
        const std::string out = runCommand(argv, 120, &status);
        // Besides an ordinary failure this catches 128 + signal after a crash and -1 for a child
        // that closed its output but did not end.
        if (status != 0)
            throw MeasureError("the micro benchmark failed (status " + std::to_string(status) +
                               ")");
        std::istringstream lines(out);
        std::string line;
        while (std::getline(lines, line)) {
            // Reading numbers stops at the end of the line or at the first word that is not one.
            // "memcpy_ns_per_byte 0.03 0.05 0.04" gives three values with the median 0.04. Lines
            // with other names are ignored, and a known name without numbers leaves its figure
            // unmeasured.
            std::istringstream words(line);
            std::string name;
            words >> name;
            std::vector<double> values;
            double v;
            while (words >> v) values.push_back(v);
            if (name == "receive_ns_per_byte") f.receiveNs.set(values);
            if (name == "download_ns_per_byte") f.downloadNs.set(values);
            if (name == "memcpy_ns_per_byte") f.memcpyNs.set(values);
        }
        if (!f.receiveNs.measured || !f.downloadNs.measured || !f.memcpyNs.measured)
            throw MeasureError("the micro benchmark printed no figures");
    } catch (const MeasureError& e) {
        // Figures that were already read keep their values; the others take the reason as their
        // cell text, and broken makes report() return 1.
        for (Figure* fig : {&f.receiveNs, &f.downloadNs, &f.memcpyNs}) {
            if (fig->measured) continue;
            fig->broken = true;
            fig->missing = std::string("FAILED: ") + e.what();
        }
    }
}

// --- the table ---------------------------------------------------------------------------

std::string cell(const Figure& f, int decimals, const std::string& unit = "") {
    // The order matters for the reader: a reason such as "FAILED: ..." goes before the plain
    // "n/a", which is left for measurements that were not asked for. The unit follows measured
    // values only.
    if (!f.measured) return f.missing.empty() ? "n/a" : f.missing;
    return spread(f.stats, decimals) + unit;
}

std::string medianAndP99(const Figure& f) {
    if (!f.measured) return f.missing.empty() ? "n/a" : f.missing;
    return fixed(f.stats.median, 2) + " / " + fixed(f.stats.p99, 2) + " ms (" +
           std::to_string(f.stats.count) + " keys; min " + fixed(f.stats.min, 2) + ", max " +
           fixed(f.stats.max, 2) + ")";
}

// "yes", "no", or "—" when either side is missing.
std::string met(bool known, bool ok) {
    // The caller has computed ok even when a figure is missing, from the defaults. Two unmeasured
    // latencies compare as 0 ≤ 0 + 0.1, which is true, so known has to be tested first.
    if (!known) return "—";
    return ok ? "yes" : "**no**";
}

// A '|' would start another column and a line break would end the row. Error texts land in cells
// and may hold either, so both become blanks.
std::string sanitize(std::string text) {
    for (char& c : text)
        if (c == '|' || c == '\n') c = ' ';
    return text;
}

// Only the two value cells are cleaned, because they can carry error texts. The figure, goal and
// verdict are printed as passed and must not hold '|' or a line break.
void row(const std::string& figure, const std::string& ours, const std::string& ref,
         const std::string& goal, const std::string& ok) {
    std::printf("| %s | %s | %s | %s | %s |\n", figure.c_str(), sanitize(ours).c_str(),
                sanitize(ref).c_str(), goal.c_str(), ok.c_str());
}

std::string idleCell(const IdleFigures& f) {
    if (!f.missing.empty()) return f.missing;
    if (f.total < 0) return "n/a";
    return fixed(f.total, 3) + " % CPU, " + fixed(f.wakeups, 2) + " wake-ups/s";
}

// At most `wakeups` a second over all the program's threads, and no more CPU than picocom.
bool idleMet(const IdleFigures& ours, const IdleFigures& picocom, double wakeups) {
    // The CPU margin is in percentage points of a core, not a share of picocom's figure: with
    // picocom at 0.010 %, up to 0.060 % passes. Unmeasured figures are -1 and would pass too, so
    // callers guard the result through met().
    return ours.wakeups <= wakeups && ours.total <= picocom.total + 0.05;
}

std::string mbpsCell(const Figure& f) { return cell(f, 1); }

// Prints the whole table and the notes below it, and returns the exit status of the driver. A goal
// that was missed only shows as "no"; the status comes from the broken marks and from the
// program's own exit status.
int report(const SessionFigures& s, const DownloadFigures& d,
           const std::vector<LineUploadFigures>& uploads, const MicroFigures& m) {
    std::printf("| figure | ours | reference, same run | goal | met? |\n|---|---|---|---|---|\n");
    const std::string secs = std::to_string(s.idleSeconds) + " s";
    // The totals start at -1, so a value of 0 or more means that the program was measured.
    const bool idleKnown = s.ours.total >= 0 && s.picocom.total >= 0;
    row("idle in the terminal loop, " + secs +
            ": CPU (process CPU clock) and wake-ups (voluntary context switches, all threads)",
        idleCell(s.ours), "picocom: " + idleCell(s.picocom) + "; tio: " + idleCell(s.tio),
        "0 wake-ups/s (under 0.05 measured), CPU ≤ picocom + 0.05 points",
        met(idleKnown, idleMet(s.ours, s.picocom, 0.05)));
    row("idle in the connection wait (a port that is not there), " + secs, idleCell(s.oursWaiting),
        "picocom idle: " + idleCell(s.picocom), "≤ 1 wake-up/s, CPU ≤ picocom + 0.05 points",
        met(s.oursWaiting.total >= 0 && s.picocom.total >= 0,
            idleMet(s.oursWaiting, s.picocom, 1.0)));
    row("CPU while idle in the terminal loop, 1 s windows, % of a core: median [min–max]",
        cell(s.ours.windows, 3), "picocom: " + cell(s.picocom.windows, 3), "reported", "—");

    row("key to line latency, median / p99 (tmux send-keys to the byte on the pty)",
        medianAndP99(s.keyOurs), "picocom: " + medianAndP99(s.keyRef), "median ≤ picocom + 0.1 ms",
        met(s.keyOurs.measured && s.keyRef.measured,
            s.keyOurs.stats.median <= s.keyRef.stats.median + 0.1));
    row("line to screen latency, ms: median [min–max] (byte on the pty to tmux capture-pane)",
        cell(s.screenOurs, 2), "picocom through tmux: " + cell(s.screenRef, 2),
        "median ≤ picocom + 0.1 ms",
        met(s.screenOurs.measured && s.screenRef.measured,
            s.screenOurs.stats.median <= s.screenRef.stats.median + 0.1));

    const std::string mb = fixed(static_cast<double>(d.bytes) / 1e6, 0) + " MB";
    // cat is shown for scale: the line the program serves carries under 1 KB/s, and what a
    // user can compare is another terminal program that logs a flood.
    const bool dlKnown = d.oursMbps.measured && d.picocomMbps.measured;
    // Only the program and picocom decide the verdict, on their medians: with picocom at 20.0 MB/s
    // the goal is met from 40.0 on. tio and cat are there to compare and may be missing.
    row("download of " + mb + " from a pty flood, MB/s (3 runs, byte-exact; ours with XOFF/XON)",
        mbpsCell(d.oursMbps),
        "picocom --logfile: " + mbpsCell(d.picocomMbps) + "; tio --log: " + mbpsCell(d.tioMbps) +
            "; cat: " + mbpsCell(d.catMbps),
        "≥ 2 × picocom (medians)",
        met(dlKnown, d.oursMbps.stats.median >= 2 * d.picocomMbps.stats.median));
    row("CPU per MB of the download, ms", cell(d.oursCpuMsPerMb, 1),
        "cat: " + cell(d.catCpuMsPerMb, 1), "reported", "—");
    // Compares two peaks, one with a download and one without, so memory that grew with the size
    // of the file would show up as a missed goal.
    row("peak resident memory of the " + mb + " download session (VmHWM), MB", cell(d.rssMb, 1),
        "the whole session without a transfer: " + cell(s.rssOurs, 1), "flat: ≤ session + 0.5 MB",
        met(d.rssMb.measured && s.rssOurs.measured,
            d.rssMb.stats.median <= s.rssOurs.stats.median + 0.5));

    // Uploads that were not run get their row as well, with n/a in the value cell; the baud rate
    // and the holds were set by run() beforehand.
    for (const LineUploadFigures& u : uploads) {
        std::string what = "upload at " + std::to_string(u.baud) + " baud 8N1";
        if (u.xoff)
            what += " with XOFF/XON from the device (" + std::to_string(u.holds) + " holds of " +
                    fixed(u.holdMillis, 0) + " ms)";
        what += ", " + std::to_string(u.bytes) + " bytes, timed on the pty master, % of line time";
        const double goal = u.xoff ? 97 : 99;
        // In 8N1 a byte takes 10 bits with its start and stop bit. For 961 bytes at 9600 baud the
        // line time is 960 × 10 / 9600 = 1 s, so 99 % allows the upload about 1.01 s. One byte is
        // taken off because the time runs from the first byte to the last.
        row(what, cell(u.percent, 1, " %"),
            "the line's own time: (bytes − 1) × 10 bits / baud" +
                std::string(u.xoff ? " + the holds" : ""),
            "≥ " + fixed(goal, 0) + " %", met(u.percent.measured, u.percent.stats.median >= goal));
    }

    row("receive path micro (UART → ring → readFiltered), ns per byte", cell(m.receiveNs, 2),
        "memcpy of the same bytes: " + cell(m.memcpyNs, 3), "reported", "—");
    row("download micro (the whole download on the virtual PC, no terminal or pty; Intel HEX into a file), ns per byte",
        cell(m.downloadNs, 2), "the receive path micro above: " + cell(m.receiveNs, 2), "reported",
        "—");
    row("peak resident memory, whole session (start, idle, Alt-F10), MB", cell(s.rssOurs, 1),
        "picocom: " + cell(s.rssRef, 1) + "; tio: " + cell(s.rssTio, 1), "≤ 5 MB",
        met(s.rssOurs.measured, s.rssOurs.stats.median <= 5.0));

    std::printf("\n");
    if (!s.residentOurs.empty())
        std::printf("- Resident at the end of the session: ours %s; picocom %s.\n",
                    s.residentOurs.c_str(), s.residentRef.empty() ? "n/a" : s.residentRef.c_str());
    if (s.exitOurs >= 0) std::printf("- Exit status after Alt-F10: %d.\n", s.exitOurs);
    if (d.oursMbps.measured)
        std::printf(
            "- Download: the program sent %ld XOFFs in 3 runs; \"Datei geschlossen.\" showed %s ms after "
            "the file was complete.\n",
            d.xoffs, cell(d.screenEndMs, 1).c_str());
    std::printf("- MB = 10^6 bytes. Cells: median [min–max] over the runs or samples.\n");

    // The figures whose failure makes the whole run fail. The session's reference figures, such as
    // keyRef and rssRef, are not among them: what went wrong there is seen in the cell only.
    std::vector<const Figure*> all = {&s.keyOurs,   &s.screenOurs,  &s.rssOurs, &d.oursMbps,
                                      &d.catMbps,   &d.picocomMbps, &d.tioMbps, &d.rssMb,
                                      &m.receiveNs, &m.downloadNs,  &m.memcpyNs};
    for (const LineUploadFigures& u : uploads) all.push_back(&u.percent);
    bool broken = false;
    for (const Figure* f : all) broken = broken || f->broken;
    // IdleFigures has no broken flag of its own, so a failure is told by the start of its text. A
    // text beginning with "n/a" does not count.
    if (s.ours.missing.rfind("FAILED", 0) == 0 || s.oursWaiting.missing.rfind("FAILED", 0) == 0)
        broken = true;
    // The value stays at -1 when no exit status was recorded, hence the test for more than 0.
    if (s.exitOurs > 0) {
        std::printf("- 58zz-pc ended with status %d after Alt-F10 (0 expected).\n", s.exitOurs);
        return 1;
    }
    return broken ? 1 : 0;
}

bool utf8Locale() {
    // nl_langinfo() describes the current locale, and a program starts in the "C" locale. Without
    // this call the answer would not depend on the user's environment.
    std::setlocale(LC_CTYPE, "");
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && std::strcmp(codeset, "UTF-8") == 0;
}

bool wanted(const Options& o, const std::string& measurement) {
    return o.only.empty() || o.only == measurement;
}

// The environment is settled first, so that the tmux server and the programs started later inherit
// it. Then come the measurements one after the other, each filling its own figures, and at last
// the table.
int run(int argc, char** argv) {
    Options o;
    if (!parse(argc, argv, o)) {
        std::fprintf(
            stderr,
            "usage: %s --program 58zz-pc --menu 58ZZ --params COM1DEF --micro MICRO --work DIR "
            "--socket NAME [--short] [--only session|download|upload|micro]\n",
            argv[0]);
        return 2;
    }
    // The program draws code page 437 as UTF-8, and tmux must read it as such.
    if (!utf8Locale()) setenv("LC_ALL", "C.UTF-8", 1);
    // tmux sets this variable inside its panes and refuses to nest sessions while it is set;
    // clearing it lets the driver run from within tmux.
    unsetenv("TMUX");
    o.setup.picocom = findInPath("picocom");
    o.setup.tio = findInPath("tio");

    SessionFigures session;
    DownloadFigures download;
    // All three are set up before anything is measured, because report() names its rows by these
    // fields. The third repeats the first at 9600 baud, with holds of 50 ms.
    std::vector<LineUploadFigures> uploads(3);
    uploads[0].baud = 9600;
    uploads[1].baud = 1200;
    uploads[2].baud = 9600;
    uploads[2].xoff = true;
    uploads[2].holdMillis = 50;
    MicroFigures micro;
    {
        // The block ends the lifetime of control first and of tmux second, in reverse order of
        // declaration, and both are gone before the micro benchmark starts.
        TmuxServer tmux(o.socket, o.setup.workDir);
        // The control client hangs on a session of its own, which outlives the others.
        tmux.newSession("anchor", o.setup.workDir, "exec sleep 100000");
        TmuxControl control(tmux, "anchor");
        if (wanted(o, "session")) {
            // Progress goes to standard error, so standard output holds nothing but the table and
            // can be redirected into a file.
            std::fprintf(stderr, "bench: session (idle, keys, screen) ...\n");
            measureSession(tmux, control, o.setup, session);
        }
        if (wanted(o, "download")) {
            std::fprintf(stderr, "bench: download ...\n");
            measureDownload(tmux, control, o.setup, download);
        }
        for (LineUploadFigures& u : uploads) {
            if (!wanted(o, "upload")) break;
            std::fprintf(stderr, "bench: upload at %d baud%s ...\n", u.baud,
                         u.xoff ? " with XOFF/XON" : "");
            measureLineUpload(tmux, control, o.setup, u);
        }
    }
    if (wanted(o, "micro")) {
        std::fprintf(stderr, "bench: receive path micro ...\n");
        measureMicro(o, micro);
    }
    return report(session, download, uploads, micro);
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    try {
        // A MeasureError that gets here, for instance from an option without its value, ends the
        // run without a table.
        return bench::run(argc, argv);
    } catch (const bench::MeasureError& e) {
        std::fprintf(stderr, "bench: %s\n", e.what());
        return 1;
    }
}
