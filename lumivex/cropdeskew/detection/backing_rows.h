/*
 * backing_rows.h - the rows of a strip's luminance samples that show the
 * scanner's backing and nothing else.
 *
 * A sheet feeder leaves backing between two documents across the whole
 * width: rows of backing alone are where one document has ended and the
 * next not yet begun. Text and rules inside a document never fill a row
 * from side to side, as the paper's margins do not look like the backing.
 *
 *   BackingRows   each sample row judged once: backing alone or not
 *     known       false when the side's backing was not measured (nothing
 *                 can be judged) or there are no samples
 *     difference  how far from the backing's level a luminance may lie
 *                 and still read as the backing
 *     sample      whether the sample at (x, y) reads as the backing
 *     backing     whether row y shows the backing alone
 *     allBacking  whether rows [from, to) all do (true for none)
 *     firstRun    the first row at or after from that opens run rows of
 *                 backing alone, -1 when there is none
 *     holdsTwoDocuments
 *                 whether the rows from `from` on hold two documents one
 *                 below the other (false when nothing can be judged)
 *
 * Rows are sample rows (100 dpi), the carried-over rows of the top
 * extension included.
 */
#ifndef LUMIVEX_CROPDESKEW_BACKING_ROWS_H
#define LUMIVEX_CROPDESKEW_BACKING_ROWS_H

#include <cstdint>
#include <vector>

struct CDCBackgroundInfo;
struct CDCInfo;

namespace lv::cdc {

class BackingRows {
public:
    BackingRows(const CDCInfo &info, const CDCBackgroundInfo &bg, int side);

    bool known() const { return known_; }
    int32_t difference() const { return diff_; }
    bool sample(int32_t x, int32_t y) const;
    bool backing(int32_t y) const;
    bool allBacking(int32_t from, int32_t to) const;
    int32_t firstRun(int32_t from, int32_t run) const;
    bool holdsTwoDocuments(int32_t from, int32_t sampleResolution) const;

private:
    bool known_ = false;
    const uint8_t *lum_ = nullptr;
    int32_t width_ = 0, height_ = 0, stride_ = 0, level_ = 0, diff_ = 0;
    std::vector<uint8_t> backing_; // one per sample row
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_BACKING_ROWS_H */
