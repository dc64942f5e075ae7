/*
 * local_mean.h - the pixel stages of the second-generation threshold.
 *
 *   ContrastTables     the strong- and weak-edge factors of the local mean
 *   DecidePage         every paper pixel from region level, edge class and
 *                      local mean into an output plane, strip by strip
 *   AroundPixelValue   the local means of one strip
 *   ProcessThresholdFast  the decision of one strip's pixels
 *   GraySubArea2BW     an 8-bit plane to 1-bit rows at one threshold
 */
#ifndef LUMIVEX_THRESHOLD_LOCAL_MEAN_H
#define LUMIVEX_THRESHOLD_LOCAL_MEAN_H

#include <cstdint>

#include "threshold/page_statistics.h"

namespace lv::threshold {

struct ContrastTables {
    uint8_t strong[256];
    uint8_t weak[256];
    explicit ContrastTables(int32_t contrastStep);
};

/* The planes of one decision pass. */
struct DecisionInput {
    const uint8_t *buffer; /* padded gray page, (width + 2 margin) wide */
    const uint8_t *region; /* tw-wide thumbnail planes */
    const uint8_t *edgeClass;
    int64_t width, height, margin, factor, tw;
    ImageArea area; /* clamped to the page */
    int32_t contrastStep;
    int64_t stripRows = 0; /* rows decided per strip; 0: the usual height */
};

/*
 * DecidePage
 *   out    width x height bytes: dark codes 0, 32, 64; light 129, 164,
 *          255; rows and columns outside the paper and regions of level
 *          254 or 128 keep their gray value
 * Notes
 *   1. The local mean of pixel (x, y) is that of the 2m x 2m window of
 *      the padded page whose top-left pixel is (x + 1, y + 1); the rows
 *      go in strips, each through AroundPixelValue and
 *      ProcessThresholdFast.
 *   2. A dark pixel whose eight neighbours all came out light is lightened.
 */
void DecidePage(const DecisionInput &in, uint8_t *out);

/*
 * AroundPixelValue
 *   src       2a + loopLine rows of width bytes
 *   out       (2a + loopLine + 1) x width cells of work; afterwards row k
 *             holds at column c (a <= c <= width - 1 - a) the mean of the
 *             2a x 2a window of rows k + 1 .. k + 2a and columns
 *             c - a + 1 .. c + a of src; other columns are not written
 *   a         half the window, at least 1
 * Notes
 *   1. A rolling integral image: four reads a mean whatever the window.
 */
void AroundPixelValue(const uint8_t *src, int32_t *out, int64_t width, int a, int loopLine);

/*
 * ProcessThresholdFast
 *   means     the strip's local means (AroundPixelValue over the padded
 *             page from row `first`): pixel (x, y) at
 *             (y - first) x (width + 2 margin) + x + margin
 *   first, length   the strip's page rows
 * Notes
 *   1. Rows of the strip outside the paper's columns keep their gray
 *      value; the lone-pixel rule looks one row up, into the strip before.
 */
void ProcessThresholdFast(const DecisionInput &in, const ContrastTables &tables, const int32_t *means, int64_t first,
                          int64_t length, uint8_t *out);

/*
 * GraySubArea2BW
 *   out       length rows of outbytes bytes; min(outbytes, (inbytes + 7)
 *             / 8) of them written, 1 = at or above threshold, the bits
 *             past the last pixel 1 (white)
 *   in        rows inbytes + 2 margin apart, starting at (margin, margin)
 *   background  logged only
 * Return: 0
 */
long GraySubArea2BW(uint8_t *out, const uint8_t *in, long length, long inbytes, long outbytes, uint8_t threshold,
                    uint8_t background, int margin);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_LOCAL_MEAN_H */
