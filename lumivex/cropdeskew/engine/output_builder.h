/*
 * output_builder.h - renders the cropped, deskewed document.
 *
 * Every output pixel is the strip (or look-ahead) point its place in the
 * deskewed window turns back to, in 1/2048 pixel from sin and cos of the
 * angle times 2048 (truncated), read with bilinear weights of 7 bits and
 * truncated, never rounded: the library's output bytes are these. An
 * 8-bit output of a colour strip takes the luminance (612 R + 1202 G +
 * 233 B) >> 11 of the blended pixel. Places outside the source take the
 * pad colour. Columns are read through
 * a column map, which substitutes good columns for dust columns and holds
 * the right neighbour of the last column. Two worker threads render
 * the upper and the lower half of the rows; both are joined before the
 * call returns, on every path.
 *
 * Optional steps, each off unless its inputs are given:
 *   mask           one byte per output pixel: 0 pad, 1 backing-like
 *                  (on a dark backing: bright in the infrared image, or
 *                  within the luminance difference of the backing), 255
 *                  document
 *   infrared       the infrared sample nearest to each inside point
 *                  (no column map); outside points are left as they are
 *   calibration    the bright band a dark backing's calibration line
 *                  leaves on the paper is darkened by its line and
 *                  column marks
 *   switching      inside points that belong to the scanner backing are
 *                  padded too, so the document stands on the pad colour:
 *                  by the region-of-interest map, else by the background
 *                  line pair and the edge map, else by the document's
 *                  rectangle
 * Without them the plain loop runs, with no per-pixel test of a step.
 *
 * repadWithDocumentColour then, when the caller asks for it, pads with the
 * colour of the document's own background (found by the colour family's
 * detection) plus noise of -6..6 from a generator owned by the call.
 */
#ifndef LUMIVEX_CROPDESKEW_OUTPUT_BUILDER_H
#define LUMIVEX_CROPDESKEW_OUTPUT_BUILDER_H

#include <cstdint>

#include "cropdeskew/detection/source_view.h"
#include "cropdeskew/engine/output_geometry.h"

namespace lv::cdc {

/* What tells backing from document inside the strip, for switching. */
struct BackingRule {
    // Region of interest: sample rows of roiStride bytes at 100 dpi-like
    // scales (4096 / sample scale, truncated); a non-zero byte is document.
    // Its first rows sample the roiTop source rows kept above the strip.
    const uint8_t *roi = nullptr;
    int64_t roiStride = 0;
    int32_t roiRows = 0, roiColumns = 0, roiTop = 0;
    int32_t roiScaleX = 0, roiScaleY = 0;
    // Background line pair (one luminance per source column, twice) and
    // the edge map (2048 / sample scale + 0.5); sample row = (row scaled) +
    // scaleOriginPos.
    const int32_t *line1 = nullptr, *line2 = nullptr;
    int32_t lineSize = 0;
    const uint8_t *edge = nullptr;
    int64_t edgeStride = 0;
    int32_t sampleWidth = 0, sampleRows = 0, scaleOriginPos = 0;
    int32_t edgeScaleX = 0, edgeScaleY = 0;
    int32_t lumDiff = 0;
    int32_t scanStep = 1, scanCount = 0, scanMax = 0, scanSideMax = 0;
    // Document rectangle: top-left corner in strip pixels, size in the
    // deskewed frame, sin and cos of minus its angle times 2048.
    int32_t docLeft = 0, docTop = 0, docWidth = 0, docHeight = 0;
    int32_t docSin = 0, docCos = 2048;

    bool useRoi() const { return roi != nullptr && roiStride > 0 && roiRows > 0 && roiColumns > 0; }
    bool useLinePair() const
    {
        return line1 != nullptr && line2 != nullptr && edge != nullptr && sampleWidth >= 1 && sampleRows >= 1 &&
               edgeStride >= sampleWidth;
    }
};

/* The neighbourhood counts of the line-pair test at a resolution (the step
 * is at least one column, so the test moves at every resolution). */
void setScanSteps(int32_t xres, BackingRule *rule);
/* The document rectangle of a window: its corner turned back into the
 * strip, its size and the sines of the output angle (a strip without a
 * document edge: the whole window). */
void setDocumentRectangle(const Geometry &g, BackingRule *rule);
/* The document rectangle of the crop step's four edge points (x, y in
 * strip pixels, one on each of the top, left, right and bottom lines) at
 * the document's angle in degrees: the corner where the top and left lines
 * meet (strip pixels), the extents between the lines in the deskewed frame
 * (each line's position truncated), and sin and cos of minus the angle
 * times 2048, truncated. */
void setDocumentRectangle(double angle, const int32_t top[2], const int32_t left[2], const int32_t right[2],
                          const int32_t bottom[2], BackingRule *rule);

struct OutputTarget {
    uint8_t *pixels = nullptr;
    int64_t bytesPerLine = 0;
    int32_t channels = 1;
    int order[4] = {0, 0, 0, 0};
    uint8_t fill[3] = {255, 255, 255}; // R, G, B (gray: the first)
    // Source column read in place of each column (bad-pixel substitution),
    // src.width entries; null reads every column itself.
    const int32_t *columns = nullptr;

    // Output mask (window size, maskBytesPerLine per row); on a dark
    // backing a pixel within backingLumDiff of backingLum, or bright in the
    // infrared image, is backing-like.
    uint8_t *mask = nullptr;
    int64_t maskBytesPerLine = 0;
    bool darkBacking = false;
    int32_t backingLum = 0, backingLumDiff = 0;
    // Infrared rows of the source (src.rows() entries, a null entry reads as
    // 0) and the infrared output (one byte per pixel).
    const uint8_t *const *irRows = nullptr;
    uint8_t *irPixels = nullptr;
    int64_t irBytesPerLine = 0;
    // Calibration-line marks: one per strip row (src.height), one per source
    // column (src.width); look-ahead rows carry none.
    const uint8_t *lineMarks = nullptr;
    const uint8_t *colMarks = nullptr;
    // Switching: inside points of the backing are padded.
    const BackingRule *backing = nullptr;
};

/* Renders the window of g (before its quadrant turn) into out, which holds
 * (endY - begY) rows of at least (endX - begX) pixels. Returns true when
 * some pixel was padded. */
bool renderWindow(const SourceView &src, const Geometry &g, const OutputTarget &out);

/* The pad pixels of a rendered window (its outside points, or every mask
 * byte 0 when byMask) become colour (R, G, B; gray: its luminance) plus
 * noise of -6..6 per channel, R, G, B in turn, from a generator seeded
 * with seed. */
void padWithNoise(const SourceView &src, const Geometry &g, const OutputTarget &out, bool byMask,
                  const uint8_t colour[3], uint32_t seed);

/* The colour of the document's own background in the rendered window
 * (the mask, when given, says which pixels to look at). When one is found
 * it is written to colour (R, G, B), and, when the window was padded, the
 * pad pixels get it with padWithNoise; returns whether one was found. */
bool repadWithDocumentColour(const SourceView &src, const Geometry &g, const OutputTarget &out, bool byMask,
                             bool padded, int32_t xres, int32_t yres, uint32_t seed, uint8_t colour[3]);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_OUTPUT_BUILDER_H */
