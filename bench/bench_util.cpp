/*
 * Gives the driver its clock, its statistics and its view of other processes and of files. Waiting
 * loops hold a Deadline, which keeps an absolute end on the monotonic clock and is asked again in
 * each round. Samples pass through statsOf() and are turned into text by spread() and fixed(). The
 * readers of process data return -1 when the process is gone, while a file that cannot be written
 * throws MeasureError.
 */
#include "bench_util.h"
#include <dirent.h>

#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace bench {

uint64_t nowMicros() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000000u + static_cast<uint64_t>(t.tv_nsec) / 1000u;
}

void sleepMicros(uint64_t micros) {
    timespec t{static_cast<time_t>(micros / 1000000), static_cast<long>(micros % 1000000) * 1000};
    // When a signal interrupts the sleep, nanosleep() stores the rest in t, so the next round
    // sleeps only what is left.
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

Deadline::Deadline(double seconds)
    : end_(nowMicros() + static_cast<uint64_t>(seconds * 1e6)), seconds_(seconds) {}

bool Deadline::passed() const { return nowMicros() >= end_; }

int Deadline::millisLeft(int cap) const {
    const uint64_t now = nowMicros();
    // Has to come before the subtraction, which is unsigned and would wrap around to a huge value.
    if (now >= end_) return 0;
    // Rounds up: with 1 µs left the result is 1 ms. Rounded down it would be 0, and a poll() loop
    // would spin until the end.
    const uint64_t left = (end_ - now + 999) / 1000;
    return static_cast<int>(std::min<uint64_t>(left, static_cast<uint64_t>(cap)));
}

void Deadline::check(const std::string& what) const {
    if (passed()) throw MeasureError(what + ": timed out after " + fixed(seconds_, 1) + " s");
}

Stats statsOf(std::vector<double> values) {
    Stats s;
    s.count = values.size();
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    const size_t n = values.size();
    s.min = values.front();
    s.max = values.back();
    // An even count takes the mean of the two middle values: 1, 2, 4, 9 gives 3.
    s.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    // Nearest rank: the smallest value with at least 99% of the values at or below it.
    const size_t rank = static_cast<size_t>(std::ceil(0.99 * static_cast<double>(n)));
    // Of 100 values the rank is 99, the second largest; of 20 it is ceil(19.8) = 20, the maximum
    // itself.
    s.p99 = values[std::max<size_t>(rank, 1) - 1];
    return s;
}

std::string fixed(double value, int decimals) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

std::string spread(const Stats& s, int decimals) {
    if (s.count == 1) return fixed(s.median, decimals);
    return fixed(s.median, decimals) + " [" + fixed(s.min, decimals) + "–" +
           fixed(s.max, decimals) + "]";
}

int64_t cpuMicros(pid_t pid) {
    clockid_t clock;
    if (clock_getcpuclockid(pid, &clock) != 0) return -1;
    timespec t{};
    if (clock_gettime(clock, &t) != 0) return -1;
    return static_cast<int64_t>(t.tv_sec) * 1000000 + t.tv_nsec / 1000;
}

int64_t statTicks(pid_t pid) {
    const std::string text = readFile("/proc/" + std::to_string(pid) + "/stat");
    // The command name may hold blanks and parentheses: the fields follow the last ')'.
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    // Skips the ')' and the blank after it, so the first word read is the state.
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    int64_t utime = -1, stime = -1;
    // Field 3 (state) is the first after the name; utime and stime are fields 14 and 15.
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14) utime = std::stoll(field);
        if (i == 15) stime = std::stoll(field);
    }
    if (utime < 0 || stime < 0) return -1;
    return utime + stime;
}

long clockTicksPerSecond() { return sysconf(_SC_CLK_TCK); }

long statusField(pid_t pid, const std::string& name) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(in, line)) {
        // Comparing with the colon included keeps a name from matching a longer one that starts
        // with it.
        if (line.compare(0, name.size() + 1, name + ":") != 0) continue;
        return std::stol(line.substr(name.size() + 1));
    }
    return -1;
}

long wakeupsOfAllThreads(pid_t pid) {
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return -1;
    long total = 0;
    // A thread may end between the listing and the opening of its file; the stream then yields no
    // lines and adds nothing.
    while (const dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream in(tasks + "/" + entry->d_name + "/status");
        std::string line;
        // The name has to stand at the start of the line, which leaves out
        // nonvoluntary_ctxt_switches. It is 24 characters long with its colon, and the number
        // follows.
        while (std::getline(in, line))
            if (line.rfind("voluntary_ctxt_switches:", 0) == 0) total += std::stol(line.substr(24));
    }
    closedir(dir);
    return total;
}

// Signal 0 only tests for existence, and EPERM means that the process exists but belongs to
// someone else. A child that ended still counts until it is waited for.
bool processAlive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// A file that cannot be opened gives an empty string; statTicks() then finds no ')' and returns
// -1.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw MeasureError("cannot write " + path);
}

long long fileSize(const std::string& path) {
    struct stat st {};
    if (stat(path.c_str(), &st) != 0) return -1;
    return static_cast<long long>(st.st_size);
}

void copyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) throw MeasureError("cannot read " + from);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    writeFile(to, bytes.str());
}

}  // namespace bench
