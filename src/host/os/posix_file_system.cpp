#include "host/os/posix_file_system.h"

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

PosixFileSystem::~PosixFileSystem() {
    for (OpenFile& f : open_) {
        if (f.replacement) {
            f.replacement->abandon();
        } else {
            // A file left open still gets what was written to it.
            flushBatch(f);
            ::close(f.fd);
        }
    }
}

PosixFileSystem::OpenFile* PosixFileSystem::find(int handle) {
    for (OpenFile& f : open_) {
        if (f.fd == handle) return &f;
    }
    return nullptr;
}

int PosixFileSystem::open(const char* name, pc::FileMode mode) {
    if (mode == pc::FileMode::Replace) {
        FileReplacement replacement;
        if (!replacement.begin(lookup_.resolve(name))) {
            failed(errno);
            return -1;
        }
        const int fd = replacement.fd();
        open_.push_back(OpenFile{fd, true, true, 0, 0, std::move(replacement)});
        open_.back().batch = std::make_unique<uint8_t[]>(kBatchBytes);
        return fd;
    }
    const std::string path = mode == pc::FileMode::Read ? lookup_.resolve(name) : name;
    name = path.c_str();
    const int flags = mode == pc::FileMode::Read
                          ? O_RDONLY | O_CLOEXEC | O_NOCTTY
                          : O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOCTTY;
    // Not blocking at the open: a named pipe with no program at its other end would stop
    // the whole program there. Written, it cannot be opened then (ENXIO); read, it waits
    // for a writer at the reads (see read).
    int fd;
    do {
        fd = ::open(name, flags | O_NONBLOCK, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) {
        failed(errno);
        return -1;
    }
    // DOS cannot open a directory as a file; Linux can, and would fail only at the read.
    struct stat st {};
    if (fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        failed(S_ISDIR(st.st_mode) ? EISDIR : errno);
        ::close(fd);
        return -1;
    }
    // A plain file is read and written blocking, as it always is. Anything else (a pipe, a
    // device) stays non-blocking, so that a stalled other end shows as blocked() and the
    // machine keeps running while it waits.
    const int fl = fcntl(fd, F_GETFL);
    if (S_ISREG(st.st_mode) && (fl < 0 || fcntl(fd, F_SETFL, fl & ~O_NONBLOCK) < 0)) {
        failed(errno);
        ::close(fd);
        return -1;
    }
    open_.push_back(OpenFile{fd, mode == pc::FileMode::Write, S_ISREG(st.st_mode),
                             static_cast<long long>(st.st_size), 0, std::nullopt});
    open_.back().fifo = S_ISFIFO(st.st_mode);
    if (mode == pc::FileMode::Write && S_ISREG(st.st_mode))
        open_.back().batch = std::make_unique<uint8_t[]>(kBatchBytes);
    return fd;
}

bool PosixFileSystem::unlinked(const OpenFile& f) {
    struct stat st {};
    return f.written && f.regular && fstat(f.fd, &st) == 0 && st.st_nlink == 0;
}

bool PosixFileSystem::nameLookDue(OpenFile& f) {
    constexpr uint64_t kNameLookMicros = 1000;
    if (clock_ == nullptr) return true;
    const uint64_t now = clock_->monotonicMicros();
    if (f.nameLookedAtMicros != 0 && now - f.nameLookedAtMicros < kNameLookMicros) return false;
    f.nameLookedAtMicros = now;
    return true;
}

long PosixFileSystem::read(int handle, uint8_t* buffer, size_t count) {
    OpenFile* f = find(handle);
    if (f == nullptr) return -1;
    for (;;) {
        const ssize_t n = ::read(handle, buffer, count);
        if (n > 0) {
            f->consumed += n;
            return static_cast<long>(n);
        }
        if (n == 0) {
            // A named pipe reads as ended while it has no writer, also before the first one
            // has come. One that has come and gone ends the data: it gave bytes, or Linux
            // reports its hang-up to poll (which it does only for a writer that opened
            // after the reader). A pipe that has given nothing and shows no hang-up waits.
            f->blocked = f->fifo && f->consumed == 0 && !writerLeft(handle);
            if (f->blocked) return -1;
            if (!f->regular || f->consumed >= f->size) return 0;
            failedWith("cut short while it was read");  // by another program
            return -1;
        }
        if (errno == EINTR) continue;
        f->blocked = errno == EAGAIN || errno == EWOULDBLOCK;
        if (!f->blocked) failed(errno);
        return -1;
    }
}

bool PosixFileSystem::writerLeft(int fd) {
    pollfd p{fd, POLLIN, 0};
    int ready;
    do {
        ready = ::poll(&p, 1, 0);
    } while (ready < 0 && errno == EINTR);
    return ready != 0;  // a hang-up, bytes after all, or an error: read on and see
}

bool PosixFileSystem::blocked(int handle) {
    const OpenFile* f = find(handle);
    return f != nullptr && f->blocked;
}

int PosixFileSystem::waitFd(int handle) { return find(handle) != nullptr ? handle : -1; }

long PosixFileSystem::write(int handle, const uint8_t* buffer, size_t count) {
    OpenFile* f = find(handle);
    if (f == nullptr) return -1;
    if (f->batchError != 0) {
        failed(f->batchError);
        return -1;
    }
    if (nameLookDue(*f) && unlinked(*f)) {
        f->writeFailed = true;
        failed(ENOENT);
        return -1;
    }
    if (f->batch == nullptr) return writeThrough(*f, buffer, count);
    const uint64_t now = clock_ != nullptr ? clock_->monotonicMicros() : 0;
    size_t done = 0;
    while (done < count) {
        if (f->batched == 0) f->batchSinceMicros = now;
        const size_t room = kBatchBytes - f->batched;
        const size_t part = count - done < room ? count - done : room;
        std::memcpy(f->batch.get() + f->batched, buffer + done, part);
        f->batched += part;
        done += part;
        if (f->batched == kBatchBytes && !flushBatch(*f)) return -1;
    }
    if (clock_ != nullptr && f->batched > 0 && now - f->batchSinceMicros >= kBatchMicros &&
        !flushBatch(*f))
        return -1;
    return static_cast<long>(count);
}

bool PosixFileSystem::flushBatch(OpenFile& f) {
    size_t done = 0;
    while (done < f.batched) {
        const ssize_t n = ::write(f.fd, f.batch.get() + done, f.batched - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            // What the system did not take is lost; the file fails from here on.
            f.batchError = n < 0 ? errno : ENOSPC;  // a write of 0 bytes: the disk is full
            f.writeFailed = true;
            failed(f.batchError);
            f.batched = 0;
            return false;
        }
    }
    f.batched = 0;
    return true;
}

uint64_t PosixFileSystem::dueMicros() const {
    uint64_t due = UINT64_MAX;
    if (clock_ == nullptr) return due;
    for (const OpenFile& f : open_) {
        if (f.batched > 0 && f.batchSinceMicros + kBatchMicros < due)
            due = f.batchSinceMicros + kBatchMicros;
    }
    return due;
}

void PosixFileSystem::flushDue() {
    if (clock_ == nullptr) return;
    const uint64_t now = clock_->monotonicMicros();
    for (OpenFile& f : open_) {
        if (f.batched > 0 && now - f.batchSinceMicros >= kBatchMicros) flushBatch(f);
    }
}

long PosixFileSystem::writeThrough(OpenFile& f, const uint8_t* buffer, size_t count) {
    const int handle = f.fd;
    size_t done = 0;
    while (done < count) {
        const ssize_t n = ::write(handle, buffer + done, count - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && !f.regular && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A pipe or device that takes nothing now: the rest may go later.
            f.blocked = true;
            return done > 0 ? static_cast<long>(done) : -1;
        } else {
            // What reached the system counts; the short count tells the caller the rest did not.
            f.blocked = false;
            f.writeFailed = true;
            failed(n < 0 ? errno : ENOSPC);  // a write of 0 bytes: the disk is full
            return done > 0 ? static_cast<long>(done) : -1;
        }
    }
    return static_cast<long>(done);
}

bool PosixFileSystem::close(int handle) { return finish(handle, true); }

bool PosixFileSystem::discard(int handle) { return finish(handle, false); }

bool PosixFileSystem::finish(int handle, bool keep) {
    OpenFile* f = find(handle);
    if (f == nullptr) return false;
    if (f->replacement) {
        // Given up, it is done with once the new file is gone; kept, only when it is
        // whole and in the old one's place.
        bool ok = !keep;
        if (keep && !f->writeFailed && !unlinked(*f) && flushBatch(*f)) {
            ok = f->replacement->commit();
            if (!ok) failed(errno);
        } else {
            // A failed write has told why; a name gone before the close has not.
            if (keep && !f->writeFailed) failed(ENOENT);
            f->replacement->abandon();
        }
        if (f != &open_.back()) *f = std::move(open_.back());
        open_.pop_back();
        return ok;
    }
    // The last batch goes before the sync; one the system did not take fails the close.
    bool ok = true;
    if (f->batchError != 0) {
        ok = false;
        failed(f->batchError);
    } else if (f->batch != nullptr && !flushBatch(*f)) {
        ok = false;
    }
    if (ok && unlinked(*f)) {
        ok = false;
        failed(ENOENT);
    }
    if (f->written && fdatasync(handle) != 0) {
        // Devices and pipes cannot be synced; there is nothing more to make safe there.
        if (errno != EINVAL && errno != EROFS) {
            ok = false;
            failed(errno);
        }
    }
    // On Linux the descriptor is gone even when close reports EINTR; the data was synced.
    if (::close(handle) != 0 && errno != EINTR) {
        ok = false;
        failed(errno);
    }
    if (f != &open_.back()) *f = std::move(open_.back());
    open_.pop_back();
    return ok;
}

long long PosixFileSystem::size(int handle) {
    struct stat st {};
    const OpenFile* f = find(handle);
    if (f == nullptr || fstat(handle, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
    // Written from its start: the batch follows what the system holds.
    return static_cast<long long>(st.st_size) + static_cast<long long>(f->batched);
}

long long PosixFileSystem::sizeBefore(int handle, uint8_t mark) {
    const OpenFile* f = find(handle);
    if (f == nullptr || !f->regular || f->written) return -1;
    // Read at offsets of its own, so that the file's position stays where reading left it.
    std::array<uint8_t, 65536> buffer;
    long long at = 0;
    for (;;) {
        const ssize_t n = ::pread(handle, buffer.data(), buffer.size(), at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) return at;
        if (const void* found = std::memchr(buffer.data(), mark, static_cast<size_t>(n)))
            return at + (static_cast<const uint8_t*>(found) - buffer.data());
        at += n;
    }
}

// A symbolic link counts whatever it points to, also nothing: a write to its name would
// create or replace the file at its target, so the name is taken, and a dangling link
// cannot be read, which an open reports.
bool PosixFileSystem::exists(const char* name) {
    const std::string path = lookup_.resolve(name);
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 || ::lstat(path.c_str(), &st) == 0;
}

bool PosixFileSystem::remove(const char* name) { return ::unlink(name) == 0; }

bool PosixFileSystem::rename(const char* from, const char* to) {
    return std::rename(from, to) == 0;
}

void PosixFileSystem::failed(int error) {
    lastErrno_ = error;
    lastText_ = nullptr;
}

void PosixFileSystem::failedWith(const char* text) {
    lastErrno_ = 0;
    lastText_ = text;
}

std::string PosixFileSystem::lastError() const {
    if (lastText_ != nullptr) return lastText_;
    return lastErrno_ == 0 ? std::string() : std::strerror(lastErrno_);
}

}  // namespace host
