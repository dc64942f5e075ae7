// Device list lines, Pelo.json, model names that become library paths,
// and the device identity handed to the driver.
#include "Binding.h"
#include "Debug.h"
#include "Discovery.h"
#include "Lifecycle.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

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

// The SANE model field does not repeat the vendor that frontends print
// before it.
TEST(DeviceList, ModelDropsALeadingVendorName)
{
    struct Case {
        const char *vendor, *display, *model;
    };
    for (const Case &c : {Case{"Merrow", "MERROW Heron", "Heron"}, Case{"MERROW", "MERROW  Wren 2", "Wren 2"},
                          Case{"Merrow", "Heron", "Heron"}, Case{"Merrow", "MerrowHeron", "MerrowHeron"},
                          Case{"Merrow", "Merrow", "Merrow"}, Case{"Merrow", "Merrow ", "Merrow "},
                          Case{"", "MERROW Heron", "MERROW Heron"}, Case{"Merrow Inc", "Merrow Heron", "Merrow Heron"}})
        EXPECT_EQ(c.model, ModelWithoutVendor(c.vendor, c.display)) << c.vendor << " / " << c.display;
}

// A USB device of a vendor the list names, but whose product ID it does not
// know, is reported when left out; other vendors' devices are not.
TEST(DeviceList, ListedVendorsAreKnown)
{
    char folder[] = "/tmp/mrz-devlist-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string file = std::string(folder) + "/DeviceList_merrow_rz_series.conf";
    std::ofstream(file) << "# scanners\n\"zvlld\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n"
                           "\"Wren\" 0x1b2c 0x0301 \"\" \"\"\n";
    const char *saved = std::getenv("SANE_CONFIG_DIR");
    const std::string keep = saved ? saved : "";
    ::setenv("SANE_CONFIG_DIR", folder, 1);
    EXPECT_TRUE(IsListedVendor(0x3A5D));
    EXPECT_TRUE(IsListedVendor(0x1B2C));
    EXPECT_FALSE(IsListedVendor(0x046D));
    EXPECT_FALSE(IsListedVendor(0x0101));
    DeviceNameInfo info;
    EXPECT_FALSE(GetConnectedScannerName(&info, 0x3A5D, 0x0999));
    if (saved)
        ::setenv("SANE_CONFIG_DIR", keep.c_str(), 1);
    else
        ::unsetenv("SANE_CONFIG_DIR");
    ::unlink(file.c_str());
    ::rmdir(folder);
}

// A file the backend reads from the first of several places, when what
// stands in the first place is no file: a FIFO (its open would wait for a
// writer), a link to /dev/zero (its read would never end) or a folder. It
// is refused at once, named in the log, and the next place's file is read.
// Each lookup runs in a child with a time limit.
struct ListedFile {
    const char *name;                                                    // in each of the two folders
    const char *contents;                                                // of the second folder's file
    bool (*lookUp)(const std::string &first, const std::string &second); // true when the second file was read
};

const ListedFile kListedFiles[] = {
    {"DeviceList_merrow_rz_series.conf", "\"zvlld\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n",
     [](const std::string &first, const std::string &second) {
         ::setenv("SANE_CONFIG_DIR", (first + ":" + second).c_str(), 1);
         DeviceNameInfo info;
         return GetConnectedScannerName(&info, 0x3A5D, 0x0101) && info.devModelName == "zvlld" &&
                IsListedVendor(0x3A5D);
     }},
    {"usb.ids", "# List of USB ID's\n046d  Logitech, Inc.\n\tc077  M105 Optical Mouse\n",
     [](const std::string &first, const std::string &second) {
         return VendorNameFromIdLists({first + "/usb.ids", second + "/usb.ids"}, 0x046D) == "Logitech, Inc.";
     }},
};

