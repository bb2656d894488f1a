/*
 * Measures how fast data passes through the program in both directions, and checks that it arrives
 * byte for byte. For downloads, measureDownload generates one text, floods it into the pty and
 * times how long the file takes to reach its full size; cat and the installed loggers get the same
 * text for comparison. For uploads, measureLineUpload plays the device on the pty's master side
 * and sets the arrival times against the pace of the baud rate. A MeasureError is written into the
 * figures it spoils and does not reach the caller, so later measurements can still run.
 */
#include "transfer_bench.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "child_process.h"

namespace bench {

namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

std::string hexByte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return {digits[(value >> 4) & 15], digits[value & 15]};
}

// Writes data to the pty master as fast as the pty takes it, then tail. With obeyFlow the
// writer stops at an XOFF from the program and goes on at its XON, as a device does.
// Returns the moment of the first write; xoffs counts the XOFFs seen.
uint64_t flood(PtyPair& pty, const std::string& data, const std::string& tail, bool obeyFlow,
               double seconds, long& xoffs) {
    // The files of the runs before are written out first, so that their write-back does
    // not fall into this run: each run's file system starts clean.
    ::sync();
    const Deadline deadline(seconds);
    const std::string all = data + tail;
    size_t done = 0;
    bool held = false;
    const uint64_t start = nowMicros();
    while (done < all.size()) {
        // While held, POLLOUT is left out: a writable pty would make poll return at once, and the
        // loop would spin until the XON.
        pollfd p{pty.masterFd(), static_cast<short>((obeyFlow ? POLLIN : 0) | (held ? 0 : POLLOUT)),
                 0};
        poll(&p, 1, deadline.millisLeft(100));
        if (obeyFlow) {
            std::string in;
            if (pty.readNow(in) < 0) throw MeasureError("the port was closed during the download");
            // Several flow bytes may come in one read; the last one decides whether the writer is
            // held, while each XOFF is counted. Other bytes from the program are dropped.
            for (const char c : in) {
                if (c == kXoff) {
                    held = true;
                    ++xoffs;
                } else if (c == kXon) {
                    held = false;
                }
            }
        }
        if (!held) {
            // The pty takes what fits and write tells how much, so done moves on by that. EAGAIN
            // leaves done as it is, and the next poll waits for room.
            const size_t chunk = std::min<size_t>(all.size() - done, 65536);
            const ssize_t n = ::write(pty.masterFd(), all.data() + done, chunk);
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw MeasureError("pty write: " + std::string(std::strerror(errno)));
        }
        deadline.check(held ? "flood (held by XOFF)" : "flood");
    }
    return start;
}

std::string firstDifference(const std::string& got, const std::string& expected) {
    size_t i = 0;
    while (i < got.size() && i < expected.size() && got[i] == expected[i]) ++i;
    // When one text is the start of the other, i stops at the shorter length: "abc" against "abcd"
    // gives size 3 instead of 4, first difference at byte 3.
    return "size " + std::to_string(got.size()) + " instead of " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(i);
}

// DOS text mode as the program writes files: every LF is stored as CR LF.
std::string asTextFile(const std::string& data) {
    std::string file;
    // A CR already before the LF is kept, so CR LF becomes CR CR LF. For the download text that is
    // one byte more per 45-byte record, about 2 %, and the 5 % reserved here cover it.
    file.reserve(data.size() + data.size() / 20);
    for (const char c : data) {
        if (c == '\n') file += '\r';
        file += c;
    }
    return file;
}

struct RunResult {
    double mbps = 0, cpuMsPerMb = 0, screenEndMs = -1;
};

