// The Chinese-text orientation driver: every character component turned
// upright by the page's skew into a small bilevel image, its strokes
// judged in four views, the votes added until one direction has enough.
#include <algorithm>
#include <cmath>
#include <limits>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "orientation/stroke_driver.h"
#include "primitives/arrays.h"
#include "primitives/sampling.h"

namespace {

// Character components are cut out of a gray page, turned by the skew, binarised and handed to the
// stroke judgement, whose votes add up in the caller's angle table. AOChineseProc prepares one
// ChineseWork, sends the components through it in turn and releases it at the end. The work planes
// are shared, so each component overwrites the one before it and must be judged before the next is
// turned. Sizes are settled once from all component boxes, and TurnComponent skips whatever does
// not fit them. Angles are carried as integers, scaled by 1024 for boxes and origins and by 128
// for the steps between pixels.
constexpr double kRadiansPerDegree = 0.017453292519943295;
constexpr int32_t kWeightRows = 129, kWeightCols = 256;
constexpr int32_t kPositionLimit = 256; /* stroke positions are bytes */
constexpr int64_t kNoBound = 10240000;
constexpr uint8_t kInk = 0, kPaper = 255, kOutside = 128;
constexpr int32_t kEnoughVotes = 95;
/* WideAngleArr entry of each local vote slot. */
constexpr int32_t kSlotAngle[4] = {0, 270, 180, 90};

// One subtraction at most: 271.5 becomes 1.5, while 90 or 269 stays as it is.
double reducedDegrees(double degrees) { return degrees >= 270.0 ? degrees - 270.0 : degrees; }

struct Extent {
    int64_t maxWidth = 0, maxHeight = 0;
    // The limits start reversed so that the first component replaces them; until then right - left
    // would overflow.
    int64_t left = std::numeric_limits<int64_t>::max(), right = std::numeric_limits<int64_t>::min();
    int64_t top = std::numeric_limits<int64_t>::max(), bottom = std::numeric_limits<int64_t>::min();
};

Extent extentOf(const AOChinesePage &page)
{
    Extent e;
    for (int32_t k = 0; k < page.componentCount; ++k) {
        const AOPComponent &c = page.components[k];
        e.maxWidth = std::max<int64_t>(e.maxWidth, int64_t{c.maxX} - c.minX);
        e.maxHeight = std::max<int64_t>(e.maxHeight, int64_t{c.maxY} - c.minY);
        e.left = std::min<int64_t>(e.left, c.minX), e.right = std::max<int64_t>(e.right, c.maxX);
        e.top = std::min<int64_t>(e.top, c.minY), e.bottom = std::max<int64_t>(e.bottom, c.maxY);
    }
    return e;
}

bool allocI64(uint64_t count, int64_t **out)
{
    return lv::checkedBufferSize(count, sizeof(int64_t)).has_value() && AllocArrayI64(uint32_t(count), out) != 0;
}

// Gray page of a bilevel or colour page; 0 on success.
int32_t grayPage(const AOChinesePage &page, ChineseWork *work)
{
    // A page in another format is borrowed, not copied, with rows exactly width bytes apart. The
    // caller's pixels must then outlive the work, and ownedGray stays null so that the release
    // leaves them alone.
    work->gray = page.pixels;
    work->grayWidth = page.width;
    work->grayHeight = page.height;
    if (page.format != kChineseBilevel && page.format != kChineseColour)
        return 0;
    uint8_t *plane = nullptr;
    uint64_t width = 0, height = 0;
    const bool done = page.format == kChineseBilevel
                          ? ExpandBWToGrayScaled(page.pixels, &plane, uint64_t(page.width), uint64_t(page.height),
                                                 uint64_t(page.lineBytes), &width, &height, 1) != 0
                          : ColorToGrayScaled(page.pixels, &plane, uint64_t(page.width), uint64_t(page.height), &width,
                                              &height, 1) != 0;
    if (!done)
        return page.format == kChineseBilevel ? kChineseNoBilevelGray : kChineseNoColourGray;
    work->ownedGray = plane;
    work->gray = plane;
    // The converted size replaces the page's own, because a bilevel row can come out shorter;
    // bounds checks and row offsets must use these values.
    work->grayWidth = int32_t(width);
    work->grayHeight = int32_t(height);
    return 0;
}

// The sine and cosine tables hold signed products, so that a negative skew
// (or one beyond a quarter turn) is turned the way its box was computed.
void fillTables(ChineseWork *work)
{
    // The products are truncated towards zero. At 10 degrees sin128 is 22 and cos128 is 126, so
    // entry 5 of the sine table holds 110.
    const int64_t sin128 = int64_t(std::sin(work->theta) * 128.0), cos128 = int64_t(std::cos(work->theta) * 128.0);
    for (int32_t i = 0; i < work->tableSize; ++i) {
        work->sine[i] = i * sin128;
        work->cosine[i] = i * cos128;
    }
    for (int32_t i = 0; i <= work->grayHeight; ++i)
        work->rowOffset[i] = int64_t{i} * work->grayWidth;
    // Weights run from 0 to 128 inclusive, because a fraction of 0 gives the other neighbour the
    // full 128; hence 129 rows.
    for (int32_t w = 0; w < kWeightRows; ++w)
        for (int32_t v = 0; v < kWeightCols; ++v)
            work->weights[w * kWeightCols + v] = int64_t{w} * v;
}

struct Frame {
    int64_t top, bottom, left, right; /* turned box, page positions */
    int32_t threshold;
};

// The turned box from the component's extreme points, and a threshold from
// the brightest gray under its points (128 when all of them are black).
bool turnedFrame(const AOChinesePage &page, const ChineseWork &work, const AOPComponent &c, int64_t sin1024,
                 int64_t cos1024, Frame *frame)
{
    if (c.points == nullptr || c.count <= 0)
        return false;
    int64_t minRow = kNoBound, maxRow = -kNoBound, minCol = kNoBound, maxCol = -kNoBound;
    const QYPoint *top = nullptr, *bottom = nullptr, *left = nullptr, *right = nullptr;
    // The threshold is 96 plus a quarter of this value: 200 gives (200 + 384) / 4 = 146. Nonzero
    // values thus lead to 96 to 159.
    int32_t brightest = 0;
    for (int32_t i = 0; i < c.count; ++i) {
        const QYPoint &p = c.points[i];
        // Only comparisons use these scaled positions, so the page origins can be left out here:
        // they shift each point equally. They are added below, before the scale is shifted away.
        const int64_t row = p.x * sin1024 + p.y * cos1024, col = p.x * cos1024 - p.y * sin1024;
        if (row < minRow)
            minRow = row, top = &p;
        if (row > maxRow)
            maxRow = row, bottom = &p;
        if (col < minCol)
            minCol = col, left = &p;
        if (col > maxCol)
            maxCol = col, right = &p;
        // Points that fall outside the gray page still shape the box but are not read for
        // brightness.
        const int64_t r = int64_t{p.y} + page.rowOrigin, q = int64_t{p.x} + page.colOrigin;
        if (r >= 0 && q >= 0 && r < work.grayHeight && q < work.grayWidth)
            brightest = std::max<int32_t>(brightest, work.gray[r * work.grayWidth + q]);
    }
    if (top == nullptr || bottom == nullptr || left == nullptr || right == nullptr)
        return false;
    auto rowOf = [&](const QYPoint *p) {
        return ((int64_t{p->x} + page.colOrigin) * sin1024 + (int64_t{p->y} + page.rowOrigin) * cos1024) >> 10;
    };
    auto colOf = [&](const QYPoint *p) {
        return ((int64_t{p->x} + page.colOrigin) * cos1024 - (int64_t{p->y} + page.rowOrigin) * sin1024) >> 10;
    };
    *frame = {rowOf(top), rowOf(bottom), colOf(left), colOf(right), brightest != 0 ? (brightest + 384) / 4 : 128};
    return true;
}

// Bilinear resampling of the gray page into plane 0, binarised.
void resample(const ChineseWork &work, const Frame &f, int64_t sin1024, int64_t cos1024, TurnedComponent size)
{
    // The inverse turn of the box corner, taken one pixel up and left so that the image gets its
    // margin. R0 and C0 are the page row and column of output pixel (0, 0).
    const int64_t R0 = ((f.top - 1) * cos1024 + (1 - f.left) * sin1024) >> 10;
    const int64_t C0 = ((f.top - 1) * sin1024 + (f.left - 1) * cos1024) >> 10;
    const int64_t *W = work.weights;
    for (int32_t i = 0; i < size.height; ++i) {
        uint8_t *out = work.buffer + int64_t{i} * work.J;
        for (int32_t j = 0; j < size.width; ++j) {
            const int64_t u = work.cosine[i] - work.sine[j], v = work.sine[i] + work.cosine[j];
            const int64_t r = R0 + (u >> 7), c = C0 + (v >> 7);
            // Interpolation also reads row r + 1 and column c + 1, so the page's last row and
            // column already count as outside.
            if (r < 0 || c < 0 || r >= work.grayHeight - 1 || c >= work.grayWidth - 1) {
                out[j] = kOutside;
                continue;
            }
            // The shift rounds down, which keeps the fractions within 0 to 127 for negative steps
            // too: u = -5 gives row -1 and wy = -5 + 128 = 123.
            const int64_t wy = u - 128 * (u >> 7), wx = v - 128 * (v >> 7);
            const uint8_t *p0 = work.gray + work.rowOffset[r] + c, *p1 = work.gray + work.rowOffset[r + 1] + c;
            const int64_t upper = W[wx * kWeightCols + p0[1]] + W[(128 - wx) * kWeightCols + p0[0]];
            const int64_t lower = W[wx * kWeightCols + p1[1]] + W[(128 - wx) * kWeightCols + p1[0]];
            // Both weight pairs sum to 128, so the total is 128 x 128 = 2^14 times the gray value.
            // Four neighbours of 100 give 100 again; a value equal to the threshold becomes paper.
            const int64_t value = (upper * (128 - wy) + lower * wy) >> 14;
            out[j] = value < f.threshold ? kInk : kPaper;
        }
    }
    // The extraction reads two columns and rows more: paper, not an earlier
    // component's pixels.
    for (int32_t i = 0; i < size.height + 2; ++i) {
        uint8_t *row = work.buffer + int64_t{i} * work.J;
        // Image rows lose only the two columns after their width, while the two rows below are
        // cleared from column 0. The size check in TurnComponent keeps this inside a row of J
        // bytes.
        std::fill(row + (i < size.height ? size.width : 0), row + size.width + 2, kPaper);
    }
}

} // namespace

