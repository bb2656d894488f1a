// The file system of the host: plain POSIX calls on UTF-8 names relative to the current
// directory. A file written through it is synced when it is closed, so that a full or
// failing disk is reported at close and never passes as a successful save.
//
// Two things Linux allows and DOS never had are reported as errors, so that no transfer
// passes as complete when it is not:
// - a file that another program cuts short while it is being read: its end comes before
//   the size it had when it was opened, which is a read error, not the end of the file;
// - a file being written whose name is removed (the file itself, or the folder it is in):
//   what is written can never be read again, so every later write and the close fail.
// A file removed while it is being read is still read whole, as it was when opened.
#pragma once

#include <vector>

#include "pc/host_interfaces.h"

namespace host {

class PosixFileSystem final : public pc::FileSystem {
public:
    PosixFileSystem() = default;
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    int open(const char* name, pc::FileMode mode) override;
    long read(int handle, uint8_t* buffer, size_t count) override;
    long write(int handle, const uint8_t* buffer, size_t count) override;
    bool close(int handle) override;
    long long size(int handle) override;
    bool exists(const char* name) override;
    bool remove(const char* name) override;
    bool rename(const char* from, const char* to) override;

private:
    struct OpenFile {
        int fd;
        bool written;
        bool regular;       // a plain file: the checks above apply
        long long size;     // at the open, for a file being read
        long long consumed;  // bytes read so far
    };
    // A regular file being written whose last name is gone.
    static bool unlinked(const OpenFile& f);
    OpenFile* find(int handle);

    std::vector<OpenFile> open_;  // a handful at most: the system keeps one or two open
};

}  // namespace host