RunResult downloadOnce(TmuxControl& control, Subject& subject, const std::string& data,
                       const std::string& expected, int run, long& xoffs) {
    const std::string name = "dl" + std::to_string(run) + ".txt";
    const std::string path = subject.folder() + "/" + name;
    const std::string& session = subject.session();
    control.keys(session, "F9");  // a fresh menu: no message of an earlier run on the screen
    // The message of the run before has to be gone, or the waits further down would take it for
    // the end of this download.
    control.waitForNoText(session, "Datei geschlossen.", 5);
    subject.pty().drain();
    control.keys(session, "S-F10");
    control.waitForText(session, "Unter welchem Namen", 5);
    control.keys(session, name, true);
    control.keys(session, "Enter");
    std::string line;
    subject.pty().waitFor(line, "S8\r", 5, "the download's S8 CR");

    // 10 MB give 30 + 100 = 130 seconds. The flood and the wait for the file each have a deadline
    // of this length.
    const double seconds = 30 + static_cast<double>(data.size()) / 1e5;  // 100 kB/s at the worst
    const int64_t cpuStart = cpuMicros(subject.pid());
    const uint64_t start = flood(subject.pty(), data, std::string(1, '\0'), true, seconds, xoffs);
    // The file is whole when the last block, with the closing Ctrl-Z, has been written.
    const Deadline deadline(seconds);
    uint64_t lastScreenCheck = nowMicros();
    while (fileSize(path) != static_cast<long long>(expected.size())) {
        // A capture is a round trip through tmux, so it comes ten times a second at most. It is
        // there for a file closed at the wrong size: the comparison below then reports the
        // difference instead of the deadline running out.
        if (nowMicros() - lastScreenCheck > 100000) {
            const auto rows = control.capture(session);
            if (screenHas(rows, "Datei geschlossen.") || screenHas(rows, "Schreibfehler")) break;
            lastScreenCheck = nowMicros();
        }
        deadline.check("download to " + name + " (" + std::to_string(fileSize(path)) + " of " +
                       std::to_string(expected.size()) + " bytes)");
        sleepMicros(200);
    }
    const uint64_t end = nowMicros();
    const int64_t cpuEnd = cpuMicros(subject.pid());
    const uint64_t shown = control.waitForText(session, "Datei geschlossen.", 10);
    const std::string got = readFile(path);
    if (got != expected)
        throw MeasureError("download not byte-exact: " + firstDifference(got, expected));
    unlink(path.c_str());

    RunResult r;
    const double mb = static_cast<double>(data.size()) / 1e6;
    // The size sent counts, without the CRs added in the file: 10 MB in 2 seconds are 5 MB/s, and
    // 500000 microseconds of CPU over 10 MB are 50 ms per MB.
    r.mbps = mb / (static_cast<double>(end - start) / 1e6);
    r.cpuMsPerMb = static_cast<double>(cpuEnd - cpuStart) / 1000.0 / mb;
    r.screenEndMs = static_cast<double>(shown - end) / 1000.0;
    return r;
}

// The yardstick: cat copies from a pty straight into a file, with no screen and no flow control.
// It does not end by itself while the pty is open, so the file size ends the measurement, and
// stopProcess has to follow on the error path as well.
RunResult catOnce(const BenchSetup& setup, const std::string& data, int run) {
    PtyPair pty;
    const std::string path = setup.workDir + "/cat" + std::to_string(run) + ".out";
    const int out = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0) throw MeasureError("cannot make " + path);
    pid_t pid;
    try {
        pid = spawnProcess({"cat", pty.slavePath()}, -1, out, -1);
    } catch (...) {
        ::close(out);
        throw;
    }
    ::close(out);
    RunResult r;
    try {
        const Deadline opened(5);
        // CPU time and flood begin once cat has the pty open, so its start-up is in neither
        // figure.
        while (!pty.openedBy(pid)) {
            opened.check("cat opening the pty");
            sleepMicros(1000);
        }
        const double seconds = 30 + static_cast<double>(data.size()) / 1e5;
        long ignored = 0;
        const int64_t cpuStart = cpuMicros(pid);
        const uint64_t start = flood(pty, data, "", false, seconds, ignored);
        const Deadline deadline(seconds);
        while (fileSize(path) != static_cast<long long>(data.size())) {
            deadline.check("cat from a pty (" + std::to_string(fileSize(path)) + " of " +
                           std::to_string(data.size()) + " bytes)");
            sleepMicros(200);
        }
        const uint64_t end = nowMicros();
        const int64_t cpuEnd = cpuMicros(pid);
        const double mb = static_cast<double>(data.size()) / 1e6;
        r.mbps = mb / (static_cast<double>(end - start) / 1e6);
        r.cpuMsPerMb = static_cast<double>(cpuEnd - cpuStart) / 1000.0 / mb;
    } catch (...) {
        stopProcess(pid);
        throw;
    }
    stopProcess(pid);
    const std::string got = readFile(path);
    unlink(path.c_str());
    if (got != data) throw MeasureError("cat's copy differs: " + firstDifference(got, data));
    return r;
}

