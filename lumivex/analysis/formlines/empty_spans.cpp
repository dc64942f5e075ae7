// Empty table spans: where the lines of a table are solid and the gaps
// between them hold nothing, every ink pixel of the object is a line pixel.
#include "analysis/formlines/empty_spans.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "analysis/formlines/corridors.h"
#include "analysis/formlines/flr_alloc.h"
#include "analysis/formlines/intervals.h"
#include "analysis/formlines/region_helpers.h"
#include "analysis/qy/tracked_alloc.h"

namespace {

// Finds the stretches along a table's lines where the bands are solid and the gaps between them
// are empty, and relabels the ink there as line pixels. FLRClearLinesInEmptySpans drives the
// steps: runs on two sample lines are intersected, spans with solid bands are kept, and the rest
// is narrowed by FLREmptySpansOfGaps and FLRSpansOfLinesAlone. These two share one counter buffer,
// which they refill for each gap or band. The search works in the sheared bitmap, so relabelSpan
// has to map every pixel through the two shear tables before it changes the image.
struct Sheared {
    const QYImage &image;
    uint8_t at(int64_t x, int64_t y) const { return image.cpData[y * image.iBytesPerLine + x]; }
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < image.iWidth && y < image.iHeight; }
};

// A null table, one without data, or an index outside the entries in use clears *ok and gives 0.
// Callers must test *ok, because 0 is also a valid offset.
int32_t entryOf(const QYBuffer *table, int64_t i, bool *ok)
{
    const int64_t n = table && table->cpBuf ? std::min<int64_t>(table->iDataNumber, table->iBufSize / 4) : 0;
    *ok = i >= 0 && i < n;
    return *ok ? reinterpret_cast<const int32_t *>(table->cpBuf)[i] : 0;
}

// The sample lines of the gaps, or none (a table of four bands without a
// strictly narrowest gap).
std::vector<int64_t> sampleLines(const std::vector<const QYPointNode *> &b, int64_t low, int64_t high)
{
    auto firstGap = [&] {
        return std::vector<int64_t>{(2 * int64_t{b[0]->y} + b[1]->x) / 3, (b[0]->y + 2 * int64_t{b[1]->x}) / 3};
    };
    // Puts one line into each of the first two gaps, at one third of the first and two thirds of
    // the second.
    auto twoGaps = [&] {
        return std::vector<int64_t>{(2 * int64_t{b[0]->y} + b[1]->x) / 3, (b[1]->y + 2 * int64_t{b[2]->x}) / 3};
    };
    const size_t n = b.size();
    if (n == 1) {
        const int64_t s0 = b[0]->x, e0 = b[0]->y;
        // A single band has no gap between bands, so the wider side between it and the edge of the
        // rectangle is sampled; equal sides take the one before the band. With low 0, high 100 and
        // a band 20..25, the lines are 50 and 75.
        if (high - e0 > s0 - low)
            return {(high + 2 * e0) / 3, (2 * high + e0) / 3};
        return {(s0 + 2 * low) / 3, (2 * s0 + low) / 3};
    }
    if (n == 3)
        return twoGaps();
    if (n == 4) {
        // Four bands are sampled by their narrowest gap. Gaps of 30, 10 and 30 use the first two
        // gaps, while 10, 30 and 30 use the first gap alone. Gaps of 10, 10 and 30 have no strict
        // minimum and give no lines.
        const int64_t g1 = int64_t{b[1]->x} - b[0]->y, g2 = int64_t{b[2]->x} - b[1]->y, g3 = int64_t{b[3]->x} - b[2]->y;
        if (g2 < g1 && g2 < g3)
            return twoGaps();
        if ((g1 < g2 && g1 < g3) || (g3 < g1 && g3 < g2))
            return firstGap();
        return {};
    }
    return firstGap();
}