int32_t PrepareChineseWork(const AOChinesePage &page, ChineseWork *work)
{
    *work = ChineseWork{};
    work->theta = reducedDegrees(page.skewDegrees) * kRadiansPerDegree;
    const Extent e = page.componentCount > 0 ? extentOf(page) : Extent{0, 0, 0, 0, 0, 0};
    const int64_t spanCols = e.right - e.left, spanRows = e.bottom - e.top;
    const int64_t J = std::max<int64_t>(1, 2 * std::max(e.maxWidth, e.maxHeight));
    // Output rows and columns index the tables; the fit check keeps them
    // below J.
    const int64_t S = std::max({spanCols + spanCols / 2, spanRows + spanRows / 2, J});
    const uint64_t planeBytes = uint64_t(J) * uint64_t(J);
    // The block holds two tables of S + 1 entries and height + 1 row offsets, together 2S + height
    // + 3. The gray page may therefore not be taller than the page.
    if (S >= INT32_MAX || page.height < 0 || !allocI64(uint64_t(2 * S) + uint64_t(page.height) + 3, &work->tables))
        return kChineseNoTables;
    if (!allocI64(uint64_t{kWeightRows} * kWeightCols, &work->weights)) {
        ReleaseChineseWork(work);
        return kChineseNoWeights;
    }
    const int32_t gray = grayPage(page, work);
    if (gray != 0) {
        ReleaseChineseWork(work);
        return gray;
    }
    const auto bytes = lv::checkedBufferSize(12, planeBytes);
    if (!bytes || AllocArrayU8(*bytes, &work->buffer) == 0) {
        ReleaseChineseWork(work);
        return kChineseNoWorkBuffer;
    }
    std::fill(work->buffer, work->buffer + *bytes, kPaper);
    work->J = int32_t(J);
    work->tableSize = int32_t(S + 1);
    work->sine = work->tables;
    work->cosine = work->tables + S + 1;
    work->rowOffset = work->tables + 2 * (S + 1);
    // Needs the table pointers, tableSize and the gray size, so it comes after all of them are
    // set.
    fillTables(work);
    return 0;
}