// A terminal program that logs what it receives (picocom --logfile, tio --log) in a tmux
// pane of its own: the flood until its log file holds all of it. MB/s.
double logOnce(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup, Subject::Kind kind,
               const std::string& data, int run) {
    const std::string name =
        std::string(kind == Subject::Kind::Tio ? "tio" : "picocom") + "-log" + std::to_string(run);
    SubjectOptions options;
    options.logFile = setup.workDir + "/" + name + ".log";
    Subject subject(tmux, setup, kind, name, options);
    subject.waitReady(control);
    const double seconds = 30 + static_cast<double>(data.size()) / 1e5;
    long ignored = 0;
    const uint64_t start = flood(subject.pty(), data, "", false, seconds, ignored);
    const Deadline deadline(seconds);
    // tio keeps the last few kilobytes of its log in a stdio buffer until it ends: the
    // time is taken when all but that is in the file, for both programs alike.
    const long long buffered = 4096;
    // For 10 MB the wait ends at 9995904 bytes. The rate still counts the whole text, so at most
    // 4096 bytes, or 0.04 %, are counted early.
    while (fileSize(options.logFile) < static_cast<long long>(data.size()) - buffered) {
        deadline.check(name + " (" + std::to_string(fileSize(options.logFile)) + " of " +
                       std::to_string(data.size()) + " bytes)");
        sleepMicros(200);
    }
    const uint64_t end = nowMicros();
    // The rest: picocom writes it as it comes, tio when it ends.
    const Deadline rest(5);
    // Running out of time is no error here: a program may write out its last bytes as it quits, so
    // the file is read after quit and the comparison decides.
    while (fileSize(options.logFile) < static_cast<long long>(data.size()) && !rest.passed())
        sleepMicros(1000);
    subject.quit(control);
    const std::string got = readFile(options.logFile);
    unlink(options.logFile.c_str());
    if (got != data) throw MeasureError(name + "'s log differs: " + firstDifference(got, data));
    return static_cast<double>(data.size()) / 1e6 / (static_cast<double>(end - start) / 1e6);
}

void markBroken(std::initializer_list<Figure*> figures, const std::string& why) {
    for (Figure* f : figures) {
        // A figure that got its value before the error keeps it; the others take the reason as
        // their text.
        if (f->measured) continue;
        f->broken = true;
        f->missing = "FAILED: " + why;
    }
}

}  // namespace

std::string intelHexText(size_t bytes, const std::string& lineEnd, bool endRecord) {
    std::string text;
    text.reserve(bytes + 64);
    uint32_t address = 0;
    // The generator starts from the same constant in each call, so equal arguments give equal text
    // and the runs can be compared.
    uint32_t seed = 0x2545F491;
    // The end record is 11 characters plus the line end. It counts towards the limit, but the last
    // data record is not cut, so the text may come out longer: 8200 bytes asked for with LF give
    // 187 records of 44 bytes and 12 more, 8240 in all. Without it the text is cut to the exact
    // size, even inside a record.
    const size_t endSize = endRecord ? 11 + lineEnd.size() : 0;
    while (text.size() + endSize < bytes) {
        std::string record = ":10" + hexByte(address >> 8) + hexByte(address & 0xFF) + "00";
        unsigned sum = 0x10 + ((address >> 8) & 0xFF) + (address & 0xFF);
        for (int i = 0; i < 16; ++i) {
            seed = seed * 1664525u + 1013904223u;
            const unsigned value = seed >> 24;
            record += hexByte(value);
            sum += value;
        }
        // The checksum makes the bytes of a record add up to 0 modulo 256; in the end record that
        // is 01 + FF = 100 hex. A sum ending in 00 gives 0x100 here, which the outer mask turns
        // into 00.
        record += hexByte((0x100 - (sum & 0xFF)) & 0xFF);
        text += record + lineEnd;
        // Sixteen-bit addresses wrap after 4096 records: FFF0 is followed by 0000.
        address = (address + 16) & 0xFFFF;
    }
    if (endRecord) text += ":00000001FF" + lineEnd;
    else text.resize(bytes);
    return text;
}

