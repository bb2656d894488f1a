/*
 * Carries file calls to the host's file system inside a private temporary folder, and makes reads,
 * writes and closes fail or stall when a test asks for it. Names are resolved against the folder
 * first. Opening a file counts it and notes handles that may write; closing or discarding undoes
 * both. Writes draw on two byte budgets, one for stalls and one for a full disk, where a negative
 * budget means no limit.
 */
#include "support/test_file_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace testsupport {

TestFileSystem::TestFileSystem(pc::Clock* clock) : real_(host::FileLookup{}, clock) {
    // mkdtemp puts the folder's name in place of the six X, so the pattern has to be a writable
    // array.
    char pattern[] = "/tmp/58zz-test-XXXXXX";
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("mkdtemp failed");
    folder_ = pattern;
}

TestFileSystem::~TestFileSystem() {
    std::error_code ec;
    // Undo read-only modes a test set, so that everything can go.
    for (auto& entry : std::filesystem::recursive_directory_iterator(folder_, ec))
        std::filesystem::permissions(entry.path(), std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(folder_, ec);
}

std::string TestFileSystem::resolve(const char* name) const {
    if (name[0] == '/') return name;
    return folder_ + "/" + name;
}

void TestFileSystem::writeFile(const std::string& name, const std::string& bytes) const {
    std::ofstream out(path(name), std::ios::binary);
    out << bytes;
}

std::string TestFileSystem::readFile(const std::string& name) const {
    std::ifstream in(path(name), std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool TestFileSystem::has(const std::string& name) const {
    return std::filesystem::exists(path(name));
}

int TestFileSystem::open(const char* name, pc::FileMode mode) {
    const int handle = real_.open(resolve(name).c_str(), mode);
    if (handle < 0) {
        lastError_ = real_.lastError();
        return -1;
    }
    if (mode != pc::FileMode::Read) written_.insert(handle);
    ++open_;
    return handle;
}

long TestFileSystem::read(int handle, uint8_t* buffer, size_t count) {
    blocked_ = stallReads_;
    if (stallReads_) return -1;
    const long n = real_.read(handle, buffer, count);
    // Having nothing to read yet is no error: the old error text stays.
    if (n < 0 && !real_.blocked(handle)) lastError_ = real_.lastError();
    return n;
}

long TestFileSystem::write(int handle, const uint8_t* buffer, size_t count) {
    blocked_ = false;
    // With 10 bytes of budget, a write of 4 leaves 6; a write of 8 then passes 6 on and reports a
    // stall, and the next one gets -1.
    if (stallBudget_ >= 0 && static_cast<long>(count) > stallBudget_) {
        blocked_ = true;
        if (stallBudget_ == 0) return -1;
        const long done = real_.write(handle, buffer, static_cast<size_t>(stallBudget_));
        if (done > 0) stallBudget_ -= done;
        return done;
    }
    if (stallBudget_ >= 0) stallBudget_ -= static_cast<long>(count);
    size_t allowed = count;
    // With 10 bytes left, a write of 12 stores 10 and returns 10; the next returns 0, not -1. The
    // disk-full text is set before the host writes, so an error of the host's own replaces it.
    if (writeBudget_ >= 0 && static_cast<long>(count) > writeBudget_)
        allowed = static_cast<size_t>(writeBudget_);
    if (allowed < count) lastError_ = std::strerror(ENOSPC);
    if (allowed == 0 && count > 0) return 0;
    const long done = real_.write(handle, buffer, allowed);
    if (done < static_cast<long>(allowed)) lastError_ = real_.lastError();
    if (done < 0) return -1;
    if (writeBudget_ >= 0) writeBudget_ -= done;
    return done;
}

bool TestFileSystem::close(int handle) {
    // The handle is forgotten on either way out, since the host may give the same number to a file
    // opened later for reading.
    const bool written = written_.erase(handle) > 0;
    --open_;
    // A close that fails has not made the data safe: a replacement is not put in place.
    if (written && failCloses_) {
        real_.discard(handle);
        lastError_ = std::strerror(EIO);
        return false;
    }
    const bool ok = real_.close(handle);
    if (!ok) lastError_ = real_.lastError();
    return ok;
}

bool TestFileSystem::discard(int handle) {
    written_.erase(handle);
    --open_;
    return real_.discard(handle);
}

bool TestFileSystem::exists(const char* name) { return real_.exists(resolve(name).c_str()); }

bool TestFileSystem::remove(const char* name) { return ::unlink(resolve(name).c_str()) == 0; }

bool TestFileSystem::rename(const char* from, const char* to) {
    return ::rename(resolve(from).c_str(), resolve(to).c_str()) == 0;
}

}  // namespace testsupport
