// The INI reader, per-model lookup, the file's location and its caches.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

#include "frame/logger.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "test_support.h"

namespace {

// A Lumivex.ini in a fresh folder named with SetLumivexINIPath.
class IniFile : public ::testing::Test {
protected:
    void write(const std::string &contents) { lvtest::writeFile(dir_.file("Lumivex.ini"), contents); }
    void SetUp() override { SetLumivexINIPath(dir_.path().c_str()); }
    void TearDown() override
    {
        SetLumivexINIPath(nullptr);
        lv::freeIniCache();
    }

    long readInt(const char *section, const char *key, int32_t *value)
    {
        uint32_t size = sizeof *value;
        return ReadIniFile("Lumivex.ini", section, key, value, &size, 'd');
    }

    lvtest::TempDir dir_;
};

struct KeyCase {
    const char *name;
    const char *line;
    const char *key;
    long result;
    int32_t value;
};

void PrintTo(const KeyCase &c, std::ostream *os) { *os << c.name; }

class KeyLines : public IniFile, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyLines, ReadAsTheFormatSays)
{
    const KeyCase c = GetParam();
    write(std::string("[Lumivex]\n") + c.line + "\n");
    int32_t value = -777;
    EXPECT_EQ(readInt("Lumivex", c.key, &value), c.result);
    EXPECT_EQ(value, c.result == 0 ? c.value : -777);
}

INSTANTIATE_TEST_SUITE_P(
    Table, KeyLines,
    ::testing::Values(KeyCase{"case_insensitive", "autopercent=12", "AutoPercent", 0, 12},
                      KeyCase{"blank_before_equals", "AutoPercent =12", "AutoPercent", SS_NODATA, 0},
                      KeyCase{"blanks_around_line", " \tAutoPercent=5 \r", "AutoPercent", 0, 5},
                      KeyCase{"value_holding_equals", "AutoPercent=1=2", "AutoPercent", SS_NODATA, 0},
                      KeyCase{"negative", "PageMode=-15", "PageMode", 0, -15},
                      KeyCase{"sign_before_first_digit", "PageMode=x-+7y", "PageMode", 0, 7},
                      KeyCase{"digits_up_to_other", "PageMode=42abc9", "PageMode", 0, 42},
                      KeyCase{"no_digit", "PageMode=none", "PageMode", SS_NODATA, 0},
                      KeyCase{"comment", ";PageMode=3", "PageMode", SS_NODATA, 0},
                      KeyCase{"longer_key_in_file", "PageModeX=3", "PageMode", SS_NODATA, 0}),
    [](const ::testing::TestParamInfo<KeyCase> &info) { return std::string(info.param.name); });

TEST_F(IniFile, ValueWithoutDigitIsPassedOver)
{
    write("[Lumivex]\nPageMode=none\nPageMode=9\n");
    int32_t value = 0;
    EXPECT_EQ(readInt("Lumivex", "PageMode", &value), 0);
    EXPECT_EQ(value, 9);
}

TEST_F(IniFile, NextSectionEndsTheSearch)
{
    write("[A]\nOther=1\n[B]\nKey=2\n");
    int32_t value = 5;
    EXPECT_EQ(readInt("A", "Key", &value), SS_NODATA);
    EXPECT_EQ(value, 5);
    EXPECT_EQ(readInt("b", "Key", &value), 0);
    EXPECT_EQ(value, 2);
}

TEST_F(IniFile, WithoutSectionKeysAreSearchedEverywhere)
{
    write("[A]\nOne=1\n[B]\nTwo=2\n");
    int32_t value = 0;
    EXPECT_EQ(readInt(nullptr, "Two", &value), 0);
    EXPECT_EQ(value, 2);
}

TEST_F(IniFile, SectionAndFileChecks)
{
    write("[Present]\n");
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "present", nullptr, nullptr, nullptr, 0), 0);
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Absent", nullptr, nullptr, nullptr, 0), SS_NODATA);
    EXPECT_EQ(ReadIniFile("Lumivex.ini", nullptr, nullptr, nullptr, nullptr, 0), 0);
    int32_t value = 0;
    uint32_t size = 4;
    EXPECT_EQ(ReadIniFile("Lumivex.ini", nullptr, nullptr, &value, &size, 0), ERR_BADVALUE);
    EXPECT_EQ(ReadIniFile("Lumivex.ini", nullptr, nullptr, nullptr, nullptr, 'd'), ERR_BADVALUE);
    // A section test ignores the type and needs no size word.
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Present", nullptr, nullptr, nullptr, 'd'), 0);
}

