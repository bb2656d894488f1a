// Where 58zz-pc's own files are found: the menu file 58ZZ and the parameter file COM1DEF
// are looked for in the current folder first, then in the user's configuration folder,
// and the menu last among the installed samples. In each folder the exact name wins; a
// name that differs only in case (58zz, com1def) is taken when the exact one is missing,
// as DOS would. Every other name (the transfer files) is used exactly as given.
#pragma once

#include <string>
#include <vector>

namespace host {

class FileLookup {
public:
    struct Entry {
        std::string name;                  // as the system names the file: "58ZZ"
        std::vector<std::string> folders;  // in the order looked in; "." is the current one
    };

    FileLookup() = default;
    explicit FileLookup(std::vector<Entry> entries) : entries_(std::move(entries)) {}

    // The path of the file that stands for name: for a name of the lookup, the first file
    // (no directory) found in its folders; for any other name, or when none is found, the
    // name as given, which then names a file in the current folder.
    std::string resolve(const std::string& name) const;
    // True when resolve finds a file for a name of the lookup.
    bool found(const std::string& name) const;
    // The folders looked in for name; empty for a name that is not the lookup's.
    std::vector<std::string> folders(const std::string& name) const;
    // The folders looked in for name, for a message: "/home/u/work, /home/u/.config/58zz-pc
    // or /usr/share/58zz-pc", the current folder by its full name.
    std::string placesText(const std::string& name) const;

private:
    const Entry* entry(const std::string& name) const;
    // The path of the file called name, or one whose name differs only in case, in
    // folder; "" when there is none.
    static std::string findIn(const std::string& folder, const std::string& name);

    std::vector<Entry> entries_;
};

// The folder of 58zz-pc's own configuration: $XDG_CONFIG_HOME/58zz-pc when that is an
// absolute path, else $HOME/.config/58zz-pc; "" when neither is known.
std::string configFolder(const char* xdgConfigHome, const char* home);

// The installed sample folder of a program at executablePath (the real path of the
// running program): <prefix>/<dataDir>/58zz-pc when the program stands in
// <prefix>/<binDir> and that folder exists, so that a package under /usr or an
// installation under any prefix finds its own samples; else fallback (the folder of the
// prefix the program was configured for: a program run from its build tree, or one
// copied elsewhere). binDir and dataDir are the install's relative folders ("bin",
// "share"); an absolute one gives the fallback.
std::string sampleFolder(const std::string& executablePath, const std::string& binDir,
                         const std::string& dataDir, const std::string& fallback);

// <prefix>/<relative> for a program at executablePath that stands in <prefix>/<binDir>
// (binDir relative, as "bin"); "" when it stands elsewhere.
std::string installedPath(const std::string& executablePath, const std::string& binDir,
                          const std::string& relative);

// The real path of the running program (/proc/self/exe); "" when it cannot be read.
std::string runningExecutable();

// 58ZZ in ".", the configuration folder and dataFolder; COM1DEF in "." and the
// configuration folder. Empty folders are left out.
FileLookup programFileLookup(const std::string& configFolder, const std::string& dataFolder);

}  // namespace host
