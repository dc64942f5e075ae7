// Rectangle helpers of the line analysis: sampling, relabelling, the marks
// around an object and the way back from a sheared band to the image.
#include "analysis/formlines/region_helpers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/corridors.h"
#include "analysis/qy/projection.h"
#include "analysis/qy/tracked_alloc.h"
#include "primitives/numeric.h"

namespace {

// Does no bounds test, so callers clip their coordinates or ask inside() first. The 64-bit
// arguments keep y times the stride from overflowing.
uint8_t pixelAt(const QYImage *image, int64_t x, int64_t y) { return image->cpData[y * image->iBytesPerLine + x]; }

bool inside(const QYImage *image, int64_t x, int64_t y)
{
    return x >= 0 && y >= 0 && x < image->iWidth && y < image->iHeight;
}

// Entry i of an i32 buffer; entries past its data read 0.
int32_t entry(const QYBuffer *buffer, int64_t i)
{
    if (!buffer || !buffer->cpBuf || i < 0)
        return 0;
    // The smaller of the stated count and what the buffer can hold, so a count larger than the
    // allocation never leads to a read past its end.
    const int64_t n = std::min<int64_t>(buffer->iDataNumber, buffer->iBufSize / int32_t{sizeof(int32_t)});
    return i < n ? reinterpret_cast<const int32_t *>(buffer->cpBuf)[i] : 0;
}

int32_t entries(const QYBuffer *buffer)
{
    if (!buffer || !buffer->cpBuf)
        return 0;
    return std::max(0, std::min<int32_t>(buffer->iDataNumber, buffer->iBufSize / int32_t{sizeof(int32_t)}));
}

} // namespace

// Sends parallel scan lines into the box from one side and records the first pixel equal to value
// on each: side 1 scans up from the bottom, 2 down from the top, 4 leftwards from the right and 8
// rightwards from the left. A scan line that meets nothing adds no point, so *count can be below
// samples; out needs room for samples points. Rows are taken to lie width bytes apart.
int32_t FLRSampleBorderPoints(const uint8_t *pixels, int32_t width, int32_t height, int32_t /*resolution*/, int32_t x0,
                              int32_t x1, int32_t y0, int32_t y1, uint8_t value, int32_t samples, QYPoint *out,
                              int32_t /*unused*/, int32_t *count, int32_t side)
{
    if (side != 1 && side != 2 && side != 4 && side != 8)
        return -4;
    *count = 0;
    x0 = std::max(x0, 0);
    y0 = std::max(y0, 0);
    x1 = std::min(x1, width - 1);
    y1 = std::min(y1, height - 1);
    const bool columns = side == 1 || side == 2;
    const int32_t range = columns ? x1 - x0 : y1 - y0;
    // A box that clipping left empty gives no points, and fewer than two samples would make the
    // divisor samples - 1 zero or negative.
    if (range < 0 || samples < 2)
        return 0;
    // A short side is scanned at every position, a long one at even steps. A range of 105 with 11
    // samples gives step 10 and positions 0 to 100; the rounding down may stop short of the end
    // but never passes it.
    const int32_t lines = range < samples ? range + 1 : samples;
    const int32_t step = range < samples ? 1 : range / (samples - 1);
    for (int32_t k = 0; k < lines; ++k) {
        int64_t x = 0;
        int64_t y = 0;
        bool found = false;
        if (columns) {
            x = int64_t{x0} + int64_t{k} * step;
            if (side == 2) {
                for (y = y0; y < y1 && !found; ++y)
                    found = pixels[y * width + x] == value;
            } else {
                for (y = y1; y > y0 && !found; --y)
                    found = pixels[y * width + x] == value;
            }
            // The loop's own step still runs after the hit, before the condition ends it, so the
            // coordinate is one too far and is moved back.
            if (found)
                y += side == 2 ? -1 : 1;
        } else {
            // Side 4 takes its rows from the bottom upwards and side 8 from the top downwards,
            // which sets the order of the points in out.
            y = side == 4 ? int64_t{y1} - int64_t{k} * step : int64_t{y0} + int64_t{k} * step;
            if (side == 8) {
                for (x = x0; x < x1 && !found; ++x)
                    found = pixels[y * width + x] == value;
            } else {
                for (x = x1; x > x0 && !found; --x)
                    found = pixels[y * width + x] == value;
            }
            if (found)
                x += side == 8 ? -1 : 1;
        }
        if (found)
            out[(*count)++] = {static_cast<int32_t>(x), static_cast<int32_t>(y)};
    }
    return 0;
}

