/*
 * auto_dropout.cpp - the run of the automatic colour dropout (see
 * auto_dropout.h): the paper colour is estimated on a reduced copy, the
 * page's colours come from colour detection, the family to drop is chosen
 * (auto_dropout_choice.cpp) and the page is rendered by its distance from
 * the drop colours; a bilevel page comes from the dynamic threshold.
 */
#include "colour/auto_dropout.h"

#include <algorithm>
#include <cstring>

#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "primitives/background_levels.h"
#include "primitives/scaling.h"
#include "threshold/dynamic_threshold.h"

namespace {

using namespace lvcolour::autodrop;

constexpr const char *kSource = "AutoColorDropout";
constexpr int kMostColours = 5, kMostColoursAutomatic = 6;

/* The request fields the renderers are lent (page description, output
 * kind, modes); given back when the run ends, on every path. */
class LentRequest {
public:
    explicit LentRequest(NIDATA &ni)
        : ni_(ni), in_(ni.InImage), outMode_(ni.OutImage.OutMode), bwMode_(ni.OutImage.BW.Mode),
          grayMode_(ni.OutImage.Gray.Mode), grayFilter_(ni.OutImage.Gray.ColorFilter)
    {}
    ~LentRequest()
    {
        std::memcpy(&ni_.InImage, &in_, sizeof in_);
        ni_.OutImage.OutMode = outMode_;
        ni_.OutImage.BW.Mode = bwMode_;
        ni_.OutImage.Gray.Mode = grayMode_;
        ni_.OutImage.Gray.ColorFilter = grayFilter_;
    }
    LentRequest(const LentRequest &) = delete;
    LentRequest &operator=(const LentRequest &) = delete;

private:
    NIDATA &ni_;
    LVINIMAGE in_;
    uint16_t outMode_;
    uint8_t bwMode_, grayMode_, grayFilter_;
};

/* The page described as 8-bit gray for the dynamic threshold; bilevel rows
 * hold the whole width. */
void describeGrayPage(NIDATA &ni, uint32_t width)
{
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.ScanMode = 2;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.BytesPerLine = width;
    ni.OutImage.BW.Mode = 1;
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>((uint64_t{width} + 7) / 8);
}

/* Three-byte RGB pixels of a 4-byte page (the colour bytes start at
 * `first`); a 3-byte page is used as it is. */
const uint8_t *rgbPixels(const uint8_t *src, uint64_t pixels, int step, int first, lvcolour::WorkBuffer &packed)
{
    if (step == 3)
        return src;
    packed = lvcolour::WorkBuffer(pixels, 3);
    if (!packed)
        return nullptr;
    uint8_t *out = packed.as();
    for (uint64_t p = 0; p < pixels; ++p)
        std::memcpy(out + 3 * p, src + step * p + first, 3);
    return out;
}

/* Paper level of an estimate that found no level in its range (masked
 * mode answers -10000 then). */
int paperLevel(int32_t v) { return std::clamp(v, 0, 255); }

} // namespace

