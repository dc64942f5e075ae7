// Corner fill of a card-size document and its facade.
#include "cropdeskew/engine/corner_fill.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/corners.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/image_facade.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Fills the corners of a card-size image with a given colour where a corner is detected.
// LVFillCorner works in place: it settles one working resolution, turns the corner ranges into
// pixel sizes, drops corners on edges that are dark throughout, measures a profile for each
// remaining corner, decides which to fill from all four together, and fills along those profiles.
// CornerRun carries the state between these steps, so their order matters. cdcFillCorner wraps
// this for callers with a source image: it builds a destination, derives the corner ranges from
// edge ranges, and runs the fill on that destination.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;
constexpr uint32_t kLogLib = 0x80000003;

using lv::cdc::rnd;

// The values index the four-element arrays of CornerRun and must keep the order in which
// cornerGeometry lists the ranges and origins.
enum Corner {
    kTopLeft,
    kTopRight,
    kBottomLeft,
    kBottomRight
};

// The working resolution of a card, or 0 with the result to return.
int cardDpi(int32_t w, int32_t h, int32_t rx, int32_t ry, int *sizeResult)
{
    if (rx >= 50 && ry >= 50) {
        const double a = double(w) / rx, b = double(h) / ry;
        const double lng = std::max(a, b), shrt = std::min(a, b);
        // The sides are compared as long and short, so a card passes in either orientation. At 300
        // dpi an image of 1011 by 638 measures 3.37 by 2.13 inches and passes.
        if (std::fabs(lng - 3.37) < 0.48 && std::fabs(shrt - 2.125) < 0.48) {
            *sizeResult = 1;
            if (rx == ry)
                return rx;
            // Resolutions less than 10% apart are averaged into one: 300 and 320 give 310. A wider
            // gap is refused, because the later steps use a single dpi for both directions.
            if (double(std::max(rx, ry)) / std::min(rx, ry) < 1.1)
                return (rx + ry + 1) / 2;
            LVLOG(kLogError, "Error!! Unsupport document. ResolutionX != ResolutionY.\n");
            *sizeResult = lv::cdc::kCdcNotSupported;
            return 0;
        }
    }
    LVLOG(kLogError, "Warning!! Unsupported document size.\n");
    // Without a usable size in inches the shape alone decides. The ratio is 3.37 / 2.125, and
    // 5.495 is the sum of those two sides, so 674 by 425 pixels gives 1099 / 5.495 = 200 dpi. The
    // result 2 records that the size was not confirmed.
    const double ratio = double(std::max(w, h)) / std::min(w, h);
    if (std::fabs(1 - ratio / 1.5858823529411765) < 0.12) {
        *sizeResult = 2;
        return rnd((w + h) / 5.495);
    }
    *sizeResult = 2;
    return 0;
}

} // namespace

namespace {

// The corners of one card, step to step: which are on, their sizes and
// geometry, the profiles measured and what was found.
struct CornerRun {
    int nType = 0;
    int nChannels = 1;
    int order[4] = {0, 0, 0, 0};
    int32_t nWidth = 0, nHeight = 0, dpi = 0;
    // A corner is on while it is still a candidate, detected once its profile has been measured
    // and accepted, and checked when it has the asked shape. An off corner starts as checked, but
    // it is not counted, since only detected corners are.
    int32_t size[4] = {0, 0, 0, 0}, on[4] = {0, 0, 0, 0}, checked[4] = {0, 0, 0, 0};
    int32_t detected[4] = {0, 0, 0, 0};
    int32_t largest = 0, margin = 0;
    // Origin is the corner's own pixel, and both steps lead from it into the image. This lets the
    // same detection and fill code serve all four corners without knowing which one it has.
    struct Geometry {
        uint8_t *origin;
        ptrdiff_t along, into;
    } geo[4] = {};
    // One block holds four profiles and one filter, each stride long. The accessors point margin
    // entries into their part, so indexes down to -margin stay inside it. They are valid only
    // after the block has been allocated.
    std::vector<int32_t> work;
    size_t stride = 0;

