// DOS file services on the host file system: a handle table, text mode (reading delivers
// CR LF as LF and ends at Ctrl-Z; writing stores LF as CR LF) and binary mode.
//
// Linux has no text mode; this layer is it. Reads are buffered; every write goes to the
// host before it returns, so that a full disk shows at the write where the host meets it
// (a host that gathers writes into batches: the one that hands a batch over). A host file
// that blocks (a pipe, a device) is waited for through the FileStall: a read or write
// returns once the bytes moved, or short when the wait gave up.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "pc/host_interfaces.h"

namespace pc {

// What a read or write does when its host file blocks (a pipe or device whose other end
// does not go on): the machine waits for it, serving everything else meanwhile.
class FileStall {
public:
    virtual ~FileStall() = default;
    // The file of the DOS handle cannot go on now: waits a while (on waitFd, where it is
    // not -1) and returns true for the read or write to be tried again, or false when it is
    // to give up (the operator ended the transfer, or the process is ending).
    virtual bool fileStalled(int handle, int waitFd, bool writing) = 0;
    // The wait that fileStalled began is over: the bytes moved again, or it gave up.
    virtual void fileStallOver(int handle) = 0;
};

class DosFiles {
public:
    static constexpr int kMaxOpen = 16;

    explicit DosFiles(FileSystem& fs);
    // Without one, a file that blocks counts as an error at once.
    void setStall(FileStall* stall) { stall_ = stall; }

    // mode as in stdio ("r", "w", "rb", "wb"; "t" is accepted). Names are code page 437.
    int open(const char* name, const char* mode);
    // Binary writing of a file that replaces the one of that name only when it is closed
    // whole (FileMode::Replace): after a failed write or a failed close, or when the
    // process ends first, the old file stays as it was.
    int openReplacing(const char* name);
    int getc(int handle);
    void ungetc(int c, int handle);
    size_t read(void* buffer, size_t count, int handle);
    size_t write(const void* buffer, size_t count, int handle);
    int close(int handle);
    // True once reading met an error of the host (as ferror); the reading has ended then.
    bool error(int handle);
    // Bytes of the host file taken in by reading, or stored by writing, so far. A text
    // file's Ctrl-Z ends its data and is none of them.
    uint64_t hostBytes(int handle);
    // The host file's size, or -1 where it has none.
    long long size(int handle);
    // The bytes of data that reading the file will take in, as hostBytes counts them: a
    // text file's up to its first Ctrl-Z; -1 where the host cannot tell.
    long long dataSize(int handle);
    bool exists(const char* name);
    bool remove(const char* name);
    bool rename(const char* from, const char* to);
    // Why the host's last failed open, write or close failed (empty while none has); the
    // text stays until the next call of this.
    const char* lastError();
    // The host failures these files met so far (an open, a read, a write or a close that
    // failed), counted, and the host's words for the last of them.
    uint32_t failures() const { return failures_; }
    const std::string& failureText() const { return failureText_; }

    // Closes every open file, as DOS does at process exit.
    void closeAll();
    int openCount() const;

private:
    struct OpenFile {
        bool used = false;
        bool text = false;
        bool writing = false;
        bool ended = false;   // Ctrl-Z seen, end of data, or an error
        bool failed = false;  // a read error of the host
        bool replacing = false;
        bool writeFailed = false;  // a write was not taken whole
        bool stalled = false;      // waiting for the host file (fileStalled said so)
        int host = -1;
        int pushedBack = -1;  // from ungetc
        int lookahead = -1;   // the raw byte after a lone CR
        size_t pos = 0;
        size_t len = 0;
        uint64_t moved = 0;  // hostBytes
        std::array<uint8_t, 4096> buf{};
    };
    OpenFile* lookup(int handle);
    int openHost(const char* name, FileMode mode, bool text);
    int rawByte(OpenFile& f);  // next byte from the host, -1 at the end or on an error
    // Hands len bytes to the host, waiting for a file that blocks; the bytes it took.
    size_t hostWrite(OpenFile& f, const uint8_t* data, size_t len);
    // A read or write came back short: true when the file blocked and is to be tried again.
    bool awaitHost(OpenFile& f, bool writing);
    void stallOver(OpenFile& f);
    int handleOf(const OpenFile& f) const;
    void hostFailed();

    FileSystem& fs_;
    FileStall* stall_ = nullptr;
    std::array<OpenFile, kMaxOpen> files_{};
    std::string lastError_;
    uint32_t failures_ = 0;
    std::string failureText_;
};

}  // namespace pc
