#include "host/os/file_lookup.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "host/os/posix_file_system.h"
#include "support/test_file_system.h"

namespace {

namespace fs = std::filesystem;

// Three folders of the test's own standing for the current folder, the configuration
// folder and the installed samples.
class FileLookupTest : public ::testing::Test {
protected:
    std::string folder(const char* name) const { return files_.path(name); }
    void put(const std::string& path, const std::string& text = "x") const {
        fs::create_directories(fs::path(files_.path(path)).parent_path());
        files_.writeFile(path, text);
    }
    host::FileLookup lookup() const {
        return host::FileLookup({{"58ZZ", {folder("cwd"), folder("config"), folder("share")}},
                                 {"COM1DEF", {folder("cwd"), folder("config")}}});
    }
    // The found path, relative to the test's folder.
    std::string found(const std::string& name) const {
        const std::string path = lookup().resolve(name);
        return path.rfind(files_.folder(), 0) == 0 ? path.substr(files_.folder().size() + 1) : path;
    }

    testsupport::TestFileSystem files_;
};

TEST_F(FileLookupTest, FolderByFolderTheExactNameFirstThenAnyCase) {
    struct Case {
        const char* name;
        std::vector<const char*> files;  // made before the lookup; a name ending in / is a folder
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"58ZZ", {}, "58ZZ"},  // none anywhere: the name as given, in the current folder
        {"58ZZ", {"share/58ZZ"}, "share/58ZZ"},
        {"58ZZ", {"share/58ZZ", "config/58ZZ"}, "config/58ZZ"},
        {"58ZZ", {"share/58ZZ", "config/58ZZ", "cwd/58ZZ"}, "cwd/58ZZ"},
        {"58ZZ", {"cwd/58zz", "config/58ZZ"}, "cwd/58zz"},
        {"58ZZ", {"cwd/58zz", "cwd/58ZZ"}, "cwd/58ZZ"},
        {"58ZZ", {"cwd/58zz", "cwd/58Zz"}, "cwd/58Zz"},       // several: the first in byte order
        {"58ZZ", {"cwd/58ZZ/", "share/58zz"}, "share/58zz"},  // a folder is no menu file
        {"COM1DEF", {"config/com1def"}, "config/com1def"},
        {"COM1DEF", {"share/COM1DEF"}, "COM1DEF"},   // the samples hold no parameters for use
        {"58zz", {"cwd/58ZZ"}, "58zz"},              // not the system's name: used as given
        {"DATA.HEX", {"cwd/data.hex"}, "DATA.HEX"},  // transfer files stay exact
    };
    for (const Case& c : cases) {
        fs::remove_all(files_.folder());
        fs::create_directories(files_.folder());
        for (std::string file : c.files) {
            if (file.back() == '/') fs::create_directories(files_.path(file));
            else put(file);
        }
        EXPECT_EQ(found(c.name), c.expected) << c.name << " with " << c.files.size() << " files";
    }
}

TEST_F(FileLookupTest, TheFileSystemReadsAndReplacesTheFileFound) {
    put("config/com1def", "old");
    put("share/58ZZ", "menu");
    host::PosixFileSystem system(lookup());
    EXPECT_TRUE(system.exists("58ZZ"));
    EXPECT_TRUE(system.exists("COM1DEF"));
    const int menu = system.open("58ZZ", pc::FileMode::Read);
    ASSERT_GE(menu, 0);
    uint8_t buffer[16];
    EXPECT_EQ(system.read(menu, buffer, sizeof buffer), 4);
    system.close(menu);

    // Saved back where it was found.
    const int params = system.open("COM1DEF", pc::FileMode::Replace);
    ASSERT_GE(params, 0);
    EXPECT_EQ(system.write(params, reinterpret_cast<const uint8_t*>("new"), 3), 3);
    EXPECT_TRUE(system.close(params));
    EXPECT_EQ(files_.readFile("config/com1def"), "new");
    EXPECT_FALSE(fs::exists(folder("cwd/COM1DEF")));
}

TEST(ConfigFolderTest, FollowsTheBaseDirectoryRules) {
    EXPECT_EQ(host::configFolder("/x/conf", "/home/u"), "/x/conf/58zz-pc");
    EXPECT_EQ(host::configFolder("relative", "/home/u"), "/home/u/.config/58zz-pc");
    EXPECT_EQ(host::configFolder("", "/home/u"), "/home/u/.config/58zz-pc");
    EXPECT_EQ(host::configFolder(nullptr, "/home/u"), "/home/u/.config/58zz-pc");
    EXPECT_EQ(host::configFolder(nullptr, nullptr), "");
    const host::FileLookup plain = host::programFileLookup("/c", "/usr/share/58zz-pc");
    EXPECT_EQ(plain.folders("58ZZ"), (std::vector<std::string>{".", "/c", "/usr/share/58zz-pc"}));
    EXPECT_EQ(plain.folders("COM1DEF"), (std::vector<std::string>{".", "/c"}));
    EXPECT_TRUE(plain.folders("other").empty());
}

}  // namespace

TEST_F(FileLookupTest, TheSampleFolderIsTheOneBesideTheRunningProgram) {
    put("usr/share/58zz-pc/58ZZ");
    put("opt/x/data/58zz-pc/58ZZ");
    const std::string root = files_.folder();
    struct Case {
        std::string exe, binDir, dataDir, expected;
    };
    const std::vector<Case> cases = {
        {root + "/usr/bin/58zz-pc", "bin", "share", root + "/usr/share/58zz-pc"},
        {root + "/opt/x/sbin/tools/58zz-pc", "sbin/tools/", "data", root + "/opt/x/data/58zz-pc"},
        // Not standing in the install's bin folder: a build tree, an odd name like it.
        {root + "/build/58zz-pc", "bin", "share", "FALLBACK"},
        {root + "/usr/xbin/58zz-pc", "bin", "share", "FALLBACK"},
        // In a bin folder with no samples beside it (a program copied to ~/bin).
        {root + "/home/bin/58zz-pc", "bin", "share", "FALLBACK"},
        // Absolute install folders, no path, a relative path.
        {root + "/usr/bin/58zz-pc", root + "/usr/bin", "share", "FALLBACK"},
        {root + "/usr/bin/58zz-pc", "bin", root + "/usr/share", "FALLBACK"},
        {"", "bin", "share", "FALLBACK"},
        {"usr/bin/58zz-pc", "bin", "share", "FALLBACK"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(host::sampleFolder(c.exe, c.binDir, c.dataDir, "FALLBACK"), c.expected) << c.exe;
    }
    // The program under test is a real path that /proc names.
    EXPECT_EQ(host::runningExecutable().front(), '/');
}