    int32_t *profile(int c) { return work.data() + size_t(c) * stride + margin; }
    int32_t *filter() { return work.data() + 4 * stride + margin; }
};

// The fill colour in the image's channel order (its luminance for gray).
void fillPixel(const CornerRun &k, const int64_t *pFill, uint8_t fill[4])
{
    auto byte = [](int64_t v) { return uint8_t(std::clamp<int64_t>(v, 0, 255)); };
    if (k.nChannels == 1) {
        fill[0] = byte(rnd(0.299 * double(pFill[0]) + 0.587 * double(pFill[1]) + 0.114 * double(pFill[2])));
    } else {
        fill[k.order[0]] = byte(pFill[0]);
        fill[k.order[1]] = byte(pFill[1]);
        fill[k.order[2]] = byte(pFill[2]);
        // A 4-channel image reads a fourth value from pFill, so the caller must supply four;
        // cdcFillCorner passes 0 there.
        if (k.nChannels == 4)
            fill[k.order[3]] = byte(pFill[3]);
    }
}

// Corner sizes, the corners that are on, and the geometry of each.
void cornerGeometry(CornerRun &k, const lv::cdc::CornerRanges &corners, uint8_t *pImage, int32_t nBytesPerLine)
{
    const double ranges[4] = {corners.dTopLeft, corners.dTopRight, corners.dBottomLeft, corners.dBottomRight};
    const int32_t dpi = k.dpi;
    for (int c = 0; c < 4; ++c) {
        k.size[c] = rnd(dpi * std::max(ranges[c], 0.0));
        if (k.size[c] < 1) {
            k.size[c] = 0;
            k.on[c] = 0;
            k.checked[c] = 1;
        } else {
            // A corner that is on covers at least 0.08 inch and at most one inch. At 300 dpi a
            // range of 0.02 inch grows from 6 to 24 pixels, and one of 2 inches is cut to 300.
            k.size[c] = std::clamp(k.size[c], rnd(0.08 * dpi), rnd(double(dpi)));
            k.on[c] = 1;
            k.checked[c] = 0;
        }
        k.largest = std::max(k.largest, k.size[c]);
    }
    k.margin = std::max(rnd(0.4 * dpi), 8);
    const ptrdiff_t ch = k.nChannels, bpl = nBytesPerLine;
    uint8_t *const last = pImage + ptrdiff_t(k.nHeight - 1) * bpl;
    // The right corners step left and the bottom corners step up, hence the negative steps.
    k.geo[0] = {pImage, ch, bpl};
    k.geo[1] = {pImage + (k.nWidth - 1) * ch, -ch, bpl};
    k.geo[2] = {last, ch, -bpl};
    k.geo[3] = {last + (k.nWidth - 1) * ch, -ch, -bpl};
}

/* Edges dark along their whole length: the card was cut into the backing
 * there, and its corners are not corners of the card. Returns 1 or the
 * check's failure. */
int offCutEdges(CornerRun &k, const uint8_t *pImage, int32_t nBytesPerLine)
{
    const ptrdiff_t ch = k.nChannels, bpl = nBytesPerLine;
    const int32_t nWidth = k.nWidth, nHeight = k.nHeight;
    const uint8_t *last = pImage + ptrdiff_t(nHeight - 1) * bpl;
    struct Edge {
        int a, b;
        const uint8_t *origin;
        int32_t extent, length;
        ptrdiff_t lineStep, sampleStep;
    } edges[4] = {
        {kTopLeft, kTopRight, pImage, nHeight, nWidth, bpl, ch},
        {kBottomLeft, kBottomRight, last, nHeight, nWidth, -bpl, ch},
        {kTopLeft, kBottomLeft, pImage, nWidth, nHeight, ch, bpl},
        {kTopRight, kBottomRight, pImage + (nWidth - 1) * ch, nWidth, nHeight, -ch, bpl},
    };
    for (const Edge &e : edges) {
        // The strip examined is as deep as the larger of the edge's two corners. An edge is passed
        // over when that depth reaches across the whole image or both its corners are already off.
        const int32_t depth = std::max(k.size[e.a], k.size[e.b]);
        if (depth < e.extent && (k.on[e.a] != 0 || k.on[e.b] != 0)) {
            // The check works on copies, which are stored only after it succeeds. Each corner
            // belongs to two edges, so what the top and bottom edges decide is what the left and
            // right edges start from.
            int32_t x = k.on[e.a], y = k.on[e.b];
            const CornerWalk lines = {e.origin, k.nChannels, k.order, e.length, depth, e.sampleStep, e.lineStep};
            const int r = cdcCheckBorderColor(&x, &y, lines, {0.8, rnd(0.9 * depth), rnd(0.85 * e.length)});
            if (r < 1)
                return r;
            k.on[e.a] = x;
            k.on[e.b] = y;
        }
    }
    return 1;
}

/* Which detected corners are filled: all without a shape test; with one,
 * all when three or more have the shape, the two that have it unless they
 * lie diagonally. *result takes each step's result; false on a failure. */
bool cornersToFill(CornerRun &k, bool fill4[4], int *result)
{
    const int32_t dpi = k.dpi, margin = k.margin;
    if (k.nType == 0) {
        for (int c = 0; c < 4; ++c)
            fill4[c] = k.detected[c] != 0;
        return true;
    }
    const int32_t least = rnd(0.04 * dpi), small = rnd(0.01 * dpi), shift = std::min(rnd(0.06 * dpi), margin);
    int count = 0;
    for (int c = 0; c < 4; ++c) {
        if (k.detected[c] == 0)
            continue;
        // All corners share one filter buffer, and the filter depends on the corner's size, so it
        // is rebuilt for each corner and used at once.
        int r = cdcCreateCornerFilter(k.nType, k.filter(), k.profile(c), k.size[c], margin, k.size[c], least, least);
        if (r == 1)
            r = cdcCheckCorner(&k.checked[c], k.nType, k.profile(c), k.size[c], k.size[c], k.filter(),
                               {1.0, small, small, shift, shift, small, small, 70, 80});
        *result = r;
        if (r < 1)
            return false;
        count += k.checked[c] != 0;
    }
    // Three matching corners vouch for the card's shape, so a detected fourth is filled even if
    // its own test failed. With one match or none, nothing is filled.
    if (count >= 3) {
        LVLOG(kLogError, "Warning!!Fill all corners. nHasCheckedCornerCount=%d\n", count);
        for (int c = 0; c < 4; ++c)
            fill4[c] = k.detected[c] != 0;
    } else if (count == 2) {
        // With all four corners on, matches at top left and bottom right only make both
        // comparisons equal, and neither is filled. Matches at top left and top right differ from
        // the corners opposite them, and both are filled.
        const bool diagonal = (k.checked[kTopLeft] != 0) == (k.checked[kBottomRight] != 0) &&
                              (k.checked[kTopRight] != 0) == (k.checked[kBottomLeft] != 0);
        for (int c = 0; c < 4 && !diagonal; ++c)
            fill4[c] = k.detected[c] != 0 && k.on[c] != 0 && k.checked[c] != 0;
    }
    return true;
}

} // namespace

