// second_generation.cpp - the mode-10 threshold: paper statistics, work
// images, edge classes, region levels (or flat regions), local-mean
// decision and packing, all in one work block per page.
#include "threshold/second_generation.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/scan_modes.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "threshold/edge_maps.h"
#include "threshold/flat_color.h"
#include "threshold/local_mean.h"
#include "threshold/page_state.h"
#include "threshold/page_statistics.h"
#include "threshold/region_levels.h"
#include "threshold/trace.h"
#include "threshold/work_images.h"

namespace lv::threshold {

// Turns one page into packed 1-bit rows by planning table sizes, allocating one zeroed block and
// handing its areas from step to step. The resolution band fixes window, margin and reduction
// factor, and Geometry derives the shared sizes from it, so PlanWork and WorkBlock work from the
// same figures. A page is packed by one of four routes: at 128 for inverted paper, at 128 for a
// page without content, at one level when ClassifyEdges reports a global result, or from the gray
// plane DecidePage fills. Areas of the block are reused between steps, so the order of calls in
// run matters. While the steps run, the record holds the padded size, which goes back to the
// page's own before packing.
ResolutionBand ResolutionBandFor(uint16_t xres)
{
    if (xres < 200)
        return {8, 4, 1};
    if (xres < 250)
        return {12, 6, 2};
    if (xres < 350)
        return {16, 8, 3};
    if (xres < 450)
        return {18, 9, 3};
    if (xres < 750)
        return {20, 10, 4};
    return {20, 10, 6};
}

// The limit is the band's window, and a side equal to it passes: at 300 dpi the window is 16, so
// 16 x 16 is accepted and 15 x 1001 is refused.
bool TooSmallToThreshold(uint32_t pixel, uint32_t line, uint16_t xres)
{
    const auto window = static_cast<uint32_t>(ResolutionBandFor(xres).window);
    return pixel < window || line < window;
}

uint16_t BilevelRowBytes(uint16_t bytesPerLine, uint32_t pixel)
{
    if (bytesPerLine != 0)
        return bytesPerLine;
    // A width of 301 gives 308 / 8 = 38 bytes. The sum is made in 64 bits so a width near
    // UINT32_MAX cannot wrap, and the cap keeps the cast from cutting off high bits.
    return static_cast<uint16_t>(std::min<uint64_t>((uint64_t{pixel} + 7) / 8, UINT16_MAX));
}

uint32_t BilevelWidth(uint16_t bytesPerLine, uint32_t pixel)
{
    // With 301 pixels, 38-byte rows offer 304 bits and the answer is 301; rows of 30 bytes hold
    // 240 bits and the answer is 240.
    return static_cast<uint32_t>(std::min<uint64_t>(pixel, 8 * uint64_t{bytesPerLine}));
}

namespace {

// The room the page's work block was always planned with; it decides how
// many regions the tables can hold.
constexpr uint64_t kFreeMemory = 52428800;

// Sizes shared by the plan and the allocation, in 64 bits so products do not wrap in 32. P and L
// are the page with a margin on both sides, tw and th the reduced page with the same margin, W and
// H the half-size grid without one. T has a spare row and column, E a spare row. For 256 x 240 at
// 300 dpi (h 8, f 3): P 272, L 256, tw 101, th 96, W 42, H 40, T 9894, E 1722. Members are
// initialised in declaration order, and later ones read earlier ones.
struct Geometry {
    uint64_t pixel, line, h, f, P, L, tw, th, W, H, A, T, E;
    Geometry(uint32_t pixelIn, uint32_t lineIn, const ResolutionBand &band)
        : pixel(pixelIn), line(lineIn), h(static_cast<uint64_t>(band.margin)), f(static_cast<uint64_t>(band.factor)),
          P(pixel + 2 * h), L(line + 2 * h), tw(pixel / f + 2 * h), th(line / f + 2 * h), W(pixel / (2 * f)),
          H(line / (2 * f)), A(pixel * line), T((tw + 1) * (th + 1)), E((H + 1) * W)
    {}
};

} // namespace

// Works out by arithmetic alone how many regions and histograms the tables may hold; nothing is
// allocated here. run takes the two capacities from it and just logs blockSize, since WorkBlock
// sums its own areas. For 256 x 240 at 300 dpi the results are 490828 bytes, 107 regions and 278
// histograms.
WorkPlan PlanWork(uint32_t pixel, uint32_t line, const ResolutionBand &band)
{
    const Geometry g(pixel, line, band);
    WorkPlan plan;
    const uint64_t PL = g.P * g.L;
    const uint64_t base = PL + 2 * g.T + g.A + std::max(g.A, 4 * g.T);
    uint64_t size = base + 4 * PL;
    // Above the fixed room the generous 4 * PL share is replaced by a small one. A 2550 x 3300
    // page at 300 dpi would need 61311158 bytes, so it drops to 27744084.
    if (size > kFreeMemory)
        size = base + std::max(2 * g.E, 4 * g.P * (2 * g.h + 21));
    int64_t tables = static_cast<int64_t>(g.E / 8);
    const uint64_t R = 8 * (g.W + 2) + 8 * g.E + 44 * (g.E / 8) + 256 * (g.E / 128);
    // R is the least the region tables need. The 2550 x 3300 page needs 30908698 bytes against
    // 27744084, so its capacity becomes 0 and run goes straight to FlatColor.
    if (base + R > size) {
        tables = 0;
        size += 84 * g.P;
    }
    plan.blockSize = size;
    if (tables > 0) {
        // The positions are signed because the differences below may be negative; in unsigned
        // arithmetic a shortage would look like a huge capacity.
        const int64_t pLong = static_cast<int64_t>(PL + 4 * g.T + std::max(PL, 2 * g.T));
        const int64_t pFlat = static_cast<int64_t>(size - (2 * g.E + g.W));
        const int64_t lineBuffers = 4 * static_cast<int64_t>(g.W + 2);
        const int64_t pLine = pLong + 8 * static_cast<int64_t>(g.E) + 44 * tables;
        const int64_t pBlankLine = pLine + lineBuffers;
        if (static_cast<int64_t>(size) < pLine + 2 * lineBuffers) {
            LVTHLOG("####################################### memory calculate incorrect\n");
            tables = 0;
        } else {
            const int64_t room = (static_cast<int64_t>(size) - pBlankLine - static_cast<int64_t>(g.W) - 2) / 32;
            tables = std::min(room, static_cast<int64_t>(g.E)) / 16;
            const int64_t histStart = pBlankLine + lineBuffers;
            // One histogram takes 1024 bytes between the line buffers and the flat area; a
            // negative gap counts as no room.
            plan.maxHistograms = std::max<int64_t>(0, (pFlat - histStart) / 1024);
        }
    }
    plan.maxRegions = tables;
    return plan;
}

} // namespace lv::threshold

