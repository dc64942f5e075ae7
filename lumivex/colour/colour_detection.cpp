/*
 * colour_detection.cpp - the main colours of a page. The analysis mask
 * (all pixels, a given mask or the foreground) is built and eroded at full
 * resolution and narrowed to the asked kind of colour; image and mask are
 * then sampled onto a coarse grid, where the colours are extracted and
 * ordered by share.
 */
#include "colour/colour_detection.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

#include "colour/analysis_mask.h"
#include "colour/bgp_common.h"
#include "colour/channel_sequence.h"
#include "colour/colour_extraction.h"
#include "colour/work_buffer.h"
#include "colour/working_images.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Finds the main colours of a page in two layers. The outer entry point checks the caller's
// request, turns it into 32-bit settings, runs the core and translates the core's result code into
// a library result and status. The core checks again on its own account, builds one
// full-resolution mask with margins, and passes it first to the mask steps and then to the grid
// steps. Within the core a step result below 1 ends the run and is handed up unchanged. Work
// memory belongs to local buffers, so the views and plane pointers made from them must not outlive
// the function that holds the buffer.
constexpr long kMargin = BGP_MAP_MARGIN;
constexpr long kMaxSide = 65535;

// Moves only width bytes per row, each side with its own stride, so margins and row padding on the
// receiving side keep their contents. It serves both directions: a caller's mask into the margined
// one, and the margined one back into a caller's ROI mask.
void copyRows(const uint8_t *from, long fromStride, uint8_t *to, long toStride, long width, long height)
{
    for (long j = 0; j < height; ++j)
        std::memcpy(to + static_cast<int64_t>(j) * toStride, from + static_cast<int64_t>(j) * fromStride,
                    static_cast<size_t>(width));
}

/* The checks of the core, in their order; 1 when they pass. */
int checkCore(const BGPSettings *s, const int32_t *colourCount, const BGPColorItem *records, long most,
              const lv::ImageView &image, const BGPDetectionArea &area)
{
    // Whole-byte pixels count as 8 bits per sample and other depths keep their value, so the test
    // for 8 below rejects them. A 16-bit pixel passes as 8 bits but yields 2 channels, which the
    // channel test refuses.
    const long bits = image.bitsPerPixel % 8 == 0 ? 8 : image.bitsPerPixel, channels = image.bitsPerPixel / 8;
    const long sequence = image.channelOrder, width = image.width, height = image.height;
    const long xRes = image.xResolution, yRes = image.yResolution;
    // The pointers come first because the later checks read through s. A colour limit of zero or
    // less has been clamped to 0 by the caller and is refused here through most < 1.
    if (colourCount == nullptr || s == nullptr || records == nullptr || image.pixels == nullptr || most < 1 ||
        xRes < 1 || yRes < 1 || area.resolution <= 49)
        return BGP_WRONG("LVBGPColorDetection");
    // A colour order must keep R, G and B inside the pixel (order 5 needs four bytes).
    if (bits != 8 || (channels != 1 && channels != 3 && channels != 4) || xRes < 50 || sequence < 0 || sequence > 5 ||
        yRes < 50 || (channels != 1 && !lvcolour::channelLayout(sequence).fits(static_cast<int>(channels)))) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Not support mode.\n", __FILE_NAME__, __LINE__, "LVBGPColorDetection");
        return -4;
    }
    if (height < 1 || width < 1 || image.stride < channels * width)
        return BGP_WRONG("LVBGPColorDetection");
    // Pointer and stride must agree: a given mask needs a stride of at least the width, and a
    // missing one needs a stride below it, such as 0. The ROI mask follows the same rule further
    // down.
    if (area.foreground != 0 &&
        !(area.foregroundMask != nullptr ? area.foregroundStride >= width : area.foregroundStride < width))
        return BGP_WRONG("LVBGPColorDetection");
    // The sensitivity matters only when the foreground has to be found here, so a value above 20
    // is let through when a foreground is supplied or the whole page is analysed.
    if (area.foregroundOnly != 0 && area.foreground == 0 && s->byForegroundSensitivity > 20)
        return BGP_WRONG("LVBGPColorDetection");
    if (area.foregroundOnly != 0 && !(area.roiMask != nullptr ? area.roiStride >= width : area.roiStride < width))
        return BGP_WRONG("LVBGPColorDetection");
    // The core's modes run from 3 to 8. Mode 3 does not have its colour range checked; from mode 4
    // on the range must fit 0..255.
    if (s->lMode < 3 || s->lMode > 8 || (s->lMode >= 4 && (s->lColorDetectRange < 0 || s->lColorDetectRange > 255)))
        return BGP_WRONG("LVBGPColorDetection");
    if (s->lPerformanceMode < 0 || s->lPerformanceMode > 2 || s->lRegionSize100In2 < 0)
        return BGP_WRONG("LVBGPColorDetection");
    // A page shorter than one resolution unit in either direction, for example 250 pixels wide at
    // 300, gives 2, as does a side above 65535. This is a positive code, not an error. Pages that
    // pass therefore have a grid of at least area.resolution pixels each way, so the grid's area
    // is never zero.
    if (width < xRes || height < yRes || width > kMaxSide || height > kMaxSide) {
        MDBG(1, "", "", "[%s:%d] %s Too small document.\n", __FILE_NAME__, __LINE__, "LVBGPColorDetection");
        return 2;
    }
    return 1;
}

