/*
 * custom_dropout.cpp - dropout of a caller's list of colours: the HSV
 * windows, the one-colour passes and the engine that merges them.
 */
#include <algorithm>
#include <array>
#include <cstring>

#include "colour/colour_dropout.h"
#include "colour/custom_dropout.h"
#include "colour/dropout_dispatch.h"
#include "colour/dropout_rows.h"
#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

using namespace lvcolour::dropout;

namespace {

// Turns a colour page into gray or bilevel output while dropping up to three listed colours. The
// engine first compacts the caller's list, then hands the shared dropout driver two callbacks, one
// for gray and one for bilevel output. Each callback sends the same source through one pass per
// colour and merges the planes towards paper, so a colour dropped by one pass stays dropped. Under
// colour filter 4 a pass builds an HSV window once from its entry and tests each converted pixel
// against it. Window and pixel go through the same integer conversion, which keeps their truncated
// values comparable.
constexpr const char *kSource = "AdvColorDrop";
constexpr const char *kEngine = "DoAdvColorDrop_CustomMode";
constexpr int kMaxColours = 3;

// Black (0, 0, 0) marks an unused slot whatever its tolerance or level, so pure black cannot be
// listed as a colour to drop.
bool isEmpty(const DropColor &e) { return e.Drop_R == 0 && e.Drop_G == 0 && e.Drop_B == 0; }

/* Gray.BackgroundLevel set to a colour's paper level for one pass. */
class LentBackgroundLevel {
public:
    // The initialiser list saves the caller's level before the body overwrites it.
    LentBackgroundLevel(NIDATA &ni, uint8_t level) : ni_(ni), saved_(ni.OutImage.Gray.BackgroundLevel)
    {
        ni.OutImage.Gray.BackgroundLevel = level;
    }
    // Restoring on destruction covers each way out of the pass, so whatever runs next finds the
    // caller's level again.
    ~LentBackgroundLevel() { ni_.OutImage.Gray.BackgroundLevel = saved_; }
    // A copy would restore the level a second time, possibly after another pass had set its own.
    LentBackgroundLevel(const LentBackgroundLevel &) = delete;
    LentBackgroundLevel &operator=(const LentBackgroundLevel &) = delete;

private:
    NIDATA &ni_;
    uint8_t saved_;
};

/* A pixel against one colour's window. */
bool matches(const HsvRange &range, uint8_t r, uint8_t g, uint8_t b)
{
    int32_t h = 0, s = 0, v = 0;
    ConvertRGBToHSV(r, g, b, &h, &s, &v);
    return lvcolour::inHsvRange(range, h, s, v);
}

// Called once per pass, ahead of the pixel loop, because the window depends on the entry alone.
HsvRange rangeOf(const DropColor &entry, const char *name)
{
    HsvRange range;
    MakeHsvRange(entry.Drop_R, entry.Drop_G, entry.Drop_B, entry.Tolerance, &range);
    MDBG(LV_LOG_DETAIL, "", "",
         "[%s:%d] %s In:\n hsvRange.wHueStart=%d\n hsvRange.wHueEnd=%d\n hsvRange.bySatStart=%d\n "
         "hsvRange.bySatEnd=%d\n hsvRange.byValueStart=%d\n hsvRange.byValueEnd=%d\n",
         kSource, __LINE__, name, range.wHueStart, range.wHueEnd, range.bySatStart, range.bySatEnd, range.byValueStart,
         range.byValueEnd);
    return range;
}

/* Colour rows thresholded on one channel without dropout, for any pixel
 * size: rows are gathered into 3-byte pixels for the frame's packer. */
void plainBilevelRows(uint8_t *dst, const uint8_t *src, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    const LVBWSETTING &bw = ni.OutImage.BW;
    PackedColourRows rows(in);
    // Each row is packed by its own call, and the source stride is that of the gathered row, 3 x
    // Pixel bytes, whatever the pixel size of the page.
    for (uint64_t y = 0; y < in.Line; ++y)
        Color2BW(dst + y * bw.BytesPerLine, rows.row(src, y), 1, static_cast<long>(3 * uint64_t{in.Pixel}),
                 bw.BytesPerLine, bw.BWThreshold, bw.BackgroundColor, bw.ColorFilter);
}

/* The passes of k colours into out: one straight into it, two or three
 * through planes of `planeBytes` merged by merge(out, plane, bytes). */
template <typename Pass, typename Merge>
long runPasses(const DropColor *entries, int k, uint8_t *out, uint64_t planeBytes, const NIDATA &ni, Pass &&pass,
               Merge &&merge)
{
    // One colour needs no merging, so its pass writes to out directly, and a failing pass may
    // leave out partly written. k must be 1 to 3, the size of the plane array.
    if (k == 1)
        return pass(out, entries[0]);
    std::array<lvcolour::WorkBuffer, kMaxColours> planes;
    // All planes are obtained before the first pass runs, so a shortage of memory is reported with
    // out untouched.
    for (int i = 0; i < k; ++i) {
        planes[i] = lvcolour::WorkBuffer(planeBytes, 1, true);
        if (!planes[i])
            return ERR_LOWMEMORY;
    }
    static const char *const kDumps[kMaxColours] = {"DoAdvColorDrop_CustomMode_ucpDropImage0.tif",
                                                    "DoAdvColorDrop_CustomMode_ucpDropImage1.tif",
                                                    "DoAdvColorDrop_CustomMode_ucpDropImage2.tif"};
    const bool gray = (ni.OutImage.OutMode & 2) != 0 || ni.OutImage.BW.Mode == 1;
    // Gray planes hold one byte per pixel and bilevel ones eight pixels per byte, so a bilevel
    // dump is as wide as its padded rows: 13 bytes per line give 104 pixels.
    const uint32_t dumpWidth = gray ? ni.InImage.Pixel : uint32_t{ni.OutImage.BW.BytesPerLine} * 8;
    const uint64_t dumpStride = gray ? ni.InImage.Pixel : ni.OutImage.BW.BytesPerLine;
    for (int i = 0; i < k; ++i) {
        // Every pass must succeed: a missing plane would leave its colour
        // in the merged page.
        const long r = pass(planes[i].as(), entries[i]);
        if (r != LV_OK)
            return r;
        MDBG_IMG(1, planes[i].as(), dumpWidth, ni.InImage.Line, dumpStride, gray ? 2 : 1, ni.InImage.XRes,
                 ni.InImage.YRes, kDumps[i]);
    }
    // The first plane replaces whatever out held. Merging it instead would let old bytes of the
    // buffer show through, since taking a maximum or setting bits can only raise values.
    std::memcpy(out, planes[0].as(), planeBytes);
    for (int i = 1; i < k; ++i)
        merge(out, planes[i].as(), planeBytes);
    return LV_OK;
}

void logEntries(const CustomColorStructure &list, int count, bool modified)
{
    const char *tag = modified ? "(Modify)" : "";
    for (int i = 0; i < count; ++i) {
        const DropColor &e = list.DropColor[i];
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: %spCustomColorStructure->DropColor[%d].Drop_R=%ld \n", kSource,
             __LINE__, kEngine, tag, i, static_cast<long>(e.Drop_R));
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: %spCustomColorStructure->DropColor[%d].Drop_G=%ld \n", kSource,
             __LINE__, kEngine, tag, i, static_cast<long>(e.Drop_G));
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: %spCustomColorStructure->DropColor[%d].Drop_B=%ld \n", kSource,
             __LINE__, kEngine, tag, i, static_cast<long>(e.Drop_B));
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: %spCustomColorStructure->DropColor[%d].Tolerance=%ld \n", kSource,
             __LINE__, kEngine, tag, i, static_cast<long>(e.Tolerance));
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: %spCustomColorStructure->DropColor[%d].BackgroundLevel=%ld \n",
             kSource, __LINE__, kEngine, tag, i, static_cast<long>(e.BackgroundLevel));
    }
}

} // namespace