namespace lv::threshold {
namespace {

struct FreeDeleter {
    // The block comes from AllocateMemory, so it must go back through FreeMemory and not through
    // delete.
    void operator()(uint8_t *p) const { FreeMemory(p); }
};

// The padded size lives in the record while the page statistics run (they
// read the page geometry from it); every return puts the page's own back.
class PaddedRecord {
public:
    // The old values are saved in the initialiser list, before the body overwrites them.
    PaddedRecord(LVINIMAGE &in, uint32_t pixel, uint32_t line) : in_(in), pixel_(in.Pixel), line_(in.Line)
    {
        in_.Pixel = pixel;
        in_.Line = line;
    }
    ~PaddedRecord()
    {
        in_.Pixel = pixel_;
        in_.Line = line_;
    }
    // A copy would write the saved size back a second time, at the end of its own life, so copying
    // is ruled out.
    PaddedRecord(const PaddedRecord &) = delete;
    PaddedRecord &operator=(const PaddedRecord &) = delete;

private:
    LVINIMAGE &in_;
    decltype(LVINIMAGE::Pixel) pixel_;
    decltype(LVINIMAGE::Line) line_;
};

// The areas of the work block, each aligned for its widest cell.
struct WorkBlock {
    // Sole owner of the memory; the pointers below are plain views into it and become invalid when
    // the WorkBlock goes out of scope.
    std::unique_ptr<uint8_t, FreeDeleter> block;
    uint8_t *buffer = nullptr, *region = nullptr, *thumb = nullptr, *classMap = nullptr, *map5 = nullptr;
    uint16_t *e3 = nullptr, *e5 = nullptr;
    uint8_t *grayOut = nullptr, *flat = nullptr;

