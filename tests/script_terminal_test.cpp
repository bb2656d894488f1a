// The scripted session's engine on the scripted PC with the device model behind a 9600-baud
// simulated line, in virtual time: the script plays the operator through the real start-up
// and terminal loop, and the session ends through the system's own exit.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host/script/script_keys.h"
#include "host/script/script_terminal.h"
#include "sim/device58zz.h"
#include "sim/intel_hex.h"
#include "support/line_rig.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// The sample menu as the package installs it: the message window's margins are blank.
std::string sampleMenuFile() {
    std::FILE* f = std::fopen(ZZ_SAMPLE_MENU, "rb");
    std::string bytes;
    if (f == nullptr) return bytes;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) bytes.append(buffer, n);
    std::fclose(f);
    return bytes;
}

// A session's PC, device and script; wait: the device wait in seconds.
struct ScriptRig {
    explicit ScriptRig(uint64_t wait = 20, bool plugged = true)
        : line(clock, device),
          pc(plugged ? static_cast<pc::SerialPort*>(&line) : nullptr),
          script(pc.terminal(), pc.clock(), sec(wait),
                 [this](const std::string& l) { printed.push_back(l); }) {
        clock.target = &pc.clock();
        pc.files().writeFile("58ZZ", sampleMenuFile());
        std::string params = defaultParamFile();
        params.replace(0, 3, "2580");  // 9600 baud
        pc.files().writeFile("COM1DEF", params);
        pc.wrapTerminal(script);
    }

    // Runs the script until the session ends; the system's own status, or kStillRunning.
    int run(const std::string& lua, uint64_t until = sec(120)) {
        std::string error;
        EXPECT_TRUE(script.loadText("t.lua", lua, {"one", "two"}, error)) << error;
        return pc.run(until);
    }
    std::string errors() {
        std::string all;
        for (const std::string& l : script.takeErrorLines()) all += l + "\n";
        return all;
    }

    sim::Device58zz device{sim::followingDeviceSettings()};
    ClockRef clock;
    sim::SimulatedLine line;
    ScriptedPc pc;
    std::vector<std::string> printed;
    host::ScriptTerminal script;
};

TEST(ScriptKeys, NamesOfTheKeyTable) {
    struct Case {
        const char* name;
        uint8_t ascii, scan;
    };
    const Case cases[] = {{"F1", 0, 0x3B},        {"F10", 0, 0x44},    {"Shift-F9", 0, 0x5C},
                          {"Shift-F10", 0, 0x5D}, {"Alt-F9", 0, 0x70}, {"Alt-F10", 0, 0x71},
                          {"Enter", 0x0D, 0x1C},  {"Esc", 0x1B, 0x01}, {"Backspace", 0x08, 0x0E},
                          {"A", 'A', 0}};
    for (const Case& c : cases) {
        pc::Key key;
        ASSERT_TRUE(host::scriptKey(c.name, key)) << c.name;
        EXPECT_EQ(key.ascii, c.ascii) << c.name;
        EXPECT_EQ(key.scan, c.scan) << c.name;
    }
    pc::Key key;
    for (const char* bad : {"F11", "f1", "Shift-F1", "", "AB", "\x01"})
        EXPECT_FALSE(host::scriptKey(bad, key)) << bad;
}

