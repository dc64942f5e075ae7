/*
 * working_images.h - the reduced images the detection works on.
 *
 *   scaleSample      the 2 x 2 block sampler of the scalers (16.16 steps)
 *   scaleTo100dpi    MCDScaleImage: about 100 dpi; sizes and ratios out
 *   rgbToGray        colour to gray, dark coloured ink lifted off black,
 *                    strong colour kept off a gray lid
 *   reduceTestArea   the scale image without its margins; false when the
 *                    margins leave nothing
 *   pixelLayout      where a colour pixel's three bytes lie, by scan mode
 *   MCDRGBToLabGray  the background colour estimated from the page's
 *                    border, and a two-level map of it (no caller)
 */
#ifndef LUMIVEX_MULTIDOC_WORKING_IMAGES_H
#define LUMIVEX_MULTIDOC_WORKING_IMAGES_H

#include <cstdint>
#include <vector>

#include "lumivex/nidata.h"
#include "multidoc/gray_rows.h"

namespace lv::mcd {

void scaleSample(const uint8_t *src, int64_t srcWidth, int64_t srcHeight, uint8_t *dst, int64_t dstWidth,
                 int64_t dstHeight, double ratioX, double ratioY);

struct ScaleGeometry {
    int64_t width = 0, height = 0;
    double ratioX = 1, ratioY = 1;
};
ScaleGeometry scaleGeometry(int64_t srcWidth, int64_t srcHeight, int resX, int resY);

/* A colour pixel is step bytes; red, green and blue follow from byte
 * first. Scan modes 4 (3 bytes), 8 (4 bytes) and 16 (4 bytes, pad
 * first); step 0 for any other mode. */
struct PixelLayout {
    int step = 0, first = 0;
};
PixelLayout pixelLayout(int scanMode);

/* step bytes per pixel from byte first; the rule in gray_rows.h. */
void rgbToGray(const uint8_t *src, int64_t width, int64_t height, int step, int first, GrayRule rule, uint8_t *dst);

/* Rows of each band at 300 dpi: ceil(lines / ratioY), the last band the
 * rest of h300. */
std::vector<int64_t> bandRows300(const uint32_t *lines, long bands, double ratioY, int64_t h300);

struct TestAreaCuts {
    double left = 0, top = 0, right = 0, bottom = 0; // scale-image pixels, whole numbers
    int64_t width = 0, height = 0;
};
/* Margins in mm already divided by the scale ratios; res of the gray image. */
bool testAreaCuts(double upMm, double downMm, double leftMm, double rightMm, int64_t scaleWidth, int64_t scaleHeight,
                  int resX, int resY, TestAreaCuts *cuts);

/* The background box of MCDRGBToLabGray: the range of the luma and of
 * the two colour differences (blue minus luma, red minus luma) over the
 * border samples that are the backing's. */
struct LabBackgroundBox {
    int32_t lumaMin = 0, lumaMax = 0;
    int32_t blueMin = 0, blueMax = 0;
    int32_t redMin = 0, redMax = 0;
};

/*
 * MCDRGBToLabGray
 *   src     width x height colour pixels, rows packed, laid out as
 *           ni.InImage.ScanMode says (pixelLayout)
 *   dst     width x height bytes: 0 where a pixel lies inside the
 *           background box, 255 elsewhere
 *   ni      ScanMode, XRes and YRes are read
 *   box     the background box, when given
 * Return: 0; 3 (nothing written) for a mode without colour pixels, a
 *   missing buffer or resolution, or a page too small to sample.
 * Notes
 *   1. Luma is (13933 R + 46871 G + 4732 B) / 65536; the weights add up
 *      to 65536, so a gray pixel's luma is its value and its colour
 *      differences are 0.
 *   2. The samples lie every 5 pixels along the four sides of the
 *      rectangle 5 mm inside the page's edges, each side walked from
 *      its own corner clockwise; a page whose rectangle is empty is too
 *      small.
 *   3. Otsu's threshold of the samples' lumas splits them in two. When
 *      the two classes' means lie more than 20 levels apart, the class
 *      with more samples is the backing's and the other (a document
 *      lying across the rectangle) stays out of the box; otherwise, or
 *      when the classes are as large, every sample is the backing's.
 *   4. The map is dumped as "MCD_output_raw_image.tif".
 */
int MCDRGBToLabGray(const uint8_t *src, int64_t width, int64_t height, uint8_t *dst, const NIDATA &ni,
                    LabBackgroundBox *box);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_WORKING_IMAGES_H */