void measureDownload(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup,
                     DownloadFigures& f) {
    try {
        f.bytes = setup.shortMode ? 1000000 : 10000000;
        // Device output as text: Intel HEX lines ended by CR LF, cut at the exact size; no
        // NUL (it ends the download) and nothing the filter table drops.
        const std::string data = intelHexText(static_cast<size_t>(f.bytes), "\r\n", false);
        // Each LF brings one CR more, and Ctrl-Z closes the file. 10 MB hold 222222 full records
        // of 45 bytes, so the file has 10000000 + 222222 + 1 = 10222223 bytes.
        const std::string expected = asTextFile(data) + '\x1A';
        Subject subject(tmux, setup, Subject::Kind::Ours, "download");
        subject.waitReady(control);
        std::vector<double> ours, cat, oursCpu, catCpu, screenEnd;
        for (int run = 1; run <= 3; ++run) {
            // Ours and cat take turns, so a slow change in the machine's load falls on both. The
            // XOFF count adds up over the three runs.
            const RunResult a = downloadOnce(control, subject, data, expected, run, f.xoffs);
            std::fprintf(stderr, "bench: download run %d: %.1f MB/s, %.1f ms CPU per MB\n", run,
                         a.mbps, a.cpuMsPerMb);
            ours.push_back(a.mbps);
            oursCpu.push_back(a.cpuMsPerMb);
            screenEnd.push_back(a.screenEndMs);
            const RunResult b = catOnce(setup, data, run);
            cat.push_back(b.mbps);
            catCpu.push_back(b.cpuMsPerMb);
        }
        f.oursMbps.set(ours);
        f.catMbps.set(cat);
        for (const Subject::Kind kind : {Subject::Kind::Picocom, Subject::Kind::Tio}) {
            Figure& fig = kind == Subject::Kind::Tio ? f.tioMbps : f.picocomMbps;
            if ((kind == Subject::Kind::Tio ? setup.tio : setup.picocom).empty()) {
                fig.missing = "n/a: not installed";
                continue;
            }
            try {
                std::vector<double> mbps;
                for (int run = 1; run <= 3; ++run)
                    mbps.push_back(logOnce(tmux, control, setup, kind, data, run));
                fig.set(mbps);
            } catch (const MeasureError& e) {
                fig.broken = true;
                fig.missing = std::string("FAILED: ") + e.what();
            }
        }
        f.oursCpuMsPerMb.set(oursCpu);
        f.catCpuMsPerMb.set(catCpu);
        f.screenEndMs.set(screenEnd);
        // The program has to be alive for this, and the peak covers the three downloads, which ran
        // in one process.
        f.rssMb.set({subject.peakRssMb()});
        const int status = subject.quit(control);
        if (status != 0)
            throw MeasureError("58zz-pc ended with status " + std::to_string(status) +
                               " after Alt-F10");
    } catch (const MeasureError& e) {
        markBroken({&f.oursMbps, &f.catMbps, &f.oursCpuMsPerMb, &f.catCpuMsPerMb, &f.screenEndMs,
                    &f.rssMb},
                   e.what());
    }
}

