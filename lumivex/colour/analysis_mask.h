/*
 * analysis_mask.h - the byte mask of the pixels colour detection looks at.
 *
 *   bgpCheckImageCOI   leave out the pixels that are not of the asked
 *                      kind of colour (mode codes 4..8; 3 keeps all)
 *   bgpPatternErosion  4-neighbour erosion, any number of times
 *   bgpMarkROIColor    the colour labels of the grid at full resolution
 *
 * Results: 1, -2 wrong parameters, -9 memory exhausted.
 */
#ifndef LUMIVEX_COLOUR_ANALYSIS_MASK_H
#define LUMIVEX_COLOUR_ANALYSIS_MASK_H

#include <cstdint>

#include "frame/image_view.h"

/*
 * bgpCheckImageCOI
 *   image       8 bits per channel, 1, 3 or 4 channels, order 0..5
 *   mask        a byte mask over the image's top-left; none (or a size
 *               below 1) changes nothing
 *   modeCode    3 all, 4 red, 5 green, 6 blue, 7 chromatic, 8 not dark
 *   exclusion   value written for a pixel that fails its mode's rule
 *   range       0..255, the difference (or level) that must be exceeded
 */
int bgpCheckImageCOI(const lv::ImageView &image, const lv::MutableImageView &mask, long modeCode, uint8_t exclusion,
                     long range);

/* The colour-of-interest rule of a mode code for one pixel. */
bool bgpColourOfInterest(long modeCode, int r, int g, int b, long range);

/*
 * bgpPatternErosion
 *   source, destination  may be the same mask
 *   iterations           0 copies; each iteration keeps a foreground
 *                        pixel only when its 4 neighbours are foreground;
 *                        the outer rows and columns become background
 */
int bgpPatternErosion(const uint8_t *source, uint8_t *destination, long width, long height, long sourceBytesPerLine,
                      long destinationBytesPerLine, uint8_t background, uint8_t foreground, long iterations);

/*
 * bgpMarkROIColor
 *   labels   the grid's label map; its xResolution is the grid's
 *   roi      at the page's size and resolutions
 *   every non-zero ROI pixel takes the non-zero label of its grid pixel
 *   (1..16 a colour, 255 analysed but no colour)
 */
int bgpMarkROIColor(long colourCount, const lv::ImageView &labels, const lv::MutableImageView &roi);

#endif /* LUMIVEX_COLOUR_ANALYSIS_MASK_H */
