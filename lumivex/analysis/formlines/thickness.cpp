// Thickness of the ink across a candidate band, position by position, and
// the ranges of thickness that make up the band's line.
#include "analysis/formlines/thickness.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "analysis/formlines/flr_alloc.h"

namespace {

constexpr int kMaxCount = flr::kThicknessBins; // a run of 80 stops the scan
constexpr int kLastBin = flr::kThicknessBins - 1;

// Offset of entry i of a profile-offset buffer; missing entries are 0.
int32_t offsetAt(const QYBuffer &offsets, int64_t i)
{
    const int64_t n = std::min<int64_t>(offsets.iDataNumber, offsets.iBufSize / int32_t{sizeof(int32_t)});
    if (!offsets.cpBuf || i < 0 || i >= n)
        return 0;
    return reinterpret_cast<const int32_t *>(offsets.cpBuf)[i];
}

int32_t lastOffset(const QYBuffer &offsets)
{
    const int64_t n = std::min<int64_t>(offsets.iDataNumber, offsets.iBufSize / int32_t{sizeof(int32_t)});
    return n > 0 ? offsetAt(offsets, n - 1) : 0;
}

// The work image seen along a band: positions and run coordinates.
struct BandView {
    const uint8_t *pixels;
    int64_t stride;
    int32_t runLimit; // rows (direction 1) or columns (direction 2)
    bool horizontal;
    uint8_t at(int32_t position, int32_t run) const
    {
        return horizontal ? pixels[run * stride + position] : pixels[position * stride + run];
    }
};

struct RunResult {
    int32_t first;
    int32_t count;
    bool broken;
};

// The ink run of one position across rows lo..hi of the band. A pixel of a
// line already removed counts as ink: where the empty spans of a table took
// the line away, the band still holds that line, and the pieces left
// between those spans are measured, cut and linked as its parts, with the
// line's full thickness where the band is narrower than the line.
RunResult measurePosition(const BandView &view, int32_t position, int32_t lo, int32_t hi, uint8_t ink)
{
    // The pixels of the position, a run coordinate apart.
    const uint8_t *along = view.horizontal ? view.pixels + position : view.pixels + position * view.stride;
    const int64_t step = view.horizontal ? view.stride : 1;
    auto line = [&](int32_t run) {
        const uint8_t v = along[run * step];
        return v == ink || v == flr::kLineRemoved;
    };
    RunResult r{lo, 0, false};
    bool started = false;
    bool inInk = false;
    bool reachedEnd = false;
    for (int32_t run = lo; run <= hi && r.count < kMaxCount; ++run) {
        if (!line(run)) {
            inInk = false;
            continue;
        }
        if (!started) {
            started = true;
            r.first = run;
            // Ink that begins inside the band may have begun above it.
            for (int32_t up = run - 1, steps = 0; up >= 0 && steps < kMaxCount && line(up); --up, ++steps) {
                r.first = up;
                ++r.count;
            }
        } else if (!inInk) {
            r.broken = true;
        }
        inInk = true;
        ++r.count;
        reachedEnd = run == hi;
    }
    if (reachedEnd && inInk)
        for (int32_t down = hi + 1; down < view.runLimit && r.count < kMaxCount && line(down); ++down)
            ++r.count;
    return r;
}

int32_t growPositionArrays(FLRCandidateLines *lines, int32_t positions)
{
    if (lines->iBufPositions >= positions && lines->ucp_PositionClass && lines->ip_RunRows)
        return 0;
    void *classes = flrReallocate(1, lines->ucp_PositionClass, 1, uint64_t(positions), lines->pfnOwner, 1);
    if (!classes)
        return -2;
    lines->ucp_PositionClass = static_cast<uint8_t *>(classes);
    void *runs = flrReallocate(1, lines->ip_RunRows, 3 * sizeof(int32_t), uint64_t(positions), lines->pfnOwner, 1);
    if (!runs)
        return -2;
    lines->ip_RunRows = static_cast<int32_t *>(runs);
    lines->iBufPositions = positions;
    return 0;
}

void addSaturating(int16_t &bin, int32_t amount)
{
    bin = static_cast<int16_t>(std::min<int32_t>(bin + amount, std::numeric_limits<int16_t>::max()));
}

} // namespace

