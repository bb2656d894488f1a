// A pseudo-terminal pair whose master side the driver holds: the program under test (or
// picocom, or cat) opens the slave as its serial port, and the driver plays the device on
// the master.
#pragma once

#include <cstddef>
#include <string>

namespace bench {

class PtyPair {
public:
    PtyPair();  // the slave starts raw, so that nothing written early is echoed back
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    int masterFd() const { return master_; }
    const std::string& slavePath() const { return slave_; }

    // Appends what has arrived from the slave side, without waiting. Returns the number of
    // bytes, 0 when none, -1 when the slave side is closed.
    long readNow(std::string& into);
    // Reads until the bytes read so far (into) contain pattern; throws
    // MeasureError after seconds.
    void waitFor(std::string& into, const std::string& pattern, double seconds,
                 const std::string& what);
    // Discards everything that has arrived.
    void drain();
    // Writes all bytes, waiting for room (at most seconds).
    void writeAll(const std::string& bytes, double seconds);
    // True when some process holds the slave open (checked through /proc/PID/fd).
    bool openedBy(int pid) const;

private:
    int master_ = -1;
    std::string slave_;
};

}  // namespace bench