long AutoColorDropoutMain(const uint8_t *src, uint32_t width, uint32_t height, const uint8_t *infrared,
                          uint32_t /*bytesPerLine*/, uint32_t /*widthAgain*/, uint32_t /*heightAgain*/,
                          uint16_t resolution, int mode, int quality, const uint8_t * /*colourList*/, uint8_t **pDes,
                          uint32_t *widthOut, uint32_t *heightOut, pLNIDATA pNi, long *pStatus)
{
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s in: \n", kSource, __LINE__, kSource);
    uint64_t ticks[4] = {};
    MGetTickCount(&ticks[0]);
    long unusedStatus = 0;
    if (pStatus == nullptr) // colour detection needs somewhere to report
        pStatus = &unusedStatus;
    LVOUTIMAGE &out = pNi->OutImage;
    out.BW.BWThreshold = 128;
    // Custom colours (4) are dropped by their own engine, never here.
    if (mode < 1 || mode > 5 || mode == 4)
        return ERR_NOTSUPPORT;
    const int scanMode = pNi->InImage.ScanMode & 0x7F;
    if (scanMode != 4 && scanMode != 8 && scanMode != 16)
        return ERR_NOTSUPPORT;
    const int step = scanMode == 4 ? 3 : 4, first = scanMode == 16 ? 1 : 0;
    const uint64_t pixels = uint64_t{width} * height;
    LentRequest lent(*pNi);

    const bool grayOut = out.OutMode == 2;
    if (grayOut && (out.Gray.AdvDrop & 0x01) != 0 && (out.Gray.AdvDrop & (0x04 | 0x08 | 0x10)) != 0) {
        // One channel of the page as its gray rendering; red is asked first.
        const uint8_t drop = out.Gray.AdvDrop;
        const int channel = (drop & 0x04) != 0 ? 0 : (drop & 0x08) != 0 ? 1 : 2;
        if (*pDes == nullptr) {
            const auto size = lv::checkedBufferSize(height, width);
            *pDes = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
            if (*pDes == nullptr)
                return ERR_LOWMEMORY;
        }
        lvcolour::WorkBuffer packed;
        const uint8_t *rgb = rgbPixels(src, pixels, step, first, packed);
        if (rgb == nullptr)
            return ERR_LOWMEMORY;
        pNi->InImage.Pixel = width;
        pNi->InImage.Line = height;
        pNi->InImage.BitsPerPixel = 24;
        const long r = AutoColorDropout_Color2Gray(*pDes, rgb, channel == 0, channel == 1, channel == 2, pNi);
        static const char *const kDumps[3] = {"AutoColorDropout_Get_R_channelonly.tif",
                                              "AutoColorDropout_Get_G_channelonly.tif",
                                              "AutoColorDropout_Get_B_channelonly.tif"};
        MDBG_IMG(1, *pDes, width, height, width, 2, resolution, resolution, kDumps[channel]);
        out.ImageHeight = height;
        out.ImageWidth = width;
        *widthOut = width;
        *heightOut = height;
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out: \n", kSource, __LINE__, kSource);
        return r;
    }
    if (out.OutMode != 1 && out.OutMode != 2)
        return ERR_NOTSUPPORT;
    if (width == 0 || height == 0)
        return ERR_ILLEGALINPUTBUFFER;

    // The output: gray width x height, bilevel rows of (width + 7) / 8.
    const uint64_t outRow = grayOut ? width : (uint64_t{width} + 7) / 8;
    if (!grayOut)
        out.BW.BytesPerLine = static_cast<uint16_t>(std::min<uint64_t>(outRow, UINT16_MAX));
    if (*pDes == nullptr) {
        const auto size = lv::checkedBufferSize(height, outRow);
        *pDes = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
        if (*pDes == nullptr)
            return ERR_LOWMEMORY;
    }
    // From here on a failure leaves no partial page behind.
    const auto fail = [pDes](long result) {
        FreeMemory(*pDes);
        *pDes = nullptr;
        return result;
    };
    uint8_t &dropThreshold = grayOut ? out.Gray.DropThreshold : out.BW.DropThreshold;
    const Sensitivity sens = sensitivityOf(dropThreshold);
    dropThreshold = static_cast<uint8_t>(sens.t);
    out.BW.DyThreshold = static_cast<uint8_t>(sens.dyThreshold);
    *widthOut = width;
    *heightOut = height;
    out.ImageWidth = width;
    out.ImageHeight = height;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] iH=%d iW=%d in: \n", kSource, __LINE__, static_cast<int>(height),
         static_cast<int>(width));
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] usR=%d in: \n", kSource, __LINE__, static_cast<int>(resolution));

    // Reduced copy for the paper estimate.
    const int f = reductionFactor(width, height);
    const int rw = static_cast<int>(width / f), rh = static_cast<int>(height / f);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] i50dpiH=%d i50dpiW=%d in: \n", kSource, __LINE__, rh, rw);
    if (uint64_t{width} * step > INT32_MAX || height > INT32_MAX)
        return fail(ERR_NOTSUPPORT);
    lvcolour::WorkBuffer reduced(uint64_t(rw) * rh, 3, true);
    if (!reduced)
        return fail(ERR_LOWMEMORY);
    uint8_t *reducedPixels = reduced.as();
    long r = LVScaling(src, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * step), scanMode,
                       &reducedPixels, rw, rh, 3 * rw, 4, 8 * step, 3);
    if (r != 0)
        return fail(r);
    MDBG_IMG(1, reducedPixels, rw, rh, 3L * rw, 4, 50, 50, "AutoColorDropout_ScalingImg.tif");

    int firstColumn = 0, lastColumn = rw - 1;
    lvcolour::WorkBuffer irReduced;
    if (infrared != nullptr) {
        irReduced = lvcolour::WorkBuffer(uint64_t(rw) * rh, 1, true);
        if (!irReduced)
            return fail(ERR_LOWMEMORY);
        uint8_t *ir = irReduced.as();
        r = LVScaling(infrared, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width), 2, &ir, rw,
                      rh, rw, 4, 8, 3);
        if (r != 0)
            return fail(r);
        MDBG_IMG(1, ir, rw, rh, rw, 2, 50, 50, "AutoColorDropout_ScalingImg_IR.tif");
        uint32_t histogram[256] = {};
        const uint64_t count = uint64_t(rw) * rh;
        for (uint64_t p = 0; p < count; ++p)
            ++histogram[ir[p]];
        const int level = infraredLevel(histogram);
        for (uint64_t p = 0; p < count; ++p)
            if (ir[p] > level)
                ir[p] = 255;
        MDBG_IMG(1, ir, rw, rh, rw, 2, 50, 50, "AutoColorDropout_ucpScalingImg_IR_Binary.tif");
        AutoColorDropout_SimpleCrop(ir, rw, rh, &firstColumn, &lastColumn);
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] pNi->OutImage.AutoCrop=%d ,mode=%d  in: \n", kSource, __LINE__,
         static_cast<int>(out.AutoCrop), mode);

    // Paper colour.
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] OutRange_XStr=%d ,OutRange_XEnd=%d  , pNi->InImage.BackgroundColor=%d in: \n",
         kSource, __LINE__, firstColumn, lastColumn, static_cast<int>(pNi->InImage.BackgroundColor));
    int32_t level[3] = {};
    GetChannelPeakWidths(reducedPixels, rw, rh, &level[0], &level[1], &level[2], firstColumn, lastColumn,
                         irReduced.as(), infrared != nullptr ? 1 : 0);
    const Paper paper = paperOf(paperLevel(level[0]), paperLevel(level[1]), paperLevel(level[2]));
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d in: \n", kSource, __LINE__,
         paper.r, paper.g, paper.b);
    MGetTickCount(&ticks[1]);

    // The dynamic threshold reports its row width in whole bytes; the
    // outputs keep the page's size.
    const auto done = [&] {
        *widthOut = width;
        *heightOut = height;
        out.ImageWidth = width;
        out.ImageHeight = height;
        MGetTickCount(&ticks[3]);
        MDBG(0x80000000u, "", "", "\n\t%ld\t%ld\t%ld\t\n", static_cast<long>(ticks[1] - ticks[0]),
             static_cast<long>(ticks[2] - ticks[1]), static_cast<long>(ticks[3] - ticks[2]));
        return static_cast<long>(LV_OK);
    };

    // The colours to drop.
    Choice choice;
    lvcolour::WorkBuffer labels;
    if (quality == 2 && mode <= 3) {
        choice = fixedChoice(mode + 2);
    } else {
        labels = lvcolour::WorkBuffer(pixels, 1, true);
        if (!labels)
            return fail(ERR_LOWMEMORY);
        BGPDetectedColor records[kMostColoursAutomatic] = {};
        int64_t found = 0;
        const int most = mode == 5 ? kMostColoursAutomatic : kMostColours;
        const LVINIMAGE &in = pNi->InImage;
        // Four-byte pages are detected on their colour bytes: the foreground
        // threshold inside detection takes three samples per pixel at most.
        lvcolour::WorkBuffer packed;
        const uint8_t *rgb = rgbPixels(src, pixels, step, first, packed);
        if (rgb == nullptr)
            return fail(ERR_LOWMEMORY);
        r = bgpColorDetection(&found, most, records, rgb, 24, 1, width, height, uint64_t{width} * 3, in.XRes, in.YRes,
                              0, 100, 5, 1, mode == 5 ? quality : 0, 128, static_cast<uint8_t>(sens.s), 20, 0,
                              labels.as(), width, pStatus);
        if (r != 0)
            return fail(r);
        const int count = static_cast<int>(std::clamp<int64_t>(found, 0, most));
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] colours=%d BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d in: \n",
             kSource, __LINE__, count, paper.r, paper.g, paper.b);
        const int dominance = neutralise(records, count, paper);
        choice = chooseColours(mode, quality, records, count, paper, dominance);
    }
    MGetTickCount(&ticks[2]);

    if (choice.plainStretch) {
        // No colour family on the page: stretch the luminance to the paper.
        const int th = std::max({paper.r, paper.g, paper.b}) - 20;
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] THPoint=background_peak-20=%d in: \n", kSource, __LINE__, th);
        out.Gray.ColorFilter = 0;
        pNi->InImage.Pixel = width;
        pNi->InImage.Line = height;
        pNi->InImage.BitsPerPixel = 24;
        lvcolour::WorkBuffer packed;
        const uint8_t *rgb = rgbPixels(src, pixels, step, first, packed);
        lvcolour::WorkBuffer work(grayOut ? 0 : pixels, 1, true);
        if (rgb == nullptr || !work)
            return fail(ERR_LOWMEMORY);
        uint8_t *plane = grayOut ? *pDes : work.as();
        r = Color2Gray(plane, rgb, pNi);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] ret=%d in: \n", kSource, __LINE__, static_cast<int>(r));
        stretchToPaper(plane, pixels, paper);
        if (!grayOut) {
            describeGrayPage(*pNi, width);
            if (DoScanEye(*pDes, plane, pNi, height, pStatus, 0) != 0)
                Gray2BW(*pDes, plane, out.ImageHeight, out.ImageWidth, (long{out.ImageWidth} + 7) / 8, 128, 255);
        }
        return done();
    }

    const uint8_t *labelMap = labels ? labels.as() : nullptr;
    const auto render = [&](DropColour *drops, int count, uint8_t **target) {
        return DoDropColor(src, width, height, resolution, mode, labelMap, choice.keepLabel, drops, count, paper.r,
                           paper.g, paper.b, choice.keep.r, choice.keep.g, choice.keep.b, sens.s, target, pNi, pStatus);
    };
    if (!choice.twoPasses) {
        r = render(choice.drops, choice.count, pDes);
        if (r != 0)
            return fail(r);
    } else {
        // Gray output takes the first pass itself and the merge in place;
        // bilevel output merges into the first pass's page.
        lvcolour::WorkBuffer a(grayOut ? 0 : pixels, 1), b(pixels, 1);
        if ((!grayOut && !a) || !b)
            return fail(ERR_LOWMEMORY);
        uint8_t *pa = grayOut ? *pDes : a.as(), *pb = b.as();
        {
            // Both passes give gray pages, whatever the output.
            const uint16_t outMode = out.OutMode;
            out.OutMode = 2;
            r = render(choice.drops, choice.count, &pa);
            DropColour second[5] = {};
            int secondCount = 1;
            if (choice.familyTag == 6) {
                second[0] = choice.drops[0];
            } else {
                std::copy(familyShades(choice.familyTag), familyShades(choice.familyTag) + 5, second);
                secondCount = 5;
            }
            if (r == 0)
                r = render(second, secondCount, &pb);
            out.OutMode = outMode;
        }
        if (r != 0)
            return fail(r);
        MDBG_IMG(1, pa, width, height, width, 2, resolution, resolution, "AutoColorDropout_ucpDropImage0.tif");
        MDBG_IMG(1, pb, width, height, width, 2, resolution, resolution, "AutoColorDropout_ucpDropImage1.tif");
        AutoColorDropout_MergeMax(pa, static_cast<int>(width), static_cast<int>(height), pb, &pa);
        if (!grayOut) {
            describeGrayPage(*pNi, width);
            r = DoScanEye(*pDes, pa, pNi, height, pStatus, 0);
            if (r != 0)
                return fail(r);
            MDBG_IMG(1, pa, width, height, width, 2, resolution, resolution, "AutoColorDropout_beforeDynamic.tif");
            MDBG_IMG(1, *pDes, width, height, out.BW.BytesPerLine, 1, resolution, resolution,
                     "AutoColorDropout_afterDynamic.tif");
        }
    }
    return done();
}

