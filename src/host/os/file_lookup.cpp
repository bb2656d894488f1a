/*
 * Finds the program's files by trying an ordered list of folders for a name, and works out which
 * folders those are from the environment and from where the executable stands. programFileLookup
 * builds the table, and resolve walks a name's folders through findIn until one gives a file.
 * Nothing is cached: each question looks at the disk again, so an answer can change while the
 * program runs. Failures come back as an empty string, a fallback or the name itself, not as
 * exceptions or messages.
 */
#include "host/os/file_lookup.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

namespace host {

namespace {

// folder must not be empty, because back() reads its last character. A file in "." keeps its bare
// name, so "." and "58ZZ" give "58ZZ", not "./58ZZ".
std::string joined(const std::string& folder, const std::string& name) {
    if (folder == ".") return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

// A file of that path that is no directory (a link to one included).
bool isFile(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

bool isFolder(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The folder that holds path, without a trailing slash ("" for one at the root).
std::string parentOf(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash);
}

// rest is folder without its trailing folders tail ("/usr/bin" less "bin" is "/usr", "/bin"
// less "bin" is ""); false when folder does not end in them.
bool strippedOf(const std::string& folder, std::string tail, std::string& rest) {
    while (!tail.empty() && tail.back() == '/') tail.pop_back();
    if (tail.empty() || tail.front() == '/') return false;
    // The extra character is the slash before tail, read below as folder[cut - 1]. With "/usr/bin"
    // and "bin", cut is 5 and rest becomes "/usr"; "/usr/sbin" also ends in "bin", but has an 's'
    // before it and is refused.
    if (folder.size() < tail.size() + 1) return false;
    const size_t cut = folder.size() - tail.size();
    if (folder.compare(cut, std::string::npos, tail) != 0 || folder[cut - 1] != '/') return false;
    rest = folder.substr(0, cut - 1);
    return true;
}

}  // namespace

const FileLookup::Entry* FileLookup::entry(const std::string& name) const {
    for (const Entry& e : entries_) {
        if (e.name == name) return &e;
    }
    return nullptr;
}

std::string FileLookup::findIn(const std::string& folder, const std::string& name) {
    const std::string exact = joined(folder, name);
    if (isFile(exact)) return exact;
    // The folder is read only when the exact name is no file there. One that cannot be opened
    // counts as holding nothing, so resolve goes on to the next.
    DIR* dir = ::opendir(folder.c_str());
    if (dir == nullptr) return "";
    // Of several names that differ only in case, the first in byte order, so that the
    // same folder always gives the same file.
    std::string best;
    while (const dirent* d = ::readdir(dir)) {
        if (::strcasecmp(d->d_name, name.c_str()) != 0) continue;
        const std::string candidate = joined(folder, d->d_name);
        if (isFile(candidate) && (best.empty() || candidate < best)) best = candidate;
    }
    ::closedir(dir);
    return best;
}

// Folder order outranks spelling: "58zz" in an earlier folder wins over "58ZZ" in a later one.
std::string FileLookup::resolve(const std::string& name) const {
    const Entry* e = entry(name);
    if (e == nullptr) return name;
    for (const std::string& folder : e->folders) {
        std::string path = findIn(folder, name);
        if (!path.empty()) return path;
    }
    return name;
}

bool FileLookup::found(const std::string& name) const {
    // resolve also returns the bare name when it finds nothing, so its result has to be tested
    // again.
    return entry(name) != nullptr && isFile(resolve(name));
}

std::vector<std::string> FileLookup::folders(const std::string& name) const {
    const Entry* e = entry(name);
    return e == nullptr ? std::vector<std::string>{} : e->folders;
}

std::string FileLookup::placesText(const std::string& name) const {
    const std::vector<std::string> list = folders(name);
    std::string text;
    for (size_t i = 0; i < list.size(); ++i) {
        // Three folders read "a, b or c", two read "a or b".
        if (i > 0) text += i + 1 == list.size() ? " or " : ", ";
        std::string folder = list[i];
        if (folder == ".") {
            char cwd[4096];
            folder = ::getcwd(cwd, sizeof cwd) != nullptr ? cwd : "the current folder";
        }
        text += folder;
    }
    return text;
}

std::string configFolder(const char* xdgConfigHome, const char* home) {
    // A relative XDG_CONFIG_HOME is to be ignored, as the base directory rules say.
    if (xdgConfigHome != nullptr && xdgConfigHome[0] == '/') {
        return std::string(xdgConfigHome) + "/58zz-pc";
    }
    if (home != nullptr && home[0] != '\0') return std::string(home) + "/.config/58zz-pc";
    return "";
}

std::string installedPath(const std::string& executablePath, const std::string& binDir,
                          const std::string& relative) {
    std::string prefix;
    if (executablePath.empty() || executablePath.front() != '/' || relative.empty() ||
        relative.front() == '/' || !strippedOf(parentOf(executablePath), binDir, prefix))
        return "";
    // An empty prefix means the root: "/bin/58zz-pc" with "bin" and "share" gives "/share".
    return joined(prefix.empty() ? "/" : prefix, relative);
}

std::string sampleFolder(const std::string& executablePath, const std::string& binDir,
                         const std::string& dataDir, const std::string& fallback) {
    if (dataDir.empty() || dataDir.front() == '/') return fallback;
    const std::string folder = installedPath(executablePath, binDir, dataDir + "/58zz-pc");
    return !folder.empty() && isFolder(folder) ? folder : fallback;
}

std::string runningExecutable() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    // readlink cuts a long path without an error and adds no final zero, so a result that fills
    // the space is taken as cut and refused.
    if (length <= 0 || static_cast<size_t>(length) >= sizeof path - 1) return "";
    return std::string(path, static_cast<size_t>(length));
}

FileLookup programFileLookup(const std::string& configFolder, const std::string& dataFolder) {
    std::vector<std::string> menu{"."};
    std::vector<std::string> params{"."};
    if (!configFolder.empty()) {
        menu.push_back(configFolder);
        params.push_back(configFolder);
    }
    if (!dataFolder.empty()) menu.push_back(dataFolder);
    return FileLookup({{"58ZZ", menu}, {"COM1DEF", params}});
}

}  // namespace host