// The positions of a span inside lo .. lo + n - 1 and inside the image
// along the spans (its width for rows of pixels, its height for columns).
struct Clipped {
    int64_t from, to;
};
// A span with no position in range comes back with from above to, which makes the callers' loops
// run zero times.
Clipped clip(const QYPointNode *s, int64_t lo, int64_t n, int64_t limit)
{
    return {std::max<int64_t>({s->x, lo, 0}), std::min<int64_t>({s->y, lo + n - 1, limit - 1})};
}

// Marks in count (from lo) the positions of the spans that hold inkValue on
// line r across them (a row for direction 1, a column for direction 2).
void markInkOfLine(const QYImage &image, const QYElementStore *spans, int64_t lo, int64_t n, bool rows, int64_t r,
                   uint8_t inkValue, int16_t *count)
{
    if (r < 0 || r >= (rows ? image.iHeight : image.iWidth))
        return;
    // Walking along a row advances one byte and walking down a column one line of bytes, so the
    // same loop serves both directions.
    const int64_t stride = rows ? 1 : image.iBytesPerLine;
    const uint8_t *line = image.cpData + (rows ? r * image.iBytesPerLine : r);
    for (const QYPointNode *s = spans->pHead; s; s = s->next) {
        const Clipped c = clip(s, lo, n, rows ? image.iWidth : image.iHeight);
        // The OR keeps a position at 1 once any line had ink there. Ink is an exact match here,
        // not a shared bit as in FLRKeepSolidSpans.
        for (int64_t p = c.from; p <= c.to; ++p)
            count[p - lo] |= int16_t(line[p * stride] == inkValue);
    }
}

// Room for n int16 counters in the buffer; false without memory.
bool counterRoom(QYBuffer *counters, int32_t n)
{
    // The counters are not initialised here; both callers fill all n of them before each use. They
    // also check iAllocMode beforehand, since it is passed on to the allocator.
    if (counters->iBufSize >= 2 * int64_t{n} && counters->cpBuf)
        return true;
    void *block =
        flrReallocate(1, counters->cpBuf, sizeof(int16_t), uint64_t(n), counters->pfnOwner, counters->iAllocMode);
    if (!block)
        return false;
    counters->cpBuf = static_cast<uint8_t *>(block);
    counters->iBufSize = 2 * n;
    return true;
}

} // namespace

// The two sample lines fill out1 and out2 in order, and the caller intersects the stores. When no
// sample lines can be chosen, both stores are left as they came and the result is still 0.
// sampleLines reads the first band unasked, which is why an empty band list has to return early.
int32_t FLRSampleGapRuns(const QYBitmap *sheared, const QYRect *rect, const QYElementStore *bands, uint8_t inkValue,
                         const FLRParameters *params, const FLRLineRequest *request, int32_t direction,
                         QYElementStore *out1, QYElementStore *out2)
{
    std::vector<const QYPointNode *> b;
    for (const QYPointNode *n = bands->pHead; n; n = n->next)
        b.push_back(n);
    if (b.empty())
        return -5;
    // Taking the larger value means a request of -1 or a short one falls back to the default
    // length.
    const int32_t minLength = std::max(request->iLinePixelLength, params->iDefaultLineLength);
    const bool rows = direction == flr::kHorizontal;
    const int64_t low = rows ? rect->iTop : rect->iLeft;
    const int64_t high = rows ? rect->iBottom : rect->iRight;
    const std::vector<int64_t> lines = sampleLines(b, low, high);
    const QYImage &image = sheared->qy_s_Image;
    QYElementStore *outs[2] = {out1, out2};
    for (size_t k = 0; k < lines.size() && k < 2; ++k) {
        const int64_t line = lines[k];
        if (rows) {
            // A line or rectangle that leaves the image is skipped, because the pointer handed to
            // FLRCollectRuns would start or run outside the pixel data.
            if (line < 0 || line >= image.iHeight || rect->iLeft < 0 || rect->iRight >= image.iWidth)
                continue;
            FLRCollectRuns(rect->iLeft, image.cpData + line * image.iBytesPerLine + rect->iLeft,
                           rect->iRight - rect->iLeft + 1, 1, inkValue, 2, minLength, outs[k]);
        } else {
            if (line < 0 || line >= image.iWidth || rect->iTop < 0 || rect->iBottom >= image.iHeight)
                continue;
            FLRCollectRuns(rect->iTop, image.cpData + int64_t{rect->iTop} * image.iBytesPerLine + line,
                           rect->iBottom - rect->iTop + 1, image.iBytesPerLine, inkValue, 2, minLength, outs[k]);
        }
    }
    return 0;
}

