// libLumivex as its clients load it: dlopen with lazy, local binding and
// lookup by name; its exports; the libjpeg-turbo link beside it; the
// diagnostics upload against a loopback listener.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <utility>
#include <vector>

#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "magnification_files.h"
#include "test_support.h"
#include "upload_listener.h"

namespace {

namespace fs = std::filesystem;

// These names are checked in both directions: the export test fails when one is missing, and the
// by-name test looks each of them up through the loader. A new frame function therefore needs an
// entry here, or the export test reports it as a name that must not be exported.
const std::set<std::string> kFrameExports = {"CompareVersion",        "FreeMemory",
                                             "GetLibInitializeCount", "GetLibVersion",
                                             "GetLumivexVersion",     "IdentifyProductSetting",
                                             "InitializeLib",         "InitializeLibEx",
                                             "InitializeLibEx2",      "SetAndroidAssetManager",
                                             "SetDebugMode",          "SetLumivexINIPath",
                                             "TerminateLib",          "Tovrel_UploadData_Interface"};
// Allowed rather than required: the export test accepts these names but does not report one that
// is missing. The bilevel, colour, threshold and crop sets are used in the same way.
const std::set<std::string> kJpegExports = {"JpegDecoder", "JpegDecoderEXIF", "JpegEncoder",    "JpegEncoderEXIF",
                                            "JpegCropEx",  "JpegCrop",        "JpegCropContEx", "JpegCropCont"};
// Image operations of the algorithm families.
const std::set<std::string> kBilevelExports = {"BlankPageDetection", "BlankPageDetectionIR", "DoDespeckle",
                                               "FormLinesRemoval"};
const std::set<std::string> kColourExports = {
    "AdvColorDrop",       "AdvColorDrop2", "AdvColorDrop2_IR",  "AdvColorDrop3",   "AdvColorKeep",
    "AutoColorDetection", "AutoContrast",  "BackgroundProcess", "DocumentType",    "DoFilter",
    "GetMultipleImage",   "GrayQuality",   "MultiStream",       "SwitchBackground"};
const std::set<std::string> kThresholdExports = {"lThreshold", "AutoResolution", "AutoOrientation"};
const std::set<std::string> kCropDeskewExports = {"DeskewCrop",
                                                  "DeskewCrop_FB_NoUpperCover",
                                                  "DeskewCropCont",
                                                  "GetDeskewCropContImage",
                                                  "DeskewCropOnlyDetectAngle",
                                                  "DeskewCropOnlyDetectAngle_MB",
                                                  "EdgeCleanup"};
// This set and the two after it are required as well as allowed, so removing one of these
// functions from the library fails the export test.
const std::set<std::string> kRecognitionExports = {
    "PatchCode",         "BarcodeDetection",         "OMRAutoDetection",
    "OMRCorrection",     "TaiwanIDCard",             "DetectChinaIDCard",
    "MachineReadableDetection", "MachineReadableDetectionFreeMemory"};
const std::set<std::string> kCarrierExports = {"ContFormPaper", "ContFormPaperJpeg", "Merge2Side"};
const std::set<std::string> kRepairExports = {"PunchHoleRemoval", "PunchHoleDetection", "PunchHoleRepair",
                                               "BookScanCorrection", "ColorRegistration", "ImageMagnification",
                                               "ImageMagnificationProofread"};

using InitializeLibEx2Fn = long (*)(const char *, const char *, void *, void *, uint32_t *);
using TerminateLibFn = long (*)();
using CountFn = int (*)();
using SetDebugModeFn = long (*)(uint32_t, const char *);
using SetIniPathFn = void (*)(const char *);
using UploadFn = long (*)(const void *, long, const char *, const char *, const char *, int);

// A copy of the library alone in a fresh folder.
std::string copyLibrary(const lvtest::TempDir &dir)
{
    // The library's own folder becomes one the test controls, so the files the library looks for
    // beside itself are just those the test puts there. copy_file throws when the target exists,
    // so a folder takes one copy.
    const std::string copy = dir.file("libLumivex.so");
    fs::copy_file(LUMIVEX_LIBRARY_PATH, copy);
    return copy;
}

TEST(Library, ExportsExactlyItsFunctions)
{
    // With --defined-only nm prints three columns for a symbol: address, type and name. Undefined
    // symbols have no address and would shift the columns that the loop below relies on.
    const std::string out = lvtest::commandOutput(std::string("nm -D --defined-only ") + LUMIVEX_LIBRARY_PATH);
    std::set<std::string> exported;
    std::istringstream lines(out);
    std::string address, type, name;
    // Reads three words at a time, so a line such as "0000000000012340 T FreeMemory" adds
    // FreeMemory. Should nm print nothing, the set stays empty and the checks for missing names
    // fail, so a broken command cannot pass as a good result.
    while (lines >> address >> type >> name)
        exported.insert(name);
    for (const std::string &f : kFrameExports)
        EXPECT_TRUE(exported.count(f)) << f << " missing";
    // The other direction: a name outside the nine sets fails. The type column is not looked at,
    // so an exported variable counts just as a function does.
    for (const std::string &s : exported)
        EXPECT_TRUE(kFrameExports.count(s) || kJpegExports.count(s) || kBilevelExports.count(s) ||
                    kColourExports.count(s) || kThresholdExports.count(s) || kCropDeskewExports.count(s) ||
                    kRecognitionExports.count(s) || kCarrierExports.count(s) || kRepairExports.count(s))
            << s << " must not be exported";
    // Completeness is asked of these three families only; for the remaining algorithm families the
    // loop above checks no more than that nothing unknown is exported.
    for (const auto *family : {&kRecognitionExports, &kCarrierExports, &kRepairExports})
        for (const std::string &f : *family)
            EXPECT_TRUE(exported.count(f)) << f << " missing";
}

TEST(Library, LoadsLazyAndLocalAndAnswersByName)
{
    const lvtest::Library lib(LUMIVEX_LIBRARY_PATH, lvtest::Binding::Lazy);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    for (const std::string &f : kFrameExports)
        EXPECT_NE(lib.raw(f.c_str()), nullptr) << f;
    // Both names are internal to the library. Finding one by name would mean that it had become
    // part of the interface clients can bind to.
    EXPECT_EQ(lib.raw("MDBG"), nullptr);
    EXPECT_EQ(lib.raw("AllocateMemory"), nullptr);
    auto init = lib.symbol<InitializeLibEx2Fn>("InitializeLibEx2");
    auto terminate = lib.symbol<TerminateLibFn>("TerminateLib");
    auto count = lib.symbol<CountFn>("GetLibInitializeCount");
    ASSERT_TRUE(init && terminate && count);
    // Starts at 0 so that the 0xFFFFFFFF expected below can only have been written by the
    // initialisation.
    uint32_t out = 0;
    EXPECT_EQ(init("key", nullptr, nullptr, nullptr, &out), 0);
    EXPECT_EQ(out, 0xFFFFFFFFu);
    // The count follows the pair of calls: 1 after the initialisation and 0 again after the
    // termination, so the test leaves no client behind in this process.
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(terminate(), 0);
    EXPECT_EQ(count(), 0);
}

TEST(Library, UnloadWithClientsLeftWarnsAndReleases)
{
    lvtest::TempDir dir;
    const std::string copy = copyLibrary(dir);
    // In a child: the unloaded copy's memory must not count against this
    // process's leak check.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit on both paths. A normal return would carry on with the
    // remaining tests in a second process, and exit would run the handlers and flush the buffers
    // inherited from the parent.
    if (child == 0) {
        {
            // Lifetime::Scope ties the unloading to the closing brace. The inner block is needed
            // because _exit runs no destructors, so without it the library would never be unloaded
            // in an orderly way.
            const lvtest::Library lib(copy, lvtest::Binding::Lazy, lvtest::Lifetime::Scope);
            if (!lib.loaded())
                _exit(2);
            // Logging is switched on before the initialisation, since the messages looked for
            // later are written during the unload and need a folder by then.
            lib.symbol<SetDebugModeFn>("SetDebugMode")(3, dir.path().c_str());
            lib.symbol<InitializeLibEx2Fn>("InitializeLibEx2")("k", nullptr, nullptr, nullptr, nullptr);
        } // unloaded here, with its client still initialised
        _exit(0);
    }
    // Waiting comes first because the log is complete only once the child has ended. A crash
    // during the unload ends the child by a signal, which makes WIFEXITED false; exit code 2 means
    // that the copy did not load.
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    const std::string log = lvtest::readFile(dir.file("DebugLog.Log"));
    // The second search starts where the warning was found, so the reset must be logged after it.
    // If the warning is missing, the search starts at npos and finds nothing, and both
    // expectations fail.
    const size_t warning = log.find("Warning!!Calling in the wrong order, nLVInitializeCount=1\n");
    const size_t reset =
        log.find("Reset the algorithms (BGP, CDC, M2S, JPG, PCR, CFP) state. nLVInitializeCount = 1\n", warning);
    EXPECT_NE(warning, std::string::npos) << log;
    EXPECT_NE(reset, std::string::npos) << log;
}

TEST(LibJpegLink, TheBuildPlacesItBesideTheLibrary)
{
    const std::string link = fs::path(LUMIVEX_LIBRARY_PATH).parent_path() / "libjpeg-turbo.so";
    // is_symlink looks at the link itself and is true for a dangling one as well; loading through
    // it in the next step shows that the target exists.
    ASSERT_TRUE(fs::is_symlink(link)) << link;
    const lvtest::Library jpeg(link, lvtest::Binding::Lazy);
    ASSERT_NE(jpeg.handle(), nullptr) << jpeg.error();
    // Two lookups show that the target really is a libjpeg, and one that can read from memory:
    // jpeg_mem_src is absent from old libjpeg releases.
    EXPECT_NE(jpeg.raw("jpeg_CreateDecompress"), nullptr);
    EXPECT_NE(jpeg.raw("jpeg_mem_src"), nullptr);
}

// Magnification data beside a copy of the library: a page is corrected
// with them before the first initialisation as after it.
TEST(Library, MagnificationDataAreThereBeforeTheFirstInitialisation)
{
    lvtest::TempDir temp;
    const fs::path dir = temp.path();
    copyLibrary(temp);
    // The measured 191 against the standard 189 is a ratio of about 1.0106, which is the 1 % the
    // page has to be corrected by.
    geotest::ChartData chart; // 7 x 7 blocks measured 1 % large at 200 dpi
    chart.dpi = 200;
    chart.standard = 189;
    chart.measuredWidth = chart.measuredHeight = 191;
    chart.columns = chart.rows = 7;
    geotest::writeChartData(dir.string() + "/", "FarneIMPDFB", chart);
    // The data files are written before the load and InitializeLib is called only after the first
    // correction, so that correction can rely on nothing but what the library does without an
    // initialisation.
    const lvtest::Library lib((dir / "libLumivex.so").string(), lvtest::Binding::Lazy);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    auto magnify = lib.symbol<decltype(&ImageMagnification)>("ImageMagnification");
    auto init = lib.symbol<decltype(&InitializeLib)>("InitializeLib");
    auto terminate = lib.symbol<decltype(&TerminateLib)>("TerminateLib");
    auto release = lib.symbol<decltype(&FreeMemory)>("FreeMemory");
    ASSERT_TRUE(magnify != nullptr && init != nullptr && terminate != nullptr && release != nullptr);
    const uint32_t side = 1400;
    std::vector<uint8_t> page(side * side);
    // Values run from 40 to 239 and so fit a byte. As 7 * 1400 is a multiple of 200, the pixel at
    // column x and row y is 40 + (7x + 13y) % 200; at x = 1, y = 1 that is 60. Neighbours differ
    // in both directions, so a shifted row or column shows up when the images are compared.
    for (size_t i = 0; i < page.size(); ++i)
        page[i] = uint8_t(40 + (i * 7 + i / side * 13) % 200);
    // Runs one correction and returns the size with a copy of the pixels. The NIDATA is built anew
    // in each call, so nothing the first run wrote into it can influence the second.
    auto corrected = [&] {
        NIDATA ni{};
        ni.InImage.ScanMode = 2;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = ni.InImage.Line = ni.InImage.BytesPerLine = side;
        uint16_t param[4] = {2, 0, 200, 0}; // flatbed data, 200 dpi
        void *out = nullptr;
        long status = 1;
        EXPECT_EQ(magnify(page.data(), &out, &ni, param, nullptr, &status), 0);
        // One byte per pixel and no padding at the row ends: the byte count is simply width times
        // height.
        const size_t bytes = size_t(ni.OutImage.ImageWidth) * ni.OutImage.ImageHeight;
        // The pixels are copied out first because the buffer came from the library and goes back
        // to it through its own FreeMemory; after that call the pointer must not be read.
        std::vector<uint8_t> image(static_cast<uint8_t *>(out), static_cast<uint8_t *>(out) + bytes);
        release(out);
        return std::make_pair(std::make_pair(uint32_t(ni.OutImage.ImageWidth), uint32_t(ni.OutImage.ImageHeight)),
                              image);
    };
    const auto before = corrected();
    // Data that say a page is measured too large make it smaller. A width still at 1400 would mean
    // that no correction took place, and comparing two uncorrected pages would prove nothing.
    EXPECT_LT(before.first.first, side) << "the data were not used";
    EXPECT_EQ(init(nullptr), 0);
    const auto after = corrected();
    // Equal sizes alone could hide different pixels, so the contents are compared as well.
    // Together they show that the initialisation does not change which data are used.
    EXPECT_EQ(before.first, after.first);
    EXPECT_TRUE(before.second == after.second);
    // The last termination releases the data.
    EXPECT_EQ(terminate(), 0);
}

// What stands beside the library where it reads a file but is no file: a
// FIFO without a writer (an open that waited for one would never return),
// a link to /dev/zero (a read that never ends) and a folder. Loading the
// library, its first initialisation and the calls that read each file
// return at once (a child process with a time limit runs them); the file
// is refused and named in the log.
struct SpecialKind {
    // Only used in the trace, where it tells which combination failed.
    const char *name;
    int (*make)(const char *path);
};

// The lambdas capture nothing and so convert to plain function pointers. Each hands on the result
// of its system call, 0 on success, which the test asserts before it starts the library.
const SpecialKind kSpecialKinds[] = {
    {"a FIFO", [](const char *path) { return ::mkfifo(path, 0600); }},
    {"a link to /dev/zero", [](const char *path) { return ::symlink("/dev/zero", path); }},
    {"a folder", [](const char *path) { return ::mkdir(path, 0700); }},
};

// The zone reader loads its model at its first page.
void readZone(const lvtest::Library &lib)
{
    // A blank page of one light grey is enough: the test is about the model being opened, not
    // about a zone being found, so neither the return value nor the status is looked at.
    std::vector<uint8_t> page(320 * 200, 235);
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = ni.InImage.BytesPerLine = 320;
    ni.InImage.Line = 200;
    ni.InImage.XRes = ni.InImage.YRes = 300;
    // Zeroed so that the release below sees defined fields even when the detection stopped before
    // it filled them in.
    MRDRESULT result{};
    long status = 0;
    lib.symbol<decltype(&MachineReadableDetection)>("MachineReadableDetection")(page.data(), &result, &ni, nullptr,
                                                                                &status);
    lib.symbol<decltype(&MachineReadableDetectionFreeMemory)>("MachineReadableDetectionFreeMemory")(&result);
}

// A sheet-fed crop looks its model up in the crop series table.
void cropSheet(const lvtest::Library &lib)
{
    // A light sheet on a dark ground: value 230 in columns 50 to 349 and rows 60 to 439, value 10
    // elsewhere. That leaves 50 pixels free at the left and right and 60 above and below, so there
    // are edges to crop at.
    const uint32_t width = 400, height = 500;
    std::vector<uint8_t> page(size_t(width) * height, 10);
    for (uint32_t y = 60; y < 440; ++y)
        std::fill_n(page.begin() + y * width + 50, 300, 230);
    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = ni.InImage.BytesPerLine = width;
    ni.InImage.Line = height;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.OutImage.AutoCrop = 1;
    void *out = nullptr;
    DOCUMENTINFO info{};
    long status = 0;
    // The outcome is ignored on purpose; what counts is that the call comes back although the
    // table cannot be read.
    lib.symbol<decltype(&DeskewCrop)>("DeskewCrop")(page.data(), &out, &ni, &info, &status);
    lib.symbol<decltype(&FreeMemory)>("FreeMemory")(out);
}

// One row of the table of files. A null prepare means the file needs no companions; a null read
// means that loading and initialising the library already have to touch it, with no further call.
struct LibraryFile {
    const char *name;                        // beside the library
    const char *kind;                        // as the refusal names it
    void (*prepare)(const std::string &dir); // the files it belongs with
    void (*read)(const lvtest::Library &lib); // the calls after the first initialisation that read it
};

// Writes a complete data set and then removes its 300 dpi file, which frees that path for the
// FIFO, link or folder. mkfifo, symlink and mkdir fail when the path is taken, while the rest of
// the set has to stay for the library to look for the missing part.
void magnificationData300(const std::string &dir)
{
    geotest::ChartData chart; // 3 x 3 blocks at 300 dpi
    geotest::writeChartData(dir + "/", "FarneIMPD", chart);
    ::unlink((dir + "/FarneIMPD300.ini").c_str());
}

// The second column must match the start of the log message. FarneIMPD300.ini is refused as an
// "INI file", unlike FarneIMPD.ini, which is refused as a "Magnification data file".
const LibraryFile kLibraryFiles[] = {
    {"Lumivex.ini", "INI file", nullptr, nullptr},
    {"FarneIMPD.ini", "Magnification data file", nullptr, nullptr},
    {"FarneIMPDFB.ini", "Magnification data file", nullptr, nullptr},
    {"FarneIMPD300.ini", "INI file", magnificationData300, nullptr},
    {"MRDAllDatabase", "Zone model file", nullptr, readZone},
    {"CropSeries.tbl", "Crop series table", nullptr, cropSheet},
};

TEST(Library, AFileBesideItThatIsNoFileIsRefusedAtOnce)
{
    // Six files times three kinds give 18 runs, each with a new folder and a new child, so a
    // refusal in one run cannot affect the next.
    for (const LibraryFile &f : kLibraryFiles) {
        for (const SpecialKind &k : kSpecialKinds) {
            SCOPED_TRACE(std::string(f.name) + " is " + k.name);
            // The log gets a folder of its own, which leaves beside the library only the copy, the
            // prepared files and the special one.
            lvtest::TempDir dir, logs;
            const std::string copy = copyLibrary(dir);
            if (f.prepare != nullptr)
                f.prepare(dir.path());
            ASSERT_EQ(k.make(dir.file(f.name).c_str()), 0);
            // The value the lambda returns arrives as the child's exit code: 2 for a failed load,
            // 3 for a failed initialisation, 0 when the calls came back. An empty optional stands
            // for a child that did not finish within the limit.
            const std::optional<int> code = lvtest::exitCodeWithin(600, [&] {
                const lvtest::Library lib(copy, lvtest::Binding::Lazy);
                if (!lib.loaded())
                    return 2;
                lib.symbol<SetDebugModeFn>("SetDebugMode")(3, logs.path().c_str());
                // The initialisation must still succeed: a file that is refused is treated as a
                // file that is not usable, not as a reason to fail.
                if (lib.symbol<InitializeLibEx2Fn>("InitializeLibEx2")("key", nullptr, nullptr, nullptr, nullptr) != 0)
                    return 3;
                if (f.read != nullptr)
                    f.read(lib);
                lib.symbol<TerminateLibFn>("TerminateLib")();
                return 0;
            });
            // Handled with a continue and not an ASSERT, which would leave the test and skip the
            // remaining combinations. It also keeps the dereference below from reading an empty
            // optional.
            if (!code) {
                ADD_FAILURE() << "the library did not return";
                continue;
            }
            EXPECT_EQ(*code, 0);
            const std::string log = lvtest::readFile(logs.file("DebugLog.Log"));
            const size_t at = log.find(std::string(f.kind) + " refused: ");
            EXPECT_NE(at, std::string::npos) << log;
            // The path is looked for from the refusal onwards, so a mention earlier in the log
            // does not count. When there was no refusal the search starts at 0, and this check
            // then reports on its own whether the path was logged at all. The newline makes the
            // path match to its end.
            EXPECT_NE(log.find("Path=" + dir.file(f.name) + "\n", at == std::string::npos ? 0 : at), std::string::npos)
                << log;
        }
    }
}

// Initialises a copy of the library in `dir` with logging into `dir` and
// returns the log.
std::string initialiseCopy(const lvtest::TempDir &dir, const std::string &copy)
{
    const lvtest::Library lib(copy, lvtest::Binding::Lazy);
    // ASSERT cannot be used in a function that returns a value. The failure is recorded here, and
    // the test below returns an empty log before a symbol is looked up in a library that is not
    // there.
    EXPECT_TRUE(lib.loaded()) << lib.error();
    if (!lib.loaded())
        return {};
    // The INI folder and the debug mode come before the initialisation, as the messages about
    // libjpeg that the callers search for have to be logged while it runs.
    lib.symbol<SetIniPathFn>("SetLumivexINIPath")(dir.path().c_str());
    lib.symbol<SetDebugModeFn>("SetDebugMode")(3, dir.path().c_str());
    lib.symbol<InitializeLibEx2Fn>("InitializeLibEx2")("key", nullptr, nullptr, nullptr, nullptr);
    lib.symbol<TerminateLibFn>("TerminateLib")();
    return lvtest::readFile(dir.file("DebugLog.Log"));
}

TEST(LibJpegLink, WithoutTheLinkLibJpegIsSwitchedOff)
{
    // The library runs inside this process, so a variable it sets is visible here. Clearing it
    // first keeps a value from the shell or an earlier test from being taken for the library's
    // work.
    unsetenv("JSIMD_FORCENONE");
    lvtest::TempDir dir;
    const std::string log = initialiseCopy(dir, copyLibrary(dir));
    EXPECT_NE(log.find("Warning! Load libjpeg failed! Disable libjpeg...\n"), std::string::npos) << log;
    EXPECT_EQ(std::getenv("JSIMD_FORCENONE"), nullptr);
}

TEST(LibJpegLink, WithTheLinkLibJpegIsBound)
{
    unsetenv("JSIMD_FORCENONE");
    lvtest::TempDir dir;
    const std::string copy = copyLibrary(dir);
    // Copies the link and not the file behind it. The target text stays as it is, so a relative
    // target would be resolved from the temporary folder.
    fs::copy_symlink(fs::path(LUMIVEX_LIBRARY_PATH).parent_path() / "libjpeg-turbo.so", dir.file("libjpeg-turbo.so"));
    const std::string log = initialiseCopy(dir, copy);
    EXPECT_EQ(log.find("Load libjpeg failed"), std::string::npos) << log;
    EXPECT_NE(log.find("Set libjpeg-turbo SIMD"), std::string::npos) << log;
    // The counterpart to the test above: here the variable has to be set, and as it was cleared at
    // the start the library must have done it.
    EXPECT_NE(std::getenv("JSIMD_FORCENONE"), nullptr);
}

using Listener = lvtest::UploadListener;

// Ends with its CRLF so that it can be joined directly between two other header lines of the
// expected request.
const std::string kUserAgent =
    "User-Agent: Mozilla/5.0 (Macintosh; Intel Mac OS X 10.12; rv:53.0) Gecko/20100101 Firefox/53.0\r\n";

TEST(Upload, SendsTheExactRequestWhenTheInstallationSwitchesItOn)
{
    lvtest::TempDir dir;
    const std::string copy = copyLibrary(dir);
    // Beside the library and, after the chmod, writable by its owner only. The table at the end
    // shows that the same switch in a file with mode 0666 sends nothing.
    lvtest::writeFile(dir.file("Lumivex.ini"), "[Lumivex]\nUploadEnable=1\nUploadToken=s3cr3t-T0ken\n");
    ::chmod(dir.file("Lumivex.ini").c_str(), 0644);
    const lvtest::Library lib(copy, lvtest::Binding::Lazy);
    ASSERT_TRUE(lib.loaded()) << lib.error();
    Listener listener;
    // Has to be armed before the upload: the call is synchronous, so this thread could not start
    // answering once it is inside it.
    listener.serveOne("HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n");
    const std::string body = "angle=12\n";
    EXPECT_EQ(lib.symbol<UploadFn>("Tovrel_UploadData_Interface")(body.data(), static_cast<long>(body.size()),
                                                                  "angle log", "../doc 1.txt", "127.0.0.1",
                                                                  listener.port()),
              0);
    // The whole request is compared, byte for byte. Spaces and the slash are dropped from the
    // parameters while dots stay, so "angle log" becomes anglelog and "../doc 1.txt" becomes
    // ..doc1.txt. The length 9 is the eight characters of angle=12 plus the newline.
    EXPECT_EQ(listener.finish(), "POST /debug/uploadlog?logtype=anglelog&filename=..doc1.txt HTTP/1.1\r\n"
                                 "Host: 127.0.0.1:" +
                                     std::to_string(listener.port()) + "\r\n" +
                                     "Authorization: Bearer s3cr3t-T0ken\r\n" + kUserAgent +
                                     "Content-Type: text/plain\r\n"
                                     "Content-length: 9\r\n"
                                     "\r\n"
                                     "angle=12\n");
}

TEST(Upload, EmptyBodySendsHeadersOnly)
{
    lvtest::TempDir dir;
    const std::string copy = copyLibrary(dir);
    lvtest::writeFile(dir.file("Lumivex.ini"), "[Lumivex]\nUploadEnable=1\n");
    ::chmod(dir.file("Lumivex.ini").c_str(), 0644);
    const lvtest::Library lib(copy, lvtest::Binding::Lazy);
    Listener listener;
    // A response longer than the receive area is cut, never overrun.
    listener.serveOne("HTTP/1.1 200 OK\r\n\r\n" + std::string(3000, 'x'));
    // Gives the call a valid pointer together with the length 0, so that the length alone makes
    // the body empty.
    const char empty[1] = {0};
    lib.symbol<UploadFn>("Tovrel_UploadData_Interface")(empty, 0, "t", "f", "127.0.0.1", listener.port());
    const std::string request = listener.finish();
    // The expected ending is 23 characters long: 2 for the first CRLF, 17 for the header and 4 for
    // the two that close the block. Comparing the end of the request shows that no byte follows
    // the headers. On a shorter request substr throws, which fails the test too.
    EXPECT_EQ(request.substr(request.size() - 23), "\r\nContent-length: 0\r\n\r\n") << request;
    // The settings hold no token, and the header is still sent, with an empty value.
    EXPECT_NE(request.find("Authorization: Bearer \r\n"), std::string::npos);
}

// A settings file that must leave the upload off. The mode has no effect when ini is null, as no
// file is written then.
struct OffCase {
    const char *name;
    const char *ini; // nullptr: no settings file
    mode_t mode;
};

// Found by GoogleTest through the argument type, so a failure shows the case name instead of the
// raw bytes of the struct.
void PrintTo(const OffCase &c, std::ostream *os) { *os << c.name; }

class UploadOff : public ::testing::TestWithParam<OffCase> {};

TEST_P(UploadOff, NothingIsSent)
{
    const OffCase &c = GetParam();
    lvtest::TempDir dir;
    const std::string copy = copyLibrary(dir);
    if (c.ini != nullptr) {
        lvtest::writeFile(dir.file("Lumivex.ini"), c.ini);
        ::chmod(dir.file("Lumivex.ini").c_str(), c.mode);
    }
    // A settings file a user can point the library at does not count.
    lvtest::TempDir userFolder;
    // Switches the upload on, in a folder passed to SetLumivexINIPath. If the library took the
    // switch from there, the cases would send, so each run also shows that only the file beside
    // the library counts.
    lvtest::writeFile(userFolder.file("Lumivex.ini"), "[Lumivex]\nUploadEnable=1\n");
    const lvtest::Library lib(copy, lvtest::Binding::Lazy);
    ASSERT_TRUE(lib.loaded());
    lib.symbol<SetIniPathFn>("SetLumivexINIPath")(userFolder.path().c_str());
    // Listens but is never told to serve, so a connection would stay queued where
    // pendingConnection can see it.
    Listener listener;
    lib.symbol<UploadFn>("Tovrel_UploadData_Interface")("x", 1, "t", "f", "127.0.0.1", listener.port());
    // The upload is synchronous: a connection would be waiting by now.
    EXPECT_FALSE(listener.pendingConnection());
}

// The third row holds the same switch as the sending tests and differs from them in its mode
// alone. The names become part of the test names, which is why they use only letters and
// underscores.
INSTANTIATE_TEST_SUITE_P(Table, UploadOff,
                         ::testing::Values(OffCase{"no_settings_file", nullptr, 0644},
                                           OffCase{"not_switched_on", "[Lumivex]\nUploadEnable=0\n", 0644},
                                           OffCase{"writable_by_others", "[Lumivex]\nUploadEnable=1\n", 0666}),
                         [](const ::testing::TestParamInfo<OffCase> &info) { return std::string(info.param.name); });

} // namespace