void ConvertRGBToHSV(uint8_t r, uint8_t g, uint8_t b, int32_t *hue, int32_t *saturation, int32_t *value)
{
    // Hue is measured from the primary of the largest channel: red at 0, green at 1200, blue at
    // 2400 tenths, up to 600 either way. Negative results near red wrap to just under 3600, which
    // keeps the scaled hue within 0..1535. On a tie red is tested first, then green; grays get hue
    // 0 and saturation 0. Divisions truncate: (200, 100, 50) has d = 150 and gives 200 tenths, hue
    // 85, saturation 191 (750 per mille) and value 199 (784 per mille).
    const int M = std::max({r, g, b}), m = std::min({r, g, b}), d = M - m;
    int tenths = 0; // hue in tenths of a degree
    if (d != 0) {
        if (r == M) {
            tenths = (g - b) * 600 / d;
            if (tenths < 0)
                tenths += 3600;
        } else if (g == M) {
            tenths = (b - r) * 600 / d + 1200;
        } else {
            tenths = (r - g) * 600 / d + 2400;
        }
    }
    *hue = tenths * 1536 / 3600;
    *saturation = M == 0 ? 0 : (d * 1000 / M) * 255 / 1000;
    *value = (M * 1000 / 255) * 255 / 1000;
}

void MakeHsvRange(uint8_t r, uint8_t g, uint8_t b, int tolerance, HsvRange *range)
{
    int32_t hue = 0, sat = 0, val = 0;
    ConvertRGBToHSV(r, g, b, &hue, &sat, &val);
    const bool neutral = r == g && g == b;
    const int M = std::max({r, g, b}), m = std::min({r, g, b});
    // A neutral colour has no hue of its own, so its hue window ignores the tolerance and takes in
    // nearly the whole circle, leaving the value window to select. A tolerance of 10 means 54
    // tenths of a degree and 50 per mille of value for other colours, and 33 per mille for a
    // neutral one.
    const int hueTolerance = neutral ? 1790 : tolerance * 540 / 100;                    // tenths of a degree
    const int valueTolerance = neutral ? tolerance * 333 / 100 : tolerance * 500 / 100; // per mille

    // The limits are worked out per mille and clamped before the cast, which would otherwise wrap
    // in eight bits. With M = 200 and tolerance 10, v is 784, and the limits 734 and 834 become
    // 187 and 212.
    const int v = M * 1000 / 255;
    const int low = v - valueTolerance;
    range->byValueStart = static_cast<uint8_t>(low >= 0 && low <= 1000 ? low * 255 / 1000 : 0);
    range->byValueEnd = static_cast<uint8_t>(std::min(v + valueTolerance, 1000) * 255 / 1000);

    // The floor keeps pale pixels out of a coloured window. It is 100 per mille (25) once the
    // channels spread by more than 30 and lower below that: a spread of 25 gives 20 per mille, or
    // 5. Capping it at the colour's own saturation keeps the colour inside its window.
    const int floor = M - m > 30 ? 100 : ((M - m) / 10) * 10;
    range->bySatStart = static_cast<uint8_t>(std::min(floor * 255 / 1000, static_cast<int>(sat)));
    range->bySatEnd = 255;

    // A zero tolerance leaves start and end equal: an empty window.
    const int c = hue * 3600 / 1536;
    // A limit that crosses red moves round the circle, which leaves start above end; inHsvRange
    // reads that as a window through hue 0. Hue 0 at tolerance 10 gives 3546 and 54 tenths, stored
    // as 1512 and 23. Hue 85 converts back to 199 tenths and gives the plain window 61 to 107.
    int start = c - hueTolerance, end = c + hueTolerance;
    if (start < 0)
        start += 3600;
    if (end > 3600)
        end -= 3600;
    range->wHueStart = static_cast<uint16_t>(start * 1536 / 3600);
    range->wHueEnd = static_cast<uint16_t>(end * 1536 / 3600);
}

