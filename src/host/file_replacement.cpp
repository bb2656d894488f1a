#include "host/file_replacement.h"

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

mode_t currentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

}  // namespace

bool FileReplacement::begin(const std::string& path) {
    target_ = path;
    if (!followLinks(target_)) return false;
    struct stat st{};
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
    } else {
        if (errno != ENOENT) return false;
        mode_ = 0666 & ~currentUmask();
    }
    std::string pattern = folderOf(target_) + "/." + nameOf(target_) + ".XXXXXX";
    fd_ = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd_ < 0) return false;
    temp_ = pattern;
    return true;
}

bool FileReplacement::commit() {
    bool ok = ::fdatasync(fd_) == 0;
    if (ok && hadTarget_ && (uid_ != ::geteuid() || gid_ != ::getegid())) {
        // Another owner can only be given by root; the group by a member of it.
        if (::fchown(fd_, uid_, gid_) != 0 && ::fchown(fd_, static_cast<uid_t>(-1), gid_) != 0) {
            // The new file stays this user's; it is still the file the user asked for.
        }
    }
    // After the chown, which clears the set-id bits.
    ok = ok && ::fchmod(fd_, mode_) == 0;
    if (::close(fd_) != 0 && errno != EINTR) ok = false;
    fd_ = -1;
    ok = ok && std::rename(temp_.c_str(), target_.c_str()) == 0;
    if (!ok) {
        ::unlink(temp_.c_str());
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
    if (!temp_.empty()) ::unlink(temp_.c_str());
}

}  // namespace host
