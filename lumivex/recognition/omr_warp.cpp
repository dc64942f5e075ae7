// The OMR cell warp: one grid cell of the corrected page filled from the
// scanned page, walked along its longest page edge, sampled bilinearly.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "frame/image_operation.h"
#include "lumivex/lvcodes.h"
#include "recognition/omr.h"

namespace {

// Fills a four-cornered cell of the output page from the matching four corners in the scanned
// image. warp finds the longest page edge of the cell and steps along it, and at each step
// walkSegment crosses to the opposite edge, moving the page and image positions together. Each
// page pixel it reaches gets a bilinear sample, through the fixed-point or the floating-point
// sampler that the two public functions choose. Pixels outside the output, or whose image position
// lies outside the scan, keep their old content.
struct PointD {
    double x, y;
};

PointD lerp(const OMRPOINT &a, const OMRPOINT &b, double s) { return {a.x + (b.x - a.x) * s, a.y + (b.y - a.y) * s}; }

// Squares are enough to compare edge lengths, so no root is taken.
int64_t squared(const OMRPOINT &a, const OMRPOINT &b)
{
    const int64_t dx = int64_t(a.x) - b.x, dy = int64_t(a.y) - b.y;
    return dx * dx + dy * dy;
}

using Sampler = void (*)(const lv::recog::OmrPage &src, int channels, double x, double y, uint8_t *out);

// x and y must not be negative, so that truncation finds the left and upper pixel, and y must be
// at most height - 2, because the row below is always read. walkSegment checks both.
void sampleFixed(const lv::recog::OmrPage &src, int channels, double x, double y, uint8_t *out)
{
    const int64_t xi = int64_t(x), yi = int64_t(y);
    // Each fraction has 12 bits, so the four weights add up to 2^24 and the shift by 24 below
    // undoes them. With fx = 1024, fy = 2048, one pixel of 100 at the upper left and 200
    // elsewhere, the sum is 162.5 and 162 is stored.
    const uint64_t fx = uint64_t((x - double(xi)) * 4096), fy = uint64_t((y - double(yi)) * 4096);
    // The right neighbour of the last column has no weight: read the
    // column itself rather than past the row.
    const int64_t xn = xi + 1 < src.width ? xi + 1 : xi;
    const uint8_t *r0 = src.pixels + yi * src.bytesPerLine, *r1 = r0 + src.bytesPerLine;
    // Pixels lie bytesPerPixel apart (4 for 32-bit pages), whatever the
    // channels written.
    const int64_t step = std::max<int64_t>(src.bytesPerPixel, channels);
    for (int c = 0; c < channels; ++c) {
        const uint64_t v = (4096 - fx) * (4096 - fy) * r0[xi * step + c] + fx * (4096 - fy) * r0[xn * step + c] +
                           (4096 - fx) * fy * r1[xi * step + c] + fx * fy * r1[xn * step + c];
        out[c] = uint8_t(v >> 24);
    }
}

void sampleFloat(const lv::recog::OmrPage &src, int channels, double x, double y, uint8_t *out)
{
    const int64_t xi = int64_t(x), yi = int64_t(y);
    const double fx = x - double(xi), fy = y - double(yi);
    const int64_t xn = xi + 1 < src.width ? xi + 1 : xi;
    const uint8_t *r0 = src.pixels + yi * src.bytesPerLine, *r1 = r0 + src.bytesPerLine;
    const int64_t step = std::max<int64_t>(src.bytesPerPixel, channels);
    for (int c = 0; c < channels; ++c) {
        const double p00 = r0[xi * step + c], p10 = r0[xn * step + c];
        const double p01 = r1[xi * step + c], p11 = r1[xn * step + c];
        // Both forms are the same in exact arithmetic but round in a different order. Since the
        // result is truncated, merging them could change a pixel by one level.
        const double v = channels == 1
                             ? (1 - fy) * (p10 * fx + (1 - fx) * p00) + (p11 * fx + (1 - fx) * p01) * fy
                             : p00 * (1 - fx) * (1 - fy) + p10 * fx * (1 - fy) + p01 * (1 - fx) * fy + p11 * fx * fy;
        out[c] = uint8_t(v);
    }
}

// Holds what stays the same for all segments of a cell. src is a reference, so the page must
// outlive the walk, and out has outWidth * channels bytes per row.
struct Walk {
    const lv::recog::OmrPage &src;
    int channels;
    uint8_t *out;
    int64_t outWidth, outHeight;
    Sampler sample;
};

// One segment from page point a (image a2) towards b (image b2), one
// page row (vertical) or column per step.
void walkSegment(const Walk &w, PointD a, PointD b, PointD a2, PointD b2, bool vertical, int sign)
{
    const double from = vertical ? a.y : a.x, to = vertical ? b.y : b.x;
    // The length along the walking direction. A segment that is empty or runs against sign is
    // skipped, which also keeps the divisions below away from zero.
    const double e = (to - from) * sign;
    if (!(e > 0))
        return;
    // Both ends are drawn, so there are steps + 1 pixels. From row 10 to 14 with image x from 100
    // to 108, e is 4, dix is 2, and rows 10 to 14 sample x at 100, 102, 104, 106 and 108.
    const int64_t steps = std::llabs(int64_t(std::floor(to)) - int64_t(std::floor(from)));
    const double dc = ((vertical ? b.x : b.y) - (vertical ? a.x : a.y)) / e;
    const double dix = (b2.x - a2.x) / e, diy = (b2.y - a2.y) / e;
    const int64_t base = int64_t(from + 0.5);
    double c = vertical ? a.x : a.y, ix = a2.x, iy = a2.y;
    for (int64_t k = 0; k <= steps; ++k, c += dc, ix += dix, iy += diy) {
        const int64_t along = base + sign * k, across = int64_t(c + 0.5);
        const int64_t row = vertical ? along : across, col = vertical ? across : along;
        // A skipped pixel still advances c, ix and iy in the loop header, so the rest of the
        // segment stays aligned. Image rows stop at height - 2 because the samplers read the row
        // below.
        if (!(ix >= 0 && ix <= double(w.src.width - 1) && iy >= 0 && iy <= double(w.src.height - 2)))
            continue;
        if (row < 0 || col < 0 || row >= w.outHeight || col >= w.outWidth)
            continue;
        w.sample(w.src, w.channels, ix, iy, w.out + (row * w.outWidth + col) * w.channels);
    }
}

int warp(const lv::recog::OmrPage &src, int type, const OmrCell &cell, uint8_t *out, int64_t outWidth,
         int64_t outHeight, Sampler sample)
{
    if (type != 2 && type != 4)
        return ERR_NOTSUPPORT;
    const OMRPOINT *d = cell.dst, *s = cell.src; // TL, TR, BL, BR
    const int64_t top = squared(d[0], d[1]), bottom = squared(d[2], d[3]);
    const int64_t left = squared(d[0], d[2]), right = squared(d[1], d[3]);
    const int64_t longest[4] = {top, bottom, left, right};
    int lead = 0;
    // Takes the first edge at least as long as the other three, so ties go to top, then bottom,
    // left and right.
    for (int k = 0; k < 4; ++k) {
        bool ok = true;
        for (int j = 0; j < 4; ++j)
            ok = ok && longest[k] >= longest[j];
        if (ok) {
            lead = k;
            break;
        }
    }
    const Walk w{src, int(lv::modePixelBytes(uint32_t(type))), out, outWidth, outHeight, sample};
    const bool horizontalLead = lead <= 1;
    // The leading edge's ends (page coordinate along it).
    const OMRPOINT &e0 = lead == 0 ? d[0] : lead == 1 ? d[2] : lead == 2 ? d[0] : d[1];
    const OMRPOINT &e1 = lead == 0 ? d[1] : lead == 1 ? d[3] : lead == 2 ? d[2] : d[3];
    const int64_t start = horizontalLead ? e0.x : e0.y, end = horizontalLead ? e1.x : e1.y;
    // A cell whose leading edge runs backwards on the page is left unfilled and still counts as
    // success.
    if (start > end)
        return 0;
    const double span = double(end - start);
    // One segment per page unit of the longest edge. In an upright cell, stepping along a shorter
    // edge instead would space the segments more than one unit apart at the longer one.
    for (int64_t v = start; v <= end; ++v) {
        const double f = span > 0 ? double(v - start) / span : 0;
        // P and Q on the two edges across the leading direction.
        const PointD P = horizontalLead ? lerp(d[0], d[1], f) : lerp(d[0], d[2], f);
        const PointD Q = horizontalLead ? lerp(d[2], d[3], f) : lerp(d[1], d[3], f);
        const PointD P2 = horizontalLead ? lerp(s[0], s[1], f) : lerp(s[0], s[2], f);
        const PointD Q2 = horizontalLead ? lerp(s[2], s[3], f) : lerp(s[1], s[3], f);
        // The walk starts on the leading edge. For a bottom or right lead, the ends and the sign
        // are swapped together; changing only one would make e negative and drop each segment.
        if (lead == 0 || lead == 2)
            walkSegment(w, P, Q, P2, Q2, horizontalLead, 1);
        else
            walkSegment(w, Q, P, Q2, P2, horizontalLead, -1);
    }
    return 0;
}

} // namespace

// Weights are cut to steps of 1/4096, so results can differ slightly from OMRWarpCellFloat. Types
// other than 2 and 4 are refused before anything is written.
int OMRWarpCell(const lv::recog::OmrPage &src, int type, const OmrCell &cell, uint8_t *out, int64_t outWidth,
                int64_t outHeight)
{
    return warp(src, type, cell, out, outWidth, outHeight, &sampleFixed);
}

// The same walk and the same limits, with the weights kept in double precision.
int OMRWarpCellFloat(const lv::recog::OmrPage &src, int type, const OmrCell &cell, uint8_t *out, int64_t outWidth,
                     int64_t outHeight)
{
    return warp(src, type, cell, out, outWidth, outHeight, &sampleFloat);
}
