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
#include "frame/image_operation.h"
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

/* One run of AutoColorDropoutMain: the request, the record it works on,
 * and what its steps hand on to each other. A step returns 0 or the
 * result the run ends with. */
struct DropoutRun {
    DropoutRun(const AutoDropoutRequest &request, NIDATA &record, uint8_t **des, uint32_t *width, uint32_t *height,
               long *status)
        : q(request), ni(record), pDes(des), widthOut(width), heightOut(height), pStatus(status)
    {}

    const AutoDropoutRequest &q;
    NIDATA &ni;
    uint8_t **pDes;
    uint32_t *widthOut, *heightOut;
    long *pStatus;
    int scanMode = 0, step = 3, first = 0;
    uint64_t pixels = 0;
    bool grayOut = false;
    Sensitivity sens;
    Paper paper;
    Choice choice;
    lvcolour::WorkBuffer labels;
    uint64_t ticks[4] = {};

    long channelOnly();
    long prepareOutput();
    long estimatePaper();
    long chooseDrops();
    long stretchPlain();
    long render();
    long done();
};

/* One channel of the page as its gray rendering; red is asked first. */
long DropoutRun::channelOnly()
{
    LVOUTIMAGE &out = ni.OutImage;
    const uint8_t drop = out.Gray.AdvDrop;
    const int channel = (drop & 0x04) != 0 ? 0 : (drop & 0x08) != 0 ? 1 : 2;
    if (*pDes == nullptr) {
        const auto size = lv::checkedBufferSize(q.height, q.width);
        *pDes = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
        if (*pDes == nullptr)
            return ERR_LOWMEMORY;
    }
    lvcolour::WorkBuffer packed;
    const uint8_t *rgb = rgbPixels(q.src, pixels, step, first, packed);
    if (rgb == nullptr)
        return ERR_LOWMEMORY;
    ni.InImage.Pixel = q.width;
    ni.InImage.Line = q.height;
    ni.InImage.BitsPerPixel = 24;
    const long r = AutoColorDropout_Color2Gray(*pDes, rgb, channel == 0, channel == 1, channel == 2, &ni);
    static const char *const kDumps[3] = {"AutoColorDropout_Get_R_channelonly.tif",
                                          "AutoColorDropout_Get_G_channelonly.tif",
                                          "AutoColorDropout_Get_B_channelonly.tif"};
    MDBG_IMG(1, *pDes, q.width, q.height, q.width, 2, q.resolution, q.resolution, kDumps[channel]);
    out.ImageHeight = q.height;
    out.ImageWidth = q.width;
    *widthOut = q.width;
    *heightOut = q.height;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out: \n", kSource, __LINE__, kSource);
    return r;
}

/* The output: gray width x height, bilevel rows of (width + 7) / 8. */
long DropoutRun::prepareOutput()
{
    LVOUTIMAGE &out = ni.OutImage;
    const uint64_t outRow = grayOut ? q.width : (uint64_t{q.width} + 7) / 8;
    if (!grayOut)
        out.BW.BytesPerLine = static_cast<uint16_t>(std::min<uint64_t>(outRow, UINT16_MAX));
    if (*pDes == nullptr) {
        const auto size = lv::checkedBufferSize(q.height, outRow);
        *pDes = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
        if (*pDes == nullptr)
            return ERR_LOWMEMORY;
    }
    return 0;
}

/* The paper colour, estimated on a reduced copy (inside the page's edges
 * when an infrared page shows them). */