// Appends to out each span that passes in every band and leaves the spans themselves alone.
// Without bands all spans pass.
int32_t FLRKeepSolidSpans(const QYBitmap *sheared, uint8_t inkValue, const QYElementStore *spans,
                          const QYElementStore *bands, QYElementStore *out, int32_t direction)
{
    if (direction != flr::kHorizontal && direction != flr::kVertical)
        return -4;
    const Sheared view{sheared->qy_s_Image};
    const bool rows = direction == flr::kHorizontal;
    int64_t partial = 0;
    for (const QYPointNode *x = spans->pHead; x; x = x->next) {
        bool passes = true;
        if (bands->pHead) {
            const int64_t len = int64_t{x->y} - x->x + 1;
            // The percentage rules long spans and the allowance of 8 missing pixels short ones.
            // For a length of 100 a full line needs 80 pixels; for a length of 20 it needs min(16,
            // 12) = 12.
            const int64_t fullThreshold = std::min(len * 8 / 10, len - 8);
            const int64_t partThreshold = std::min(len * 4 / 10, len - 8);
            for (const QYPointNode *g = bands->pHead; g && passes; g = g->next) {
                int64_t full = 0;
                for (int64_t r = g->x; r <= g->y; ++r) {
                    int64_t k = 0;
                    for (int64_t p = x->x; p <= x->y; ++p) {
                        const int64_t px = rows ? p : r;
                        const int64_t py = rows ? r : p;
                        // Positions outside the image count as free of ink, so a span reaching
                        // past the border can still be measured.
                        if (view.inside(px, py) && (view.at(px, py) & inkValue))
                            ++k;
                    }
                    if (k >= fullThreshold)
                        ++full;
                    else if (k >= partThreshold)
                        ++partial;
                }
                const int64_t half = (int64_t{g->y} - g->x + 1) / 2;
                // Half is rounded down: a band of 5 lines passes with 2 full ones. In a band two
                // or more lines thick, partial lines help only beside at least one full line.
                passes = full >= half || (full > 0 && full + partial >= half);
            }
        }
        if (passes) {
            QYPointNode *node = QYElementStoreAppend(1, out, QY_STORE_GROW_BY_TEN, 0, nullptr);
            if (!node)
                return -2;
            node->x = x->x;
            node->y = x->y;
        }
    }
    return 0;
}