TEST_F(IniFile, HexadecimalAndDecimalIntoEightBytes)
{
    write("[Lumivex]\nDEBUGLEVEL=0x4000000A\nPlain=  123\nUpper=0XfF\n");
    int64_t value = 0;
    uint32_t size = 8;
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "DEBUGLEVEL", &value, &size, 'x'), 0);
    EXPECT_EQ(value, 0x4000000A);
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Plain", &value, &size, 'X'), 0);
    EXPECT_EQ(value, 123);
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Upper", &value, &size, 'x'), 0);
    EXPECT_EQ(value, 255);
    size = 4;
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Plain", &value, &size, 'x'), ERR_BADVALUE);
}

TEST_F(IniFile, TextIsBoundedAndTerminated)
{
    write("[Lumivex]\nDEBUGPATH=/var/log/lumivex\r\n");
    char text[8];
    std::memset(text, 'z', sizeof text);
    uint32_t size = sizeof text;
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "DEBUGPATH", text, &size, 's'), 0);
    EXPECT_STREQ(text, "/var/lo");
    EXPECT_EQ(size, 7u);
}

TEST_F(IniFile, WrongTypesAndSizesAreRefused)
{
    write("[Lumivex]\nKey=1\n");
    int32_t value = 0;
    uint32_t size = 2; // too small for a decimal value
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Key", &value, &size, 'd'), ERR_BADVALUE);
    size = 4;
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Key", &value, &size, 'q'), ERR_BADVALUE);
    EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Key", nullptr, &size, 'd'), ERR_BADVALUE);
    EXPECT_EQ(ReadIniFile(nullptr, "Lumivex", "Key", &value, &size, 'd'), ERR_BADVALUE);
    EXPECT_EQ(ReadIniFile(std::string(260, 'n').c_str(), "Lumivex", "Key", &value, &size, 'd'), ERR_BADVALUE);
}

TEST_F(IniFile, LongLinesReadInPiecesAndLongCommentsSkipped)
{
    const std::string filler(259, 'f');
    write("[Lumivex]\n;" + filler + "Hidden=1\n" + filler + "Split=4\n");
    int32_t value = 0;
    EXPECT_EQ(readInt("Lumivex", "Hidden", &value), SS_NODATA);
    EXPECT_EQ(readInt("Lumivex", "Split", &value), 0);
    EXPECT_EQ(value, 4);
}

TEST_F(IniFile, EmptyNameMeansTheDefaultFile)
{
    write("[Lumivex]\nKey=3\n");
    int32_t value = 0;
    uint32_t size = 4;
    EXPECT_EQ(ReadIniFile("", "Lumivex", "Key", &value, &size, 'i'), 0);
    EXPECT_EQ(value, 3);
}

TEST_F(IniFile, SixSectionsAllReadable)
{
    std::string contents;
    for (int i = 0; i < 6; ++i)
        contents += "[S" + std::to_string(i) + "]\nKey=" + std::to_string(10 + i) + "\n";
    write(contents);
    for (int round = 0; round < 2; ++round)
        for (int i = 0; i < 6; ++i) {
            int32_t value = 0;
            EXPECT_EQ(readInt(("S" + std::to_string(i)).c_str(), "Key", &value), 0);
            EXPECT_EQ(value, 10 + i);
        }
}

TEST_F(IniFile, CacheServesLaterReadsUntilFreed)
{
    write("[Lumivex]\nKey=1\n");
    int32_t value = 0;
    EXPECT_EQ(readInt("Lumivex", "Key", &value), 0);
    write("[Lumivex]\nKey=2\n");
    EXPECT_EQ(readInt("Lumivex", "Key", &value), 0);
    EXPECT_EQ(value, 1);
    lv::freeIniCache();
    EXPECT_EQ(readInt("Lumivex", "Key", &value), 0);
    EXPECT_EQ(value, 2);
}