    bool allocate(const Geometry &g)
    {
        const uint64_t PL = g.P * g.L, T = g.T;
        const uint64_t sizes[] = {PL, T, T, T, T, 2 * T, std::max(g.A, 2 * T), 2 * g.E + g.W};
        uint64_t offsets[8], total = 0;
        for (int i = 0; i < 8; ++i) {
            offsets[i] = total;
            // Rounds an area up to a multiple of 16, for example 9894 to 9904, so the next offset
            // suits the uint16_t maps as well.
            total += (sizes[i] + 15) & ~uint64_t{15};
        }
        const auto size = lv::checkedBufferSize(1, total);
        if (!size)
            return false;
        block.reset(static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)));
        if (!block)
            return false;
        uint8_t *b = block.get();
        buffer = b + offsets[0];
        region = b + offsets[1];
        thumb = b + offsets[2];
        classMap = b + offsets[3];
        map5 = b + offsets[4];
        e3 = reinterpret_cast<uint16_t *>(b + offsets[5]);
        grayOut = b + offsets[6];
        // e5 and grayOut are the same bytes, sized for the larger of the two uses. ClassifyEdges
        // gets e5 first; once later steps write grayOut, the contents of e5 are gone.
        e5 = reinterpret_cast<uint16_t *>(grayOut);
        flat = b + offsets[7];
        return true;
    }
};

void copyRows(uint8_t *plane, int64_t step, int64_t from, int64_t to)
{
    // memcpy does not allow overlap, so from and to must be different rows.
    std::memcpy(plane + to * step, plane + from * step, static_cast<size_t>(step));
}

// Bytes of a row the packing does not reach are white, never left as the
// caller's memory held them.
void whiteTails(uint8_t *dst, long lines, long outbytes, long pixels)
{
    // Counts the bytes the pixels reach: 301 pixels reach 38, so in rows of 40 the last two are
    // set. Spare bits inside byte 38 are not handled here.
    const long written = (pixels + 7) / 8;
    if (written >= outbytes)
        return;
    for (long y = 0; y < lines; ++y)
        std::memset(dst + y * outbytes + written, 0xFF, static_cast<size_t>(outbytes - written));
}

// A page whose paper area came out inverted: the whole page at 128 (gray,
// or the first colour byte of a pixel), the bits past its width white.
void convertWhole(uint8_t *dst, const uint8_t *src, const NIDATA &ni)
{
    // Width and height are read from the record, so the caller must have put the page's own size
    // back first; the padded one would run past the source.
    const LVINIMAGE &in = ni.InImage;
    const long outbytes = ni.OutImage.BW.BytesPerLine;
    const int pixelBytes = in.BitsPerPixel == 8 ? 1 : in.BitsPerPixel == 24 ? 3 : 4;
    const int first = lv::colourStartByte(in.ScanMode, uint32_t(pixelBytes));
    const long pixels = std::min<long>(in.Pixel, 8L * outbytes);
    for (uint32_t y = 0; y < in.Line; ++y) {
        const uint8_t *s = src + static_cast<uint64_t>(y) * in.BytesPerLine + first;
        uint8_t *d = dst + static_cast<uint64_t>(y) * outbytes;
        // Starting from a white row means just dark pixels need work, and the bits past the width
        // stay white. A sample of 127 turns black and 128 stays white; pixel 10 clears mask 0x20
        // in byte 1.
        std::memset(d, 0xFF, static_cast<size_t>(outbytes));
        for (long x = 0; x < pixels; ++x)
            if (s[x * pixelBytes] < 128)
                d[x / 8] = static_cast<uint8_t>(d[x / 8] & ~(0x80 >> (x % 8)));
    }
}

void dumpResult(const uint8_t *pDst, const NIDATA &ni)
{
    MDBG_IMG(0, pDst, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, ni.OutImage.BW.BytesPerLine, 1,
             ni.InImage.XRes, ni.InImage.YRes, "dynamic_bw.tif");
}

