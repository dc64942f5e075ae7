/*
 * preprocessing.h - what detection needs of one strip, made once per strip.
 *
 * cdcPreprocessing turns a strip (with the lines kept from the previous
 * strip above it) into the side's working data in the info records:
 *   - column maps of usable columns: the backing's calibration band and,
 *     when asked, dust columns are marked and read from good neighbours;
 *   - 100-dpi sample images (luminance as scanned, compensated luminance,
 *     chrominance, infrared or an infrared stand-in on a black backing
 *     that is not uniform);
 *   - two edge planes (visible, infrared) with a zero frame of 16 sample
 *     pixels, the infrared edges merged into the visible plane, and the
 *     previous document's bottom edge cleared on a continuing strip;
 *   - the region of interest (switch-background or page mode);
 *   - a first document rectangle (nDocPos_*), at least 0.8 inch each way.
 *
 * Results: 1 rectangle found; 102 no edge (default rectangle); 2 strip
 * too small (nothing made); -2 wrong arguments; -4 unsupported format or
 * size; -9 out of memory (all sample and edge data released); else the
 * failing result of a sample or edge step. A step failing after the
 * argument checks marks the side failed (nSideFailed).
 *
 * Checks beyond the library's own: a resolution below 1 dpi, a scan area
 * outside the strip, rows shorter than their pixels, or an infrared row
 * shorter than the line are refused (-2) instead of divided by or read
 * past; kept lines whose row length differs from the strip's are not
 * prepended; lines wider than 32767 pixels skip the column searches (their
 * column numbers are 16-bit). pnBadPixelsCount stands for the strip
 * result record whose bad-pixel count is the only field written here.
 */
#ifndef LUMIVEX_CROPDESKEW_PREPROCESSING_H
#define LUMIVEX_CROPDESKEW_PREPROCESSING_H

#include <cstdint>

#include "cropdeskew/engine/info_records.h"

/* The strip and the choices of one preprocessing call. The lines are row
 * pointers to nLines rows of nBytesPerLine bytes; the scan area is rows
 * [nScanAreaTop, nScanAreaBottom). The infrared plane, one byte per pixel,
 * is read only when the side has one. */
struct PreprocessingRequest {
    const uint8_t *const *ppSrcLines = nullptr;
    int nBitsPerChannel = 8;
    int nChannels = 1;
    int nChannelSeq = 0;
    int32_t nWidth = 0;
    int32_t nPadLeft = 0, nPadRight = 0;
    int32_t nScanAreaTop = 0, nScanAreaBottom = 0;
    int32_t nLines = 0;
    int32_t nBytesPerLine = 0;
    const uint8_t *pIRImage = nullptr;
    int32_t nIRBytesPerLine = 0;
    int nNonuniformBlackBG = 0;
    int nBadPixelsAdaptiveMode = 0;
    double dDetectSideRange = 0;
    uint8_t byBadPixelsSetRegionThr = 0;
};

int32_t cdcPreprocessing(int64_t *pnBadPixelsCount, CDCBackgroundInfo *pBg, CDCInputInfo *pIn, CDCInfo *pInfo,
                         const PreprocessingRequest &req);

#endif /* LUMIVEX_CROPDESKEW_PREPROCESSING_H */