namespace lvcolour {

bool inHsvRange(const HsvRange &range, int hue, int saturation, int value)
{
    // With end below start the window wraps through hue 0 and excludes its limits: for 1512 and
    // 23, hues 1530 and 5 match but 23 does not. A plain window includes its limits, except that
    // equal limits match nothing.
    const bool hueIn = range.wHueEnd >= range.wHueStart
                           ? range.wHueStart <= hue && hue <= range.wHueEnd && range.wHueStart != range.wHueEnd
                           : hue < range.wHueEnd || hue > range.wHueStart;
    return hueIn && range.byValueStart <= value && value <= range.byValueEnd && range.bySatStart <= saturation &&
           saturation <= range.bySatEnd && range.bySatStart != range.bySatEnd;
}

int compactDropList(CustomColorStructure &list)
{
    const int count = list.DropNum;
    // A count outside 1 to 3 is returned as it stands, so the caller has to check the range before
    // it indexes the entries.
    if (count < 1 || count > kMaxColours || list.DropColor == nullptr)
        return count;
    logEntries(list, count, false);
    int kept = 0;
    for (int i = 0; i < count; ++i) {
        DropColor &e = list.DropColor[i];
        if (isEmpty(e))
            continue;
        // kept is below i here, so source and target are different entries and the copy never
        // overlaps. Red, empty, blue becomes red, blue, empty, with DropNum 2 and the order
        // preserved.
        if (kept != i)
            std::memcpy(&list.DropColor[kept], &e, 5);
        ++kept;
    }
    if (kept == count)
        return count;
    for (int i = kept; i < count; ++i)
        std::memset(&list.DropColor[i], 0, 5);
    // This listing still runs over the original count, so the cleared slots appear in it as zeros.
    logEntries(list, count, true);
    list.DropNum = static_cast<uint8_t>(kept);
    return kept;
}

} // namespace lvcolour

