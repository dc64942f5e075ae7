/*
 * carrier_sheet.h - the carrier-sheet engine: one side image at a time.
 *
 *   LVCarrierSheet_2D   the side cropped and deskewed by the crop engine on
 *                       its record set 1, the sheet's header recognised,
 *                       the document found inside the sheet, the border
 *                       finished and the output sized; in a merge the side
 *                       is stored and, once both are, the canvas laid out
 *   LVCarrierSheet      the same for a side in one buffer
 *   LVReadCDCSImage_2D  the single side's image (cropped, or unchanged in
 *                       pass-through) into the caller's buffer
 *   LVReadCDCSImage     the same read for a side in one buffer
 *
 * The caller holds the crop engine (EngineRun) for the call; record set 1
 * is selected inside and set 0 again on every exit.
 *
 * Results (LVCarrierSheet_2D): 1 handled; 104 merge: the front is stored,
 * the rear awaited; 2 a single side whose document the crop inside the
 * sheet could not measure (the size given is the sheet's, as the ordinary
 * crop found it; in a merge the merged read answers so instead), or 102
 * the crop engine found no edge (the size given is still usable); -2 wrong
 * arguments; -4 unsupported format or settings; -9 out of memory; -102 no
 * output image although one was asked for; or the failing step's result.
 */
#ifndef LUMIVEX_CARRIER_CARRIER_SHEET_H
#define LUMIVEX_CARRIER_CARRIER_SHEET_H

#include <cstdint>

#include "carrier/records.h"
#include "cropdeskew/carrier_seam.h"

/* One side image: rows (or one buffer), format, resolutions, and an
 * optional infrared plane (one byte per pixel). */
struct CDCSSideImage {
    const uint8_t *const *rows = nullptr;
    int64_t width = 0, height = 0, bytesPerLine = 0;
    int32_t bitsPerSample = 8, samplesPerPixel = 1, channelSeq = 0;
    int64_t xres = 0, yres = 0;
    const uint8_t *ir = nullptr;
    int64_t irBytesPerLine = 0;
};

/* The outputs of one side; each may be null except width and height. */
struct CDCSSideOutputs {
    int64_t *ready = nullptr;        // 1 when an image can be read now
    int64_t *badPixels = nullptr;    // stretches of dust columns found
    float *skewAngle = nullptr;      // degrees, 0 when none was found
    int64_t *requestLines = nullptr; // source lines the output needs; 0 in page mode
    int64_t *originX = nullptr, *originY = nullptr;
    int64_t *width = nullptr, *height = nullptr;
};

int32_t LVCarrierSheet_2D(const CDCSSheetSettings *pSheet, const CDCParam *pParam, const CDCSideParam *pSide,
                          const CDCSSideImage &src, const CDCSSideOutputs &out);

/* pSrc: lines bytesPerLine apart (src.rows is ignored). */
int32_t LVCarrierSheet(const CDCSSheetSettings *pSheet, const CDCParam *pParam, const CDCSideParam *pSide,
                       const uint8_t *pSrc, CDCSSideImage src, const CDCSSideOutputs &out);

/* Where a single side's read goes: pixels (capacity bytes, rows
 * bytesPerLine apart, in channel order dstSeq) and an optional infrared
 * plane; and what it reports. */
struct CDCSReadTarget {
    uint8_t *dst = nullptr;
    int64_t bytesPerLine = 0, capacity = 0;
    int32_t dstSeq = 0;
    uint8_t *irDst = nullptr;
    int64_t irBytesPerLine = 0, irCapacity = 0;
    // Rows below the image the crop may read (look-ahead), or none, and
    // their infrared rows (one byte per pixel, the side's infrared stride
    // apart), needed with them when the side has an infrared plane.
    const uint8_t *const *requestRows = nullptr;
    int64_t requestLines = 0;
    const uint8_t *irRequest = nullptr;
    // Outputs.
    int64_t padR = 255, padG = 255, padB = 255;
    uint8_t irPad = 255;
    int64_t doPadDocBGColor = 0, docType = 0, cutCorners = 0;
    int64_t width = 0, height = 0; // written on a read of the cropped side only
};

/* Results: 1 (also with no destination: nothing written); 2 the sheet was
 * read, its document not measured (see LVCarrierSheet_2D); -4 wrong
 * format; -6 in a merge; or the read's result (-2 a destination too small,
 * or further rows without their infrared rows; -102 no image).
 * Without a destination, when the side's crop was told to build no output
 * image (option 0x80), the read still runs: it keeps the further rows for
 * the side's next strip and reports the size in width and height; a side
 * passed through unchanged then answers -2. Otherwise a read without a
 * destination writes nothing and answers 1. */
int32_t LVReadCDCSImage_2D(const CDCSSideImage &src, CDCSReadTarget *pTarget);

/*
 * LVReadCDCSImage
 *   pSrc     the side's src.height lines, src.bytesPerLine apart
 *            (src.rows is ignored)
 *   pSrcReq  the first of pTarget->requestLines further lines below the
 *            side, as far apart, or null (their infrared rows, when the
 *            side has an infrared plane, in pTarget->irRequest)
 * Return: -2 without lines, buffer or stride; -9 out of memory; else as
 *   LVReadCDCSImage_2D.
 * Notes
 *   1. Further lines need both a start and a count of at least 1; when
 *      only one of the two is given the read warns and goes on without
 *      them.
 *   2. pTarget->requestRows is ignored and left as the caller set it.
 */
int32_t LVReadCDCSImage(const uint8_t *pSrc, const uint8_t *pSrcReq, CDCSSideImage src, CDCSReadTarget *pTarget);

#endif /* LUMIVEX_CARRIER_CARRIER_SHEET_H */