// Follows a slanted strip along the object and asks whether long unbroken ink fills enough of it.
// With flags 1 each position is a row and the interval spans columns; with flags 2 the two change
// places. A position is crossed when a single pixel of its interval shares a bit with mask. Any
// other flags value gives 0.
int32_t FLRHasLongInkStretches(const QYImage *image, const FLRObject *object, const int32_t interval[2], int32_t angle,
                               uint8_t mask, int32_t /*unused*/, const QYBuffer *offsets, int32_t flags,
                               const FLRParameters *params)
{
    if (flags != 1 && flags != 2)
        return 0;
    const int64_t longest = FLRProjectedLength(params->iDefaultLineLength, angle);
    const int32_t n = entries(offsets);
    int64_t total = 0;
    int64_t stretch = 0;
    // The pass at i == n has no position and counts as not crossed, which closes a stretch that
    // reaches the very end.
    for (int32_t i = 0; i <= n; ++i) {
        bool crossed = false;
        if (i < n) {
            const int64_t position = (flags == 1 ? int64_t{object->iMinY} : int64_t{object->iMinX}) + i;
            const int64_t origin = flags == 1 ? object->iMinX : object->iMinY;
            const int64_t limit = flags == 1 ? image->iWidth : image->iHeight;
            // Subtracting the offset takes the interval back from the sheared frame to the image.
            // With an origin of 100, an interval of 10 to 14 and an offset of 3, columns 107 to
            // 111 are examined.
            const int64_t from = std::max<int64_t>(origin + interval[0] - entry(offsets, i), 0);
            const int64_t to = std::min<int64_t>(origin + interval[1] - entry(offsets, i), limit - 1);
            // A position outside the image is never crossed, so it breaks a stretch just as a
            // blank one does.
            const bool positionInside = position >= 0 && position < (flags == 1 ? image->iHeight : image->iWidth);
            for (int64_t c = from; positionInside && c <= to && !crossed; ++c)
                crossed = (flags == 1 ? pixelAt(image, c, position) : pixelAt(image, position, c)) & mask;
        }
        if (crossed) {
            ++stretch;
            continue;
        }
        // Only stretches strictly longer than the projected default length count; shorter ones add
        // nothing, however many there are.
        if (stretch > longest)
            total += stretch;
        stretch = 0;
    }
    // The long stretches must cover more than an eighth of the positions: of 800, a total of 100
    // fails and 101 passes. With no offsets the test is 0 > 0, so the answer is 0.
    return 8 * total > n ? 1 : 0;
}

// Replaces each pixel that shares a bit with mask; this is a bit test, not equality, so one call
// can match several labels. The rectangle is not clipped: an empty one, or one reaching outside
// the image, returns -4 and changes nothing, so callers must clamp it first.
int32_t FLRRelabelInRect(QYImage *image, const QYRect *rect, uint8_t mask, uint8_t value)
{
    if (rect->iLeft > rect->iRight || rect->iTop > rect->iBottom || rect->iLeft < 0 || rect->iTop < 0 ||
        rect->iRight >= image->iWidth || rect->iBottom >= image->iHeight)
        return -4;
    // The bounds held apart from the pixels (a byte store could alias them),
    // and every byte rewritten, so the test runs in vector lanes.
    const int64_t left = rect->iLeft, right = rect->iRight, stride = image->iBytesPerLine;
    uint8_t *const pixels = image->cpData;
    for (int64_t y = rect->iTop, bottom = rect->iBottom; y <= bottom; ++y) {
        uint8_t *row = pixels + y * stride;
        for (int64_t x = left; x <= right; ++x)
            row[x] = (row[x] & mask) ? value : row[x];
    }
    return 0;
}

