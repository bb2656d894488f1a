#include "transfer_bench.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "child_process.h"
#include "sim/device58zz.h"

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
uint64_t flood(PtyPair& pty, const std::string& data, const std::string& tail, bool obeyFlow, double seconds,
               long& xoffs) {
    const Deadline deadline(seconds);
    const std::string all = data + tail;
    size_t done = 0;
    bool held = false;
    const uint64_t start = nowMicros();
    while (done < all.size()) {
        pollfd p{pty.masterFd(), static_cast<short>((obeyFlow ? POLLIN : 0) | (held ? 0 : POLLOUT)), 0};
        poll(&p, 1, deadline.millisLeft(100));
        if (obeyFlow) {
            std::string in;
            if (pty.readNow(in) < 0) throw MeasureError("the port was closed during the download");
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
    return "size " + std::to_string(got.size()) + " instead of " + std::to_string(expected.size()) +
           ", first difference at byte " + std::to_string(i);
}

// DOS text mode as the program writes files: every LF is stored as CR LF.
std::string asTextFile(const std::string& data) {
    std::string file;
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

RunResult downloadOnce(TmuxControl& control, Subject& subject, const std::string& data, const std::string& expected,
                       int run, long& xoffs) {
    const std::string name = "dl" + std::to_string(run) + ".txt";
    const std::string path = subject.folder() + "/" + name;
    const std::string& session = subject.session();
    control.keys(session, "F9");  // a fresh menu: no message of an earlier run on the screen
    control.waitForNoText(session, "Datei geschlossen.", 5);
    subject.pty().drain();
    control.keys(session, "S-F10");
    control.waitForText(session, "Unter welchem Namen", 5);
    control.keys(session, name, true);
    control.keys(session, "Enter");
    std::string line;
    subject.pty().waitFor(line, "S8\r", 5, "the download's S8 CR");

    const double seconds = 30 + static_cast<double>(data.size()) / 1e5;  // 100 kB/s at the worst
    const int64_t cpuStart = cpuMicros(subject.pid());
    const uint64_t start = flood(subject.pty(), data, std::string(1, '\0'), true, seconds, xoffs);
    // The file is whole when the last block, with the closing Ctrl-Z, has been written.
    const Deadline deadline(seconds);
    uint64_t lastScreenCheck = nowMicros();
    while (fileSize(path) != static_cast<long long>(expected.size())) {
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
    if (got != expected) throw MeasureError("download not byte-exact: " + firstDifference(got, expected));
    unlink(path.c_str());

    RunResult r;
    const double mb = static_cast<double>(data.size()) / 1e6;
    r.mbps = mb / (static_cast<double>(end - start) / 1e6);
    r.cpuMsPerMb = static_cast<double>(cpuEnd - cpuStart) / 1000.0 / mb;
    r.screenEndMs = static_cast<double>(shown - end) / 1000.0;
    return r;
}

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

void markBroken(std::initializer_list<Figure*> figures, const std::string& why) {
    for (Figure* f : figures) {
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
    uint32_t seed = 0x2545F491;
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
        record += hexByte((0x100 - (sum & 0xFF)) & 0xFF);
        text += record + lineEnd;
        address = (address + 16) & 0xFFFF;
    }
    if (endRecord) text += ":00000001FF" + lineEnd;
    else text.resize(bytes);
    return text;
}

void measureDownload(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup, DownloadFigures& f) {
    try {
        f.bytes = setup.shortMode ? 1000000 : 10000000;
        // Device output as text: Intel HEX lines ended by CR LF, cut at the exact size; no
        // NUL (it ends the download) and nothing the filter table drops.
        const std::string data = intelHexText(static_cast<size_t>(f.bytes), "\r\n", false);
        const std::string expected = asTextFile(data) + '\x1A';
        Subject subject(tmux, setup, Subject::Kind::Ours, "download");
        subject.waitReady(control);
        std::vector<double> ours, cat, oursCpu, catCpu, screenEnd;
        for (int run = 1; run <= 3; ++run) {
            const RunResult a = downloadOnce(control, subject, data, expected, run, f.xoffs);
            ours.push_back(a.mbps);
            oursCpu.push_back(a.cpuMsPerMb);
            screenEnd.push_back(a.screenEndMs);
            const RunResult b = catOnce(setup, data, run);
            cat.push_back(b.mbps);
            catCpu.push_back(b.cpuMsPerMb);
        }
        f.oursMbps.set(ours);
        f.catMbps.set(cat);
        f.oursCpuMsPerMb.set(oursCpu);
        f.catCpuMsPerMb.set(catCpu);
        f.screenEndMs.set(screenEnd);
        f.rssMb.set({subject.peakRssMb()});
        const int status = subject.quit(control);
        if (status != 0) throw MeasureError("58zz-pc ended with status " + std::to_string(status) + " after Alt-F10");
    } catch (const MeasureError& e) {
        markBroken({&f.oursMbps, &f.catMbps, &f.oursCpuMsPerMb, &f.catCpuMsPerMb, &f.screenEndMs, &f.rssMb}, e.what());
    }
}

void measureUpload(TmuxServer& tmux, TmuxControl& control, const BenchSetup& setup, UploadFigures& f) {
    std::unique_ptr<Subject> subject;
    try {
        subject = std::make_unique<Subject>(tmux, setup, Subject::Kind::OursSimulated, "upload");
        subject->waitReady(control);
    } catch (const MeasureError& e) {
        const std::string why = e.what();
        // A build whose --simulate has no device yet is a gap, not a broken measurement.
        if (why.find("without a device") != std::string::npos) {
            f.percent.missing = f.percentPause.missing = "n/a: " + why;
        } else {
            markBroken({&f.percent, &f.percentPause}, why);
        }
        return;
    }
    try {
        // A text file as the device expects it: Intel HEX, lines ended by LF (what it
        // sends is exactly the file's bytes), a few kilobytes.
        const std::string text = intelHexText(setup.shortMode ? 1000 : 4000, "\n", true);
        f.bytes = static_cast<long>(text.size());
        f.lineSeconds = static_cast<double>(text.size()) * 10.0 / 9600.0;
        // The device model (with the settings --simulate gives it) works off its input at a
        // pace of its own; when that is slower than the line, it, not the PC, sets the rate.
        f.devicePaceMicros = sim::builtInDeviceSettings().processMicrosPerByte;
        f.deviceSeconds = std::max(f.lineSeconds, static_cast<double>(text.size()) * f.devicePaceMicros / 1e6);
        const std::string& session = subject->session();
        std::vector<double> percent, percentPause, percentOfDevice;
        const int runs = setup.shortMode ? 1 : 3;
        for (int run = 1; run <= runs; ++run) {
            const std::string name = "up" + std::to_string(run) + ".hex";
            writeFile(subject->folder() + "/" + name, text);
            // A fresh menu, then ESC to the device: its answer ends with the prompt, which
            // puts the cursor back into the message window, where the dialog expects it.
            control.keys(session, "F9");
            control.waitForNoText(session, "58zz bereit", 5);
            control.keys(session, "F5");
            control.waitForText(session, "58zz bereit", 5);
            control.keys(session, "S-F9");
            control.waitForText(session, "Welche Datei soll gesendet werden", 5);
            control.keys(session, name, true);
            control.keys(session, "Enter");
            control.waitForText(session, "Offset :", 5);
            control.keys(session, "Enter");
            const uint64_t entered = nowMicros();
            // The header goes up right before the first byte, after the S6 command's pause.
            const uint64_t first = control.waitForText(session, "Transfer PC -> 58zz", 15);
            const std::string endText = "Transfer von " + name + " nach";
            const uint64_t end = control.waitForText(session, endText, 20 + 4 * f.lineSeconds);
            const auto rows = control.capture(session);
            for (const std::string& row : rows) {
                if (row.find(endText) != std::string::npos && row.find("beendet") == std::string::npos)
                    throw MeasureError("upload did not end normally: " + row);
            }
            if (screenHas(rows, "Fehler in Datensatz")) throw MeasureError("the device found a bad record");
            percent.push_back(100.0 * f.lineSeconds / (static_cast<double>(end - first) / 1e6));
            percentOfDevice.push_back(100.0 * f.deviceSeconds / (static_cast<double>(end - first) / 1e6));
            percentPause.push_back(100.0 * f.lineSeconds / (static_cast<double>(end - entered) / 1e6 - 5.0));
        }
        f.percent.set(percent);
        f.percentPause.set(percentPause);
        f.percentOfDevice.set(percentOfDevice);
        const int status = subject->quit(control);
        if (status != 0) throw MeasureError("58zz-pc --simulate ended with status " + std::to_string(status));
    } catch (const MeasureError& e) {
        markBroken({&f.percent, &f.percentPause, &f.percentOfDevice}, e.what());
    }
}

}  // namespace bench