long MultiDropOutGray(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, const DropColor &entry)
{
    constexpr const char *name = "MultiDropOutGray";
    // Needed for the DropOutGray branch, which is handed pNi and not the entry. In that branch the
    // level is all that sets one colour's pass apart from another's.
    LentBackgroundLevel lent(*pNi, entry.BackgroundLevel);
    const LVGRAYSETTING &gs = pNi->OutImage.Gray;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: : OutMode=%ld, ColorFilter=%d, pNi->OutImage.Gray.BackgroundLevel=%d\n",
         kSource, __LINE__, name, static_cast<long>(pNi->OutImage.OutMode), gs.ColorFilter, entry.BackgroundLevel);
    if (gs.ColorFilter != 4) {
        if (gs.ColorFilter >= 1 && gs.ColorFilter <= 3)
            MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: DropThreshold=%d, \n", kSource, __LINE__, name,
                 gs.DropThreshold);
        DropOutGray(src, dst, pNi);
    } else {
        const HsvRange range = rangeOf(entry, name);
        const std::array<uint8_t, 256> stretch = backgroundStretch(entry.BackgroundLevel);
        const uint8_t paper = entry.BackgroundLevel;
        convertRows(src, dst, rowsOf(*pNi, pNi->InImage.Pixel), [&](uint8_t r, uint8_t g, uint8_t b) {
            return matches(range, r, g, b) ? paper : stretch[plainGray(r, g, b)];
        });
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Out, return=%d\n", kSource, __LINE__, name, 0);
    return LV_OK;
}

long MultiDropOutBW(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, const DropColor &entry)
{
    constexpr const char *name = "MultiDropOutBW";
    const LVBWSETTING &bw = pNi->OutImage.BW;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: OutMode=%d, ColorFilter=%d, pNi->OutImage.Gray.BackgroundLevel=%d\n",
         kSource, __LINE__, name, pNi->OutImage.OutMode, bw.ColorFilter, pNi->OutImage.Gray.BackgroundLevel);
    long result = LV_OK;
    if (bw.ColorFilter != 4) {
        // The entry is not consulted here: with filters other than 4 the settings in pNi alone
        // decide the plane.
        result = DropOutBW(src, dst, pNi);
    } else {
        const HsvRange range = rangeOf(entry, name);
        const int threshold = bw.BWThreshold;
        // The lambda has already judged each pixel, so it yields just 255 for paper and 0 for ink,
        // which lie on either side of any threshold from 1 to 255.
        result = bilevelPlane(src, dst, *pNi, threshold, [&](uint8_t r, uint8_t g, uint8_t b) {
            return matches(range, r, g, b) || plainGray(r, g, b) >= threshold ? uint8_t{255} : uint8_t{0};
        });
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s Out, return=%ld\n", kSource, __LINE__, name, result);
    return result;
}

