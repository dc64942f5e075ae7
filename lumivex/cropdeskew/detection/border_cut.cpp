// Dark bands inside a document's edges: a band of rows along each edge
// line, opened to drop stray dots, measured row by row into the document.
#include "cropdeskew/detection/border_cut.h"
#include "cropdeskew/detection/rounding.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "cropdeskew/detection/view_fields.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

using lv::cdc::kCdcBadValue;
using lv::cdc::kCdcLowMemory;
using lv::cdc::kCdcNotSupported;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;
constexpr double kDegToRad = 0.01745329;
// Marks a cell with no sample behind it. It is nonzero, so an erosion does not eat dark cells
// beside the image edge, and its bit stays apart from the dark value 1, so OR-ed cells can read
// 0x81. The later row tests tell the three nonzero values apart.
constexpr int32_t kOutside = 0x80;

using lv::cdc::rnd;

int32_t wrongArg()
{
    LVLOG(kLogError, "Error!! Wrong arg.\n");
    return kCdcBadValue;
}

// Longest run over [from, to) of positions whose value passes `keep`.
template <typename Keep>
int32_t longestRun(const int32_t *row, int32_t from, int32_t to, Keep keep, int32_t *count = nullptr)
{
    // `count` receives the total of passing positions over the whole range, not the length of the
    // best run; an empty range gives 0 for both.
    int32_t best = 0, run = 0, n = 0;
    for (int32_t l = from; l < to; ++l) {
        if (keep(row[l])) {
            ++n;
            best = std::max(best, ++run);
        } else {
            run = 0;
        }
    }
    if (count != nullptr)
        *count = n;
    return best;
}

} // namespace

