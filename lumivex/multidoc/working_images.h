/*
 * working_images.h - the reduced images the detection works on.
 *
 *   scaleSample      the 2 x 2 block sampler of the scalers (16.16 steps)
 *   scaleTo100dpi    MCDScaleImage: about 100 dpi; sizes and ratios out
 *   rgbToGray        colour to gray, dark coloured ink lifted off black
 *   reduceTestArea   the scale image without its margins; false when the
 *                    margins leave nothing
 */
#ifndef LUMIVEX_MULTIDOC_WORKING_IMAGES_H
#define LUMIVEX_MULTIDOC_WORKING_IMAGES_H

#include <cstdint>
#include <vector>

namespace lv::mcd {

void scaleSample(const uint8_t *src, int64_t srcWidth, int64_t srcHeight, uint8_t *dst, int64_t dstWidth,
                 int64_t dstHeight, double ratioX, double ratioY);

struct ScaleGeometry {
    int64_t width = 0, height = 0;
    double ratioX = 1, ratioY = 1;
};
ScaleGeometry scaleGeometry(int64_t srcWidth, int64_t srcHeight, int resX, int resY);

/* step bytes per pixel from byte first; white: the darkest channel. */
void rgbToGray(const uint8_t *src, int64_t width, int64_t height, int step, int first, bool white, uint8_t *dst);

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

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_WORKING_IMAGES_H */
