/*
 * luminance_band.h - the luminance band of a tile: which luminance values
 * count as ink when the tile is binarised.
 *
 *   AOP_TileThresholds    histogram of the tile and its band
 *   AOP_SmoothHistogram   twenty three-tap passes
 *   AOP_FindPeaksValleys  main peak and valleys of a histogram
 *   AOP_PeakExtent        the luminance range of the main peak
 *
 * The main peak stands for the paper. The band is the dark side of the
 * iterative threshold (or of the peak, when the threshold falls inside
 * it), and the bright side only when more than 90 % of the samples are
 * darker than the threshold: white text on a dark ground. A bilevel tile
 * takes its minority colour.
 */
#ifndef LUMIVEX_ORIENTATION_LUMINANCE_BAND_H
#define LUMIVEX_ORIENTATION_LUMINANCE_BAND_H

#include <cstdint>

#include "orientation/tiles.h"

/* Source pixel formats of the pipeline. */
enum AOPFormat : int32_t {
    AOP_FORMAT_BILEVEL = 1, /* eight pixels a byte, most significant first, rows bytesPerLine apart */
    AOP_FORMAT_GRAY = 2,    /* rows packed, width bytes */
    AOP_FORMAT_RGB = 4,
    AOP_FORMAT_RGBX = 8,
    AOP_FORMAT_XRGB = 16
};

/* The source page as the pipeline reads it. */
struct AOPSource {
    const uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t format; /* AOPFormat */
    int32_t bytesPerLine; /* read for bilevel pages only */
};

struct AOPBand {
    int32_t lower; /* open interval: lower < luminance < upper is ink */
    int32_t upper;
};

/* Luminance of the pixel at p of a packed format (gray: its value).
 * Inline: the tile walks call it per pixel with a constant format. */
inline int32_t AOP_Luminance(const uint8_t *p, int32_t format)
{
    switch (format) {
    case AOP_FORMAT_RGB:
    case AOP_FORMAT_RGBX:
        return (10 * p[0] + 19 * p[1] + 3 * p[2]) >> 5;
    case AOP_FORMAT_XRGB:
        return (10 * p[1] + 19 * p[2] + 3 * p[3]) >> 5;
    default:
        return p[0];
    }
}
/* Bytes a pixel of a packed format, 0 for bilevel or an unknown code. */
int32_t AOP_BytesPerPixel(int32_t format);

/*
 * AOP_TileThresholds
 *   histogram  the tile's 256 counters, zero on entry; gains the samples
 *   band       out
 * Return: 0, or -1 for an unknown format (nothing written).
 */
int32_t AOP_TileThresholds(const AOPSource &source, int32_t scale, const AOPRect &tile, int32_t *histogram,
                           AOPBand *band);

void AOP_SmoothHistogram(int32_t *histogram);

struct AOPPeaks {
    int32_t mainPeak; /* -1 when no peak above 0 */
    int32_t valleys[256];
    int32_t valleyCount;
};
void AOP_FindPeaksValleys(const int32_t *histogram, AOPPeaks *peaks);

/* The main peak's extent; peaks.mainPeak must be a bin. */
AOPBand AOP_PeakExtent(const int32_t *histogram, const AOPPeaks &peaks);

#endif /* LUMIVEX_ORIENTATION_LUMINANCE_BAND_H */