TEST(ScriptTerminal, KeysReachTheDeviceAndExpectMatchesAcrossALineEnd) {
    ScriptRig rig;
    // F3's label is echoed on one line, the device's list follows on the next.
    const int status = rig.run(R"lua(
        print(arg[0], arg[1], ...)
        zz.key("F3")
        print(zz.expect("Rom%-Type\nROM%-Typ  1=(%d+)  2=(%d+)"))
        zz.type("4")
        print(zz.expect("ROM%-Typ (%d+)  Puffer"))
        local rows = zz.screen()
        print(#rows, rows[24])
        print(zz.status())
    )lua");
    EXPECT_EQ(status, 0);
    ASSERT_TRUE(rig.script.finished());
    EXPECT_EQ(rig.script.exitStatus(), host::kScriptEndedNormally) << rig.errors();
    ASSERT_EQ(rig.printed.size(), 5u) << rig.errors();
    EXPECT_EQ(rig.printed[0], "t.lua\tone\tone\ttwo");
    EXPECT_EQ(rig.printed[1], "2716\t2732");
    EXPECT_EQ(rig.printed[2], "27128");
    // The sample menu's key line; the screen is cleared by the exit since.
    EXPECT_EQ(rig.printed[3],
              "25\t Ohne F-Tasten: Esc 1..9,0 = F1..F10   Esc u Upload  Esc d Download");
    EXPECT_NE(rig.printed[4].find("connected"), std::string::npos) << rig.printed[4];
    EXPECT_EQ(rig.device.romType().name, std::string("27128"));
}

TEST(ScriptTerminal, ExpectGivesNilAtItsTimeOutAndTheTextAfterItStillCounts) {
    ScriptRig rig;
    const int status = rig.run(R"lua(
        zz.sleep(1)
        print(zz.expect("never shown", 3))
        zz.key("F5")
        print(zz.expect("bereit"))
        os.exit(0)
    )lua");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.script.exitStatus(), 0) << rig.errors();
    EXPECT_EQ(rig.printed, (std::vector<std::string>{"nil", "bereit"}));
    // Start-up (2 s banner), the device's answer, 1 s, the 3 s time-out: no sooner.
    EXPECT_GE(rig.pc.now(), sec(6));
    EXPECT_LT(rig.pc.now(), sec(9));
}

TEST(ScriptTerminal, ALuaErrorEndsTheSessionWithStatus4NamingFileAndLine) {
    struct Case {
        const char* lua;
        const char* error;
    };
    const Case cases[] = {
        {"zz.key('F5')\nlocal x = nil + 1\n", "t.lua:2: attempt to perform arithmetic"},
        {"\n\nzz.key('F11')\n", "t.lua:3: zz.key: no key is named 'F11'"},
        {"zz.expect('(')\n", "t.lua:1: zz.expect: unfinished capture"},
        {"error('given up')\n", "t.lua:1: given up"},
        {"zz.type('A\\u{4E00}')\n", "t.lua:1: zz.type: U+4E00 is no key of the PC keyboard"},
        // A wait inside a coroutine of the script's own would be taken by that coroutine;
        // coroutine.wrap names where it was resumed before the error's own place.
        {"coroutine.wrap(function()\n zz.sleep(1)\nend)()\n",
         "t.lua:1: t.lua:2: zz.sleep waits for the system"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lua);
        ScriptRig rig;
        EXPECT_EQ(rig.run(c.lua), 0);
        EXPECT_EQ(rig.script.exitStatus(), host::kScriptFailed);
        const std::string errors = rig.errors();
        EXPECT_NE(errors.find(std::string("58zz-pc: script error: ") + c.error), std::string::npos)
            << errors;
    }
}

TEST(ScriptTerminal, OsExitEndsTheSessionThroughTheSystemsExitEvenInsidePcall) {
    ScriptRig rig;
    const int status = rig.run("print(pcall(os.exit, 6))\nprint('after')\n");
    EXPECT_EQ(status, 0);  // the system's own orderly exit
    EXPECT_EQ(rig.script.exitStatus(), 6);
    EXPECT_TRUE(rig.printed.empty());
    // Its exit put the receive vector back.
    EXPECT_NE(rig.pc.machine().vector(0x0C).segment, 0x1000);
}

TEST(ScriptTerminal, ADeviceThatIsNotThereEndsTheSessionWithStatus5AfterTheWait) {
    ScriptRig rig(3, false);  // nothing plugged in: DSR off, the system sends nothing
    EXPECT_EQ(rig.run("print('never')"), 0);
    EXPECT_EQ(rig.script.exitStatus(), host::kScriptDeviceNotReady);
    EXPECT_TRUE(rig.printed.empty());
    EXPECT_NE(rig.errors().find("58zz-pc: the device was not ready within 3 s"), std::string::npos);
    EXPECT_GE(rig.pc.now(), sec(3));
    EXPECT_LT(rig.pc.now(), sec(5));
}

TEST(ScriptTerminal, UploadAndDownloadGoThroughTheSystemsDialogs) {
    ScriptRig rig;
    rig.device.settings().romType = 0;  // a 2716: a short download
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
    const std::string hex = sim::encodeIntelHex(data.data(), data.size());
    rig.pc.files().writeFile("rom.hex", hex);
    const int status = rig.run(R"lua(
        local up = zz.upload("rom.hex", 0x100)
        print(up.ok, up.ended, up.lines, up.bytes, up.message)
        local missing = zz.upload("none.hex")
        print(missing.ok, missing.ended)
        local down = zz.download("back.hex")
        print(down.ok, down.ended, down.lines > 0, down.message)
    )lua");
    EXPECT_EQ(status, 0);
    EXPECT_EQ(rig.script.exitStatus(), 0) << rig.errors();
    ASSERT_EQ(rig.printed.size(), 3u) << rig.errors();
    size_t records = 0;
    for (char c : hex) records += c == '\n';
    EXPECT_EQ(rig.printed[0], "true\tnormal\t" + std::to_string(records) + "\t" +
                                  std::to_string(hex.size()) + "\tTransfer von rom.hex nach " +
                                  std::to_string(records) + " Zeilen beendet");
    EXPECT_EQ(rig.printed[1], "false\tread error");
    EXPECT_EQ(rig.printed[2], "true\tnormal\ttrue\tDatei geschlossen.");
    for (size_t i = 0; i < data.size(); ++i)
        ASSERT_EQ(rig.device.buffer()[0x100 + i], data[i]) << i;
    // The download is the device's data from its first byte: the device's answer to the
    // upload ("o.k.", its prompt) had come before the download began.
    const std::string back = rig.pc.files().readFile("back.hex");
    EXPECT_EQ(back.rfind(":10000000", 0), 0u) << back.substr(0, 80);
    const std::string moved = sim::encodeIntelHex(data.data(), 16, 0x100);
    EXPECT_NE(back.find(moved.substr(0, moved.find('\r'))), std::string::npos);
}

}  // namespace
