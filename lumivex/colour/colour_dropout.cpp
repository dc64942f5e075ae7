/*
 * colour_dropout.cpp - the dispatch by output kind shared by the dropout
 * engines (gray output, then rendered as a document or a photograph;
 * bilevel output by the dynamic threshold over a rendered gray page, or by
 * the engine's fixed-threshold fill), and the dispatchers of dropout and
 * keep of one colour.
 */
#include <cstring>

#include "colour/colour_dropout.h"
#include "colour/dropout_dispatch.h"
#include "colour/dropout_rows.h"
#include "colour/gray_document.h"
#include "colour/photo_gray.h"
#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "threshold/dynamic_threshold.h"

namespace {

// Turns a colour page into a gray or bilevel one by routing it through an engine that supplies the
// colour-specific work as two functions, gray and bilevel. runDropout sizes OutImage, calls the
// engine and, where a rendering or the dynamic threshold follows, lends the shared NIDATA another
// description of the page through two scope guards. The order matters: OutImage.ImageWidth must be
// set before the result can be presented as an 8-bit page. The two entry points differ in the
// engine that oneColour builds for them.
constexpr const char *kSource = "AdvColorDrop";

/* The page-format fields while a gray result is treated as an 8-bit page;
 * given back when the scope ends. */
class GrayPageView {
public:
    // saved_ is copied in the initialiser list, before the body overwrites the fields. The row
    // length comes from OutImage.ImageWidth, so a result 1700 pixels wide gets rows 1700 bytes
    // apart.
    explicit GrayPageView(NIDATA &ni) : ni_(ni), saved_(ni.InImage)
    {
        ni.InImage.ScanMode = 2;
        ni.InImage.BitsPerPixel = 8;
        ni.InImage.SamplePerPixel = 1;
        ni.InImage.BytesPerLine = ni.OutImage.ImageWidth;
    }
    ~GrayPageView()
    {
        // Puts back just the four fields changed above; whatever else the calls in between wrote
        // to InImage stays.
        ni_.InImage.ScanMode = saved_.ScanMode;
        ni_.InImage.BitsPerPixel = saved_.BitsPerPixel;
        ni_.InImage.SamplePerPixel = saved_.SamplePerPixel;
        ni_.InImage.BytesPerLine = saved_.BytesPerLine;
    }
    GrayPageView(const GrayPageView &) = delete;
    GrayPageView &operator=(const GrayPageView &) = delete;

private:
    NIDATA &ni_;
    LVINIMAGE saved_;
};

/* The gray settings lent the bilevel settings' values; given back. */
class LentGraySettings {
public:
    explicit LentGraySettings(NIDATA &ni) : ni_(ni), saved_(ni.OutImage.Gray)
    {
        // AdvDrop is not among the lent values: runDropout hands the bilevel one to the engine as
        // an argument.
        LVGRAYSETTING &g = ni.OutImage.Gray;
        const LVBWSETTING &bw = ni.OutImage.BW;
        g.Mode = 0;
        g.ColorFilter = bw.ColorFilter;
        g.DropThreshold = bw.DropThreshold;
        g.RDropValue = bw.RDropValue;
        g.GDropValue = bw.GDropValue;
        g.BDropValue = bw.BDropValue;
        g.DropTolerance = bw.DropTolerance;
        g.BackgroundLevel = 255;
        g.BackgroundColor = 255;
    }
    // Restores the whole structure, so changes the called functions make to the gray settings are
    // undone as well.
    ~LentGraySettings() { std::memcpy(&ni_.OutImage.Gray, &saved_, sizeof saved_); }
    LentGraySettings(const LentGraySettings &) = delete;
    LentGraySettings &operator=(const LentGraySettings &) = delete;

private:
    NIDATA &ni_;
    LVGRAYSETTING saved_;
};

} // namespace

