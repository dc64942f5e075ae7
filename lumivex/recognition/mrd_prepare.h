/*
 * mrd_prepare.h - bringing a page to the zone reader's geometry: 200 dpi,
 * gray and bilevel, turned so that the zone lies along the bottom edge,
 * deskewed, and cut to the 200-row zone strip.
 *
 *   MRDScaleImage, MRDLocalMeanBinarize, MRDRotateImage
 *   MRDPrepared, MRDPreprocessImage, MRDNormalizeCharContrast
 *
 * Images are packed rows (gray one byte, colour three bytes per pixel);
 * bilevel images hold 255 for ink. Every image handed out comes from
 * AllocateMemory and is the caller's (FreeMemory).
 */
#ifndef LUMIVEX_RECOGNITION_MRD_PREPARE_H
#define LUMIVEX_RECOGNITION_MRD_PREPARE_H

#include <cstdint>

#include "recognition/mrd_block.h"
#include "recognition/mrd_records.h"

namespace lv::recog::mrd {

inline constexpr int32_t kStripRows = 200;

/* What MRDPreprocessImage hands out: the two strips after block
 * preprocessing, the whole turned gray page, and each line's box in the
 * turned page's coordinates. */
struct MRDPrepared {
    uint8_t *bilevelStrip = nullptr, *grayStrip = nullptr;
    int32_t stripWidth = 0, stripHeight = 0;
    uint8_t *rotatedGray = nullptr;
    int32_t rotatedWidth = 0, rotatedHeight = 0;
    MRDLineBox lines[3];
};

} // namespace lv::recog::mrd

/* The image at 200 dpi (factor 200 / resolution on both axes); mode 2
 * gray, 4 three-byte colour. 0; -4001; -4002 for another mode, a bad
 * size or a result smaller than 2 x 2. */
int32_t MRDScaleImage(const uint8_t *source, int32_t width, int32_t height, int32_t resolution, int32_t mode,
                      uint8_t **scaled, int32_t *scaledWidth, int32_t *scaledHeight);
/* 255 where a pixel is 25 below the mean of the 100 x 100 window around
 * it; 0 or -4001. */
int32_t MRDLocalMeanBinarize(const uint8_t *gray, uint8_t *bilevel, int32_t width, int32_t height);
/* The image turned by `degrees`, into a new buffer; 0 or -4001. */
int32_t MRDRotateImage(const uint8_t *source, uint8_t **rotated, int32_t width, int32_t height, int32_t *newWidth,
                       int32_t *newHeight, double degrees);
/*
 * MRDPreprocessImage
 *   image, width, height, mode   the page at 200 dpi
 *   work                         the lines' box arrays are stored here
 *   threeLines                   an identity-card-sized page
 * Return: 0 with `out` filled; -4001; -4002 (mode, a turned page lower
 *   than the strip, no region, the block preprocessing's own codes).
 *   On failure `out` holds nothing and the box arrays are released.
 */
int32_t MRDPreprocessImage(const uint8_t *image, int32_t width, int32_t height, int32_t mode,
                           lv::recog::mrd::MRDWORKDATA *work, bool threeLines, lv::recog::mrd::MRDPrepared *out);
/* Stretches the gray values inside each box of lines 1 and 2; 0 or -4001. */
int32_t MRDNormalizeCharContrast(uint8_t *gray, int32_t width, int32_t height, const lv::recog::mrd::MRDWORKDATA *work);

#endif /* LUMIVEX_RECOGNITION_MRD_PREPARE_H */