// Tells whether both ends of the box hold a removed-line pixel (64): the left and right columns
// for type 1, the top and bottom rows for type 2. One such pixel per end is enough. The
// partial-object analysis passes a box widened by a pixel, so these ends lie just beyond the
// object's own ink. An empty end or another type gives 0.
int32_t FLRBothEdgesMarked(const QYImage *image, const QYRect *rect, int32_t type)
{
    auto lineHasRemoved = [&](bool column, int64_t at, int64_t from, int64_t to) {
        for (int64_t k = from; k <= to; ++k) {
            const int64_t x = column ? at : k;
            const int64_t y = column ? k : at;
            if (inside(image, x, y) && pixelAt(image, x, y) == 64)
                return true;
        }
        return false;
    };
    if (type == 1 && rect->iTop <= rect->iBottom)
        return lineHasRemoved(true, rect->iLeft, rect->iTop, rect->iBottom) &&
               lineHasRemoved(true, rect->iRight, rect->iTop, rect->iBottom);
    if (type == 2 && rect->iLeft <= rect->iRight)
        return lineHasRemoved(false, rect->iTop, rect->iLeft, rect->iRight) &&
               lineHasRemoved(false, rect->iBottom, rect->iLeft, rect->iRight);
    return 0;
}

// Checks that the object does not reach sideways past the line it continues. Each row of its own
// tight box (column for type 2) must be marked at an end of the widened box, or lie next to a
// marked one. With marks in rows 11 and 12, an object in rows 10 to 13 passes; one in rows 10 to
// 14 fails, since row 14 has no mark within one row.
int32_t FLRWithinEndMarks(const QYImage *image, const QYRect *rect, const QYRect *own, int32_t type)
{
    if (type != 1 && type != 2)
        return 0;
    // Type 1 walks rows (across a horizontal line) and looks at the end
    // columns; type 2 the other way round.
    const bool rows = type == 1;
    const int64_t from = rows ? rect->iTop : rect->iLeft;
    const int64_t to = rows ? rect->iBottom : rect->iRight;
    const int64_t firstEnd = rows ? rect->iLeft : rect->iTop;
    const int64_t lastEnd = rows ? rect->iRight : rect->iBottom;
    auto marked = [&](int64_t across) {
        // The walk below also asks for k - 1 and k + 1, which may step outside the widened box;
        // those positions count as unmarked.
        if (across < from || across > to)
            return false;
        // A mark at either end is enough here; that both ends meet the line is the test of
        // FLRBothEdgesMarked.
        for (int64_t end : {firstEnd, lastEnd}) {
            const int64_t x = rows ? end : across;
            const int64_t y = rows ? across : end;
            if (inside(image, x, y) && pixelAt(image, x, y) == 64)
                return true;
        }
        return false;
    };
    const int64_t ownFrom = rows ? own->iTop : own->iLeft;
    const int64_t ownTo = rows ? own->iBottom : own->iRight;
    if (ownFrom > ownTo)
        return 0;
    // At least one of the object's own rows must itself be marked. Otherwise an object in row 10
    // beside a mark in row 11 would pass through the one-row tolerance alone.
    bool inLine = false;
    for (int64_t k = ownFrom; k <= ownTo; ++k) {
        inLine = inLine || marked(k);
        if (!marked(k - 1) && !marked(k) && !marked(k + 1))
            return 0;
    }
    return inLine ? 1 : 0;
}

