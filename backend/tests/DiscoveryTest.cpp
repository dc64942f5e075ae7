// Device list lines, Pelo.json, model names that become library paths,
// and the device identity handed to the driver.
#include "Binding.h"
#include "Discovery.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

using namespace mrz;

TEST(DeviceList, LinesAndTheirFallbacks)
{
    DeviceListLine d;
    ASSERT_TRUE(ParseDeviceListLine("\"zvlld\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n", &d));
    EXPECT_EQ("zvlld", d.model);
    EXPECT_EQ(0x3A5Du, d.vid);
    EXPECT_EQ(0x0101u, d.pid);
    EXPECT_EQ("Document Scanner", d.type);
    EXPECT_EQ("MERROW Heron", d.display);

    ASSERT_TRUE(ParseDeviceListLine("\"Wren\"\t0x3a5d 0x0301 \"\" \"\"", &d));
    EXPECT_EQ("Scanner", d.type);
    EXPECT_EQ("", d.display);

    for (const char *bad :
         {"# comment", "", "zvlld 3A5D 0101", "\"zvlld\" 3A5D", "\"zvlld\" 13A5D 0101", "\"unterminated 3A5D 0101"})
        EXPECT_FALSE(ParseDeviceListLine(bad, &d)) << bad;
}

TEST(DeviceList, FieldsAreBounded)
{
    DeviceListLine d;
    const std::string longName(500, 'x');
    ASSERT_TRUE(ParseDeviceListLine("\"" + longName + "\" 3A5D 0101 \"t\" \"" + longName + "\"", &d));
    EXPECT_EQ(127u, d.model.size());
    EXPECT_EQ(127u, d.display.size());
}

TEST(Pelo, QuotedMembersOnly)
{
    const std::string text = "{\n"
                             "    \"DeviceType\": 0,\n"
                             "    \"IpAddr\": \"127.0.0.1\",\n"
                             "    \"PID\": \"0101\",\n"
                             "    \"ProductName\": \"MERROW Heron\",\n"
                             "    \"ScSiPort\": 5549,\n"
                             "    \"SerialNo\": \"EMU00001\",\n"
                             "    \"VID\":\"3A5D\",\n"
                             "    \"VendorName\" : \"Merrow\"\n"
                             "}\n";
    PeloDeviceInfo info;
    ASSERT_TRUE(ParsePeloText(text, &info));
    EXPECT_EQ("MERROW Heron", info.model);
    EXPECT_EQ("Merrow", info.vendor);
    EXPECT_EQ("EMU00001", info.serial);
    EXPECT_EQ(0x3A5Du, info.vid);
    EXPECT_EQ(0x0101u, info.pid);
    // The address and port tell a user why the scanner cannot be reached.
    EXPECT_EQ("127.0.0.1", info.address);
    EXPECT_EQ(5549u, info.port);
    for (const char *port : {"0", "65536", "-1", "\"5549\""}) {
        ASSERT_TRUE(ParsePeloText(std::string("\"ScSiPort\": ") + port + "\n", &info)) << port;
        EXPECT_EQ(0u, info.port) << port;
    }
}

TEST(Pelo, BadIdsAndSerialsAreRefused)
{
    PeloDeviceInfo info;
    for (const char *bad :
         {"\"VID\": \"13A5D\"", "\"PID\": \"zz\"", "\"SerialNo\": \"a/../b\"", "\"SerialNo\": \"x y\""})
        EXPECT_FALSE(ParsePeloText(std::string("{\n") + bad + "\n}\n", &info)) << bad;
    // Over-long values are cut, not copied whole.
    ASSERT_TRUE(ParsePeloText("\"ProductName\": \"" + std::string(400, 'M') + "\"\n", &info));
    EXPECT_EQ(127u, info.model.size());
}

