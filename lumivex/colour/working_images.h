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

/* Margin of planes, label maps and analysis masks on every side. */
inline constexpr long BGP_MAP_MARGIN = 8;

/*
 * bgpScaleRGB
 *   sourceSequence  0..5; destinationSequence 0 or 1 (both R, G, B)
 *   destinationChannels  1 for a gray source, 3 for a colour source
 *   nearestOnly     1: the mapped sample alone; 0: the mean of the nine
 *                   samples k rows and columns apart, k = (source x
 *                   resolution / destination resolution) / 2 in 1..8
 */
int bgpScaleRGB(const uint8_t *source, uint8_t *destination, long bitsPerChannel, long sourceChannels,
                long sourceSequence, long sourceWidth, long sourceHeight, long sourceBytesPerLine,
                long sourceXResolution, long sourceYResolution, long destinationChannels, long destinationSequence,
                long destinationWidth, long destinationHeight, long destinationBytesPerLine, long destinationResolution,
                long nearestOnly);

/*
 * bgpThreshold
 *   bitsPerChannel  8, or 1 for a bitmap (set bits are bright)
 *   high, low       mask values for bright (>= threshold) and dark pixels;
 *                   colour lightness is (R + 2G + B) / 4
 */
int bgpThreshold(const uint8_t *source, uint8_t *mask, long bitsPerChannel, long channels, long sequence, long width,
                 long height, long bytesPerLine, long xResolution, long yResolution, long maskWidth, long maskHeight,
                 long maskBytesPerLine, long maskXResolution, long maskYResolution, uint8_t high, uint8_t low,
                 long threshold);

/*
 * bgpExtractForegroundDT
 *   source        rows of exactly width x channels bytes, equal x and y
 *                 resolutions (else -4); colour sequences 1, 2 and 5
 *   sensitivity   the dynamic threshold's DyThreshold
 */
int bgpExtractForegroundDT(const uint8_t *source, uint8_t *mask, long bitsPerChannel, long channels, long sequence,
                           long width, long height, long bytesPerLine, long xResolution, long yResolution,
                           long maskWidth, long maskHeight, long maskBytesPerLine, long maskXResolution,
                           long maskYResolution, uint8_t high, uint8_t low, long sensitivity, long threshold);

/* Geometry and sampling of bgpScaleToRGBLCC. */
struct BGPGrid {
    long width, height;                      /* analysis grid */
    long planeBytesPerLine;                  /* the six planes */
    long labelBytesPerLine;                  /* the label map */
    long resolution;                         /* >= 50 */
    long search;                             /* 1: a foreground sample takes a background neighbour's colour */
    long distance;                           /* 1..8 neighbours tried in each direction */
    long blurKernel, blurRadius, blurAmount; /* LVFBlur_8u_C1 of the planes; amount 0 = none */
};

/*
 * bgpScaleToRGBLCC
 *   rgb, lcc         plane triples (first inner pixel each)
 *   labels           receives the mask byte of every grid pixel
 *   backgroundCount  grid pixels whose own mask byte is 255
 * Notes
 *   1. A gray image fills the R and L planes, then G = B = R and
 *      C1 = C2 = 128.
 */
int bgpScaleToRGBLCC(const uint8_t *image, const uint8_t *mask, uint8_t *const rgb[3], uint8_t *const lcc[3],
                     uint8_t *labels, int32_t *backgroundCount, long bitsPerChannel, long channels, long sequence,
                     long width, long height, long bytesPerLine, long xResolution, long yResolution, long maskWidth,
                     long maskHeight, long maskBytesPerLine, long maskXResolution, long maskYResolution,
                     const BGPGrid &grid);

#endif /* LUMIVEX_COLOUR_WORKING_IMAGES_H */
