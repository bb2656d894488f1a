#include "pc/dos_files.h"

#include <cstring>

#include "pc/cp437.h"
#include "pc/services.h"

namespace pc {

namespace {
constexpr int kHandleBase = 5;  // DOS hands out 5 upwards: 0..4 are the standard devices
}  // namespace

DosFiles::DosFiles(FileSystem& fs) : fs_(fs) {}

// Valid handles run from 5 to 20, for slots 0 to 15. Any other handle, or a closed one, gives
// null.
DosFiles::OpenFile* DosFiles::lookup(int handle) {
    const int i = handle - kHandleBase;
    if (i < 0 || i >= kMaxOpen || !files_[static_cast<size_t>(i)].used) return nullptr;
    return &files_[static_cast<size_t>(i)];
}

int DosFiles::open(const char* name, const char* mode) {
    if (name == nullptr || mode == nullptr || name[0] == '\0') return -1;
    bool writing = false;
    bool text = true;
    switch (mode[0]) {
        case 'r': writing = false; break;
        case 'w': writing = true; break;
        default: return -1;
    }
    for (const char* m = mode + 1; *m != '\0'; ++m) {
        if (*m == 'b') text = false;
        else if (*m == 't') text = true;
        else return -1;  // no update or append modes here
    }
    return openHost(name, writing ? FileMode::Write : FileMode::Read, text);
}

int DosFiles::openReplacing(const char* name) {
    if (name == nullptr || name[0] == '\0') return -1;
    return openHost(name, FileMode::Replace, false);
}

int DosFiles::openHost(const char* name, FileMode mode, bool text) {
    size_t slot = 0;
    while (slot < files_.size() && files_[slot].used) ++slot;
    if (slot == files_.size()) return -1;  // no free handle
    char hostName[1024];
    if (!cp437NameToUtf8(name, hostName, sizeof hostName)) return -1;
    const int host = fs_.open(hostName, mode);
    if (host < 0) {
        hostFailed();
        return -1;
    }
    OpenFile& f = files_[slot];
    f.used = true;
    f.text = text;
    f.writing = mode != FileMode::Read;
    f.replacing = mode == FileMode::Replace;
    f.writeFailed = false;
    f.stalled = false;
    f.ended = false;
    f.failed = false;
    f.host = host;
    f.pushedBack = -1;
    f.lookahead = -1;
    f.pos = 0;
    f.len = 0;
    f.moved = 0;
    return static_cast<int>(slot) + kHandleBase;
}

void DosFiles::hostFailed() {
    ++failures_;
    failureText_ = fs_.lastError();
}

int DosFiles::handleOf(const OpenFile& f) const {
    return static_cast<int>(&f - files_.data()) + kHandleBase;
}

bool DosFiles::awaitHost(OpenFile& f, bool writing) {
    if (stall_ == nullptr || !fs_.blocked(f.host)) return false;
    f.stalled = true;
    if (stall_->fileStalled(handleOf(f), fs_.waitFd(f.host), writing)) return true;
    stallOver(f);
    return false;
}

void DosFiles::stallOver(OpenFile& f) {
    if (!f.stalled) return;
    f.stalled = false;
    stall_->fileStallOver(handleOf(f));
}

int DosFiles::rawByte(OpenFile& f) {
    if (f.pos == f.len) {
        long n = fs_.read(f.host, f.buf.data(), f.buf.size());
        while (n < 0 && awaitHost(f, false)) n = fs_.read(f.host, f.buf.data(), f.buf.size());
        stallOver(f);
        if (n <= 0) {  // the end of the data, or a read error: both end the reading
            if (n < 0) {
                f.failed = true;
                if (!fs_.blocked(f.host)) hostFailed();  // not a wait given up
            }
            return -1;
        }
        f.pos = 0;
        f.len = static_cast<size_t>(n);
    }
    ++f.moved;
    return f.buf[f.pos++];
}

int DosFiles::getc(int handle) {
    OpenFile* f = lookup(handle);
    if (f == nullptr || f->writing) return -1;
    if (f->pushedBack >= 0) {
        const int c = f->pushedBack;
        f->pushedBack = -1;
        return c;
    }
    if (f->ended) return -1;
    int c;
    if (f->lookahead >= 0) {
        c = f->lookahead;
        f->lookahead = -1;
    } else {
        c = rawByte(*f);
    }
    if (c < 0) {
        f->ended = true;
        return -1;
    }
    if (!f->text) return c;
    if (c == kDosEndOfFile) {
        f->ended = true;
        --f->moved;  // the end of the data, not part of it
        return -1;
    }
    if (c == '\r') {
        const int next = rawByte(*f);
        if (next == '\n') return '\n';
        // A lone CR stays; the byte after it is read next.
        if (next < 0) f->ended = true;
        else f->lookahead = next;
        return '\r';
    }
    return c;
}

void DosFiles::ungetc(int c, int handle) {
    OpenFile* f = lookup(handle);
    if (f == nullptr || c < 0) return;
    // One byte can be held, so a second call before a read replaces the first. The mask keeps it
    // clear of -1, which means none.
    f->pushedBack = c & 0xFF;
}

// Goes through getc, so pushback and text translation apply here too. A short count means the end
// or a host error; error() tells them apart.
size_t DosFiles::read(void* buffer, size_t count, int handle) {
    auto* out = static_cast<uint8_t*>(buffer);
    size_t n = 0;
    while (n < count) {
        const int c = getc(handle);
        if (c < 0) break;
        out[n++] = static_cast<uint8_t>(c);
    }
    return n;
}

size_t DosFiles::hostWrite(OpenFile& f, const uint8_t* data, size_t len) {
    if (f.stalled) [[unlikely]] {
        // A write from within the wait for this file (the system's handler at a signal,
        // saving its last block): the bytes of the write that waits have not gone out, and
        // these must not go out before them.
        f.writeFailed = true;
        return 0;
    }
    long n = fs_.write(f.host, data, len);
    if (n == static_cast<long>(len)) [[likely]] {
        f.moved += len;
        return len;
    }
    size_t done = 0;
    for (;;) {
        if (n > 0) {
            done += static_cast<size_t>(n);
            f.moved += static_cast<uint64_t>(n);
        }
        if (done == len || !awaitHost(f, true)) break;
        n = fs_.write(f.host, data + done, len - done);
    }
    stallOver(f);
    if (done < len) {
        f.writeFailed = true;
        if (!fs_.blocked(f.host)) hostFailed();
    }
    return done;
}

size_t DosFiles::write(const void* buffer, size_t count, int handle) {
    OpenFile* f = lookup(handle);
    if (f == nullptr || !f->writing) return 0;
    const auto* in = static_cast<const uint8_t*>(buffer);
    if (!f->text) return hostWrite(*f, in, count);
    // Text mode: every LF goes out as CR LF. The data goes in pieces through a buffer, the
    // runs between line feeds copied whole; what is reported written counts the caller's
    // bytes that reached the host whole.
    size_t done = 0;
    while (done < count) {
        uint8_t out[1024];
        size_t outLen = 0;
        size_t taken = 0;
        while (done + taken < count && outLen + 2 <= sizeof out) {
            const uint8_t* from = in + done + taken;
            const size_t room = sizeof out - 2 - outLen;  // leaves room for a CR LF after the run
            const size_t left = count - done - taken;
            const size_t most = left < room ? left : room;
            const void* lf = std::memchr(from, '\n', most);
            const size_t run =
                lf == nullptr ? most : static_cast<size_t>(static_cast<const uint8_t*>(lf) - from);
            std::memcpy(out + outLen, from, run);
            outLen += run;
            taken += run;
            if (lf == nullptr) break;
            out[outLen++] = '\r';
            out[outLen++] = '\n';
            ++taken;
        }
        const size_t n = hostWrite(*f, out, outLen);
        if (n < outLen) {
            // Count the source bytes whose translated form went out completely.
            size_t written = 0;
            size_t at = 0;
            for (size_t i = 0; i < taken; ++i) {
                at += in[done + i] == '\n' ? 2 : 1;
                if (at > n) break;
                ++written;
            }
            return done + written;
        }
        done += taken;
    }
    return done;
}

int DosFiles::close(int handle) {
    OpenFile* f = lookup(handle);
    if (f == nullptr) return -1;
    // A replacement that missed some of its data never takes the old file's place.
    bool ok = false;
    if (f->replacing && f->writeFailed) fs_.discard(f->host);
    else ok = fs_.close(f->host);
    if (!ok && !(f->replacing && f->writeFailed)) hostFailed();
    f->used = false;
    f->host = -1;
    return ok ? 0 : -1;
}

uint64_t DosFiles::hostBytes(int handle) {
    const OpenFile* f = lookup(handle);
    return f == nullptr ? 0 : f->moved;
}

long long DosFiles::size(int handle) {
    const OpenFile* f = lookup(handle);
    return f == nullptr ? -1 : fs_.size(f->host);
}

long long DosFiles::dataSize(int handle) {
    const OpenFile* f = lookup(handle);
    if (f == nullptr || f->writing) return -1;
    return f->text ? fs_.sizeBefore(f->host, kDosEndOfFile) : fs_.size(f->host);
}

bool DosFiles::error(int handle) {
    const OpenFile* f = lookup(handle);
    return f != nullptr && f->failed;
}

bool DosFiles::exists(const char* name) {
    if (name == nullptr || name[0] == '\0') return false;
    char hostName[1024];
    if (!cp437NameToUtf8(name, hostName, sizeof hostName)) return false;
    return fs_.exists(hostName);
}

bool DosFiles::remove(const char* name) {
    char hostName[1024];
    if (name == nullptr || !cp437NameToUtf8(name, hostName, sizeof hostName)) return false;
    return fs_.remove(hostName);
}

bool DosFiles::rename(const char* from, const char* to) {
    char hostFrom[1024];
    char hostTo[1024];
    if (from == nullptr || to == nullptr) return false;
    if (!cp437NameToUtf8(from, hostFrom, sizeof hostFrom)) return false;
    if (!cp437NameToUtf8(to, hostTo, sizeof hostTo)) return false;
    return fs_.rename(hostFrom, hostTo);
}

const char* DosFiles::lastError() {
    lastError_ = fs_.lastError();
    return lastError_.c_str();
}

void DosFiles::closeAll() {
    for (size_t i = 0; i < files_.size(); ++i) {
        OpenFile& f = files_[i];
        if (!f.used) continue;
        // A replacement cut off by the end of the process may be incomplete: the old
        // file stays.
        if (f.replacing) {
            // Unlike close, this discards even when no write has failed, so a replacement is kept
            // only through an explicit close beforehand.
            fs_.discard(f.host);
            f.used = false;
            f.host = -1;
        } else {
            close(static_cast<int>(i) + kHandleBase);
        }
    }
}

int DosFiles::openCount() const {
    int n = 0;
    for (const OpenFile& f : files_) n += f.used ? 1 : 0;
    return n;
}

}  // namespace pc
