// The terminal of a session without a screen, on the real system and the device model:
// the message window's lines on one stream, the port's state and the transfers' ends on
// the other, each once, as plain text.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "host/headless/headless_terminal.h"
#include "sim/device58zz.h"
#include "sim/intel_hex.h"
#include "support/line_rig.h"
#include "support/scripted_pc.h"

using namespace testsupport;

namespace {

// A stream in memory, read back whole.
class Capture {
public:
    // Members are initialised in the order they are declared, so data_ and size_ already hold null
    // and 0 when open_memstream gets their addresses. With file_ declared first, their
    // initialisers would run later and overwrite what the stream had stored.
    Capture() : file_(open_memstream(&data_, &size_)) {}
    ~Capture() {
        // Closing brings data_ up to date one last time; the buffer then belongs to the caller, so
        // it is freed after the close and not before.
        std::fclose(file_);
        std::free(data_);
    }
    // The stream writes to the addresses of this object's own members, and a copy would close the
    // stream and free the buffer a second time.
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;
    std::FILE* file() { return file_; }
    std::string text() {
        // data_ and size_ are current only after a flush, and a later write may move the buffer,
        // so a copy of the text is returned.
        std::fflush(file_);
        return std::string(data_, size_);
    }
    std::vector<std::string> lines() {
        std::vector<std::string> out;
        const std::string all = text();
        size_t from = 0;
        // For "a\nb\n" the loop cuts at 1 and 3 and ends with from = 4, the size of the text; an
        // unfinished last line would leave from short of it.
        for (size_t nl; (nl = all.find('\n', from)) != std::string::npos; from = nl + 1)
            out.push_back(all.substr(from, nl - from));
        EXPECT_EQ(from, all.size()) << "every line ends with its line feed";
        return out;
    }

private:
    char* data_ = nullptr;
    size_t size_ = 0;
    std::FILE* file_;
};

long occurrences(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

// No escape sequence, no control character but the line feeds.
void expectPlain(const std::string& text) {
    // A failed ASSERT leaves this helper but not the test that called it. The cast to unsigned
    // keeps bytes from 0x80 up, as in UTF-8 text, from comparing as negative and being taken for
    // control characters.
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        ASSERT_TRUE(byte >= 0x20 || byte == '\n') << "control character " << int(byte) << " in:\n"
                                                  << text;
        ASSERT_NE(byte, 0x7F);
    }
}

// The order of the members matters: the streams exist before the terminal that writes to them, and
// the device before the rig that refers to it. Destruction runs the other way, so the rig is gone
// before the terminal it also shows its screen on.
struct Session {
    explicit Session(sim::DeviceSettings settings) : device(settings), rig(device) {
        rig.pc.files().writeFile("58ZZ", sampleMenu());
        rig.pc.files().writeFile("COM1DEF", defaultParamFile());
        rig.pc.terminal().alsoShowOn(&terminal);
    }
    // Shift-F9, the file's name, offset 0.
    void upload(const std::string& name, uint64_t at) {
        rig.pc.extended(kShiftF9, at);
        rig.pc.type(name + "\r0\r", at + ms(100));
    }