long DropoutRun::estimatePaper()
{
    const uint32_t width = q.width, height = q.height;
    const int f = reductionFactor(width, height);
    const int rw = static_cast<int>(width / f), rh = static_cast<int>(height / f);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] i50dpiH=%d i50dpiW=%d in: \n", kSource, __LINE__, rh, rw);
    if (uint64_t{width} * step > INT32_MAX || height > INT32_MAX)
        return ERR_NOTSUPPORT;
    lvcolour::WorkBuffer reduced(uint64_t(rw) * rh, 3, true);
    if (!reduced)
        return ERR_LOWMEMORY;
    uint8_t *reducedPixels = reduced.as();
    long r = LVScaling(q.src, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width * step),
                       scanMode, &reducedPixels, rw, rh, 3 * rw, 4, 8 * step, 3);
    if (r != 0)
        return r;
    MDBG_IMG(1, reducedPixels, rw, rh, 3L * rw, 4, 50, 50, "AutoColorDropout_ScalingImg.tif");

    int firstColumn = 0, lastColumn = rw - 1;
    lvcolour::WorkBuffer irReduced;
    if (q.infrared != nullptr) {
        irReduced = lvcolour::WorkBuffer(uint64_t(rw) * rh, 1, true);
        if (!irReduced)
            return ERR_LOWMEMORY;
        uint8_t *ir = irReduced.as();
        r = LVScaling(q.infrared, static_cast<int>(width), static_cast<int>(height), static_cast<int>(width), 2, &ir,
                      rw, rh, rw, 4, 8, 3);
        if (r != 0)
            return r;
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
         static_cast<int>(ni.OutImage.AutoCrop), q.mode);

    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] OutRange_XStr=%d ,OutRange_XEnd=%d  , pNi->InImage.BackgroundColor=%d in: \n",
         kSource, __LINE__, firstColumn, lastColumn, static_cast<int>(ni.InImage.BackgroundColor));
    int32_t level[3] = {};
    GetChannelPeakWidths(reducedPixels, rw, rh, &level[0], &level[1], &level[2], firstColumn, lastColumn,
                         irReduced.as(), q.infrared != nullptr ? 1 : 0);
    int estimate[3] = {paperLevel(level[0]), paperLevel(level[1]), paperLevel(level[2])};
    if (checkPaperColour({reducedPixels, rw, rh, firstColumn, lastColumn, irReduced.as()}, estimate))
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d is no colour of the "
             "page\n", kSource, __LINE__, paperLevel(level[0]), paperLevel(level[1]), paperLevel(level[2]));
    paper = paperOf(estimate[0], estimate[1], estimate[2]);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d in: \n", kSource, __LINE__,
         paper.r, paper.g, paper.b);
    return 0;
}

/* The colours to drop: a fast single family takes its fixed shades, the
 * others come from colour detection of the page. */
long DropoutRun::chooseDrops()
{
    if (q.quality == 2 && q.mode <= 3) {
        choice = fixedChoice(q.mode + 2);
        return 0;
    }
    labels = lvcolour::WorkBuffer(pixels, 1, true);
    if (!labels)
        return ERR_LOWMEMORY;
    BGPDetectedColor records[kMostColoursAutomatic] = {};
    int64_t found = 0;
    const int most = q.mode == 5 ? kMostColoursAutomatic : kMostColours;
    const LVINIMAGE &in = ni.InImage;
    // Four-byte pages are detected on their colour bytes: the foreground
    // threshold inside detection takes three samples per pixel at most.
    lvcolour::WorkBuffer packed;
    const uint8_t *rgb = rgbPixels(q.src, pixels, step, first, packed);
    if (rgb == nullptr)
        return ERR_LOWMEMORY;
    const lv::ImageView page{rgb, q.width, q.height, int64_t{q.width} * 3, 24, 1, in.XRes, in.YRes};
    const BGPColorRequest request{
        0, 100, 5, 1, q.mode == 5 ? q.quality : 0, 128, static_cast<uint8_t>(sens.s), 20, 0, labels.as(), q.width};
    const long r = bgpColorDetection(&found, most, records, page, request, pStatus);
    if (r != 0)
        return r;
    const int count = static_cast<int>(std::clamp<int64_t>(found, 0, most));
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] colours=%d BackGround_R=%d ,BackGround_G=%d  ,BackGround_B=%d in: \n", kSource,
         __LINE__, count, paper.r, paper.g, paper.b);
    const int dominance = neutralise(records, count, paper);
    choice = chooseColours(q.mode, q.quality, records, count, paper, dominance);
    return 0;
}