// For each gap the counters start at -1 outside the spans and 0 inside, and turn to 1 where a line
// of the gap has ink. FLRZeroCountRuns then receives them together with the spans. Positions are
// stored relative to lo, the rectangle's first position along the lines.
int32_t FLREmptySpansOfGaps(const QYBitmap *sheared, const QYRect *rect, const QYElementStore *gaps,
                            QYElementStore *spans, QYBuffer *counters, uint8_t inkValue, int32_t direction)
{
    if (counters->iAllocMode != 1 && counters->iAllocMode != 2)
        return -11;
    if (!spans->pHead)
        return -5;
    if (direction != flr::kHorizontal && direction != flr::kVertical)
        return 0;
    const bool rows = direction == flr::kHorizontal;
    const int32_t lo = rows ? rect->iLeft : rect->iTop;
    const int32_t n = (rows ? rect->iRight : rect->iBottom) - lo + 1;
    if (n <= 0)
        return 0;
    if (!counterRoom(counters, n))
        return -2;
    auto *count = reinterpret_cast<int16_t *>(counters->cpBuf);
    const Sheared view{sheared->qy_s_Image};
    for (const QYPointNode *g = gaps->pHead; g; g = g->next) {
        counters->iDataNumber = n;
        // The refill is needed for every gap; a 1 left from the gap before would count as ink in
        // this one.
        std::fill(count, count + n, int16_t{-1});
        for (const QYPointNode *s = spans->pHead; s; s = s->next)
            for (int64_t p = std::max<int64_t>(s->x, lo); p <= std::min<int64_t>(s->y, int64_t{lo} + n - 1); ++p)
                count[p - lo] = 0;
        // Only whether a position met ink in the gap counts.
        for (int64_t r = g->x; r <= g->y; ++r)
            markInkOfLine(view.image, spans, lo, n, rows, r, inkValue, count);
        if (FLRZeroCountRuns(spans, lo, counters) != 0)
            return -2;
    }
    return 0;
}

// Drops the places where something is attached to a line, judged by thickness. For each band it
// counts the ink across every position of the spans, takes the most frequent count as the line's
// own thickness and marks thicker positions, with their surroundings, as occupied. Unlike
// FLREmptySpansOfGaps it treats an empty span list as success.
int32_t FLRSpansOfLinesAlone(const QYBitmap *sheared, const QYRect *rect, const QYElementStore *bands,
                             QYElementStore *spans, QYBuffer *counters, uint8_t inkValue, int32_t direction)
{
    if (counters->iAllocMode != 1 && counters->iAllocMode != 2)
        return -11;
    const bool rows = direction == flr::kHorizontal;
    const int32_t lo = rows ? rect->iLeft : rect->iTop;
    const int32_t n = (rows ? rect->iRight : rect->iBottom) - lo + 1;
    if (n <= 0 || !spans->pHead)
        return 0;
    if (!counterRoom(counters, n))
        return -2;
    auto *count = reinterpret_cast<int16_t *>(counters->cpBuf);
    const Sheared view{sheared->qy_s_Image};
    const QYImage &image = view.image;
    const int64_t limit = rows ? image.iWidth : image.iHeight;
    // The ink each position holds across the band, line by line of it.
    std::vector<int32_t> across(static_cast<size_t>(n), 0);
    for (const QYPointNode *g = bands->pHead; g && spans->pHead; g = g->next) {
        counters->iDataNumber = n;
        std::fill(count, count + n, int16_t{-1});
        for (const QYPointNode *s = spans->pHead; s; s = s->next) {
            const Clipped c = clip(s, lo, n, limit);
            // Cleared over the rectangle's range, while ink is added only inside the image, so
            // positions off the image keep 0. Entries outside the spans may hold old counts, but
            // they are not read.
            for (int64_t p = std::max<int64_t>(s->x, lo); p <= std::min<int64_t>(s->y, int64_t{lo} + n - 1); ++p)
                across[size_t(p - lo)] = 0;
            const int64_t lines = rows ? image.iHeight : image.iWidth;
            for (int64_t r = std::max<int64_t>(g->x, 0); r <= std::min<int64_t>(g->y, lines - 1); ++r) {
                const int64_t stride = rows ? 1 : image.iBytesPerLine;
                const uint8_t *line = image.cpData + (rows ? r * image.iBytesPerLine : r);
                for (int64_t p = c.from; p <= c.to; ++p)
                    across[size_t(p - lo)] += line[p * stride] == inkValue;
            }
        }
        // A histogram indexed by thickness: often[k] is the number of positions with k ink pixels
        // across the band, and it grows as larger counts turn up.
        std::vector<int32_t> often;
        for (const QYPointNode *s = spans->pHead; s; s = s->next)
            for (int64_t p = std::max<int64_t>(s->x, lo); p <= std::min<int64_t>(s->y, int64_t{lo} + n - 1); ++p) {
                const size_t k = size_t(across[size_t(p - lo)]);
                if (often.size() <= k)
                    often.resize(k + 1, 0);
                ++often[k];
            }
        // max_element returns the first maximum, so the thinner value wins a tie. Counts of 3, 3,
        // 4, 3 and 7 give line = 3, and the positions holding 4 and 7 are then marked.
        const int32_t line = int32_t(std::max_element(often.begin(), often.end()) - often.begin());
        for (const QYPointNode *s = spans->pHead; s; s = s->next)
            for (int64_t p = std::max<int64_t>(s->x, lo); p <= std::min<int64_t>(s->y, int64_t{lo} + n - 1); ++p)
                count[p - lo] = across[size_t(p - lo)] > line ? 1 : 0;
        // What joins the line beside a span may run on inside its rows for
        // as many positions as the line is thick (a pointed tip across it):
        // those positions are left to the band's own analysis.
        for (int64_t p = 0; p < n; ++p)
            if (count[p] == 1 || count[p] == -1)
                for (int64_t q = std::max<int64_t>(p - line, 0); q <= std::min<int64_t>(p + line, n - 1); ++q)
                    if (count[q] == 0)
                        count[q] = 2;
        // The interim 2 becomes an ordinary 1 before the counters are handed on.
        for (int64_t p = 0; p < n; ++p)
            if (count[p] == 2)
                count[p] = 1;
        if (FLRZeroCountRuns(spans, lo, counters) != 0)
            return -2;
    }
    return 0;
}

