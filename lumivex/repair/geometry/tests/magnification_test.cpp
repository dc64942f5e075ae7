// Magnification data sets read from generated files, their checks, and
// the block correction of a scaled page.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "failing_allocator.h"
#include "families/repair.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"
#include "primitives/processor_kernels.h"
#include "magnification_check.h"
#include "magnification_files.h"
#include "repair/geometry/magnification.h"
#include "repair/geometry/magnification_seams.h"
#include "repair/geometry/proofread.h"
#include "tests/scratch_dir.h"
#include "tests/test_seeds.h"

namespace {

struct Loaded {
    IMPDataSet set{};
    ~Loaded() { IM_FreeDataSet(&set); }
};

TEST(MagnificationData, LoadsGoodSetsAndRefusesBadOnes)
{
    const lvtest::TempDir dir("lvmag");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/";
    using Edit = void (*)(geotest::ChartData &);
    struct Case {
        const char *what;
        Edit edit;
        bool loaded;
    } cases[] = {
        {"3 by 3", [](geotest::ChartData &) {}, true},
        {"2 by 2", [](geotest::ChartData &d) { d.columns = d.rows = 2; }, true},
        {"one column", [](geotest::ChartData &d) { d.columns = 1; }, false},
        {"count not the product", [](geotest::ChartData &d) { d.declaredCount = 8; }, false},
        {"count above the product", [](geotest::ChartData &d) { d.declaredCount = 12; }, false},
        {"standard size 0", [](geotest::ChartData &d) { d.standard = 0; }, false},
        {"block width 0", [](geotest::ChartData &d) { d.measuredWidth = 0; }, false},
        {"too many columns", [](geotest::ChartData &d) { d.columns = IM_MAX_BLOCKS_PER_AXIS + 1; }, false},
        {"long data lines", [](geotest::ChartData &d) { d.dataLineTail = std::string(600, ' '); }, true},
        // A standard size the blocks do not bear out: one pixel shrank a
        // page to a sixth; a scanner's scale is never a tenth off.
        {"standard size 1", [](geotest::ChartData &d) { d.standard = 1; }, false},
        {"standard size a tenth and more off", [](geotest::ChartData &d) { d.measuredWidth = 313; }, false},
        {"standard size 3 % off", [](geotest::ChartData &d) { d.measuredWidth = d.measuredHeight = 293; }, true},
        {"variations not the sizes less the standard", [](geotest::ChartData &d) { d.variationBias = 2; }, false},
    };
    for (const Case &c : cases) {
        geotest::ChartData data;
        c.edit(data);
        geotest::writeChartData(folder, "FarneIMPD", data);
        Loaded l;
        EXPECT_EQ(IM_LoadIMPData(folder.c_str(), "FarneIMPD", 300, &l.set), 0) << c.what;
        EXPECT_EQ(l.set.bLoaded, c.loaded ? 1 : 0) << c.what;
        if (c.loaded) {
            EXPECT_EQ(l.set.ColumnWidths[1], data.measuredWidth);
            EXPECT_EQ(l.set.RowHeights[data.rows - 1], data.measuredHeight);
            EXPECT_EQ(l.set.BIX[data.columns * data.rows - 1], 100 + (data.columns - 1) * data.measuredWidth);
        }
    }
    // A resolution without a section stays not loaded.
    Loaded other;
    EXPECT_EQ(IM_LoadIMPData(folder.c_str(), "FarneIMPD", 200, &other.set), 0);
    EXPECT_EQ(other.set.bLoaded, 0);
}

TEST(MagnificationData, LoadFailuresLeakNothing)
{
    const lvtest::TempDir dir("lvmag");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/";
    geotest::writeChartData(folder, "FarneIMPD", {});
    geotest::FailingAllocator allocator;
    for (long allowed = 0;; ++allowed) {
        Loaded l;
        allocator.grant(allowed);
        const long r = IM_LoadIMPData(folder.c_str(), "FarneIMPD", 300, &l.set);
        allocator.grantAll();
        if (r == 0 && l.set.bLoaded)
            break;
        ASSERT_EQ(r, -4001) << allowed;
        EXPECT_EQ(l.set.BIX, nullptr);
    }
}

// The record of a gray page of w x h, packed rows.
NIDATA grayPageRecord(int w, int h)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = ni.InImage.BytesPerLine = uint32_t(w);
    ni.InImage.Line = uint32_t(h);
    return ni;
}

