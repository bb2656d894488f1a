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
//   With a clock, a write looks for the name at most once a millisecond (a look is a
//   system call, and marks the file's times as read, which makes the next write update
//   them: as dear as the write itself for a download's small blocks); the first write a
//   millisecond or more after the removal fails, and the close always looks.
// A file removed while it is being read is still read whole, as it was when opened.
//
// A plain file being written is written in batches: the bytes are gathered and handed to
// the system at 64 KB, when the oldest of them has waited a second (at the next write, or
// through flushDue from the event wait), and at the close before the sync. A download's
// small blocks thus cost a system call per 64 KB instead of one each. A batch that the
// system does not take fails the write that handed it over; one handed over by flushDue
// fails the next write, or the close. Without a clock only the size and the close end a
// batch.
//
// A pipe or a device is used without blocking: a read or write that cannot go on now
// reports blocked() and leaves the waiting to the caller; waitFd names the descriptor to
// wait on. A named pipe read before its writer has opened it is blocked, not ended.
//
// The program's own files (the menu, the parameter file) are found through a FileLookup
// when they are read, tested for or replaced; every other name is used as given.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "host/os/file_lookup.h"
#include "host/os/file_replacement.h"
#include "pc/host_interfaces.h"

namespace host {

class PosixFileSystem final : public pc::FileSystem {
public:
    PosixFileSystem() = default;
    explicit PosixFileSystem(FileLookup lookup, pc::Clock* clock = nullptr)
        : lookup_(std::move(lookup)), clock_(clock) {}
    ~PosixFileSystem() override;
    PosixFileSystem(const PosixFileSystem&) = delete;
    PosixFileSystem& operator=(const PosixFileSystem&) = delete;

    int open(const char* name, pc::FileMode mode) override;
    long read(int handle, uint8_t* buffer, size_t count) override;
    long write(int handle, const uint8_t* buffer, size_t count) override;
    bool blocked(int handle) override;
    int waitFd(int handle) override;
    bool close(int handle) override;
    long long size(int handle) override;
    long long sizeBefore(int handle, uint8_t mark) override;
    bool discard(int handle) override;
    bool exists(const char* name) override;
    bool remove(const char* name) override;
    bool rename(const char* from, const char* to) override;
    // Kept for a failed open, read, write and close; a file cut short while it is read
    // (see above) has words of its own.
    std::string lastError() const override;

    // The monotonic time at which the oldest batched bytes have waited their second, or
    // UINT64_MAX when none wait (or there is no clock); flushDue hands over every batch
    // whose time has come.
    uint64_t dueMicros() const;
    void flushDue();

private:
    struct OpenFile {
        int fd;
        bool written;
        bool regular;                                // a plain file: the checks above apply
        long long size;                              // at the open, for a file being read
        long long consumed;                          // bytes read so far
        std::optional<FileReplacement> replacement;  // Replace mode
        bool writeFailed = false;         // a replacement with a failed write is never put in place
        uint64_t nameLookedAtMicros = 0;  // the last write's look for the name, with a clock
        bool fifo = false;                // a named pipe or a pipe
        bool blocked = false;  // the last short read or write met a file that would block
        // A plain file being written: the bytes not yet handed to the system, since when
        // the oldest of them waits, and the error of a batch the system did not take.
        std::unique_ptr<uint8_t[]> batch = nullptr;
        size_t batched = 0;
        uint64_t batchSinceMicros = 0;
        int batchError = 0;
    };
    static constexpr size_t kBatchBytes = 65536;
    static constexpr uint64_t kBatchMicros = 1000000;
    // A named pipe being read that reads as ended: whether a writer has come and gone since
    // the open (rather than none having come yet).
    static bool writerLeft(int fd);
    bool finish(int handle, bool keep);
    // A regular file being written whose last name is gone.
    static bool unlinked(const OpenFile& f);
    // The name is looked for at this write: at every write without a clock.
    bool nameLookDue(OpenFile& f);
    OpenFile* find(int handle);
    // Hands the batch to the system in one write (more only where it takes part of it);
    // false, with the error kept for the file, when it does not take it all.
    bool flushBatch(OpenFile& f);
    // As a plain write(2) loop, for a file without a batch (a pipe, a device).
    long writeThrough(OpenFile& f, const uint8_t* buffer, size_t count);

    FileLookup lookup_;
    pc::Clock* clock_ = nullptr;
    std::vector<OpenFile> open_;  // a handful at most: the system keeps one or two open
    void failed(int error);
    void failedWith(const char* text);
    int lastErrno_ = 0;               // of the last call that failed, for lastError
    const char* lastText_ = nullptr;  // or its words, where no errno says it
};

}  // namespace host