int32_t TurnComponent(const AOChinesePage &page, const ChineseWork &work, int32_t k, TurnedComponent *turned)
{
    const AOPComponent &c = page.components[k];
    const int32_t more = k + 1 < page.componentCount ? 1 : 0;
    const int64_t w = int64_t{c.maxX} - c.minX, h = int64_t{c.maxY} - c.minY;
    // Two sides in the ratio 4 to 1 just pass: 40 by 10 compares 100 with 100, while 50 by 10
    // compares 120 with about 111.8 and is skipped. A box with one zero side is skipped as well.
    if (w < 0 || h < 0 || 2.0 * double(w + h) > 5.0 * std::sqrt(double(w) * double(h)))
        return -1;
    const int64_t cos1024 = int64_t(std::cos(work.theta) * 1024.0), sin1024 = int64_t(std::sin(work.theta) * 1024.0);
    Frame f{};
    // The test is on the skew as given, so 270 degrees still takes the turned path although its
    // theta is 0. Without skew the point list is not needed and the threshold is fixed.
    if (page.skewDegrees != 0.0) {
        if (!turnedFrame(page, work, c, sin1024, cos1024, &f))
            return -1;
    } else {
        f = {int64_t{c.minY} + page.rowOrigin, int64_t{c.maxY} + page.rowOrigin, int64_t{c.minX} + page.colOrigin,
             int64_t{c.maxX} + page.colOrigin, 128};
    }
    // One for the inclusive far edge and two for the margins: columns 10 to 49 give W = 42.
    const int64_t W = f.right - f.left + 3, H = f.bottom - f.top + 3;
    const int64_t fit = std::min<int64_t>(work.J, kPositionLimit);
    if (W < 1 || H < 1 || W + 2 > fit || H + 2 > fit)
        return -1;
    *turned = {int32_t(W), int32_t(H)};
    resample(work, f, sin1024, cos1024, *turned);
    return more;
}