TEST(ListedFiles, WhatIsNoFileIsPassedOverAtOnce)
{
    struct Kind {
        const char *name;
        int (*make)(const char *path);
        const char *why;
    };
    const Kind kinds[] = {
        {"a FIFO", [](const char *p) { return ::mkfifo(p, 0600); }, "not a regular file (a FIFO)"},
        {"a link to /dev/zero", [](const char *p) { return ::symlink("/dev/zero", p); },
         "not a regular file (a character device)"},
        {"a folder", [](const char *p) { return ::mkdir(p, 0700); }, "not a regular file (a folder)"},
    };
    char first[] = "/tmp/mrz-devlist-XXXXXX", second[] = "/tmp/mrz-devlist-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(first));
    ASSERT_NE(nullptr, ::mkdtemp(second));
    const std::string log = std::string(second) + "/log.txt";
    for (const ListedFile &f : kListedFiles) {
        const std::string name = std::string("/") + f.name;
        std::ofstream(second + name) << f.contents;
        for (const Kind &k : kinds) {
            SCOPED_TRACE(std::string(f.name) + " is " + k.name);
            const std::string special = first + name;
            ASSERT_EQ(0, k.make(special.c_str()));
            const pid_t child = ::fork();
            ASSERT_GE(child, 0);
            if (child == 0) {
                ::setenv("SANE_DEBUG_MERROW_RZ_SERIES", "1", 1);
                DebugInit();
                const int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
                ::dup2(out, STDERR_FILENO);
                ::_exit(f.lookUp(first, second) ? 0 : 1);
            }
            int status = 0;
            pid_t done = 0;
            // Ten minutes only guard against a lookup that never returns.
            for (int waited = 0; (done = ::waitpid(child, &status, WNOHANG)) == 0 && waited < 60000; ++waited)
                ::usleep(10000);
            if (done == 0) {
                ::kill(child, SIGKILL);
                ::waitpid(child, &status, 0);
            }
            ::remove(special.c_str());
            ASSERT_NE(0, done) << "the lookup did not return";
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(0, WEXITSTATUS(status)) << "the second folder's file was not read";
            std::ifstream in(log);
            const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            EXPECT_NE(std::string::npos, text.find(special + " refused: " + k.why + "\n")) << text;
        }
        ::unlink((second + name).c_str());
    }
    ::unlink(log.c_str());
    ::rmdir(first);
    ::rmdir(second);
}

