/*
 * dropout_workers.cpp - the pixel work of colour dropout and keep: the
 * gray workers (background stretch of everything not dropped) and the
 * fixed-threshold bilevel workers.
 */
#include <algorithm>
#include <array>
#include <cstdlib>

#include "colour/colour_dropout.h"
#include "colour/dropout_rows.h"
#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace lvcolour {

// Turns a colour page into gray or bilevel output while dropping or keeping a chosen colour. The
// four exports at the end pass a keep flag to one of two workers, which picks a pixel rule from
// ColorFilter: 0 is plain gray, 4 the custom colour, anything else a primary. The rule then runs
// inside convertRows or bilevelPlane, which own the row walk. The custom rule compares integer
// hues and percentages from degreeHsv. OutImage.ImageHeight must be set beforehand, because the
// row count comes from it.
DegreeHsv degreeHsv(int r, int g, int b)
{
    DegreeHsv out;
    // The branches below sort the pixel by channel order, which keeps every divisor above zero;
    // equal channels get hue 0. Division truncates, so (255, 0, 1) gives 360 - 60 * 1 / 255 = 360,
    // and callers must treat 360 and 0 as the same hue.
    const int M = std::max({r, g, b}), m = std::min({r, g, b});
    if (r > g && g >= b)
        out.h = 60 * (g - b) / (r - b);
    else if (r > g && b > g && b <= r)
        out.h = 360 - 60 * (b - g) / (r - g);
    else if (r > g && b > r)
        out.h = 240 + 60 * (r - g) / (b - g);
    else if (r <= g && r > b)
        out.h = 120 - 60 * (r - b) / (g - b);
    else if (r <= g && r <= b && g > b)
        out.h = 120 + 60 * (b - r) / (g - r);
    else if (r == g && g == b)
        out.h = 0;
    else
        out.h = 240 - 60 * (g - r) / (b - r);
    // Black would divide by zero, so its saturation is set to 0.
    out.s = M == 0 ? 0 : (M - m) * 100 / M;
    out.v = M * 100 / 255;
    return out;
}

} // namespace lvcolour

