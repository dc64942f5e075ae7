/*
 * packed_pixels.h - whole-image conversions between pixel layouts, bit
 * packing and range masks.
 *
 *   MaskColorRange, MaskGrayOfColorRange, MaskGrayRange   OR a bit pattern
 *                                       into the mask bytes of in-range pixels
 *   ExpandBitsToBytes, PackBytesToBits  1-bit rows <-> 0/255 bytes
 *   RGBToGray, RGBToXRGB, RGBToRGBX, XRGBToGray, XRGBToRGB, XRGBToRGBX,
 *   RGBXToGray, RGBXToRGB, RGBXToXRGB   layout conversions
 *
 * Layouts: gray 1 byte; RGB 3 bytes R, G, B; XRGB a filler then R, G, B;
 * RGBX R, G, B then a filler; bit rows MSB first. No row padding except
 * for bit rows. Gray of a colour pixel here is (10 R + 19 G + 3 B) >> 5.
 *
 * Output (last argument): null writes into the source; a pointer to null
 * takes a new buffer from AllocateMemory (the caller frees it with
 * FreeMemory); a pointer to a buffer writes there (the source itself means
 * in place). Result 0, or ERR_LOWMEMORY (-4001) with the output pointer
 * set to null when a new buffer cannot be had (also for sizes above the
 * allocator's 32-bit limit).
 */
#ifndef LUMIVEX_PRIMITIVES_PACKED_PIXELS_H
#define LUMIVEX_PRIMITIVES_PACKED_PIXELS_H

#include <cstdint>

/* Gray value of an R, G, B triple in the packed-pixel conversions. */
inline uint8_t packedGrayOf(uint32_t r, uint32_t g, uint32_t b)
{
    return static_cast<uint8_t>((10u * r + 19u * g + 3u * b) >> 5);
}

/* Layout codes (the scan-mode codes of the image record). */
enum LVPixelLayout {
    LV_LAYOUT_GRAY = 2,
    LV_LAYOUT_RGB = 4,
    LV_LAYOUT_RGBX = 8,
    LV_LAYOUT_XRGB = 16
};

/* Inclusive low..high bounds of each channel; the default takes every
 * colour. */
struct ColorRange {
    uint8_t redLow = 0, redHigh = 255;
    uint8_t greenLow = 0, greenHigh = 255;
    uint8_t blueLow = 0, blueHigh = 255;
};

int MaskColorRange(uint8_t *src, int32_t width, int32_t height, const ColorRange &range, uint8_t pattern,
                   uint8_t **output);
int MaskGrayOfColorRange(uint8_t *src, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t pattern,
                         uint8_t **output);
int MaskGrayRange(uint8_t *src, int32_t width, int32_t height, uint8_t low, uint8_t high, uint8_t pattern,
                  uint8_t **output);

/* Polarity non-zero: set bit 255, clear bit 0; zero: the reverse. In place
 * the buffer must hold width x height bytes. */
int ExpandBitsToBytes(uint8_t *src, int32_t width, int32_t height, int32_t srcBytesPerLine, int32_t polarity,
                      uint8_t **output);
/* Rows of (width + 7) / 8 bytes; each input byte gives the bit at its own
 * position (so 0/255 inputs); polarity zero inverts every output byte. */
int PackBytesToBits(uint8_t *src, int32_t width, int32_t height, int32_t polarity, uint8_t **output);

int RGBToGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int RGBToXRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int RGBToRGBX(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int XRGBToGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int XRGBToRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int XRGBToRGBX(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int RGBXToGray(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int RGBXToRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output);
int RGBXToXRGB(uint8_t *src, int32_t width, int32_t height, uint8_t **output);

#endif /* LUMIVEX_PRIMITIVES_PACKED_PIXELS_H */
