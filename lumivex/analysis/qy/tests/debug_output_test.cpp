// Debug writers: names, the percent formatter, the clock slots, and the
// gated, link-safe TIFF of the marked image read back with PIL.
#include "analysis/qy/debug_output.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>

#include "alloc_probe.h"
#include "analysis/qy/tracked_alloc.h"
#include "families/analysis.h"
#include "frame/logger.h"
#include "frame/tests/test_support.h"

namespace {

// Drives the debug writers against a scratch folder and reads back what they leave there.
// DebugVarInitilize sets a debug word and a folder that outlast the call, and the writers consult
// both, so a test must turn debugging on before it expects a file. A second gate is the first
// argument of the dump, elapsed and plot calls: 0 there stops the call even while debugging is on.
// Plots are not read from disk but caught by a handler that copies the pixels into globals.
constexpr QYOwnerTag kOwner = 0x8000;
namespace fs = std::filesystem;

class DebugOutput : public ::testing::Test {
protected:
    // With an empty scratch path folder_ would be just "/", and the tests would write to the root
    // directory.
    void SetUp() override { ASSERT_FALSE(scratch_.path().empty()); }
    void TearDown() override
    {
        // The debug settings outlive the fixture, so they are switched off here to keep one test
        // from opening the gate for the next.
        DebugVarInitilize(0, "");
        QYFreeOwned(1, 0, kOwner);
        QYFreeAllPools();
    }
    // Left to the tests instead of SetUp, because the gating test has to begin with the debug word
    // at 0.
    void debugOn() { DebugVarInitilize(1, folder_.c_str()); }
    const lvtest::TempDir scratch_{"qy_debug"};
    // The trailing slash is part of the folder, since names are appended to it directly. This
    // member must stay below scratch_: members are initialised in declaration order and it reads
    // the path of that one.
    const std::string folder_ = scratch_.path() + "/";
};

// Returns what PIL prints for the image: mode, size and pixel list, ending in a newline. If the
// process cannot be started the result is empty, so a comparison with the expected text fails.
std::string pixelsOf(const std::string &path)
{
    const std::string command = "/usr/bin/python3 -c \"from PIL import Image; im = Image.open('" + path +
                                "'); print(im.mode, im.size, list(im.getdata()))\"";
    FILE *pipe = popen(command.c_str(), "r");
    if (pipe == nullptr)
        return "";
    char line[512] = {};
    std::string out;
    // fgets hands over at most 511 characters at a time, so longer output is joined from several
    // pieces.
    while (fgets(line, sizeof line, pipe) != nullptr)
        out += line;
    pclose(pipe);
    return out;
}

TEST_F(DebugOutput, FileNamesByMode)
{
    // The debug folder is made when debugging is turned on: the test's own.
    debugOn();
    char name[QY_NAME_SIZE] = {};
    // Modes 4 and 8 put the number in front, padded to four digits; mode 2 keeps just the
    // underscore and mode 1 just the name.
    EXPECT_EQ(std::string(QYMakeDebugFileName(name, 4, 7, "a.tif")), folder_ + "0007_a.tif");
    EXPECT_EQ(std::string(QYMakeDebugFileName(name, 8, 12, "b")), folder_ + "0012_b");
    EXPECT_EQ(std::string(QYMakeDebugFileName(name, 2, 7, "a.tif")), folder_ + "_a.tif");
    EXPECT_EQ(std::string(QYMakeDebugFileName(name, 1, 7, "a.tif")), folder_ + "a.tif");
    EXPECT_EQ(std::string(QYMakeDebugFileName(name, 3, 7, "x")), folder_ + "a.tif") << "another mode leaves the buffer";
    const std::string longName(400, 'n');
    // The folder counts towards the limit too, and one place is kept for the terminator.
    EXPECT_EQ(std::strlen(QYMakeDebugFileName(name, 1, 0, longName.c_str())), QY_NAME_SIZE - 1);
}

TEST_F(DebugOutput, FormatTextDoublesPercentSigns)
{
    struct Case {
        int32_t capacity;
        const char *expected;
    };
    // The text "a%b" doubles to "a%%b". A doubled sign is written whole or not at all: capacity 4
    // holds "a%%" and the terminator, while capacity 3 has room for one sign and therefore stops
    // after "a".
    for (const Case c : {Case{6, "a%%b"}, Case{3, "a"}, Case{4, "a%%"}, Case{2, "a"}, Case{1, ""}}) {
        // The z filler would show up in the comparison if the terminator were not written.
        char out[8] = "zzzzzzz";
        ASSERT_EQ(QYFormatText(out, c.capacity, "%s", "a%b"), out);
        EXPECT_STREQ(out, c.expected) << c.capacity;
    }
    char untouched[4] = "zzz";
    EXPECT_EQ(QYFormatText(untouched, 0, "%s", "a"), nullptr);
    EXPECT_STREQ(untouched, "zzz");
    wchar_t wide[8] = {};
    // The format itself yields "5%", and the doubling is then applied to that result.
    ASSERT_EQ(QYFormatTextWide(wide, 8, L"%d%%", 5), wide);
    EXPECT_EQ(std::wstring(wide), L"5%%");
    EXPECT_EQ(QYDebugNop(), 0);
    EXPECT_EQ(QYDebugUnsupported(), -3);
}

TEST_F(DebugOutput, MarkedImageIsGatedAndWrittenSafely)
{
    const uint8_t source[2] = {64, 100};
    uint8_t *block = nullptr;
    const std::string file = folder_ + "0000__Result.tif";

    DebugVarInitilize(0, folder_.c_str());
    // A closed debug gate counts as success, returning 0 with no file and no block, whereas a
    // first argument of 0 returns QY_NOTHING.
    EXPECT_EQ(QYDumpMarkedImage(1, 1, source, &block, 2, 1, 300, 64, 255, 500, 1, "_Result.tif", kOwner), 0);
    EXPECT_FALSE(fs::exists(file)) << "the debug word is 0";
    EXPECT_EQ(block, nullptr);

    debugOn();
    EXPECT_EQ(QYDumpMarkedImage(0, 1, source, &block, 2, 1, 300, 64, 255, 500, 1, "_Result.tif", kOwner), QY_NOTHING);
    EXPECT_FALSE(fs::exists(file));
    ASSERT_EQ(QYDumpMarkedImage(1, 1, source, &block, 2, 1, 300, 64, 255, 500, 1, "_Result.tif", kOwner), 0);
    ASSERT_NE(block, nullptr);
    // The source value 64 comes out as 255 and the value 100 as 50; the file must hold the same
    // two pixels as the block.
    EXPECT_EQ(block[0], 255);
    EXPECT_EQ(block[1], 50);
    ASSERT_TRUE(fs::exists(file));
    EXPECT_EQ(pixelsOf(file), "L (2, 1) [255, 50]\n");
    struct stat st {};
    ASSERT_EQ(stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // A link planted at the name is not followed.
    const std::string victim = folder_ + "victim";
    std::ofstream(victim) << "keep";
    // The earlier dump has to go first, because a symlink cannot be created under a name that
    // exists.
    fs::remove(file);
    fs::create_symlink(victim, file);
    ASSERT_EQ(QYDumpMarkedImage(1, 1, source, &block, 2, 1, 300, 64, 255, 500, 2, "_Result.tif", kOwner), 0);
    std::ifstream in(victim);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "keep");

    // Without a folder nothing lands in the working directory.
    const fs::path cwd = fs::current_path();
    // Working inside the scratch folder means a file written to a relative name would appear where
    // the test looks for it.
    fs::current_path(folder_);
    DebugVarInitilize(1, "");
    ASSERT_EQ(QYDumpMarkedImage(1, 1, source, &block, 2, 1, 300, 64, 255, 500, 2, "_Cwd.tif", kOwner), 0);
    EXPECT_FALSE(fs::exists(folder_ + "0000__Cwd.tif"));
    // The working directory belongs to the whole process, so later tests would inherit the change.
    fs::current_path(cwd);
}

TEST_F(DebugOutput, IntervalSlotsCountProcessorTime)
{
    // The result is ignored, as the slot may hold a time from before this test.
    QYCheckInterval(1, 5000);
    EXPECT_EQ(QYCheckInterval(1, 5000), 0) << "less than 5 s of processor time";
    const std::clock_t start = std::clock();
    volatile double sink = 0;
    // The loop has to burn time, since sleeping does not advance std::clock. On POSIX a second has
    // 1000000 ticks, so 30000 ticks are 30 ms, past the 10 ms interval asked for below.
    while (std::clock() - start < 30000) // 30 ms of processor time
        sink = sink + 1;
    EXPECT_EQ(QYCheckInterval(1, 10), 1);
    // Reporting an elapsed interval restarts the slot, so an immediate second question gets 0.
    EXPECT_EQ(QYCheckInterval(1, 10), 0);
    EXPECT_EQ(QYCheckInterval(2, 10), 0) << "two slots only";
}

TEST_F(DebugOutput, ElapsedLinesAndTextFiles)
{
    debugOn();
    QYElapsed pair{5, 5};
    EXPECT_EQ(QYAppendElapsed(0, &pair, 1, nullptr, nullptr), QY_NOTHING);
    EXPECT_EQ(pair.start, 5);
    EXPECT_EQ(QYAppendElapsed(1, &pair, 16, nullptr, nullptr), QY_PARAERROR);
    const std::string path = folder_ + "times.txt";
    // The pair is in microseconds: 3500000 - 1000000 is printed as 2.500 seconds. The second call
    // appends to the same file, and without a label the separating space is dropped as well.
    pair = {1000000, 3500000};
    ASSERT_EQ(QYAppendElapsed(1, &pair, 4, path.c_str(), "step"), 0);
    ASSERT_EQ(QYAppendElapsed(1, &pair, 4, path.c_str(), nullptr), 0);
    std::ifstream times(path);
    std::string all((std::istreambuf_iterator<char>(times)), std::istreambuf_iterator<char>());
    EXPECT_EQ(all, "step 2.500\n2.500\n");

    ASSERT_EQ(QYLogTextLine("log.txt", "t", 1, "v=%d", 7), 0);
    ASSERT_EQ(QYLogText("log.txt", "t", 0, "end"), 0);
    // On POSIX the backslash is an ordinary character, so the file sits in the folder under a name
    // that begins with one.
    std::ifstream log(folder_ + "\\log.txt");
    std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
    EXPECT_EQ(text, "[t_y] v=7\nend");
    ASSERT_EQ(QYLogTextWideLine(L"wide.txt", L"w", 1, L"%d", 3), 0);
    EXPECT_EQ(fs::file_size(folder_ + "\\wide.txt"), 8 * sizeof(wchar_t)) << "[w_y] 3 and a newline, wide";
    DebugVarInitilize(0, folder_.c_str());
    // With the debug word at 0 the log is refused although a folder is set.
    EXPECT_EQ(QYLogText("off.txt", "t", 0, "x"), QY_FILEFAILED);
}

// The handler is a plain function without a context argument, so its findings go into globals.
int32_t capturedWidth = 0, capturedHeight = 0;
std::vector<uint8_t> captured;
// Copies the pixels instead of keeping the pointer, because the plot's buffer is released by the
// time the test looks at them.
int32_t capturePlot(const uint8_t *pixels, int32_t width, int32_t height, int32_t, int32_t, int32_t, int32_t,
                    const char *)
{
    capturedWidth = width;
    capturedHeight = height;
    captured.assign(pixels, pixels + width * height);
    return 0;
}

TEST_F(DebugOutput, HistogramPlotDrawsBarsAndGrid)
{
    qytest::AllocProbe probe;
    QYSetPlotDumpHandler(capturePlot);
    // The largest value gives a height of 4, so one unit is one pixel: the value 2 blackens rows 2
    // and 3 of its column, and 4 fills the column.
    const int32_t values[4] = {0, 2, 4, 1};
    QYPlotRequest request{};
    request.iSizeFlags = 0x4 | 0x20; // width = count, height = largest value
    request.spValues = values;
    request.iValueNumber = 4;
    request.iIndexFlags = 0x1;
    request.iValueFlags = 0x8;
    request.iColumnStep = 0;
    request.iRowStep = 0;
    ASSERT_EQ(QYPlotHistogram(1, 1, request, "plot.tif"), 0);
    ASSERT_EQ(capturedWidth, 4);
    ASSERT_EQ(capturedHeight, 4);
    // Column i shows value i: bar (v - 0) * 4 / 4 from the bottom up.
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(captured[size_t(y * 4 + x)], y >= 4 - values[x] ? 0 : 255) << x << "," << y;
    // A grid of steps of 10 below 110 on empty bars: column 0 and the
    // bottom row only.
    const int32_t zeros[4] = {};
    QYPlotRequest grid = request;
    grid.spValues = zeros;
    // Without the 0x20 size flag the height comes from iHeight; the values, now zero throughout,
    // could not supply one.
    grid.iSizeFlags = 0x4;
    grid.iHeight = 4;
    grid.iGridFlags = 0x4 | 0x20;
    grid.ucGridByte = 128;
    ASSERT_EQ(QYPlotHistogram(1, 1, grid, "plot.tif"), 0);
    for (int x = 0; x < 4; ++x)
        for (int y = 0; y < 4; ++y)
            EXPECT_EQ(captured[size_t(y * 4 + x)], x == 0 || y == 3 ? 128 : 255) << x << "," << y;
    EXPECT_EQ(probe.live(), 0);

    request.iValueNumber = 0;
    EXPECT_EQ(QYPlotHistogram(1, 1, request, "plot.tif"), QY_UNUSABLE);
    // The closed gate is reported ahead of the empty value list, which is still in the request
    // here.
    EXPECT_EQ(QYPlotHistogram(0, 1, request, "plot.tif"), QY_PLOTOFF);
    EXPECT_EQ(QYPlotHistogramBig5(0, 1, request, "plot.tif"), QY_PLOTOFF);
    request.iValueNumber = 4;
    ASSERT_EQ(QYPlotHistogramBig5(1, 1, request, "plot.tif"), 0);
    // 0x81 is a lead byte with no second byte after it, so the name cannot be converted from Big5.
    EXPECT_EQ(QYPlotHistogramBig5(1, 1, request, "\x81"), QY_CONVFAILED);
    // Passing null puts the default handler back, and the call returns the handler now in force,
    // not the one it replaced.
    EXPECT_EQ(QYSetPlotDumpHandler(nullptr), &QYDefaultPlotDump);
}

} // namespace