namespace {

// Writes label into the object's ink of one span, mapped back from the
// sheared frame.
void relabelSpan(QYImage *image, FLRObject *object, const QYRect &box, const QYBuffer *first, const QYBuffer *second,
                 uint8_t inkValue, uint8_t label, bool rows)
{
    QYRect out{};
    // The returned rectangle only bounds the search in the image; whether a pixel belongs to the
    // span is settled below by mapping it into the sheared frame.
    FLRBandRectToImage(object, image, &box, &out, first, second, rows ? 1 : 2);
    // The multiplication copies inkValue into each of the eight bytes: 0x04 becomes
    // 0x0404040404040404.
    const uint64_t bits = uint64_t{inkValue} * 0x0101010101010101u;
    for (int64_t y = out.iTop; y <= out.iBottom; ++y)
        for (int64_t x = out.iLeft; x < out.iRight; ++x) {
            uint8_t *row = image->cpData + y * image->iBytesPerLine;
            // Most of the box is background: eight pixels at a time.
            if (x + 8 <= out.iRight) {
                // memcpy reads the word at any alignment, and the test above keeps it within the
                // row's part of the box.
                uint64_t word;
                std::memcpy(&word, row + x, 8);
                if (!(word & bits)) {
                    // Together with the loop's own increment this moves on by eight pixels.
                    x += 7;
                    continue;
                }
            }
            uint8_t &pixel = row[x];
            if (!(pixel & inkValue))
                continue;
            bool ok = false;
            const int64_t dx = x - object->iMinX;
            const int64_t dy = y - object->iMinY;
            int64_t r = 0;
            int64_t c = 0;
            if (rows) {
                // The shears apply in sequence: the column's offset gives the sheared row, and
                // that row, not the original one, selects the offset for the column. Swapping the
                // two lookups would land on other pixels. Checking r against the box first also
                // saves the second lookup for rows outside it.
                r = dy + entryOf(first, dx, &ok);
                if (!ok || r < box.iTop || r > box.iBottom)
                    continue;
                c = dx + entryOf(second, r, &ok);
            } else {
                // The mirrored case for vertical lines: the row's offset comes first, and the
                // sheared column indexes the second table.
                c = dx + entryOf(first, dy, &ok);
                if (!ok || c < box.iLeft || c > box.iRight)
                    continue;
                r = dy + entryOf(second, c, &ok);
            }
            if (ok && r >= box.iTop && r <= box.iBottom && c >= box.iLeft && c <= box.iRight) {
                pixel = label;
                // Keeps the object's count of marked pixels in step with the labels written.
                ++object->iNumOfMarkedPixels;
            }
        }
}

} // namespace