/* The foreground of the page into the analysis mask (0 paper, 255 analysed). */
int foregroundMask(const BGPSettings &s, const lv::ImageView &image, const lv::MutableImageView &mask)
{
    // Performance mode 0 goes on to the dynamic threshold below. Mode 1 uses the caller's
    // threshold as it is, and mode 2 first tries to detect one from the page.
    if (s.lPerformanceMode != 0) {
        uint8_t threshold = s.byThreshold;
        if (s.lPerformanceMode == 2) {
            const bool corrected = s.lHasColorCorrection != 0;
            BGPPaperPeaks peaks;
            // Only mode 8 turns the colour range into a floor for the peak search; the value is
            // handed over in the other modes with the flag off.
            peaks.floorFlag = s.lMode == 8 ? 1 : 0;
            peaks.floorValue = s.lColorDetectRange;
            peaks.defaultThreshold = s.byThreshold;
            peaks.upper = corrected ? 256 : 224;
            peaks.lower = corrected ? 64 : 48;
            peaks.lowestFoot1 = corrected ? 56 : 32;
            peaks.lowestFoot2 = 16;
            int32_t found = 0;
            uint8_t detected = threshold;
            const int code = bgpDetectDocThreshold(image, peaks, &found, &detected);
            if (code < 1)
                return code;
            // When nothing is found the caller's threshold stays in force, so a page without a
            // usable result is still thresholded and does not fail.
            if (found != 0)
                threshold = detected;
        }
        LVLOG(4, "bgpThreshold\n");
        return bgpThreshold(image, mask, 0, 255, threshold);
    }
    // The dynamic threshold needs square pixels: a page scanned at two
    // resolutions is first sampled down to the lower one.
    lv::ImageView work = image;
    // Declared outside the block below because work may point into this buffer until the
    // extraction at the end of the function has finished.
    lvcolour::WorkBuffer scaled;
    if (image.xResolution != image.yResolution) {
        const long channels = image.bitsPerPixel / 8;
        const int32_t workRes = std::min(image.xResolution, image.yResolution);
        // Each side is scaled by its own resolution. A page of 4800 x 3000 pixels at 600 x 300
        // becomes 2400 x 3000 at 300 x 300. The product is formed in 64 bits before the division.
        const long workWidth = static_cast<long>(static_cast<int64_t>(workRes) * image.width / image.xResolution);
        const long workHeight = static_cast<long>(static_cast<int64_t>(workRes) * image.height / image.yResolution);
        // Grey stays one channel; both 24-bit and 32-bit pages become three, so the fourth byte is
        // dropped. The view below gives colour data the order code 1, which is R G B whatever
        // order the page had.
        const long workChannels = channels == 1 ? 1 : 3;
        const long workStride = workWidth * workChannels;
        const uint64_t bytes = static_cast<uint64_t>(workStride) * workHeight;
        scaled = lvcolour::WorkBuffer(bytes, 1);
        if (!scaled)
            return BGP_NO_MEMORY("LVBGPColorDetection", bytes);
        const lv::MutableImageView to{
            scaled.as(),           workWidth, workHeight, workStride, static_cast<int32_t>(8 * workChannels),
            channels == 1 ? 0 : 1, workRes,   workRes};
        const int code = bgpScaleRGB(image, to, 1);
        if (code < 1)
            return code;
        work = to;
    }
    LVLOG(4, "bgpExtractForegroundDT\n");
    // Sensitivities from 20 down to 0 give values from 2 to 84, so the cap of 100 takes no effect
    // inside the checked range. The mask keeps the page's full size even when work has been scaled
    // down.
    return bgpExtractForegroundDT(work, mask, 0, 255,
                                  std::min(bgpForegroundThresholdSensitivity(s.byForegroundSensitivity), 100L), 127);
}

