// Small pieces the benchmark driver shares: time, statistics, what /proc tells about a
// process, and the error that marks a measurement that broke (as opposed to a goal missed).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

// A measurement could not be made (a process did not start, a deadline passed, a file
// came out wrong). The driver reports it in the table and exits non-zero at the end.
struct MeasureError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

uint64_t nowMicros();  // monotonic
void sleepMicros(uint64_t micros);

// A deadline for every loop that waits on something outside the driver.
class Deadline {
public:
    explicit Deadline(double seconds);
    bool passed() const;
    // Milliseconds left, at least 0, at most cap (for poll()).
    int millisLeft(int cap = 1000) const;
    // Throws MeasureError("what: timed out after N s") when passed.
    void check(const std::string& what) const;

private:
    uint64_t end_;
    double seconds_;
};

struct Stats {
    size_t count = 0;
    double median = 0, min = 0, max = 0, p99 = 0;
};
Stats statsOf(std::vector<double> values);

// Numbers as the table prints them.
std::string fixed(double value, int decimals);
// "median [min-max]" with the given decimals.
std::string spread(const Stats& s, int decimals);

// --- a process, from /proc and its CPU clock -----------------------------------------
// CPU time (user + system) in microseconds from the process's CPU clock (nanosecond
// accounting), or -1 when the process is gone.
int64_t cpuMicros(pid_t pid);
// utime + stime from /proc/PID/stat, in clock ticks, or -1.
int64_t statTicks(pid_t pid);
long clockTicksPerSecond();
// A field of /proc/PID/status in its own unit (kB for VmHWM), or -1.
long statusField(pid_t pid, const std::string& name);
// Wake-ups of a process: its voluntary context switches, summed over all of its threads.
long wakeupsOfAllThreads(pid_t pid);
bool processAlive(pid_t pid);

// --- files -----------------------------------------------------------------------------
std::string readFile(const std::string& path);
void writeFile(const std::string& path, const std::string& bytes);
// Size in bytes, or -1 when missing.
long long fileSize(const std::string& path);
void copyFile(const std::string& from, const std::string& to);

}  // namespace bench