// A gray page corrected with the flatbed data of 200 dpi: its output in
// *out, the record's output size set; success with status 0 expected.
void magnifyFlatbed200(std::vector<uint8_t> &page, NIDATA &ni, void **out)
{
    uint16_t param[4] = {IM_FEED_FLATBED, 0, 200, 0};
    long status = 1;
    ASSERT_EQ(ImageMagnification(page.data(), out, &ni, param, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
}

// A page of `blocks` x `blocks` cells of `side` pixels with a one-pixel
// dark grid line at every cell's left and top, and margins of `margin`.
std::vector<uint8_t> gridPage(int blocks, double side, int margin, int &w, int &h)
{
    w = h = 2 * margin + int(blocks * side + 0.5);
    std::vector<uint8_t> p(size_t(w) * h, 230);
    for (int k = 0; k <= blocks; ++k) {
        const int at = margin + int(k * side + 0.5);
        for (int i = 0; i < w && at < w; ++i) {
            p[size_t(at) * w + i] = 20;
            p[size_t(i) * w + at] = 20;
        }
    }
    return p;
}

// A data file at its name that cannot be read (a link to itself, which no
// open gets through, root's neither) is named as such, with its reason, not
// as a missing file; a missing one is "no exist" (both files were "no
// exist" before).
TEST(MagnificationData, AnUnreadableFileIsNotNamedMissing)
{
    const std::string folder = lv::libraryFolder();
    ASSERT_FALSE(folder.empty());
    const std::string adf = folder + "FarneIMPD.ini", flatbed = folder + "FarneIMPDFB.ini";
    std::filesystem::remove(adf);
    std::filesystem::remove(flatbed);
    ASSERT_EQ(0, ::symlink(adf.c_str(), adf.c_str()));
    std::string log;
    {
        lvtest::LogCapture capture(3);
        EXPECT_EQ(IM_Initialize(), 0);
        log = capture.log();
    }
    std::filesystem::remove(adf);
    EXPECT_NE(log.find("image magnification FarneIMPD.ini cannot be read"), std::string::npos) << log;
    EXPECT_NE(log.find("cannot be read: Too many levels of symbolic links. Path=" + adf), std::string::npos) << log;
    EXPECT_EQ(log.find("FarneIMPD.ini no exist"), std::string::npos) << log;
    EXPECT_NE(log.find("image magnification FarneIMPDFB.ini no exist"), std::string::npos) << log;
    IM_Terminate();
}

TEST(MagnificationCorrection, BringsAScaledPageToItsTrueSize)
{
    // The library's folder is this program's: its data is what
    // IM_Initialize reads.
    const std::string folder = lv::libraryFolder();
    ASSERT_FALSE(folder.empty());
    geotest::ChartData chart;
    chart.dpi = 200;
    chart.standard = 189;
    chart.measuredWidth = chart.measuredHeight = 191; // 189 x 1.01
    chart.columns = chart.rows = 7;
    geotest::writeChartData(folder, "FarneIMPDFB", chart);
    ASSERT_EQ(IM_Initialize(), 0);
    int trueW = 0, trueH = 0, w = 0, h = 0;
    gridPage(7, 189, 20, trueW, trueH);
    std::vector<uint8_t> scaled = gridPage(7, 189 * 1.01, 20, w, h);
    NIDATA ni = grayPageRecord(w, h);
    void *out = nullptr;
    ASSERT_NO_FATAL_FAILURE(magnifyFlatbed200(scaled, ni, &out));
    ASSERT_GE(w - trueW, trueW / 100);
    EXPECT_LE(std::abs(int(ni.OutImage.ImageWidth) - trueW), trueW * 0.001);
    EXPECT_LE(std::abs(int(ni.OutImage.ImageHeight) - trueH), trueH * 0.001);
    FreeMemory(out);
    out = nullptr; // a freed block is no output buffer

    // A resolution with no data passes the page through unchanged.
    uint16_t param[4] = {IM_FEED_FLATBED, 0, 300, 0};
    long status = 1;
    ASSERT_EQ(ImageMagnification(scaled.data(), &out, &ni, param, nullptr, &status), 0);
    EXPECT_EQ(+ni.OutImage.ImageWidth, uint32_t(w));
    EXPECT_EQ(std::memcmp(out, scaled.data(), scaled.size()), 0);
    FreeMemory(out);
    IM_Terminate();
    EXPECT_EQ(IM_DataSet(IM_FEED_FLATBED, 200)->BIX, nullptr);
    std::filesystem::remove(folder + "FarneIMPDFB.ini");
    std::filesystem::remove(folder + "FarneIMPDFB200.ini");
}

// A data file whose standard block size is 1 at 200 dpi: the page is
// passed through as it came, not shrunk to a sixth with success.
TEST(MagnificationCorrection, DataWithASpoiltStandardSizePassThePage)
{
    const std::string folder = lv::libraryFolder();
    ASSERT_FALSE(folder.empty());
    geotest::ChartData chart;
    chart.dpi = 200;
    chart.columns = chart.rows = 7;
    chart.measuredWidth = chart.measuredHeight = 189;
    chart.standard = 1;
    geotest::writeChartData(folder, "FarneIMPDFB", chart);
    ASSERT_EQ(IM_Initialize(), 0);
    // The page of the report: 1600 x 2000 with a line every 100 pixels.
    const int pw = 1600, ph = 2000;
    std::vector<uint8_t> page(size_t(pw) * ph, 230);
    for (int y = 0; y < ph; ++y)
        for (int x = 0; x < pw; ++x)
            if (x % 100 == 50 || y % 100 == 50)
                page[size_t(y) * pw + x] = 20;
    NIDATA ni = grayPageRecord(pw, ph);
    void *out = nullptr;
    ASSERT_NO_FATAL_FAILURE(magnifyFlatbed200(page, ni, &out));
    EXPECT_EQ(IM_DataSet(IM_FEED_FLATBED, 200)->bLoaded, 0);
    const uint32_t outW = ni.OutImage.ImageWidth, outH = ni.OutImage.ImageHeight;
    const bool whole = outW == uint32_t(pw) && outH == uint32_t(ph);
    EXPECT_TRUE(whole) << outW << " x " << outH; // 284 x 308 with the set taken
    ASSERT_NE(out, nullptr);
    if (whole)
        EXPECT_EQ(std::memcmp(out, page.data(), page.size()), 0);
    FreeMemory(out);
    IM_Terminate();
    std::filesystem::remove(folder + "FarneIMPDFB.ini");
    std::filesystem::remove(folder + "FarneIMPDFB200.ini");
}

// Charts proofread at drawn scales within 3 %, pages scanned at the same
// scales and corrected: the correction moves whole blocks and does not
// resample them, so what is left is what its block rules leave: the
// standard size's rounding to a whole pixel (under a pixel a block), the
// scan's own scale over the partial blocks at either end (up to a block
// each) and inside every block. Every page keeps every line and stroke
// once, at any scale: a block drops or repeats paper, not print (before,
// it dropped its last columns and repeated its neighbour's first, which
// doubled a line of seed 13, lost a thin rule of seed 18 and doubled 15
// strokes of the text of seed 17). No page has a pixel left unwritten:
// the partial blocks at the right end keep their own width, as those at
// the bottom keep their height (a last block wider than the standard left
// the page's last columns black before: seed 13 of the pages of every
// size). The first seeds draw one page size at 150 and 200 dpi, the others
// pages from A6 to A4, lines 0.3 mm wide at every resolution, thin rules
// and text rows up to 300 dpi (MRZ_TEST_SEEDS draws fresh ones);
// tools/magnification_figures.sh runs any number of fresh seeds.
TEST(MagnificationCorrection, SeededScalesAreCorrectedAsTheBlockRulesAllow)
{
    const lvtest::TempDir dir("lvmagseed");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/";
    std::vector<magcheck::Draw> draws;
    for (uint32_t seed : {11u, 12u, 13u}) {
        draws.push_back(magcheck::drawOf(seed, {150, 200}, 0.97, 1.03));
        if (seed == 13)
            draws.back().sx = draws.back().sy = 1.0;
    }
    for (uint32_t seed : lvtest::testSeeds({13, 14, 15}))
        draws.push_back(magcheck::drawOf(seed, {150, 200, 300, 400, 600}, 0.97, 1.03, true));
    for (uint32_t seed : lvtest::testSeeds({18}))
        draws.push_back(magcheck::drawOf(seed, {150, 200, 300}, 0.97, 1.03, true, magcheck::Layout::ThinRules));
    for (uint32_t seed : lvtest::testSeeds({17}))
        draws.push_back(magcheck::drawOf(seed, {150, 200, 300}, 0.97, 1.03, true, magcheck::Layout::Text));
    for (size_t k = 0; k < draws.size(); ++k) {
        const magcheck::Draw &d = draws[k];
        magcheck::Outcome o;
        ASSERT_TRUE(magcheck::correctAndMeasure(d, folder, o)) << k << ": " << o.failure;
        const std::string run = "draw " + std::to_string(k) + ", " + std::to_string(d.dpi) + " dpi, page " +
                                std::to_string(int(d.pageW)) + " x " + std::to_string(int(d.pageH)) + " mm";
        EXPECT_EQ(o.unwritten, 0) << run;
        const double block = 24.0 * d.dpi / 25.4;
        for (const auto &[axis, scale, extent] :
             {std::tuple{o.across, d.sx, d.pageW}, std::tuple{o.down, d.sy, d.pageH}}) {
            SCOPED_TRACE(run + ", scale " + std::to_string(scale) + ", standard " + std::to_string(o.standard));
            const double residualBound = 100 * (1.0 / o.standard + std::fabs(scale - 1) * 2 * 24 / extent);
            const double worstBound = std::fabs(scale - 1) * 2 * block + extent / 24 + 2;
            EXPECT_LE(std::fabs(axis.residualPercent), residualBound);
            EXPECT_LE(axis.worstPx, worstBound);
            EXPECT_EQ(axis.lost, 0);
            EXPECT_EQ(axis.doubled, 0);
        }
    }
}

// The mean of every column (`columns`) or row of a page, stretched or
// squeezed linearly to `n` entries.
std::vector<double> profileOf(const scaled::Page &p, bool columns, int n)
{
    const int along = columns ? p.w : p.h, across = columns ? p.h : p.w;
    std::vector<double> own(size_t(along), 0), out(size_t(n), 0);
    for (int y = 0; y < p.h; ++y)
        for (int x = 0; x < p.w; ++x)
            own[size_t(columns ? x : y)] += p.px[size_t(y) * p.w + x];
    for (double &v : own)
        v /= across;
    for (int i = 0; i < n; ++i)
        out[size_t(i)] = own[size_t(std::min(along - 1, int((i + 0.5) * along / n)))];
    return out;
}

// A corrected picture page against its scan: the true size, no pixel
// darker than the scan's darkest (none left unwritten), and its column
// and row means follow the scan's, stretched to the corrected size,
// within the few lines a block moves.
void expectFollowsTheScan(const magcheck::Draw &d, const scaled::Page &scan, const scaled::Page &corrected)
{
    const double k = d.dpi / 25.4;
    EXPECT_LE(std::fabs(corrected.w - d.pageW * k), 0.005 * d.pageW * k + 2) << corrected.w;
    EXPECT_LE(std::fabs(corrected.h - d.pageH * k), 0.005 * d.pageH * k + 2) << corrected.h;
    const uint8_t darkest = *std::min_element(scan.px.begin(), scan.px.end());
    EXPECT_GE(*std::min_element(corrected.px.begin(), corrected.px.end()), darkest);
    for (bool columns : {true, false}) {
        const int n = columns ? corrected.w : corrected.h;
        // Lines stand off their stretched place by as much as the
        // block rules leave (the bound of the ruled pages above).
        const double extent = columns ? d.pageW : d.pageH;
        const int drift = int(std::ceil(0.03 * 2 * 24 * k + extent / 24 + 2));
        const std::vector<double> want = profileOf(scan, columns, n), got = profileOf(corrected, columns, n);
        double sum = 0, worst = 0;
        for (int i = 0; i < n; ++i) {
            double nearest = 255;
            for (int j = std::max(0, i - drift); j <= std::min(n - 1, i + drift); ++j)
                nearest = std::min(nearest, std::fabs(want[size_t(j)] - got[size_t(i)]));
            sum += nearest;
            worst = std::max(worst, nearest);
        }
        EXPECT_LE(sum / n, 2.0) << (columns ? "columns" : "rows");
        // Paths that wind along the picture's edge mix its tone
        // with the paper's in a line; a line unwritten or taken
        // from elsewhere stands a hundred levels and more off.
        EXPECT_LE(worst, 60.0) << (columns ? "columns" : "rows");
    }
}

// Pictures on a flatbed (smooth tones with the scan's noise, and halftone
// dots) are corrected, not refused: a picture's dark run, its noise or a
// dot holds no rule or stroke to lose, so a block drops or repeats the
// picture's lines of least ink where its paper has no room (before, 17 of
// 20 such pages at 150 dpi were refused).
TEST(MagnificationCorrection, PicturesAreCorrectedNotRefused)
{
    lvtest::TempDir dir("lvmagpic");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/";
    for (bool halftone : {false, true})
        for (uint32_t seed : lvtest::testSeeds({5001, 5002})) {
            const magcheck::Draw d = magcheck::drawOf(seed, {150, 200}, 0.97, 1.03, true);
            SCOPED_TRACE(std::string(halftone ? "halftone" : "photo") + ", seed " + std::to_string(seed) + ", " +
                         std::to_string(d.dpi) + " dpi");
            magcheck::Outcome o;
            scaled::Page scan, corrected;
            ASSERT_EQ(magcheck::correctPicture(d, seed, halftone, folder, o, &scan, &corrected), 0) << o.failure;
            expectFollowsTheScan(d, scan, corrected);
        }
}

// Halftone pages whose paths of least ink must take a dot at a block's
// first or last position (seed 7005: a first row, in the column pass;
// 88002: a column at the edge of a block of the row pass), a dot that
// goes on into the block but not past its edge on the page: before, the
// page past the block's edge was taken for ink and the dot for a stroke
// cut across, and the page was refused (-4005). Seed 2028 at 400 dpi
// takes a dot on a block's last row in the row pass that goes on into the
// next row of blocks: before, the rows past the block's end were never
// read, its edge counted as paper, and the page was refused. Seed 2027
// at 300 dpi takes, in a block searched whole in the row pass, a dot on
// its first row that goes on in the row of blocks above: before, the rows
// above were never read and the page was refused. Seed 31074 at 300 dpi
// takes, near a block's last row, a dot of a dark area between holes of
// paper the ink closes all round, the last hole's end in the next row of
// blocks: before, the holes counted as paper and the page was refused.
TEST(MagnificationCorrection, HalftoneDotsAtABlockEdgeAreSeenOnThePage)
{
    lvtest::TempDir dir("lvmaghalf");
    ASSERT_FALSE(dir.path().empty());
    const std::string folder = dir.path() + "/";
    for (const auto &[seed, dpi] : {std::pair<uint32_t, int>{7005, 200}, {88002, 200}, {2028, 400}, {2027, 300}, {31074, 300}}) {
        const magcheck::Draw d = magcheck::drawOf(seed, {dpi}, 0.97, 1.03, false);
        SCOPED_TRACE("seed " + std::to_string(seed) + ", " + std::to_string(dpi) + " dpi");
        magcheck::Outcome o;
        scaled::Page scan, corrected;
        ASSERT_EQ(magcheck::correctPicture(d, seed, true, folder, o, &scan, &corrected), 0) << o.failure;
        expectFollowsTheScan(d, scan, corrected);
    }
}

// Dark runs along one row (or column) of a gray page.
int darkRuns(const uint8_t *page, int w, int h, bool alongRow)
{
    int runs = 0;
    bool inRun = false;
    const int n = alongRow ? w : h;
    for (int i = 0; i < n; ++i) {
        const bool dark = (alongRow ? page[size_t(h / 2) * w + i] : page[size_t(i) * w + w / 2]) < 128;
        runs += dark && !inRun;
        inRun = dark;
    }
    return runs;
}

// Blocks 3 % larger or smaller than the standard on a page of 1-pixel
// rules: every rule comes out once (the last columns of a larger block,
// dropped, held a rule, and a smaller block took its neighbour's first
// columns, rule included). Rules 2 pixels apart leave no paper a larger
// block could drop: the page is refused with a status of its own, not
// handed back with rules cut out; a smaller block repeats paper and is
// corrected.
TEST(MagnificationCorrection, RulesAreNeitherCutOutNorDoubled)
{
    const std::string folder = lv::libraryFolder();
    ASSERT_FALSE(folder.empty());
    const struct Case {
        const char *what;
        int measured; // every block's size, the standard being 284
        int period;   // one rule every `period` pixels
        long result;
    } cases[] = {
        {"blocks 3 % larger, rules 12 pixels apart", 293, 12, 0},
        {"blocks 3 % smaller, rules 12 pixels apart", 276, 12, 0},
        {"blocks 3 % larger, rules 2 pixels apart", 293, 2, IM_PRINT_IN_THE_WAY},
        {"blocks 3 % smaller, rules 2 pixels apart", 276, 2, 0},
    };
    for (const Case &c : cases) {
        geotest::ChartData chart;
        chart.dpi = 300;
        chart.measuredWidth = chart.measuredHeight = c.measured;
        geotest::writeChartData(folder, "FarneIMPDFB", chart);
        ASSERT_EQ(IM_Initialize(), 0);
        for (bool standing : {true, false}) {
            SCOPED_TRACE(std::string(c.what) + (standing ? ", standing rules" : ", lying rules"));
            const int side = 900;
            std::vector<uint8_t> page(size_t(side) * side, 235);
            int rules = 0;
            for (int at = 5; at < side; at += c.period, ++rules)
                for (int i = 0; i < side; ++i)
                    page[standing ? size_t(i) * side + at : size_t(at) * side + i] = 25;
            NIDATA ni = grayPageRecord(side, side);
            uint16_t param[4] = {IM_FEED_FLATBED, 0, 300, 0};
            void *out = nullptr;
            long status = 1;
            ASSERT_EQ(ImageMagnification(page.data(), &out, &ni, param, nullptr, &status), c.result);
            if (c.result != 0) {
                EXPECT_EQ(status, SS_PROCESSFAILED);
                EXPECT_EQ(out, nullptr);
                continue;
            }
            const int ow = int(ni.OutImage.ImageWidth), oh = int(ni.OutImage.ImageHeight);
            EXPECT_NE(standing ? ow : oh, side); // the blocks did take the standard size
            EXPECT_EQ(darkRuns(static_cast<uint8_t *>(out), ow, oh, standing), rules);
            FreeMemory(out);
        }
        IM_Terminate();
    }
    std::filesystem::remove(folder + "FarneIMPDFB.ini");
    std::filesystem::remove(folder + "FarneIMPDFB300.ini");
}

TEST(MagnificationCorrection, ExportRefusesBadRequests)
{
    std::vector<uint8_t> page(64 * 64, 200);
    NIDATA ni = grayPageRecord(64, 64);
    uint16_t param[4] = {3, 0, 300, 0};
    void *out = nullptr;
    long status = 0;
    EXPECT_EQ(ImageMagnification(page.data(), &out, &ni, param, nullptr, nullptr), ERR_BADVALUE);
    EXPECT_EQ(ImageMagnification(page.data(), &out, nullptr, param, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    EXPECT_EQ(ImageMagnification(nullptr, &out, &ni, param, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    ni.InImage.ScanMode = 8; // a four-byte page: the depth is the reason
    ni.InImage.BitsPerPixel = 32;
    ni.InImage.Pixel = ni.InImage.BytesPerLine / 4;
    EXPECT_EQ(ImageMagnification(page.data(), &out, &ni, param, nullptr, &status), ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    ni.InImage.ScanMode = 4; // 8 bits read as colour would overrun the page
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = ni.InImage.BytesPerLine;
    EXPECT_EQ(ImageMagnification(page.data(), &out, &ni, param, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_BITSUNSUPPORTED);
    ni.InImage.ScanMode = 3; // no mode of the table: refused by the record check
    EXPECT_EQ(ImageMagnification(page.data(), &out, &ni, param, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_MODEUNSUPPORTED);
    // Algorithm 3: an unchanged copy.
    ni.InImage.ScanMode = 2;
    ASSERT_EQ(ImageMagnification(page.data(), &out, &ni, param, nullptr, &status), 0);
    EXPECT_EQ(std::memcmp(out, page.data(), page.size()), 0);
    FreeMemory(out);
    // A buffer of the caller's own, on the stack or static: the corrected
    // page's size is the engine's, so it is refused and left as it was.
    static uint8_t fixed[64];
    uint8_t onStack[64];
    for (uint8_t *own : {fixed, onStack}) {
        std::memset(own, 0x3C, 64);
        void *des = own;
        status = 0;
        EXPECT_EQ(ImageMagnification(page.data(), &des, &ni, param, nullptr, &status), ERR_BADVALUE);
        EXPECT_EQ(status, SS_ILLEGALDATA);
        EXPECT_EQ(des, static_cast<void *>(own));
        for (int i = 0; i < 64; ++i)
            ASSERT_EQ(own[i], 0x3C);
    }
}

// What *pDes held on entry: NULL gets a new block; a block of this library
// (an earlier output) is released once the new one is there; the source
// named as its own destination is read and left alone; a failure leaves
// *pDes as it was. Nothing is lost: the tracked usage comes back to where
// it was once the caller frees what it holds.
TEST(MagnificationCorrection, OutputBlockIsReleasedOrKeptNeverLost)
{
    const lvtest::LogCapture tracking(LV_DEBUG_TRACKING);
    constexpr uint32_t side = 64, bytes = side * side;
    enum class Held {
        Nothing,
        SmallBlock,
        LargeBlock,
        TheSource
    };
    const struct Case {
        const char *name;
        Held held;
        uint8_t scanMode;
        long result;
    } cases[] = {
        {"no block", Held::Nothing, 2, 0},
        {"an earlier output too small", Held::SmallBlock, 2, 0},
        {"an earlier output large enough", Held::LargeBlock, 2, 0},
        {"the source itself", Held::TheSource, 2, 0},
        {"refused, an earlier output", Held::SmallBlock, 3, ERR_BADVALUE},
        {"refused, the source itself", Held::TheSource, 3, ERR_BADVALUE},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t before = MemoryUsage_Current();
        auto *page = static_cast<uint8_t *>(AllocateMemory(nullptr, bytes, 0));
        ASSERT_NE(page, nullptr);
        for (uint32_t i = 0; i < bytes; ++i)
            page[i] = uint8_t(i * 7);
        const std::vector<uint8_t> original(page, page + bytes);
        void *held = nullptr;
        if (c.held == Held::SmallBlock)
            held = AllocateMemory(nullptr, 16, LV_ALLOC_ZERO);
        else if (c.held == Held::LargeBlock)
            held = AllocateMemory(nullptr, 2 * bytes, LV_ALLOC_ZERO);
        else if (c.held == Held::TheSource)
            held = page;
        if (c.held != Held::Nothing)
            ASSERT_NE(held, nullptr);
        NIDATA ni{};
        ni.InImage.ScanMode = c.scanMode;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.Pixel = ni.InImage.Line = ni.InImage.BytesPerLine = side;
        uint16_t param[4] = {3, 0, 300, 0}; // algorithm 3: an unchanged copy
        void *out = held;
        long status = 0;
        EXPECT_EQ(ImageMagnification(page, &out, &ni, param, nullptr, &status), c.result);
        if (c.result == 0) {
            ASSERT_NE(out, nullptr);
            EXPECT_NE(out, static_cast<void *>(page));
            EXPECT_EQ(std::memcmp(out, original.data(), bytes), 0);
        } else {
            EXPECT_EQ(out, held);
        }
        EXPECT_EQ(std::memcmp(page, original.data(), bytes), 0);
        if (out != page)
            FreeMemory(out);
        FreeMemory(page);
        EXPECT_EQ(MemoryUsage_Current(), before);
    }
}

} // namespace

namespace {

// A block chart at 200 dpi scaled by `scale`: 7 x 7 blocks of 24 mm with
// one-pixel black lines on white, its first corner 40 pixels inside the
// flatbed chart's expected seat (128, 153).
std::vector<uint8_t> chartPage(double scale, int &w, int &h)
{
    const double block = 24.0 * 200 / 25.4 * scale;
    const int x0 = 168, y0 = 193, span = int(7 * block + 0.5);
    w = x0 + span + 100;
    h = y0 + span + 100;
    std::vector<uint8_t> p(size_t(w) * h, 255);
    for (int k = 0; k <= 7; ++k) {
        const int off = int(k * block + 0.5);
        for (int i = 0; i <= span; ++i) {
            p[size_t(y0 + off) * w + x0 + i] = 0;
            p[size_t(y0 + i) * w + x0 + off] = 0;
        }
    }
    return p;
}

TEST(MagnificationProofread, MeasuresTheChartItsScaleCameFrom)
{
    int w = 0, h = 0;
    const std::vector<uint8_t> chart = chartPage(1.01, w, h);
    ProofreadDataSet set;
    ASSERT_EQ(ProofreadMeasure(chart.data(), w, h, 200, 2, &set), 0);
    EXPECT_EQ(set.XpositionCnt, 9);
    EXPECT_EQ(set.YpositionCnt, 9);
    EXPECT_EQ(set.StdBlockChartWidth, 189);
    for (int c = 1; c < 8; ++c) {
        EXPECT_NEAR(set.BWX[c], 190.9, 1.0) << c;
        EXPECT_NEAR(set.BHY[c * 9], 190.9, 1.0) << c;
        EXPECT_EQ(set.HVD[c], set.BWX[c] - 189);
    }

    // A blank page finds no further line; other types and resolutions are refused.
    std::vector<uint8_t> blank(size_t(400) * 400, 255);
    ASSERT_EQ(ProofreadMeasure(blank.data(), 400, 400, 150, 1, &set), 0);
    EXPECT_EQ(set.XpositionCnt, 2);
    EXPECT_EQ(set.YpositionCnt, 2);
    EXPECT_EQ(ProofreadMeasure(blank.data(), 400, 400, 150, 3, &set), -4002);
    EXPECT_EQ(ProofreadMeasure(blank.data(), 400, 400, 250, 1, &set), -4001);
    // A chart cut off by the page edge: every search stays inside the page.
    EXPECT_EQ(ProofreadMeasure(chart.data(), 200, 200, 200, 2, &set), 0);
}

TEST(MagnificationProofread, PrintLineDataDrawsTheGrid)
{
    // A grid given by hand against the picture drawn independently.
    struct Case {
        const char *name;
        ProofreadGrid grid;
    } cases[] = {
        {"inside", {{0, 10, 20}, {0, 5, 12}, 0, 0}},
        {"lines beyond the image", {{0, 12, 40}, {0, 7, 25}, 0, 0}},
    };
    const int w = 30, h = 20;
    for (const Case &c : cases) {
        std::vector<uint8_t> expected(size_t(w) * h, 255), image(expected);
        auto mark = [&](int x, int y) {
            if (x >= 0 && x < w && y >= 0 && y < h)
                expected[size_t(y) * w + x] = 128;
        };
        const std::vector<int32_t> &cols = c.grid.cols, &rows = c.grid.rows;
        for (int x : cols)
            for (int y = 0; y <= rows.back(); ++y)
                mark(x, y);
        for (int y = rows.back(); y < h; ++y)
            mark(cols.back(), y);
        for (int y : rows)
            for (int x = 0; x < w; ++x)
                mark(x, y);
        PrintLineData(c.grid, image.data(), w, h);
        EXPECT_EQ(image, expected) << c.name;
    }

    // The grid a measurement found lies on the chart's lines: every drawn
    // pixel inside the chart's span is a line pixel of the chart.
    int cw = 0, ch = 0;
    const std::vector<uint8_t> chart = chartPage(1.01, cw, ch);
    ProofreadDataSet set;
    ProofreadGrid grid;
    ASSERT_EQ(ProofreadMeasure(chart.data(), cw, ch, 200, 2, &set, &grid), 0);
    ASSERT_EQ(grid.cols.size(), 9u);
    ASSERT_EQ(grid.rows.size(), 9u);
    std::vector<uint8_t> drawn(chart.size(), 255);
    PrintLineData(grid, drawn.data(), cw, ch);
    int onLines = 0;
    for (int y = grid.rows[1]; y <= grid.rows.back(); ++y)
        for (int x = grid.cols[1]; x <= grid.cols.back(); ++x)
            if (drawn[size_t(y) * cw + x] == 128) {
                EXPECT_EQ(chart[size_t(y) * cw + x], 0) << x << "," << y;
                ++onLines;
            }
    EXPECT_GT(onLines, 8 * 2 * 1300);
}

TEST(MagnificationProofread, WrittenDataBringAScaledPageToItsTrueSize)
{
    const std::string folder = lv::libraryFolder();
    int w = 0, h = 0;
    const std::vector<uint8_t> chart = chartPage(1.01, w, h);
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = uint32_t(w);
    ni.InImage.Line = uint32_t(h);
    uint8_t param[16] = {};
    param[8] = 2;
    const uint16_t dpi = 200;
    std::memcpy(param + 11, &dpi, 2);
    long status = 1;
    ASSERT_EQ(ImageMagnificationProofread(const_cast<uint8_t *>(chart.data()), &ni, param, nullptr, &status), 0);
    EXPECT_EQ(status, 0);
    IM_Terminate();
    ASSERT_EQ(IM_Initialize(), 0);
    ASSERT_EQ(IM_DataSet(IM_FEED_FLATBED, 200)->bLoaded, 1);

    int trueW = 0, trueH = 0, sw = 0, sh = 0;
    gridPage(7, 189, 20, trueW, trueH);
    std::vector<uint8_t> scaled = gridPage(7, 189 * 1.01, 20, sw, sh);
    NIDATA page = grayPageRecord(sw, sh);
    uint16_t magnify[4] = {IM_FEED_FLATBED, 0, 200, 0};
    void *out = nullptr;
    ASSERT_EQ(ImageMagnification(scaled.data(), &out, &page, magnify, nullptr, &status), 0);
    EXPECT_LE(std::abs(int(page.OutImage.ImageWidth) - trueW), trueW * 0.001);
    EXPECT_LE(std::abs(int(page.OutImage.ImageHeight) - trueH), trueH * 0.001);
    FreeMemory(out);
    IM_Terminate();
    std::filesystem::remove(folder + "FarneIMPDFB.ini");
    std::filesystem::remove(folder + "FarneIMPDFB200.ini");

    param[8] = 7;
    EXPECT_EQ(ImageMagnificationProofread(const_cast<uint8_t *>(chart.data()), &ni, param, nullptr, &status), -4002);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    ni.InImage.BitsPerPixel = 24;
    EXPECT_EQ(ImageMagnificationProofread(const_cast<uint8_t *>(chart.data()), &ni, param, nullptr, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(ImageMagnificationProofread(nullptr, &ni, param, nullptr, &status), ERR_ILLEGALINPUTBUFFER);
}

// The lines a block of 400 drops to take 390 where its paper has no room
// (drawn from a seed): smooth tones with a scan's noise over the whole
// block, whose dark runs and noisy pixels near the ink level are no print,
// are taken (before, such a block was refused); 1-pixel strokes two pixels
// apart on a tinted ground, as on white paper, leave no line to drop
// between them and are refused, not cut.
TEST(MagnificationSeams, PictureTonesGoWhereStrokesOnAGroundStay)
{
    const int32_t lines = 400, length = 180, wanted = 390;
    for (uint32_t seed : lvtest::testSeeds({41, 42}))
        for (int ground : {0, 240, 190}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + (ground == 0 ? ", tones" : ", strokes on ground ") +
                         (ground == 0 ? std::string() : std::to_string(ground)));
            std::mt19937 rng(seed);
            auto uniform = [&](double a, double b) { return a + (b - a) * (rng() % 100001) / 100000.0; };
            const double fa = uniform(0.5, 3) / lines, ft = uniform(0.5, 3) / length, phase = uniform(0, 6.28);
            std::vector<uint8_t> block(size_t(lines) * length);
            for (int32_t t = 0; t < length; ++t)
                for (int32_t a = 0; a < lines; ++a) {
                    uint8_t &v = block[size_t(t) * lines + size_t(a)];
                    if (ground != 0) {
                        v = uint8_t(a % 2 == 0 ? 20 : ground);
                        continue;
                    }
                    const double tone = 120 + 80 * std::sin(6.2832 * (fa * a + ft * t) + phase);
                    v = uint8_t(std::clamp(tone + int(rng() % 7) - 3, 0.0, 255.0));
                }
            const lvgeo::SeamBlock b{block.data(), 1, lines, 1, lines, length};
            std::vector<int32_t> seams;
            lvgeo::SeamScratch scratch;
            const bool taken = lvgeo::seamLines(b, wanted, seams, scratch);
            EXPECT_EQ(taken, ground == 0);
            if (!taken)
                continue;
            const int32_t k = lines - wanted;
            ASSERT_EQ(seams.size(), size_t(k) * length);
            for (int32_t t = 0; t < length; ++t)
                for (int32_t s = 0; s < k; ++s) {
                    const int32_t at = seams[size_t(t) * k + size_t(s)];
                    ASSERT_TRUE(at >= 0 && at < lines && (s == 0 || at >= seams[size_t(t) * k + size_t(s) - 1]));
                    if (t > 0)
                        ASSERT_LE(std::abs(at - seams[size_t(t - 1) * k + size_t(s)]), 1) << "position " << t;
                }
        }
}

// A block of 4 lines and 3 positions that must drop a line where its
// paper has no room: at its first (or last) position a dot of one line
// with paper on both sides, which goes on at the next position; the path
// of least ink takes it. Whether that cuts a stroke depends on the page
// past the block's edge: paper there (the dot's end) lets the block take
// it, ink there (a stroke that goes on through the edge) refuses it, and
// where the page ends there nothing is known and the block refuses.
TEST(MagnificationSeams, ADotAtTheBlockEdgeIsJudgedByThePageBeyond)
{
    const int32_t lines = 4, length = 3, wanted = 3, beyond = 2;
    enum Past {
        PageEnds,
        Paper,
        Ink
    };
    for (bool atFirst : {true, false})
        for (Past past : {PageEnds, Paper, Ink}) {
            SCOPED_TRACE(std::string(atFirst ? "first" : "last") + " position, " +
                         (past == PageEnds ? "page ends"
                          : past == Paper  ? "paper beyond"
                                           : "ink beyond"));
            // The page's positions: `beyond` before the block and after it,
            // line a of position t at t * lines + a (lines along a row).
            const int32_t positions = length + 2 * beyond;
            std::vector<uint8_t> page(size_t(positions) * lines, 240);
            auto set = [&](int32_t t, std::initializer_list<int> values) {
                int32_t a = 0;
                for (int v : values)
                    page[size_t(t + beyond) * lines + size_t(a++)] = uint8_t(v);
            };
            const int32_t dot = atFirst ? 0 : length - 1, outside = atFirst ? -1 : length;
            for (int32_t t = 0; t < length; ++t)
                if (t == dot)
                    set(t, {20, 20, 240, 20}); // no paper a path may take
                else
                    set(t, {20, 240, 240, 20}); // the dot's line goes on
            if (past == Ink)
                for (int32_t t = outside; t >= -beyond && t < length + beyond; t += atFirst ? -1 : 1)
                    set(t, {240, 240, 240, 20});
            lvgeo::SeamBlock b{page.data() + size_t(beyond) * lines, 1, lines, 1, lines, length};
            if (past != PageEnds)
                b.before = b.after = beyond;
            std::vector<int32_t> seams;
            lvgeo::SeamScratch scratch;
            const bool taken = lvgeo::seamLines(b, wanted, seams, scratch);
            EXPECT_EQ(taken, past == Paper);
            ASSERT_EQ(seams.size(), size_t(length));
            EXPECT_EQ(seams[size_t(dot)], 3) << "the path of least ink takes the dot";
        }
}

// A block of 4 lines and 3 positions that must drop a line where its
// paper has no room: at its middle position a dot on its last line, with
// paper before it and ink going on along the line at the positions
// around; the path of least ink takes it. Whether that cuts a stroke
// depends on the page's lines past the block's end (in the row pass, the
// next row of blocks): ink there (the dot goes on through the end) lets
// the block take it, paper there (a short stroke ending at the end)
// refuses it, and where none are given the block's edge counts as paper
// and the block refuses. Before, the lines past the end were never read.
TEST(MagnificationSeams, ADotAtTheBlockEndIsJudgedByTheLinesBeyond)
{
    const int32_t lines = 4, length = 3, wanted = 3, beyond = 2, row = lines + lvgeo::kSeamLinesBeyond;
    enum Past {
        PageEnds,
        Paper,
        Ink
    };
    for (Past past : {PageEnds, Paper, Ink}) {
        SCOPED_TRACE(past == PageEnds ? "page ends" : past == Paper ? "paper beyond" : "ink beyond");
        // Positions -beyond .. length - 1 + beyond, each the block's lines
        // and then the lines past its end: line a of position t at
        // (t + beyond) * row + a.
        std::vector<uint8_t> page(size_t(length + 2 * beyond) * row, 240);
        for (int32_t t = -beyond; t < length + beyond; ++t) {
            uint8_t *p = page.data() + size_t(t + beyond) * row;
            const int column[] = {20, t == 1 ? 20 : 240, 240, 20}; // the dot's position: no paper a path may take
            std::copy(std::begin(column), std::end(column), p);
            std::fill(p + lines, p + row, uint8_t(past == Ink ? 20 : 240));
        }
        lvgeo::SeamBlock b{page.data() + size_t(beyond) * row, 1, row, 1, lines, length, beyond, beyond};
        b.linesAfter = past == PageEnds ? 0 : lvgeo::kSeamLinesBeyond;
        std::vector<int32_t> seams;
        lvgeo::SeamScratch scratch;
        const bool taken = lvgeo::seamLines(b, wanted, seams, scratch);
        EXPECT_EQ(taken, past == Ink);
        ASSERT_EQ(seams.size(), size_t(length));
        EXPECT_EQ(seams[1], 3) << "the path of least ink takes the dot";
    }
}

// A block of 4 lines and 3 positions that must drop a line where its
// paper has no room: at its middle position a dot of one line at its
// first (or last) line, lighter than the ink around it, and a paper pixel
// beside it that is the last between two inks; the path of least ink
// takes the dot, which goes on along its line at the positions around.
// Whether that cuts a stroke depends on the page's lines beside the
// block's edge as they stand in the output: ink there (the dot goes on
// through the edge, over both lines given or only the nearer) lets the
// block take it; paper there (a short stroke ending at the edge) refuses
// it, and so does nothing given, the edge counting as paper. Before, the
// lines before the block's first were never read, and ink on only the
// nearer line past either edge still counted as paper beyond the run.
TEST(MagnificationSeams, ADotAtTheBlockFirstOrLastLineIsJudgedByTheLinesBeside)
{
    const int32_t lines = 4, length = 3, wanted = 3, beyond = 2, beside = lvgeo::kSeamLinesBeyond;
    const int32_t row = beside + lines + beside;
    enum Beside {
        NothingGiven,
        Paper,
        Ink,
        InkOnTheNearerLine
    };
    for (bool atFirst : {true, false})
        for (Beside past : {NothingGiven, Paper, Ink, InkOnTheNearerLine}) {
            SCOPED_TRACE(std::string(atFirst ? "first line, " : "last line, ") +
                         (past == NothingGiven ? "nothing given"
                          : past == Paper      ? "paper beside"
                          : past == Ink        ? "ink beside"
                                               : "ink on the nearer line beside"));
            // Positions -beyond .. length - 1 + beyond, each the lines
            // before the block, its own and those past it: line a of
            // position t at (t + beyond) * row + beside + a (a from -beside).
            std::vector<uint8_t> page(size_t(length + 2 * beyond) * row, 240);
            for (int32_t t = -beyond; t < length + beyond; ++t) {
                // Seen from the edge in question: the dot's line, the last
                // paper pixel, then ink.
                const int fromEdge[] = {t == 1 ? 60 : 20, 240, t == 1 ? 20 : 240, 20};
                uint8_t *p = page.data() + size_t(t + beyond) * row;
                for (int32_t i = 0; i < lines; ++i)
                    p[beside + (atFirst ? i : lines - 1 - i)] = uint8_t(fromEdge[i]);
                for (int32_t i = 0; i < beside; ++i) {
                    const bool ink = past == Ink || (past == InkOnTheNearerLine && i == 0);
                    p[atFirst ? beside - 1 - i : beside + lines + i] = uint8_t(ink ? 20 : 240);
                }
            }
            lvgeo::SeamBlock b{page.data() + size_t(beyond) * row + beside, 1, row, 1, lines, length, beyond, beyond};
            if (past != NothingGiven)
                (atFirst ? b.linesBefore : b.linesAfter) = beside;
            std::vector<int32_t> seams;
            lvgeo::SeamScratch scratch;
            const bool taken = lvgeo::seamLines(b, wanted, seams, scratch);
            EXPECT_EQ(taken, past == Ink || past == InkOnTheNearerLine);
            ASSERT_EQ(seams.size(), size_t(length));
            EXPECT_EQ(seams[1], atFirst ? 0 : lines - 1) << "the path of least ink takes the dot";
        }
}

// A block of 11 lines and 7 positions that must drop three lines: at its
// middle position a dot of one line with two paper pixels on each side,
// then ink. The paths take the paper nearest the end, and the third takes
// the dot (lighter than the ink around) where the paper left is the last
// between inks. In a dark area of a halftone the ink closes that paper
// all round, at the positions before and after too: the dot lies among
// its screen, and the block takes it. Where the paper goes on along the
// positions (a stroke two pixels from a rule on each side), the dot's
// line is a stroke on paper and the block refuses, as before. Before, a
// dark area's holes counted as the paper a stroke stands on.
TEST(MagnificationSeams, ADotAmongTheHolesOfADarkAreaGoesWhereAStrokeBesideRulesStays)
{
    const int32_t lines = 11, length = 7, wanted = 8, beyond = 2, dotAt = 3;
    for (bool holes : {true, false}) {
        SCOPED_TRACE(holes ? "holes of a dark area" : "paper along a stroke between rules");
        std::vector<uint8_t> page(size_t(length + 2 * beyond) * lines);
        for (int32_t t = -beyond; t < length + beyond; ++t)
            for (int32_t a = 0; a < lines; ++a) {
                const bool paper = (a == 3 || a == 4 || a == 6 || a == 7) && (!holes || t == dotAt);
                page[size_t(t + beyond) * lines + size_t(a)] = uint8_t(paper ? 240 : a == 5 && (!holes || t == dotAt) ? 60 : 20);
            }
        const lvgeo::SeamBlock b{page.data() + size_t(beyond) * lines, 1, lines, 1, lines, length, beyond, beyond};
        std::vector<int32_t> seams;
        lvgeo::SeamScratch scratch;
        EXPECT_EQ(lvgeo::seamLines(b, wanted, seams, scratch), holes);
        const int32_t k = lines - wanted;
        ASSERT_EQ(seams.size(), size_t(k) * length);
        const auto at = seams.begin() + dotAt * k;
        EXPECT_NE(std::find(at, at + k, 5), at + k) << "the paths take the dot";
    }
}

// The darkest channel of colour pixels, in rows of every length about
// the sixteen pixels a vector step takes (and none), from the processor's
// kernel and the portable loop alike: each byte the least of its pixel's
// three, none written past the row.
TEST(MagnificationSeams, DarkestChannelsOfAColourRowInBothBuilds)
{
    std::mt19937 rng(77);
    for (bool portable : {false, true}) {
        lvprim::usePortableKernels(portable);
        for (int32_t n : {0, 1, 15, 16, 17, 31, 32, 33, 47, 48, 283, 1000}) {
            SCOPED_TRACE(std::string(portable ? "portable" : "processor's kernel") + ", " + std::to_string(n) +
                         " pixels");
            std::vector<uint8_t> row(size_t(n) * 3), out(size_t(n) + 1, 0xa5);
            for (uint8_t &v : row)
                v = uint8_t(rng());
            lvgeo::darkestChannels(row.data(), n, out.data());
            for (int32_t i = 0; i < n; ++i)
                ASSERT_EQ(out[size_t(i)],
                          std::min({row[size_t(i) * 3], row[size_t(i) * 3 + 1], row[size_t(i) * 3 + 2]}))
                    << "pixel " << i;
            EXPECT_EQ(out[size_t(n)], 0xa5);
        }
    }
    lvprim::usePortableKernels(false);
}

} // namespace

// The lines a block of 400 drops to take 390, on blocks drawn from a seed:
// strokes 1 to 3 pixels wide scattered over paper, rules along the lines
// (all ink across a position), and the block's last 64 lines, or its last
// 100 (the end searched after them), crowded with strokes a pixel apart,
// where no path has room. The paths are then found further from the end,
// in the end's first lines or in the rest of the block, and still take
// paper only, one line a position moving by at most one, no stroke lost
// and no two joined at any position.
TEST(MagnificationSeams, PathsLeaveACrowdedEndForThePaperBeforeIt)
{
    const int32_t lines = 400, length = 180, wanted = 390;
    for (uint32_t seed : lvtest::testSeeds({31, 32}))
        for (int32_t crowded : {64, 100}) {
            SCOPED_TRACE("seed " + std::to_string(seed) + ", last " + std::to_string(crowded) + " lines crowded");
            std::mt19937 rng(seed);
            // Pixel (line a, position t) at t * lines + a: lines along the rows.
            std::vector<uint8_t> block(size_t(lines) * length, 240);
            auto ink = [&](int32_t a, int32_t t) { return block[size_t(t) * lines + size_t(a)] < 192; };
            for (int i = 0; i < 60; ++i) {
                const int32_t a = int32_t(rng() % uint32_t(lines - crowded)), t = int32_t(rng() % length);
                const int32_t wide = 1 + int32_t(rng() % 3), tall = 8 + int32_t(rng() % 30);
                for (int32_t y = t; y < std::min(length, t + tall); ++y)
                    for (int32_t x = a; x < std::min(lines - crowded, a + wide); ++x)
                        block[size_t(y) * lines + size_t(x)] = 20;
            }
            for (int32_t t = 0; t < length; ++t)
                for (int32_t a = lines - crowded; a < lines; a += 2)
                    block[size_t(t) * lines + size_t(a)] = 20;
            for (int i = 0; i < 2; ++i) {
                const int32_t t = int32_t(rng() % length);
                std::fill_n(block.begin() + int64_t(t) * lines, lines, uint8_t(20));
            }
            const lvgeo::SeamBlock b{block.data(), 1, lines, 1, lines, length};
            std::vector<int32_t> seams;
            lvgeo::SeamScratch scratch;
            ASSERT_TRUE(lvgeo::seamLines(b, wanted, seams, scratch));
            const int32_t k = lines - wanted;
            ASSERT_EQ(seams.size(), size_t(k) * length);
            int32_t nearest = lines;
            for (int32_t t = 0; t < length; ++t) {
                const int32_t *at = seams.data() + size_t(t) * k;
                bool rule = true;
                for (int32_t a = 0; a < lines; ++a)
                    rule = rule && ink(a, t);
                std::vector<bool> dropped(lines, false);
                for (int32_t s = 0; s < k; ++s) {
                    ASSERT_TRUE(s == 0 || at[s] > at[s - 1]) << "position " << t;
                    ASSERT_TRUE(rule || !ink(at[s], t)) << "ink dropped at position " << t << ", line " << at[s];
                    if (t > 0)
                        ASSERT_LE(std::abs(at[s] - at[s - int64_t(k)]), 1) << "position " << t;
                    dropped[size_t(at[s])] = true;
                    nearest = std::min(nearest, at[s]);
                }
                // The runs of ink along the position, before and after.
                int before = 0, after = 0;
                bool inBefore = false, inAfter = false, lastKeptInk = false;
                for (int32_t a = 0; a < lines; ++a) {
                    before += ink(a, t) && !inBefore;
                    inBefore = ink(a, t);
                    if (dropped[size_t(a)])
                        continue;
                    after += ink(a, t) && !lastKeptInk;
                    lastKeptInk = ink(a, t);
                    inAfter = true;
                }
                ASSERT_TRUE(inAfter);
                ASSERT_EQ(after, before) << "strokes joined or lost at position " << t;
            }
            // Past the crowded lines: within the end (its last 100 lines)
            // when only 64 are crowded, before it otherwise.
            if (crowded == 64)
                EXPECT_GE(nearest, lines - 100);
            else
                EXPECT_LT(nearest, lines - 100);
        }
}