/* No colour family on the page: the luminance stretched to the paper. */
long DropoutRun::stretchPlain()
{
    LVOUTIMAGE &out = ni.OutImage;
    const int th = std::max({paper.r, paper.g, paper.b}) - 20;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] THPoint=background_peak-20=%d in: \n", kSource, __LINE__, th);
    out.Gray.ColorFilter = 0;
    ni.InImage.Pixel = q.width;
    ni.InImage.Line = q.height;
    ni.InImage.BitsPerPixel = 24;
    lvcolour::WorkBuffer packed;
    const uint8_t *rgb = rgbPixels(q.src, pixels, step, first, packed);
    lvcolour::WorkBuffer work(grayOut ? 0 : pixels, 1, true);
    if (rgb == nullptr || !work)
        return ERR_LOWMEMORY;
    uint8_t *plane = grayOut ? *pDes : work.as();
    const long r = Color2Gray(plane, rgb, &ni);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] ret=%d in: \n", kSource, __LINE__, static_cast<int>(r));
    stretchToPaper(plane, pixels, paper);
    if (!grayOut) {
        describeGrayPage(ni, q.width);
        if (DoScanEye(*pDes, plane, &ni, q.height, pStatus, 0) != 0)
            Gray2BW(*pDes, plane, out.ImageHeight, out.ImageWidth, (long{out.ImageWidth} + 7) / 8, 128, 255);
    }
    return 0;
}

/* The page rendered by its distance from the drop colours, in one pass or
 * in two merged by their maximum. */
long DropoutRun::render()
{
    LVOUTIMAGE &out = ni.OutImage;
    const uint32_t width = q.width, height = q.height;
    DropRequest request{q.src,
                        width,
                        height,
                        q.resolution,
                        q.mode,
                        labels ? labels.as() : nullptr,
                        choice.keepLabel,
                        nullptr,
                        0,
                        {paper.r, paper.g, paper.b},
                        {choice.keep.r, choice.keep.g, choice.keep.b},
                        sens.s};
    const auto pass = [&](DropColour *drops, int count, uint8_t **target) {
        request.drops = drops;
        request.count = count;
        return DoDropColor(request, target, &ni, pStatus);
    };
    if (!choice.twoPasses)
        return pass(choice.drops, choice.count, pDes);
    // Gray output takes the first pass itself and the merge in place;
    // bilevel output merges into the first pass's page.
    lvcolour::WorkBuffer a(grayOut ? 0 : pixels, 1), b(pixels, 1);
    if ((!grayOut && !a) || !b)
        return ERR_LOWMEMORY;
    uint8_t *pa = grayOut ? *pDes : a.as(), *pb = b.as();
    long r;
    {
        // Both passes give gray pages, whatever the output.
        const uint16_t outMode = out.OutMode;
        out.OutMode = 2;
        r = pass(choice.drops, choice.count, &pa);
        DropColour second[5] = {};
        int secondCount = 1;
        if (choice.familyTag == 6) {
            second[0] = choice.drops[0];
        } else {
            std::copy(familyShades(choice.familyTag), familyShades(choice.familyTag) + 5, second);
            secondCount = 5;
        }
        if (r == 0)
            r = pass(second, secondCount, &pb);
        out.OutMode = outMode;
    }
    if (r != 0)
        return r;
    MDBG_IMG(1, pa, width, height, width, 2, q.resolution, q.resolution, "AutoColorDropout_ucpDropImage0.tif");
    MDBG_IMG(1, pb, width, height, width, 2, q.resolution, q.resolution, "AutoColorDropout_ucpDropImage1.tif");
    AutoColorDropout_MergeMax(pa, static_cast<int>(width), static_cast<int>(height), pb, &pa);
    if (!grayOut) {
        describeGrayPage(ni, width);
        r = DoScanEye(*pDes, pa, &ni, height, pStatus, 0);
        if (r != 0)
            return r;
        MDBG_IMG(1, pa, width, height, width, 2, q.resolution, q.resolution, "AutoColorDropout_beforeDynamic.tif");
        MDBG_IMG(1, *pDes, width, height, out.BW.BytesPerLine, 1, q.resolution, q.resolution,
                 "AutoColorDropout_afterDynamic.tif");
    }
    return 0;
}

/* The dynamic threshold reports its row width in whole bytes; the outputs
 * keep the page's size. */