// The network device file decides which scanner is listed (and the driver
// connects to the address in it): a link, a FIFO, or a file or folder other
// users can change is ignored, and nothing blocks the listing.
TEST(Pelo, OnlyARegularFileTheUserGuardsIsRead)
{
    char pattern[] = "/tmp/pelo-home-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string home = pattern;
    const std::string folder = home + "/Documents/Pelo";
    const std::string file = folder + "/Pelo.json";
    const std::string elsewhere = home + "/elsewhere.json";
    const char *savedHome = std::getenv("HOME");
    const std::string saved = savedHome ? savedHome : "";
    ::setenv("HOME", home.c_str(), 1);
    ASSERT_EQ(0, ::mkdir((home + "/Documents").c_str(), 0755));
    const auto writeDevice = [](const std::string &path, mode_t mode) {
        std::ofstream(path) << "{\n\"ProductName\": \"Heron\",\n\"VID\": \"3A5D\",\n\"PID\": \"0101\"\n}\n";
        ::chmod(path.c_str(), mode);
    };
    enum Kind {
        Plain,
        Link,
        Fifo,
        OthersWrite,
        GroupFolder
    };
    const struct {
        Kind kind;
        const char *what;
        bool listed;
    } cases[] = {
        {Plain, "a regular file 0644 in a 0755 folder", true},
        {Link, "a link to a regular file", false},
        {Fifo, "a FIFO", false},
        {OthersWrite, "a file others can write", false},
        {GroupFolder, "a file in a folder the group can write", false},
    };
    for (const auto &c : cases) {
        ::unlink(file.c_str());
        ::unlink(elsewhere.c_str());
        ::rmdir(folder.c_str());
        ASSERT_EQ(0, ::mkdir(folder.c_str(), 0755)) << c.what;
        ::chmod(folder.c_str(), 0755); // whatever the umask
        switch (c.kind) {
        case Plain: writeDevice(file, 0644); break;
        case Link:
            writeDevice(elsewhere, 0644);
            ASSERT_EQ(0, ::symlink(elsewhere.c_str(), file.c_str()));
            break;
        case Fifo: ASSERT_EQ(0, ::mkfifo(file.c_str(), 0600)); break;
        case OthersWrite: writeDevice(file, 0666); break;
        case GroupFolder:
            writeDevice(file, 0644);
            ::chmod(folder.c_str(), 0775);
            break;
        }
        ::alarm(20); // a blocking open ends the program here
        PeloDeviceInfo info;
        const bool listed = ReadPeloInfo(&info);
        ::alarm(0);
        EXPECT_EQ(c.listed, listed) << c.what;
        if (listed)
            EXPECT_EQ("Heron", info.model);
    }
    ::unlink(file.c_str());
    ::unlink(elsewhere.c_str());
    ::rmdir(folder.c_str());
    ::rmdir((home + "/Documents").c_str());
    ::rmdir(home.c_str());
    if (savedHome)
        ::setenv("HOME", saved.c_str(), 1);
    else
        ::unsetenv("HOME");
}

TEST(Binding, ModelNamesFitForAPath)
{
    for (const char *good : {"zvlld", "Wren2", "Wren_x", "a-b.c"})
        EXPECT_TRUE(IsSafeModelName(good)) << good;
    for (const std::string bad : {"", "../zvlld", "a/b", "a..b", "x y", "%s"})
        EXPECT_FALSE(IsSafeModelName(bad)) << bad;
    EXPECT_FALSE(IsSafeModelName(std::string(128, 'a')));
    EXPECT_TRUE(IsSafeModelName(std::string(127, 'a')));
}

TEST(Binding, DriverCandidatesInSearchOrder)
{
    EXPECT_EQ("/opt/sane/merrow_rz_series/zvlld_x64.so.1.0", DriverCandidate(0, "/opt/sane", "zvlld"));
    EXPECT_EQ("/usr/local/lib64/sane/merrow_rz_series/zvlld_x64.so.1.0", DriverCandidate(1, "/opt/sane", "zvlld"));
    EXPECT_EQ("/opt/sane/merrow_rz_series/zvlld_x64.so", DriverCandidate(2, "/opt/sane", "zvlld"));
    EXPECT_EQ("/usr/local/lib64/sane/merrow_rz_series/zvlld_x64.so", DriverCandidate(3, "/opt/sane", "zvlld"));
    // Without the backend's own folder only the system folder is tried.
    EXPECT_EQ("", DriverCandidate(0, "", "zvlld"));
}

TEST(Identity, FitsTheDriversField)
{
    EXPECT_EQ("virtual:0x3a5d:0x0101:EMU00001", DeviceIdentity(true, 0x3A5D, 0x0101, "EMU00001"));
    EXPECT_EQ("usb:0x3a5d:0x0501:S1", DeviceIdentity(false, 0x3A5D, 0x0501, "S1"));
    // Longer than 63 characters: refused rather than cut.
    EXPECT_EQ("", DeviceIdentity(true, 1, 2, std::string(60, 'S')));
}
