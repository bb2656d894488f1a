// The file system of the scripted PC: the host's own (PosixFileSystem), inside a fresh
// temporary folder, with faults that a test can switch on.
#pragma once

#include <set>
#include <string>

#include "host/os/posix_file_system.h"
#include "pc/host_interfaces.h"

namespace testsupport {

class TestFileSystem final : public pc::FileSystem {
public:
    // Makes the folder. With a clock, the host's file system looks for a written file's
    // name at most once a millisecond of it, as the program's does.
    explicit TestFileSystem(pc::Clock* clock = nullptr);
    ~TestFileSystem() override;  // removes it with everything in it

    const std::string& folder() const { return folder_; }
    std::string path(const std::string& name) const { return folder_ + "/" + name; }

    void writeFile(const std::string& name, const std::string& bytes) const;
    std::string readFile(const std::string& name) const;
    bool has(const std::string& name) const;

    // Faults: writes fail (a short count, the disk full) once this many bytes have been
    // written in all; every close of a written file fails (an I/O error).
    void failWritesAfter(long bytes) { writeBudget_ = bytes; }
    void failCloses(bool on) { failCloses_ = on; }
    // A file that blocks (a pipe whose other end stalls): once this many bytes have been
    // written in all, writes take nothing and report blocked() until it is set to -1; while
    // reads are stalled they give nothing and report blocked(). No descriptor to wait on.
    void stallWritesAfter(long bytes) { stallBudget_ = bytes; }
    void stallReads(bool on) { stallReads_ = on; }
    int openFiles() const { return open_; }

    int open(const char* name, pc::FileMode mode) override;
    long read(int handle, uint8_t* buffer, size_t count) override;
    long write(int handle, const uint8_t* buffer, size_t count) override;
    bool blocked(int handle) override { return blocked_ || real_.blocked(handle); }
    bool close(int handle) override;
    long long size(int handle) override { return real_.size(handle); }
    long long sizeBefore(int handle, uint8_t mark) override {
        return real_.sizeBefore(handle, mark);
    }
    bool discard(int handle) override;
    bool exists(const char* name) override;
    bool remove(const char* name) override;
    bool rename(const char* from, const char* to) override;
    std::string lastError() const override { return lastError_; }

private:
    std::string resolve(const char* name) const;

    std::string folder_;
    host::PosixFileSystem real_;
    long writeBudget_ = -1;
    long stallBudget_ = -1;
    bool stallReads_ = false;
    bool blocked_ = false;  // the last short read or write was a stall
    bool failCloses_ = false;
    int open_ = 0;
    std::string lastError_;  // of an injected fault, or of the host's file system
    std::set<int> written_;  // handles opened for writing
};

}  // namespace testsupport
