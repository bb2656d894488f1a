// Round trips through the device model on the scripted PC: an Intel HEX file goes up with
// the S6 upload, the device's buffer comes back with the S8 download, over a 9600-baud
// simulated line in virtual time, clean and with each of the device's faults. Whatever
// the fault, what the device holds is what the PC sent, what the PC stores is what the
// device put on the line, and every end shows its own message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/key_codes.h"
#include "params/line_params.h"
#include "serial/line_setup.h"
#include "serial/receive_ring.h"
#include "sim/device58zz.h"
#include "sim/intel_hex.h"
#include "sim/simulated_line.h"
#include "support/line_rig.h"
#include "support/scripted_pc.h"
#include "transfer/download.h"
#include "transfer/upload.h"

using namespace testsupport;
using Mode = sim::Device58zz::Mode;

namespace {

constexpr uint16_t kOffset = 0x100;
constexpr uint8_t kBlank = 0xFF;  // an empty buffer cell

// The device on the line, with a record of what crosses the cable: every byte from the PC,
// the bytes the device took as S6 data, and the bytes it put on the line while it sent its
// buffer (noise included), with the PC's XOFFs and what the device sent in spite of them.
class Tap final : public sim::LinePeer {
public:
    explicit Tap(sim::Device58zz& device) : device_(device) {}

    std::string fromPc;
    std::string uploaded;
    std::string downloaded;
    int pcXoffs = 0;
    size_t sentWhileHeld = 0;
    uint64_t powerLostAt = 0;