/* The analysis mask at full resolution: the pixels analysed, eroded and
 * narrowed to the asked kind of colour. */
int analysisMask(const BGPSettings &s, const lv::ImageView &image, const BGPDetectionArea &area,
                 const lv::MutableImageView &mask)
{
    const long width = image.width, height = image.height, stride = mask.stride;
    // The mask starts from a supplied foreground, from one found here, or from the whole page. A
    // foreground flag without a mask means that every pixel is foreground.
    if (area.foreground != 0) {
        if (area.foregroundMask != nullptr)
            copyRows(area.foregroundMask, area.foregroundStride, mask.pixels, stride, width, height);
        else
            for (long j = 0; j < height; ++j)
                std::memset(mask.row(j), 255, static_cast<size_t>(width));
        // The ROI copy is taken before erosion and colour narrowing, so the caller gets the
        // foreground itself and not the smaller set of pixels that is analysed. Moving it below
        // those steps would change what later marking works on.
        if (area.foregroundOnly != 0 && area.roiMask != nullptr)
            copyRows(mask.pixels, stride, area.roiMask, area.roiStride, width, height);
    } else if (area.foregroundOnly != 0) {
        const int code = foregroundMask(s, image, mask);
        if (code < 1)
            return code;
        if (area.roiMask != nullptr)
            copyRows(mask.pixels, stride, area.roiMask, area.roiStride, width, height);
    } else {
        for (long j = 0; j < height; ++j)
            std::memset(mask.row(j), 255, static_cast<size_t>(width));
    }
    MDBG_IMG(5, mask.pixels, width, height, stride, 2, image.xResolution, image.yResolution, "LVBGP_A_ForeROI.tif");
    LVLOG(4, "bgpPatternErosion\n");
    // Source and target are the same mask, so the erosion is asked to work in place. A negative
    // iteration count becomes 0; the outer entry point refuses one, but the core can be called
    // directly.
    int code = bgpPatternErosion(mask.pixels, mask.pixels, width, height, stride, stride, 0, 255,
                                 std::max<long>(static_cast<long>(s.lErosionIterations), 0L));
    if (code < 1)
        return code;
    MDBG_IMG(5, mask.pixels, width, height, stride, 2, image.xResolution, image.yResolution,
             "LVBGP_B_EroseForeROI.tif");
    LVLOG(4, "bgpCheckImageCOI\n");
    // Narrowing by colour comes after erosion, so the erosion sees the shape of the foreground and
    // not holes left by pixels of unwanted colours.
    code = bgpCheckImageCOI(image, mask, s.lMode, 0, s.lColorDetectRange);
    if (code < 1)
        return code;
    MDBG_IMG(5, mask.pixels, width, height, stride, 2, image.xResolution, image.yResolution,
             "LVBGP_B_ForeROI_AfterCheckCOI.tif");
    return 1;
}

/* The colours of the analysis grid into the records, and their labels
 * into the ROI mask. */