// The table pointers lie inside one block, so only its start is freed. Clearing the struct
// afterwards leaves no stale pointers for a second call.
void ReleaseChineseWork(ChineseWork *work)
{
    FreeMemory(work->ownedGray);
    FreeMemory(work->buffer);
    FreeMemory(work->tables);
    FreeMemory(work->weights);
    *work = ChineseWork{};
}

int32_t AOChineseProc(const AOChinesePage &page, int32_t *wideAngle)
{
    LVLOG(2, "in \n");
    if (page.pixels == nullptr || page.width <= 0 || page.height <= 0 || page.components == nullptr ||
        page.componentCount <= 0) {
        LVLOG(2, "Out \n");
        return 0;
    }
    ChineseWork work{};
    const int32_t prepared = PrepareChineseWork(page, &work);
    if (prepared != 0) {
        LVLOG(2, "Out \n");
        return prepared;
    }
    int32_t result = 0;
    AOWord word{};
    StrokeViewSet views; // one set for every component of the page
    bool stop = false;
    for (int32_t k = 0; k < page.componentCount && !stop; ++k) {
        TurnedComponent size{};
        const int32_t turned = TurnComponent(page, work, k, &size);
        // A skipped component leaves result as the previous one set it.
        if (turned < 0)
            continue;
        LVLOG(2, "#num %d \n", k);
        InitialAOWord(&word);
        const int32_t n = MeasureStrokeWidth(work.buffer, size.width, size.height, work.J, &word);
        int32_t votes[4] = {0, 0, 0, 0};
        const StrokeComponentImage image{
            work.buffer, work.buffer + 2 * int64_t{work.J} * work.J, size.width + 2, size.height + 2, work.J, n};
        result = StrokeProc(image, &word, votes, views);
        for (int s = 0; s < 4 && result > 0 && !stop; ++s) {
            // Votes pile up on what the caller's table already holds, so earlier contents count
            // towards the limit. An entry at 89 that gains 6 reaches 95 and goes on; one more vote
            // would stop the page.
            wideAngle[kSlotAngle[s]] += votes[s];
            stop = wideAngle[kSlotAngle[s]] > kEnoughVotes;
        }
    }
    for (int32_t angle : {0, 90, 180, 270})
        LVLOG(2, "WideAngleArr[%d]=%d \n", angle, wideAngle[angle]);
    ReleaseChineseWork(&work);
    LVLOG(2, "Out \n");
    return result;
}