TEST_F(IniFile, ReloadClearsRememberedSectionOffsets)
{
    write("[Model]\nKey=1\n");
    int32_t value = 0;
    EXPECT_EQ(readInt("Model", "Key", &value), 0);
    // Same section at another offset of a changed file.
    write("; a comment that moves every section further down the file\n[Other]\nKey=0\n[Model]\nKey=7\n");
    lv::freeIniCache();
    EXPECT_EQ(readInt("Model", "Key", &value), 0);
    EXPECT_EQ(value, 7);
}

TEST_F(IniFile, AnotherFolderIsAnotherFile)
{
    write("[Lumivex]\nKey=1\n");
    int32_t value = 0;
    EXPECT_EQ(readInt("Lumivex", "Key", &value), 0);
    lvtest::TempDir other;
    lvtest::writeFile(other.file("Lumivex.ini"), "[Lumivex]\nKey=8\n");
    SetLumivexINIPath(other.path().c_str());
    EXPECT_EQ(readInt("Lumivex", "Key", &value), 0);
    EXPECT_EQ(value, 8);
}

// What stands at the settings file's name but is no settings file: each is
// refused at once, named in the log, and the lookup goes on as for a
// missing file. Read as files, the device and the FIFO would never end
// (nor would the open of a FIFO without a writer return).
struct NotAFileCase {
    const char *name;
    bool (*make)(const std::string &path);
    const char *logged;
};

bool truncated(const std::string &path, off_t size)
{
    lvtest::writeFile(path, "[Lumivex]\nAutoPercent=7\n");
    return ::truncate(path.c_str(), size) == 0;
}

const NotAFileCase kNotAFile[] = {
    {"link to /dev/zero", [](const std::string &p) { return ::symlink("/dev/zero", p.c_str()) == 0; },
     "INI file refused: not a regular file"},
    {"FIFO without a writer", [](const std::string &p) { return ::mkfifo(p.c_str(), 0600) == 0; },
     "INI file refused: not a regular file"},
    {"folder", [](const std::string &p) { return ::mkdir(p.c_str(), 0700) == 0; },
     "INI file refused: not a regular file"},
    {"4 GiB sparse file", [](const std::string &p) { return truncated(p, off_t{1} << 32); },
     "INI file refused: 4294967296 bytes or more"},
    {"one byte past the limit", [](const std::string &p) { return truncated(p, (off_t{16} << 20) + 1); },
     "INI file refused: 16777217 bytes or more"},
    // There, but no open gets through (whoever runs the test, root too):
    // named with its reason, not passed over as missing.
    {"link to itself", [](const std::string &p) { return ::symlink(p.c_str(), p.c_str()) == 0; },
     "INI file cannot be read: Too many levels of symbolic links"},
};

TEST_F(IniFile, WhatIsNoSettingsFileIsRefusedAtOnce)
{
    for (const NotAFileCase &c : kNotAFile) {
        lvtest::TempDir dir;
        SetLumivexINIPath(dir.path().c_str());
        ASSERT_TRUE(c.make(dir.file("Lumivex.ini"))) << c.name;
        lvtest::LogCapture capture(3);
        int32_t value = -1;
        EXPECT_EQ(readInt("Lumivex", "AutoPercent", &value), ERR_FAIL) << c.name;
        EXPECT_EQ(value, -1) << c.name;
        EXPECT_NE(capture.log().find(c.logged), std::string::npos) << c.name << "\n" << capture.log();
        lv::freeIniCache();
    }
}

