/*
 * work_images.h - the padded gray page and the block-mean thumbnail of the
 * second-generation threshold, and the histogram levels it thresholds with.
 *
 *   WorkGeometry          page, margin and reduction factor of a run
 *   PrepareGrayThumbnail  gray page, thumbnail, histogram, levels
 *   ContentHistogram      the histogram step of PrepareGrayThumbnail
 *   ReduceGrayBy1         the gray page with a thumbnail of factor 1
 *   FindPeaksAndValleys   peaks, valleys, black, upper and split levels
 */
#ifndef LUMIVEX_THRESHOLD_WORK_IMAGES_H
#define LUMIVEX_THRESHOLD_WORK_IMAGES_H

#include <cstdint>

#include "lumivex/nidata.h"
#include "threshold/page_state.h"
#include "threshold/page_statistics.h"

namespace lv::threshold {

/* The word the level derivation answers; bit 0 is later set by the edge
 * step when the page asks for one global threshold. */
inline constexpr uint32_t kProcessMethod = 0x80000000u;

struct WorkGeometry {
    int64_t width = 0;  /* the page's own pixels */
    int64_t height = 0; /* the page's own lines */
    int64_t margin = 0; /* replicated cells/pixels on every side */
    int64_t factor = 1; /* thumbnail block size */
    int64_t paddedWidth() const { return width + 2 * margin; }
    int64_t thumbWidth() const { return width / factor + 2 * margin; }
    int64_t thumbHeight() const { return height / factor + 2 * margin; }
};

/* The padded gray page and the thumbnail of a run. */
struct GrayWorkImages {
    uint8_t *buffer = nullptr; /* paddedWidth x (height + 2 margin) bytes */
    uint8_t *thumb = nullptr;  /* thumbWidth-wide rows */
};

/* The histogram levels of a run. */
struct ThumbnailLevels {
    int32_t *peak = nullptr;   /* in/out: n levels */
    int32_t *valley = nullptr; /* in/out: 10 levels */
    int n = 0;                 /* peak slots searched */
    uint8_t mean = 0;          /* out: the histogram's mean level */
    uint32_t count = 0;        /* out: pixels counted */
    uint8_t absBlack = 0;      /* out: the black level */
};

/*
 * PrepareGrayThumbnail
 *   images   buffer: rows margin.. are written (the rows above and below
 *            are the caller's); thumb: rows margin .. margin +
 *            height/factor - 1
 *   src      the page, InImage.BytesPerLine apart: 8-bit gray, 24-bit or
 *            32-bit colour (first byte skipped with ScanMode bit 0x10)
 *   area     the paper area in page pixels
 * Return: kProcessMethod
 * Notes
 *   1. A colour page without OutImage.BW.ColorFilter takes the channel that
 *      stands out from the other two, else luminance; a chosen channel
 *      raises state.contrastStep by 5.
 */
uint32_t PrepareGrayThumbnail(const GrayWorkImages &images, const uint8_t *src, const NIDATA &ni, const WorkGeometry &g,
                              const ImageArea &area, ThumbnailLevels &levels, PageState &state);

/*
 * ReduceGrayBy1
 *   As PrepareGrayThumbnail's reduction with a factor of 1 (g.factor is
 *   ignored): every thumbnail row is its page row, margins replicated.
 *   A colour page with a channel outside 0..3 writes nothing. Nothing in
 *   the library calls it.
 */
void ReduceGrayBy1(const GrayWorkImages &images, const uint8_t *src, const NIDATA &ni, WorkGeometry g, int channel);

/*
 * ContentHistogram
 *   map, step  the gray plane at the area's origin and its row step
 *   area       rows top..bottom-1, columns left..right-1
 *   hist       258 counts, cleared first
 *   count, mean  out: the pixels counted and their mean (0 when none)
 *   level      the background level when state holds no band
 * Counts, per row, every value from the first outside the background band
 * (bkmin - 10 .. bkmax + 10, else level - 10 .. level + 10, held to
 * 0..255) to the last one, the band's values between them included.
 */
void ContentHistogram(const uint8_t *map, int64_t step, const ImageArea &area, uint32_t *hist, uint32_t *count,
                      uint8_t *mean, uint8_t level, const PageState &state);

/*
 * FindPeaksAndValleys
 *   hist     258 bins (the last two 0)
 *   count    pixels counted in hist
 *   n        number of peak slots searched (9)
 *   mean     in/out: the mean level (lowered to the black level on a
 *            bright page whose mean is near the first valley)
 *   background  InImage.BackgroundColor
 * Return: kProcessMethod. valley[8] is the upper level, valley[9] the split
 *   level, absBlack the black level.
 */
uint32_t FindPeaksAndValleys(const uint32_t *hist, uint32_t count, int32_t *peak, int32_t *valley, int n, uint8_t *mean,
                             uint8_t background, uint8_t *absBlack, const PageState &state);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_WORK_IMAGES_H */