long DoAdvColorDrop_CustomMode(const uint8_t *src, void **pDes, CustomColorStructure *list, pLNIDATA pNi, long *pStatus)
{
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: pCustomColorStructure->DropNum=%ld \n", kSource, __LINE__, kEngine,
         static_cast<long>(list != nullptr ? list->DropNum : 0));
    // pNi is read here, before the driver receives it, so it must not be null.
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: pNi->OutImage.BW.Mode=%d (1:Dynamic Threshold, 0:Fix Threshold) \n",
         kSource, __LINE__, kEngine, pNi->OutImage.BW.Mode);
    // Compaction comes first because k sets the number of passes, and it changes the caller's list
    // even if the driver fails later. When k is 0 or above 3 no entry is read and both callbacks
    // fall back to plain conversion.
    const int k = list != nullptr && list->DropColor != nullptr ? lvcolour::compactDropList(*list) : 0;
    const bool passes = k >= 1 && k <= kMaxColours;
    const DropColor *entries = passes ? list->DropColor : nullptr;

    // The callbacks capture locals of this function by reference, so they are valid only while
    // runDropout is being called below.
    lvcolour::DropoutEngine engine;
    engine.name = kEngine;
    engine.renderGray = true;
    engine.gray = [&](const uint8_t *s, uint8_t *out, NIDATA &ni, uint8_t advDrop) -> long {
        long r = LV_OK;
        const LVINIMAGE &in = ni.InImage;
        if ((advDrop & 1) != 0 && passes) {
            r = runPasses(
                entries, k, out, uint64_t{in.Pixel} * in.Line, ni,
                [&](uint8_t *plane, const DropColor &e) { return MultiDropOutGray(s, plane, &ni, e); },
                [](uint8_t *o, const uint8_t *p, uint64_t n) {
                    // The lightest value wins: a pixel set to 230 by one pass and left at 90 by
                    // another ends at 230.
                    for (uint64_t i = 0; i < n; ++i)
                        o[i] = std::max(o[i], p[i]);
                });
        } else {
            lvcolour::plainGrayRows(out, s, ni);
        }
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: pNi->InImage.XRes = %d\n", kSource, __LINE__, kEngine, in.XRes);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: pNi->InImage.YRes = %d\n", kSource, __LINE__, kEngine, in.YRes);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: pNi->InImage.Pixel = %d\n", kSource, __LINE__, kEngine, in.Pixel);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: pNi->InImage.Line = %d\n", kSource, __LINE__, kEngine, in.Line);
        MDBG_IMG(1, out, in.Pixel, in.Line, in.Pixel, 2, in.XRes, in.YRes, "DoAdvColorDrop_CustomMode_lpBufOut.tif");
        return r;
    };
    engine.bilevel = [&](const uint8_t *s, uint8_t *out, NIDATA &ni) -> long {
        long r = LV_OK;
        const uint16_t bpl = ni.OutImage.BW.BytesPerLine;
        // This callback receives no dropout byte, so the list alone decides between passes and
        // plain conversion.
        if (passes)
            r = runPasses(
                entries, k, out, uint64_t{bpl} * ni.InImage.Line, ni,
                [&](uint8_t *plane, const DropColor &e) { return MultiDropOutBW(s, plane, &ni, e); },
                [](uint8_t *o, const uint8_t *p, uint64_t n) {
                    // A set bit is paper, so a pixel stays ink only where no pass turned it into
                    // paper.
                    for (uint64_t i = 0; i < n; ++i)
                        o[i] |= p[i];
                });
        else
            plainBilevelRows(out, s, ni);
        MDBG_IMG(1, out, uint32_t{bpl} * 8, ni.InImage.Line, bpl, 1, ni.InImage.XRes, ni.InImage.YRes,
                 "DoAdvColorDrop_CustomMode_lpBufOut.tif");
        return r;
    };
    // A null pDes and a null buffer address both reach the driver as a null output.
    uint8_t *dst = pDes != nullptr ? static_cast<uint8_t *>(*pDes) : nullptr;
    return lvcolour::runDropout(src, dst, pNi, pStatus, engine);
}
