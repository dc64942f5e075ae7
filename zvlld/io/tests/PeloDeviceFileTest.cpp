// The network device file: the keys the driver reads and the checks that
// keep an untrusted file out of the driver's fixed fields.
#include "io/PeloDeviceFile.h"
#include "support/tests/ScratchDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <csignal>
#include <functional>
#include <sys/wait.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <string>

using namespace zvlld;

namespace {

// Builds a complete device file with CR LF line ends. The overrides are pasted in raw after the
// last member, so a non-empty one has to begin with its own comma to keep the JSON valid. With
// withDeviceType false the DeviceType key is left out altogether rather than set to 0.
std::string peloText(const std::string &overrides = "", bool withDeviceType = true)
{
    std::string vendor = "\"VendorName\" : \"Merrow\"";
    std::string text = "{\r\n " + vendor +
                       ",\r\n \"ProductName\" : \"RZ-60\",\r\n \"SerialNo\" : \"HR0012345\",\r\n"
                       " \"VID\" : \"3A5D\",\r\n \"PID\" : \"0101\",\r\n \"IpAddr\" : \"127.0.0.1\",\r\n"
                       " \"ScSiPort\" : 5549,\r\n \"LoginUser\" : \"someone\"";
    if (withDeviceType)
        text += ",\r\n \"DeviceType\" : 1";
    text += overrides;
    text += "\r\n}\r\n";
    return text;
}

// Changes the first occurrence only and returns the text as it came when from is not in it. A case
// whose from no longer occurs in peloText() would therefore parse the good text.
std::string replaced(std::string text, const std::string &from, const std::string &to)
{
    const size_t at = text.find(from);
    if (at != std::string::npos)
        text.replace(at, from.size(), to);
    return text;
}

} // namespace

TEST(PeloDeviceFile, ReadsTheKeysTheDriverUses)
{
    PeloDevice d;
    ASSERT_TRUE(ParsePeloDevice(peloText(), &d)); // CR LF line ends parse like none
    EXPECT_EQ(d.vendorName, "Merrow");
    EXPECT_EQ(d.productName, "RZ-60");
    EXPECT_EQ(d.serialNo, "HR0012345");
    EXPECT_EQ(d.vid, 0x3A5D);
    EXPECT_EQ(d.pid, 0x0101);
    EXPECT_EQ(d.ipAddr, "127.0.0.1");
    EXPECT_EQ(d.port, 5549);
    EXPECT_EQ(d.deviceType, 1u);

    PeloDevice noType;
    // DeviceType is the one key the parser uses that may be absent: the parse still succeeds and
    // the field reads 0.
    ASSERT_TRUE(ParsePeloDevice(peloText("", false), &noType));
    EXPECT_EQ(noType.deviceType, 0u);

    PeloDevice portAsText;
    // The quotes in the replacement turn the port from a JSON number into a JSON string; both
    // forms are accepted.
    ASSERT_TRUE(ParsePeloDevice(replaced(peloText(), "5549", "\"6000\""), &portAsText));
    EXPECT_EQ(portAsText.port, 6000);
}

