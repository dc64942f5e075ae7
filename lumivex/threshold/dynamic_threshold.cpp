// dynamic_threshold.cpp - the dynamic threshold entry: statistics, gamma,
// edge map, engine, packing.
#include "threshold/dynamic_threshold.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/scan_modes.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "threshold/engine.h"
#include "threshold/gamma.h"
#include "threshold/kernels.h"
#include "frame/large_pages.h"
#include "threshold/page_state.h"
#include "threshold/page_statistics.h"
#include "threshold/second_generation.h"
#include "threshold/trace.h"

namespace lv::threshold {
namespace {

struct FreeDeleter {
    void operator()(uint8_t *p) const { FreeMemory(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

Buffer allocate(uint64_t lines, uint64_t bytesPerLine)
{
    // Never ask for 0 bytes: a page narrower than one block still gets a cell.
    const auto size = lv::checkedBufferSize(std::max<uint64_t>(lines, 1), std::max<uint64_t>(bytesPerLine, 1));
    if (!size)
        return nullptr;
    return Buffer(static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)));
}

// A page-sized plane that is written whole before it is read: not zeroed,
// and backed by large pages where the system allows.
Buffer allocatePlane(uint64_t lines, uint64_t bytesPerLine)
{
    const auto size = lv::checkedBufferSize(std::max<uint64_t>(lines, 1), std::max<uint64_t>(bytesPerLine, 1));
    if (!size)
        return nullptr;
    Buffer plane(static_cast<uint8_t *>(AllocateMemory(nullptr, *size, 0)));
    lv::AdviseLargePages(plane.get(), *size);
    return plane;
}

// The codes one direction ORs into the edge map: strong and weak edges, each
// for the near and the far neighbour.
struct DirectionMarks {
    uint8_t strong, strong2, weak, weak2;
};
constexpr DirectionMarks kAlongRow{0xE0, 0xC0, 0xA0, 0x80};
constexpr DirectionMarks kAlongColumn{0x0E, 0x0C, 0x0A, 0x08};

// One direction of the edge rules at cell `at`, its neighbours one and two
// steps of `off` back: d1, d2 are their levels minus the centre's.
inline void markDirection(uint8_t *map, const uint8_t *thumb, int64_t at, int64_t off, int t, int half,
                          const DirectionMarks &marks)
{
    const int v = thumb[at], n1 = thumb[at - off], n2 = thumb[at - 2 * off];
    const int d1 = n1 - v, d2 = n2 - v;
    if (d1 >= t || (d1 >= half && d2 >= t)) {
        // The centre is the darker side.
        if (d1 >= 2 * t)
            map[at] |= marks.strong;
        else if (d2 >= 2 * t && d1 >= t)
            map[at] |= marks.strong2;
        else if (n1 <= 191 && n2 <= 191)
            map[at] |= d1 < t ? marks.weak2 : marks.weak;
        return;
    }
    if (d1 <= -t || (d2 <= -t && d1 <= -half)) {
        // The neighbours are the darker side.
        if (d1 <= -2 * t)
            map[at - off] |= marks.strong;
        else if (d2 <= -2 * t && d1 <= -t)
            map[at - 2 * off] |= marks.strong2;
        if (v <= 191) {
            if (d1 > -t)
                map[at - 2 * off] |= marks.weak2;
            else
                map[at - off] |= marks.weak;
        }
    }
}

// A page without one edge: the engine could only compare it with its own
// mean, which the gamma step has moved to 165, so a solid black or an even
// dark page came out white. Such a page is cut at 128 as it was scanned.
void cutAsScanned(uint8_t *page, uint8_t *out, const uint8_t *src, uint8_t *thumb, const NIDATA *pNi, int k)
{
    uint8_t untoned = 255;
    ConvertGamma(page, src, thumb, pNi, &untoned, 100, k, 0);
    const uint64_t area = uint64_t{pNi->InImage.Pixel} * pNi->InImage.Line;
    for (uint64_t i = 0; i < area; ++i)
        out[i] = page[i] < 128 ? 0 : 255;
}

} // namespace

void BuildEdgeMap(const uint8_t *thumb, uint8_t *map, int64_t w, int64_t h, int32_t step)
{
    const int t = step, half = step / 2;
    for (int64_t y = 2; y < h; ++y)
        for (int64_t x = 1; x < w; ++x) {
            const int64_t at = y * w + x;
            markDirection(map, thumb, at, 1, t, half, kAlongRow);
            markDirection(map, thumb, at, w, t, half, kAlongColumn);
        }
}

} // namespace lv::threshold

using namespace lv::threshold;

long DoScanEye(uint8_t *pDes, const uint8_t *pSrc, pLNIDATA pNi, uint32_t lines, long *pStatus, int32_t flag)
{
    if (pNi->OutImage.BW.Mode == 10)
        return DoScanEye2(pDes, pSrc, pNi, lines, pStatus, 0);
    long result = LV_OK;
    long status = SS_OK;
    LVINIMAGE &in = pNi->InImage;
    LVBWSETTING &bw = pNi->OutImage.BW;
    auto fail = [&](long r, long s) {
        result = r;
        status = s;
    };
    if (in.SamplePerPixel > 3) {
        fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
    } else if (TooSmallToThreshold(in.Pixel, in.Line, in.XRes)) {
        // Too few blocks for the engine's windows: such a page came out all
        // white whatever it held; refused as mode 10 refuses it.
        LVTHLOG("image too small\n");
        fail(ERR_FAIL, SS_ILLEGALDATA);
    } else {
        MDBG(1, "", "", "\n");
        LVTHLOG("DoScanEye In\n");
        const int mode = in.ScanMode;
        if (mode == 1 || mode == 2 || mode == 4) {
            const long bpl = long(lv::modeRowBytes(uint32_t(mode), in.Pixel));
            MDBG_IMG(0, pSrc, in.Pixel, in.Line, bpl, mode, in.XRes, in.YRes, "dynamic_in.tif");
        }
        LVTHLOG("ScanMode=%d, BitsPerPixel=%d, BytesPerLine=%d, ImageWidth=%d, ImageHeight=%d, Background=%d\n",
                in.ScanMode, in.BitsPerPixel, static_cast<int>(in.BytesPerLine), static_cast<int>(in.Pixel),
                static_cast<int>(in.Line), in.BackgroundColor);
        if (bw.DyThreshold == 0) {
            uint64_t item = 0;
            GetProductSetting(nullptr, nullptr, 40, &item);
            bw.DyThreshold = static_cast<uint8_t>(item);
        }
        bw.BytesPerLine = BilevelRowBytes(bw.BytesPerLine, in.Pixel);
        PageState state;
        state.contrastStep = bw.DyThreshold;
        const uint64_t pixels = in.Pixel, linesOfPage = in.Line;
        // ConvertGamma writes every pixel of the gray page; the output plane
        // is set to white here.
        Buffer page = allocatePlane(linesOfPage, pixels);
        Buffer out = page ? allocatePlane(linesOfPage, pixels) : nullptr;
        if (!page) {
            LVTHLOG("pImage allocate fail!\n");
            fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        } else if (!out) {
            LVTHLOG("pGray allocate fail!\n");
            fail(ERR_LOWMEMORY, SS_LOWMEMORY);
        } else {
            std::memset(out.get(), 255, pixels * linesOfPage);
            uint8_t mean = 0, convert = 0;
            const long ret = GetMean(pSrc, in.Pixel, in.Line, in.BytesPerLine, &mean, &convert, pNi, state);
            LVTHLOG("ret=%ld\n", ret);
            LVTHLOG("mean=%d\n", mean);
            LVTHLOG("convertgamma=%d\n", convert);
            const int k = BlockSizeForResolution(in.XRes);
            const int64_t w = static_cast<int64_t>(pixels) / k, h = static_cast<int64_t>(linesOfPage) / k;
            Buffer thumb, map;
            if (ret == ERR_NOTSUPPORT) {
                LVTHLOG("Line_8\n");
                fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED);
            } else if (ret != 0) {
                LVTHLOG("Line_8\n");
                fail(ERR_LOWMEMORY, SS_LOWMEMORY);
            } else if (!(thumb = allocate(h + 1, w)) || !(map = allocate(h + 1, w))) {
                LVTHLOG("Line_15\n");
                fail(ERR_LOWMEMORY, SS_LOWMEMORY);
            } else {
                uint8_t level = mean;
                if (convert != 0) {
                    int8_t forced = 0;
                    const long r = GetProductSetting(nullptr, nullptr, 41, &forced);
                    LVTHLOG("ret=%ld\n", r);
                    convert = static_cast<uint8_t>(forced);
                }
                ConvertGamma(page.get(), pSrc, thumb.get(), pNi, &level, 100, k, convert);
                int64_t c = mean;
                if (level < mean)
                    c = (mean + level) / 2;
                c = std::min<int64_t>(c, 128);
                if (h > 2)
                    BuildEdgeMap(thumb.get(), map.get(), w, h, state.contrastStep);
                if (flag >= 0 && std::all_of(map.get(), map.get() + w * h, [](uint8_t m) { return m == 0; })) {
                    cutAsScanned(page.get(), out.get(), pSrc, thumb.get(), pNi, k);
                } else {
                    const EngineInput e{thumb.get(),
                                        map.get(),
                                        out.get(),
                                        page.get(),
                                        w,
                                        h,
                                        static_cast<int64_t>(pixels),
                                        static_cast<int64_t>(linesOfPage),
                                        k,
                                        bw.DyThreshold,
                                        c,
                                        EdgeRatioClass(map.get(), w, h),
                                        flag};
                    ThresholdEngine(e);
                }
                pNi->OutImage.ImageHeight = in.Line;
                if ((pNi->OutImage.OutMode & 1) != 0) {
                    // The bits past the page's width are paper (white).
                    Gray2BW(pDes, out.get(), in.Line, in.Pixel, bw.BytesPerLine, 127, 0xFF);
                    pNi->OutImage.ImageWidth = BilevelWidth(bw.BytesPerLine, in.Pixel);
                } else {
                    pNi->OutImage.ImageWidth = in.Pixel;
                }
                MDBG_IMG(0, pDes, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight, bw.BytesPerLine, 1, in.XRes,
                         in.YRes, "dynamic_bw.tif");
            }
        }
    }
    if (result < 0 && pStatus != nullptr)
        *pStatus = status;
    LVTHLOG("DoScanEye out: %ld, status: %ld\n", result, pStatus != nullptr ? *pStatus : status);
    MDBG(1, "", "", "\n");
    return result;
}