long lvcolour::autodrop::runAutomatic(const uint8_t *source, const uint8_t *infrared, const uint8_t *colourList,
                                      bool fast, void **pDes, NIDATA &ni, long *pStatus)
{
    const LVINIMAGE &in = ni.InImage;
    const uint64_t step = in.BitsPerPixel == 24 ? 3 : 4, row = step * in.Pixel;
    lvcolour::WorkBuffer packed;
    const uint8_t *page = source;
    if (in.BytesPerLine != row) {
        packed = lvcolour::WorkBuffer(uint64_t{in.Line} * in.Pixel, step);
        if (!packed)
            return ERR_LOWMEMORY;
        for (uint64_t y = 0; y < in.Line; ++y)
            std::memcpy(packed.as() + y * row, source + y * in.BytesPerLine, row);
        page = packed.as();
    }
    const bool gray = ni.OutImage.OutMode == 2;
    if (*pDes != nullptr) {
        const lv::OpResult grown = lv::growOutput(pDes, in.Line, gray ? in.Pixel : (uint64_t{in.Pixel} + 7) / 8);
        if (grown.failed()) {
            *pStatus = grown.status;
            return grown.result;
        }
    }
    const uint8_t filter = gray ? ni.OutImage.Gray.ColorFilter : ni.OutImage.BW.ColorFilter;
    uint8_t *out = static_cast<uint8_t *>(*pDes);
    uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
    const long r = AutoColorDropoutMain(page, in.Pixel, in.Line, infrared, in.BytesPerLine, in.Pixel, in.Line, in.XRes,
                                        filter, fast ? 2 : 0, colourList, &out, &width, &height, &ni, pStatus);
    *pDes = out;
    ni.OutImage.ImageWidth = width;
    ni.OutImage.ImageHeight = height;
    return r;
}
