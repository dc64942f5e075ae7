/*
 * book_scan.cpp - BSCBookScanCorrectionMain: checks, the 100-dpi gray
 * working image, the edge and side marks, then shadow removal; a page
 * without a binding line is passed through.
 */
#include <cstring>

#include "book_scan.h"
#include "page_mesh.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "primitives/packed_pixels.h"
#include "primitives/rect_morphology.h"
#include "primitives/resize_rotate.h"
#include "work_block.h"

namespace {

// Corrects the scan of an open book in stages that share one small gray image and one byte of
// marks per pixel. The function correct checks the request, builds the working image and finds the
// binding line, then marks edges and the side of the line. From the marks, removeShadow derives a
// gain map that it enlarges, smooths and applies to the full-size page, while buildMeshes derives
// page meshes for dewarping. When both are asked for, shadow removal comes first and dewarping
// reads its result. If no line is found, passThrough delivers the page uncorrected.
constexpr const char *kSource = "BSCBookScanCorrection";
constexpr int32_t kWorkingDpi = 100;
// The edge and side marks use separate bits of one byte, so either can be masked out or added
// without disturbing the other.
constexpr uint8_t kEdge = 128;
constexpr uint8_t kFarSide = 1;

#define BSCLOG(level, fmt, ...) MDBG((level), "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

// A result of 0 stands for a mode without a pixel layout; the checks rely on that before any
// buffer size is computed from it.
int32_t bytesOf(int32_t mode) { return int32_t(lv::modePixelBytes(uint32_t(mode))); }

// What the colour-mode checks let through: the modes with a pixel layout,
// and any other with bit 3 or 4 set (mode & 0x18), which has no layout and
// is refused after both checks.
bool passesModeCheck(int32_t mode) { return bytesOf(mode) != 0 || (mode & 0x18) != 0; }

using Conversion = int (*)(uint8_t *, int32_t, int32_t, uint8_t **);

// The conversion from one colour mode to another; null for none (gray to
// colour) or for equal modes.
Conversion conversionOf(int32_t from, int32_t to)
{
    struct Row {
        int32_t from, to;
        Conversion convert;
    };
    static constexpr Row kTable[] = {
        {4, 2, RGBToGray},   {4, 8, RGBToRGBX},   {4, 16, RGBToXRGB}, {8, 2, RGBXToGray},  {8, 4, RGBXToRGB},
        {8, 16, RGBXToXRGB}, {16, 2, XRGBToGray}, {16, 4, XRGBToRGB}, {16, 8, XRGBToRGBX},
    };
    for (const Row &r : kTable)
        if (r.from == from && r.to == to)
            return r.convert;
    return nullptr;
}

// des is the address of a pointer, so a step can store a buffer it allocates. Pointing it at a
// local variable makes the same steps write an intermediate image instead of the caller's output.
struct Request {
    uint8_t *src;
    int32_t width, height, srcMode, desMode;
    uint8_t **des;
};

// A destination of the library's allocator is grown to the output's size
// (it may come from an earlier, smaller output). The source itself holds
// the output in place; the export refuses any other buffer of the
// caller's own, whose size nobody could know here.
bool readyDestination(const Request &rq, uint64_t bytes)
{
    if (*rq.des == nullptr || *rq.des == rq.src || !lv::isLibraryBlock(*rq.des))
        return true;
    // The allocator takes a 32-bit size; without this test a larger output would be cut to its low
    // 32 bits and the block would come out too small.
    if (bytes > UINT32_MAX)
        return false;
    // The caller's pointer is replaced only after success, so on failure it still holds its former
    // value.
    void *grown = AllocateMemory(*rq.des, uint32_t(bytes), 0);
    if (grown == nullptr)
        return false;
    *rq.des = static_cast<uint8_t *>(grown);
    return true;
}

// The source copied or converted into *des (allocated when null).
int32_t passThrough(const Request &rq)
{
    if (*rq.des == rq.src && rq.srcMode == rq.desMode)
        return 0;
    // Widened before multiplying, because width times height times the pixel size can exceed 32
    // bits.
    const uint64_t pixels = uint64_t(rq.width) * uint64_t(rq.height);
    if (!readyDestination(rq, pixels * bytesOf(rq.desMode))) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    if (rq.srcMode == rq.desMode) {
        if (*rq.des == nullptr) {
            lvgeo::WorkBlock<uint8_t> out(pixels * bytesOf(rq.desMode), false);
            if (!out) {
                BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
                return -4001;
            }
            *rq.des = out.release();
        }
        // A destination the caller supplied may overlap the source, which memmove permits and
        // memcpy does not.
        std::memmove(*rq.des, rq.src, pixels * bytesOf(rq.desMode));
        return 0;
    }
    const Conversion convert = conversionOf(rq.srcMode, rq.desMode);
    if (convert == nullptr) {
        BSCLOG(0x80000001, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", rq.srcMode,
               rq.desMode);
        return -4003;
    }
    if (convert(rq.src, rq.width, rq.height, rq.des) != 0) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    return 0;
}

// The gray working image; owned is empty when the gray source serves.
struct Working {
    lvgeo::WorkBlock<uint8_t> owned;
    const uint8_t *gray = nullptr;
    int32_t w = 0, h = 0;
    bool reduced = false;
};

// Returns 0 with the image ready, a negative code on failure, or 1 when the reduced page has no
// pixels left. The 1 is no error: correct passes such a page through.
int32_t buildWorking(const Request &rq, int32_t resolution, Working &wk)
{
    if (resolution > kWorkingDpi) {
        // At 300 dpi a page of 2480 x 3508 becomes 826 x 1169, fractions dropped. The division is
        // reached only above 100 dpi, so a resolution of 0 cannot divide by zero; it is analysed
        // at full size.
        wk.w = static_cast<int32_t>(int64_t(rq.width) * kWorkingDpi / resolution);
        wk.h = static_cast<int32_t>(int64_t(rq.height) * kWorkingDpi / resolution);
        wk.reduced = true;
        if (wk.w < 1 || wk.h < 1)
            return 1; // too small to hold a binding line
        uint8_t *out = nullptr;
        // Shrinks and converts to gray in one call, so colour pages need no separate conversion
        // here.
        const int r = ResizeBilinear(rq.src, rq.width, rq.height, rq.srcMode, wk.w, wk.h, 2, &out);
        if (r != 0) {
            FreeMemory(out);
            return -4001;
        }
        wk.owned.adopt(out);
        wk.gray = out;
        return 0;
    }
    wk.w = rq.width;
    wk.h = rq.height;
    if (rq.srcMode == 2) {
        // Borrowed from the caller: owned stays empty so that nothing frees the source. The image
        // is valid only until the source is overwritten.
        wk.gray = rq.src;
        return 0;
    }
    uint8_t *out = nullptr;
    const Conversion convert = conversionOf(rq.srcMode, 2);
    if (convert == nullptr || convert(rq.src, rq.width, rq.height, &out) != 0 || out == nullptr)
        return -4001;
    wk.owned.adopt(out);
    wk.gray = out;
    return 0;
}

// Sobel edge marks (bit 7) and the far side of the line (bit 0).
void markEdgesAndSide(const Working &wk, const BSCLine &line, uint8_t *marks)
{
    const int32_t w = wk.w, h = wk.h;
    const uint8_t *g = wk.gray;
    // The outermost pixels are left out because the 3 x 3 neighbourhood would reach outside the
    // image; they never carry an edge mark.
    for (int32_t y = 1; y + 1 < h; ++y) {
        for (int32_t x = 1; x + 1 < w; ++x) {
            const uint8_t *p = g + int64_t(y) * w + x;
            const int32_t up = -w, down = w;
            const int32_t gx = (p[up + 1] + p[down + 1] + 2 * p[1]) - (p[up - 1] + p[down - 1] + 2 * p[-1]);
            const int32_t gy = (p[down - 1] + p[down + 1] + 2 * p[down]) - (p[up - 1] + p[up + 1] + 2 * p[up]);
            // The threshold grows with brightness, so a faint step counts in dark areas but not on
            // bright paper. For gray 200, t is 54 + 10 = 64 and the squared gradient must exceed
            // 8192: a straight step of 20 levels gives 80 * 80 = 6400 and fails, one of 23 gives
            // 8464 and passes. Comparing squares avoids a root.
            const int32_t t = ((p[0] * 70) >> 8) + 10;
            if (2 * t * t < gx * gx + gy * gy)
                marks[int64_t(y) * w + x] = kEdge;
        }
    }
    // Follows the edge pass because that one assigns whole bytes and would wipe the side bits;
    // here the bit is only added.
    if (line.vertical) {
        for (int32_t y = 0; y < h; ++y) {
            int32_t x = BSCLineColumnAt(line, y);
            // Clamping keeps a slanted line that leaves the image usable. The line's own column
            // stays on the near side, so column 0 is never marked as far.
            x = x < 0 ? 0 : x > w - 1 ? w - 1 : x;
            for (int32_t c = x + 1; c < w; ++c)
                marks[int64_t(y) * w + c] |= kFarSide;
        }
    } else {
        for (int32_t x = 0; x < w; ++x) {
            int32_t y = BSCLineRowAt(line, x) + 1;
            // The start may equal h, in which case the column has no far side; the lower bound 1
            // keeps row 0 on the near side.
            y = y < 1 ? 1 : y > h ? h : y;
            for (int32_t r = y; r < h; ++r)
                marks[int64_t(r) * w + x] |= kFarSide;
        }
    }
}

// Shadow removal into *des (or in place when *des is the source).
int32_t removeShadow(const Request &rq, const Working &wk, const BSCLine &line, const uint8_t *marks)
{
    const uint64_t n = uint64_t(wk.w) * uint64_t(wk.h);
    // Works on a copy because the gain step changes its marks, while buildMeshes later needs the
    // unclosed edges.
    lvgeo::WorkBlock<uint8_t> closed(n, false);
    if (!closed) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    for (uint64_t p = 0; p < n; ++p)
        closed[p] = marks[p] & kEdge;
    // Growing the marks first and shrinking them afterwards closes small gaps in the edges. The
    // other order would erase thin edges instead.
    if (DilateRectBit(closed.get(), wk.w, wk.h, 1, 1, kEdge, nullptr) != 0 ||
        ErodeRectBit(closed.get(), wk.w, wk.h, 1, 1, kEdge, nullptr) != 0) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    // The side bits are added only after the closing, which works on the edge bit alone.
    for (uint64_t p = 0; p < n; ++p)
        closed[p] |= marks[p] & kFarSide;
    int32_t *raw = nullptr;
    const int32_t r = BSCComputeShadowGain(wk.gray, wk.w, wk.h, closed.get(), line, &raw);
    lvgeo::WorkBlock<int32_t> gain;
    // Adopted before the result is tested, so a map allocated by a failing call is released too.
    gain.adopt(raw);
    if (r != 0)
        return r;
    if (wk.reduced) {
        // Ownership is given up for the call because the map may be replaced by a new block. On
        // failure the old one comes back, so adopting whatever map points to is right in both
        // cases.
        int32_t *map = gain.release();
        const int32_t e = BSCEnlargeGainMap(&map, wk.w, wk.h, rq.width, rq.height);
        gain.adopt(map);
        if (e != 0) {
            BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
            return e;
        }
    }
    if (BSCSmoothGainMap(gain.get(), rq.width, rq.height, line.vertical) != 0) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    // The page reaches the destination only now that the gain is complete. With an in-place
    // correction the working image may be the source itself, and writing earlier would alter what
    // the gain is computed from.
    const int32_t filled = passThrough(rq);
    if (filled != 0)
        return filled;
    BSCApplyShadowGain(*rq.des, rq.width, rq.height, rq.desMode, gain.get());
    return 0;
}

int32_t checkModes(int32_t srcMode, int32_t desMode, uint32_t modeBits)
{
    // Each refusal here returns -4003; the order of the checks only decides which message is
    // logged.
    if (!passesModeCheck(srcMode)) {
        BSCLOG(0x80000001, "Warning! Not support source image color mode: %d.\n", srcMode);
        return -4003;
    }
    if (!passesModeCheck(desMode)) {
        BSCLOG(0x80000001, "Warning! Not support destination image color mode: %d.\n", desMode);
        return -4003;
    }
    if (bytesOf(srcMode) == 0 || bytesOf(desMode) == 0) {
        BSCLOG(0x80000001, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", srcMode,
               desMode);
        return -4003;
    }
    if ((modeBits & (BSC_MODE_SHADOW_REMOVAL | BSC_MODE_DEWARPING)) == 0) {
        BSCLOG(0x80000001, "Warning! Without assigning any Book Scan Correction processing mode.\n");
        return -4003;
    }
    return 0;
}

// Page meshes from the edge contours of the working image, in image pixels.
int32_t buildMeshes(const Working &wk, const BSCLine &line, const uint8_t *marks, int32_t resolution,
                    BSCMesh (&meshes)[2], int32_t (&across)[2], int32_t (&along)[2])
{
    const uint64_t n = uint64_t(wk.w) * uint64_t(wk.h);
    // The tracer takes a writable view, so it gets its own copy holding just the edge bit; marks
    // is still needed for the meshes.
    lvgeo::WorkBlock<uint8_t> edges(n, false);
    if (!edges) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    for (uint64_t p = 0; p < n; ++p)
        edges[p] = marks[p] & kEdge;
    ContourStore store{};
    int64_t r = SCInitContourStore(&store, int64_t(n), 1024, 1024);
    if (r == 0)
        r = SCTraceContoursEx(lv::MutableImageView{edges.get(), wk.w, wk.h, wk.w, 8, 0, 0, 0}, 1, &store);
    if (r != 0) {
        SCFreeContourStore(&store);
        return int32_t(r);
    }
    int32_t angles[2] = {0, 0};
    if (BSCDetectPageAngles(wk.w, wk.h, line, store, angles) != 0) {
        BSCLOG(0x80000002, "Warnning! Can not get page angle.\n");
        // A missing angle is not fatal: both pages are then treated as unrotated, and any partly
        // written value is discarded.
        angles[0] = angles[1] = 0;
    }
    r = BSCBuildPageMeshes(marks, wk.w, wk.h, store, line, angles, meshes, across, along);
    SCFreeContourStore(&store);
    if (r != 0)
        return int32_t(r);
    if (wk.reduced) {
        // Fixed-point factor with 10 fraction bits: 300 dpi gives 3072, so 100 becomes 300; 150
        // dpi gives 1536, so 7 becomes 10 after the fraction is dropped. The products are formed
        // in 64 bits.
        const int64_t f = (int64_t(resolution) * 1024) / kWorkingDpi;
        for (int p = 0; p < 2; ++p) {
            across[p] = int32_t((across[p] * f) >> 10);
            along[p] = int32_t((along[p] * f) >> 10);
            for (auto &pt : meshes[p].pt)
                for (int32_t &v : pt)
                    v = int32_t((v * f) >> 10);
        }
    }
    return 0;
}

int32_t correct(const Request &rq, int32_t resolution, uint32_t modeBits, uint32_t *outWidth, uint32_t *outHeight)
{
    int32_t r = checkModes(rq.srcMode, rq.desMode, modeBits);
    if (r != 0)
        return r;
    if (rq.width <= 0 || rq.height <= 0 || rq.des == nullptr || rq.src == nullptr)
        return -4003;
    Working wk;
    r = buildWorking(rq, resolution, wk);
    if (r < 0) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return r;
    }
    BSCLine line{};
    // The test of r comes first because a page too small to reduce has no gray image to hand to
    // the detector.
    if (r > 0 || BSCDetectBindingLine(wk.gray, wk.w, wk.h, &line) != 0) {
        BSCLOG(0x80000001, "Error! Can not detect the binding line.\n");
        *outWidth = uint32_t(rq.width);
        *outHeight = uint32_t(rq.height);
        return passThrough(rq);
    }
    const uint64_t n = uint64_t(wk.w) * uint64_t(wk.h);
    // Has to start at zero: the edge pass writes only the pixels that qualify, and the side pass
    // only adds a bit.
    lvgeo::WorkBlock<uint8_t> marks(n, true);
    if (!marks) {
        BSCLOG(0x80000001, "Error! Allocate memory fail.\n");
        return -4001;
    }
    markEdgesAndSide(wk, line, marks.get());
    BSCLOG(0x80000003, "Checked! Preprocess done.\n");
    const bool dewarp = (modeBits & BSC_MODE_DEWARPING) != 0;
    // Shadow removal writes the destination, or before dewarping an
    // intermediate of gray or 24-bit colour.
    uint8_t *intermediate = nullptr;
    lvgeo::WorkBlock<uint8_t> intermediateOwner;
    const uint8_t *toDewarp = rq.src;
    int32_t toDewarpMode = rq.srcMode;
    if (modeBits & BSC_MODE_SHADOW_REMOVAL) {
        // Any colour output goes through 24-bit colour, and dewarping produces the final mode. A
        // gray source with a colour output is refused inside removeShadow, as no such conversion
        // exists.
        const int32_t interMode = rq.desMode == 2 ? 2 : 4;
        const Request target = dewarp ? Request{rq.src, rq.width, rq.height, rq.srcMode, interMode, &intermediate} : rq;
        r = removeShadow(target, wk, line, marks.get());
        // Taken over before the result is checked, so it is freed on each return below. toDewarp
        // points into this block, which therefore has to live until dewarping is done.
        intermediateOwner.adopt(intermediate);
        if (r != 0)
            return r;
        if (!dewarp) {
            *outWidth = uint32_t(rq.width);
            *outHeight = uint32_t(rq.height);
            BSCLOG(0x80000003, "Checked! Shadow removal done.\n");
            BSCLOG(0x80000003, "Checked! Dewarping done.\n");
            return 0;
        }
        toDewarp = intermediate;
        toDewarpMode = interMode;
    }
    BSCLOG(0x80000003, "Checked! Shadow removal done.\n");
    BSCMesh meshes[2];
    int32_t across[2] = {0, 0}, along[2] = {0, 0};
    r = buildMeshes(wk, line, marks.get(), resolution, meshes, across, along);
    // The value -1 is kept apart from other failures, which go back to the caller as they are.
    if (r == -1) {
        // A page without content has no mesh: the page is passed through.
        BSCLOG(0x80000001, "Warning! A page holds no content; not dewarped.\n");
        *outWidth = uint32_t(rq.width);
        *outHeight = uint32_t(rq.height);
        return passThrough(rq);
    }
    if (r != 0)
        return r;
    // Can apply only when shadow removal was not requested: after it, a gray intermediate implies
    // a gray output. Without this test a gray source would reach the dewarping with a colour
    // output.
    if (toDewarpMode == 2 && rq.desMode != 2) {
        BSCLOG(0x80000001, "Error! Not support input value of SrcColorMode:%d and DesColorMode:%d.\n", rq.srcMode,
               rq.desMode);
        return -4003;
    }
    const BSCDewarpRequest dw{toDewarp, rq.width, rq.height, toDewarpMode, line.vertical,
                              meshes,   across,   along,     rq.desMode};
    r = BSCDewarpPages(dw, rq.des, outWidth, outHeight);
    if (r != 0)
        return r;
    BSCLOG(0x80000003, "Checked! Dewarping done.\n");
    return 0;
}

} // namespace

// Wraps correct so that the end message is logged on each way out. The size pointers are written
// without a test, so the caller must supply both; a refused request leaves them unset.
int32_t BSCBookScanCorrectionMain(uint8_t *src, int32_t width, int32_t height, int32_t srcMode, int32_t desMode,
                                  int32_t resolution, uint32_t modeBits, uint8_t **des, uint32_t *outWidth,
                                  uint32_t *outHeight)
{
    BSCLOG(0x80000001, "Book Scan Correction start.\n");
    const Request rq{src, width, height, srcMode, desMode, des};
    const int32_t r = correct(rq, resolution, modeBits, outWidth, outHeight);
    BSCLOG(0x80000001, "Book Scan Correction end.\n");
    return r;
}