namespace {

// The parameter file with another baud rate (its first value, in hexadecimal).
std::string paramsAtBaud(const BenchSetup& setup, int baud) {
    std::string text = readFile(setup.params);
    const size_t end = text.find(' ');
    if (end == std::string::npos) throw MeasureError("the parameter file has no baud rate");
    char hex[16];
    // 9600 becomes 2580 and 1200 becomes 4b0. The rest of the file, from the first space on, is
    // kept as it is.
    std::snprintf(hex, sizeof hex, "%x", baud);
    text = hex + text.substr(end);
    const std::string path = setup.workDir + "/COM1DEF-" + std::to_string(baud);
    writeFile(path, text);
    return path;
}

// One upload: the device side on the master. Returns the percentage; counts the holds.
double lineUploadOnce(TmuxControl& control, Subject& subject, const std::string& text,
                      LineUploadFigures& f, int run) {
    const std::string name = "line" + std::to_string(run) + ".hex";
    writeFile(subject.folder() + "/" + name, text);
    const std::string& session = subject.session();
    control.keys(session, "F9");
    subject.pty().drain();
    control.keys(session, "S-F9");
    control.waitForText(session, "Welche Datei soll gesendet werden", 5);
    control.keys(session, name, true);
    control.keys(session, "Enter");
    control.waitForText(session, "Offset :", 5);
    control.keys(session, "Enter");
    std::string got;
    subject.pty().waitFor(got, "S60000\r", 10, "the upload's S6 command");
    // The command is 7 bytes with its CR. What came behind it in the same read is already the
    // file's text and stays in got.
    got.erase(0, got.find("S60000\r") + 7);

    // A byte takes ten bits on the line, start and stop bit included: 1.04 ms at 9600 baud. 8240
    // bytes take 8.6 s, and the deadline allows three times that and 30 s more.
    const double byteSeconds = 10.0 / f.baud;
    const double seconds = 30 + 3 * static_cast<double>(text.size()) * byteSeconds;
    const Deadline deadline(seconds);
    const size_t holdEvery = 1024;
    uint64_t first = 0, last = 0;
    size_t count = got.size();
    if (count > 0) first = last = nowMicros();
    double held = 0;
    f.holds = 0;
    size_t nextHold = holdEvery;
    while (count < text.size()) {
        pollfd p{subject.pty().masterFd(), POLLIN, 0};
        poll(&p, 1, deadline.millisLeft(100));
        std::string in;
        const long n = subject.pty().readNow(in);
        if (n < 0) throw MeasureError("the port was closed during the upload");
        if (n > 0) {
            const uint64_t now = nowMicros();
            if (count == 0) first = now;
            last = now;
            count += static_cast<size_t>(n);
            got += in;
        }
        // Thresholds go up in steps of 1024 and not from the count reached, so a big read does not
        // shift them. After the last byte a hold would lengthen held without delaying anything.
        // 8240 bytes have thresholds up to 8192, so at most 8 holds.
        if (f.xoff && count >= nextHold && count < text.size()) {
            // A device that works off its buffer: XOFF, a pause, XON.
            const uint64_t from = nowMicros();
            subject.pty().writeAll(std::string(1, kXoff), 2);
            sleepMicros(static_cast<uint64_t>(f.holdMillis * 1000));
            subject.pty().writeAll(std::string(1, kXon), 2);
            held += static_cast<double>(nowMicros() - from) / 1e6;
            ++f.holds;
            nextHold += holdEvery;
        }
        deadline.check("the upload at " + std::to_string(f.baud) + " baud (" +
                       std::to_string(count) + " of " + std::to_string(text.size()) + " bytes)");
    }
    control.waitForText(session, "Transfer von " + name + " nach", 20);
    if (got.substr(0, text.size()) != text)
        throw MeasureError("the upload's bytes differ: " + firstDifference(got, text));
    // The first byte is timed on arrival, so n bytes span n - 1 byte times; the pauses asked for
    // count as line time. 8239 byte times at 9600 baud are 8.58 s, so 9.0 s measured without holds
    // give 95.4 %.
    const double line = static_cast<double>(text.size() - 1) * byteSeconds + held;
    return 100.0 * line / (static_cast<double>(last - first) / 1e6);
}

}  // namespace

void measureLineUpload(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup,
                       LineUploadFigures& f) {
    try {
        SubjectOptions options;
        options.params = paramsAtBaud(setup, f.baud);
        // The suffix keeps apart two measurements at one baud rate, since the session's folder
        // must be new.
        const std::string name = "upload-" + std::to_string(f.baud) + (f.xoff ? "-xoff" : "");
        Subject subject(tmux, setup, Subject::Kind::Ours, name, options);
        subject.waitReady(control);
        // Intel HEX lines ended by LF, as the device takes them; no Ctrl-Z, no NUL.
        const size_t size = setup.shortMode ? (f.baud < 9600 ? 200 : 2100) : 8200;
        const std::string text = intelHexText(size, "\n", true);
        f.bytes = static_cast<long>(text.size());
        std::vector<double> percent;
        const int runs = setup.shortMode ? 1 : 3;
        for (int run = 1; run <= runs; ++run)
            percent.push_back(lineUploadOnce(control, subject, text, f, run));
        f.percent.set(percent);
        const int status = subject.quit(control);
        if (status != 0) throw MeasureError("58zz-pc ended with status " + std::to_string(status));
    } catch (const MeasureError& e) {
        markBroken({&f.percent}, e.what());
    }
}

}  // namespace bench
