// Argument and answer rules of the detection entry and the pipeline.
#include "orientation/entry_rules.h"

#include "orientation/luminance_band.h"

// Translates between the caller's codes and the pipeline's. Depth, mode and area become a format,
// mode bits and two rectangles on the way in, and a degree becomes an angle code on the way out.
// The repair functions settle rectangles against the same mode bits. Nothing here keeps state.
int32_t AOFormatOfDepth(long bitsPerPixel)
{
    switch (bitsPerPixel & 0xFF) {
    case 1:
        return AOP_FORMAT_BILEVEL;
    case 8:
        return AOP_FORMAT_GRAY;
    case 24:
        return AOP_FORMAT_RGB;
    case 32:
        return AOP_FORMAT_RGBX;
    default:
        return 0;
    }
}

AOModeRequest AOModeToPipeline(long aoMode, long width, long height, const AOPRect &area)
{
    // Edges are inclusive, hence the - 1.
    const AOPRect whole{0, 0, int32_t(width - 1), int32_t(height - 1)}, none{0, 0, 0, 0};
    switch (aoMode) {
    case 1:
        return {1, whole, none};
    case 2:
    // Modes 2 to 5 already equal their pipeline bits: 3 is inclusion plus no early stop, 5 is
    // exclusion plus no early stop.
    case 3:
        return {int32_t(aoMode), area, none};
    case 4:
    case 5:
        return {int32_t(aoMode), whole, area};
    // 6 cannot pass through as it is: its bits would read as inclusion and exclusion together.
    case 6:
        return {AOP_MODE_SWEEP, whole, none};
    default:
        return {0, whole, none};
    }
}

int64_t AODegreeToAngleCode(double d, long angleType)
{
    // The fraction is cut before scaling: 90.7 gives 90 * 128 = 11520.
    if (angleType != 0)
        return d > 0 ? int64_t(d) * 128 : -1;
    if ((d >= 0 && d < 45) || (d >= 315 && d < 360))
        return 0;
    if (d >= 45 && d < 135)
        return 11520;
    if (d >= 135 && d < 225)
        return 23040;
    if (d >= 225 && d < 315)
        return 34560;
    return -1;
}

AOPRect AOP_RepairInclusion(int32_t mode, const AOPRect &given, int32_t width, int32_t height)
{
    if ((mode & AOP_MODE_INCLUSION) == 0)
        return {0, 0, width - 1, height - 1};
    AOPRect r = given;
    // An empty or reversed pair becomes the full span before single edges are checked. On a width
    // of 100, -5..50 becomes 0..50 and 120..150 becomes 0..99.
    if (r.left >= r.right) {
        r.left = 0;
        r.right = width - 1;
    }
    if (r.top >= r.bottom) {
        r.top = 0;
        r.bottom = height - 1;
    }
    if (r.left >= width || r.left < 0)
        r.left = 0;
    if (r.right >= width || r.right < 0)
        r.right = width - 1;
    if (r.top >= height || r.top < 0)
        r.top = 0;
    if (r.bottom >= height || r.bottom < 0)
        r.bottom = height - 1;
    return r;
}

AOPRect AOP_RepairExclusion(int32_t mode, const AOPRect &given)
{
    if ((mode & AOP_MODE_EXCLUSION) == 0)
        return {0, 0, 0, 0};
    AOPRect r = given;
    // Reversed edges collapse to 0, while equal ones stay as given.
    if (r.left > r.right)
        r.left = r.right = 0;
    if (r.top > r.bottom)
        r.top = r.bottom = 0;
    return r;
}