// Builds a map of dark, light and outside cells along one edge, cleans it with cross-shaped
// passes, then counts dark rows inward from nDepthStart until the first row that fails. A result
// of 1 comes with *pnCutLength set, except that an empty range accepts a null pointer; argument
// and memory errors leave it as the caller had it.
int32_t cdcCutBorderIndep(int nSide, int32_t *pnCutLength, const BorderBand &band, const BorderCutRule &rule)
{
    const uint8_t *pImage = band.pImage;
    const int32_t nAlongRef = band.nAlongRef, nAcrossRef = band.nAcrossRef, nStart = band.nStart, nEnd = band.nEnd;
    const double dAngle = band.dAngle;
    const int32_t nDepthStart = band.nDepthStart;
    const int nDepthStep = band.nDepthStep;
    const ptrdiff_t nStepAlong = band.nStepAlong, nStepAcross = band.nStepAcross;
    const int32_t nAlongLength = band.nAlongLength, nBandDepth = band.nBandDepth, nAcrossLength = band.nAcrossLength;
    const int32_t nCloseCount = rule.nCloseCount, nOpenCount = rule.nOpenCount;
    const int32_t nRunThreshold = rule.nRunThreshold, nDarkCountThreshold = rule.nDarkCountThreshold;
    const double t = std::sin(dAngle * -kDegToRad) / std::cos(dAngle * -kDegToRad);
    // Keeps the shift below at one bit or more, since the rounding half is 1 << (g - 1).
    const int g = std::clamp(band.nFixedBits, 1, 30);
    // Slope of the edge line in g-bit fixed point. With g = 12 and dAngle = -2, t is 0.0349 and h
    // is 143.
    const int64_t h = rnd(double(int64_t(1) << g) * t);
    // Tested before the pointers, so an empty range is a success with cut 0 whatever the other
    // arguments hold.
    if (nEnd <= nStart) {
        LVLOG(kLogDetail, "Small image. Skip the procedure.\n");
        if (pnCutLength != nullptr)
            *pnCutLength = 0;
        return 1;
    }
    if (pnCutLength == nullptr || pImage == nullptr || nSide < 0 || nSide > 3 || nStepAlong == 0 || nStepAcross == 0 ||
        nAlongLength < 1 || nBandDepth < 1 || nAcrossLength < 1 || nOpenCount < nCloseCount || nCloseCount < 0 ||
        nAcrossLength <= nBandDepth)
        return wrongArg();
    // A margin of nOpenCount cells on each side lets the passes read four neighbours without
    // bounds tests. When nOpenCount is 0 there is no margin, but nCloseCount is then 0 too and no
    // pass runs.
    const int32_t o = nOpenCount, cols = nAlongLength + 2 * o, rows = nBandDepth + 2 * o;
    std::vector<int32_t> map, copy;
    std::vector<int64_t> offset;
    try {
        map.assign(size_t(rows) * size_t(cols), kOutside);
        offset.resize(size_t(nAlongLength));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(rows) * cols * 4));
        return kCdcLowMemory;
    }
    // Across coordinate of the edge line at each position, rounded by the added half. With h = 143
    // and g = 12, a position 100 past nAlongRef lies (2048 + 14300) >> 12 = 3 pixels further
    // across.
    for (int32_t l = 0; l < nAlongLength; ++l)
        offset[size_t(l)] = nAcrossRef + (((int64_t(1) << (g - 1)) + int64_t(l - nAlongRef) * h) >> g);
    // Band row k, position l (l may lie in the margins).
    const auto at = [&](int32_t k, int32_t l) -> int32_t & { return map[size_t(o + k) * cols + size_t(o + l)]; };
    // Positions outside this clipped range keep kOutside in the map, just like those whose depth
    // leaves the image.
    const int32_t from = std::max(nStart, 0), to = std::min(nEnd, nAlongLength);
    for (int32_t k = 0; k < nBandDepth; ++k)
        for (int32_t l = from; l < to; ++l) {
            // nDepthStep is the inward direction: +1 where the document lies at higher
            // coordinates, -1 for the right and bottom edges.
            const int64_t j = offset[size_t(l)] + int64_t(k) * nDepthStep;
            if (j >= 0 && j < nAcrossLength)
                at(k, l) = pImage[l * nStepAlong + j * nStepAcross] < 101 ? 1 : 0;
        }
    if (nCloseCount > 0 || nOpenCount > 0) {
        try {
            // Sized once here so that the assignment at the start of each pass reuses the storage,
            // and running out of memory is caught in this place.
            copy.resize(map.size());
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(map.size() * 4));
            return kCdcLowMemory;
        }
        // A cross of five cells, and cells outside the image that take part
        // as such: no rectangle of the shared morphology fits.
        const auto pass = [&](bool dilate) {
            // Neighbours are read from the snapshot, so a cell changed in this pass cannot
            // influence the next one. The margin cells are not rewritten and stay kOutside.
            copy = map;
            for (int32_t k = 0; k < nBandDepth; ++k)
                for (int32_t l = 0; l < nAlongLength; ++l) {
                    const size_t c = size_t(o + k) * cols + size_t(o + l);
                    const int32_t v[5] = {copy[c], copy[c - 1], copy[c + 1], copy[c - cols], copy[c + cols]};
                    const int32_t any = v[0] | v[1] | v[2] | v[3] | v[4];
                    const bool all = v[0] != 0 && v[1] != 0 && v[2] != 0 && v[3] != 0 && v[4] != 0;
                    // Dilation ORs the five cells; erosion keeps that OR if none of them is zero,
                    // else clears the cell. A dark 1 with one outside neighbour and three dark
                    // ones erodes to 0x81 and survives, while a single dark dot among light cells
                    // becomes 0.
                    map[c] = dilate ? any : (all ? any : 0);
                }
        };
        // Closing (dilate, then erode) must come before opening (erode, then dilate): it bridges
        // small gaps that the opening would otherwise widen until the band falls apart.
        // cdcCutDarkBorder asks for no closing, just the opening.
        for (int32_t i = 0; i < nCloseCount; ++i)
            pass(true);
        for (int32_t i = 0; i < nCloseCount; ++i)
            pass(false);
        for (int32_t i = 0; i < nOpenCount; ++i)
            pass(false);
        // These dilations also carry the outside mark inward, one cell a pass, so light cells
        // within nOpenCount cells of the margin end up nonzero and pass as dark in the row test
        // below.
        for (int32_t i = 0; i < nOpenCount; ++i)
            pass(true);
    }
    // Positions beyond the map's margins read as outside.
    const int32_t span = nEnd - nStart;
    std::vector<int32_t> line;
    try {
        line.assign(size_t(span), kOutside);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(span) * 4));
        return kCdcLowMemory;
    }
    // Returns a pointer into the one shared buffer, so a row must be used before the next call
    // overwrites it. Index 0 is position nStart, which may be negative.
    const auto bandRow = [&](int32_t k) {
        std::fill(line.begin(), line.end(), kOutside);
        for (int32_t l = std::max(nStart, -o); l < std::min(nEnd, nAlongLength + o); ++l)
            line[size_t(l - nStart)] = at(k, l);
        return line.data();
    };
    // Counts band rows that hold a long enough run of light or purely outside cells. If there are
    // too few, the band is dark nearly throughout, so no document shows behind the darkness and
    // nothing is cut. A limit below 1 turns the test off.
    if (rule.nMinContentRows >= 1) {
        int32_t content = 0;
        for (int32_t k = nBandDepth - 1; k >= nDepthStart && k >= 0; --k)
            if (longestRun(bandRow(k), 0, span, [](int32_t v) { return v == 0 || v == kOutside; }) >= nRunThreshold)
                ++content;
        if (content < rule.nMinContentRows) {
            *pnCutLength = 0;
            LVLOG(kLogDetail, "pnCutLength[0]: %d\n", 0);
            return 1;
        }
    }
    // n counts the unbroken dark rows, m remembers the last of them whose total of dark cells also
    // reached nDarkCountThreshold. With 8 rows passing and the fifth the last wide one, n = 8 and
    // m = 5.
    int32_t n = 0, m = 0;
    for (int32_t k = std::max(nDepthStart, 0); k < nBandDepth; ++k) {
        int32_t count = 0;
        if (longestRun(
                bandRow(k), 0, span, [](int32_t v) { return (v & 0x81) != 0; }, &count) < nRunThreshold)
            break;
        ++n;
        if (count >= nDarkCountThreshold)
            m = n;
    }
    // Wide rows decide if there were any; otherwise the run of rows counts in full.
    const int32_t d = m > 0 ? m : n;
    int32_t x = 0;
    // Turns the row count into a depth from the edge line, adding the skipped rows and taking off
    // one and the opening's reach. With d = 5, nDepthStart = 11 and nOpenCount = 2, x goes 16, 15,
    // 13. No dark row at the start means no cut.
    if (d > 0 && nDepthStart < nBandDepth) {
        x = d + nDepthStart;
        if (x > 0) {
            --x;
            if (x >= nOpenCount)
                x -= nOpenCount;
        }
    }
    *pnCutLength = std::min(x, rule.nMaxCut);
    LVLOG(kLogDetail, "pnCutLength[0]: %d\n", *pnCutLength);
    return 1;
}

