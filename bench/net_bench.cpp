// The network port beside the local pty, in one run: 58zz-pc on a pty of its own, and
// 58zz-pc through a real ser2net (RFC 2217 on the loopback, and a raw TCP stream) to a pty
// that the driver holds as well. Key to line latency, the download rate (byte-exact) and
// the CPU while idle and connected, the samples taken in turn so that all see the same
// noise. Prints a markdown table; the exit status is 1 only when a measurement itself broke.
//
//   bench_net --program 58zz-pc --menu 58ZZ --params COM1DEF --work DIR --socket NAME [--short]
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench_util.h"
#include "child_process.h"
#include "figures.h"
#include "pty_pair.h"
#include "tmux_control.h"

namespace bench {
namespace {

constexpr char kXon = 0x11;
constexpr char kXoff = 0x13;

struct Options {
    std::string program, menu, params, work, socket;
    bool shortMode = false;
};

std::string quoted(const std::string& text) {
    std::string q = "'";
    for (const char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

// A loopback port nobody listens on, as the system hands one out.
unsigned freePort() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &size) != 0) {
        if (fd >= 0) ::close(fd);
        throw MeasureError("no free loopback port");
    }
    ::close(fd);
    return ntohs(a.sin_port);
}

bool listening(unsigned port) {
    std::ifstream tcp("/proc/net/tcp");
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", port);
    const std::string local = std::string("0100007F:") + hex;
    std::string line;
    while (std::getline(tcp, line))
        if (line.find(local + " 00000000:0000 0A") != std::string::npos) return true;
    return false;
}

enum class Through { LocalPty, Rfc2217, RawTcp };

// One 58zz-pc under test: on the pty directly, or through ser2net to it.
class Side {
public:
    Side(TmuxServer& tmux, const Options& o, const std::string& name, Through through)
        : tmux_(tmux),
          name_(name),
          folder_(o.work + "/" + name),
          pty_(std::make_unique<PtyPair>()) {
        std::string port = pty_->slavePath();
        if (::mkdir(folder_.c_str(), 0755) != 0) throw MeasureError("cannot make " + folder_);
        copyFile(o.menu, folder_ + "/58ZZ");
        copyFile(o.params, folder_ + "/COM1DEF");
        if (through != Through::LocalPty) {
            const unsigned tcpPort = freePort();
            const bool rfc2217 = through == Through::Rfc2217;
            const std::string config = folder_ + "/ser2net.yaml";
            // ser2net reads the device 64 bytes at a time unless told otherwise, which is
            // plenty for a real line but bounds a pty flood on the loopback at about 5 MB/s,
            // ser2net's own limit: the device side gets the 4 KB a pty read returns at most.
            writeFile(config, std::string("connection: &bench\n  accepter: ") +
                                  (rfc2217 ? "telnet(rfc2217),tcp,127.0.0.1," : "tcp,127.0.0.1,") +
                                  std::to_string(tcpPort) + "\n  connector: serialdev," +
                                  pty_->slavePath() +
                                  ",9600n81,local\n  options:\n    dev-to-net-bufsize: 4096\n");
            const int log = ::open((folder_ + "/ser2net.log").c_str(),
                                   O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
            ser2net_ = spawnProcess({"ser2net", "-n", "-d", "-u", "-c", config}, -1, log, log);
            if (log >= 0) ::close(log);
            // For bench/run.sh, which stops it should this driver be killed.
            writeFile(folder_ + "/ser2net.pid", std::to_string(ser2net_) + "\n");
            const Deadline deadline(10);
            while (!listening(tcpPort)) {
                if (waitProcess(ser2net_, 0) >= 0) {
                    ser2net_ = -1;
                    throw MeasureError("ser2net ended: " + readFile(folder_ + "/ser2net.log"));
                }
                deadline.check("ser2net listening on " + std::to_string(tcpPort));
                sleepMicros(20000);
            }
            // ser2net's pty has no modem lines: it reports them all off (a raw stream
            // carries none, its lines read as on).
            port = rfc2217
                       ? "rfc2217://127.0.0.1:" + std::to_string(tcpPort) + " --ignore-modem-lines"
                       : "tcp://127.0.0.1:" + std::to_string(tcpPort);
        } else {
            port = quoted(port);
        }
        tmux_.newSession(name_, folder_, "exec " + quoted(o.program) + " " + port);
        pid_ = tmux_.panePid(name_);
        std::string got;
        // Start-up: the banner, the menu, the parameters, then the ESC to the device.
        try {
            pty_->waitFor(got, "\x1b", 20, name_ + " start-up (its ESC on the line)");
        } catch (const MeasureError& e) {
            std::string screen = tmux_.run({"capture-pane", "-p", "-t", name_});
            screen.erase(std::remove(screen.begin(), screen.end(), '\n'), screen.end());
            throw MeasureError(std::string(e.what()) +
                               "; the pane shows: " + screen.substr(0, 400));
        }
    }
    ~Side() {
        tmux_.killSession(name_);
        if (ser2net_ > 0) stopProcess(ser2net_);
    }
    Side(const Side&) = delete;
    Side& operator=(const Side&) = delete;

    const std::string& name() const { return name_; }
    const std::string& folder() const { return folder_; }
    PtyPair& pty() { return *pty_; }
    pid_t pid() const { return pid_; }

private:
    TmuxServer& tmux_;
    std::string name_;
    std::string folder_;
    std::unique_ptr<PtyPair> pty_;
    pid_t pid_ = -1;
    pid_t ser2net_ = -1;
};

double keyToLine(TmuxControl& control, Side& side) {
    side.pty().drain();
    const uint64_t start = nowMicros();
    control.send("send-keys -t " + tmuxQuote(side.name()) + " 7");
    std::string got;
    const Deadline deadline(3);
    while (got.empty()) {
        pollfd p{side.pty().masterFd(), POLLIN, 0};
        poll(&p, 1, deadline.millisLeft(100));
        if (side.pty().readNow(got) < 0) throw MeasureError(side.name() + " closed its port");
        deadline.check("key to line on " + side.name());
    }
    const uint64_t end = nowMicros();
    control.collect();
    if (got[0] != '7')
        throw MeasureError("key to line: '7' typed, another byte arrived on " + side.name());
    return static_cast<double>(end - start) / 1000.0;
}

// Device output as text: hexadecimal lines ended by CR LF, nothing that ends the download
// (NUL) or that the filter table drops.
std::string deviceText(size_t bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(bytes);
    unsigned n = 0;
    while (text.size() < bytes) {
        text += ':';
        for (int i = 0; i < 40; ++i) text += digits[(n * 7 + static_cast<unsigned>(i)) & 15];
        text += "\r\n";
        ++n;
    }
    text.resize(bytes - 2);
    return text + "\r\n";
}

// The device's side of a download: all of data and the end character, written as fast as
// the pty takes it, held by the program's XOFF until its XON.
void flood(PtyPair& pty, const std::string& all, double seconds) {
    const Deadline deadline(seconds);
    size_t done = 0;
    bool held = false;
    while (done < all.size()) {
        pollfd p{pty.masterFd(), static_cast<short>(POLLIN | (held ? 0 : POLLOUT)), 0};
        poll(&p, 1, deadline.millisLeft(100));
        std::string in;
        if (pty.readNow(in) < 0) throw MeasureError("the port was closed during the download");
        for (const char c : in) {
            if (c == kXoff) held = true;
            if (c == kXon) held = false;
        }
        if (!held) {
            const ssize_t n = ::write(pty.masterFd(), all.data() + done,
                                      std::min<size_t>(all.size() - done, 65536));
            if (n > 0) done += static_cast<size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                throw MeasureError("pty write: " + std::string(std::strerror(errno)));
        }
        deadline.check(held ? "flood (held by XOFF)" : "flood");
    }
}

// One download of data: MB/s from the first byte to the whole file (CR LF stored as
// CR CR LF, one Ctrl-Z at the end), which must be byte-exact.
double download(TmuxControl& control, Side& side, const std::string& data,
                const std::string& name) {
    const std::string all = data + '\0';
    std::string expected;
    for (const char c : data) {
        if (c == '\n') expected += '\r';
        expected += c;
    }
    expected += '\x1A';
    const std::string path = side.folder() + "/" + name;
    // The files of the runs before are written out first, so that their write-back does
    // not fall into this run; before the download is started, so that the wait for it
    // (as long as the machine's other writers make it) is not counted as the download's.
    ::sync();
    control.keys(side.name(), "F9");
    control.waitForNoText(side.name(), "Datei geschlossen.", 5);
    side.pty().drain();
    control.keys(side.name(), "S-F10");
    control.waitForText(side.name(), "Unter welchem Namen", 5);
    control.keys(side.name(), name, true);
    control.keys(side.name(), "Enter");
    std::string line;
    side.pty().waitFor(line, "S8\r", 5, "the download's S8 CR on " + side.name());
    const double seconds = 30 + static_cast<double>(data.size()) / 1e5;
    const uint64_t start = nowMicros();
    flood(side.pty(), all, seconds);
    const Deadline deadline(seconds);
    while (fileSize(path) != static_cast<long long>(expected.size())) {
        deadline.check("download on " + side.name() + " (" + std::to_string(fileSize(path)) +
                       " of " + std::to_string(expected.size()) + " bytes)");
        sleepMicros(200);
    }
    const uint64_t end = nowMicros();
    control.waitForText(side.name(), "Datei geschlossen.", 10);
    if (readFile(path) != expected)
        throw MeasureError("download on " + side.name() + " not byte-exact");
    return static_cast<double>(data.size()) /
           static_cast<double>(end - start);  // bytes per µs = MB/s
}

struct NetFigures {
    Figure keyNet, keyLocal, mbpsNet, mbpsRaw, mbpsLocal, idleNet, idleLocal;
    double wakeupsNet = -1, wakeupsLocal = -1;
};

void idle(Side& net, Side& local, int seconds, NetFigures& f) {
    std::vector<double> a, b;
    int64_t ca = cpuMicros(net.pid()), cb = cpuMicros(local.pid());
    const long sa = wakeupsOfAllThreads(net.pid());
    const long sb = wakeupsOfAllThreads(local.pid());
    uint64_t windowStart = nowMicros();
    const uint64_t start = windowStart;
    for (int k = 0; k < seconds; ++k) {
        sleepMicros(1000000);
        const uint64_t now = nowMicros();
        const int64_t na = cpuMicros(net.pid()), nb = cpuMicros(local.pid());
        if (na < 0 || nb < 0) throw MeasureError("a program ended while idle");
        a.push_back(100.0 * static_cast<double>(na - ca) / static_cast<double>(now - windowStart));
        b.push_back(100.0 * static_cast<double>(nb - cb) / static_cast<double>(now - windowStart));
        ca = na;
        cb = nb;
        windowStart = now;
    }
    const double wall = static_cast<double>(nowMicros() - start) / 1e6;
    f.idleNet.set(a);
    f.idleLocal.set(b);
    f.wakeupsNet = static_cast<double>(wakeupsOfAllThreads(net.pid()) - sa) / wall;
    f.wakeupsLocal = static_cast<double>(wakeupsOfAllThreads(local.pid()) - sb) / wall;
}

void markBroken(std::initializer_list<Figure*> figures, const std::string& why) {
    for (Figure* f : figures) {
        if (f->measured) continue;
        f->broken = true;
        f->missing = "FAILED: " + why;
    }
}

std::string cell(const Figure& f, int decimals) {
    if (!f.measured) return f.missing.empty() ? "n/a" : f.missing;
    return spread(f.stats, decimals);
}

std::string verdict(const Figure& a, const Figure& b, bool ok) {
    if (!a.measured || !b.measured) return "—";
    return ok ? "yes" : "**no**";
}

int run(const Options& o) {
    NetFigures f;
    try {
        TmuxServer tmux(o.socket, o.work);
        tmux.newSession("anchor", o.work, "exec sleep 100000");
        TmuxControl control(tmux, "anchor");
        Side local(tmux, o, "local-pty", Through::LocalPty);
        Side net(tmux, o, "rfc2217", Through::Rfc2217);
        Side raw(tmux, o, "raw-tcp", Through::RawTcp);
        std::fprintf(stderr, "bench_net: idle ...\n");
        sleepMicros(1000000);
        idle(net, local, o.shortMode ? 2 : 10, f);
        std::fprintf(stderr, "bench_net: keys ...\n");
        std::vector<double> kn, kl;
        const int samples = o.shortMode ? 20 : 100;
        for (int i = 0; i < samples; ++i) {
            kn.push_back(keyToLine(control, net));
            sleepMicros(static_cast<uint64_t>(10000 + (i * 7919) % 20000));
            kl.push_back(keyToLine(control, local));
            sleepMicros(static_cast<uint64_t>(10000 + (i * 104729) % 20000));
        }
        f.keyNet.set(kn);
        f.keyLocal.set(kl);
        std::fprintf(stderr, "bench_net: download ...\n");
        // Three runs in a short run too: one download of a megabyte lasts some 30 ms, and
        // a single stall of the machine's would be its figure.
        const std::string data = deviceText(o.shortMode ? 1000000 : 3000000);
        std::vector<double> dn, dr, dl;
        for (int r = 1; r <= 3; ++r) {
            const std::string name = "dl" + std::to_string(r) + ".txt";
            dn.push_back(download(control, net, data, name));
            dr.push_back(download(control, raw, data, name));
            dl.push_back(download(control, local, data, name));
        }
        f.mbpsNet.set(dn);
        f.mbpsRaw.set(dr);
        f.mbpsLocal.set(dl);
    } catch (const MeasureError& e) {
        markBroken({&f.keyNet, &f.keyLocal, &f.mbpsNet, &f.mbpsRaw, &f.mbpsLocal, &f.idleNet,
                    &f.idleLocal},
                   e.what());
    }

    std::printf(
        "| figure | through ser2net (RFC 2217, loopback) | local pty, same run | goal | met? |\n");
    std::printf("|---|---|---|---|---|\n");
    std::printf(
        "| key to line latency, ms: median [min–max] | %s | %s | ≤ local + 1 ms | %s |\n",
        cell(f.keyNet, 2).c_str(), cell(f.keyLocal, 2).c_str(),
        verdict(f.keyNet, f.keyLocal, f.keyNet.stats.median <= f.keyLocal.stats.median + 1.0)
            .c_str());
    std::printf(
        "| download with XOFF/XON, MB/s, byte-exact | %s | %s | ≥ 0.6 × local | %s |\n",
        cell(f.mbpsNet, 2).c_str(), cell(f.mbpsLocal, 2).c_str(),
        verdict(f.mbpsNet, f.mbpsLocal, f.mbpsNet.stats.median >= 0.6 * f.mbpsLocal.stats.median)
            .c_str());
    std::printf(
        "| the same download through ser2net's raw TCP (`tcp://`), MB/s, byte-exact | %s | %s | ≥ 0.6 × local | %s |\n",
        cell(f.mbpsRaw, 2).c_str(), cell(f.mbpsLocal, 2).c_str(),
        verdict(f.mbpsRaw, f.mbpsLocal, f.mbpsRaw.stats.median >= 0.6 * f.mbpsLocal.stats.median)
            .c_str());
    std::printf(
        "| CPU while idle and connected, %% of a core (1 s windows) | %s | %s | ≤ local (within 0.05 points) | %s |\n",
        cell(f.idleNet, 2).c_str(), cell(f.idleLocal, 2).c_str(),
        verdict(f.idleNet, f.idleLocal, f.idleNet.stats.median <= f.idleLocal.stats.median + 0.05)
            .c_str());
    if (f.wakeupsNet >= 0)
        std::printf(
            "\n- Wake-ups while idle (voluntary context switches a second): through ser2net %.0f, local %.0f.\n",
            f.wakeupsNet, f.wakeupsLocal);
    const bool broken = f.keyNet.broken || f.mbpsNet.broken || f.mbpsRaw.broken || f.idleNet.broken;
    return broken ? 1 : 0;
}

}  // namespace
}  // namespace bench

