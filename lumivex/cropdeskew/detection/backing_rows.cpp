// Rows of a strip's samples that show the backing alone.
#include "cropdeskew/detection/backing_rows.h"

#include <algorithm>
#include <cstdlib>

#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/engine/info_records.h"

namespace lv::cdc {

namespace {

// A sample further from the backing's level than its luminance difference
// (the detection's own edge threshold, at least this) is no backing.
constexpr int32_t kLeastDifference = 12;
// Of a row's samples, this share may stray from the level (dust, a streak,
// the backing's own unevenness) and the row still show the backing alone.
constexpr int32_t kStrayShare = 50; // one in fifty
// Backing alone across the rows, inches, that parts two documents; and the
// rows a document spans at least, inches (the crop's least document).
constexpr double kDocumentsApart = 0.1, kLeastDocumentRows = 0.8;

} // namespace

BackingRows::BackingRows(const CDCInfo &info, const CDCBackgroundInfo &bg, int side)
{
    const int32_t W = info.SampleWidth, H = info.SampleHeight, stride = info.nSmpStride;
    if (bg.nDoGetBackground[side] == 0 || W < 1 || H < 1 || stride < W ||
        info.pSmpImageLum.size() < size_t(stride) * size_t(H))
        return;
    known_ = true;
    lum_ = info.pSmpImageLum.data();
    width_ = W, height_ = H, stride_ = stride;
    level_ = bg.backgroundVal[side];
    diff_ = std::max(bg.backgroundLumDiff[side], kLeastDifference);
    const int32_t stray = W / kStrayShare;
    backing_.resize(size_t(H));
    // A row across a document strays past the share within its first
    // blocks: the count stops there.
    constexpr int32_t kBlock = 64;
    for (int32_t y = 0; y < H; ++y) {
        const uint8_t *row = lum_ + size_t(y) * size_t(stride_);
        int32_t off = 0;
        for (int32_t x0 = 0; x0 < W && off <= stray; x0 += kBlock) {
            const int32_t x1 = std::min(x0 + kBlock, W);
            for (int32_t x = x0; x < x1; ++x)
                off += std::abs(int32_t(row[x]) - level_) > diff_ ? 1 : 0;
        }
        backing_[size_t(y)] = off <= stray ? 1 : 0;
    }
}

bool BackingRows::sample(int32_t x, int32_t y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return false;
    return std::abs(int32_t(lum_[size_t(y) * size_t(stride_) + size_t(x)]) - level_) <= diff_;
}

bool BackingRows::backing(int32_t y) const { return y >= 0 && size_t(y) < backing_.size() && backing_[size_t(y)] != 0; }

bool BackingRows::allBacking(int32_t from, int32_t to) const
{
    for (int32_t y = std::max(from, 0); y < to; ++y)
        if (!backing(y))
            return false;
    return true;
}

int32_t BackingRows::firstRun(int32_t from, int32_t run) const
{
    const int32_t H = int32_t(backing_.size());
    int32_t start = std::max(from, 0), length = 0;
    for (int32_t y = start; y < H; ++y) {
        if (!backing(y)) {
            start = y + 1;
            length = 0;
            continue;
        }
        if (++length >= run)
            return start;
    }
    return -1;
}

/* Rows with paper in them, then rows of backing alone across the whole
 * width, then rows with paper again, each stretch of paper long enough for
 * a document. A feeder lays documents one below the other, and text, rules
 * or a dark picture inside one never fill a row from side to side with the
 * backing (the paper's margins beside them do not read as the backing), so
 * such a gap lies between two sheets. */
bool BackingRows::holdsTwoDocuments(int32_t from, int32_t sampleResolution) const
{
    const int32_t H = int32_t(backing_.size());
    const int32_t gap = std::max(1, rnd(kDocumentsApart * sampleResolution));
    const int32_t least = rnd(kLeastDocumentRows * sampleResolution);
    int32_t start = std::max(from, 0);
    while (start < H && backing(start))
        ++start;
    // Each stretch of paper ends at the next run of backing (or the rows'
    // end); the first two long enough are two documents.
    int32_t found = 0;
    while (start < H) {
        const int32_t run = firstRun(start, gap);
        const int32_t end = run < 0 ? H : run;
        if (end - start >= least && ++found == 2)
            return true;
        start = end;
        while (start < H && backing(start))
            ++start;
    }
    return false;
}

} // namespace lv::cdc
