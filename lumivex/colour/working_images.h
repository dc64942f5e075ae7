/*
 * working_images.h - the reduced images that colour detection and
 * background processing decide on.
 *
 *   bgpScaleRGB             a gray or colour page at a working resolution,
 *                           with a spaced 3 x 3 mean that flattens hatching
 *   bgpThreshold            an 8-bit or 1-bit page to a byte mask at another
 *                           size and resolution
 *   bgpExtractForegroundDT  a byte mask of the page's foreground made by
 *                           the dynamic threshold
 *   bgpScaleToRGBLCC        R, G, B and L, C1, C2 planes and a label map
 *                           on the analysis grid
 *
 * Results: 1 success, -2 wrong parameters, -4 format not supported, -7 the
 * dynamic threshold failed, -9 memory exhausted (or the blur's result).
 * Planes and label maps live in blocks with 8 zero bytes of margin on
 * every side; the pointers given are those of the first inner pixel.
 */
#ifndef LUMIVEX_COLOUR_WORKING_IMAGES_H
#define LUMIVEX_COLOUR_WORKING_IMAGES_H

#include <cstdint>

#include "frame/image_view.h"

/* Margin of planes, label maps and analysis masks on every side. */
inline constexpr long BGP_MAP_MARGIN = 8;

/*
 * Images are views of 8 bits per channel (bitsPerPixel 8, 24 or 32; 1 for
 * a bitmap where allowed); channelOrder is the sequence code 0..5.
 *
 * bgpScaleRGB
 *   destination  channelOrder 0 or 1 (both R, G, B); 8 bits for a gray
 *                source, 24 for a colour one; its xResolution is the
 *                working resolution (>= 50)
 *   nearestOnly  1: the mapped sample alone; 0: the mean of the nine
 *                samples k rows and columns apart, k = (source x
 *                resolution / destination resolution) / 2 in 1..8
 */
int bgpScaleRGB(const lv::ImageView &source, const lv::MutableImageView &destination, long nearestOnly);

/*
 * bgpThreshold
 *   source       8 bits per channel, or a 1-bit bitmap (set bits are bright)
 *   mask         a byte mask at its own size and resolution (>= 50 dpi)
 *   high, low    mask values for bright (>= threshold) and dark pixels;
 *                colour lightness is (R + 2G + B) / 4
 */
int bgpThreshold(const lv::ImageView &source, const lv::MutableImageView &mask, uint8_t high, uint8_t low,
                 long threshold);

/*
 * bgpExtractForegroundDT
 *   source        rows of exactly width x channels bytes, equal x and y
 *                 resolutions (else -4); colour orders 1, 2 and 5
 *   sensitivity   the dynamic threshold's DyThreshold
 */
int bgpExtractForegroundDT(const lv::ImageView &source, const lv::MutableImageView &mask, uint8_t high, uint8_t low,
                           long sensitivity, long threshold);

/* The analysis grid: R, G, B and L, C1, C2 planes and the label map,
 * each pointer at the first inner pixel of its block. */
struct BGPPlanes {
    uint8_t *rgb[3];
    uint8_t *lcc[3];
    uint8_t *labels;
    long width, height;
    long planeBytesPerLine; /* the six planes */
    long labelBytesPerLine; /* the label map */
};

/* How bgpScaleToRGBLCC samples the page onto the grid. */
struct BGPGrid {
    long resolution;                         /* >= 50 */
    long search;                             /* 1: a foreground sample takes a background neighbour's colour */
    long distance;                           /* 1..8 neighbours tried in each direction */
    long blurKernel, blurRadius, blurAmount; /* LVFBlur_8u_C1 of the planes; amount 0 = none */
};

/*
 * bgpScaleToRGBLCC
 *   image            8 bits per channel, 1, 3 or 4 channels, order 0..5
 *   mask             a byte mask of the page, at its own size and
 *                    resolution (>= 50 dpi)
 *   planes           receive the samples; the label map receives the
 *                    mask byte of every grid pixel
 *   backgroundCount  grid pixels whose own mask byte is 255
 * Notes
 *   1. A gray image fills the R and L planes, then G = B = R and
 *      C1 = C2 = 128.
 */
int bgpScaleToRGBLCC(const lv::ImageView &image, const lv::ImageView &mask, const BGPPlanes &planes,
                     const BGPGrid &grid, int32_t *backgroundCount);

#endif /* LUMIVEX_COLOUR_WORKING_IMAGES_H */