int32_t FLRClearLinesInEmptySpans(QYImage *image, FLRObject *object, const QYBitmap *sheared, const QYRect *rect,
                                  const QYBuffer *first, const QYBuffer *second, const FLRCandidateLines *lines,
                                  const FLRParameters *params, const FLRLineRequest *request, uint8_t inkValue,
                                  QYElementStore *bands, QYElementStore *gaps, int32_t direction)
{
    // The stores and the counters carry this owner tag, and each exit passes through QYFreeOwned
    // with it. A new return path has to do the same.
    const QYOwnerTag owner = QYOwnerOf(&FLRClearLinesInEmptySpans);
    QYElementStore stores[3];
    QYElementStore *s1 = &stores[0];
    QYElementStore *s2 = &stores[1];
    QYElementStore *s3 = &stores[2];
    for (QYElementStore &s : stores)
        QYElementStoreInit(&s, owner, 1);
    QYBuffer counters{};
    QYSetBufferOwner(&counters, owner, 1);

    int32_t result = FLRListBandsAndGaps(object, rect, bands, gaps, direction);
    if (result != 0)
        return QYFreeOwned(1, result, owner);
    // With no sample lines s1 and s2 stay empty, so there is nothing to intersect and no span is
    // relabelled.
    FLRSampleGapRuns(sheared, rect, bands, inkValue, params, request, direction, s1, s2);
    if (FLRIntersectIntervals(s1, s2, s3) != 0)
        return QYFreeOwned(1, -2, owner);
    // s1 is used again for the solid spans, so the sample runs must be cleared out first; the same
    // goes for s2 before it receives the second intersection.
    QYElementStoreReset(s1);
    FLRKeepSolidSpans(sheared, inkValue, s3, bands, s1, direction);
    QYElementStoreReset(s2);
    if (FLRIntersectIntervals(s3, s1, s2) != 0)
        return QYFreeOwned(1, -2, owner);
    // This step comes after the solid test and narrows s2 in place for the next one, which
    // examines the bands over the same spans.
    FLREmptySpansOfGaps(sheared, rect, gaps, s2, &counters, inkValue, direction);
    if (FLRSpansOfLinesAlone(sheared, rect, bands, s2, &counters, inkValue, direction) != 0)
        return QYFreeOwned(1, -2, owner);

    const bool rows = direction == flr::kHorizontal;
    for (const QYPointNode *span = s2->pHead; span; span = span->next) {
        // Vertical lines take their mark as horizontal ones do. Returned to
        // unexamined ink, a span's pixels would be scanned again as objects
        // of their own: a piece of the line shorter than an object worth
        // analysing would be kept whole, and a piece joined to something
        // else (a shape beside the line) would be kept with it.
        uint8_t label = 0;
        // Close neighbours in s2 count towards the length, so a line broken by a short
        // interruption can still qualify. A span that stays too short keeps its ink as it is.
        if (FLRLineMarkForInterval(span, s2->pHead, lines->iAngle, params, request, direction, &label) != 0)
            continue;
        // The members are left, right, top and bottom. The box spans the rectangle's full extent
        // across the lines and not just the bands, as the gaps were tested for ink before.
        const QYRect box = rows ? QYRect{span->x, span->y, rect->iTop, rect->iBottom}
                                : QYRect{rect->iLeft, rect->iRight, span->x, span->y};
        relabelSpan(image, object, box, first, second, inkValue, label, rows);
    }
    return QYFreeOwned(1, 0, owner);
}