namespace lvcolour {

void plainGrayRows(uint8_t *dst, const uint8_t *src, NIDATA &ni)
{
    // Color2Gray gets a copy that describes a single 24-bit row, so the caller's page description
    // keeps its real line count and depth during the loop.
    NIDATA row = ni;
    row.InImage.Line = 1;
    row.InImage.BitsPerPixel = 24;
    const LVINIMAGE &in = ni.InImage;
    dropout::PackedColourRows rows(in);
    // The 64-bit row index keeps y * in.Pixel from wrapping on large pages.
    for (uint64_t y = 0; y < in.Line; ++y)
        Color2Gray(dst + y * in.Pixel, rows.row(src, y), &row);
    ni.OutImage.ImageWidth = in.Pixel;
    ni.OutImage.ImageHeight = in.Line;
}

// Gray output is tested first, so an OutMode with both bits set gives a gray page. With neither
// bit set dst stays untouched and the result is LV_OK.
long runDropout(const uint8_t *src, uint8_t *dst, NIDATA *pNi, long *pStatus, const DropoutEngine &engine)
{
    const char *name = engine.name;
    LVINIMAGE &in = pNi->InImage;
    MDBG(LV_LOG_DETAIL, "", "",
         "[%s:%d] %s In: ScanMode=%ld, BitsPerPixel=%ld, BytesPerLine=%ld, ImageWidth=%ld, ImageHeight=%d\n", kSource,
         __LINE__, name, static_cast<long>(in.ScanMode), static_cast<long>(in.BitsPerPixel),
         static_cast<long>(in.BytesPerLine), static_cast<long>(in.Pixel), static_cast<int>(in.Line));
    long result = LV_OK;
    if (dst == nullptr) {
        result = ERR_LOWMEMORY;
    } else if ((pNi->OutImage.OutMode & 2) != 0) {
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
        result = engine.gray(src, dst, *pNi, pNi->OutImage.Gray.AdvDrop);
        // Rendering works in place on dst and needs a finished gray page, so it is skipped after
        // an engine error. Gray modes other than 0 and 1 leave the engine's output as it is.
        if (engine.renderGray && result == LV_OK) {
            GrayPageView view(*pNi);
            if (pNi->OutImage.Gray.Mode == 0)
                GrayDocument(dst, dst, pNi, 0, 100, 100, 100, 0);
            else if (pNi->OutImage.Gray.Mode == 1 && PhotoGray(dst, dst, in.Pixel, in.Line) != 0)
                result = ERR_FAIL;
        }
    } else if ((pNi->OutImage.OutMode & 1) != 0) {
        if (pNi->OutImage.BW.Mode == 1) {
            lvcolour::WorkBuffer plane(uint64_t{in.Pixel} * in.Line, 1, true);
            if (!plane) {
                result = ERR_LOWMEMORY;
            } else {
                // Kept for the failure path below, because the size is overwritten with the source
                // size while the gray plane is made.
                const uint32_t width = pNi->OutImage.ImageWidth, height = pNi->OutImage.ImageHeight;
                {
                    // Declared before the page view, so it is destroyed after it; both stay in
                    // force until DoScanEye has returned.
                    LentGraySettings lent(*pNi);
                    pNi->OutImage.ImageWidth = in.Pixel;
                    pNi->OutImage.ImageHeight = in.Line;
                    result = engine.gray(src, plane.as(), *pNi, pNi->OutImage.BW.AdvDrop);
                    MDBG_IMG(1, plane.as(), pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight,
                             pNi->OutImage.ImageWidth, 2, in.XRes, in.YRes, "dropgray_out.tif");
                    GrayPageView view(*pNi);
                    GrayDocument(plane.as(), plane.as(), pNi, 0, 100, 100, 100, 0);
                    MDBG_IMG(1, plane.as(), pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight,
                             pNi->OutImage.ImageWidth, 2, in.XRes, in.YRes, "dropdoc_out.tif");
                    if (result == LV_OK) {
                        long status = 0;
                        result = DoScanEye(dst, plane.as(), pNi, in.Line, &status, 0);
                    }
                }
                // DoScanEye reports the bilevel page's size; the rest was lent.
                if (result != LV_OK) {
                    pNi->OutImage.ImageWidth = width;
                    pNi->OutImage.ImageHeight = height;
                }
            }
        } else {
            // The width covers full bytes including padding: 216 bytes per line give 1728 pixels.
            // The workers take their row count from ImageHeight, so both are set before the call.
            pNi->OutImage.ImageWidth = uint32_t{pNi->OutImage.BW.BytesPerLine} * 8;
            pNi->OutImage.ImageHeight = in.Line;
            result = engine.bilevel(src, dst, *pNi);
        }
    }
    // Status codes, never the result again: a missing output is named as
    // such, apart from memory that ran out.
    const long status = dst == nullptr            ? SS_NULLPARAMETER
                        : result == ERR_LOWMEMORY ? SS_LOWMEMORY
                        : result == ERR_EXCEPTION ? SS_EXCEPTION
                                                  : 0;
    // ERR_FAIL from the photo rendering leaves the status at 0 and shows in the return value
    // alone.
    if (pStatus != nullptr)
        *pStatus = status;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Out, return=%ld, pStatus=%ld\n", kSource, __LINE__, name, result, status);
    return result;
}

} // namespace lvcolour

namespace {

/* One colour: the gray worker when the dropout byte is 1, else the plain
 * conversion; the fixed-threshold worker whatever the byte. */
lvcolour::DropoutEngine oneColour(bool keep)
{
    lvcolour::DropoutEngine e;
    e.name = keep ? "DoAdvColorKeep" : "DoAdvColorDrop";
    e.renderGray = !keep;
    // keep is captured by value, so the function stays valid after oneColour returns. An advDrop
    // other than 1 gives the same plain gray page for drop and keep.
    e.gray = [keep](const uint8_t *src, uint8_t *dst, NIDATA &ni, uint8_t advDrop) -> long {
        if (advDrop != 1) {
            lvcolour::plainGrayRows(dst, src, ni);
            return LV_OK;
        }
        return keep ? KeepOnGray(src, dst, &ni) : DropOutGray(src, dst, &ni);
    };
    e.bilevel = [keep](const uint8_t *src, uint8_t *dst, NIDATA &ni) {
        return keep ? KeepOnBW(src, dst, &ni) : DropOutBW(src, dst, &ni);
    };
    return e;
}

} // namespace

long DoAdvColorDrop(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, long *pStatus)
{
    // Built on the first call and shared by later ones; runDropout takes it as const.
    static const lvcolour::DropoutEngine engine = oneColour(false);
    return lvcolour::runDropout(src, dst, pNi, pStatus, engine);
}

long DoAdvColorKeep(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, long *pStatus)
{
    static const lvcolour::DropoutEngine engine = oneColour(true);
    return lvcolour::runDropout(src, dst, pNi, pStatus, engine);
}
