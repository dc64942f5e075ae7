/*
 * strip_driver.h - crop and deskew of one side's strips, and the read-back.
 *
 *   LVCropDeskewCont  detection on one strip: background (first strip of a
 *                     page), the strip's settings and preprocessing (column
 *                     maps, 100-dpi samples, edge planes, first box), the
 *                     crop step (skew angle and edge lines, crop_deskew.h),
 *                     output geometry; keeps the result for the read
 *   LVReadCDCImage    renders the kept result from the strip and its
 *                     look-ahead rows; exactly one read per strip
 *   cdcResetCDC       (families/cropdeskew.h) forgets both sides
 *
 * Codes: 1 done; 2 document too small; 102 no edge (the whole strip is the
 * output); 103 no background; -2 wrong arguments; -4 unsupported format or
 * resolution; -6 wrong calling order; -9 out of memory; -102 no output.
 *
 * Besides the five info records (info_records.h, shared by both sides with
 * side-indexed fields) each side keeps the result of its last strip for the
 * read-back: its measured backing, output geometry and column map.
 *
 * Records from strip to strip: every call first drops the last strip's
 * working data (settings, samples, maps, output geometry); a side's half is
 * reset (cdcResetInfo) and its backing measured again when its page starts
 * afresh: the job's first document, after an engine reset, or after a strip
 * of the side failed or gave no output. A step failing once the strip's
 * settings are taken gives the working buffers back. The lines saved for
 * the next strip, the angle, the bottom positions, the failure marks, the
 * backing and the front's size live on.
 */
#ifndef LUMIVEX_CROPDESKEW_STRIP_DRIVER_H
#define LUMIVEX_CROPDESKEW_STRIP_DRIVER_H

#include <cstdint>

#include "cropdeskew/detection/source_view.h"
#include "cropdeskew/engine/output_builder.h"