long DropoutRun::done()
{
    *widthOut = q.width;
    *heightOut = q.height;
    ni.OutImage.ImageWidth = q.width;
    ni.OutImage.ImageHeight = q.height;
    MGetTickCount(&ticks[3]);
    MDBG(0x80000000u, "", "", "\n\t%ld\t%ld\t%ld\t\n", static_cast<long>(ticks[1] - ticks[0]),
         static_cast<long>(ticks[2] - ticks[1]), static_cast<long>(ticks[3] - ticks[2]));
    return static_cast<long>(LV_OK);
}

} // namespace

long AutoColorDropoutMain(const AutoDropoutRequest &request, uint8_t **pDes, uint32_t *widthOut, uint32_t *heightOut,
                          pLNIDATA pNi, long *pStatus)
{
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s in: \n", kSource, __LINE__, kSource);
    long unusedStatus = 0;
    if (pStatus == nullptr) // colour detection needs somewhere to report
        pStatus = &unusedStatus;
    DropoutRun run(request, *pNi, pDes, widthOut, heightOut, pStatus);
    MGetTickCount(&run.ticks[0]);
    LVOUTIMAGE &out = pNi->OutImage;
    out.BW.BWThreshold = 128;
    // Custom colours (4) are dropped by their own engine, never here.
    if (request.mode < 1 || request.mode > 5 || request.mode == 4)
        return ERR_NOTSUPPORT;
    // Colour pages only: three- and four-byte pixels.
    run.scanMode = lv::lowMode(pNi->InImage.ScanMode);
    run.step = int(lv::modePixelBytes(uint32_t(run.scanMode)));
    if (run.step < 3)
        return ERR_NOTSUPPORT;
    run.first = lv::modeFirstColourByte(run.scanMode);
    run.pixels = uint64_t{request.width} * request.height;
    LentRequest lent(*pNi);

    run.grayOut = out.OutMode == 2;
    if (run.grayOut && (out.Gray.AdvDrop & 0x01) != 0 && (out.Gray.AdvDrop & (0x04 | 0x08 | 0x10)) != 0)
        return run.channelOnly();
    if (out.OutMode != 1 && out.OutMode != 2)
        return ERR_NOTSUPPORT;
    if (request.width == 0 || request.height == 0)
        return ERR_ILLEGALINPUTBUFFER;
    long r = run.prepareOutput();
    if (r != 0)
        return r;
    // From here on a failure leaves no partial page behind.
    const auto fail = [pDes](long result) {
        FreeMemory(*pDes);
        *pDes = nullptr;
        return result;
    };
    uint8_t &dropThreshold = run.grayOut ? out.Gray.DropThreshold : out.BW.DropThreshold;
    run.sens = sensitivityOf(dropThreshold);
    dropThreshold = static_cast<uint8_t>(run.sens.t);
    out.BW.DyThreshold = static_cast<uint8_t>(run.sens.dyThreshold);
    *widthOut = request.width;
    *heightOut = request.height;
    out.ImageWidth = request.width;
    out.ImageHeight = request.height;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] iH=%d iW=%d in: \n", kSource, __LINE__, static_cast<int>(request.height),
         static_cast<int>(request.width));
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] usR=%d in: \n", kSource, __LINE__, static_cast<int>(request.resolution));
    r = run.estimatePaper();
    if (r != 0)
        return fail(r);
    MGetTickCount(&run.ticks[1]);
    r = run.chooseDrops();
    if (r != 0)
        return fail(r);
    MGetTickCount(&run.ticks[2]);
    r = run.choice.plainStretch ? run.stretchPlain() : run.render();
    if (r != 0)
        return fail(r);
    return run.done();
}

long lvcolour::autodrop::runAutomatic(const uint8_t *source, const uint8_t *infrared, const uint8_t * /*colourList*/,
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
    const AutoDropoutRequest request{page, in.Pixel, in.Line, infrared, in.XRes, filter, fast ? 2 : 0};
    const long r = AutoColorDropoutMain(request, &out, &width, &height, &ni, pStatus);
    *pDes = out;
    ni.OutImage.ImageWidth = width;
    ni.OutImage.ImageHeight = height;
    return r;
}