int main(int argc, char** argv) {
    bench::Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const bool hasValue = i + 1 < argc;
        if (arg == "--program" && hasValue) o.program = argv[++i];
        else if (arg == "--menu" && hasValue) o.menu = argv[++i];
        else if (arg == "--params" && hasValue) o.params = argv[++i];
        else if (arg == "--work" && hasValue) o.work = argv[++i];
        else if (arg == "--socket" && hasValue) o.socket = argv[++i];
        else if (arg == "--short") o.shortMode = true;
        else {
            std::fprintf(stderr, "bench_net: unknown argument %s\n", arg.c_str());
            return 2;
        }
    }
    if (o.program.empty() || o.menu.empty() || o.params.empty() || o.work.empty() ||
        o.socket.empty()) {
        std::fprintf(
            stderr,
            "usage: bench_net --program 58zz-pc --menu 58ZZ --params COM1DEF --work DIR --socket NAME [--short]\n");
        return 2;
    }
    // The programs run in folders of their own: every path is made absolute.
    for (std::string* path : {&o.program, &o.menu, &o.params, &o.work}) {
        char* full = ::realpath(path->c_str(), nullptr);
        if (full != nullptr) {
            *path = full;
            std::free(full);
        }
    }
    std::setlocale(LC_CTYPE, "");
    if (std::getenv("LC_ALL") == nullptr) setenv("LC_ALL", "C.UTF-8", 1);
    unsetenv("TMUX");
    return bench::run(o);
}
