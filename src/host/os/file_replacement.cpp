#include "host/os/file_replacement.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on links in a row

std::string folderOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string nameOf(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The path with the symbolic links of its last part followed: the file that a write
// through the path would change. A link to nothing gives the path it points at.
bool followLinks(std::string& path) {
    for (int i = 0; i < kMaxLinks; ++i) {
        char buffer[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buffer, sizeof buffer - 1);
        if (n < 0) return errno == EINVAL || errno == ENOENT;  // no link (any more)
        const std::string link(buffer, static_cast<size_t>(n));
        path = link[0] == '/' ? link : folderOf(path) + "/" + link;
    }
    errno = ELOOP;
    return false;
}

// A rename over the file would be refused: in a sticky folder (a /tmp) only the owner of
// the file or of the folder may take its name away, or root.
bool stickyAndForeign(const std::string& folder, const struct stat& file) {
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || (st.st_mode & S_ISVTX) == 0) return false;
    const uid_t me = ::geteuid();
    return me != 0 && file.st_uid != me && st.st_uid != me;
}

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

bool FileReplacement::begin(const std::string& path) {
    target_ = path;
    temp_.clear();
    inPlace_ = false;
    if (!followLinks(target_)) return false;
    struct stat st {};
    hadTarget_ = ::stat(target_.c_str(), &st) == 0;
    if (hadTarget_) {
        if (S_ISDIR(st.st_mode)) {
            errno = EISDIR;
            return false;
        }
        if (!S_ISREG(st.st_mode)) {
            errno = EINVAL;
            return false;
        }
        // Replacing goes through the folder; the file's own permission is what the user
        // set, and is respected as an open for writing would.
        if (::access(target_.c_str(), W_OK) != 0) return false;
        mode_ = st.st_mode & 07777;
        uid_ = st.st_uid;
        gid_ = st.st_gid;
        if (st.st_nlink > 1 || stickyAndForeign(folderOf(target_), st)) return openInPlace();
    } else {
        if (errno != ENOENT) return false;
        mode_ = 0666 & ~currentUmask();
    }
    std::string pattern = folderOf(target_) + "/." + nameOf(target_) + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) {
        // The folder takes no new name from this user; the file, which may be written,
        // still can be. On a read-only file system (EROFS) nothing can.
        if (hadTarget_ && (errno == EACCES || errno == EPERM)) return openInPlace();
        return false;
    }
    temp_ = pattern;
    return true;
}

bool FileReplacement::openInPlace() {
    do {
        fd_ = ::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOCTTY);
    } while (fd_ < 0 && errno == EINTR);
    inPlace_ = fd_ >= 0;
    return inPlace_;
}

bool FileReplacement::commit() {
    bool ok = ::fdatasync(fd_) == 0;
    int error = ok ? 0 : errno;
    if (inPlace_) {
        if (::close(fd_) != 0 && errno != EINTR && ok) {
            ok = false;
            error = errno;
        }
        fd_ = -1;
        errno = error;
        return ok;
    }
    if (ok && hadTarget_ && (uid_ != ::geteuid() || gid_ != ::getegid())) {
        // Another owner can only be given by root; the group by a member of it.
        if (::fchown(fd_, uid_, gid_) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), gid_) != 0) {
            // The new file stays this user's; it is still the file the user asked for.
        }
    }
    // After the chown, which clears the set-id bits.
    if (ok && ::fchmod(fd_, mode_) != 0) {
        ok = false;
        error = errno;
    }
    if (::close(fd_) != 0 && errno != EINTR && ok) {
        ok = false;
        error = errno;
    }
    fd_ = -1;
    if (ok && std::rename(temp_.c_str(), target_.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(temp_.c_str());
        errno = error;
        return false;
    }
    // The new name on disk too, so that a crash cannot bring the old file back.
    const int folder = ::open(folderOf(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder >= 0) {
        ::fsync(folder);
        ::close(folder);
    }
    return true;
}

void FileReplacement::abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!inPlace_ && !temp_.empty()) ::unlink(temp_.c_str());
}

}  // namespace host