// Undoes the shear for a band's corners and returns an upright box in the image around them, so it
// may hold pixels that are not part of the band. Offsets are read only at the band's first and
// last v, which bounds the rows between as long as the offsets run one way.
int32_t FLRBandRectToImage(const FLRObject *object, const QYImage *image, const QYRect *band, QYRect *out,
                           const QYBuffer *columnOffsets, const QYBuffer *rowOffsets, int32_t type)
{
    if (type != 1 && type != 2)
        return -4;
    // Type 1: u runs along columns, v along rows; type 2 exchanges them.
    const int64_t uStart = type == 1 ? band->iLeft : band->iTop;
    const int64_t uEnd = type == 1 ? band->iRight : band->iBottom;
    const int64_t vStart = type == 1 ? band->iTop : band->iLeft;
    const int64_t vEnd = type == 1 ? band->iBottom : band->iRight;
    const int64_t a = entry(rowOffsets, vStart);
    const int64_t b = entry(rowOffsets, vEnd);
    // With no column offsets this stays 0, and entry() then returns 0, so v is left unshifted.
    const int64_t last = std::max(entries(columnOffsets) - 1, 0);
    // The largest offset gives the lowest u and the smallest the highest: a band from 50 to 200
    // with offsets 2 and 5 spans 45 to 198.
    const int64_t uMin = uStart - std::max(a, b);
    const int64_t uMax = uEnd - std::min(a, b);
    int64_t vLow = INT64_MAX;
    int64_t vHigh = INT64_MIN;
    for (int64_t u : {uStart - std::max(a, b), uStart - std::min(a, b), uEnd - std::max(a, b), uEnd - std::min(a, b)}) {
        // An unsheared u may fall outside the offset table, so the nearest entry stands in for it.
        const int64_t c = std::clamp<int64_t>(u, 0, last);
        vLow = std::min(vLow, vStart - entry(columnOffsets, c));
        vHigh = std::max(vHigh, vEnd - entry(columnOffsets, c));
    }
    // Band coordinates count from the corner of the object's box, so its minimum is added to reach
    // image coordinates.
    const int64_t originU = type == 1 ? object->iMinX : object->iMinY;
    const int64_t originV = type == 1 ? object->iMinY : object->iMinX;
    const int64_t limitU = type == 1 ? image->iWidth : image->iHeight;
    const int64_t limitV = type == 1 ? image->iHeight : image->iWidth;
    // Each end is clipped on one side only, so a band wholly off the image yields a start past its
    // end: -5 to -2 becomes 0 to -2, an empty range rather than a false strip along the edge.
    const auto low = [](int64_t v) { return static_cast<int32_t>(std::max<int64_t>(v, 0)); };
    const auto high = [](int64_t v, int64_t limit) { return static_cast<int32_t>(std::min<int64_t>(v, limit - 1)); };
    const int32_t u0 = low(uMin + originU);
    const int32_t u1 = high(uMax + originU, limitU);
    const int32_t v0 = low(vLow + originV);
    const int32_t v1 = high(vHigh + originV, limitV);
    if (type == 1)
        *out = {u0, u1, v0, v1};
    else
        *out = {v0, v1, u0, u1};
    return 0;
}

// Looks along square rings of growing size around the centre and stops at the first pixel that
// counts. The centre itself is not tested, as the rings start at k = 1. With a step above 1 only
// every step-th ring is examined.
int32_t FLRRingHasInk(const QYImage *image, const int32_t centre[2], int32_t millimetres, int32_t step, uint8_t mask,
                      int32_t mode)
{
    // Rounded to the nearest pixel: 2 mm at 300 dpi is 23.6, so the radius is 24.
    const int64_t radius = static_cast<int64_t>(std::trunc(millimetres * double(image->sXResolution) / 25.4 + 0.5));
    // Step 0 is treated as 1, which also avoids dividing by zero.
    const int64_t rings = step == 0 ? radius : radius / step;
    auto counts = [&](int64_t x, int64_t y) {
        const uint8_t v = pixelAt(image, x, y);
        // A pixel of value 0 has no bit for any mask to match, so mode 1 admits it by a test of
        // its own.
        return (v & mask) != 0 || (mode == 1 && v == 0);
    };
    bool top = true, bottom = true, left = true, right = true;
    for (int64_t k = 1; k <= rings; ++k) {
        const int64_t d = k * (step == 0 ? 1 : step);
        int64_t y0 = centre[1] - d;
        int64_t y1 = centre[1] + d;
        int64_t x0 = centre[0] - d;
        int64_t x1 = centre[0] + d;
        // A side that leaves the image stays on its edge and is not examined again.
        const bool topNow = top && y0 >= 0;
        const bool bottomNow = bottom && y1 < image->iHeight;
        const bool leftNow = left && x0 >= 0;
        const bool rightNow = right && x1 < image->iWidth;
        top = topNow;
        bottom = bottomNow;
        left = leftNow;
        right = rightNow;
        y0 = std::max<int64_t>(y0, 0);
        y1 = std::min<int64_t>(y1, image->iHeight - 1);
        x0 = std::max<int64_t>(x0, 0);
        x1 = std::min<int64_t>(x1, image->iWidth - 1);
        for (int64_t x = x0; x <= x1; ++x)
            if ((topNow && counts(x, y0)) || (bottomNow && counts(x, y1)))
                return 1;
        for (int64_t y = y0 + 1; y < y1; ++y)
            if ((leftNow && counts(x0, y)) || (rightNow && counts(x1, y)))
                return 1;
    }
    return 0;
}