// Returns 0 for the packing routes without writing pStatus. The small-page and memory failures set
// it through fail, while a failure of DetectPaperEdge is passed on with pStatus untouched.
long run(uint8_t *pDst, const uint8_t *pSrc, NIDATA &ni, long *pStatus)
{
    LVINIMAGE &in = ni.InImage;
    LVBWSETTING &bw = ni.OutImage.BW;
    LVTHLOG("DoScanEye2 In\n");
    if (in.ScanMode == 1 || in.ScanMode == 2 || in.ScanMode == 4) {
        const long bpl = long(lv::modeRowBytes(in.ScanMode, in.Pixel));
        MDBG_IMG(0, pSrc, in.Pixel, in.Line, bpl, in.ScanMode, in.XRes, in.YRes, "dynamic_in.tif");
    }
    LVTHLOG("ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, Background=%d, XRes=%d\n",
            in.ScanMode, in.BitsPerPixel, static_cast<int>(in.BytesPerLine), static_cast<int>(in.Pixel),
            static_cast<int>(in.Line), in.BackgroundColor, in.XRes);
    // Kept for the end of a full run, because the level in the record is replaced by the detected
    // one on the way.
    const uint8_t background = in.BackgroundColor;
    const ResolutionBand band = ResolutionBandFor(in.XRes);
    auto fail = [&](long result, long status) {
        if (pStatus != nullptr)
            *pStatus = status;
        return result;
    };
    if (TooSmallToThreshold(in.Pixel, in.Line, in.XRes)) {
        LVTHLOG("####################################### image too small\n");
        return fail(ERR_FAIL, SS_ILLEGALDATA);
    }
    const Geometry g(in.Pixel, in.Line, band);
    PageState state;
    int32_t D = bw.DyThreshold;
    // A step of 0 in the record means the product setting decides. item starts at 0, so D is
    // defined even if nothing is written to it.
    if (D == 0) {
        uint64_t item = 0;
        GetProductSetting(nullptr, nullptr, 40, &item);
        D = static_cast<int32_t>(item);
    }
    state.contrastStep = D;
    state.halfContrastStep = D / 2;
    // Written back to the record so the caller learns the row length, and the packing calls below
    // all use the same one.
    bw.BytesPerLine = BilevelRowBytes(bw.BytesPerLine, in.Pixel);

    const WorkPlan plan = PlanWork(in.Pixel, in.Line, band);
    LVTHLOG("$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$ free memory : %u Bytes\n", 52428800u);
    LVTHLOG("$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$$ memory allocated : %u Bytes\n",
            static_cast<unsigned>(plan.blockSize));
    WorkBlock work;
    // The record stores the padded size in 32 bits, so a size that would be cut is refused before
    // allocate is tried.
    if (g.P > UINT32_MAX || g.L > UINT32_MAX || !work.allocate(g)) {
        LVTHLOG("####################################### failure to allocate memory\n");
        return fail(ERR_LOWMEMORY, SS_LOWMEMORY);
    }
    // From here on, each return and exception restores the page size through the destructor.
    const PaddedRecord padded(in, static_cast<uint32_t>(g.P), static_cast<uint32_t>(g.L));
    const int64_t h = band.margin, f = band.factor;
    const int64_t Pixel = static_cast<int64_t>(g.pixel), Line = static_cast<int64_t>(g.line);
    const int64_t tw = static_cast<int64_t>(g.tw), th = static_cast<int64_t>(g.th);
    const int64_t W = static_cast<int64_t>(g.W), H = static_cast<int64_t>(g.H);

    PaperEdges paper;
    const long found = DetectPaperEdge(pSrc, work.flat, &ni, {Pixel, Line, band.factor, band.margin}, paper, state);
    ImageArea &area = paper.area;
    int32_t *peak = paper.peak, *valley = paper.valley;
    if (found == -1003) {
        // convertWhole loops over these two fields. With the padded size, a 240-line page at 300
        // dpi would be read and written for 256 rows.
        in.Pixel = static_cast<uint32_t>(Pixel);
        in.Line = static_cast<uint32_t>(Line);
        ni.OutImage.ImageHeight = static_cast<uint32_t>(Line);
        convertWhole(pDst, pSrc, ni);
        ni.OutImage.ImageWidth = BilevelWidth(bw.BytesPerLine, in.Pixel);
        dumpResult(pDst, ni);
        LVTHLOG("DoScanEye2 out - blank paper\n\n");
        return 0;
    }
    if (found != 0) {
        LVTHLOG("DoScanEye2 out: %d\n\n", static_cast<int>(found));
        return found;
    }
    // Each far side is clamped after its near side and never below it, which std::clamp needs (low
    // <= high). On a 256-pixel page, left 260 and right 300 both become 256, an empty area.
    area.left = std::clamp<int64_t>(area.left, 0, Pixel);
    area.right = std::clamp<int64_t>(area.right, area.left, Pixel);
    area.top = std::clamp<int64_t>(area.top, 0, Line);
    area.bottom = std::clamp<int64_t>(area.bottom, area.top, Line);

    const WorkGeometry wg{Pixel, Line, h, f};
    ThumbnailLevels levels{peak, valley, 9};
    uint32_t processMethod = PrepareGrayThumbnail({work.buffer, work.thumb}, pSrc, ni, wg, area, levels, state);
    const uint8_t mean = levels.mean;
    uint8_t absBlack = static_cast<uint8_t>(std::min<int32_t>(levels.absBlack, valley[9]));
    const int64_t P = static_cast<int64_t>(g.P), L = static_cast<int64_t>(g.L);
    // Fills the margin rows above and below with copies of the nearest page row, in the page and
    // the reduced image. With h 8 and L 256, rows 0 to 7 come from row 8 and rows 248 to 255 from
    // row 247.
    for (int64_t r = 0; r < h; ++r) {
        copyRows(work.buffer, P, h, r);
        copyRows(work.buffer, P, L - h - 1, L - h + r);
        copyRows(work.thumb, tw, h, r);
        copyRows(work.thumb, tw, th - h - 1, th - h + r);
    }
    // Both values follow contrastStep as it stands here; changing it later would leave them stale.
    state.halfContrastStep = state.contrastStep / 2;
    state.doubleContrastStep = 2 * state.contrastStep;

    // The page's own pixels packed at one level.
    auto packPage = [&](uint8_t level) {
        in.Pixel = static_cast<uint32_t>(Pixel);
        in.Line = static_cast<uint32_t>(Line);
        ni.OutImage.ImageHeight = static_cast<uint32_t>(Line);
        // work.buffer carries the margin, hence the last argument h; the gray plane packed at the
        // end has none and passes 0.
        GraySubArea2BW(pDst, work.buffer, Line, Pixel, bw.BytesPerLine, level, in.BackgroundColor,
                       static_cast<int>(h));
        whiteTails(pDst, Line, bw.BytesPerLine, Pixel);
        ni.OutImage.ImageWidth = BilevelWidth(bw.BytesPerLine, in.Pixel);
    };
    // Page coordinates become reduced ones shifted by the margin: at f 3 and h 8, column 60 maps
    // to 20 + 8 = 28.
    const ThumbBox box{area.left / f + h, area.top / f + h, area.right / f + h, area.bottom / f + h};
    const EdgeMaps edgeMaps{work.thumb, work.map5, work.classMap, work.e3, work.e5, tw, th};
    if (levels.count == 0) {
        // Every pixel lies within the paper's own band: nothing on the page
        // stands apart from it, and the region levels, measuring nothing
        // (mean 0), packed at 65 and turned an even page of 65 to 127
        // white. Cut at 128 as it was scanned, as the block threshold cuts
        // a page without an edge.
        LVTHLOG("GraySubArea2BW, no content: 128\n");
        if ((ni.OutImage.OutMode & 1) != 0)
            packPage(128);
        else
            ni.OutImage.ImageWidth = static_cast<uint32_t>(Pixel);
    } else if (const EdgeStepResult edges = ClassifyEdges(edgeMaps, box, D, valley[1], valley[9], &processMethod);
               edges.global) {
        // Raises the level by 5 when it lies more than one contrast step below peak[1]. With step
        // 20 and level 100, a peak of 130 gives 105, while 120 leaves 100.
        if (state.contrastStep + absBlack < peak[1])
            absBlack = static_cast<uint8_t>(absBlack + 5);
        LVTHLOG("GraySubArea2BW,  absBlack=%d, BackgroundColor=%d\n", absBlack, in.BackgroundColor);
        packPage(absBlack);
    } else {
        uint8_t *K = work.flat;
        // G starts one row after the statistics' copy: for W 42 and H 40 the copy is at 1680 and G
        // at 1722. The ranges overlap, which is why memmove is used.
        uint8_t *G = work.flat + W * (H + 1);
        // The statistics' working copy (128 = outside the paper) becomes the
        // start of the gray plane, row for row.
        std::memmove(G, work.flat + W * H, static_cast<size_t>(W * H));
        std::memset(G + W * H, 0, static_cast<size_t>(W));
        // Must follow the memmove, because this last row of K is where the first row of the copy
        // lay.
        std::memset(K + W * H, kOutsidePaper, static_cast<size_t>(W));
        const HalfGrid grid{K, G, W, H, work.thumb, tw, h};
        BackgroundSeparation(grid, peak, valley, absBlack, in.BackgroundColor, state);
        LVTHLOG("Background Separation, absBlack=%d\n", absBlack);
        bool levelled = false;
        if (plan.maxRegions > 0) {
            PrepareRegionMap(K, work.grayOut, W, H + 1);
            LVTHLOG("pBlood\n");
            levelled = RegionLevels(grid, work.region, plan.maxRegions, plan.maxHistograms, state);
            if (!levelled)
                LVTHLOG("*************************************** index > MaxNumHist = OVERMEMORY \n");
        }
        // Reached when the tables have no capacity or RegionLevels gives up. The area is passed in
        // half-grid cells, which have no margin: column 60 at f 3 is 60 / 3 / 2 = 10.
        if (!levelled) {
            const FlatMaps maps{K, G, work.grayOut, work.region, work.classMap, W, H + 1, tw, th, h};
            FlatColor(maps, in.BackgroundColor, area.left / f / 2, area.top / f / 2, area.right / f / 2,
                      area.bottom / f / 2, valley, state);
        }
        // Applies to resolutions below 450, where the factor is at most 3. grayOut is lent out
        // here, so this has to come before DecidePage fills it with the result.
        if (f < 4)
            MarkEdgeNeighbours(work.classMap, work.grayOut, tw, th);
        DecidePage(
            DecisionInput{work.buffer, work.region, work.classMap, Pixel, Line, h, f, tw, area, state.contrastStep},
            work.grayOut);
        // BilevelWidth below reads in.Pixel. Left padded, a 301-pixel page at 300 dpi with 38-byte
        // rows would report 304 instead of 301.
        in.Pixel = static_cast<uint32_t>(Pixel);
        in.Line = static_cast<uint32_t>(Line);
        LVTHLOG("####################################### process gray result (std dev occupied)\n");
        ni.OutImage.ImageHeight = static_cast<uint32_t>(Line);
        // Keeps the level between 65 and 128: a mean of 50 gives 65, 100 stays 100 and 200 gives
        // 128.
        const uint8_t t = mean <= 64 ? 65 : std::min<uint8_t>(mean, 128);
        if ((ni.OutImage.OutMode & 1) != 0) {
            GraySubArea2BW(pDst, work.grayOut, Line, Pixel, bw.BytesPerLine, t, in.BackgroundColor, 0);
            whiteTails(pDst, Line, bw.BytesPerLine, Pixel);
            ni.OutImage.ImageWidth = BilevelWidth(bw.BytesPerLine, in.Pixel);
        } else {
            ni.OutImage.ImageWidth = static_cast<uint32_t>(Pixel);
        }
    }
    // Comes after the packing, which still takes the detected level from the record.
    in.BackgroundColor = background;
    dumpResult(pDst, ni);
    LVTHLOG("DoScanEye2 out: Success\n");
    return 0;
}

} // namespace
} // namespace lv::threshold

// Catches std::bad_alloc from the steps and reports it like a failed work block. By the time the
// handler runs, unwinding has released the block and restored the page size.
long DoScanEye2(uint8_t *pDst, const uint8_t *pSrc, pLNIDATA pNi, uint32_t /*lines*/, long *pStatus, int /*mode*/)
{
    try {
        return lv::threshold::run(pDst, pSrc, *pNi, pStatus);
    } catch (const std::bad_alloc &) {
        LVTHLOG("####################################### failure to allocate memory\n");
        if (pStatus != nullptr)
            *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
}
