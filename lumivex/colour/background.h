/*
 * background.h - background smoothing and removal of gray and colour
 * pages.
 *
 *   bgpBackgroundProcess        the module entry: output buffer, settings,
 *                               the library's result and status codes
 *   LVBGPBackgroundProcessing   the core: working images, foreground mask,
 *                               background colours, table, page change
 *   bgpSetPaddingColor          the colour table made ready for a mode
 *   bgpMaskDilation             one 4-neighbour dilation of a byte value
 *   bgpRemoveAllRegion          fill colour everywhere but the foreground
 *   bgpColorSnap                background pixels close to a table colour
 *                               take that colour
 *
 * Results of the inner steps: 1, 2 page smaller than one inch, -2 wrong
 * parameters, -4 not supported, -7 dynamic threshold failed, -9 memory.
 */
#ifndef LUMIVEX_COLOUR_BACKGROUND_H
#define LUMIVEX_COLOUR_BACKGROUND_H

#include <cstdint>

#include "colour/background_settings.h"
#include "colour/colour_detection.h"
#include "frame/image_view.h"

/*
 * bgpBackgroundProcess
 *   source   8, 24 or 32 bits per pixel, channel order 0..5; a resolution
 *            below 1 counts as 200 dpi
 *   pDst     the output, source's size and stride (NULL: allocated with
 *            AllocateMemory, released again on failure)
 */
long bgpBackgroundProcess(const lv::ImageView &source, uint8_t **pDst, const lvcolour::BackgroundRequest &request,
                          long *pStatus);

/* source (8 bits per channel) may share its pixels with destination (the
 * page is then copied first); both take source's size and resolutions. */
int LVBGPBackgroundProcessing(const BGPSettings *settings, const lv::ImageView &source,
                              const lv::MutableImageView &destination);

/* How bgpSetPaddingColor prepares the table. */
struct BGPPaddingRequest {
    long mode, removeAll, darkColours, adjust, padWithBackground;
    const int32_t *fill; /* R, G, B */
    long groupLimit;
    const int32_t *areas; /* three */
    const int32_t *steps; /* three */
};

/*
 * bgpSetPaddingColor
 *   count, table   entries 1..count; both rewritten
 *   value          the background value v (may be null)
 *   labels         the label map; labels follow the entries' positions
 *                  after any removal (removed colours read 255)
 */
int bgpSetPaddingColor(const BGPPaddingRequest &request, int32_t *count, BGPColorItem *table, int32_t *value,
                       const lv::MutableImageView &labels);

int bgpMaskDilation(uint8_t *mask, long width, long height, long bytesPerLine, uint8_t value);

/* source and destination of 8 bits per channel at source's size and
 * resolutions; the mask (0 foreground) at its own. */
int bgpRemoveAllRegion(const int32_t *fill, const lv::ImageView &source, const lv::MutableImageView &destination,
                       const lv::ImageView &mask);

/* The images bgpColorSnap reads besides the page, each at its own size
 * and resolution (xResolution alone for the working image and the grid). */
struct BGPSnapInputs {
    lv::ImageView work;   /* gray or R, G, B (channel order 0 or 1) */
    lv::ImageView mask;   /* 0 foreground */
    lv::ImageView labels; /* the grid's labels */
};

/* Limits of bgpColorSnap (the values background processing passes). */
struct BGPSnapLimits {
    long strong = 6, neutral = 2;
    long value = 0; /* background value v */
    int32_t inner[3] = {16, 4, 4}, border[3] = {24, 4, 4};
    long distance = 64, ratioBase = 6;
};

/*
 * bgpColorSnap
 *   source       8 bits per channel; destination at its size and resolutions
 *   destination  holds a copy of the source; background pixels that match
 *                a table colour take its RGB, foreground pixels the source
 *   band         inches from the page edges where the border tolerance holds
 */
int bgpColorSnap(long count, const BGPColorItem *table, const lv::ImageView &source, float band,
                 const lv::MutableImageView &destination, const BGPSnapInputs &in, const BGPSnapLimits &limits);

#endif /* LUMIVEX_COLOUR_BACKGROUND_H */