int gridColours(const BGPSettings &s, int32_t *colourCount, long most, BGPColorItem *records,
                const lv::ImageView &image, const BGPDetectionArea &area, const lv::ImageView &mask)
{
    const long width = image.width, height = image.height, resolution = area.resolution;
    // Grid size is the page size times the grid resolution over the page resolution, rounded down:
    // 2550 x 3300 pixels at 300 with a grid of 100 give 850 x 1100. Each axis uses its own page
    // resolution, so the grid has square pixels even when the page has not.
    const long gw = static_cast<long>(static_cast<int64_t>(resolution) * width / image.xResolution);
    const long gh = static_cast<long>(static_cast<int64_t>(resolution) * height / image.yResolution);
    const long gs = gw + 2 * kMargin;
    const uint64_t planeBytes = static_cast<uint64_t>(gh + 2 * kMargin) * gs;
    // One block holds seven equal planes, each with a margin on all four sides, so there is a
    // single allocation to test and to release.
    lvcolour::WorkBuffer gridBlock(7 * planeBytes, 1, true);
    if (!gridBlock)
        return BGP_NO_MEMORY("LVBGPColorDetection", 7 * planeBytes);
    // Returns the first inside pixel of plane k, past the top margin rows and the left margin, so
    // code may step up to kMargin pixels outside the grid. Planes 0 to 2 take RGB, 3 to 5 take LCC
    // and 6 takes the labels.
    const auto plane = [&](int k) { return gridBlock.as() + k * planeBytes + kMargin * gs + kMargin; };
    const BGPPlanes planes{{plane(0), plane(1), plane(2)}, {plane(3), plane(4), plane(5)}, plane(6), gw, gh, gs, gs};
    LVLOG(4, "bgpScaleToRGBLCC\n");
    int32_t analysed = 0;
    const BGPGrid grid{resolution, 0, 1, 2, 1, 80};
    int code = bgpScaleToRGBLCC(image, mask, planes, grid, &analysed);
    if (code < 1)
        return code;
    const char *planeNames[7] = {"LVBGP_C_RGBImage0.tif", "LVBGP_C_RGBImage1.tif", "LVBGP_C_RGBImage2.tif",
                                 "LVBGP_C_LCCImage0.tif", "LVBGP_C_LCCImage1.tif", "LVBGP_C_LCCImage2.tif",
                                 "LVBGP_C_BGROI.tif"};
    for (int k = 0; k < 7; ++k)
        MDBG_IMG(7, plane(k), gw, gh, gs, 2, resolution, resolution, planeNames[k]);

    // The smallest colour, in grid pixels of the analysed share of the grid.
    const float share = static_cast<float>(analysed) / static_cast<float>(static_cast<int64_t>(gw) * gh);
    // The region size is in hundredths of a square inch. With a grid of 100 and a size of 10 this
    // is 100 * 100 * 10 / 100 = 1000 grid pixels; the division is done on integers before the
    // conversion to float.
    const float area100 = static_cast<float>(static_cast<int64_t>(resolution) * resolution * s.lRegionSize100In2 / 100);
    BGPExtraction extraction;
    extraction.resolution = resolution;
    // Scaling by the analysed share keeps small foregrounds from losing all their colours: 1000
    // pixels at a share of 0.5 require 500. The lower limit of 1 covers a region size of 0 or an
    // almost empty mask.
    extraction.minimumSize = std::max(1L, static_cast<long>(std::floor(area100 * share + 0.5f)));
    extraction.mostColours = extraction.mostLabels = most;
    // Extraction works in this full-size table, not in the caller's records, which may have room
    // for fewer colours. The table is then passed to bgpSetColor together with the caller's limit.
    BGPColorItem table[BGP_COLOUR_TABLE] = {};
    int32_t found = 0, left = analysed;
    LVLOG(4, "bgpColorDetect\n");
    code = bgpColorDetect(planes, image.bitsPerPixel == 8 ? 1 : 3, extraction, &found, table, &left);
    if (code < 1)
        return code;
    MDBG_IMG(5, planes.labels, gw, gh, gs, 2, resolution, resolution, "LVBGP_D_BGROI.tif");
    LVLOG(4, "bgpSetColor\n");
    code = bgpSetColor(found, colourCount, most, table, records);
    if (code < 1)
        return code;
    // Marking needs an ROI mask from the caller and runs last, once the labels exist. The mask
    // already holds the foreground copied in by analysisMask, and it is written at page resolution
    // while the labels are at grid resolution.
    if (area.foregroundOnly != 0 && area.roiMask != nullptr) {
        LVLOG(4, "bgpMarkROIColor\n");
        const lv::MutableImageView roi{area.roiMask,     width, height, area.roiStride, 8, 0, image.xResolution,
                                       image.yResolution};
        code = bgpMarkROIColor(
            found,
            {planes.labels, gw, gh, gs, 8, 0, static_cast<int32_t>(resolution), static_cast<int32_t>(resolution)}, roi);
        MDBG_IMG(5, area.roiMask, width, height, area.roiStride, 2, image.xResolution, image.yResolution,
                 "LVBGP_E_MaskROI.tif");
    }
    // This is the marking step's code when marking ran, and otherwise that of bgpSetColor, so a
    // failed marking also reaches the caller.
    return code;
}

} // namespace

