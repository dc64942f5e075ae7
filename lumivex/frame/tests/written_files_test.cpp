// Every file the library writes, when what stands at its name is no file
// it may write: a FIFO without a reader (an open that waited for one would
// never return) and a link to another file (the bytes would go to the
// link's target). Each writer returns at once, the name and the link's
// target are left as they stood, and the refusal is named in the log.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <string>

#include "bilevel/g4.h"
#include "frame/logger.h"
#include "frame/tiff_writer.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_debug.h"
#include "recognition/omr.h"
#include "repair/geometry/proofread.h"
#include "analysis/qy/debug_files.h"
#include "test_support.h"

namespace {

struct WrittenFile {
    const char *name; // in the debug folder
    const char *kind; // as the refusal names it; none for the log itself
    // The writing; true when it answered as for a file it could not write.
    bool (*write)(const std::string &folder, const std::string &path);
};

const uint8_t kPixels[64] = {};

const WrittenFile kWrittenFiles[] = {
    {LV_DEFAULT_LOG_NAME, nullptr,
     [](const std::string &, const std::string &) {
         LVLOG(LV_LOG_ENTRY, "a line\n");
         return true;
     }},
    {"dump.raw", "Debug dump",
     [](const std::string &, const std::string &) {
         MDBG_RAWLv(1, kPixels, sizeof kPixels, "dump.raw");
         return true;
     }},
    {"dump.tif", "TIFF file",
     [](const std::string &, const std::string &) {
         MDBG_IMG(1, kPixels, 8, 8, 8, 2, 200, 200, "dump.tif");
         return true;
     }},
    {"page.tif", "TIFF file",
     [](const std::string &, const std::string &path) {
         return SaveTiffFile(kPixels, 8, 8, 8, 8, 1, 200, 200, path.c_str()) == 0;
     }},
    {"page_g4.tif", "TIFF file",
     [](const std::string &, const std::string &path) {
         G4TiffPage page;
         page.width = page.height = 8;
         uint8_t out[lv::G4_TIFF_HEADER_BYTES + 4];
         return WriteG4TiffFile(kPixels, 4, page, path.c_str(), out, sizeof out) == ERR_FILEERROR;
     }},
    {"FarneIMPD200.ini.new", "Magnification data file",
     [](const std::string &folder, const std::string &) {
         return IM_WriteIMPData(folder + "/", "FarneIMPD", 200, ProofreadDataSet{}) == -4008;
     }},
    {"FarneIMPD.ini.new", "Magnification data file",
     [](const std::string &folder, const std::string &) {
         return IM_WriteIMPData(folder + "/", "FarneIMPD", 200, ProofreadDataSet{}) == -4008;
     }},
    {"template.json", "OMR template file",
     [](const std::string &, const std::string &path) {
         lv::recog::OmrTemplate t;
         return OMRWriteTemplate(path.c_str(), &t) == ERR_FILEERROR;
     }},
    {"MRDDebug.txt", "Debug file",
     [](const std::string &, const std::string &) {
         return !lv::recog::mrd::appendToDebugFile("MRDDebug.txt", "a line\n");
     }},
    {"QYDebug.txt", "Debug file",
     [](const std::string &, const std::string &path) { return qy::openForAppend(path) == nullptr; }},
};

struct StandIn {
    const char *name;
    bool (*make)(const std::string &path); // what stands at the name
};

const StandIn kStandIns[] = {
    {"a FIFO without a reader", [](const std::string &p) { return ::mkfifo(p.c_str(), 0600) == 0; }},
    {"a link to another file",
     [](const std::string &p) {
         lvtest::writeFile(p + ".target", "kept");
         return ::symlink((p + ".target").c_str(), p.c_str()) == 0;
     }},
};

TEST(WrittenFiles, WhatIsNoFileToWriteIsRefusedAtOnceAndLeftAsItStood)
{
    for (const WrittenFile &f : kWrittenFiles) {
        for (const StandIn &s : kStandIns) {
            SCOPED_TRACE(std::string(f.name) + " is " + s.name);
            const lvtest::LogCapture capture(LV_DEBUG_DUMPS | 3);
            const std::string folder = capture.dir().path();
            const std::string path = capture.dir().file(f.name);
            ASSERT_TRUE(s.make(path));
            struct stat before {};
            ASSERT_EQ(::lstat(path.c_str(), &before), 0);
            const std::optional<int> code = lvtest::exitCodeWithin(600, [&] { return f.write(folder, path) ? 0 : 1; });
            if (!code) {
                ADD_FAILURE() << "the writer did not return";
                continue;
            }
            EXPECT_EQ(*code, 0);
            struct stat after {};
            EXPECT_EQ(::lstat(path.c_str(), &after), 0);
            EXPECT_EQ(after.st_mode & S_IFMT, before.st_mode & S_IFMT);
            if (lvtest::exists(path + ".target"))
                EXPECT_EQ(lvtest::readFile(path + ".target"), "kept");
            if (f.kind == nullptr)
                continue;
            const std::string log = capture.log();
            const size_t at = log.find(std::string("Warning!! ") + f.kind + " refused: ");
            EXPECT_NE(at, std::string::npos) << log;
            EXPECT_NE(log.find("Path=" + path + "\n", at == std::string::npos ? 0 : at), std::string::npos) << log;
        }
    }
}

// Files other users read (the magnification data beside the library, a
// template the caller keeps) are created as an ordinary program creates
// them, the umask deciding; only the library's own dumps and logs are
// the owner's alone.
TEST(WrittenFiles, FilesForOthersAreCreatedUnderTheUmask)
{
    const lvtest::LogCapture capture(LV_DEBUG_DUMPS | 3);
    const std::string folder = capture.dir().path();
    const mode_t before = ::umask(022);
    ASSERT_EQ(IM_WriteIMPData(folder + "/", "FarneIMPD", 200, ProofreadDataSet{}), 0);
    lv::recog::OmrTemplate t;
    ASSERT_EQ(OMRWriteTemplate(capture.dir().file("template.json").c_str(), &t), 0);
    MDBG_RAWLv(1, kPixels, sizeof kPixels, "dump.raw");
    ::umask(before);
    const struct {
        const char *name;
        mode_t mode;
    } files[] = {{"FarneIMPD200.ini", 0644}, {"FarneIMPD.ini", 0644}, {"template.json", 0644}, {"dump.raw", 0600}};
    for (const auto &f : files) {
        struct stat st {};
        ASSERT_EQ(::stat(capture.dir().file(f.name).c_str(), &st), 0) << f.name;
        EXPECT_EQ(st.st_mode & 0777, f.mode) << f.name;
    }
}

} // namespace