namespace {

using namespace lvcolour::dropout;

constexpr const char *kSource = "AdvColorDrop";

/* The chosen primary exceeds both other channels by the threshold. */
struct Primary {
    int channel = 2;
    int threshold = 0;
    explicit Primary(int filter, int dropThreshold)
        : channel(filter == 1   ? 0
                  : filter == 2 ? 1
                                : 2),
          threshold(dropThreshold)
    {}
    bool dominant(const uint8_t c[3]) const
    {
        // The modulo steps reach the two channels other than the chosen one, whichever it is.
        const int k = c[channel], p = c[(channel + 1) % 3], q = c[(channel + 2) % 3];
        // Both leads must be strictly greater: with threshold 30, (100, 70, 20) is not
        // red-dominant, (101, 70, 20) is.
        return k - p > threshold && k - q > threshold;
    }
};

/* The custom colour, its hue window and the pure-primary shortcut. */
struct Custom {
    lvcolour::DegreeHsv target;
    int tolerance = 0;
    int shortcutChannel = -1; // 0..2 when a pure primary is asked with no tolerance
    Custom(int r, int g, int b, int tol) : target(lvcolour::degreeHsv(r, g, b)), tolerance(tol)
    {
        // Full saturation and value with hue 0, 120 or 240 map to channel 0, 1 or 2. Hue 360
        // passes the modulo test but would give index 3, past the end of the pixel, hence the
        // upper limit.
        if (target.s == 100 && target.v == 100 && tolerance == 0 && target.h % 120 == 0 && target.h < 360)
            shortcutChannel = target.h / 120;
    }
    bool inWindow(int hue) const
    {
        // Distance is taken the short way round the circle: hue 350 against target 10 gives d =
        // 340, then min(340, 20) = 20. The modulo makes 360 and 0 meet at distance 0.
        const int d = std::abs(hue - target.h) % 360;
        return std::min(d, 360 - d) <= tolerance;
    }
    /* The pixel's channel under the shortcut, else what decide(hsv,
     * inWindow) makes of it. */
    template <typename Decide>
    uint8_t judge(uint8_t r, uint8_t g, uint8_t b, Decide &&decide) const
    {
        const uint8_t c[3] = {r, g, b};
        // The raw channel is returned without calling decide, so the caller's stretch and paper
        // value do not apply to it.
        if (shortcutChannel >= 0)
            return c[shortcutChannel];
        const lvcolour::DegreeHsv p = lvcolour::degreeHsv(r, g, b);
        return decide(p, inWindow(p.h));
    }
};

Custom customOf(const LVGRAYSETTING &s) { return Custom(s.RDropValue, s.GDropValue, s.BDropValue, s.DropTolerance); }
Custom customOf(const LVBWSETTING &s) { return Custom(s.RDropValue, s.GDropValue, s.BDropValue, s.DropTolerance); }

long grayWorker(const uint8_t *src, uint8_t *dst, NIDATA *pNi, bool keep)
{
    const LVGRAYSETTING &gs = pNi->OutImage.Gray;
    const char *name = keep ? "KeepOnGray" : "DropOutGray";
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: : OutMode=%ld, ColorFilter=%d, BackgoundLevel=%d\n", kSource, __LINE__,
         name, static_cast<long>(pNi->OutImage.OutMode), gs.ColorFilter, gs.BackgroundLevel);
    // The table is built once per page, so each pixel costs a lookup instead of a division.
    const std::array<uint8_t, 256> stretch = backgroundStretch(gs.BackgroundLevel);
    // Output rows are Pixel bytes wide with no padding, so dst must hold Pixel x ImageHeight
    // bytes.
    const Rows rows = rowsOf(*pNi, pNi->InImage.Pixel);
    const int filter = gs.ColorFilter;
    if (filter == 0) {
        convertRows(src, dst, rows, [&](uint8_t r, uint8_t g, uint8_t b) { return stretch[plainGray(r, g, b)]; });
    } else if (filter != 4) {
        // Filter values other than 0, 1, 2 and 4 end up here as the third channel. The keep flag
        // has no effect on this branch or on plain gray.
        const Primary primary(filter, gs.DropThreshold);
        convertRows(src, dst, rows, [&](uint8_t r, uint8_t g, uint8_t b) {
            const uint8_t c[3] = {r, g, b};
            return primary.dominant(c) ? uint8_t{255} : stretch[plainGray(r, g, b)];
        });
    } else {
        const Custom custom = customOf(gs);
        // Pixels removed by the custom rule take this configured value, while the primary rule
        // writes 255.
        const uint8_t paper = gs.BackgroundColor;
        convertRows(src, dst, rows, [&](uint8_t r, uint8_t g, uint8_t b) {
            return custom.judge(r, g, b, [&](const lvcolour::DegreeHsv &p, bool window) {
                const uint8_t gray = stretch[plainGray(r, g, b)];
                // Dark pixels survive whatever their hue, so black text stays beside the kept
                // colour: v = 15 is enough alone, v = 35 needs saturation below 40.
                if (keep)
                    return window || p.v < 20 || (p.v < 40 && p.s < 40) ? gray : paper;
                // A nearly gray target has little hue to match, so only pixels with v of 60 or
                // more are dropped for it.
                return window && (custom.target.s > 4 || p.v > 59) ? paper : gray;
            });
        });
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Out, return=%d\n", kSource, __LINE__, name, 0);
    return LV_OK;
}

long bilevelWorker(const uint8_t *src, uint8_t *dst, NIDATA *pNi, bool keep)
{
    const LVBWSETTING &bw = pNi->OutImage.BW;
    const char *name = keep ? "KeepOnBW" : "DropOutBW";
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: OutMode=%d, ColorFilter=%d, BackgroundLevel=%d\n", kSource, __LINE__,
         name, pNi->OutImage.OutMode, bw.ColorFilter, pNi->OutImage.Gray.BackgroundLevel);
    const int filter = bw.ColorFilter;
    const int bwThreshold = bw.BWThreshold;
    long result = LV_OK;
    if (filter == 0) {
        result = bilevelPlane(src, dst, *pNi, bwThreshold, [&](uint8_t r, uint8_t g, uint8_t b) {
            return plainGray(r, g, b) < bwThreshold ? uint8_t{0} : uint8_t{255};
        });
    } else if (filter != 4) {
        const Primary primary(filter, bw.DropThreshold);
        result = bilevelPlane(src, dst, *pNi, bwThreshold, [&](uint8_t r, uint8_t g, uint8_t b) {
            const uint8_t c[3] = {r, g, b};
            // The chosen channel serves as the gray value. With BWThreshold 128 and DropThreshold
            // 50, (100, 30, 30) turns white through its lead of 70, although 100 is below 128.
            return primary.dominant(c) || c[primary.channel] >= bwThreshold ? uint8_t{255} : uint8_t{0};
        });
    } else {
        const Custom custom = customOf(bw);
        // Value from degreeHsv is a percentage, so the threshold is scaled alike: 128 becomes 50.
        // A brightest channel of 130 gives v = 50 and stays black, 131 gives 51 and turns white.
        const int t = bwThreshold * 100 / 255; // the threshold as a value percentage
        result = bilevelPlane(src, dst, *pNi, t, [&](uint8_t r, uint8_t g, uint8_t b) {
            return custom.judge(r, g, b, [&](const lvcolour::DegreeHsv &p, bool window) -> uint8_t {
                if (keep)
                    return window || p.v < 20 || (p.v < 40 && p.s < 40) ? 0 : 255;
                // Gray and black pixels have hue 0 and would fall in a red target's window; the
                // saturation test leaves them to the brightness test.
                return (window && p.s > 20) || p.v > t ? 255 : 0;
            });
        });
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Out, return=%ld\n", kSource, __LINE__, name, result);
    return result;
}

} // namespace

long DropOutGray(const uint8_t *src, uint8_t *dst, pLNIDATA pNi) { return grayWorker(src, dst, pNi, false); }
long KeepOnGray(const uint8_t *src, uint8_t *dst, pLNIDATA pNi) { return grayWorker(src, dst, pNi, true); }
long DropOutBW(const uint8_t *src, uint8_t *dst, pLNIDATA pNi) { return bilevelWorker(src, dst, pNi, false); }
long KeepOnBW(const uint8_t *src, uint8_t *dst, pLNIDATA pNi) { return bilevelWorker(src, dst, pNi, true); }