// Returns the masked label that touches the pixels of label most often, or 128 if there is none.
// Contacts are counted rather than distinct pixels, so a neighbour that touches two pixels of the
// speck counts twice and long contact outweighs a single touch.
int32_t FLRDominantNeighbourLabel(const QYImage *image, const QYRect *rect, uint8_t label, uint8_t mask)
{
    // Eight slots are enough for a mask of three bits such as 112, which allows seven non-zero
    // values. With a wider mask, a ninth value would be ignored.
    std::array<uint8_t, 8> values{};
    std::array<int64_t, 8> counts{};
    size_t used = 0;
    for (int64_t y = std::max(rect->iTop, 0); y <= std::min(rect->iBottom, image->iHeight - 1); ++y)
        for (int64_t x = std::max(rect->iLeft, 0); x <= std::min(rect->iRight, image->iWidth - 1); ++x) {
            if (pixelAt(image, x, y) != label)
                continue;
            const int64_t neighbours[4][2] = {{x - 1, y}, {x + 1, y}, {x, y - 1}, {x, y + 1}};
            for (const auto &n : neighbours) {
                if (!inside(image, n[0], n[1]))
                    continue;
                const uint8_t v = pixelAt(image, n[0], n[1]) & mask;
                if (v == 0 || v == label)
                    continue;
                size_t i = 0;
                while (i < used && values[i] != v)
                    ++i;
                if (i == used) {
                    if (used == values.size())
                        continue;
                    values[used++] = v;
                }
                ++counts[i];
            }
        }
    if (used == 0)
        return 128;
    size_t best = 0;
    // The comparison is strict, so in a tie the label met first in row order wins.
    for (size_t i = 1; i < used; ++i)
        if (counts[i] > counts[best])
            best = i;
    return values[best];
}