int LVFillCorner(int nType, int nFillFixedShape, const lv::MutableImageView &image,
                 const lv::cdc::CornerRanges &corners, const int64_t *pFill)
{
    uint8_t *pImage = image.pixels;
    // Depths that are not a multiple of 8 pass through unchanged and fail the test for 8 bits
    // below. A depth of 16 passes that test but gives 2 channels, which is refused as well.
    const int nBitsPerChannel = image.bitsPerPixel % 8 == 0 ? 8 : image.bitsPerPixel;
    const int nChannels = image.bitsPerPixel / 8, nChannelSeq = image.channelOrder;
    const int32_t nWidth = int32_t(image.width), nHeight = int32_t(image.height);
    const int32_t nBytesPerLine = int32_t(image.stride);
    const int32_t nResolutionX = image.xResolution, nResolutionY = image.yResolution;
    LVLOG(kLogLib, "In\n");
    if (nType < 0 || nType > 2 || pImage == nullptr || pFill == nullptr || nWidth < 1 || nHeight < 1 ||
        nBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    if (nBitsPerChannel != 8 || nChannelSeq < 0 || nChannelSeq > 5 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4)) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcNotSupported;
    }
    if (nBytesPerLine < int64_t(nWidth) * nChannels) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    int result = 1;
    const int32_t dpi = cardDpi(nWidth, nHeight, nResolutionX, nResolutionY, &result);
    if (result < 1)
        return result;
    // This also catches the 0 that cardDpi returns for a shape unlike a card. The result is 2 and
    // the image stays as it was.
    if (dpi < 50) {
        LVLOG(kLogError, "Warning!! Unsupported document size.\n");
        return 2;
    }
    if (double(nWidth) / dpi < 1.6 || double(nHeight) / dpi < 1.6) {
        LVLOG(kLogError, "Warning!! Unsupport document.\n");
        return 2;
    }
    CornerRun k;
    k.nType = nType;
    k.nChannels = nChannels;
    k.nWidth = nWidth;
    k.nHeight = nHeight;
    k.dpi = dpi;
    // The channel order must be known before fillPixel places the colour and before the edge check
    // reads pixels.
    if (cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), k.order) != 1)
        return lv::cdc::kCdcNotSupported;
    uint8_t fill[4] = {0, 0, 0, 0};
    fillPixel(k, pFill, fill);
    cornerGeometry(k, corners, pImage, nBytesPerLine);
    if (const int r = offCutEdges(k, pImage, nBytesPerLine); r < 1)
        return r;
    // Corners can be off because their range was 0 or because the edge check dropped them. With
    // none left there is nothing to measure, and the work block is not allocated.
    if (k.on[0] == 0 && k.on[1] == 0 && k.on[2] == 0 && k.on[3] == 0) {
        LVLOG(kLogError, "Warning!! Detect corner range is set to 0.\n");
        return result;
    }

    // Each part has margin entries before index 0 and the largest corner plus two margins after
    // it. At 300 dpi the margin is 120, so a largest corner of 150 gives a stride of 510 and a
    // block of 2550 entries.
    k.stride = size_t(k.largest) + 3 * size_t(k.margin);
    try {
        k.work.assign(k.stride * 5, 0);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(k.stride * 5 * sizeof(int32_t)));
        return lv::cdc::kCdcLowMemory;
    }
    // All corners are measured before the first is filled, because cornersToFill judges them
    // together.
    for (int c = 0; c < 4; ++c) {
        if (k.on[c] == 0)
            continue;
        const CornerWalk corner = {k.geo[c].origin, nChannels,     k.order, nWidth, nHeight,
                                   k.geo[c].along,  k.geo[c].into, dpi,     dpi};
        const int r = cdcDetectCornerOfImage(&k.detected[c], nType, k.profile(c), corner,
                                             {k.size[c], k.margin, k.size[c], k.margin});
        if (r < 1)
            return r;
        result = r;
    }
    bool fill4[4] = {false, false, false, false};
    if (!cornersToFill(k, fill4, &result))
        return result;
    for (int c = 0; c < 4; ++c) {
        if (!fill4[c])
            continue;
        if (nFillFixedShape != 0) {
            LVLOG(kLogError, "Warning!!Not support mode. lDoFillFixedShape=%d\n", nFillFixedShape);
            continue;
        }
        const int r = cdcFillCornerOfImage(k.profile(c), k.geo[c].origin, nChannels, nWidth, nHeight, k.geo[c].along,
                                           k.geo[c].into, k.size[c], fill, std::min(rnd(0.005 * dpi), k.margin));
        // Corners filled before a failure stay filled in the image, so a caller should not use it
        // after a result below 1.
        if (r < 1)
            return r;
        result = r;
    }
    LVLOG(kLogLib, "MSGOut: %d\n", result);
    return result;
}

