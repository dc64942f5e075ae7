// The turn copies, the orientation hook's reading and the cuts that the
// orientation and turned options share.
#include "multidoc/turns.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "multidoc/primitives.h"

namespace lv::mcd {

// Walks the destination and fetches each pixel from where it came from. The output size is written
// first because the loops run on it. For a 3 x 2 source turned Left the result is 2 x 3 and its
// pixel (0, 0) reads source (2, 0): the top right corner moves to the top left, a counterclockwise
// quarter turn. Right reads (0, 1) there, the bottom left corner. The destination needs w * h *
// bytes and must not overlap the source.
void turnCopy(const uint8_t *src, uint64_t w, uint64_t h, int bytes, Turn turn, uint8_t *dst, uint64_t *ow,
              uint64_t *oh)
{
    const bool quarter = turn == Turn::Left || turn == Turn::Right;
    *ow = quarter ? h : w;
    *oh = quarter ? w : h;
    const size_t b = size_t(bytes);
    for (uint64_t y = 0; y < *oh; ++y)
        for (uint64_t x = 0; x < *ow; ++x) {
            uint64_t sx = x, sy = y;
            switch (turn) {
            case Turn::Left: sx = w - 1 - y, sy = x; break;
            case Turn::Right: sx = y, sy = h - 1 - x; break;
            case Turn::Half: sx = w - 1 - x, sy = h - 1 - y; break;
            case Turn::None: break;
            }
            std::memcpy(dst + (y * *ow + x) * b, src + (sy * w + sx) * b, b);
        }
}

// Readings are in 1/128 degree, so 11520, 23040 and 34560 are 90, 180 and 270 degrees, each
// accepted up to but not including one degree more. The unsigned subtraction makes one comparison
// test both ends: 11647 - 11520 = 127 passes, while 11519 wraps to a huge value and fails. Zero,
// negative angles and anything between the windows mean no turn.
Turn turnOfReading(int64_t r)
{
    const uint64_t u = uint64_t(r);
    if (u - 11520 < 128)
        return Turn::Left;
    if (u - 34560 < 128)
        return Turn::Right;
    if (u - 23040 < 128)
        return Turn::Half;
    return Turn::None;
}

// Asks the installed hook for the angle of an image. Without a hook, or for a layout it cannot
// read, the answer is 0, which turnOfReading takes as no turn, so the caller carries on with the
// image upright as it is.
int64_t orientationReading(const Page &pg, const uint8_t *img, uint64_t w, uint64_t h, long angleType, long aoMode)
{
    int64_t reading = 0;
    const MCDDetectAngleFunc hook = MCDDetectAngle();
    if (hook == nullptr) {
        MDBG(1, "", "", "\n => Warning! Not found DetectAngle(). Not support AutoOrientation.\n");
        return 0;
    }
    // The detector reads 32-bit pixels as R, G, B and a pad byte: pixels
    // whose pad byte comes first it would misread, and get no reading.
    const uint32_t mode = uint32_t(pg.rq.mode);
    if (lv::modeFirstColourByte(mode) != 0) {
        MDBG(1, "", "", "\n => Warning! DetectAngle() does not read OutMode=%d. No AutoOrientation.\n", int(mode));
        return 0;
    }
    const uint8_t bits = uint8_t(lv::modeBitsPerPixel(mode));
    const long bytesPerRow = long(lv::modeRowBytes(mode, w));
    MDBG(1, "", "",
         "\n => start Detect Angle\n  bitsPerPixel=%d\n  iWidth=%d  iHeight=%d\n  BytesPerLine=%d\n  XRes=%d\n", bits,
         int(w), int(h), int(bytesPerRow), int(pg.rq.resolutionX));
    const LVAOSETTING &ao = pg.ni.OutImage.AO;
    // The hook's answer arrives through reading, which keeps its initial 0 if the hook writes
    // nothing.
    hook(img, &reading, bits, long(w), long(h), bytesPerRow, pg.rq.resolutionX, nullptr, nullptr, angleType, aoMode,
         ao.AreaLeft, ao.AreaTop, ao.AreaRight, ao.AreaBottom);
    MDBG(1, "", "", "\n => stop Detect Angle(success)  Ouput Angle=%f\n", double(reading) * 0.0078125);
    return reading;
}

// Describes document i for the deskew kernel without copying pixels. The cut points at the
// request's page and at pg.ni, so it must not outlive them.
DeskewCut documentCut(Page &pg, int32_t i)
{
    const DocArrays &d = pg.docs;
    DeskewCut cut;
    cut.page = pg.rq.page;
    cut.width = int64_t(pg.rq.xsize);
    cut.height = int64_t(pg.rq.ysize);
    cut.str_x = d.str_x[i], cut.str_y = d.str_y[i], cut.end_x = d.end_x[i], cut.end_y = d.end_y[i];
    cut.theta = d.angle[i];
    cut.channels = pg.P;
    cut.backR = pg.rq.backR, cut.backG = pg.rq.backG, cut.backB = pg.rq.backB, cut.backGray = pg.rq.backGray;
    cut.ni = &pg.ni;
    return cut;
}

// Cuts document i out of the page and straightens it, in a block that img owns. An empty or
// inverted box, or a failed allocation, gives false and leaves w and h untouched.
bool deskewDocument(Page &pg, int32_t i, Block<uint8_t> *img, uint64_t *w, uint64_t *h)
{
    const DocArrays &d = pg.docs;
    // Widened before subtracting so that extreme coordinates cannot overflow 32 bits. The end is
    // exclusive here, unlike max_x and max_y in cropDocument.
    const int64_t sw = int64_t(d.end_x[i]) - d.str_x[i], sh = int64_t(d.end_y[i]) - d.str_y[i];
    if (sw <= 0 || sh <= 0 || !img->allocate(uint64_t(sw) * uint64_t(sh) * uint64_t(pg.Q)))
        return false;
    MCDDeskew(documentCut(pg, i), img->get());
    *w = uint64_t(sw), *h = uint64_t(sh);
    return true;
}

// The upright bounding box of document i, copied without rotation. The maxima are inclusive: min
// 10 and max 19 are 10 columns, hence the + 1 both in the size and in the end passed to
// MCDCropOnly.
bool cropDocument(Page &pg, int32_t i, Block<uint8_t> *img, uint64_t *w, uint64_t *h)
{
    const DocArrays &d = pg.docs;
    const int64_t cw = int64_t(d.max_x[i]) + 1 - d.min_x[i], ch = int64_t(d.max_y[i]) + 1 - d.min_y[i];
    const int bytes = pg.Q;
    if (cw <= 0 || ch <= 0 || !img->allocate(uint64_t(cw) * uint64_t(ch) * uint64_t(bytes)))
        return false;
    MCDCropOnly(pg.rq.page, int64_t(pg.rq.xsize), d.min_x[i], d.min_y[i], d.max_x[i] + 1, d.max_y[i] + 1, img->get(),
                bytes);
    *w = uint64_t(cw), *h = uint64_t(ch);
    return true;
}

// Rotates the whole page by the first document's angle into a frame large enough for its turned
// corners. The frame is filled with the background colour first, then the page is drawn with the
// offsets that bring the corners back to non-negative coordinates.
bool deskewWholePage(Page &pg, Block<uint8_t> *img, uint64_t *w, uint64_t *h)
{
    const double a = pg.docs.angle[0], s = std::sin(a), c = std::cos(a);
    const double xs1 = double(pg.rq.xsize) - 1, ys1 = double(pg.rq.ysize) - 1;
    // The four page corners after rotation. For 101 x 51 pixels and 0.1 radian, X is 0, 99.5, 5.0
    // and 104.5, and Y is 0, 49.8, -10.0 and 39.8. The smallest Y is about -9.98, so offY
    // truncates to -9 and the frame becomes 104 x 59.
    double X[4] = {0, xs1 * c, ys1 * s, xs1 * c + ys1 * s};
    double Y[4] = {0, ys1 * c, -xs1 * s, ys1 * c - xs1 * s};
    std::sort(X, X + 4);
    std::sort(Y, Y + 4);
    int32_t offX = 0, offY = 0;
    if (X[0] < 0) {
        offX = int32_t(X[0]);
        const double m = X[0];
        for (double &v : X)
            v -= m;
    }
    if (Y[0] < 0) {
        offY = int32_t(Y[0]);
        const double m = Y[0];
        for (double &v : Y)
            v -= m;
    }
    int64_t cw = int64_t(X[3] - X[0]), ch = int64_t(Y[3] - Y[0]);
    // Below 1e-6 radian the page is copied whole: the truncated extents
    // would lose its last row and column.
    if (std::fabs(a) < 1e-6)
        cw = int64_t(pg.rq.xsize), ch = int64_t(pg.rq.ysize), offX = offY = 0;
    const int bytes = pg.Q;
    if (cw <= 0 || ch <= 0 || !img->allocate(uint64_t(cw) * uint64_t(ch) * uint64_t(bytes)))
        return false;
    const MCDRequest &rq = pg.rq;
    const uint64_t pixels = uint64_t(cw) * uint64_t(ch);
    // One memset will do only when every colour component has the same value; otherwise the
    // background is laid down pixel by pixel.
    if (pg.P == 1 || (rq.backR == rq.backG && rq.backG == rq.backB)) {
        std::memset(img->get(), pg.P == 1 ? rq.backGray : rq.backR, size_t(pixels * uint64_t(bytes)));
    } else {
        const std::array<uint8_t, 4> px = colourBackground(pg, rq.backR, rq.backG, rq.backB);
        for (uint64_t k = 0; k < pixels; ++k)
            std::memcpy(img->get() + k * uint64_t(bytes), px.data(), size_t(bytes));
    }
    DeskewCut cut = documentCut(pg, 0);
    // The box of document 0 gives way to the full frame; the angle and background from documentCut
    // stay.
    cut.str_x = 0, cut.str_y = 0, cut.end_x = int32_t(cw), cut.end_y = int32_t(ch);
    MCDDeskewOnly(cut, offX, offY, img->get());
    *w = uint64_t(cw), *h = uint64_t(ch);
    return true;
}

// Returns the unturned page as the single result. The old store is released first, and the new
// lists are filled locally before they move in, so a failed allocation leaves no half-filled
// result behind.
int pageAsItIs(Page &pg)
{
    MCDStore &s = pg.store;
    MCDReleaseStore(s);
    ResultLists lists;
    if (const int r = allocateResultLists(pg, 1, &lists); r != kOk)
        return r;
    const uint64_t bytes = uint64_t(pg.Q) * pg.rq.xsize * pg.rq.ysize;
    Block<uint8_t> copy;
    if (!copy.allocate(bytes))
        return failMemory(pg, "Memory allocate fail (*(*pOutImage)) ! ");
    // A copy is needed because the store frees its images, while the page belongs to the request.
    std::memcpy(copy.get(), pg.rq.page, bytes);
    lists.widths[0] = pg.rq.xsize;
    lists.heights[0] = pg.rq.ysize;
    lists.images[0] = copy.release();
    lists.moveTo(s);
    s.DocOutNumber = 1;
    // Dumped before the fixed-size step, so the dump is called with the page's own dimensions.
    dumpStoreResult(pg, 0, s.pOutImage[0], pg.rq.xsize, pg.rq.ysize);
    const int r = fixedSizeStep(pg, false);
    if (r != kOk)
        return r;
    pg.docs.reset();
    logMessage(pg, "Success (Single doc. deskew only & angle=0) ! ");
    return kOk;
}

// Turns the finished images and moves them into the store. The arrays need at least DocOutNumber
// entries, and the blocks in images are used up along the way.
int storeTurned(Page &pg, Block<uint8_t> *images, const uint64_t *w, const uint64_t *h, const Turn *turns)
{
    MCDStore &s = pg.store;
    const int32_t n = s.DocOutNumber;
    constexpr ResultListTexts kTexts = {"Memory allocate fail", "Memory allocate fail", "Memory allocate fail"};
    ResultLists lists;
    if (const int r = allocateResultLists(pg, uint64_t(n), &lists, kTexts); r != kOk)
        return r;
    const int bytes = pg.Q;
    std::vector<Block<uint8_t>> turned(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        if (turns[i] == Turn::None) {
            // An image that needs no turn changes owner without being copied.
            turned[size_t(i)] = std::move(images[i]);
            lists.widths[uint64_t(i)] = w[i], lists.heights[uint64_t(i)] = h[i];
            continue;
        }
        if (!turned[size_t(i)].allocate(w[i] * h[i] * uint64_t(bytes)))
            return failMemory(pg, "Memory allocate fail");
        turnCopy(images[i].get(), w[i], h[i], bytes, turns[i], turned[size_t(i)].get(), &lists.widths[uint64_t(i)],
                 &lists.heights[uint64_t(i)]);
        // Freed as soon as its turned copy exists, so both versions of an image are held for only
        // one document at a time.
        images[i].reset();
    }
    // Ownership passes to the lists only after all allocations have succeeded. Until then the
    // vector frees the images on an early return.
    for (int32_t i = 0; i < n; ++i) {
        lists.images[uint64_t(i)] = turned[size_t(i)].release();
        MDBG(1, "", "", "\n[%s:%d] \n%s width: %d \n%s height: %d \n", "MultiCropDeskew", __LINE__, resultSizeLabel(i),
             int(lists.widths[uint64_t(i)]), resultSizeLabel(i), int(lists.heights[uint64_t(i)]));
        dumpStoreResult(pg, i, lists.images[uint64_t(i)], lists.widths[uint64_t(i)], lists.heights[uint64_t(i)]);
    }
    // closingStep receives only pg, so the results have to be in the store before it runs.
    lists.moveTo(s);
    return closingStep(pg);
}

} // namespace lv::mcd