int32_t FLRSetBandEdgeFlags(const QYImage *image, FLRObject *object)
{
    const QYBuffer &ver = object->s_VerAxisOffsets;
    const QYBuffer &hor = object->s_HorAxisOffsets;
    uint32_t flags = 0;
    flags |= (object->iMinY - offsetAt(ver, 0) < 0 || object->iMinY - lastOffset(ver) < 0) ? 0x02 : 0x01;
    flags |= (object->iMaxY + offsetAt(ver, 0) < image->iHeight && object->iMaxY + lastOffset(ver) < image->iHeight)
                 ? 0x04
                 : 0x08;
    flags |= (object->iMinX - offsetAt(hor, 0) < 0 || object->iMinX - lastOffset(hor) < 0) ? 0x20 : 0x10;
    flags |= (object->iMaxX + offsetAt(hor, 0) < image->iWidth && object->iMaxX + lastOffset(hor) < image->iWidth)
                 ? 0x40
                 : 0x80;
    object->uiPositionFlags = flags;
    return 0;
}

int32_t FLRMeasureBandThickness(const QYImage *image, FLRObject *object, FLRCandidateLines *lines,
                                const FLRParameters * /*params*/, int32_t bandStart, int32_t bandEnd, uint8_t inkValue,
                                int32_t direction)
{
    if (direction != flr::kHorizontal && direction != flr::kVertical)
        return -4;
    const bool horizontal = direction == flr::kHorizontal;
    const int32_t positions = std::max(horizontal ? object->iWidth : object->iHeight, 0);
    if (const int32_t grown = growPositionArrays(lines, std::max(positions, 1)); grown != 0) {
        // Nothing measured: later steps see an empty band, not stale arrays.
        lines->iNumOfPositions = 0;
        return grown;
    }
    lines->iNumOfPositions = positions;
    // The band's own positions; what lies past them (a larger band's) is
    // never read.
    std::memset(lines->ucp_PositionClass, 0, size_t(positions));
    std::memset(lines->ip_RunRows, 0, size_t(positions) * 3 * sizeof(int32_t));
    std::memset(lines->sa_ThicknessHistogram, 0, sizeof lines->sa_ThicknessHistogram);

    const BandView view{image->cpData, image->iBytesPerLine, horizontal ? image->iHeight : image->iWidth, horizontal};
    const QYBuffer &offsets = horizontal ? object->s_VerAxisOffsets : object->s_HorAxisOffsets;
    const int32_t firstPosition = horizontal ? object->iMinX : object->iMinY;
    const int32_t origin = horizontal ? object->iMinY : object->iMinX;
    const int32_t positionLimit = horizontal ? image->iWidth : image->iHeight;
    int32_t *firstRows = lines->ip_RunRows;
    int32_t *lastRows = lines->ip_RunRows + positions;
    for (int32_t i = 0; i < positions; ++i) {
        const int32_t position = firstPosition + i;
        const int64_t shift = int64_t{origin} - offsetAt(offsets, i);
        const int64_t lo = std::max<int64_t>(shift + bandStart, 0);
        const int64_t hi = std::min<int64_t>(shift + bandEnd, int64_t{view.runLimit} - 1);
        if (lo > hi || position < 0 || position >= positionLimit) {
            firstRows[i] = -1;
            lastRows[i] = -2;
            addSaturating(lines->sa_ThicknessHistogram[0], 1);
            continue;
        }
        const RunResult run = measurePosition(view, position, int32_t(lo), int32_t(hi), inkValue);
        firstRows[i] = run.first;
        int bin = 0;
        if (run.count == 0) {
            lastRows[i] = run.first - 1;
        } else if (run.count < kMaxCount) {
            lastRows[i] = run.first + run.count - 1;
            bin = run.count;
        } else {
            lastRows[i] = run.first + kLastBin - 1;
            bin = kLastBin;
        }
        if (run.broken)
            lines->ucp_PositionClass[i] |= flr::kClassBroken;
        addSaturating(lines->sa_ThicknessHistogram[bin], 1);
    }
    for (int b = 0; b < flr::kThicknessBins; ++b)
        object->ia_ThicknessHistogram[b] = static_cast<int32_t>(
            std::min<int64_t>(int64_t{object->ia_ThicknessHistogram[b]} + lines->sa_ThicknessHistogram[b],
                              std::numeric_limits<int32_t>::max()));
    return 0;
}
