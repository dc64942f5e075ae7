// Reference counting, the reset order of the families, debug settings,
// the libjpeg switch and the version calls.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

#include "families/orientation.h"
#include "frame/identification.h"
#include "frame/kept_blocks.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/orientation_entry.h"
#include "frame/settings.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "recording_families.h"

namespace {

using Calls = std::vector<std::string>;

// The first InitializeLib must make these calls before anything else. kModuleTerminate lists the
// modules in this same order, not reversed.
const Calls kModuleInit = {"cfpInitialize", "cdcInitialize", "jpgInitialize", "pcrInitialize"};
// Expected twice: at the end of the first initialisation and again inside the last termination. A
// changed reset order therefore has to be changed here once and shows up in both halves of the
// order test.
const Calls kFamilyReset = {"cdcResetCDC",
                            "m2sResetM2S",
                            "cdcResetPageInProgress(0)",
                            "cdcResetPageInProgress(1)",
                            "cdcStop",
                            "jpgEncoderStop",
                            "jpgDecoderStop",
                            "pcrStop",
                            "jpgLVReset(all)",
                            "jpgReset(all)",
                            "jpgCropStop",
                            "cfpReset(0)",
                            "cfpReset(1)",
                            "cfpStop"};
// Expected on the last termination only, after MultiImageQueueFreeAll and before the family reset.
const Calls kSharedRelease = {"AOGetTemplateTable(1)", "QYFreeAllPools", "IM_Terminate"};
const Calls kModuleTerminate = {"cfpTerminate", "cdcTerminate", "jpgTerminate", "pcrTerminate"};

// Joins the parts in the order given and keeps repeated names, because the tests compare whole
// call lists for equality.
Calls concat(std::initializer_list<Calls> parts)
{
    Calls all;
    for (const Calls &p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// Each of these can change the JSIMD_FORCENONE value that InitializeLib writes, so a test run
// under a checker would otherwise see other results than a plain run.
const char *const kCheckers[] = {"VALGRIND_OPTS", "MSAN_OPTIONS", "ASAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"};

// Saves and clears the memory-checker variables and JSIMD_FORCENONE.
class Environment {
public:
    // Runs when the fixture is built, before SetUp, so even the first library call of a test sees
    // the cleared variables.
    Environment()
    {
        for (const char *name : kCheckers)
            save(name);
        save("JSIMD_FORCENONE");
    }
    // A variable that was set to an empty text is set again, and one that did not exist is
    // removed; the stored flag tells the two apart.
    ~Environment()
    {
        for (const auto &[name, value] : saved_)
            if (value.second)
                setenv(name.c_str(), value.first.c_str(), 1);
            else
                unsetenv(name.c_str());
    }

private:
    void save(const char *name)
    {
        const char *v = std::getenv(name);
        // The text is copied before unsetenv, which may invalidate the pointer that getenv
        // returned.
        saved_.emplace_back(name, std::make_pair(std::string(v ? v : ""), v != nullptr));
        unsetenv(name);
    }
    std::vector<std::pair<std::string, std::pair<std::string, bool>>> saved_;
};

// Library back at count 0, settings in a fresh folder, USB empty.
class Lifecycle : public ::testing::Test {
protected:
    // The terminations come first and rec::clear last, so whatever the cleanup records is gone
    // when the test body starts.
    void SetUp() override
    {
        // A test that failed an ASSERT leaves early and may still hold clients; without this loop
        // the next InitializeLib would not count as the first.
        while (GetLibInitializeCount() > 0)
            TerminateLib();
        lv::setUsbEnumerator([] { return std::vector<lv::UsbId>{}; });
        SetLumivexINIPath(dir_.path().c_str());
        lvtest::writeFile(dir_.file("Lumivex.ini"), "[Lumivex]\n");
        rec::resetLibJpegSwitch();
        rec::setLoadablePath("");
        rec::clear();
    }
    // Hands back the process-wide settings that the tests change. The clients are terminated
    // first, while the test's settings path is still in force.
    void TearDown() override
    {
        while (GetLibInitializeCount() > 0)
            TerminateLib();
        SetLumivexINIPath(nullptr);
        lv::setUsbEnumerator({});
        lv::setDebugWord(0);
        SetFixedFolder("");
    }
    // Adds no separator of its own, so it relies on libraryFolder() ending in one.
    std::string turboPath() const { return lv::libraryFolder() + "libjpeg-turbo.so"; }

    lvtest::TempDir dir_;
    // As a member it outlives TearDown, so the variables come back only after the last
    // TerminateLib.
    Environment environment_;
};

TEST_F(Lifecycle, FirstInitialiseAndLastTerminateResetEveryFamilyInOrder)
{
    InitializeLib("key");
    // No path is loadable here, so the one load attempt fails and jpgTurnOffLibJPEG follows it,
    // before the family reset. The comparison is exact: an extra call fails as much as a missing
    // one.
    const Calls init = concat({kModuleInit,
                               {"IM_Initialize", "jpgLibJPEGLoadLibrary(" + turboPath() + ")", "jpgTurnOffLibJPEG"},
                               kFamilyReset});
    EXPECT_EQ(rec::calls(), init);
    rec::clear();
    TerminateLib();
    EXPECT_EQ(
        rec::calls(),
        concat(
            {{"MultiImageQueueFreeAll"}, kSharedRelease, kFamilyReset, {"jpgLibJPEGFreeLibrary"}, kModuleTerminate}));
}

TEST_F(Lifecycle, OnlyTheLastClientReleasesSharedData)
{
    InitializeLib("a");
    InitializeLibEx("b", nullptr);
    EXPECT_EQ(GetLibInitializeCount(), 2);
    // Drops the calls of the initialisation so that the empty list below speaks for the first
    // TerminateLib alone.
    rec::clear();
    TerminateLib();
    EXPECT_EQ(GetLibInitializeCount(), 1);
    EXPECT_EQ(rec::calls(), Calls{}); // the first client's data stays
    TerminateLib();
    EXPECT_EQ(GetLibInitializeCount(), 0);
    const Calls calls = rec::calls();
    // Guards the range below, which reads up to begin() + 4.
    ASSERT_GE(calls.size(), 4u);
    // Entry 0 is MultiImageQueueFreeAll, so entries 1 to 3 are the three shared releases.
    EXPECT_EQ(Calls(calls.begin() + 1, calls.begin() + 4), kSharedRelease);
}

// The large blocks the allocator keeps serve the scan job: an output freed
// between calls serves the next call, whatever client made it. A
// termination that is not the last gives nothing back; the last one gives
// every kept block back and ends the keeping.
TEST_F(Lifecycle, KeptBlocksLastUntilTheLastTermination)
{
    // With an hour between jobs, elapsed time should not decide the outcome; only the terminations
    // should.
    lv::setJobGap(std::chrono::hours(1));
    InitializeLib("a");
    InitializeLib("b");
    // Uses exactly the size that is asked for below, so the freed block can serve that request.
    FreeMemory(AllocateMemory(nullptr, uint32_t(lv::kKeptFrom), 0));
    TerminateLib();
    {
        // The scope closes before the last TerminateLib, so no call is still in progress when the
        // blocks are given back.
        const lv::KeepingScope call;
        void *kept = lv::takeKeptBlock(lv::kKeptFrom);
        EXPECT_NE(kept, nullptr);
        // Puts the block back, so that the last termination has one to release.
        lv::keepOrFree(kept);
    }
    TerminateLib();
    const lv::KeptBlockCounts left = lv::keptBlockCounts();
    EXPECT_EQ(left.blocks, 0u);
    EXPECT_FALSE(left.waiting);
    // The gap is global and SetUp does not reset it, so it must be restored here for later tests.
    lv::setJobGap(lv::kJobGap);
}

TEST_F(Lifecycle, SecondInitialiseOnlyIdentifiesAgain)
{
    InitializeLib("a");
    rec::clear();
    int listings = 0;
    lv::setUsbEnumerator([&] {
        ++listings;
        return std::vector<lv::UsbId>{};
    });
    InitializeLib("b");
    // No family is touched again; the single USB listing below is the only trace of the second
    // client.
    EXPECT_EQ(rec::calls(), Calls{});
    EXPECT_EQ(listings, 1);
}

TEST_F(Lifecycle, TerminateWithoutInitialiseWarnsAndStillReleases)
{
    lvtest::LogCapture capture(3);
    TerminateLib();
    // The count stays at 0 and does not drop to -1, which would spoil the next first
    // initialisation.
    EXPECT_EQ(GetLibInitializeCount(), 0);
    EXPECT_NE(capture.log().find("Warning!!Calling in the wrong order, nLVInitializeCount=0\n"), std::string::npos);
    const Calls calls = rec::calls();
    ASSERT_FALSE(calls.empty());
    // pcrTerminate is the last entry of kModuleTerminate, so finding it at the end shows the
    // release ran all the way through.
    EXPECT_EQ(calls.back(), "pcrTerminate");
}

TEST_F(Lifecycle, OutWordAndOrientationEntry)
{
    // Starts at a value other than the expected one, so that the write is visible.
    uint32_t out = 5;
    EXPECT_EQ(InitializeLibEx2("key", nullptr, nullptr, nullptr, &out), 0);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    const lv::OrientationEntry entry = lv::orientationEntry();
    // The addresses are those of the linked family functions, which shows that initialisation
    // filled in the entry and did not leave it empty.
    EXPECT_EQ(entry.detect, &AODetectOrientation);
    EXPECT_EQ(entry.ready, &AOEngineReady);
}

// Whichever thread comes first does the initialising and whichever comes last does the releasing;
// the test fixes only that each happens once among eight clients.
TEST_F(Lifecycle, ConcurrentClientsShareOneInitialisation)
{
    std::vector<std::thread> clients;
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([] { InitializeLib("k"); });
    for (auto &t : clients)
        t.join();
    EXPECT_EQ(GetLibInitializeCount(), 8);
    // The joined threads must go before the vector is reused, since joining a thread a second time
    // throws.
    clients.clear();
    for (int i = 0; i < 8; ++i)
        clients.emplace_back([] { TerminateLib(); });
    for (auto &t : clients)
        t.join();
    EXPECT_EQ(GetLibInitializeCount(), 0);
    // Nothing was cleared in between, so this list covers both rounds.
    const Calls calls = rec::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IM_Initialize"), 1);
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "IM_Terminate"), 1);
}

TEST_F(Lifecycle, DebugSettingsComeFromTheGeneralSection)
{
    const std::string logs = dir_.file("logs");
    lvtest::writeFile(dir_.file("Lumivex.ini"),
                      "[Lumivex]\nDEBUGLEVEL=0x2\nDEBUGIMAGE=1\nDEBUGANALYSIS=0\nDEBUGPATH=" + logs + "\n");
    InitializeLib("key");
    // Level 2 is stored as 3, as in the DebugMode table; the remaining 0x40000000 is present with
    // DEBUGIMAGE=1 and DEBUGANALYSIS=0.
    EXPECT_EQ(lv::debugWord(), 0x40000003u);
    // The setting has no trailing separator, so one is added.
    EXPECT_EQ(lv::debugFolder(), logs + "/");
    const std::string log = lvtest::readFile(logs + "/DebugLog.Log");
    EXPECT_NE(log.find("Read Debug settings from INI file. HasReadFromINI=1, nDebugLevel=0x40000003, DebugPath=" +
                       logs + "/\n"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("***** Lumivex version: 1, 3, 8, 0, OpenMP=0\n"), std::string::npos);
}

// A settings file that is a device or a FIFO without a writer: the first
// initialisation reads no settings from it and returns, with the debug
// word of no settings.
TEST_F(Lifecycle, ASettingsFileThatIsNoFileDoesNotHoldInitialisation)
{
    const std::string ini = dir_.file("Lumivex.ini");
    // Opening a FIFO for reading normally blocks until a writer appears, and /dev/zero never
    // reaches an end, so a plain read of either could hang the first initialisation.
    for (const bool fifo : {true, false}) {
        ::unlink(ini.c_str());
        // mkfifo and symlink both fail on an existing path, hence the unlink before them; SetUp
        // has already written a regular file there.
        ASSERT_EQ(fifo ? ::mkfifo(ini.c_str(), 0600) : ::symlink("/dev/zero", ini.c_str()), 0);
        EXPECT_EQ(InitializeLib("key"), 0);
        EXPECT_EQ(lv::debugWord(), 0u);
        EXPECT_EQ(GetLibInitializeCount(), 1);
        // Brings the count back to 0, so the second pass is a first initialisation too and reads
        // the settings again.
        TerminateLib();
    }
}

TEST_F(Lifecycle, DebugPathEndingInASeparatorIsKept)
{
    lvtest::writeFile(dir_.file("Lumivex.ini"), "[Lumivex]\nDEBUGPATH=C:\\logs\\\n");
    InitializeLib("key");
    // A closing backslash counts as a separator, so no slash is appended.
    EXPECT_EQ(lv::debugFolder(), "C:\\logs\\");
}

// One SetDebugMode call and the word and folder it must leave behind.
struct DebugModeCase {
    uint32_t word;
    const char *folder; // relative to the test folder; nullptr: none
    uint32_t stored;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// DebugModeCase.
void PrintTo(const DebugModeCase &c, std::ostream *os) { *os << std::hex << c.word; }

class DebugMode : public Lifecycle, public ::testing::WithParamInterface<DebugModeCase> {};

TEST_P(DebugMode, NormalisesTheWordAndTheFolder)
{
    const DebugModeCase c = GetParam();
    // Supplies the folder for the rows that pass a null pointer.
    SetFixedFolder(dir_.path().c_str());
    const std::string folder = c.folder ? dir_.file(c.folder) : "";
    EXPECT_EQ(SetDebugMode(c.word, c.folder ? folder.c_str() : nullptr), 0);
    EXPECT_EQ(lv::debugWord(), c.stored);
    EXPECT_EQ(lv::debugFolder(), c.folder ? folder + "/" : dir_.path());
}

// Words 1 and 2 both become 3; 5 and 0x4000000A gain 0x20000000, while 0x80000004 is stored
// unchanged.
INSTANTIATE_TEST_SUITE_P(Table, DebugMode,
                         ::testing::Values(DebugModeCase{1, nullptr, 3}, DebugModeCase{2, "d", 3},
                                           DebugModeCase{5, "d", 0x20000005},
                                           DebugModeCase{0x80000004, "d", 0x80000004},
                                           DebugModeCase{0x4000000A, "d", 0x6000000A}));

TEST_F(Lifecycle, DebugModeWithAnEmptyFolderUsesTheLibraryFolder)
{
    SetDebugMode(0, "");
    EXPECT_EQ(lv::debugFolder(), lv::libraryFolder());
}

TEST_F(Lifecycle, LibJpegFromTheLibraryFolder)
{
    // Matches the first path tried, so the load binds at once.
    rec::setLoadablePath(turboPath());
    InitializeLib("key");
    EXPECT_TRUE(rec::libJpegBound());
    EXPECT_FALSE(rec::libJpegSwitchedOff());
    ASSERT_NE(std::getenv("JSIMD_FORCENONE"), nullptr);
    // The fixture removed the variable beforehand, so this value was written during InitializeLib.
    EXPECT_STREQ(std::getenv("JSIMD_FORCENONE"), "0");
}

TEST_F(Lifecycle, MissingLibJpegSwitchesItOffWithoutTheWorkingDirectory)
{
    InitializeLib("key");
    const Calls calls = rec::calls();
    // rfind with position 0 tests for a prefix. Exactly one attempt means that no bare file name
    // was passed to the loader afterwards.
    EXPECT_EQ(std::count_if(calls.begin(), calls.end(),
                            [](const std::string &c) { return c.rfind("jpgLibJPEGLoadLibrary", 0) == 0; }),
              1);
    EXPECT_TRUE(rec::libJpegSwitchedOff());
    // With no library bound the variable is left unset.
    EXPECT_EQ(std::getenv("JSIMD_FORCENONE"), nullptr);
}

TEST_F(Lifecycle, DefaultNameIsTriedInTheFolderThenThroughTheLoader)
{
    lvtest::writeFile(dir_.file("Lumivex.ini"), "[Lumivex]\nLVLoadLibJpegWithDefaultName=1\n");
    // Only the bare name binds, so the two attempts with a folder must fail first and all three
    // appear in the record.
    rec::setLoadablePath("libjpeg.so.62");
    InitializeLib("key");
    Calls loads;
    for (const std::string &c : rec::calls())
        if (c.rfind("jpgLibJPEGLoadLibrary", 0) == 0)
            loads.push_back(c);
    EXPECT_EQ(loads, (Calls{"jpgLibJPEGLoadLibrary(" + turboPath() + ")",
                            "jpgLibJPEGLoadLibrary(" + lv::libraryFolder() + "libjpeg.so.62)",
                            "jpgLibJPEGLoadLibrary(libjpeg.so.62)"}));
    EXPECT_TRUE(rec::libJpegBound());
}

TEST_F(Lifecycle, ModelSectionCanDisableLibJpeg)
{
    // The section name is the product id followed by the vendor id: pid 0101 and vid 3A5D give
    // 01013A5D.
    lvtest::writeFile(dir_.file("Lumivex.ini"), "[Lumivex]\n[01013A5D]\nLVDisableLibJpeg=1\n");
    // The library could be loaded, so staying unbound below is the effect of the setting and not
    // of a missing file.
    rec::setLoadablePath(turboPath());
    InitializeLibEx2("key", "vid_3A5D&pid_0101", nullptr, nullptr, nullptr);
    const Calls calls = rec::calls();
    EXPECT_EQ(std::count(calls.begin(), calls.end(), "jpgTurnOffLibJPEG"), 1);
    EXPECT_FALSE(rec::libJpegBound());
}

struct SimdCase {
    const char *checker;  // memory checker variable set, or nullptr
    const char *setting;  // nLVEnableLibJpegSIMD line, or ""
    const char *expected; // JSIMD_FORCENONE
};

void PrintTo(const SimdCase &c, std::ostream *os) { *os << (c.checker ? c.checker : "none") << c.setting; }

class Simd : public Lifecycle, public ::testing::WithParamInterface<SimdCase> {};

TEST_P(Simd, ForceNoneFollowsCheckersAndSetting)
{
    const SimdCase c = GetParam();
    // Set after the fixture cleared the variables and before InitializeLib looks at them;
    // environment_ restores it afterwards.
    if (c.checker != nullptr)
        setenv(c.checker, "x", 1);
    lvtest::writeFile(dir_.file("Lumivex.ini"), std::string("[Lumivex]\n") + c.setting + "\n");
    rec::setLoadablePath(turboPath());
    InitializeLib("key");
    ASSERT_NE(std::getenv("JSIMD_FORCENONE"), nullptr);
    EXPECT_STREQ(std::getenv("JSIMD_FORCENONE"), c.expected);
}

// Without a setting, a checker variable gives "1" and its absence "0". An explicit setting wins
// either way: 1 gives "0" even with UBSAN_OPTIONS set, and 0 gives "1" without a checker.
INSTANTIATE_TEST_SUITE_P(Table, Simd,
                         ::testing::Values(SimdCase{nullptr, "", "0"}, SimdCase{"ASAN_OPTIONS", "", "1"},
                                           SimdCase{"VALGRIND_OPTS", "", "1"},
                                           SimdCase{"UBSAN_OPTIONS", "nLVEnableLibJpegSIMD=1", "0"},
                                           SimdCase{nullptr, "nLVEnableLibJpegSIMD=0", "1"}));

TEST(Version, TextIsAlwaysTerminated)
{
    // The length includes the terminator and the result does not: length 7 leaves room for the six
    // characters "1.3.8.", and length 1 for the terminator alone.
    struct {
        int length;
        const char *text;
        int written;
    } rows[] = {{64, "1.3.8.0", 7}, {8, "1.3.8.0", 7}, {7, "1.3.8.", 6}, {4, "1.3", 3}, {1, "", 0}};
    for (const auto &r : rows) {
        char buffer[64];
        // The filler makes a missing terminator show up as extra z characters in the comparison.
        std::memset(buffer, 'z', sizeof buffer);
        EXPECT_EQ(GetLibVersion(r.length, buffer), r.written) << r.length;
        EXPECT_STREQ(buffer, r.text) << r.length;
    }
    char buffer[8];
    // For the same bad arguments GetLibVersion answers 0 while GetLumivexVersion answers
    // ERR_BADVALUE.
    EXPECT_EQ(GetLibVersion(0, buffer), 0);
    EXPECT_EQ(GetLibVersion(8, nullptr), 0);
    EXPECT_EQ(GetLumivexVersion(8, buffer), 7);
    EXPECT_EQ(GetLumivexVersion(0, buffer), ERR_BADVALUE);
    EXPECT_EQ(GetLumivexVersion(8, nullptr), ERR_BADVALUE);
}

TEST(Version, CompareAgainstOneThreeEightZero)
{
    struct {
        int a, b, c, d, answer;
    } rows[] = {{1, 3, 8, 0, 1}, {1, 2, 66, 0, 1}, {1, 4, 0, 0, 0}, {1, 3, 9, 0, 0},
                {0, 9, 9, 9, 1}, {1, 3, 8, 1, 0},  {2, 0, 0, 0, 0}};
    for (const auto &r : rows)
        EXPECT_EQ(CompareVersion(r.a, r.b, r.c, r.d), r.answer) << r.a << r.b << r.c << r.d;
}

TEST(ProductSettingExport, StoresStatusZero)
{
    // Starts non-zero to show that the call overwrites it.
    long status = 5;
    EXPECT_EQ(IdentifyProductSetting("0101", "file", &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(IdentifyProductSetting(nullptr, nullptr, nullptr), 0);
}

} // namespace