TEST(PeloDeviceFile, RefusesMissingOrUnfitValues)
{
    struct Case {
        const char *name;
        std::string text;
    };
    // One character more than the 63 that the edge case at the end of this test accepts for the
    // vendor name.
    const std::string longName(64, 'N');
    const std::string longSerial(128, 'S');
    // The missing-key rows rename the key instead of cutting it out, so the JSON stays well formed
    // and the missing key is the only reason to refuse. The numeric rows catch silent wrapping:
    // 13A5D cut to 16 bits would be 3A5D, the good VID, and 65536 would become port 0.
    const Case cases[] = {
        {"no VendorName", replaced(peloText(), "\"VendorName\"", "\"Vendor\"")},
        {"no ProductName", replaced(peloText(), "\"ProductName\"", "\"Product\"")},
        {"no SerialNo", replaced(peloText(), "\"SerialNo\"", "\"Serial\"")},
        {"no VID", replaced(peloText(), "\"VID\"", "\"V\"")},
        {"no PID", replaced(peloText(), "\"PID\"", "\"P\"")},
        {"no IpAddr", replaced(peloText(), "\"IpAddr\"", "\"Ip\"")},
        {"no ScSiPort", replaced(peloText(), "\"ScSiPort\"", "\"Port\"")},
        {"vendor name of 64 characters", replaced(peloText(), "Merrow", longName)},
        {"product name of 64 characters", replaced(peloText(), "RZ-60", longName)},
        {"serial of 128 characters", replaced(peloText(), "HR0012345", longSerial)},
        {"VID above 16 bits", replaced(peloText(), "3A5D", "13A5D")},
        {"PID not hexadecimal", replaced(peloText(), "0101", "01G1")},
        {"port above 16 bits", replaced(peloText(), "5549", "65536")},
        {"port not decimal", replaced(peloText(), "5549", "\"55a9\"")},
        {"address not IPv4", replaced(peloText(), "127.0.0.1", "localhost")},
        {"address with a port", replaced(peloText(), "127.0.0.1", "127.0.0.1:80")},
        {"IPv6 address", replaced(peloText(), "127.0.0.1", "::1")},
        {"not JSON", "VendorName=Merrow"},
        {"empty", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PeloDevice d;
        EXPECT_FALSE(ParsePeloDevice(c.text, &d));
    }
    // Just inside the limits.
    PeloDevice edge;
    // Two limits in one text: a vendor name of 63 characters and port 65535, the largest 16-bit
    // value.
    EXPECT_TRUE(
        ParsePeloDevice(replaced(replaced(peloText(), "Merrow", std::string(63, 'N')), "5549", "65535"), &edge));
    EXPECT_EQ(edge.port, 65535);
}

TEST(PeloDeviceFile, RefusesAValueOfTheWrongJsonType)
{
    // The names, IDs and address are strings, the port a number or a
    // string, the device type a number; any other type would reach the
    // driver as the raw text of an object, array or literal.
    struct Case {
        const char *name;
        std::string text;
    };
    // Most values here would be fit if their type were ignored: 3 is a good hexadecimal number and
    // 12345 a good serial. The refusal thus has to come from the type check and not from a range
    // or length check.
    const Case cases[] = {
        {"vendor name as object", replaced(peloText(), "\"Merrow\"", "{\"a\" : \"Merrow\"}")},
        {"product name as array", replaced(peloText(), "\"RZ-60\"", "[\"RZ-60\"]")},
        {"serial as number", replaced(peloText(), "\"HR0012345\"", "12345")},
        {"VID as number", replaced(peloText(), "\"3A5D\"", "3")},
        {"PID as true", replaced(peloText(), "\"0101\"", "true")},
        {"address as null", replaced(peloText(), "\"127.0.0.1\"", "null")},
        {"port as object", replaced(peloText(), "5549", "{\"p\" : 5549}")},
        {"port as false", replaced(peloText(), "5549", "false")},
        {"device type as string", replaced(peloText(), "\"DeviceType\" : 1", "\"DeviceType\" : \"1\"")},
        {"device type as array", replaced(peloText(), "\"DeviceType\" : 1", "\"DeviceType\" : [1]")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Proves that replaced() found its target; otherwise the case would test the unchanged,
        // valid text.
        ASSERT_NE(c.text, peloText());
        PeloDevice d;
        EXPECT_FALSE(ParsePeloDevice(c.text, &d));
    }
}

TEST(PeloDeviceFile, ReadsTheFileUnderHomeWithASizeCap)
{
    const zvtest::ScratchDir scratch("io-pelo");
    ASSERT_FALSE(scratch.path().empty());
    const std::filesystem::path home = scratch.path();
    std::filesystem::create_directories(home / "Documents" / "Pelo");
    ::chmod((home / "Documents" / "Pelo").c_str(), 0700);
    const char *oldHome = std::getenv("HOME");
    // Copied because a later setenv may overwrite the storage getenv points to. From here on
    // oldHome only tells whether HOME was set at all.
    const std::string saved = oldHome ? oldHome : "";
    ::setenv("HOME", home.c_str(), 1);

    PeloDevice d;
    EXPECT_FALSE(ReadPeloDeviceFile(&d)); // no file

    {
        // The inner scope closes the stream, so the text is on disk before the reader opens the
        // file.
        std::ofstream f(home / "Documents" / "Pelo" / "Pelo.json", std::ios::binary);
        f << peloText();
    }
    ::chmod((home / "Documents" / "Pelo" / "Pelo.json").c_str(), 0600);
    EXPECT_TRUE(ReadPeloDeviceFile(&d));
    EXPECT_EQ(d.serialNo, "HR0012345");

    {
        // Valid JSON, padded with spaces past the cap.
        std::ofstream f(home / "Documents" / "Pelo" / "Pelo.json", std::ios::binary);
        // The spaces alone fill the cap, so the file exceeds it by the length of peloText(). White
        // space before a JSON value is legal, which leaves the size as the reason to refuse.
        f << std::string(kPeloFileMaxBytes, ' ') << peloText();
    }
    EXPECT_FALSE(ReadPeloDeviceFile(&d));

    ::unsetenv("HOME");
    EXPECT_FALSE(ReadPeloDeviceFile(&d));
    if (oldHome)
        ::setenv("HOME", saved.c_str(), 1);
}

namespace {

namespace fs = std::filesystem;

// A temporary HOME with a trusted device file: the folder 0700, the file
// 0600, both the user's.
class PeloFileTrust : public testing::Test {
protected:
    // Runs before each test and again for each row of the table test below. The modes are set
    // explicitly because the umask affects those given at creation, and because an earlier row may
    // have changed them.
    void SetUp() override
    {
        ASSERT_FALSE(scratch.path().empty());
        home = scratch.path();
        folder = home / "Documents" / "Pelo";
        fs::create_directories(folder);
        ::chmod(folder.c_str(), 0700);
        file = folder / "Pelo.json";
        write(file);
        // Has to see the real HOME: a second SetUp without a TearDown between would save the
        // scratch path as the value to restore.
        const char *old = std::getenv("HOME");
        hadHome = old != nullptr;
        savedHome = old ? old : "";
        ::setenv("HOME", home.c_str(), 1);
    }
    // Restores HOME only. Whatever lies in the scratch folder stays there for a following SetUp.
    void TearDown() override
    {
        if (hadHome)
            ::setenv("HOME", savedHome.c_str(), 1);
        else
            ::unsetenv("HOME");
    }
    // The stream is closed before the chmod. Opening follows a symbolic link, so writing to a
    // linked path changes the link's target.
    static void write(const fs::path &path)
    {
        {
            std::ofstream f(path, std::ios::binary);
            f << peloText();
        }
        ::chmod(path.c_str(), 0600);
    }

    const zvtest::ScratchDir scratch{"io-pelo-trust"};
    fs::path home, folder, file;
    bool hadHome = false;
    std::string savedHome;
};

} // namespace

TEST_F(PeloFileTrust, ReadsOnlyAFileNoOtherUserCouldHaveChanged)
{
    struct Case {
        const char *name;
        std::function<void()> setUp;
        bool read;
    };
    // A second copy elsewhere under HOME, for links to point at.
    const fs::path other = home / "elsewhere";
    // Read permission for others is harmless, so 0644 in 0755 passes; a write bit for group or
    // others is not. The folder counts as well, since whoever can write to it can replace a file
    // that is itself 0600. In 0703 the last digit is write plus search for others.
    const Case cases[] = {
        {"file 0600 in a 0700 folder", [] {}, true},
        {"file 0644 in a 0755 folder",
         [&] {
             ::chmod(file.c_str(), 0644);
             ::chmod(folder.c_str(), 0755);
         },
         true},
        {"file writable by the group", [&] { ::chmod(file.c_str(), 0620); }, false},
        {"file writable by others", [&] { ::chmod(file.c_str(), 0602); }, false},
        {"folder writable by the group", [&] { ::chmod(folder.c_str(), 0770); }, false},
        {"folder writable by others", [&] { ::chmod(folder.c_str(), 0703); }, false},
        {"file a link to a trusted file",
         [&] {
             // The target meets every mode rule itself, so the link as last path component is the
             // sole reason to refuse.
             fs::create_directories(other);
             ::chmod(other.c_str(), 0700);
             write(other / "Pelo.json");
             fs::remove(file);
             fs::create_symlink(other / "Pelo.json", file);
         },
         false},
        {"Documents a link to a trusted folder",
         [&] {
             // A link higher up the path is followed: Documents/Pelo then resolves to
             // elsewhere/Pelo, whose folder and file pass the checks.
             fs::create_directories(other / "Pelo");
             ::chmod((other / "Pelo").c_str(), 0700);
             write(other / "Pelo" / "Pelo.json");
             fs::remove_all(home / "Documents");
             fs::create_symlink(other, home / "Documents");
         },
         true},
        {"a folder in place of the file",
         [&] {
             // Has to stay the last row: SetUp does not remove the directory made here, so it
             // could not write the file again.
             fs::remove(file);
             fs::create_directory(file);
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown goes first so that SetUp saves the real HOME again. The tree is not wiped
        // between rows, so links made by one row are still there in the next.
        TearDown();
        SetUp();
        c.setUp();
        PeloDevice d;
        EXPECT_EQ(ReadPeloDeviceFile(&d), c.read);
        if (c.read) {
            EXPECT_EQ(d.serialNo, "HR0012345");
        }
    }
}

TEST_F(PeloFileTrust, RefusesAFileOrFolderOfAnotherUser)
{
    // Root can read the file whatever its owner, so a refusal below comes from the ownership check
    // and not from a failed open.
    if (::geteuid() != 0)
        GTEST_SKIP() << "giving a file to another user needs root";
    constexpr uid_t kSomeoneElse = 4242;
    const fs::path *const paths[] = {&file, &folder};
    for (const fs::path *p : paths) {
        SCOPED_TRACE(p->string());
        ASSERT_EQ(::chown(p->c_str(), kSomeoneElse, static_cast<gid_t>(-1)), 0);
        PeloDevice d;
        EXPECT_FALSE(ReadPeloDeviceFile(&d));
        // Given back before the next round, so that the folder is then the only thing with a
        // foreign owner. A group of -1 leaves the group unchanged.
        ASSERT_EQ(::chown(p->c_str(), 0, static_cast<gid_t>(-1)), 0);
        EXPECT_TRUE(ReadPeloDeviceFile(&d)); // root's own file passes again
    }
}

TEST_F(PeloFileTrust, AFifoInPlaceOfTheFileNeverBlocks)
{
    // Opening a FIFO for reading normally blocks until a writer opens it, and here none ever does.
    fs::remove(file);
    ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
    // Read in a child, so a blocking open cannot hang the test program: a
    // blocked open never returns, and ten minutes only bound that wait.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child leaves through _exit, which skips the exit handlers and destructors it
        // inherited from the test program. Its code is 1 when the read succeeded and 0 when it was
        // refused.
        PeloDevice d;
        ::_exit(ReadPeloDeviceFile(&d) ? 1 : 0);
    }
    int status = 0;
    pid_t done = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(10);
    // With WNOHANG, waitpid returns 0 while the child still runs, so done stays 0 only if the
    // deadline passed.
    while ((done = ::waitpid(child, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
        ::usleep(10000);
    if (done == 0) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "reading a FIFO blocked";
    }
    // The exit code means something only after a normal exit; a child killed by a signal fails
    // here.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0); // refused, promptly
}