    const pc::LineSettings* frame() const override { return device_.frame(); }
    bool unpaced() const override { return device_.unpaced(); }
    void receive(uint8_t byte, uint64_t now) override {
        fromPc.push_back(static_cast<char>(byte));
        if (device_.mode() == Mode::Receiving) uploaded.push_back(static_cast<char>(byte));
        if (device_.mode() == Mode::Sending && byte == kXoff) ++pcXoffs;
        const bool powered = device_.powered();
        device_.receive(byte, now);
        if (powered && !device_.powered()) powerLostAt = now;
    }
    void modemControl(bool dtr, bool rts, uint64_t now) override {
        device_.modemControl(dtr, rts, now);
    }
    bool takeByte(uint8_t& byte, uint64_t now) override {
        const bool sending = device_.mode() == Mode::Sending;
        const bool held = device_.heldByPc();
        if (!device_.takeByte(byte, now)) return false;
        if (sending) {
            downloaded.push_back(static_cast<char>(byte));
            if (held) ++sentWhileHeld;
        }
        return true;
    }
    uint8_t modemLines() const override { return device_.modemLines(); }
    uint64_t nextActionMicros() const override { return device_.nextActionMicros(); }
    void act(uint64_t now) override { device_.act(now); }

private:
    sim::Device58zz& device_;
};

// The message window, rows 2 to 11, columns 4 to 75, trailing blanks cut.
std::vector<std::string> windowRows(const ScriptedPc& pc) {
    std::vector<std::string> rows;
    for (int row = kWindowTop; row <= kWindowBottom; ++row) {
        std::string s = pc.row(row);
        s = s.size() > 3 ? s.substr(3, 72) : "";
        while (!s.empty() && s.back() == ' ') s.pop_back();
        rows.push_back(s);
    }
    return rows;
}

std::vector<std::string> lastRows(const std::vector<std::string>& rows, size_t n) {
    return {rows.end() - static_cast<long>(n), rows.end()};
}

bool mentions(const std::vector<std::string>& rows, const std::string& text) {
    return std::any_of(rows.begin(), rows.end(),
                       [&](const std::string& r) { return r.find(text) != std::string::npos; });
}

std::string format(const char* text, long n) {
    char out[96];
    std::snprintf(out, sizeof out, text, n);
    return out;
}

// A received byte as the download stores it: the identity filter drops 0xFF (its entry is
// the dropped mark 255), and DOS text mode stores LF as CR LF.
std::string stored(char c) {
    if (FilterTable[static_cast<uint8_t>(c)] == 255) return "";
    return c == '\n' ? std::string("\r\n") : std::string(1, c);
}

// The buffer that Intel HEX text leaves in a blank device: every complete data record at
// its address plus the offset.
std::vector<uint8_t> bufferFrom(const std::string& text, size_t size) {
    std::vector<uint8_t> buffer(size, kBlank);
    sim::IntelHexDecoder decoder;
    for (const char c : text) {
        if (decoder.feed(static_cast<uint8_t>(c)) != sim::IntelHexDecoder::Step::Record) continue;
        const sim::HexRecord& r = decoder.record();
        if (r.type != sim::kHexData) continue;
        for (unsigned i = 0; i < r.length; ++i)
            buffer[(r.address + kOffset + i) % size] = r.data[i];
    }
    return buffer;
}

enum class Holds : uint8_t {
    Upload,       // all of the file's data at the offset
    SentRecords,  // the records that reached the device whole, nothing else
    Blank,        // nothing: the power cycle cleared the RAM buffer
};

const char kUploaded[] = "Transfer von rom.hex nach %d Zeilen beendet";
const char kDownloaded[] = "Uebertragung nach %d Zeilen beendet";
const std::vector<const char*> kUploadLost = {
    "Keine Verbindung zum 58zz", "Uebertragung von rom.hex nach %d Zeilen abgebrochen"};

struct Row {
    const char* name;
    std::function<void(sim::DeviceSettings&)> upload;    // the device while it takes the file
    std::function<void(sim::DeviceSettings&)> download;  // ... and while it sends its buffer
    int16_t downloadTimeoutSecs;                         // set between the two
    // The upload's last lines in the window ("%d": the lines sent).
    std::vector<const char*> uploadEnd;
    int16_t uploadResult;
    size_t stopsUploadAfter;  // when it does not complete: the bytes that went out
    Holds holds;
    // The download's end message ("%d": the CRs received), then "Datei geschlossen."; an
    // end that is not the normal one also gives the count and says the file is incomplete.
    const char* downloadEnd;
    // How much of the device's stream is in the file: all of it up to the end character
    // (-1), or a prefix of this many bytes, give or take the one byte on the wire.
    long stopsDownloadAfter;
    uint64_t f5After;  // the operator's F5, this long after the download was started (0: none)
};

std::vector<uint8_t> sampleData() {
    std::vector<uint8_t> data(300);  // the last record is short
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    return data;
}

// One session on a fresh PC and device: the file goes up, then, two seconds after the
// upload has returned, the buffer comes back; then every check of the row.
void roundTrip(const Row& row) {
    SCOPED_TRACE(row.name);
    const std::vector<uint8_t> data = sampleData();
    const std::string file = sim::encodeIntelHex(data.data(), data.size());
    std::string fileAsSent;  // DOS text mode hands the upload LF for CR LF
    for (size_t i = 0; i < file.size(); ++i)
        if (!(file[i] == '\r' && i + 1 < file.size() && file[i + 1] == '\n')) fileAsSent += file[i];

    sim::DeviceSettings settings;
    settings.romType = 0;  // a 2716: a short download
    sim::Device58zz device(settings);
    Tap tap(device);
    LineRig rig(tap);
    ScriptedPc& pc = rig.pc;
    pc.files().writeFile("rom.hex", file);
    pc.type("rom.hex\r" + format("%X", kOffset) + "\r", ms(10));
    const sim::DeviceSettings clean = device.settings();
    if (row.upload) row.upload(device.settings());

    int16_t uploaded = -1;
    std::vector<std::string> afterUpload, afterDownload;
    int openAfterUpload = -1, openAfterDownload = -1;
    int16_t unstored = -1;      // bytes received and left in the ring when the download returned
    size_t streamWhenDone = 0;  // what the device had sent by then
    const int status = pc.run(
        [&] {
            openLineAt(9600);
            uploaded = uploadFile();
            afterUpload = windowRows(pc);
            openAfterUpload = pc.files().openFiles();

            device.settings() = clean;
            if (row.download) row.download(device.settings());
            LineParams.timeoutSecs = row.downloadTimeoutSecs;
            const uint64_t start = pc.now() + sec(2);
            pc.type("back.hex\r", start);
            if (row.f5After != 0) pc.extended(kF5, start + row.f5After);
            downloadFile();
            unstored = rxAvailable();
            streamWhenDone = tap.downloaded.size();
            afterDownload = windowRows(pc);
            openAfterDownload = pc.files().openFiles();
        },
        sec(600));
    ASSERT_EQ(status, 0) << "the session did not end: a transfer hangs";

    // The upload: what the device took, and what the PC said.
    EXPECT_EQ(uploaded, row.uploadResult);
    EXPECT_EQ(openAfterUpload, 0);
    const std::string& sent = tap.uploaded;
    const long linesSent = std::count(sent.begin(), sent.end(), '\n');
    if (row.uploadResult == 1) {
        EXPECT_EQ(sent, fileAsSent) << "the device took the file byte for byte";
    } else {
        ASSERT_LE(sent.size(), fileAsSent.size());
        EXPECT_EQ(sent, fileAsSent.substr(0, sent.size())) << "what went out is the file's start";
        EXPECT_EQ(sent.size(), row.stopsUploadAfter)
            << "the upload stopped at the first byte after the loss";
    }
    {
        std::vector<std::string> expected;
        for (const char* text : row.uploadEnd) expected.push_back(format(text, linesSent));
        EXPECT_EQ(lastRows(afterUpload, expected.size()), expected)
            << sideBySide(afterUpload, expected);
    }

    // The device's buffer.
    const std::vector<uint8_t> buffer(device.buffer().begin(), device.buffer().end());
    std::vector<uint8_t> expectedBuffer(buffer.size(), kBlank);
    if (row.holds == Holds::Upload)
        std::copy(data.begin(), data.end(), expectedBuffer.begin() + kOffset);
    if (row.holds == Holds::SentRecords) expectedBuffer = bufferFrom(sent, buffer.size());
    EXPECT_TRUE(buffer == expectedBuffer) << "the device's buffer";

    // The device's stream is its buffer as Intel HEX, with any noise bytes where it put
    // them (one after every so many bytes).
    const std::string encoded =
        sim::encodeIntelHex(buffer.data(), buffer.size(), 0, device.settings().recordBytes);
    std::string stream = tap.downloaded;
    const uint32_t noise = device.settings().faults.noiseEveryBytes;
    if (row.stopsDownloadAfter < 0) {
        const size_t eof = stream.find(static_cast<char>(device.settings().eofChar));
        ASSERT_NE(eof, std::string::npos) << "the device sent its end character";
        stream.resize(eof);
        std::string withoutNoise;
        for (size_t i = 0; i < stream.size(); ++i)
            if (noise == 0 || (i + 1) % (noise + 1) != 0) withoutNoise += stream[i];
        EXPECT_TRUE(withoutNoise == encoded) << "the device sent its buffer";
        if (noise != 0) {
            EXPECT_EQ(stream.size(), encoded.size() + encoded.size() / noise);
        }
    } else {
        EXPECT_EQ(stream, encoded.substr(0, stream.size())) << "the device sent its buffer's start";
    }
    if (const uint32_t ignored = device.settings().faults.ignoreXoffBytes; ignored != 0) {
        EXPECT_GE(tap.pcXoffs, 1) << "the PC's ring never filled: the fault was not exercised";
        EXPECT_GE(tap.sentWhileHeld, ignored) << "the device did not outrun the XOFF";
    }

    // The file holds the start of that stream, stored, and one Ctrl-Z.
    const std::string back = pc.files().readFile("back.hex");
    ASSERT_FALSE(back.empty());
    EXPECT_EQ(back.back(), '\x1A') << "closed with one Ctrl-Z";
    const std::string body = back.substr(0, back.size() - 1);
    std::string storedSoFar;
    long taken = -1;  // how many of the stream's bytes
    long crs = 0;     // and the CRs among them
    for (size_t i = 0; i <= stream.size() && storedSoFar.size() <= body.size(); ++i) {
        if (storedSoFar.size() == body.size()) {
            if (storedSoFar == body) taken = static_cast<long>(i);
            break;
        }
        if (i == stream.size()) break;
        storedSoFar += stored(stream[i]);
        crs += stream[i] == '\r';
    }
    ASSERT_GE(taken, 0) << "the file is not what the device sent, stored";
    if (row.stopsDownloadAfter < 0) {
        EXPECT_EQ(taken, static_cast<long>(stream.size())) << "the whole stream is in the file";
    } else {
        EXPECT_EQ(unstored, 0) << "bytes received before the end are not in the file";
        EXPECT_GE(taken, row.stopsDownloadAfter - 1) << "received bytes are missing from the file";
        EXPECT_LE(taken, row.stopsDownloadAfter) << "the file holds bytes from after the end";
    }
    if (row.downloadEnd == std::string("Zeitueberschreitung")) {
        EXPECT_EQ(streamWhenDone, static_cast<size_t>(row.stopsDownloadAfter))
            << "the silence ended the download before the device went on";
    }
    std::vector<std::string> downloadEnd = {crs > 0 ? format("         %4d", crs) : "",
                                            format(row.downloadEnd, crs)};
    if (row.downloadEnd != std::string(kDownloaded))
        downloadEnd.push_back(format("Abbruch nach %d Zeilen.", crs));
    downloadEnd.push_back("Datei geschlossen.");
    if (row.downloadEnd != std::string(kDownloaded))
        downloadEnd.push_back("Datei back.hex ist unvollstaendig.");
    downloadEnd.push_back("");
    EXPECT_EQ(lastRows(afterDownload, downloadEnd.size()), downloadEnd)
        << sideBySide(afterDownload, downloadEnd);
    EXPECT_EQ(openAfterDownload, 0);
}

constexpr long kWhole = -1;

TEST(DeviceRoundTrip, UploadThenDownloadByFault) {
    const Row rows[] = {
        {"XON/XOFF pacing, clean",
         {},
         {},
         0,
         {kUploaded, ""},
         1,
         0,
         Holds::Upload,
         kDownloaded,
         kWhole,
         0},
        {"echo pacing, clean",
         [](sim::DeviceSettings& s) { s.pacing = sim::Pacing::Echo; },
         {},
         0,
         {kUploaded, ""},
         1,
         0,
         Holds::Upload,
         kDownloaded,
         kWhole,
         0},
        // The PC sends XOFF only when its ring fills: a device faster than the line and
        // deaf to RTS outruns the download, and then ignores the XOFF for a while.
        {"the PC's XOFF ignored for 1000 bytes",
         [](sim::DeviceSettings& s) { s.faults.ignoreXoffBytes = 1000; },
         [](sim::DeviceSettings& s) {
             s.faults.ignoreXoffBytes = 1000;
             s.unpaced = true;
             s.handshakeLines = 0;
         },
         0,
         {kUploaded, ""},
         1,
         0,
         Holds::Upload,
         kDownloaded,
         kWhole,
         0},
        // DSR stays off: the download that follows sends nothing and ends at its first
        // idle pass.
        {"DSR dropped mid-upload",
         [](sim::DeviceSettings& s) { s.faults.dropDsrAfterBytes = 400; },
         {},
         0,
         kUploadLost,
         7,
         400,
         Holds::SentRecords,
         "Keine Verbindung zum Host",
         0,
         0},
        {"noise during the download",
         {},
         [](sim::DeviceSettings& s) { s.faults.noiseEveryBytes = 97; },
         0,
         {kUploaded, ""},
         1,
         0,
         Holds::Upload,
         kDownloaded,
         kWhole,
         0},
        {"a stall shorter than the silence limit",
         {},
         [](sim::DeviceSettings& s) {
             s.faults.stallAfterBytes = 2000;
             s.faults.stallMicros = sec(1);
         },
         3,
         {kUploaded, ""},
         1,
         0,
         Holds::Upload,
         kDownloaded,
         kWhole,
         0},
        {"a stall longer than the silence limit",
         {},
         [](sim::DeviceSettings& s) {
             s.faults.stallAfterBytes = 2000;
             s.faults.stallMicros = sec(5);
         },
         3,
         {kUploaded, ""},
         1,
         0,
         Holds::Upload,
         "Zeitueberschreitung",
         2000,
         0},
        // Power goes between two paced bytes (see PowerCycleDuringAnXoffWait for the
        // other case), and the power cycle clears the device's buffer. The upload's DSR
        // check stored the status without DSR; the download reads it afresh before its S8,
        // so the device, on again by then, sends its blank buffer whole.
        {"power off and on mid-upload",
         [](sim::DeviceSettings& s) {
             s.faults.powerOffAfterBytes = 400;
             s.faults.powerOffMicros = sec(1);
         },
         {},
         0,
         kUploadLost,
         7,
         400,
         Holds::Blank,
         kDownloaded,
         kWhole,
         0},
    };
    for (const Row& row : rows) roundTrip(row);
}

// A lost connection ends the download in an idle pass; a byte that came in with that
// pass's keyboard check or status read, before the loss, still reaches the file. Here the
// device drops DSR as its 2000th byte starts, when its 1999th has arrived.
TEST(DeviceRoundTrip, DsrLostMidDownloadKeepsEveryByteReceived) {
    roundTrip({"DSR dropped mid-download",
               {},
               [](sim::DeviceSettings& s) { s.faults.dropDsrAfterBytes = 2000; },
               0,
               {kUploaded, ""},
               1,
               0,
               Holds::Upload,
               "Keine Verbindung zum Host",
               2000,
               0});
}

// The device loses power while the PC waits for its XON. The wait looks at DSR as it
// polls, so the upload ends by itself before the power is back, reports no completed
// transfer and sends nothing more: the device's power-on text is never taken for the echo
// of the byte just sent (power after the 127th byte), and the wait does not run on for
// its 32767 poll cycles (power after the 206th byte).
TEST(DeviceRoundTrip, PowerCycleDuringAnXoffWaitEndsTheUpload) {
    const std::vector<uint8_t> data = sampleData();
    const std::string file = sim::encodeIntelHex(data.data(), data.size());
    const size_t commandBytes = 7;  // S 6 0100 CR
    for (const uint32_t n : {127u, 206u}) {
        SCOPED_TRACE("power off after byte " + std::to_string(n));
        sim::DeviceSettings settings;
        settings.romType = 0;
        settings.faults.powerOffAfterBytes = n;
        settings.faults.powerOffMicros = sec(1);
        sim::Device58zz device(settings);
        Tap tap(device);
        LineRig rig(tap);
        ScriptedPc& pc = rig.pc;
        pc.files().writeFile("rom.hex", file);
        pc.type("rom.hex\r100\r", ms(10));
        int16_t uploaded = -1;
        uint64_t returnedAt = 0;
        const int status = pc.run(
            [&] {
                openLineAt(9600);
                uploaded = uploadFile();
                returnedAt = pc.now();
            },
            sec(60));
        ASSERT_EQ(status, 0) << "the upload still waits for XON from a device that lost power";
        ASSERT_GE(tap.fromPc.size(), commandBytes);
        EXPECT_EQ(tap.fromPc.size() - commandBytes, n)
            << "bytes of the file went to the device after the loss";
        EXPECT_NE(uploaded, 1);
        EXPECT_FALSE(mentions(windowRows(pc), "Transfer von")) << "a completed transfer reported";
        ASSERT_NE(tap.powerLostAt, 0u);
        EXPECT_LT(returnedAt, tap.powerLostAt + settings.faults.powerOffMicros)
            << "the upload went on after the loss";
    }
}

}  // namespace