long cdcFillCorner(const lv::ImageView &src, const lv::cdc::CornerFillRequest &request,
                   const lv::cdc::DestinationFormat &format, uint8_t **pDst, long *plStatus)
{
    const uint8_t *pSrc = src.pixels;
    const long lWidth = long(src.width), lHeight = long(src.height);
    const long lType = request.lType;
    const uint8_t byFillR = request.byFillR, byFillG = request.byFillG, byFillB = request.byFillB;
    LVLOG(kLogEntry, "In: lType=%ld, lWidth=%ld, lHeight=%ld\n", lType, lWidth, lHeight);
    // The status pointer is tested first, since all later failures report through it.
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc == nullptr || pDst == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    lv::cdc::ImageDescription d =
        lv::cdc::describeSource(pSrc, src.bitsPerPixel, src.channelOrder, format.lDstChannelSeq, lWidth, lHeight,
                                long(src.stride), format.lDoSetDstBytesPerLine, format.lSetDstBytesPerLine);
    d.resX = src.xResolution;
    d.resY = src.yResolution;
    lv::cdc::FacadeCode code;
    long dstBits = 0;
    if (!lv::cdc::checkDescription(d, &dstBits, &code)) {
        *plStatus = code.status;
        return code.result;
    }
    lv::cdc::DestinationImage dst;
    if (!dst.build(pDst, d, dstBits, 0, 0, lWidth, lHeight, &code)) {
        *plStatus = code.status;
        return code.result;
    }
    int64_t fill[4] = {byFillR, byFillG, byFillB, 0};
    // Gray goes into all three colour values because LVFillCorner weights them again, and the
    // weights add up to 1. The colour 200, 100, 50 becomes 124 here and is still 124 after the
    // second weighting.
    if (dstBits == 8) {
        const int64_t gray = std::clamp<int64_t>(rnd(0.299 * byFillR + 0.587 * byFillG + 0.114 * byFillB), 0, 255);
        fill[0] = fill[1] = fill[2] = gray;
    }
    const double top = std::max(request.dEdgeFill_Top, 0.0), bottom = std::max(request.dEdgeFill_Bottom, 0.0);
    const double left = std::max(request.dEdgeFill_Left, 0.0), right = std::max(request.dEdgeFill_Right, 0.0);
    // A corner takes the larger range of the two edges that meet in it. With top 0.1, left 0.3 and
    // the others 0, the top left and bottom left get 0.3, the top right 0.1 and the bottom right
    // 0.
    const double tl = std::max(top, left), tr = std::max(top, right), bl = std::max(bottom, left),
                 br = std::max(bottom, right);
    // No range at all counts as success: the caller gets the destination as it was built, without
    // a fill.
    if (tl == 0 && tr == 0 && bl == 0 && br == 0) {
        LVLOG(kLogError, "Warning!! Detect corner range is set to 0.\n");
        *plStatus = SS_OK;
        return LV_OK;
    }
    const lv::MutableImageView out = dst.view(lWidth, lHeight, format.lDstChannelSeq, src);
    const int r = LVFillCorner(int(lType), request.lFillFixedShape != 0 ? 1 : 0, out, {tl, tr, bl, br}, fill);
    code = lv::cdc::facadeCodeOf(r);
    // Only a negative code gives up the destination, so a partly filled image is not handed out
    // with a failure.
    if (code.result < 0)
        dst.release();
    *plStatus = code.status;
    LVLOG(kLogEntry, "MSGOut: %ld\n", code.result);
    return code.result;
}
