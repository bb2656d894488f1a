#include "host/os/posix_file_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <vector>
#include <unistd.h>

namespace {

class PosixFileSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the name it chose over the X's, so this must be an array that can be
        // changed, not a pointer to a literal.
        char pattern[] = "/tmp/58zz-fs-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    std::string path(const char* name) const { return dir_ + "/" + name; }

    std::string dir_;
    host::PosixFileSystem files_;
};

TEST_F(PosixFileSystemTest, WritesReadsBackAndEmptiesOnTheNextWrite) {
    const std::string name = path("a.txt");
    int h = files_.open(name.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    // The counts of 4 in both directions show that CR LF is neither shortened nor expanded on the
    // way.
    const uint8_t data[] = {'h', 'i', '\r', '\n'};
    EXPECT_EQ(files_.write(h, data, sizeof data), 4);
    EXPECT_TRUE(files_.close(h));

    h = files_.open(name.c_str(), pc::FileMode::Read);
    ASSERT_GE(h, 0);
    uint8_t buffer[16];
    EXPECT_EQ(files_.read(h, buffer, sizeof buffer), 4);
    EXPECT_EQ(files_.read(h, buffer, sizeof buffer), 0);
    EXPECT_TRUE(files_.close(h));

    // Opened and closed with no write between: the opening itself empties the file.
    h = files_.open(name.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    EXPECT_TRUE(files_.close(h));
    struct stat st {};
    ASSERT_EQ(stat(name.c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 0);
}

TEST_F(PosixFileSystemTest, ADirectoryExistsButCannotBeOpened) {
    const std::string name = path("sub");
    ASSERT_EQ(mkdir(name.c_str(), 0777), 0);
    EXPECT_TRUE(files_.exists(name.c_str()));
    EXPECT_EQ(files_.open(name.c_str(), pc::FileMode::Read), -1);
    EXPECT_EQ(files_.open(name.c_str(), pc::FileMode::Write), -1);
}

// A symbolic link exists whatever it points to; one that points to nothing cannot be read,
// and a write through it creates the file it names.
TEST_F(PosixFileSystemTest, ASymbolicLinkExistsDanglingOrNot) {
    ASSERT_EQ(mkdir(path("sub").c_str(), 0777), 0);
    std::FILE* f = std::fopen(path("file").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    const struct {
        const char* link;
        const char* target;
    } links[] = {
        {"to-file", "file"},     {"to-folder", "sub"},
        {"dangling", "sub/new"}, {"into-nothing", "no-folder/new"},
        {"loop", "loop"},
    };
    for (const auto& l : links) {
        SCOPED_TRACE(l.link);
        ASSERT_EQ(symlink(l.target, path(l.link).c_str()), 0);
        EXPECT_TRUE(files_.exists(path(l.link).c_str()));
    }
    EXPECT_EQ(files_.open(path("dangling").c_str(), pc::FileMode::Read), -1);
    const int h = files_.open(path("dangling").c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    const uint8_t data[] = {'x'};
    EXPECT_EQ(files_.write(h, data, sizeof data), 1);
    EXPECT_TRUE(files_.close(h));
    struct stat st {};
    ASSERT_EQ(lstat(path("dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(path("sub/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 1);
}

// The program's own files are found in any case, also when the exact name is a dangling link.
TEST_F(PosixFileSystemTest, TheLookupStillFindsItsFilesByCase) {
    std::FILE* f = std::fopen(path("com1def").c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fclose(f);
    ASSERT_EQ(symlink("gone", path("COM1DEF").c_str()), 0);
    host::PosixFileSystem looking(host::FileLookup({{"COM1DEF", {dir_}}}));
    EXPECT_TRUE(looking.exists("COM1DEF"));
    const int h = looking.open("COM1DEF", pc::FileMode::Read);
    EXPECT_GE(h, 0);
    if (h >= 0) looking.close(h);
}

TEST_F(PosixFileSystemTest, MissingNamesAndUnknownHandlesFail) {
    const std::string name = path("missing");
    EXPECT_FALSE(files_.exists(name.c_str()));
    EXPECT_EQ(files_.open(name.c_str(), pc::FileMode::Read), -1);
    EXPECT_FALSE(files_.remove(name.c_str()));
    EXPECT_FALSE(files_.rename(name.c_str(), path("other").c_str()));
    uint8_t b = 0;
    // No open here has succeeded, so this number belongs to no file.
    EXPECT_EQ(files_.read(12345, &b, 1), -1);
    EXPECT_EQ(files_.write(12345, &b, 1), -1);
    EXPECT_FALSE(files_.close(12345));
}

TEST_F(PosixFileSystemTest, RenamesAndRemoves) {
    const std::string from = path("from");
    const std::string to = path("to");
    const int h = files_.open(from.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    ASSERT_TRUE(files_.close(h));
    EXPECT_TRUE(files_.rename(from.c_str(), to.c_str()));
    EXPECT_FALSE(files_.exists(from.c_str()));
    EXPECT_TRUE(files_.remove(to.c_str()));
    EXPECT_FALSE(files_.exists(to.c_str()));
}

// A named pipe with nobody at the other end never blocks the program: read, it is empty;
// it cannot be opened for writing.
// A named pipe never blocks the program. Written, it needs a reader at the open; read, a
// writer that has not come yet, or one that stalls, is "blocked", not the end, until a
// writer that came goes away.
TEST_F(PosixFileSystemTest, ANamedPipeBeingReadWaitsForItsWriter) {
    const std::string name = path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    EXPECT_EQ(files_.open(name.c_str(), pc::FileMode::Write), -1) << "no reader: ENXIO at once";
    const int h = files_.open(name.c_str(), pc::FileMode::Read);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files_.waitFd(h), h);
    uint8_t buf[8];
    EXPECT_EQ(files_.read(h, buf, sizeof buf), -1) << "no writer yet";
    EXPECT_TRUE(files_.blocked(h));
    const int writer = ::open(name.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    EXPECT_EQ(files_.read(h, buf, sizeof buf), -1) << "a writer that sends nothing";
    EXPECT_TRUE(files_.blocked(h));
    ASSERT_EQ(::write(writer, "ab", 2), 2);
    EXPECT_EQ(files_.read(h, buf, sizeof buf), 2);
    ::close(writer);
    EXPECT_EQ(files_.read(h, buf, sizeof buf), 0) << "the writer has gone: the end";
    EXPECT_TRUE(files_.close(h));

    // A writer that comes and goes without a byte ends the data too.
    const int h2 = files_.open(name.c_str(), pc::FileMode::Read);
    ASSERT_GE(h2, 0);
    ::close(::open(name.c_str(), O_WRONLY | O_NONBLOCK));
    EXPECT_EQ(files_.read(h2, buf, sizeof buf), 0);
    EXPECT_FALSE(files_.blocked(h2));
    EXPECT_TRUE(files_.close(h2));
}

TEST_F(PosixFileSystemTest, ANamedPipeBeingWrittenBlocksWhenFullAndFailsWithoutAReader) {
    struct sigaction ignore {};
    struct sigaction previous {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous);  // as the program has it
    const std::string name = path("pipe");
    ASSERT_EQ(mkfifo(name.c_str(), 0666), 0);
    const int reader = ::open(name.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    const int h = files_.open(name.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    const std::vector<uint8_t> block(1 << 20, 'x');  // more than a pipe holds
    const long first = files_.write(h, block.data(), block.size());
    EXPECT_GT(first, 0);
    EXPECT_LT(first, static_cast<long>(block.size()));
    EXPECT_TRUE(files_.blocked(h)) << "full: the rest may go later";
    EXPECT_EQ(files_.write(h, block.data(), 256), -1);
    EXPECT_TRUE(files_.blocked(h));
    std::vector<uint8_t> sink(65536);
    ASSERT_GT(::read(reader, sink.data(), sink.size()), 0);
    EXPECT_EQ(files_.write(h, block.data(), 256), 256) << "room again";
    ::close(reader);
    EXPECT_EQ(files_.write(h, block.data(), 256), -1) << "the reader has gone";
    EXPECT_FALSE(files_.blocked(h));
    files_.close(h);
    sigaction(SIGPIPE, &previous, nullptr);
}

TEST_F(PosixFileSystemTest, AFullDeviceIsAnError) {
    const int h = files_.open("/dev/full", pc::FileMode::Write);
    if (h < 0) GTEST_SKIP() << "no /dev/full here";
    const uint8_t data[] = {'x'};
    // This device opens normally and refuses data as if the disk were full. The error must come
    // from the write itself, not wait for the close.
    EXPECT_EQ(files_.write(h, data, sizeof data), -1);
    files_.close(h);
}

// Another program changes a file while it is open. Reading: a removed file is still read
// whole; one cut short is a read error once the rest is missed. Writing: once the file or
// its folder is removed, nothing written can be read again, so writes and close fail.
TEST_F(PosixFileSystemTest, FilesChangedByAnotherProgramWhileOpen) {
    const std::string name = path("f");
    const std::string content(10000, 'x');
    uint8_t buffer[4096];
    auto writeContent = [&] {
        const int h = files_.open(name.c_str(), pc::FileMode::Write);
        ASSERT_GE(h, 0);
        ASSERT_EQ(files_.write(h, reinterpret_cast<const uint8_t*>(content.data()), content.size()),
                  10000);
        ASSERT_TRUE(files_.close(h));
    };

    writeContent();
    int h = files_.open(name.c_str(), pc::FileMode::Read);
    ASSERT_GE(h, 0);
    ASSERT_EQ(unlink(name.c_str()), 0);
    long total = 0;
    for (long n; (n = files_.read(h, buffer, sizeof buffer)) > 0;) total += n;
    EXPECT_EQ(total, 10000) << "a removed file is read to its end";
    EXPECT_EQ(files_.read(h, buffer, sizeof buffer), 0);
    EXPECT_TRUE(files_.close(h));

    writeContent();
    h = files_.open(name.c_str(), pc::FileMode::Read);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files_.read(h, buffer, sizeof buffer), 4096);
    ASSERT_EQ(truncate(name.c_str(), 100), 0);
    EXPECT_EQ(files_.read(h, buffer, sizeof buffer), -1) << "cut short: the rest is missed";
    EXPECT_TRUE(files_.close(h));

    const std::string folder = path("sub");
    const std::string inFolder = folder + "/g";
    for (const bool removeFolder : {false, true}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
        h = files_.open(inFolder.c_str(), pc::FileMode::Write);
        ASSERT_GE(h, 0);
        EXPECT_EQ(files_.write(h, buffer, 256), 256);
        ASSERT_EQ(unlink(inFolder.c_str()), 0);
        if (removeFolder) {
            ASSERT_EQ(rmdir(folder.c_str()), 0);
        }
        EXPECT_EQ(files_.write(h, buffer, 256), -1) << removeFolder;
        EXPECT_FALSE(files_.close(h)) << removeFolder;
        if (!removeFolder) {
            ASSERT_EQ(rmdir(folder.c_str()), 0);
        }
    }

    // A file renamed while it is written is still there under its new name.
    h = files_.open(name.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    ASSERT_EQ(rename(name.c_str(), path("moved").c_str()), 0);
    EXPECT_EQ(files_.write(h, buffer, 256), 256);
    EXPECT_TRUE(files_.close(h));
}

// With a clock, a written file's name is looked for at most once a millisecond: a removal
// fails the first write a millisecond after the last look, and the close at once.
TEST_F(PosixFileSystemTest, WithAClockARemovalFailsTheFirstWriteAMillisecondLater) {
    // Time moves only when the test moves it, so both sides of the millisecond can be hit exactly.
    // The clock is declared before the file system that keeps a pointer to it, and so is destroyed
    // after it.
    struct StepClock final : pc::Clock {
        uint64_t now = 1000000;
        uint64_t monotonicMicros() override { return now; }
        pc::LocalTime localTime() override { return {}; }
    } clock;
    host::PosixFileSystem files(host::FileLookup{}, &clock);
    uint8_t block[256] = {};
    for (const bool closeAtOnce : {false, true}) {
        const std::string name = path("d");
        const int h = files.open(name.c_str(), pc::FileMode::Write);
        ASSERT_GE(h, 0);
        EXPECT_EQ(files.write(h, block, 256), 256);
        ASSERT_EQ(unlink(name.c_str()), 0);
        clock.now += 999;
        EXPECT_EQ(files.write(h, block, 256), 256) << "within the millisecond: not looked at";
        if (!closeAtOnce) {
            clock.now += 1;
            // 999 + 1 = 1000 microseconds since the last look, which is just enough for a new one.
            // In the other pass the close comes at 999 and must look regardless.
            EXPECT_EQ(files.write(h, block, 256), -1) << "a millisecond after the last look";
        }
        EXPECT_FALSE(files.close(h)) << closeAtOnce;
        // Puts the next pass well beyond the millisecond of this one's last look.
        clock.now += 5000;
    }
}

std::string contentOf(const std::string& path);

struct StepClock final : pc::Clock {
    uint64_t now = 1000000;
    uint64_t monotonicMicros() override { return now; }
    pc::LocalTime localTime() override { return {}; }
};

long long sizeOnDisk(const std::string& name) {
    struct stat st {};
    return stat(name.c_str(), &st) == 0 ? static_cast<long long>(st.st_size) : -1;
}

std::vector<uint8_t> pattern(size_t count, size_t from = 0) {
    std::vector<uint8_t> bytes(count);
    for (size_t i = 0; i < count; ++i)
        bytes[i] = static_cast<uint8_t>((from + i) * 7 + (from + i) / 251);
    return bytes;
}

std::vector<uint8_t> bytesOf(const std::string& name) {
    std::vector<uint8_t> bytes;
    FILE* f = std::fopen(name.c_str(), "rb");
    if (f == nullptr) return bytes;
    for (int c; (c = std::fgetc(f)) != EOF;) bytes.push_back(static_cast<uint8_t>(c));
    std::fclose(f);
    return bytes;
}

// A plain file being written reaches the system in batches: at 64 KB, when its oldest
// bytes have waited a second (at a write, or through flushDue), and at the close; its size
// counts what is batched. What reaches the file is every byte, in order.
TEST_F(PosixFileSystemTest, AWrittenFileReachesTheSystemAt64KBASecondOrTheClose) {
    StepClock clock;
    host::PosixFileSystem files(host::FileLookup{}, &clock);
    const std::string name = path("batched");
    const std::vector<uint8_t> data = pattern(70000);
    const int h = files.open(name.c_str(), pc::FileMode::Write);
    ASSERT_GE(h, 0);
    size_t at = 0;
    const auto put = [&](size_t count) {
        ASSERT_EQ(files.write(h, data.data() + at, count), static_cast<long>(count));
        at += count;
    };
    for (int i = 0; i < 65; ++i) put(1000);
    EXPECT_EQ(sizeOnDisk(name), 0) << "below 64 KB, within the second";
    EXPECT_EQ(files.dueMicros(), 1000000u + 1000000u) << "the oldest byte's second";
    put(1000);
    EXPECT_EQ(sizeOnDisk(name), 65536) << "one batch of 64 KB";
    EXPECT_EQ(files.size(h), 66000);

    clock.now += 999999;
    put(1);
    EXPECT_EQ(sizeOnDisk(name), 65536) << "the rest started its second at the full batch";
    clock.now += 1;
    put(1);
    EXPECT_EQ(sizeOnDisk(name), 66002) << "a second old: handed over at the write";
    EXPECT_EQ(files.dueMicros(), UINT64_MAX);

    put(10);
    clock.now += 999999;
    files.flushDue();
    EXPECT_EQ(sizeOnDisk(name), 66002);
    clock.now += 1;
    files.flushDue();
    EXPECT_EQ(sizeOnDisk(name), 66012) << "a second old: handed over without a write";

    put(data.size() - at);
    EXPECT_TRUE(files.close(h));
    EXPECT_EQ(bytesOf(name), data);
}

// A file that is still open when the file system goes (the process ends past the
// system's own close) keeps what was written to it; a replacement does not take the old
// file's place then.
TEST_F(PosixFileSystemTest, WhatIsBatchedReachesTheFileWhenTheFileSystemGoes) {
    const std::string name = path("left-open");
    const std::string replaced = path("replaced");
    {
        std::FILE* f = std::fopen(replaced.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old", f);
        std::fclose(f);
    }
    const std::vector<uint8_t> data = pattern(100);
    {
        StepClock clock;
        host::PosixFileSystem files(host::FileLookup{}, &clock);
        const int h = files.open(name.c_str(), pc::FileMode::Write);
        ASSERT_GE(h, 0);
        ASSERT_EQ(files.write(h, data.data(), data.size()), 100);
        const int r = files.open(replaced.c_str(), pc::FileMode::Replace);
        ASSERT_GE(r, 0);
        ASSERT_EQ(files.write(r, data.data(), data.size()), 100);
    }
    EXPECT_EQ(bytesOf(name), data);
    EXPECT_EQ(contentOf(replaced), "old");
}

// A batch the system does not take (here past a file size limit) fails the write that
// hands it over, or, handed over by flushDue, the next write; the close fails in every
// case, and the file keeps what the system took.
TEST_F(PosixFileSystemTest, ABatchTheSystemRefusesFailsTheWriteOrTheClose) {
    struct Limit {
        rlimit before{};
        void (*handler)(int) = SIG_DFL;
        Limit() {
            getrlimit(RLIMIT_FSIZE, &before);
            handler = std::signal(SIGXFSZ, SIG_IGN);
            rlimit limited = before;
            limited.rlim_cur = 1000;
            setrlimit(RLIMIT_FSIZE, &limited);
        }
        ~Limit() {
            setrlimit(RLIMIT_FSIZE, &before);
            std::signal(SIGXFSZ, handler);
        }
    };
    enum class Where { FullBatch, Timed, Close };
    const std::vector<uint8_t> data = pattern(70000);
    for (const Where where : {Where::FullBatch, Where::Timed, Where::Close}) {
        SCOPED_TRACE(static_cast<int>(where));
        StepClock clock;
        host::PosixFileSystem files(host::FileLookup{}, &clock);
        const std::string name = path("limited");
        const int h = files.open(name.c_str(), pc::FileMode::Write);
        ASSERT_GE(h, 0);
        {
            const Limit limit;
            switch (where) {
                case Where::FullBatch:
                    EXPECT_EQ(files.write(h, data.data(), data.size()), -1);
                    break;
                case Where::Timed:
                    EXPECT_EQ(files.write(h, data.data(), 2000), 2000);
                    clock.now += 1000000;
                    files.flushDue();
                    EXPECT_EQ(files.write(h, data.data(), 10), -1);
                    break;
                case Where::Close: EXPECT_EQ(files.write(h, data.data(), 2000), 2000); break;
            }
            EXPECT_FALSE(files.close(h));
        }
        EXPECT_EQ(files.lastError(), std::strerror(EFBIG));
        const std::vector<uint8_t> stored = bytesOf(name);
        EXPECT_EQ(stored, std::vector<uint8_t>(data.begin(), data.begin() + 1000));
    }
}

}  // namespace

namespace {

// Counts links as well as files, dangling ones too, so a leftover temporary file shows up as one
// too many.
long filesInFolder(const std::string& folder) {
    return std::distance(std::filesystem::directory_iterator(folder),
                         std::filesystem::directory_iterator{});
}

// The new text takes the name only at the close, so the close's result tells whether the
// replacement happened.
bool replaceWith(host::PosixFileSystem& files, const std::string& name, const std::string& text) {
    const int h = files.open(name.c_str(), pc::FileMode::Replace);
    if (h < 0) return false;
    files.write(h, reinterpret_cast<const uint8_t*>(text.data()), text.size());
    return files.close(h);
}

// Follows links. A file that cannot be opened gives a text that matches neither "old" nor "new".
std::string contentOf(const std::string& path) {
    std::string text;
    FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return "<missing>";
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    std::fclose(f);
    return text;
}

}  // namespace

// A replaced file keeps what the user set up around it: links stay links to it, its mode
// and owner stay; nothing is left beside it.
TEST_F(PosixFileSystemTest, AReplacementKeepsLinksModeAndOwner) {
    const std::string file = path("real");
    ASSERT_EQ(std::system(("printf old > '" + file + "'").c_str()), 0);
    ASSERT_EQ(chmod(file.c_str(), 0600), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown(file.c_str(), 1, 1), 0);
    }
    ASSERT_EQ(symlink("real", path("middle").c_str()), 0);
    ASSERT_EQ(symlink("middle", path("COM1DEF").c_str()), 0);

    const mode_t oldMask = umask(022);
    EXPECT_TRUE(replaceWith(files_, path("COM1DEF"), "new"));
    umask(oldMask);
    EXPECT_EQ(contentOf(file), "new");
    struct stat st {};
    ASSERT_EQ(lstat(path("COM1DEF").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(lstat(path("middle").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    if (root) {
        EXPECT_EQ(st.st_uid, 1u);
        EXPECT_EQ(st.st_gid, 1u);
    }
    EXPECT_EQ(filesInFolder(dir_), 3);
}

TEST_F(PosixFileSystemTest, AReplacementGivenUpOrRefusedLeavesWhatWasThere) {
    const std::string file = path("COM1DEF");
    ASSERT_EQ(std::system(("printf old > '" + file + "'").c_str()), 0);
    int h = files_.open(file.c_str(), pc::FileMode::Replace);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files_.write(h, reinterpret_cast<const uint8_t*>("half"), 4), 4);
    EXPECT_EQ(contentOf(file), "old") << "replaced before the close";
    EXPECT_TRUE(files_.discard(h));
    EXPECT_EQ(contentOf(file), "old");
    EXPECT_EQ(filesInFolder(dir_), 1) << "the new file is removed";

    ASSERT_EQ(mkdir(path("folder").c_str(), 0777), 0);
    EXPECT_EQ(files_.open(path("folder").c_str(), pc::FileMode::Replace), -1);
    EXPECT_EQ(files_.open("/dev/null", pc::FileMode::Replace), -1);

    // A link to nothing: the file it names is made, with the mode a new file gets.
    ASSERT_EQ(symlink("made", path("dangling").c_str()), 0);
    const mode_t oldMask = umask(027);
    EXPECT_TRUE(replaceWith(files_, path("dangling"), "new"));
    umask(oldMask);
    EXPECT_EQ(contentOf(path("made")), "new");
    struct stat st {};
    ASSERT_EQ(stat(path("made").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(lstat(path("dangling").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

namespace {

ino_t inodeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

}  // namespace

// A file with one name is replaced by a new one (another inode, the mode kept); one with a
// second name is written in place, so that both names see the new data. Either way the
// data is exact, shorter than the old, and nothing is left beside it.
TEST_F(PosixFileSystemTest, AHardLinkedFileIsWrittenInPlaceAnyOtherReplaced) {
    for (const bool linked : {false, true}) {
        const std::string file = path("COM1DEF");
        const std::string other = path("other-name");
        ASSERT_EQ(std::system(("printf 'old and longer' > '" + file + "'").c_str()), 0);
        ASSERT_EQ(chmod(file.c_str(), 0640), 0);
        if (linked) {
            ASSERT_EQ(link(file.c_str(), other.c_str()), 0);
        }
        const ino_t before = inodeOf(file);

        EXPECT_TRUE(replaceWith(files_, file, "new")) << linked;
        EXPECT_EQ(contentOf(file), "new") << linked;
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << linked;
        if (linked) {
            EXPECT_EQ(st.st_ino, before);
            EXPECT_EQ(contentOf(other), "new");
            EXPECT_EQ(st.st_nlink, 2u);
        } else {
            EXPECT_NE(st.st_ino, before) << "not replaced by a new file";
        }
        EXPECT_EQ(filesInFolder(dir_), linked ? 2 : 1) << linked;
        ::unlink(file.c_str());
        ::unlink(other.c_str());
    }
}

// The reason of a failure is kept for the caller: a failed Replace open, and a write that
// met a full disk (/dev/full), each tell theirs; a later success does not wipe it.
TEST_F(PosixFileSystemTest, TheLastFailureKeepsItsReason) {
    EXPECT_EQ(files_.lastError(), "");
    ASSERT_EQ(mkdir(path("folder").c_str(), 0777), 0);
    EXPECT_EQ(files_.open(path("folder").c_str(), pc::FileMode::Replace), -1);
    EXPECT_EQ(files_.lastError(), "Is a directory");
    EXPECT_TRUE(replaceWith(files_, path("COM1DEF"), "fine"));
    EXPECT_EQ(files_.lastError(), "Is a directory");

    const int h = files_.open("/dev/full", pc::FileMode::Write);
    ASSERT_GE(h, 0);
    EXPECT_EQ(files_.write(h, reinterpret_cast<const uint8_t*>("x"), 1), -1);
    EXPECT_EQ(files_.lastError(), "No space left on device");
    files_.close(h);
}
