/*
 * book_scan.h - book scan correction: the binding line of an open book,
 * the shadow along it.
 *
 *   BSCBookScanCorrectionMain   the whole operation (export BookScanCorrection)
 *   BSCDetectBindingLine        binding line on the gray working image
 *   BSCFitLineByPairs           the line most points agree with
 *   BSCPointSide                which side of a line a point lies on
 *   BSCComputeShadowGain        brightness gain per working pixel
 *   BSCMarkFrameAndLine         sets or clears bits on the frame and line
 *   BSCEnlargeGainMap           working gain map to the image's size
 *   BSCSmoothGainMap            17-tap smoothing along the binding line
 *   BSCApplyShadowGain          gain applied to the image in place
 *
 * Colour modes: 2 gray, 4 R G B, 8 R G B X, 16 X R G B; rows are packed.
 * Line equations a x + b y + c = 0 are in working-image pixels; their
 * divisions truncate towards zero.
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_BOOK_SCAN_H
#define LUMIVEX_REPAIR_GEOMETRY_BOOK_SCAN_H

#include <cstdint>

inline constexpr uint32_t BSC_MODE_SHADOW_REMOVAL = 1;
inline constexpr uint32_t BSC_MODE_DEWARPING = 2;

struct BSCLine {
    int32_t a, b, c;
    uint8_t vertical; /* 1: top edge to bottom edge; 0: left to right */
};

/*
 * BSCBookScanCorrectionMain
 *   src, width, height   the page, packed rows of srcMode
 *   srcMode, desMode     2, 4, 8 or 16
 *   resolution           dpi; above 100 the analysis runs at 100 dpi
 *   modeBits             BSC_MODE_SHADOW_REMOVAL and/or BSC_MODE_DEWARPING
 *   des                  address of the destination: null is allocated
 *                        (FreeMemory); src itself corrects in place
 *   outWidth, outHeight  size of the destination
 * Return: 0; -4001 memory; -4003 mode, mode pair or mode bits; a failure
 *   of the contour tracer on the dewarping road
 * Notes
 *   1. No binding line, or a page side without content on the dewarping
 *      road: the page is passed through (copied or converted), result 0.
 *   2. Dewarping always stores a new destination in *des, whatever it held.
 *   3. Every working buffer is released on every path; only the
 *      destination goes to the caller.
 */
int32_t BSCBookScanCorrectionMain(uint8_t *src, int32_t width, int32_t height, int32_t srcMode, int32_t desMode,
                                  int32_t resolution, uint32_t modeBits, uint8_t **des, uint32_t *outWidth,
                                  uint32_t *outHeight);

/* 0 with the line written, -1 when no line is found (line untouched). */
int32_t BSCDetectBindingLine(const uint8_t *gray, int32_t w, int32_t h, BSCLine *line);
/* Best inlier count of the lines through pairs of points within
 * tolerance pixels; writes the best line when the count is above 0. */
int32_t BSCFitLineByPairs(const int32_t (*points)[2], int32_t n, int32_t tolerance, BSCLine *line);
/* 0 on the line; vertical line: 3 left, 4 right; horizontal: 1 above, 2 below. */
int32_t BSCPointSide(int32_t x, int32_t y, const BSCLine *line);

/* Row of a horizontal line at column x / column of a vertical line at row y. */
int32_t BSCLineRowAt(const BSCLine &line, int32_t x);
int32_t BSCLineColumnAt(const BSCLine &line, int32_t y);

/*
 * BSCComputeShadowGain
 *   marks  bit 7 closed edges, bit 0 the side; uses bit 6 and sets bit 7
 *          on small areas
 *   gain   address of the map (w x h, 1/1024); null is allocated
 * Return: 0 or -4001.
 */
int32_t BSCComputeShadowGain(const uint8_t *gray, int32_t w, int32_t h, uint8_t *marks, const BSCLine &line,
                             int32_t **gain);
void BSCMarkFrameAndLine(uint8_t *image, int32_t w, int32_t h, const BSCLine &line, uint8_t mask, int set);
/* The map of w x h replaced by one of width x height; 0 or -4001 (the old
 * map is kept on failure). */
int32_t BSCEnlargeGainMap(int32_t **gain, int32_t w, int32_t h, int32_t width, int32_t height);
/* 0 or -4001. */
int32_t BSCSmoothGainMap(int32_t *gain, int32_t width, int32_t height, uint8_t vertical);
int32_t BSCApplyShadowGain(uint8_t *image, int32_t width, int32_t height, int32_t mode, const int32_t *gain);

#endif /* LUMIVEX_REPAIR_GEOMETRY_BOOK_SCAN_H */