// Projects the label's pixels along the angle, then builds for each wanted direction a second
// profile, in the same bins, of the line pixels that touch the label. Bit 1 of flags asks for the
// horizontal set and bit 2 for the vertical one; buffers of an unwanted direction may be null.
// Each return passes its result through QYFreeOwned under this function's own owner tag.
int32_t FLRProjectPartialObject(const QYImage *image, const QYRect *rect, int32_t angle, uint8_t label,
                                QYBuffer *horProfile, QYBuffer *horRowOffsets, QYBuffer *horBorder,
                                QYBuffer *verProfile, QYBuffer *verColumnOffsets, QYBuffer *verBorder, int32_t flags)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRProjectPartialObject);
    const bool wantHor = flags & 1;
    const bool wantVer = flags & 2;
    if ((wantHor && (!horProfile || !horRowOffsets || !horBorder)) ||
        (wantVer && (!verProfile || !verColumnOffsets || !verBorder)))
        return QYFreeOwned(1, -4, owner);
    // The labels looked for (1, 2, 4) share no bit with another label, so the
    // projection's mask test counts exactly the pixels equal to label.
    int32_t result = QYProjectAlongAngle(1, image, rect, angle, label, 1, wantHor ? horProfile : nullptr,
                                         wantHor ? horRowOffsets : nullptr, wantVer ? verProfile : nullptr,
                                         wantVer ? verColumnOffsets : nullptr, flags & 3);
    if (result != 0)
        return QYFreeOwned(1, result, owner);
    for (QYBuffer *border : {wantHor ? horBorder : nullptr, wantVer ? verBorder : nullptr}) {
        if (!border)
            continue;
        // A border buffer must come with its allocation mode already set to 1 or 2, since
        // FLREnsureBuffer may have to grow it.
        if (border->iAllocMode != 1 && border->iAllocMode != 2)
            return QYFreeOwned(1, -11, owner);
        const QYBuffer *profile = border == horBorder ? horProfile : verProfile;
        // The size comes from the profile, so the projection has to run first. At least one entry
        // is requested, even for an empty profile.
        if ((result = FLREnsureBuffer(border, uint64_t(std::max(profile->iDataNumber, 1)) * sizeof(int32_t))) != 0)
            return QYFreeOwned(1, result, owner);
        border->iDataNumber = profile->iDataNumber;
        // The caller hands in the same work buffers for every angle, so counts from the previous
        // angle must be cleared before the increments below.
        std::memset(border->cpBuf, 0, size_t(border->iBufSize));
    }
    // Line pixels (32, 64) beside a pixel of the label, by their bins. The
    // rectangle's part inside the image is scanned; most of it is neither.
    const int64_t imageWidth = image->iWidth, imageHeight = image->iHeight, stride = image->iBytesPerLine;
    const int64_t x0 = std::max<int64_t>(rect->iLeft, 0), x1 = std::min<int64_t>(rect->iRight, imageWidth - 1);
    const int64_t y0 = std::max<int64_t>(rect->iTop, 0), y1 = std::min<int64_t>(rect->iBottom, imageHeight - 1);
    // Read only after iDataNumber was set above; earlier it would give the bins of the previous
    // use.
    const int64_t horBins = wantHor ? entries(horBorder) : 0, verBins = wantVer ? entries(verBorder) : 0;
    for (int64_t y = y0; y <= y1; ++y) {
        const uint8_t *row = image->cpData + y * stride;
        // Counted from the rectangle's unclipped top, as j is from its left, so both still index
        // the offset tables when the scan starts further in.
        const int64_t k = y - rect->iTop;
        for (int64_t x = x0; x <= x1; ++x) {
#ifdef __SSE2__
            // Sixteen pixels at a time up to the next line pixel.
            for (; x + 16 <= x1 + 1; x += 16) {
                // The loop condition keeps the last of the sixteen bytes at or before x1, so the
                // load stays inside the row; a shorter remainder is handled pixel by pixel.
                const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + x));
                const int lines = _mm_movemask_epi8(
                    _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8(32)), _mm_cmpeq_epi8(v, _mm_set1_epi8(64))));
                if (lines != 0) {
                    // The lowest set bit is the first line pixel of the block: with bits 3 and 9
                    // set, x moves on by 3 and the code below examines that pixel.
                    x += __builtin_ctz(unsigned(lines));
                    break;
                }
            }
            // The block loop can end exactly at x1 + 1, where there is no pixel left to examine.
            if (x > x1)
                break;
#endif
            const uint8_t v = row[x];
            if (v != 32 && v != 64)
                continue;
            // Neighbours are limited by the image and not by the rectangle, so a line pixel on the
            // rectangle's edge can also meet the label just outside it. The pixel counts once,
            // however many of its sides touch.
            const bool touches = (x > 0 && row[x - 1] == label) || (x + 1 < imageWidth && row[x + 1] == label) ||
                                 (y > 0 && row[x - stride] == label) ||
                                 (y + 1 < imageHeight && row[x + stride] == label);
            if (!touches)
                continue;
            const int64_t j = x - rect->iLeft;
            if (wantHor) {
                // The same shear as in the profile: column 7 in a row with offset 2 goes to bin 9.
                // Bins beyond the profile are dropped.
                const int64_t bin = entry(horRowOffsets, k) + j;
                if (bin >= 0 && bin < horBins)
                    ++reinterpret_cast<int32_t *>(horBorder->cpBuf)[bin];
            }
            if (wantVer) {
                const int64_t bin = k + entry(verColumnOffsets, j);
                if (bin >= 0 && bin < verBins)
                    ++reinterpret_cast<int32_t *>(verBorder->cpBuf)[bin];
            }
        }
    }
    return QYFreeOwned(1, 0, owner);
}
