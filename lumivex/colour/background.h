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

#include "colour/colour_detection.h"

long bgpBackgroundProcess(const uint8_t *pSrc, uint8_t **pDst, long lBitsPerPixel, long lChannelSeq, long lWidth,
                          long lHeight, long lBytesPerLine, long lXResolution, long lYResolution,
                          long lHasColorCorrection, long lMode, long lDoRemoveAll, long lPadWithBG,
                          long lDisableHatchRemoval, long lPerformanceMode, uint8_t byThreshold, long lRegionSize100In2,
                          uint8_t byForegroundSensitivity, uint8_t byBackgroundSensitivity, uint8_t byFillR,
                          uint8_t byFillG, uint8_t byFillB, long *pStatus);

/* source may equal destination (the page is then copied first). */
int LVBGPBackgroundProcessing(const BGPSettings *settings, const uint8_t *source, uint8_t *destination,
                              long bitsPerChannel, long channels, long sequence, long width, long height,
                              long sourceBytesPerLine, long destinationBytesPerLine, long xResolution,
                              long yResolution);

/*
 * bgpSetPaddingColor
 *   count, table   entries 1..count; both rewritten
 *   value          the background value v (may be null)
 *   labels         the label map; labels follow the entries' positions
 *                  after any removal (removed colours read 255)
 */
int bgpSetPaddingColor(long mode, long removeAll, long darkColours, long adjust, long padWithBackground,
                       const int32_t *fill, int32_t *count, BGPColorItem *table, int32_t *value, uint8_t *labels,
                       long labelWidth, long labelHeight, long labelBytesPerLine, long groupLimit,
                       const int32_t areas[3], const int32_t steps[3]);

int bgpMaskDilation(uint8_t *mask, long width, long height, long bytesPerLine, uint8_t value);

int bgpRemoveAllRegion(const int32_t *fill, long bitsPerChannel, long channels, long sequence, const uint8_t *source,
                       uint8_t *destination, long width, long height, long sourceBytesPerLine,
                       long destinationBytesPerLine, long xResolution, long yResolution, const uint8_t *mask,
                       long maskWidth, long maskHeight, long maskBytesPerLine, long maskXResolution,
                       long maskYResolution);

/* The images bgpColorSnap reads besides the page. */
struct BGPSnapInputs {
    const uint8_t *work;
    long workChannels, workSequence, workWidth, workHeight, workBytesPerLine, workResolution;
    const uint8_t *mask; /* 0 foreground */
    long maskWidth, maskHeight, maskBytesPerLine, maskXResolution, maskYResolution;
    const uint8_t *labels;
    long labelWidth, labelHeight, labelBytesPerLine, labelResolution;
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
 *   destination  holds a copy of the source; background pixels that match
 *                a table colour take its RGB, foreground pixels the source
 *   band         inches from the page edges where the border tolerance holds
 */
int bgpColorSnap(long count, const BGPColorItem *table, long bitsPerChannel, long channels, long sequence,
                 const uint8_t *source, float band, uint8_t *destination, long width, long height,
                 long sourceBytesPerLine, long destinationBytesPerLine, long xResolution, long yResolution,
                 const BGPSnapInputs &in, const BGPSnapLimits &limits);

#endif /* LUMIVEX_COLOUR_BACKGROUND_H */
