// The blank-page detector behind BlankPageDetection: the Group 4 size
// branch, the small-page count and the main branch up to the histogram of
// the page reduced to about 50 dpi.
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <memory>
#include <new>

#include "blankpage/blank_page.h"
#include "blankpage/detector_state.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"
#include "frame/scan_modes.h"
#include "blankpage/page_cells.h"
#include "primitives/sampling.h"

namespace lv::blank {

namespace {

std::atomic<int> dumpCounter{0};
std::atomic<int> irDumpCounter{0};

struct FreeLv {
    void operator()(void *p) const { FreeMemory(p); }
};
template <typename T>
using LvBuffer = std::unique_ptr<T, FreeLv>;

/* Dump kind and bytes per line of the input page for MDBG_IMG. */
void dumpInput(const DetectorState &s, const char *name, int counter)
{
    char file[64];
    std::snprintf(file, sizeof file, "%s_%d.tif", name, counter);
    const int bits = s.mode == 1 ? 1 : s.mode == 8 ? 8 : 24;
    const int kind = s.mode == 1 ? 1 : s.mode == 8 ? 2 : 4;
    const long bpl = s.mode == 1 ? s.bytesPerLine : static_cast<long>(bits) * s.pixel / 8;
    MDBG_IMG(0, s.image, s.pixel, s.line, bpl, kind, s.xRes, s.xRes, file);
}

} // namespace

int smallPage(const DetectorState &s)
{
    const uint64_t total = uint64_t(s.pixel) * uint64_t(s.line);
    // A negative sensitivity (the brand setting's thresholds above 100)
    // allows no minority sample at all.
    const uint64_t rthreshold =
        s.blankThreshold == 1.0 ? total
                                : static_cast<uint64_t>(std::max(0.0, 2.0 * s.blankThreshold * s.pixel * s.line)) / 100;
    MDBG(8, "", "", "[%s:%d] SmallSize: rthreshold=%llu\n", __FILE_NAME__, __LINE__,
         static_cast<unsigned long long>(rthreshold));
    uint64_t count = 0; // light samples
    if (s.mode == 1) {
        // Rows of the page's own stride; only the page's pixels count.
        for (int y = 0; y < s.line; ++y) {
            const uint8_t *row = s.image + size_t(y) * size_t(s.bytesPerLine);
            for (int x = 0; x < s.pixel; ++x)
                count += (row[x >> 3] >> (7 - (x & 7))) & 1;
        }
    } else if (s.mode == 8 || s.mode == 24) {
        uint8_t **m = nullptr;
        const int ok = s.mode == 8 ? SampleGrayToMatrix(s.image, &m, s.pixel, s.line, 128, 1, 1)
                                   : SampleColorToMatrix(s.image, &m, s.pixel, s.line, 128, 1, 1);
        if (!ok)
            return BP_LOWMEMORY;
        LvBuffer<uint8_t *> owner(m);
        for (int y = 0; y < s.line; ++y)
            for (int x = 0; x < s.pixel; ++x)
                count += m[y][x];
    } else {
        MDBG(2, "", "", "<=[%s:%d] %s out(Mode Err)\n", __FILE_NAME__, __LINE__, "blank_page2");
        return BP_MODE_UNSUPPORTED;
    }
    MDBG(8, "", "", "[%s:%d] count=%llu\n", __FILE_NAME__, __LINE__, static_cast<unsigned long long>(count));
    const uint64_t rest = total - count;
    const uint64_t minority = rest < count ? rest : count;
    const bool blank = minority <= rthreshold;
    MDBG(2, "", "", "<=[%s:%d] %s out(%s)\n", __FILE_NAME__, __LINE__, "blank_page2",
         blank ? "Blank Page" : "Not blank Page");
    return blank ? BP_BLANK : BP_NOT_BLANK;
}

int g4Page(DetectorState &s)
{
    MDBG(8, "", "", "[%s:%d] area=%d\n", __FILE_NAME__, __LINE__, ((s.xRes * 128) / 300) * ((s.xRes * 64) / 300));
    int verdict;
    if (s.mode == 1 || s.mode == 8) {
        verdict = statistics2(s.image, &s.pixel, &s.line, s.xRes, s.mode, s.pNi);
    } else if (s.mode == 24 || s.mode == 32) {
        // Colour pages are judged on their gray plane; four-byte pixels are
        // laid out as InImage.ScanMode says.
        uint8_t *gray = nullptr;
        uint64_t w = 0, h = 0;
        const int rc = s.mode == 24 ? ColorToGrayPlane(s.image, &gray, s.pixel, s.line)
                                    : ScaleToGrayByMode(s.image, &gray, s.pixel, s.line, &w, &h, 1, s.pNi);
        if (rc != 1 || !gray) {
            FreeMemory(gray);
            return rc < 0 ? BP_MODE_UNSUPPORTED : BP_LOWMEMORY;
        }
        LvBuffer<uint8_t> owner(gray);
        verdict = statistics2(gray, &s.pixel, &s.line, s.xRes, 24, s.pNi);
        MDBG(8, "", "", "[%s:%d] statistics: ISblank=%d\n", __FILE_NAME__, __LINE__, verdict);
    } else {
        MDBG(2, "", "", "<=[%s:%d] %s out(Mode Err)\n", __FILE_NAME__, __LINE__, "blank_page2");
        return BP_MODE_UNSUPPORTED;
    }
    MDBG(2, "", "", "<=[%s:%d] %s out\n", __FILE_NAME__, __LINE__, "blank_page2");
    return verdict;
}

void sensitivity(DetectorState &s)
{
    const double bt = s.blankThreshold;
    const double area = double(s.pixel) * double(s.line);
    const int formulaA = static_cast<int>(area * (0.001111111 - 3.065134e-5 * (bt - 1)));
    int tog = 180, areaTH = 0, minDensity = 0, edge = 25, gradient = 35;
    if (bt <= 1) {
        tog = 70, areaTH = static_cast<int>(area / 900.0), minDensity = 1, edge = 30;
    } else if (bt == 100) {
        edge = 8, gradient = 1;
    } else if (s.ir) {
        // The infrared table: edge and gradient limits fall with BT.
        const int v = static_cast<int>(bt * -0.5 + 50.0 + 10.0);
        edge = v - 10 < 8 ? 8 : v - 10 > 30 ? 30 : v - 10;
        gradient = v > 35 ? 35 : v;
        tog = bt <= 10 ? 70 : bt <= 20 ? 80 : bt <= 30 ? 100 : bt <= 40 ? 130 : bt <= 50 ? 160 : bt <= 60 ? 170 : 180;
        if (bt <= 30)
            areaTH = formulaA, minDensity = 1;
    } else if (bt >= 85) {
        const int v = static_cast<int>(bt * -0.5 + 50.0 + 10.0);
        edge = v - 10 < 8 ? 8 : v - 10 > 30 ? 30 : v - 10;
        gradient = v > 35 ? 35 : v;
    } else if (bt <= 30) {
        tog = bt <= 10 ? 70 : bt <= 20 ? 80 : 100;
        areaTH = formulaA, minDensity = 1;
    } else {
        tog = bt <= 40 ? 130 : bt <= 50 ? 160 : bt <= 60 ? 170 : 180;
    }
    s.thresholdOfGradation = tog, s.areaTH = areaTH, s.minDensity = minDensity, s.edgeDifference = edge,
    s.gradientThreshold = gradient;
    MDBG(1, "", "", "[%s:%d] in , AreaTH= %d\n ThresholdOfGradation= %d\n", __FILE_NAME__, __LINE__, s.areaTH,
         s.thresholdOfGradation);
    s.maxInfoPoints = s.pNi->InImage.XRes == 600 ? 5000 : 3000;
}

/* From bin 128 up, the tenth of a run of bins holding at most 9 pixels,
 * else the first bin holding fewer than 20. */
int infraredThreshold(const int32_t *irHist)
{
    if (irHist[128] <= 9)
        return 128;
    int first = 0, run = 0;
    for (int b = 128; b <= 255; ++b) {
        if (first == 0 && irHist[b] <= 19)
            first = b;
        if (b >= 129) {
            run = irHist[b] <= 9 ? run + 1 : 0;
            if (run == 10)
                return b;
        }
    }
    return first;
}

namespace {

/* How far under the paper's infrared level a carbon mark's pixels lie at
 * the least and stay marks: graphite darkens the infrared about as much
 * as the visible, so a pencil note 60 levels under the paper lies 30 and
 * more under it in most of its pixels. */
constexpr int kIRMarkDepth = 30;

/* The paper's infrared level: the fullest bin above the threshold. */
int irPaperLevel(const int32_t *irHist, int threshold)
{
    int paper = std::min(threshold + 1, 255);
    for (int b = paper; b <= 255; ++b)
        if (irHist[b] > irHist[paper])
            paper = b;
    return paper;
}

/* The infrared twin's reduction: the infrared plane sampled as the page
 * is, its histogram and the level above which it shows paper, and what it
 * shows as paper (the backing around the document counted in). */
int infraredPaper(DetectorState &s, std::unique_ptr<InfraredPaper> *paper)
{
    // The plane's own grid (bottom-right), whatever the page's.
    const uint64_t f = uint64_t(s.scale), w = uint64_t(s.irPixel) / f, h = uint64_t(s.irLine) / f;
    auto pixelOf = [&](uint64_t x, uint64_t y) {
        return s.irImage[(uint64_t(s.irLine) - 1 - (h - 1 - y) * f) * uint64_t(s.irPixel) + uint64_t(s.irPixel) - 1 -
                         (w - 1 - x) * f];
    };
    int32_t irHist[256] = {};
    for (uint64_t y = 0; y < h; ++y)
        for (uint64_t x = 0; x < w; ++x)
            ++irHist[pixelOf(x, y)];
    if (lv::debugWord() & LV_DEBUG_DUMPS) {
        std::vector<uint8_t> plane(size_t(w * h));
        for (uint64_t y = 0; y < h; ++y)
            for (uint64_t x = 0; x < w; ++x)
                plane[size_t(y * w + x)] = pixelOf(x, y);
        MDBG_IMG(0, plane.data(), long(w), long(h), long(w), 2, 50, 50, "blank_scale_IR.tif");
    }
    int threshold = infraredThreshold(irHist);
    threshold = std::max(threshold, irPaperLevel(irHist, threshold) - kIRMarkDepth);
    MDBG(1, "", "", "[%s:%d] IRThreshold=%d\n", __FILE_NAME__, __LINE__, threshold);
    try {
        *paper = std::make_unique<InfraredPaper>(s.irImage, s.irPixel, s.irLine, threshold);
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    return 0;
}

/* Tables, constants, the reduced page and its histogram. */
int reducePage(DetectorState &s)
{
    try {
        s.points.assign(kTableRecords, InfoPoint{});
        s.areas.assign(kTableRecords, InfoArea{});
    } catch (const std::bad_alloc &) {
        return BP_MAIN_LOWMEMORY;
    }
    s.dpmm = s.pNi->InImage.XRes / 25.4;
    s.minWidth = static_cast<int>(0.8 * s.dpmm);
    s.width10mm = static_cast<int>(10 * s.dpmm);
    s.areaFactor = s.xRes <= 300 ? 1000 : s.xRes <= 450 ? 2500 : s.xRes <= 600 ? 4000 : s.xRes <= 900 ? 9800 : 17000;
    sensitivity(s);

    s.scale = (s.line > 599 || s.pixel > 599) ? s.xRes / 50 : 1;
    std::unique_ptr<InfraredPaper> paper;
    if (s.ir) {
        if (const int rc = infraredPaper(s, &paper); rc != 0)
            return rc;
        if (lv::debugWord() & LV_DEBUG_DUMPS) {
            // The page's plane before the infrared whitens it.
            if (const int rc = pageCells(s, nullptr); rc != 0)
                return rc;
            MDBG_IMG(0, s.reduced.data(), s.W, s.H, s.W, 2, 50, 50, "blank_scale.tif");
        }
    }
    if (const int rc = pageCells(s, paper.get()); rc != 0)
        return rc;
    MDBG(1, "", "", "[%s:%d] scale=%d new_width1=%d new_height1=%d\n", __FILE_NAME__, __LINE__, s.scale, s.W, s.H);
    MDBG_IMG(0, s.reduced.data(), s.W, s.H, s.W, 2, 50, 50, s.ir ? "blank_scale_Binary.tif" : "blank_scale.tif");
    s.nSize = s.W * s.H;
    for (uint8_t v : s.reduced)
        ++s.hist[v];
    MDBG(1, "", "", "[%s:%d] in , nSize= %d\n", __FILE_NAME__, __LINE__, s.nSize);
    return 0;
}

/* The whole detection, for both detectors: the record's background, the
 * Group 4 and small-page branches, then reduction, levels and areas. */
int detect(DetectorState &s)
{
    NIDATA *pNi = s.pNi;
    uint8_t &c = pNi->InImage.BackgroundColor;
    MDBG(1, "", "", "[%s:%d] pNi->InImage.BackgroundColor(Input) = %d\n", __FILE_NAME__, __LINE__, c);
    s.declaredBackground = c;
    if (c <= kBlackLevel)
        c = 0;
    else if (c >= 180)
        c = 255;
    MDBG(1, "", "", "[%s:%d] pNi->InImage.BackgroundColor(Modify) = %d\n", __FILE_NAME__, __LINE__, c);
    s.bg = c;

    const int counter = s.ir ? ++irDumpCounter : ++dumpCounter;
    if (s.line <= 0 || s.pixel <= 0 || s.xRes <= 49)
        return BP_INVALID;
    if (s.mode == 1 && s.bytesPerLine < (s.pixel + 7) / 8)
        return BP_INVALID;
    dumpInput(s, "BPInput", counter);

    const bool large = s.line > 99 && s.pixel > 199;
    int answer;
    if (pNi->OutImage.RefBlankSize != 0) {
        MDBG(8, "", "", "[%s:%d] Do transitionCount\n", __FILE_NAME__, __LINE__);
        answer = large ? g4Page(s) : smallPage(s);
        if (answer == BP_BLANK && large)
            dumpInput(s, "BPInput_blank", counter);
        return answer;
    }

    s.irNoneCropped = s.ir && (pNi->OutImage.BlankPageDetect & 0x80) != 0;
    if (s.irNoneCropped)
        MDBG(1, "", "", "[%s:%d] in , IsIRNoneCropped= %d \n", __FILE_NAME__, __LINE__, 1);
    MDBG(1, "", "", "[%s:%d] %s in , resolution= %d, width= %d, height= %d\n", __FILE_NAME__, __LINE__, "5", s.xRes,
         s.pixel, s.line);
    answer = reducePage(s);
    if (answer == 0)
        answer = histogramLevels(s);
    if (answer == 0)
        answer = informationAreas(s);
    if (answer == BP_BLANK)
        dumpInput(s, "BPInput_blank", counter);
    MDBG(1, "", "", "[%s:%d] %s out \n", __FILE_NAME__, __LINE__, "blank_page");
    return answer;
}

} // namespace

} // namespace lv::blank

namespace {

/* The detector's state for a page; the infrared twin is the caller's. */
lv::blank::DetectorState pageState(const lv::ImageView &page, double blankThreshold, NIDATA *pNi)
{
    lv::blank::DetectorState s;
    s.image = page.pixels, s.bytesPerLine = static_cast<int>(page.stride), s.pixel = static_cast<int>(page.width),
    s.line = static_cast<int>(page.height), s.xRes = page.xResolution, s.mode = static_cast<uint8_t>(page.bitsPerPixel);
    s.blankThreshold = blankThreshold, s.pNi = pNi;
    return s;
}

} // namespace

int blank_page2(const lv::ImageView &page, double blankThreshold, NIDATA *pNi)
{
    if (!page.pixels || !pNi)
        return BP_INVALID;
    lv::blank::DetectorState s = pageState(page, blankThreshold, pNi);
    return lv::blank::detect(s);
}

int blank_page_IR(const lv::ImageView &page, const lv::ImageView &infrared, double blankThreshold, NIDATA *pNi)
{
    if (!page.pixels || !pNi || !infrared.pixels || infrared.width <= 0 || infrared.height <= 0)
        return BP_INVALID;
    lv::blank::DetectorState s = pageState(page, blankThreshold, pNi);
    s.ir = true, s.irImage = infrared.pixels, s.irPixel = static_cast<int>(infrared.width),
    s.irLine = static_cast<int>(infrared.height);
    return lv::blank::detect(s);
}