namespace lv::cdc {

struct StripParams {
    int side = 0;
    // The scanner's USB identity, for the per-model corrections (0 and 0:
    // no model series).
    uint32_t vendorID = 0, productID = 0;
    bool firstDoc = true;
    bool doCrop = true, doDeskew = true, cropWithinImage = false, pageMode = false;
    // A dummy image has no scan area to look for, even in page mode.
    bool dummyImage = false;
    int32_t xres = 0, yres = 0;
    int32_t orientation = 0; // degrees
    int erodeDarkBorder = 0; // 1, 2, 5: erode dark borders at the output's edges on read-back
    // Extra crop per border, inches: a positive value widens the window
    // beyond the found edge, a negative one cuts into the document.
    double extraTop = 0, extraBottom = 0, extraLeft = 0, extraRight = 0;
    // Shadow kept (positive) or cut (negative) at each border, inches; a
    // border without one lets the dark-border cut move it.
    double shadowTop = 0, shadowBottom = 0, shadowLeft = 0, shadowRight = 0;
    bool keepShadow = false;
    // The rear side takes the front side's edges and size, or its angle.
    bool cropReferFront = false, deskewReferFront = false;
    // Trace the document's corners at the top and the bottom line.
    bool detectCornerTop = true, detectCornerBottom = true;
    // Gap between two documents at the end of a page, inches.
    double eopGap = 0.04;
    // Fixed-size document type: 0 none, 1 ID card, 3 ID card with border;
    // or a document of a known size (inches: its sides and the widest
    // margin around it along each), looked for in the output on read-back.
    int32_t detectDocType = 0;
    double docLong = 0, docShort = 0, docBorderL = 0, docBorderS = 0;
    // Detection only: the read-back builds no output image.
    bool noOutput = false;
    // Look for dust columns (bad pixels), count their stretches and read
    // good columns in their place when the output is rendered.
    bool detectBadPixels = false;
    // Analyse the document's colours for the read-back's dark-border
    // threshold (the side's bad-pixel settings steer the dust search).
    bool adaptiveMode = false;
    // Output: backing inside the window padded too; padding mode (2: the
    // document's own background colour); cut corners looked for.
    bool switchBackground = false;
    int padColorMode = 0;
    bool detectCutCorners = false;
    // Colour of the output's pixels outside the document (R, G, B); kept
    // for the strip's read-back.
    uint8_t fill[3] = {255, 255, 255};
    // The per-model corrections of the scanner's series apply.
    bool internalSettings = false;
    // Whether the backing's luminance and chrominance may steer the edge
    // search; with disableUseBackground the per-model corrections and the
    // background search may not change the two.
    bool useBackgroundLum = true, useBackgroundChr = true, disableUseBackground = false;
    // Columns searched for the document's side edges, inches (at least 0.06).
    double detectSideRange = 0.06;
    // Depth of backing the dark-border erosion fills at each border, inches
    // (0.02 to 0.5).
    double edgeFillTop = 0.02, edgeFillBottom = 0.02, edgeFillLeft = 0.02, edgeFillRight = 0.02;
    // Extra crop on every border of a document on a bright backing, inches.
    double extraDarkBorder = 0;
    // The window of a document shorter than compensationDocMax (inches)
    // grows by compensation inches on every border (a negative one shrinks it).
    double compensation = 0, compensationDocMax = 0;
    // Edges of the backing's region join the document's edges.
    bool backgroundRegionEdge = false;
    // Edges come from the infrared plane alone (a strip without one keeps
    // its visible edges).
    bool useIREdgeOnly = false;
    // The backing is measured from the strip's last lines only.
    bool backgroundAtBottomOnly = false;
};

struct StripResult {
    double angle = 0;
    int32_t requestLines = 0;
    int32_t width = 0, height = 0;
    int32_t badPixels = 0; // stretches of dust columns found in the strip
};

int LVCropDeskewCont(const SourceView &src, const StripParams &p, StripResult *out);

struct ReadTarget {
    int32_t channels = 1;
    int order[4] = {0, 0, 0, 0};
    // Either a given buffer of dstWidth x dstHeight pixels with lines of
    // dstBytesPerLine (an output that does not fit is refused), or *pDes,
    // grown with AllocateMemory.
    uint8_t *dst = nullptr;
    int64_t dstBytesPerLine = 0;
    int32_t dstWidth = 0, dstHeight = 0;
    uint8_t **pDes = nullptr;
    // Results: the output's size, the colour its padding got (R, G, B; the
    // luminance three times for a gray strip), whether the padding took the
    // document's own background colour (then a reader may texture it), and
    // the document type a fixed-size search found (0 none).
    int32_t width = 0, height = 0;
    uint8_t fill[3] = {255, 255, 255};
    bool padTexture = false;
    int32_t docType = 0;
    // Infrared output (one byte per pixel, lines of irDstBytesPerLine, the
    // size of dst), written when the strip has an infrared plane; irFill is
    // the value of its padding, irWritten whether it was written.
    uint8_t *irDst = nullptr;
    int64_t irDstBytesPerLine = 0;
    uint8_t irFill = 255;
    bool irWritten = false;
    // 1 when the document leaves a corner of the output uncovered (asked
    // for by the strip's cut-corner setting).
    int32_t haveCutCorners = 0;
};

/* Renders side's kept result (side -1: the side of the last strip); src
 * holds the same strip and the look-ahead rows the caller passes (at most
 * half the strip's width of them are kept for the side's next strip).
 * Then, in order: a fixed-size document or ID card looked for inside the
 * output (docType), the margin the strip reserved trimmed, dark borders
 * eroded, cut corners looked for, the backing level refreshed; in no-output
 * mode nothing is rendered and width and height are the strip's output
 * size. The strip's working data in the records is freed once rendering
 * has begun, whatever follows.
 * Returns 1; 103 no background band for the refresh; another positive
 * result of the fixed-size search (2, 106: nothing cut out); -2 wrong
 * arguments or an infrared strip the strip call did not have; -4 an
 * unsupported output; -6 no strip waiting for its read; -9 out of memory;
 * -102 an empty window. Failures after the argument checks mark the side
 * failed. */
int LVReadCDCImage(int side, const SourceView &src, ReadTarget *target);

/* The side (0 front, 1 rear) of the last strip call. */
int lastStripSide();

} // namespace lv::cdc

/* The output size of the selected record set's document after the
 * carrier-sheet code moved its border points (source pixels): the
 * crop-within-image value given for this size only, no turn in a merge
 * (nIsMergeMode), the front's size shared with a rear cropped like it. The
 * read-back then renders this window. Returns the size step's result (1;
 * 102 no edge: the whole image). */
int32_t cdcGetCSOutputImageSize(int32_t nIsMergeMode, int32_t nWidth, int32_t nHeight, int32_t nDoCropWithinImage,
                                int32_t nRotation, int32_t *pnWidth, int32_t *pnHeight);

#endif /* LUMIVEX_CROPDESKEW_STRIP_DRIVER_H */