// Checks the input, reduces colour to luminance, lays one band along each chosen edge and lets
// cdcCutBorderIndep measure it. The four sizes are gathered locally and handed out at the end, so
// results other than 1 leave pnDoCutSize untouched. Sides not chosen get 0.
int32_t cdcCutDarkBorder(const lv::ImageView &image, int nBitsPerChannel, int nDoSelectSide, double dAngle,
                         const int32_t *pnBorderPosX, const int32_t *pnBorderPosY, const int32_t *pnDoCutSide,
                         int32_t *pnDoCutSize, int nFixedBits)
{
    const auto [pImage, nChannels, nChannelSeq, nWidth, nHeight, nBytesPerLine, nResolutionX, nResolutionY] =
        lv::cdc::viewFields(image, nBitsPerChannel);
    if (pnDoCutSize == nullptr || (nDoSelectSide != 0 && pnDoCutSide == nullptr) || pnBorderPosX == nullptr ||
        pnBorderPosY == nullptr)
        return wrongArg();
    if (nBitsPerChannel != 8 || (nChannels != 1 && nChannels != 3 && nChannels != 4) || nResolutionX < 50 ||
        nResolutionY < 50 || nChannelSeq < 0 || nChannelSeq > 5) {
        LVLOG(kLogError, "Warning!! Not support values.\n");
        return kCdcNotSupported;
    }
    const int32_t *X = pnBorderPosX, *Y = pnBorderPosY;
    const double rx = nResolutionX, ry = nResolutionY;
    // Width comes from the right and left points, height from the bottom and top ones; below 0.8
    // inch, 240 pixels at 300 dpi, the document is refused with 2.
    const int32_t docW = X[2] - X[1], docH = Y[3] - Y[0];
    if (pImage == nullptr || nWidth < 1 || nHeight < 1 || docW < rnd(0.8 * rx) || docH < rnd(0.8 * ry)) {
        LVLOG(kLogError, "Warning!! Too small document.\n");
        return 2;
    }
    // A row shorter than its pixels would be read past its end.
    if (int64_t(nWidth) * nChannels > nBytesPerLine)
        return wrongArg();
    bool doSide[4];
    for (int i = 0; i < 4; ++i)
        doSide[i] = nDoSelectSide == 0 || pnDoCutSide[i] != 0;
    struct Class {
        int32_t run, dark, margin;
    };
    // Run and count limits and the distance kept from the corners, by document size. At 300 dpi a
    // width below 1500 gives 210, 540 and 90 pixels, a larger one 450, 1200 and 240.
    const auto sizeClass = [](int32_t size, double res, double big) {
        return size < rnd(big * res) ? Class{rnd(0.7 * res), rnd(1.8 * res), rnd(0.3 * res)}
                                     : Class{rnd(1.5 * res), rnd(4.0 * res), rnd(0.8 * res)};
    };
    const Class wc = sizeClass(docW, rx, 5.0), hc = sizeClass(docH, ry, 6.0);
    // Gray input is read in place. Colour input switches both the pointer and the row stride to a
    // packed plane, and lumBuf must live until the last band is measured.
    const uint8_t *lum = pImage;
    int32_t bpl = nBytesPerLine;
    std::vector<uint8_t> lumBuf;
    if (nChannels != 1) {
        int order[4];
        const int r = cdcGetRGBChannelSequence(nChannels, unsigned(nChannelSeq), order);
        if (r < 1)
            return r;
        try {
            lumBuf.resize(size_t(nWidth) * size_t(nHeight));
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size_t(nWidth) * nHeight));
            return kCdcLowMemory;
        }
        for (int32_t y = 0; y < nHeight; ++y) {
            const uint8_t *p = pImage + int64_t(y) * nBytesPerLine;
            uint8_t *d = &lumBuf[size_t(y) * nWidth];
            // The weights add up to 1023, so white gives 254 rather than 255.
            for (int32_t x = 0; x < nWidth; ++x, p += nChannels)
                d[x] = uint8_t(std::min(255, (306 * p[order[0]] + 601 * p[order[1]] + 116 * p[order[2]]) >> 10));
        }
        lum = lumBuf.data();
        bpl = nWidth;
    }
    const double s = std::sin(-dAngle * kDegToRad), c = std::cos(-dAngle * kDegToRad);
    const double cc = c * c, ss = s * s, sc = s * c;
    int32_t cut[4] = {0, 0, 0, 0};
    struct Side {
        int32_t along, across, start, end;
        double angle;
        int step;
        ptrdiff_t stepAlong, stepAcross;
        int32_t alongLength, acrossLength;
        double rd, ra;
        Class cls;
    };
    // Start and end are where the neighbouring edges, taken as perpendicular, meet this edge: the
    // foot of the perpendicular from their point, moved inward by the margin. At angle 0 with X[1]
    // = 100, X[2] = 2100 and 300 dpi the top band spans 340 to 1860. Left and right swap the axes,
    // which also flips the sign of the angle.
    const Side sides[4] = {
        {X[0], Y[0], rnd(X[1] * cc + X[0] * ss + (Y[1] - Y[0]) * sc) + wc.margin,
         rnd(X[2] * cc + X[0] * ss + (Y[2] - Y[0]) * sc) - wc.margin, dAngle, 1, 1, bpl, nWidth, nHeight, ry, rx, wc},
        {Y[1], X[1], rnd(Y[0] * cc + Y[1] * ss + (X[1] - X[0]) * sc) + hc.margin,
         rnd(Y[3] * cc + Y[1] * ss + (X[1] - X[3]) * sc) - hc.margin, -dAngle, 1, bpl, 1, nHeight, nWidth, rx, ry, hc},
        {Y[2], X[2], rnd(Y[0] * cc + Y[2] * ss + (X[2] - X[0]) * sc) + hc.margin,
         rnd(Y[3] * cc + Y[2] * ss + (X[2] - X[3]) * sc) - hc.margin, -dAngle, -1, bpl, 1, nHeight, nWidth, rx, ry, hc},
        {X[3], Y[3], rnd(X[1] * cc + X[3] * ss + (Y[1] - Y[3]) * sc) + wc.margin,
         rnd(X[2] * cc + X[3] * ss + (Y[2] - Y[3]) * sc) - wc.margin, dAngle, -1, 1, bpl, nWidth, nHeight, ry, rx, wc},
    };
    for (int i = 0; i < 4; ++i) {
        if (!doSide[i])
            continue;
        const Side &sd = sides[i];
        // Depths scale with the resolution across the edge (rd), the opening with the one along it
        // (ra). At 300 dpi the band is 120 rows deep, judged from row 11, and the cut is at most
        // 48.
        const BorderBand band{
            lum,     sd.along,     sd.across,     sd.start,       sd.angle,         sd.end,          rnd(0.036 * sd.rd),
            sd.step, sd.stepAlong, sd.stepAcross, sd.alongLength, rnd(0.4 * sd.rd), sd.acrossLength, nFixedBits};
        const BorderCutRule rule{0, rnd(0.008 * sd.ra), sd.cls.run, sd.cls.dark, rnd(0.16 * sd.rd), rnd(0.08 * sd.rd)};
        const int r = cdcCutBorderIndep(i, &cut[i], band, rule);
        if (r < 1)
            return r;
    }
    for (int i = 0; i < 4; ++i) {
        pnDoCutSize[i] = cut[i];
        LVLOG(kLogDetail, "pnDoCutSize[%d]: %d\n", i, cut[i]);
    }
    return 1;
}

// Adds to the votes already in pnVotes and does not clear them, so bands can be accumulated over
// several calls. Ten rows with the masked bits set in seven add 7 - 3 = 4 to a column.
int32_t cdcGetDataLine(int32_t *pnVotes, int32_t nCount, const uint8_t *pImage, int32_t nStartRow, int32_t nWidth,
                       int32_t nHeight, int32_t nPixelStep, int32_t nBytesPerLine, uint8_t byMask)
{
    if (pImage == nullptr || pnVotes == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    if (nWidth < 1 || nCount < 1)
        return 1;
    // Columns beyond the shorter of image and vote array are left alone.
    const int32_t cols = std::min(nWidth, nCount);
    for (int32_t y = 0; y < nHeight; ++y) {
        const uint8_t *row = pImage + int64_t(nStartRow + y) * nBytesPerLine;
        for (int32_t j = 0; j < cols; ++j)
            pnVotes[j] += (row[int64_t(j) * nPixelStep] & byMask) != 0 ? 1 : -1;
    }
    return 1;
}
