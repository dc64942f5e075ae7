// The one reader of the files the stack reads: a whole regular file up to
// its kind's limit; whatever else stands at the name is refused at once.
// The one opening step of the files it writes: a regular file or none.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "regularfile/RegularFile.h"
#include "test_support.h"

namespace {

using mrz::FileLinks;
using mrz::FileOutcome;

bool text(const std::string &path, const std::string &contents)
{
    lvtest::writeFile(path, contents);
    return lvtest::exists(path);
}

bool sparse(const std::string &path, off_t size) { return text(path, "") && ::truncate(path.c_str(), size) == 0; }

struct ReadCase {
    const char *name;
    bool (*make)(const std::string &path);
    uint64_t limit;
    FileLinks links;
    FileOutcome outcome;
    const char *contentsOrWhy; // the contents when read, else DescribeRefusal
};

const ReadCase kReads[] = {
    {"a regular file", [](const std::string &p) { return text(p, "a=1\nb=2\n"); }, 64, FileLinks::Follow,
     FileOutcome::Read, "a=1\nb=2\n"},
    {"an empty file", [](const std::string &p) { return text(p, ""); }, 64, FileLinks::Follow, FileOutcome::Read, ""},
    {"a file of exactly the limit", [](const std::string &p) { return text(p, "12345678"); }, 8, FileLinks::Follow,
     FileOutcome::Read, "12345678"},
    {"a file one byte above the limit", [](const std::string &p) { return text(p, "123456789"); }, 8, FileLinks::Follow,
     FileOutcome::TooLarge, "9 bytes or more, the limit is 8"},
    {"a 4 GiB sparse file", [](const std::string &p) { return sparse(p, off_t{1} << 32); }, uint64_t{16} << 20,
     FileLinks::Follow, FileOutcome::TooLarge, "4294967296 bytes or more, the limit is 16777216"},
    {"a FIFO without a writer", [](const std::string &p) { return ::mkfifo(p.c_str(), 0600) == 0; }, 64,
     FileLinks::Follow, FileOutcome::NotRegular, "not a regular file (a FIFO)"},
    {"a link to /dev/zero", [](const std::string &p) { return ::symlink("/dev/zero", p.c_str()) == 0; }, 64,
     FileLinks::Follow, FileOutcome::NotRegular, "not a regular file (a character device)"},
    {"a folder", [](const std::string &p) { return ::mkdir(p.c_str(), 0700) == 0; }, 64, FileLinks::Follow,
     FileOutcome::NotRegular, "not a regular file (a folder)"},
    {"a link to a regular file",
     [](const std::string &p) {
         return text(p + ".target", "x") && ::symlink((p + ".target").c_str(), p.c_str()) == 0;
     },
     64, FileLinks::Follow, FileOutcome::Read, "x"},
    {"a link to a regular file, links refused",
     [](const std::string &p) {
         return text(p + ".target", "x") && ::symlink((p + ".target").c_str(), p.c_str()) == 0;
     },
     64, FileLinks::Refuse, FileOutcome::NotRegular, "a symbolic link"},
    {"nothing", [](const std::string &) { return true; }, 64, FileLinks::Follow, FileOutcome::Missing,
     "not opened (No such file or directory)"},
};

TEST(RegularFile, ReadsRegularFilesUpToTheLimitAndRefusesTheRestAtOnce)
{
    for (const ReadCase &c : kReads) {
        SCOPED_TRACE(c.name);
        lvtest::TempDir dir;
        const std::string path = dir.file("settings.ini");
        ASSERT_TRUE(c.make(path));
        // First in a child: a read that waits (a FIFO's open) or never ends
        // (a device) fails the case instead of holding the test.
        ASSERT_EQ(lvtest::exitCodeWithin(600, [&] { return int(mrz::ReadRegularFile(path, c.limit, c.links).outcome); }),
                  int(c.outcome));
        const mrz::FileRead read = mrz::ReadRegularFile(path, c.limit, c.links);
        EXPECT_EQ(read.outcome, c.outcome);
        EXPECT_EQ(read.limit, c.limit);
        if (c.outcome == FileOutcome::Read) {
            EXPECT_TRUE(read.ok());
            EXPECT_EQ(read.contents, c.contentsOrWhy);
            EXPECT_TRUE(S_ISREG(read.status.st_mode));
        } else {
            EXPECT_TRUE(read.contents.empty());
            EXPECT_EQ(mrz::DescribeRefusal(read), c.contentsOrWhy);
            EXPECT_EQ(read.refused(), c.outcome == FileOutcome::NotRegular || c.outcome == FileOutcome::TooLarge);
        }
        // The probe decides as the read does, without reading.
        const mrz::FileRead probe = mrz::ProbeRegularFile(path, c.limit, c.links);
        EXPECT_EQ(probe.outcome, c.outcome);
        EXPECT_TRUE(probe.contents.empty());
    }
}

// A file whose size says nothing (the kernel's /proc files report 0) is
// held to the limit by what is read.
TEST(RegularFile, AFileThatReadsLongerThanItsSizeIsHeldToTheLimit)
{
    struct stat st {};
    ASSERT_EQ(::stat("/proc/self/maps", &st), 0);
    ASSERT_EQ(st.st_size, 0);
    const mrz::FileRead small = mrz::ReadRegularFile("/proc/self/maps", 16);
    EXPECT_EQ(small.outcome, FileOutcome::TooLarge);
    EXPECT_GT(small.size, 16u);
    EXPECT_TRUE(small.contents.empty());
    const mrz::FileRead whole = mrz::ReadRegularFile("/proc/self/maps", uint64_t{32} << 20);
    ASSERT_TRUE(whole.ok());
    EXPECT_NE(whole.contents.find('\n'), std::string::npos);
}

// Names relative to an open folder, as the trusted files are read.
TEST(RegularFile, ReadsRelativeToAFolder)
{
    lvtest::TempDir dir;
    lvtest::writeFile(dir.file("Pelo.json"), "{}");
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const mrz::FileRead read = mrz::ReadRegularFileAt(folder, "Pelo.json", 64, FileLinks::Refuse);
    const mrz::FileRead missing = mrz::ReadRegularFileAt(folder, "Other.json", 64, FileLinks::Refuse);
    ::close(folder);
    ASSERT_TRUE(read.ok());
    EXPECT_EQ(read.contents, "{}");
    EXPECT_EQ(missing.outcome, FileOutcome::Missing);
}

// The text handed out as fgets reads a stream with a buffer of that size.
TEST(RegularFile, LinePiecesAreWhatFgetsWouldRead)
{
    struct PieceCase {
        const char *text;
        size_t size;
        std::vector<std::string> pieces;
    };
    const PieceCase cases[] = {
        {"", 8, {}},
        {"ab\ncd", 8, {"ab\n", "cd"}},
        {"abcdefghij\nk\n", 5, {"abcd", "efgh", "ij\n", "k\n"}},
        {"\n\n", 4, {"\n", "\n"}},
    };
    for (const PieceCase &c : cases) {
        const std::string text(c.text);
        size_t at = 0;
        std::string piece;
        std::vector<std::string> got;
        while (mrz::NextLinePiece(text, at, c.size, piece))
            got.push_back(piece);
        EXPECT_EQ(got, c.pieces) << c.text;
    }
    // A NUL inside the text is kept, as fgets keeps it.
    const std::string withNul("a\0b\nc", 5);
    size_t at = 0;
    std::string piece;
    ASSERT_TRUE(mrz::NextLinePiece(withNul, at, 8, piece));
    EXPECT_EQ(piece, std::string("a\0b\n", 4));
}

// What stands where a file is written. A FIFO without a reader would hold
// an ordinary open; one with a reader would take the bytes; a link would
// send them to its target. Each is refused at once and left as it stands.
struct WriteCase {
    const char *name;
    bool (*make)(const std::string &path);
    mrz::FileWriting how;
    mrz::WriteOutcome outcome;
    const char *contentsOrWhy; // the file after "new" is written, else DescribeRefusal
};

bool linkTo(const std::string &target, const std::string &path)
{
    return text(target, "kept") && ::symlink(target.c_str(), path.c_str()) == 0;
}

const WriteCase kWrites[] = {
    {"nothing, rewritten", [](const std::string &) { return true; }, mrz::FileWriting::Rewrite,
     mrz::WriteOutcome::Opened, "new"},
    {"a regular file, rewritten", [](const std::string &p) { return text(p, "old text"); }, mrz::FileWriting::Rewrite,
     mrz::WriteOutcome::Opened, "new"},
    {"a regular file, appended to", [](const std::string &p) { return text(p, "old "); }, mrz::FileWriting::Append,
     mrz::WriteOutcome::Opened, "old new"},
    {"a FIFO without a reader", [](const std::string &p) { return ::mkfifo(p.c_str(), 0600) == 0; },
     mrz::FileWriting::Rewrite, mrz::WriteOutcome::NotRegular, "not a regular file (a FIFO)"},
    {"a FIFO without a reader, appended to", [](const std::string &p) { return ::mkfifo(p.c_str(), 0600) == 0; },
     mrz::FileWriting::Append, mrz::WriteOutcome::NotRegular, "not a regular file (a FIFO)"},
    {"a link to a regular file", [](const std::string &p) { return linkTo(p + ".target", p); },
     mrz::FileWriting::Rewrite, mrz::WriteOutcome::NotRegular, "a symbolic link"},
    {"a link to a regular file, appended to", [](const std::string &p) { return linkTo(p + ".target", p); },
     mrz::FileWriting::Append, mrz::WriteOutcome::NotRegular, "a symbolic link"},
    {"a link to /dev/null", [](const std::string &p) { return ::symlink("/dev/null", p.c_str()) == 0; },
     mrz::FileWriting::Append, mrz::WriteOutcome::NotRegular, "a symbolic link"},
    {"a folder", [](const std::string &p) { return ::mkdir(p.c_str(), 0700) == 0; }, mrz::FileWriting::Rewrite,
     mrz::WriteOutcome::NotRegular, "not a regular file (a folder)"},
    {"a missing folder", [](const std::string &) { return true; }, mrz::FileWriting::Rewrite, mrz::WriteOutcome::Failed,
     "not opened (No such file or directory)"},
};

TEST(RegularFile, WritesOnlyRegularFilesAndRefusesTheRestAtOnce)
{
    for (const WriteCase &c : kWrites) {
        SCOPED_TRACE(c.name);
        lvtest::TempDir dir;
        const bool missingFolder = c.outcome == mrz::WriteOutcome::Failed;
        const std::string path = missingFolder ? dir.file("none/out.log") : dir.file("out.log");
        ASSERT_TRUE(c.make(path));
        // First in a child: an open that waits fails the case instead of
        // holding the test.
        ASSERT_EQ(lvtest::exitCodeWithin(600,
                                         [&] {
                                             const mrz::FileWrite w = mrz::OpenRegularFileForWriting(path, c.how);
                                             return int(w.outcome);
                                         }),
                  int(c.outcome));
        const mrz::FileWrite w = mrz::OpenRegularFileForWriting(path, c.how);
        EXPECT_EQ(w.outcome, c.outcome);
        if (w.ok()) {
            EXPECT_TRUE(S_ISREG(w.status.st_mode));
            EXPECT_EQ(::fcntl(w.fd, F_GETFL) & O_NONBLOCK, 0);
            EXPECT_NE(::fcntl(w.fd, F_GETFD) & FD_CLOEXEC, 0);
            EXPECT_EQ(::write(w.fd, "new", 3), 3);
            ::close(w.fd);
            EXPECT_EQ(lvtest::readFile(path), c.contentsOrWhy);
            continue;
        }
        EXPECT_EQ(w.fd, -1);
        EXPECT_EQ(w.refused(), c.outcome == mrz::WriteOutcome::NotRegular);
        EXPECT_EQ(mrz::DescribeRefusal(w), c.contentsOrWhy);
        // Left as it stood: a link and its target alike.
        struct stat st {};
        if (!missingFolder) {
            ASSERT_EQ(::lstat(path.c_str(), &st), 0);
            EXPECT_FALSE(S_ISREG(st.st_mode));
        }
        if (lvtest::exists(path + ".target"))
            EXPECT_EQ(lvtest::readFile(path + ".target"), "kept");
    }
}

// A FIFO with a reader opens without waiting; it is refused after the
// open, and the reader gets nothing.
TEST(RegularFile, AFifoWithAReaderIsRefusedAfterTheOpen)
{
    lvtest::TempDir dir;
    const std::string path = dir.file("out.log");
    ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
    const int reader = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(reader, 0);
    const mrz::FileWrite w = mrz::OpenRegularFileForWriting(path, mrz::FileWriting::Append);
    EXPECT_EQ(w.outcome, mrz::WriteOutcome::NotRegular);
    EXPECT_EQ(w.fd, -1);
    EXPECT_TRUE(S_ISFIFO(w.status.st_mode));
    EXPECT_EQ(mrz::DescribeRefusal(w), "not a regular file (a FIFO)");
    char byte = 0;
    EXPECT_LE(::read(reader, &byte, 1), 0);
    ::close(reader);
}

// Names relative to an open folder, as the backend writes in the home
// folder; the permissions given are those of a created file.
TEST(RegularFile, WritesRelativeToAFolder)
{
    lvtest::TempDir dir;
    const int folder = ::open(dir.path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(folder, 0);
    const mode_t mask = ::umask(0);
    const mrz::FileWrite w = mrz::OpenRegularFileForWritingAt(folder, "Settings.txt", mrz::FileWriting::Rewrite, 0640);
    ::umask(mask);
    ::close(folder);
    ASSERT_TRUE(w.ok());
    EXPECT_EQ(w.status.st_mode & 0777, 0640u);
    ::close(w.fd);
    EXPECT_TRUE(lvtest::exists(dir.file("Settings.txt")));
}

} // namespace
