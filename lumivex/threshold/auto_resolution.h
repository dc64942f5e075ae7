/*
 * auto_resolution.h - a 300-dpi page delivered at 200 dpi when it is long,
 * at 300 dpi otherwise, in the output form asked for.
 *
 *   AutoResolutionCore
 */
#ifndef LUMIVEX_THRESHOLD_AUTO_RESOLUTION_H
#define LUMIVEX_THRESHOLD_AUTO_RESOLUTION_H

#include <cstdint>

#include "frame/image_view.h"
#include "lumivex/nidata.h"

/* What AutoResolutionCore delivers besides the pixels. */
struct AutoResolutionResult {
    uint32_t width = 0, height = 0; /* the output size */
    int64_t resolution = 0;         /* the chosen dpi */
};

/*
 * AutoResolutionCore
 *   page        the page: pixels, width, height, stride, depth (8, 24,
 *               32), channelOrder the ScanMode, xResolution its dpi
 *   outMode     1 bilevel (lines of (w + 7) / 8 bytes, 1 = white), 2 gray,
 *               4 colour
 *   ppDst       address of the output: NULL is allocated (zero-filled), a
 *               buffer of the allocator is grown to the output's size
 *   result      out: the output size (left as given when the call fails
 *               before it is known) and the resolution, 200 when height x
 *               25.4 >= xResolution x 157, else 300
 * Return: 0; -4001 when memory runs out; -4002 for a combination it does
 *   not convert (gray to colour: the page is copied unchanged at 300 dpi;
 *   32-bit pages to bilevel or gray, 32-bit to colour: nothing written);
 *   the result of a failed resampling (-1006, -1007, -1012)
 * Notes
 *   1. Clears OutImage.Option; sets OutImage.BW.BytesPerLine for bilevel
 *      output. Colour pages become gray through OutImage.Gray.ColorFilter.
 */
int AutoResolutionCore(const lv::ImageView &page, uint16_t outMode, uint8_t **ppDst, pLNIDATA pNi,
                       AutoResolutionResult &result);

#endif /* LUMIVEX_THRESHOLD_AUTO_RESOLUTION_H */