// A settings file that is read whole but holds no section and no key (junk
// bytes, text of another kind) gives no setting: it is named once, as a
// refused file is, however often a lookup reads it, and a lookup answers
// as for a key that is missing. Lumivex.ini is cached once read; a file at
// an absolute path (the magnification index FarneIMPD.ini) is read again at
// every lookup. A file with one section or key, or empty, is not named.
TEST_F(IniFile, AFileOfNoSettingIsNamedOnce)
{
    std::string junk;
    for (int i = 0; i < 600; ++i) {
        const char c = static_cast<char>((i * 37 + 11) % 256);
        junk += c == '=' || c == '[' ? 'x' : c;
    }
    struct Case {
        const char *name;
        std::string contents;
        bool named;
    };
    const Case cases[] = {
        {"junk bytes", junk, true},
        {"text of another kind", "DebugLevel 3\nSavePath /tmp/x\n", true},
        {"comments only", ";[Lumivex]\n; AutoPercent=7\n", true},
        {"one key", junk + "\nAutoPercent=7\n", false},
        {"one section", "[Lumivex]\n", false},
        {"empty", "", false},
    };
    const std::string marker = "holds no section and no key";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Files of their own: a file is named once for the process.
        lvtest::TempDir folder;
        SetLumivexINIPath(folder.path().c_str());
        lvtest::writeFile(folder.file("Lumivex.ini"), c.contents);
        const std::string index = folder.file("FarneIMPD.ini");
        lvtest::writeFile(index, c.contents);
        lvtest::LogCapture capture(3);
        for (int k = 0; k < 3; ++k) {
            int32_t value = -1;
            EXPECT_NE(readInt("Lumivex", "AutoPercent", &value), ERR_FAIL);
            uint32_t size = sizeof value;
            EXPECT_NE(ReadIniFile(index.c_str(), "IMP300", "XpositionCnt300", &value, &size, 'd'), ERR_FAIL);
        }
        const std::string log = capture.log();
        size_t named = 0, lumivex = 0;
        for (size_t at = log.find(marker); at != std::string::npos; at = log.find(marker, at + 1)) {
            ++named;
            const size_t end = log.find('\n', at);
            lumivex += log.substr(at, end - at).find("Lumivex.ini") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(named, c.named ? 2u : 0u) << log;
        EXPECT_EQ(lumivex, c.named ? 1u : 0u) << log;
    }
}

// A file of exactly the limit is still read.
TEST_F(IniFile, AFileAtTheLimitIsRead)
{
    ASSERT_TRUE(truncated(dir_.file("Lumivex.ini"), off_t{16} << 20));
    int32_t value = -1;
    EXPECT_EQ(readInt("Lumivex", "AutoPercent", &value), 0);
    EXPECT_EQ(value, 7);
}

TEST(SettingsLocation, NeverTheWorkingDirectory)
{
    lvtest::TempDir cwd;
    lvtest::writeFile(cwd.file("Lumivex.ini"), "[Lumivex]\nKey=1\n");
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(cwd.path());
    SetLumivexINIPath(nullptr);
    lv::freeIniCache();
    int32_t value = 0;
    uint32_t size = 4;
    const long result = ReadIniFile("Lumivex.ini", "Lumivex", "Key", &value, &size, 'd');
    std::filesystem::current_path(previous);
    EXPECT_EQ(result, ERR_FAIL);
}

// A file of another name at an absolute path is read where it lies; the
// same name relative to the working directory is not.
TEST(SettingsLocation, AnAbsoluteNameIsReadAsGiven)
{
    lvtest::TempDir dir;
    lvtest::writeFile(dir.file("Data.ini"), "[Set]\nCount=7\n");
    int32_t value = 0;
    uint32_t size = 4;
    EXPECT_EQ(ReadIniFile(dir.file("Data.ini").c_str(), "Set", "Count", &value, &size, 'd'), 0);
    EXPECT_EQ(value, 7);
    const auto previous = std::filesystem::current_path();
    std::filesystem::current_path(dir.path());
    const long relative = ReadIniFile("Data.ini", "Set", "Count", &value, &size, 'd');
    std::filesystem::current_path(previous);
    EXPECT_EQ(relative, ERR_FAIL);
}

TEST(SettingsLocation, IniPathForms)
{
    lvtest::TempDir dir;
    lvtest::writeFile(dir.file("Lumivex.ini"), "[Lumivex]\nKey=4\n");
    for (const std::string &form : {dir.path(), dir.path() + "/", dir.path() + "/Lumivex.ini"}) {
        SetLumivexINIPath(nullptr);
        SetLumivexINIPath(form.c_str());
        EXPECT_EQ(lv::iniFolder(), dir.path() + "/") << form;
        int32_t value = 0;
        uint32_t size = 4;
        EXPECT_EQ(ReadIniFile("Lumivex.ini", "Lumivex", "Key", &value, &size, 'd'), 0) << form;
    }
    SetLumivexINIPath("");
    EXPECT_EQ(lv::iniFolder(), "");
    SetLumivexINIPath("C:\\scans\\");
    EXPECT_EQ(lv::iniFolder(), "C:\\scans\\");
    SetLumivexINIPath(nullptr);
    lv::freeIniCache();
}

