// The file system of the host: plain POSIX calls on UTF-8 names relative to the current
// directory. A file written through it is synced when it is closed, so that a full or
// failing disk is reported at close and never passes as a successful save.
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
    bool exists(const char* name) override;
    bool remove(const char* name) override;
    bool rename(const char* from, const char* to) override;

private:
    struct OpenFile {
        int fd;
        bool written;
    };
    OpenFile* find(int handle);

    std::vector<OpenFile> open_;  // a handful at most: the system keeps one or two open
};

}  // namespace host