// A USB ID list above its bound is refused before it is read; the next
// one is read.
TEST(ListedFiles, AUsbIdListAboveItsBoundIsPassedOver)
{
    char folder[] = "/tmp/mrz-usbids-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string huge = std::string(folder) + "/huge.ids", plain = std::string(folder) + "/usb.ids";
    std::ofstream(huge) << "046d  Huge\n";
    ASSERT_EQ(0, ::truncate(huge.c_str(), off_t(kUsbIdsMaxBytes + 1)));
    std::ofstream(plain) << "046c  Other\n046d  Logitech, Inc.\n";
    EXPECT_EQ("Logitech, Inc.", VendorNameFromIdLists({huge, plain}, 0x046D));
    EXPECT_EQ("MERROW", VendorNameFromIdLists({plain}, 0x1234));
    ::unlink(huge.c_str());
    ::unlink(plain.c_str());
    ::rmdir(folder);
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

namespace {

// Runs `work` in a child with the debug level 1, its standard error into a
// file: what the child logged, and whether `work` answered true.
std::pair<std::string, bool> loggedInChild(const std::function<bool()> &work)
{
    char pattern[] = "/tmp/mrz-discovery-log-XXXXXX";
    const int out = ::mkstemp(pattern);
    if (out < 0)
        return {"", false};
    const pid_t child = ::fork();
    if (child == 0) {
        ::setenv("SANE_DEBUG_MERROW_RZ_SERIES", "1", 1);
        DebugInit();
        ::dup2(out, STDERR_FILENO);
        ::alarm(20); // a blocking open ends the child here
        ::_exit(work() ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(out);
    std::ifstream in(pattern);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ::unlink(pattern);
    return {text, WIFEXITED(status) && WEXITSTATUS(status) == 0};
}

size_t occurrences(const std::string &text, const std::string &part)
{
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

} // namespace

// A device list that cannot be read, an empty one, or one none of whose
// lines names a scanner lists no scanner: the log says so, once however
// many devices a listing looks up.
TEST(DeviceList, AListThatListsNothingIsNamedOnce)
{
    char folder[] = "/tmp/mrz-devlist-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(folder));
    const std::string file = std::string(folder) + "/DeviceList_merrow_rz_series.conf";
    struct Case {
        const char *name;
        void (*make)(const std::string &file);
        std::string logged;
    };
    std::vector<Case> cases = {
        {"empty", [](const std::string &f) { std::ofstream{f}; }, file + " is empty: no scanner is listed\n"},
        {"blank lines", [](const std::string &f) { std::ofstream(f) << "\n  \r\n"; },
         file + " is empty: no scanner is listed\n"},
        {"a link to itself", [](const std::string &f) { ::symlink(f.c_str(), f.c_str()); },
         file + " cannot be read (Too many levels of symbolic links)\n"},
        // Read whole, but no line of it names a scanner.
        {"junk",
         [](const std::string &f) {
             std::ofstream out(f, std::ios::binary);
             for (int i = 0; i < 700; ++i)
                 out.put(static_cast<char>((i * 73 + 5) % 256 == '"' ? 'q' : (i * 73 + 5) % 256));
         },
         file + " holds no line naming a scanner: no scanner is listed\n"},
        {"another file's text", [](const std::string &f) { std::ofstream(f) << "[SANE_DEFAULT_SETTING]\nOPT_MODE=Gray\n"; },
         file + " holds no line naming a scanner: no scanner is listed\n"},
    };
    if (::geteuid() != 0) // root reads any file
        cases.push_back({"unreadable",
                         [](const std::string &f) {
                             std::ofstream(f) << "\"zvlld\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n";
                             ::chmod(f.c_str(), 0);
                         },
                         file + " cannot be read (Permission denied)\n"});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        c.make(file);
        const auto [log, listed] = loggedInChild([&] {
            ::setenv("SANE_CONFIG_DIR", folder, 1);
            DeviceNameInfo info;
            bool any = false;
            for (uint32_t pid : {0x0101u, 0x0102u, 0x0103u})
                any = GetConnectedScannerName(&info, 0x3A5D, pid) || any;
            return any || IsListedVendor(0x3A5D);
        });
        ::unlink(file.c_str());
        EXPECT_FALSE(listed);
        EXPECT_EQ(1u, occurrences(log, c.logged)) << log;
    }
    ::rmdir(folder);
}

// A device open reads Pelo.json and the device list for the listing and
// again for the device: a refused one (a link in place of Pelo.json, a FIFO
// in place of the list) is named once per open, not once per reading (it
// was named twice).
TEST(Pelo, AnOpenNamesARefusedFileOnce)
{
    char pattern[] = "/tmp/pelo-open-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string home = pattern;
    const std::string pelo = home + "/Documents/Pelo/Pelo.json";
    const std::string list = home + "/DeviceList_merrow_rz_series.conf";
    ASSERT_EQ(0, ::mkdir((home + "/Documents").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((home + "/Documents/Pelo").c_str(), 0755));
    const auto writeFile = [](const std::string &path, const std::string &text) {
        std::ofstream(path) << text;
        ::chmod(path.c_str(), 0644);
    };
    writeFile(home + "/pelo-target", "{\n\"VID\": \"3A5D\",\n\"PID\": \"0101\",\n\"SerialNo\": \"EMU1\"\n}\n");
    struct Case {
        const char *name;
        bool peloLinked, listFifo;
        std::string named;
    };
    const Case cases[] = {
        {"Pelo.json a link", true, false, pelo + " refused: "},
        {"the device list a FIFO", false, true, list + " refused: "},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ::unlink(pelo.c_str());
        ::unlink(list.c_str());
        if (c.peloLinked)
            ASSERT_EQ(0, ::symlink((home + "/pelo-target").c_str(), pelo.c_str()));
        else
            writeFile(pelo, "{\n\"VID\": \"3A5D\",\n\"PID\": \"0101\",\n\"SerialNo\": \"EMU1\"\n}\n");
        if (c.listFifo)
            ASSERT_EQ(0, ::mkfifo(list.c_str(), 0644));
        else
            writeFile(list, "\"zvlld\" 3A5D 0101 \"Document Scanner\" \"MERROW Heron\"\n");
        const auto [log, opened] = loggedInChild([&] {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("SANE_CONFIG_DIR", home.c_str(), 1);
            SANE_Int version = 0;
            if (BackendInit(&version) != SANE_STATUS_GOOD)
                return false;
            SANE_Handle handle = nullptr;
            return BackendOpen("netscan:3A5D:0101", &handle) == SANE_STATUS_GOOD;
        });
        EXPECT_FALSE(opened);
        EXPECT_EQ(1u, occurrences(log, c.named)) << log;
    }
    ::system(("rm -rf '" + home + "'").c_str());
}

// A Pelo.json that is empty, or no JSON object, or one that names no
// usable scanner, gives no network scanner: a listing (scanimage -L) leaves
// it out, and the log says why.
TEST(Pelo, WhatTheFileHoldsButCannotGiveIsNamed)
{
    char pattern[] = "/tmp/pelo-home-XXXXXX";
    ASSERT_NE(nullptr, ::mkdtemp(pattern));
    const std::string home = pattern;
    const std::string file = home + "/Documents/Pelo/Pelo.json";
    ASSERT_EQ(0, ::mkdir((home + "/Documents").c_str(), 0755));
    ASSERT_EQ(0, ::mkdir((home + "/Documents/Pelo").c_str(), 0755));
    const std::string device = "{\n\"ProductName\": \"Heron\",\n\"VID\": \"3A5D\",\n\"PID\": \"0101\"\n}\n";
    const struct {
        const char *name;
        std::string text;
        std::string logged; // empty: read
    } cases[] = {
        {"a device", device, ""},
        {"empty", "", file + " is empty"},
        {"blank", " \n\t\n", file + " is empty"},
        {"text", "ProductName Heron VID 3A5D PID 0101\n", file + " is not JSON (no object in braces)"},
        {"cut short", device.substr(0, device.size() - 3), file + " is not JSON (no object in braces)"},
        {"a string not closed", "{\n\"VID\": \"3A5D,\n\"PID\": \"0101\"\n}\n",
         file + " is not JSON (a string not closed on its line)"},
        {"two objects", device + device, file + " is not JSON (text after the object)"},
        {"no IDs", "{\n\"ProductName\": \"Heron\"\n}\n", file + " names no usable VID, PID or serial number"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(file) << c.text;
        ::chmod(file.c_str(), 0644);
        const auto [log, read] = loggedInChild([&] {
            ::setenv("HOME", home.c_str(), 1);
            PeloDeviceInfo info;
            return ReadPeloInfo(&info) && info.model == "Heron" && info.vid == 0x3A5D && info.pid == 0x0101;
        });
        EXPECT_EQ(c.logged.empty(), read);
        const auto [listing, anyNetworkScanner] = loggedInChild([&] {
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("SANE_CONFIG_DIR", (home + "/Documents").c_str(), 1); // no device list
            UpdateScannerList();
            for (const auto &d : ListedDevices())
                if (d->info.devName.rfind("netscan:", 0) == 0)
                    return true;
            return false;
        });
        EXPECT_FALSE(anyNetworkScanner);
        for (const std::string &text : {log, listing}) {
            if (c.logged.empty())
                EXPECT_EQ(std::string::npos, text.find("no network scanner")) << text;
            else
                EXPECT_NE(std::string::npos, text.find("no network scanner: " + c.logged + "\n")) << text;
        }
    }
    ::unlink(file.c_str());
    ::rmdir((home + "/Documents/Pelo").c_str());
    ::rmdir((home + "/Documents").c_str());
    ::rmdir(home.c_str());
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