TEST(SettingsLocation, CurrentPathIsTheFolderOfThisCode)
{
    char path[300];
    const long n = GetCurrentPath(sizeof path, path);
    const std::string self = std::filesystem::canonical("/proc/self/exe").parent_path().string() + "/";
    EXPECT_EQ(std::string(path), self);
    EXPECT_EQ(n, static_cast<long>(self.size()));
    char small[5];
    EXPECT_EQ(GetCurrentPath(sizeof small, small), 4);
    EXPECT_EQ(std::string(small), self.substr(0, 4));
    EXPECT_EQ(GetCurrentPath(0, small), 0);
    EXPECT_EQ(GetCurrentPath(10, nullptr), 0);
}

// Per-model lookup: model section, then its ModelSeries, then "Lumivex".
class ModelLookup : public IniFile {
protected:
    void SetUp() override
    {
        IniFile::SetUp();
        write("[Lumivex]\nAutoPercent=1\nPageMode=1\nKeepShadow=1\n"
              "[Series300]\nPageMode=2\nKeepShadow=2\n"
              "[01013A5D]\nModelSeries=Series300\nKeepShadow=3\n"
              "[02013A5D]\nKeepShadow=4\n");
    }
    int32_t lookup(const char *model, const char *key, long *result)
    {
        int32_t value = -1;
        uint32_t size = sizeof value;
        *result = ReadScannerSettings("Lumivex.ini", model, key, &value, &size, 'i');
        return value;
    }
};

TEST_F(ModelLookup, FollowsModelSeriesAndGeneralSections)
{
    struct Row {
        const char *model;
        const char *key;
        int32_t value;
    } rows[] = {
        {"01013A5D", "KeepShadow", 3},                               // the model's own section
        {"01013A5D", "PageMode", 2},                                 // its model series
        {"01013A5D", "AutoPercent", 1},                              // the general section
        {"02013A5D", "KeepShadow", 4},  {"02013A5D", "PageMode", 1}, // no series: straight to the general section
        {"", "KeepShadow", 1},          {"FFFF3A5D", "PageMode", 1}, // unknown model
    };
    for (const Row &r : rows) {
        long result = 99;
        EXPECT_EQ(lookup(r.model, r.key, &result), r.value) << r.model << " " << r.key;
        EXPECT_EQ(result, 0);
    }
    long result = 0;
    EXPECT_EQ(lookup("01013A5D", "NotThere", &result), -1);
    EXPECT_EQ(result, SS_NODATA);
}

TEST_F(ModelLookup, TwentyFourCharacterModelNamesAreBounded)
{
    char model[24];
    std::memset(model, 'M', sizeof model); // no terminator
    long result = 0;
    EXPECT_EQ(lookup(model, "PageMode", &result), 1);
    EXPECT_EQ(result, 0);
}

