#include "host/net/net_module_loader.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_file_system.h"

namespace {

namespace fs = std::filesystem;

TEST(NetModuleLoaderTest, TheModuleIsBesideTheProgramOrInItsInstallation) {
    testsupport::TestFileSystem files;
    const std::string root = files.folder();
    for (const char* path : {"build/m.so", "usr/lib/58zz-pc/m.so", "usr/bin/m.so/x"}) {
        fs::create_directories(fs::path(files.path(path)).parent_path());
        files.writeFile(path, "x");
    }
    struct Case {
        std::string exe, binDir, libDir, expected;
    };
    const std::vector<Case> cases = {
        // The build tree: beside the program.
        {root + "/build/58zz-pc", "bin", "lib", root + "/build/m.so"},
        // Installed under any prefix: <prefix>/<libDir>/58zz-pc (here a folder of that
        // name beside the program is no module).
        {root + "/usr/bin/58zz-pc", "bin", "lib", root + "/usr/lib/58zz-pc/m.so"},
        {root + "/opt/bin/58zz-pc", "bin", "lib64", root + "/opt/lib64/58zz-pc/m.so"},
        // An absolute libDir as it stands.
        {root + "/usr/bin/58zz-pc", "bin", "/opt/lib", "/opt/lib/58zz-pc/m.so"},
        // Neither: beside the program, where the message will say it is missing.
        {root + "/home/58zz-pc", "bin", "lib", root + "/home/m.so"},
        // No path, or not an absolute one: none, never a bare name to search for.
        {"", "bin", "lib", ""},
        {"usr/bin/58zz-pc", "bin", "lib", ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(host::netModulePath(c.exe, c.binDir, c.libDir, "m.so"), c.expected) << c.exe;
}

TEST(NetModuleLoaderTest, OnlyAModuleOfThisBuildIsTaken) {
    testsupport::TestFileSystem files;
    files.writeFile("text.so", "not a shared object");
    struct Case {
        std::string path;
        std::vector<std::string> says;  // parts of the message
    };
    const std::vector<Case> cases = {
        {"", {"the program's own path is not known"}},
        {"58zz-pc-net.so", {"the program's own path is not known"}},  // no search by name
        {files.path("missing.so"),
         {"the network port module cannot be loaded: ", "missing.so", "No such file"}},
        {files.path("text.so"), {"the network port module cannot be loaded: ", "text.so"}},
        {FOREIGN_NET_MODULE,
         {"is a network port module of another build (58zz-pc 0.0.1, another build; this program: ",
          host::kNetModuleBuild, "): install the program and its module from the same build"}},
    };
    for (const Case& c : cases) {
        std::string error;
        EXPECT_EQ(host::loadNetModule(c.path, error), nullptr) << c.path;
        for (const std::string& part : c.says)
            EXPECT_NE(error.find(part), std::string::npos) << c.path << ": " << error;
    }
#ifdef NET_MODULE
    std::string error;
    const host::NetModuleEntry* entry = host::loadNetModule(NET_MODULE, error);
    ASSERT_NE(entry, nullptr) << error;
    EXPECT_STREQ(entry->build, host::kNetModuleBuild);
    EXPECT_NE(entry->open, nullptr);
#endif
}

}  // namespace
