/*
 * detect_info.h - where the document of a whole sheet-fed page lies and how
 * much it is skewed, without handing out an image.
 *
 *   LVCropDeskewInfo_2D   runs the page as the first strip of a side in page
 *                         mode, reads it back (without an image unless cut
 *                         corners are asked for), then puts the engine back
 *                         into its neutral state: default background colour
 *                         and luminance difference disabled, the records of
 *                         both sides reset, so the next strip starts a page
 *   cdcCropDeskewInfo_2D  the caller's checks, and the driver's code turned
 *                         into a library result and status
 *   LVCropDeskewInfo,     the same two for a page given as one buffer of
 *   cdcCropDeskewInfo     lines bytesPerLine apart: they point a row at
 *                         each line and run the row form
 *   LVGetSkewedAngle      the last angle measured on the side the records
 *                         name
 *
 * The side: the front when its page-in-progress mark is clear, the rear
 * when only the front's is set; with both set the call is refused with -6
 * and touches nothing.
 */
#ifndef LUMIVEX_CROPDESKEW_DETECT_INFO_H
#define LUMIVEX_CROPDESKEW_DETECT_INFO_H

#include <cstdint>

namespace lv::cdc {

/* The caller's settings, in the order the facade takes them. */
struct DetectInfoSettings {
    int carrierSheet = 0;
    int isDummyImage = 0;
    int enableBGColor = 0, bgColor = 255;
    int enableBGLumDiff = 0, bgLumDiff = 18;
    int userDefinedBGColor = 0, nonuniformBlackBG = 0;
    int detectBGOnBottomOnly = 0;
    int detectCutCorners = 0;
    int fillBadPixels = 0;
};

/* The page as given: row pointers, its format and its infrared plane. */
struct DetectInfoPage {
    const uint8_t *const *rows = nullptr;
    int depth = 8, channels = 1, sequence = 0;
    int32_t width = 0, height = 0;
    int64_t bytesPerLine = 0;
    int32_t xres = 0, yres = 0;
    const uint8_t *ir = nullptr;
    int64_t irBytesPerLine = 0;
};

struct DetectInfoResult {
    int32_t badPixels = 0; // stretches of dust columns
    int32_t docType = 0;
    float angle = 0;                  // degrees
    int32_t originX = 0, originY = 0; // the output's top-left corner in the page
    int32_t width = 0, height = 0;
    int32_t haveCorners = 0; // 0/1, only when cut corners were asked for
};

/* The strip's options word: crop, deskew, page mode and the backing's
 * chrominance always; its luminance for an enabled colour below 65; no
 * output unless cut corners are looked for; infrared edges alone when an
 * infrared plane comes; the bottom-only backing and dust-column fill as
 * asked. */
int64_t cdcDetectInfoOptions(const DetectInfoSettings &s, bool hasIR);

} // namespace lv::cdc

/*
 * LVCropDeskewInfo_2D()
 *
 *   Input:  s     the caller's settings
 *           page  the whole page
 *           out   results (written on every path but the -6 refusal)
 *   Return: 1 done; 2 document too small; 102 no edge; 103 no
 *           background; -2 wrong arguments; -4 unsupported (a carrier
 *           sheet while the carrier-sheet family is not installed, see
 *           carrier_entry.h); -6 both sides' pages in
 *           progress; -9 out of memory; or the read's code
 */
int LVCropDeskewInfo_2D(const lv::cdc::DetectInfoSettings &s, const lv::cdc::DetectInfoPage &page,
                        lv::cdc::DetectInfoResult *out);

namespace lv::cdc {

/* Where the facades write: the bad-stretch count and the document type
 * (may be null), the angle, the document's origin and size (required),
 * the cut-corner flag (may be null) and the status. */
struct DetectInfoOutputs {
    long *plBadPixelsCount = nullptr, *plDetectedDocType = nullptr;
    float *pfSkewedAngle = nullptr;
    long *plOriginX = nullptr, *plOriginY = nullptr;
    long *plDstWidth = nullptr, *plDstHeight = nullptr;
    long *plHaveCorners = nullptr;
    long *plStatus = nullptr;
};

} // namespace lv::cdc

/*
 * cdcCropDeskewInfo_2D()
 *
 *   Input:  s, page  as LVCropDeskewInfo_2D (page.depth must be 8)
 *           the outputs: angle, origin and size must be given; the others
 *           may be null; plHaveCorners is written only when cut corners
 *           were asked for
 *   Return: 0, or -4001 / -4002 / -4003 / -4004 / -4000 with the status
 *           through plStatus (-4003 at once when plStatus is null)
 *   Notes:  resets nothing itself; the driver does.
 */
long cdcCropDeskewInfo_2D(const lv::cdc::DetectInfoSettings &s, const lv::cdc::DetectInfoPage &page,
                          const lv::cdc::DetectInfoOutputs &out);

/*
 * LVCropDeskewInfo()
 *
 *   Input:  s          the caller's settings
 *           pSrcImage  the whole page: page.height lines, page.bytesPerLine
 *                      apart
 *           page       its format (page.rows is not read)
 *           out        results, as LVCropDeskewInfo_2D
 *   Return: -2 for a height below 1, no buffer, or a line length below 1
 *           or shorter than a line (the last line would be read past the
 *           buffer); -9 when the row table cannot be had; otherwise
 *           LVCropDeskewInfo_2D's code on the same page
 *   Notes:  its own two refusals come before the engine is touched (no
 *           reset, defaults kept), as the flat read's do.
 */
int LVCropDeskewInfo(const lv::cdc::DetectInfoSettings &s, const uint8_t *pSrcImage,
                     const lv::cdc::DetectInfoPage &page, lv::cdc::DetectInfoResult *out);

/*
 * cdcCropDeskewInfo()
 *
 *   Input:  s, pSrcImage, page  as LVCropDeskewInfo
 *           the outputs         as cdcCropDeskewInfo_2D
 *   Return: -4003 with status -1013 for a height or line length below 1
 *           or no buffer; -4001 with status -1012 when the row table
 *           cannot be had (each status only when plStatus is given);
 *           otherwise cdcCropDeskewInfo_2D's result on the same page
 */
long cdcCropDeskewInfo(const lv::cdc::DetectInfoSettings &s, const uint8_t *pSrcImage,
                       const lv::cdc::DetectInfoPage &page, const lv::cdc::DetectInfoOutputs &out);

/* dAngleLast of the side the input record names (degrees). */
double LVGetSkewedAngle();

#endif /* LUMIVEX_CROPDESKEW_DETECT_INFO_H */