TEST_F(ModelLookup, MissingArgumentsAreRefused)
{
    int32_t value = 0;
    uint32_t size = 4;
    EXPECT_EQ(ReadScannerSettings("Lumivex.ini", "", nullptr, &value, &size, 'i'), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(ReadScannerSettings("Lumivex.ini", "", "PageMode", nullptr, &size, 'i'), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(ReadScannerSettings("Lumivex.ini", "", "PageMode", &value, nullptr, 'i'), ERR_ILLEGALINPUTBUFFER);
}

TEST(ProductSetting, DeliversTheFixedDefaults)
{
    GetProductSetting(nullptr, nullptr, 0, nullptr);
    const struct {
        long item;
        uint64_t value;
    } words[] = {{1, 20}, {2, 25}, {3, 0}, {4, 0}, {5, 50}, {6, 50}, {8, 37}, {40, 20}};
    for (const auto &w : words) {
        uint64_t v = 999;
        EXPECT_EQ(GetProductSetting(nullptr, nullptr, w.item, &v), 0);
        EXPECT_EQ(v, w.value) << w.item;
    }
    for (long item = 35; item <= 39; ++item) {
        double d = 0;
        GetProductSetting(nullptr, nullptr, item, &d);
        EXPECT_DOUBLE_EQ(d, item == 39 ? 12.7 : 2.0);
    }
    int8_t b = 5;
    GetProductSetting(nullptr, nullptr, 41, &b);
    EXPECT_EQ(b, 0);
    uint64_t untouched = 77;
    GetProductSetting(nullptr, nullptr, 7, &untouched);
    EXPECT_EQ(untouched, 77u);
}

TEST(ModelValue, AnswersZeroForEveryName)
{
    uint8_t buffer[4] = {1, 2, 3, 4};
    EXPECT_EQ(GetModelValue("01013A5D", "M2SSHEETTYPE", buffer, nullptr, sizeof buffer), 0);
    EXPECT_EQ(buffer[0] | buffer[1] | buffer[2] | buffer[3], 0);
}

} // namespace

namespace {

// The settings of a freshly loaded library: no file named in the log yet,
// none cached or remembered, whatever the tests before this one asked for;
// and none left behind for the tests after it.
class IniLog : public ::testing::Test {
protected:
    void SetUp() override { lv::releaseSettingsState(); }
    void TearDown() override { lv::releaseSettingsState(); }

    // The debug log of `lookUp` made four times with logging on, after
    // `quietLookups` made with it off, settings looked for in `iniFolder`.
    static std::string logOfLookups(int quietLookups, const std::string &iniFolder,
                                    const std::function<void()> &lookUp)
    {
        lv::releaseSettingsState();
        lvtest::TempDir logs;
        SetLumivexINIPath(iniFolder.c_str());
        lv::setDebugWord(0);
        for (int i = 0; i < quietLookups; ++i)
            lookUp();
        DebugVarInitilize(5, logs.path().c_str());
        for (int i = 0; i < 4; ++i)
            lookUp();
        lv::setDebugWord(0);
        SetLumivexINIPath(nullptr);
        lv::freeIniCache();
        return lvtest::readFile(logs.file("DebugLog.Log"));
    }

    static size_t occurrences(const std::string &log, const std::string &text)
    {
        size_t n = 0;
        for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    }
};

// A missing settings file, asked for again and again as every lookup does,
// is named in the debug log once per place looked at; lookups made while
// logging was off (the library's load reads settings before any caller
// sets a debug mode) named nothing, so they do not count.
TEST_F(IniLog, AMissingFileIsNamedOnce)
{
    const std::string library = lv::libraryFolder();
    ASSERT_FALSE(library.empty());
    for (const int quietLookups : {0, 3}) {
        SCOPED_TRACE(std::to_string(quietLookups) + " lookups with logging off first");
        lvtest::TempDir empty;
        const std::string log = logOfLookups(quietLookups, empty.path(), [] {
            int32_t value = 0;
            uint32_t size = sizeof value;
            EXPECT_NE(ReadIniFile("Lumivex.ini", "Lumivex", "AutoPercent", &value, &size, 'd'), 0);
            size = sizeof value;
            EXPECT_NE(ReadIniFile("Other.ini", "Lumivex", "AutoPercent", &value, &size, 'd'), 0);
        });
        // Lumivex.ini is looked for in the settings folder and the
        // library's, Other.ini in the library's: each place once, and each
        // file's failure once.
        const std::string failed = "Open INI file failed! Try next. Path=";
        EXPECT_EQ(occurrences(log, failed + empty.path() + "/Lumivex.ini\n"), 1u) << log;
        EXPECT_EQ(occurrences(log, failed + library + "Lumivex.ini\n"), 1u) << log;
        EXPECT_EQ(occurrences(log, failed + library + "Other.ini\n"), 1u) << log;
        EXPECT_EQ(occurrences(log, "Open INI file failed and can't get current path!"), 2u) << log;
    }
}

// A settings file refused at its name (a FIFO there), asked for again and
// again as every lookup does, is named in the debug log once; refusals met
// while logging was off do not count as named.
TEST_F(IniLog, ARefusedFileIsNamedOnce)
{
    for (const int quietLookups : {0, 3}) {
        SCOPED_TRACE(std::to_string(quietLookups) + " lookups with logging off first");
        lvtest::TempDir folder;
        ASSERT_EQ(::mkfifo(folder.file("Lumivex.ini").c_str(), 0600), 0);
        const std::string log = logOfLookups(quietLookups, folder.path(), [] {
            int32_t value = 0;
            uint32_t size = sizeof value;
            EXPECT_NE(ReadScannerSettings("Lumivex.ini", "01013A5D", "AutoPercent", &value, &size, 'd'), 0);
        });
        const std::string named =
            "INI file refused: not a regular file (a FIFO). Path=" + folder.file("Lumivex.ini") + "\n";
        EXPECT_EQ(occurrences(log, named), 1u) << log;
    }
}

} // namespace