    Capture out, err;
    host::HeadlessTerminal terminal{out.file(), err.file()};
    sim::Device58zz device;
    LineRig rig;
};

std::string hexFile(size_t bytes) {
    std::vector<uint8_t> data(bytes);
    // The factor 7 is odd, so the pattern (3, 10, 17, ...) takes 256 different values before it
    // repeats.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 3);
    return sim::encodeIntelHex(data.data(), data.size());
}

TEST(HeadlessTerminal, AnUploadShowsTheWindowsLinesOnceAndItsEndOnTheOtherStream) {
    Session s(sim::followingDeviceSettings());
    const std::string file = hexFile(256);
    // Counted from the encoded text, so the end record is included, as it is in both messages
    // checked below.
    const long lines = std::count(file.begin(), file.end(), '\n');
    s.rig.pc.files().writeFile("part.hex", file);
    s.upload("part.hex", sec(4));
    EXPECT_EQ(s.rig.pc.run(sec(60)), ScriptedPc::kStillRunning);

    const std::vector<std::string> out = s.out.lines();
    EXPECT_EQ(occurrences(out, "58zz bereit  ROM-Typ 2764  Puffer 8 KB"), 1) << s.out.text();
    EXPECT_EQ(occurrences(out, "Welche Datei soll gesendet werden ? : part.hex"), 1)
        << s.out.text();
    EXPECT_EQ(
        occurrences(out, "Transfer von part.hex nach " + std::to_string(lines) + " Zeilen beendet"),
        1)
        << s.out.text();
    const std::vector<std::string> err = s.err.lines();
    // The bytes reported are those of the hex text, not the 256 data bytes it encodes.
    const std::string end = "58zz-pc: upload part.hex: " + std::to_string(lines) + " lines, " +
                            std::to_string(file.size()) + " bytes, ended normally";
    EXPECT_EQ(occurrences(err, end), 1) << s.err.text();
    ASSERT_FALSE(err.empty());
    EXPECT_EQ(err.front().rfind("58zz-pc: ", 0), 0u);
    EXPECT_NE(err.front().find(": connected"), std::string::npos) << s.err.text();
    EXPECT_NE(err.front().find(" 8N1"), std::string::npos) << "named with the line's settings:\n"
                                                           << s.err.text();
    expectPlain(s.out.text());
    expectPlain(s.err.text());
    EXPECT_TRUE(s.terminal.exitLines().empty());
}

TEST(HeadlessTerminal, ALineLostMidUploadIsSaidOnceAndAtTheEnd) {
    sim::DeviceSettings settings = sim::followingDeviceSettings();
    settings.faults.powerOffAfterBytes = 300;  // power goes off, and stays off
    Session s(settings);
    // 512 data bytes need at least 1024 hex digits, so the cut after 300 bytes falls inside the
    // file.
    s.rig.pc.files().writeFile("part.hex", hexFile(512));
    s.upload("part.hex", sec(4));
    EXPECT_EQ(s.rig.pc.run(sec(60)), ScriptedPc::kStillRunning);

    const std::vector<std::string> err = s.err.lines();
    // Matches on the prefix alone, whatever the outcome named after it, so an additional "ended
    // normally" line would raise the count to 2.
    const long ends = std::count_if(err.begin(), err.end(), [](const std::string& line) {
        return line.rfind("58zz-pc: upload part.hex: ", 0) == 0;
    });
    EXPECT_EQ(ends, 1) << s.err.text();
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [](const std::string& line) {
        return line.rfind("58zz-pc: upload part.hex: ", 0) == 0 &&
               line.find("INCOMPLETE, connection lost") != std::string::npos;
    })) << s.err.text();
    // The device's DSR went off: the port's state changed, and is said.
    EXPECT_TRUE(std::any_of(err.begin(), err.end(), [](const std::string& line) {
        return line.find("DSR") != std::string::npos;
    })) << s.err.text();
    EXPECT_EQ(occurrences(s.out.lines(), "Keine Verbindung zum 58zz"), 1) << s.out.text();
    const std::vector<std::string> exit = s.terminal.exitLines();
    EXPECT_TRUE(std::any_of(exit.begin(), exit.end(), [](const std::string& line) {
        return line.find("the last transfer ended incomplete") != std::string::npos;
    }));
    expectPlain(s.out.text());
    expectPlain(s.err.text());
}

TEST(HeadlessTerminal, TheEndLineNamesEachEnd) {
    pc::TransferProgress t;
    t.phase = pc::TransferProgress::Phase::Ended;
    t.file = "PART.HEX";
    t.lines = 201;
    t.bytes = 8812;
    // Neither upload nor end has been set yet: a fresh TransferProgress describes an upload that
    // ended normally.
    EXPECT_EQ(host::HeadlessTerminal::transferEndLine(t),
              "upload PART.HEX: 201 lines, 8812 bytes, ended normally");
    t.upload = false;
    // A count of 1 checks the singular forms, "1 line, 1 byte".
    t.lines = 1;
    t.bytes = 1;
    t.end = pc::TransferEnd::FileError;
    t.reason = "No space left on device";
    EXPECT_EQ(host::HeadlessTerminal::transferEndLine(t),
              "download PART.HEX: 1 line, 1 byte, INCOMPLETE, file error: No space left on device");
}

}  // namespace