int LVBGPColorDetection(const BGPSettings *settings, int32_t *colourCount, int32_t mostColours, BGPColorItem *records,
                        const lv::ImageView &image, const BGPDetectionArea &area)
{
    MDBG(3, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // Every return of the core goes through here, so the log shows one closing line with the code
    // for each call.
    const auto leave = [](int code) {
        MDBG(3, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, "LVBGPColorDetection", code);
        return code;
    };
    // At most 16 colours are handled: a request for 40 becomes 16, and a negative one becomes 0,
    // which checkCore refuses.
    const long most = std::clamp<long>(mostColours, 0, 16);
    // Records are blanked before the checks, so a refused call leaves no old colours in them. The
    // null test is needed here because checkCore has not run yet.
    if (mostColours > 0 && records != nullptr)
        std::fill_n(records, most, BGPColorItem{});
    // Anything but 1 stops here, including 2 for an unsuitable page size, so later code can rely
    // on valid pointers, strides and sizes and no memory has been taken yet.
    int code = checkCore(settings, colourCount, records, most, image, area);
    if (code != 1)
        return leave(code);
    const long width = image.width, height = image.height;
    const long stride = width + 2 * kMargin;
    const uint64_t maskBytes = static_cast<uint64_t>(height + 2 * kMargin) * stride;
    lvcolour::WorkBuffer maskBlock(maskBytes, 1);
    if (!maskBlock)
        return leave(BGP_NO_MEMORY("LVBGPColorDetection", maskBytes));
    // Points at the first page pixel inside the block; negative offsets within the margin are
    // valid memory.
    uint8_t *mask = maskBlock.as() + kMargin * stride + kMargin;
    // Every path below writes the whole inside before it is read: only the
    // margins are cleared (the top rows with the first left margin, each
    // right margin with the next row's left one, the last right margin with
    // the bottom rows).
    std::memset(maskBlock.as(), 0, static_cast<size_t>(kMargin * stride + kMargin));
    for (long j = 0; j + 1 < height; ++j)
        std::memset(mask + static_cast<int64_t>(j) * stride + width, 0, static_cast<size_t>(2 * kMargin));
    // This last clearing starts at the right margin of the bottom row and ends exactly at
    // maskBytes. A change to the margin layout must keep this sum, the loop above and the
    // allocation in step.
    std::memset(mask + static_cast<int64_t>(height - 1) * stride + width, 0,
                static_cast<size_t>(kMargin + kMargin * stride));
    const lv::MutableImageView maskView{mask, width, height, stride, 8, 0, image.xResolution, image.yResolution};
    code = analysisMask(*settings, image, area, maskView);
    if (code < 1)
        return leave(code);
    return leave(gridColours(*settings, colourCount, most, records, image, area, maskView));
}

namespace {

/* The library's result and status for each result of the core; rows not
 * listed are success. */
struct CoreOutcome {
    // Code returned by the core, used as the search key.
    int core;
    long result, status;
    // Whether the core's colour count is kept; false sets it to 0 so that no record is passed on.
    bool copy;
};
// For checkCore's 2 the result is 0, a success with a special status. Its copy flag is set, but
// detection never ran and the count is still 0, so nothing is copied.
constexpr CoreOutcome kCoreOutcomes[] = {
    {2, 0, SS_ORIENTATIONUNKNOWN, true},          {-2, ERR_BADVALUE, SS_ILLEGALDATA, false},
    {-3, ERR_EXCEPTION, SS_PROCESSFAILED, false}, {-4, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, false},
    {-9, ERR_LOWMEMORY, SS_LOWMEMORY, false},     {-10, ERR_BADVALUE, SS_NULLPARAMETER, false},
};

// Runs before the entry checks, so it prints pointers as values and must not follow them. Values
// are widened to long long to suit one format string.
void logArguments(int64_t most, const lv::ImageView &source, const BGPColorRequest &q)
{
    const auto argument = [](const char *name, long long v) {
        MDBG(2, "", "", "[%s:%d] %s In: %s=%lld\n", __FILE_NAME__, __LINE__, "bgpColorDetection", name, v);
    };
    argument("MaxColorCount", most);
    argument("lBitsPerPixel", source.bitsPerPixel);
    argument("lChannelSeq", source.channelOrder);
    argument("lWidth", source.width);
    argument("lHeight", source.height);
    argument("lBytesPerLine", source.stride);
    argument("lXResolution", source.xResolution);
    argument("lYResolution", source.yResolution);
    argument("lHasColorCorrection", q.lHasColorCorrection);
    argument("DetectResolution", q.DetectResolution);
    argument("lMode", q.lMode);
    argument("lDetectForegroundOnly", q.lDetectForegroundOnly);
    argument("lPerformanceMode", q.lPerformanceMode);
    argument("byThreshold", q.byThreshold);
    argument("byForegroundSensitivity", q.byForegroundSensitivity);
    argument("lColorDetectRange", q.lColorDetectRange);
    argument("lErosionIterations", q.lErosionIterations);
    MDBG(2, "", "", "[%s:%d] %s In: pSrc=%p, pMaskROI=%p, lROIBytesPerLine=%lld\n", __FILE_NAME__, __LINE__,
         "bgpColorDetection", static_cast<const void *>(source.pixels), static_cast<void *>(q.pMaskROI),
         static_cast<long long>(q.lROIBytesPerLine));
}

/* The entry checks in their order: 0 when they pass, else the result, with
 * its status and whether the refusal is logged. */
long refusal(const lv::ImageView &source, const BGPColorRequest &q, long &status, bool &message)
{
    // Refusals are logged unless a check clears this flag.
    message = true;
    const int64_t lBitsPerPixel = source.bitsPerPixel, lWidth = source.width, lHeight = source.height;
    if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        status = SS_MODEUNSUPPORTED;
        return ERR_NOTSUPPORT;
    }
    // Shared status of the plain value checks that follow. It stays set even when all checks pass,
    // so the caller has to reset it after a result of 0.
    status = SS_ILLEGALDATA;
    // Limiting the width to INT32_MAX / 4 keeps a row of four-byte pixels within 32 bits. The
    // stride must cover the pixels of a row: 1001 pixels at 24 bits need 3003 bytes.
    if (lHeight < 1 || lWidth < 1 || lWidth > INT32_MAX / 4 || source.stride < (lWidth * lBitsPerPixel + 7) / 8 ||
        q.lErosionIterations < 0)
        return ERR_BADVALUE;
    const bool roiMismatch = q.lDetectForegroundOnly != 0 &&
                             !(q.pMaskROI != nullptr ? q.lROIBytesPerLine >= lWidth : q.lROIBytesPerLine < lWidth);
    // Request modes run from 0 to 5, three below the core's. Unlike in the core, the sensitivity
    // is checked whether or not the foreground is wanted.
    if (q.lMode < 0 || q.lMode > 5 || q.byForegroundSensitivity > 20 || roiMismatch)
        return ERR_BADVALUE;
    // A grey page needs only a valid order code. A colour page must also have room for its layout:
    // order 5 puts B at byte 3, so it is refused at 24 bits and accepted at 32.
    if (source.channelOrder < 0 || source.channelOrder > 5 ||
        (lBitsPerPixel != 8 &&
         !lvcolour::channelLayout(source.channelOrder).fits(static_cast<int>(lBitsPerPixel / 8)))) {
        status = SS_MODEUNSUPPORTED;
        message = false;
        return ERR_NOTSUPPORT;
    }
    if (q.lPerformanceMode < 0 || q.lPerformanceMode > 2)
        return ERR_BADVALUE;
    // Values the 32-bit core cannot hold are refused as wrong parameters.
    const auto fits = [](int64_t v) { return v >= INT32_MIN && v <= INT32_MAX; };
    // The request carries 64-bit values that are later cast to 32 bits. Without this test a large
    // value could turn into a different, acceptable one and pass the core's checks. The width was
    // already limited above.
    if (!fits(lHeight) || !fits(source.stride) || !fits(q.DetectResolution) || !fits(q.lColorDetectRange) ||
        !fits(q.lErosionIterations) || !fits(q.lROIBytesPerLine))
        return ERR_BADVALUE;
    return 0;
}

// Call this after the record has been converted: RGB is printed from the output, as the clamped
// bytes, while the other values come from the core's record.
void logColour(int32_t k, const BGPColorItem &from, const BGPDetectedColor &to)
{
    const char *const f = "bgpColorDetection";
    MDBG(3, "", "", "[%s:%d] %s \tColor Count: ID=%d\n", __FILE_NAME__, __LINE__, f, k);
    MDBG(3, "", "", "[%s:%d] %s \t\tlIndex=%d, lColorIndex=%d, lFeatureType=%d\n", __FILE_NAME__, __LINE__, f,
         from.lIndex, from.lColorIndex, from.lFeatureType);
    MDBG(3, "", "", "[%s:%d] %s \t\tlRegionSizeRatio=%d, lC1C2Ratio=%d\n", __FILE_NAME__, __LINE__, f,
         from.lRegionSizeRatio, from.lC1C2Ratio);
    MDBG(3, "", "", "[%s:%d] %s \t\tRGB=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, f, to.RGB[0], to.RGB[1], to.RGB[2]);
    MDBG(3, "", "", "[%s:%d] %s \t\tLCC=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, f, from.LCC[0], from.LCC[1],
         from.LCC[2]);
    MDBG(3, "", "", "[%s:%d] %s \t\tlLCCRangeL=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, f, from.lLCCRangeL[0],
         from.lLCCRangeL[1], from.lLCCRangeL[2]);
    MDBG(3, "", "", "[%s:%d] %s \t\tlLCCRangeH=(%d, %d, %d)\n", __FILE_NAME__, __LINE__, f, from.lLCCRangeH[0],
         from.lLCCRangeH[1], from.lLCCRangeH[2]);
}

} // namespace

long bgpColorDetection(int64_t *plColorCount, int64_t MaxColorCount, BGPDetectedColor *pColor,
                       const lv::ImageView &source, const BGPColorRequest &request, long *pStatus)
{
    MDBG(2, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    logArguments(MaxColorCount, source, request);
    long result = 0, status = 0;
    // Common exit that writes the count and status where the caller gave a place for them. The
    // null tests matter because some calls arrive here before, or because of, a missing pointer.
    const auto finish = [&](long r, long st, int64_t count) {
        if (plColorCount != nullptr)
            *plColorCount = count;
        if (pStatus != nullptr) {
            *pStatus = st;
            MDBG(2, "", "", "[%s:%d] %s Out: *pStatus=%ld\n", __FILE_NAME__, __LINE__, "bgpColorDetection", st);
        }
        MDBG(2, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, __LINE__, "bgpColorDetection", r);
        return r;
    };
    // Asking for no colours is a success with count 0, even if other arguments are unusable, so
    // this must stay ahead of the checks.
    if (MaxColorCount <= 0)
        return finish(0, 0, 0);
    // Without a status pointer the call fails, but the count is still zeroed when possible.
    if (pStatus == nullptr) {
        if (plColorCount != nullptr)
            *plColorCount = 0;
        return ERR_BADVALUE;
    }
    bool message = true;
    // Null pointers are settled before refusal is called, and they have a status of their own.
    if (pColor == nullptr || plColorCount == nullptr || source.pixels == nullptr)
        result = ERR_BADVALUE, status = SS_NULLPARAMETER;
    else
        result = refusal(source, request, status, message);
    if (result != 0) {
        if (message)
            MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, "bgpColorDetection");
        // A refused request leaves pColor as it was; the array is cleared only after the core has
        // run.
        return finish(result, status, 0);
    }
    status = 0;
    // A missing or negative resolution is taken as 200. Values from 1 to 49 are kept and then
    // refused by the core as not supported.
    const int32_t xResolution = source.xResolution > 0 ? source.xResolution : 200;
    const int32_t yResolution = source.yResolution > 0 ? source.yResolution : 200;
    BGPSettings settings{};
    // Shifts the request's modes 0..5 onto the core's 3..8.
    settings.lMode = static_cast<int32_t>(request.lMode + 3);
    settings.lPerformanceMode = static_cast<int32_t>(request.lPerformanceMode);
    settings.byThreshold = request.byThreshold;
    settings.lHasColorCorrection = request.lHasColorCorrection != 0 ? 1 : 0;
    settings.byForegroundSensitivity = request.byForegroundSensitivity;
    settings.lColorDetectRange = static_cast<int32_t>(request.lColorDetectRange);
    settings.lErosionIterations = static_cast<int32_t>(request.lErosionIterations);
    // Sixteen entries match the cap on most below and the clamp in the core; the three have to
    // change together.
    BGPColorItem items[16] = {};
    int32_t count = 0;
    const int32_t most = static_cast<int32_t>(std::min<int64_t>(MaxColorCount, 16));
    const lv::ImageView image{source.pixels,       source.width,        source.height, source.stride,
                              source.bitsPerPixel, source.channelOrder, xResolution,   yResolution};
    // No ready foreground is passed, so calls from here analyse either the whole page or the
    // foreground the core finds itself.
    const BGPDetectionArea area{static_cast<int32_t>(request.DetectResolution),
                                0,
                                nullptr,
                                0,
                                request.lDetectForegroundOnly != 0 ? 1 : 0,
                                request.pMaskROI,
                                static_cast<int32_t>(request.lROIBytesPerLine)};
    const int core = LVBGPColorDetection(&settings, &count, most, items, image, area);
    bool copy = true;
    const auto outcome = std::find_if(std::begin(kCoreOutcomes), std::end(kCoreOutcomes),
                                      [&](const CoreOutcome &o) { return o.core == core; });
    if (outcome != std::end(kCoreOutcomes)) {
        result = outcome->result;
        status = outcome->status;
        copy = outcome->copy;
    } else if (core < 0) {
        // Reached by negative codes without a row in the table, such as -7; positive codes without
        // a row keep result and status at 0.
        MDBG(1, "", "", "[%s:%d] %s Error!! Unknown.\n", __FILE_NAME__, __LINE__, __func__);
        result = ERR_UNKNOWN;
        status = SS_ILLEGALDATA;
    }
    // Clears all MaxColorCount entries, not just the 16 that can be filled, so the caller's array
    // must really be that long. Entries past the returned count read as blank.
    std::fill_n(pColor, MaxColorCount, BGPDetectedColor{});
    // An error reports no colours, even if the core had stored a count before it failed.
    if (core < 0)
        count = 0;
    if (!copy)
        count = 0;
    for (int32_t k = 0; k < count; ++k) {
        const BGPColorItem &from = items[k];
        BGPDetectedColor &to = pColor[k];
        to.lIndex = from.lIndex;
        to.lColorIndex = from.lColorIndex;
        to.lFeatureType = from.lFeatureType;
        to.lRegionSizeRatio = from.lRegionSizeRatio;
        to.lC1C2Ratio = from.lC1C2Ratio;
        for (int c = 0; c < 3; ++c) {
            // The core's RGB values are wider than a byte and are limited here, so 260 becomes 255
            // and -3 becomes 0. LCC values and their ranges are copied without a limit.
            to.RGB[c] = static_cast<uint8_t>(std::clamp(from.RGB[c], 0, 255));
            to.LCC[c] = from.LCC[c];
            to.lLCCRangeL[c] = from.lLCCRangeL[c];
            to.lLCCRangeH[c] = from.lLCCRangeH[c];
        }
        logColour(k, from, to);
    }
    return finish(result, status, count);
}
