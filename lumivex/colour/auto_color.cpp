/*
 * auto_color.cpp - automatic colour detection: the dominant colour of the
 * page, the count of coloured pixels in coloured or light surroundings,
 * and the rendering of a page that is not a colour page.
 */
#include "colour/auto_color.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "colour/gray_quality.h"
#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

#include "bilevel/g4.h"

namespace {

constexpr const char *kName = "AutoColor";
/* Product-setting item of the model's colour threshold. */
constexpr long kProductColourThreshold = 8;
constexpr uint32_t kHighestThreshold = 117;

struct Hsv {
    int h, s, v;
};

/* The quotients of the conversion from tables, as every pixel of a page
 * takes them: num * 60 / den for 0 <= num <= den, and the saturation
 * (max - min) * 100 / max. Exact; no division per pixel. */
struct HsvTables {
    std::array<std::array<uint8_t, 256>, 256> sixtieths;  // [den][num]
    std::array<std::array<uint8_t, 256>, 256> saturation; // [max][max - min]
};

const HsvTables &hsvTables()
{
    static const HsvTables tables = [] {
        HsvTables t{};
        for (int den = 1; den < 256; ++den)
            for (int num = 0; num <= den; ++num)
                t.sixtieths[den][num] = static_cast<uint8_t>(num * 60 / den);
        for (int max = 1; max < 256; ++max)
            for (int d = 0; d <= max; ++d)
                t.saturation[max][d] = static_cast<uint8_t>(d * 100 / max);
        return t;
    }();
    return tables;
}

/* Hue in degrees (0..360), saturation and value in percent; the divisions
 * truncate towards zero. */
Hsv toHsv(const HsvTables &t, int r, int g, int b)
{
    int max, min, h;
    // num * 60 / den with the sign of num, truncated towards zero.
    auto part = [&](int num, int den) { return num >= 0 ? t.sixtieths[den][num] : -t.sixtieths[den][-num]; };
    if (r > g && r >= b) {
        max = r;
        min = std::min(g, b);
        h = g >= b ? part(g - b, r - b) : 360 - part(b - g, r - g);
    } else if (g >= r && g > b) {
        max = g;
        min = std::min(r, b);
        h = 120 + part(b - r, g - min);
    } else {
        max = b;
        min = std::min(r, g);
        if (max == min)
            return {0, 0, max * 100 / 255};
        h = 240 + part(r - g, b - min);
    }
    return {h, t.saturation[max][max - min], max * 100 / 255};
}

/* Index of the largest three-bin sum in first..last, starting the
 * comparison from `start` (the first of equal sums wins). Sums at the
 * histogram's end count the bins that exist. */
int fullestSum(const uint32_t *bins, int size, int first, int last, int start)
{
    auto sum = [&](int i) { return (i > 0 ? bins[i - 1] : 0u) + bins[i] + (i + 1 < size ? bins[i + 1] : 0u); };
    int best = start;
    uint32_t bestSum = sum(start);
    for (int i = first; i <= last; ++i)
        if (const uint32_t s = sum(i); s > bestSum) {
            best = i;
            bestSum = s;
        }
    return best;
}

/* The thresholds of the coloured-pixel test. */
struct Rules {
    int t, v, m, sT, sT2, vT;
};

Rules rulesFor(int ct, bool againstPaper, int sp, int vp)
{
    Rules r{};
    const bool whitePaper = vp >= 70 && (sp <= 6 || (vp >= 80 && sp <= 9));
    if (!againstPaper || whitePaper) {
        r.t = 0;
        r.v = ct < 22 ? 10 : ct - 12;
        r.m = ct < 88 ? ct + 13 : 100;
        r.sT2 = r.m;
        r.sT = r.vT = vp <= 60 ? (ct > 26 ? ct - 17 : 10) : (ct > 31 ? ct - 22 : 10);
        return r;
    }
    r.t = ct > 21 ? ct - 17 : 5;
    r.v = ct > 21 ? ct - 12 : 10;
    const int s15 = std::max(sp, 15), v20 = std::max(vp, 20), h = ct / 2;
    r.sT2 = std::clamp(s15 + h, 16, 100);
    r.sT = std::clamp(s15 - h, 15, 100);
    r.m = std::clamp(v20 + h, 16, 100);
    r.vT = std::clamp(v20 - h, 15, 100);
    return r;
}

bool coloured(const uint16_t *px, const Rules &r, bool inWindow)
{
    const int s = px[1], v = px[2];
    if (inWindow)
        return (v > r.m && s > r.sT) || (s > r.sT2 && v > r.vT);
    return (v > r.v && s > r.v) || (v > r.m && s > r.sT);
}

/* The examined pixel's window test wraps around the hue circle. */
bool inWindowCircular(int hp, int h, int t)
{
    const int d = hp - h;
    return std::abs(d) <= t || std::abs(d + 360) <= t || std::abs(360 - d) <= t;
}

bool inWindowPlain(int hp, int h, int t) { return std::abs(hp - h) <= t; }

/* The bilevel rendering with a fixed threshold into a grown output, row by
 * row so that a source stride longer than its pixels is honoured. */
long fixedThreshold(const uint8_t *src, void **ppDes, NIDATA *pNi, uint32_t b)
{
    const LVINIMAGE &in = pNi->InImage;
    const auto bytes = lv::checkedBufferSize(in.Line, b);
    void *out = bytes ? lv::prepareOutput(*ppDes, *bytes, 0, lv::CallerBuffer::WrittenInto).block : nullptr;
    if (out == nullptr)
        return ERR_LOWMEMORY;
    *ppDes = out;
    const LVBWSETTING &bw = pNi->OutImage.BW;
    // The bits past the page's width are white, as lThreshold pads them.
    for (uint32_t y = 0; y < in.Line; ++y)
        Color2BW(static_cast<uint8_t *>(out) + static_cast<uint64_t>(y) * b,
                 src + static_cast<uint64_t>(y) * in.BytesPerLine, 1, 3L * in.Pixel, b, bw.BWThreshold, 0xFF,
                 bw.ColorFilter);
    pNi->OutImage.ImageWidth = std::min(in.Pixel, 8 * b);
    pNi->OutImage.ImageHeight = in.Line;
    if (bw.Compression == 1 || bw.Compression == 2) {
        // Aligned copies: the record is packed.
        const uint32_t w = pNi->OutImage.ImageWidth, h = pNi->OutImage.ImageHeight;
        return SaveBWToG4Tiff(out, &w, &h, static_cast<uint16_t>(b), in.XRes, in.YRes, pNi, ppDes);
    }
    return LV_OK;
}

} // namespace

void GetDominantHSV(const uint8_t *src, uint16_t *hsv, const NIDATA *pNi, int *hue, int *saturation, int *value,
                    int step)
{
    const uint32_t width = pNi->InImage.Pixel, height = pNi->InImage.Line;
    const uint64_t stride =
        pNi->InImage.BytesPerLine != 0 ? pNi->InImage.BytesPerLine : static_cast<uint64_t>(width) * step;
    std::array<uint32_t, 361> hueBins{};
    std::array<uint32_t, 101> satBins{}, valBins{};
    uint16_t *out = hsv;
    const HsvTables &tables = hsvTables();
    for (uint32_t y = 0; y < height; ++y) {
        const uint8_t *px = src + y * stride;
        for (uint32_t x = 0; x < width; ++x, px += step) {
            const Hsv c = toHsv(tables, px[0], px[1], px[2]);
            if (out != nullptr) {
                out[0] = static_cast<uint16_t>(c.h);
                out[1] = static_cast<uint16_t>(c.s);
                out[2] = static_cast<uint16_t>(c.v);
                out += 3;
            }
            ++hueBins[c.h];
            ++satBins[c.s];
            ++valBins[c.v];
        }
    }
    const int hp = fullestSum(hueBins.data(), 361, 1, 358, 1);
    const int sp = fullestSum(satBins.data(), 101, 1, 98, 1);
    int vp = 1;
    *hue = hp;
    *saturation = sp;
    if (sp > 5) {
        // The paper's value: taken from the first run of paper-coloured
        // pixels that are not dark, then moved to the fullest bin near it.
        // The walk converts again rather than reading a stored copy: it
        // usually ends within the first rows.
        int run = 0;
        for (uint32_t y = 0; y < height && run <= 3; ++y) {
            const uint8_t *px = src + y * stride;
            for (uint32_t x = 0; x < width && run <= 3; ++x, px += step) {
                const Hsv c = toHsv(tables, px[0], px[1], px[2]);
                if (c.h != hp || c.s != sp)
                    run = 0;
                else if (c.v > 20) {
                    ++run;
                    vp = c.v;
                }
            }
        }
        if (run > 3) {
            for (int i = vp <= 9 ? 0 : vp - 10; i < vp + 10 && i <= 100; ++i)
                if (valBins[i] > valBins[vp])
                    vp = i;
        } else {
            vp = fullestSum(valBins.data(), 101, 1, 98, vp);
        }
    }
    *value = vp;
}

long AutoColor(const uint8_t *src, void **ppDes, NIDATA *pNi, uint32_t colorThreshold, long *pStatus)
{
    LVINIMAGE &in = pNi->InImage;
    LVOUTIMAGE &out = pNi->OutImage;
    MDBG(LV_LOG_ENTRY, "", "", "%d:[%s:%d] AutoColor In - colorthreshold=%d, pNi->OutImage.OutMode=%X\n", 0, kName,
         __LINE__, colorThreshold, out.OutMode);
    MDBG_IMG(1, src, in.Pixel, in.Line, in.BytesPerLine, 4, in.XRes, in.YRes, "autocolor_in.tif");

    uint32_t ct = colorThreshold;
    if (ct < 1 || ct > 99) {
        uint64_t setting = 0;
        GetProductSetting(nullptr, nullptr, kProductColourThreshold, &setting);
        ct = static_cast<uint32_t>(std::min<uint64_t>(setting, kHighestThreshold));
    }
    const uint64_t limit = std::min<uint64_t>(uint64_t{ct} * 64, static_cast<uint64_t>(in.Pixel) * in.Line / 4);

    const uint32_t width = in.Pixel, height = in.Line;
    lvcolour::WorkBuffer counters(width, sizeof(uint16_t), true);
    // The neighbourhood test reads rows y - 2 .. y + 2: five converted
    // rows in a ring instead of a converted copy of the whole page.
    constexpr uint32_t kRingRows = 5;
    lvcolour::WorkBuffer hsvBuffer(static_cast<uint64_t>(width) * kRingRows, 3 * sizeof(uint16_t));
    const bool debugCopy = lv::debugWord() != 0;
    lvcolour::WorkBuffer painted;
    if (debugCopy) {
        painted = lvcolour::WorkBuffer(height, in.BytesPerLine);
        if (painted)
            std::memcpy(painted.as(), src, static_cast<uint64_t>(height) * in.BytesPerLine);
    }
    if (!counters || !hsvBuffer) {
        *pStatus = SS_LOWMEMORY;
        MDBG(LV_LOG_ENTRY, "", "", "%d:[%s:%d] AutoColor out - Allocate Failed\n", 0, kName, __LINE__);
        return ERR_LOWMEMORY;
    }
    auto dumpPainted = [&] {
        if (painted)
            MDBG_IMG(1, painted.as(), width, height, in.BytesPerLine, 4, in.XRes, in.YRes, "autocolor_out.tif");
    };

    uint16_t *ring = hsvBuffer.as<uint16_t>();
    int hp = 1, sp = 1, vp = 1;
    GetDominantHSV(src, nullptr, pNi, &hp, &sp, &vp, 3);
    const HsvTables &tables = hsvTables();
    const uint64_t stride = in.BytesPerLine != 0 ? in.BytesPerLine : 3 * static_cast<uint64_t>(width);
    // Row r of the page, converted, in ring slot r % 5.
    auto convertRow = [&](uint32_t r) {
        const uint8_t *px = src + static_cast<uint64_t>(r) * stride;
        uint16_t *o = ring + static_cast<uint64_t>(r % kRingRows) * 3 * width;
        for (uint32_t x = 0; x < width; ++x, px += 3, o += 3) {
            const Hsv c = toHsv(tables, px[0], px[1], px[2]);
            o[0] = static_cast<uint16_t>(c.h);
            o[1] = static_cast<uint16_t>(c.s);
            o[2] = static_cast<uint16_t>(c.v);
        }
    };
    auto rowOf = [&](uint32_t r) { return ring + static_cast<uint64_t>(r % kRingRows) * 3 * width; };
    const Rules rules = rulesFor(static_cast<int>(ct), (out.OutMode & 0x4000) != 0, sp, vp);

    uint16_t *count = counters.as<uint16_t>();
    uint64_t sum = 0;
    // A neighbour passes when it is light or coloured itself.
    auto neighbourPasses = [&](const uint16_t *p) {
        return p[2] > 70 || coloured(p, rules, inWindowPlain(hp, p[0], rules.t));
    };
    if (height >= 5 && width >= 3) {
        for (uint32_t r = 0; r < kRingRows - 1; ++r)
            convertRow(r);
        for (uint32_t y = 2; y + 3 <= height; ++y) {
            convertRow(y + 2);
            const uint16_t *above2 = rowOf(y - 2), *above = rowOf(y - 1), *line = rowOf(y), *below = rowOf(y + 1),
                           *below2 = rowOf(y + 2);
            for (uint32_t x = 1; x + 2 <= width; ++x) {
                const uint64_t i = 3 * static_cast<uint64_t>(x);
                const uint16_t *p = line + i;
                const bool counts = coloured(p, rules, inWindowCircular(hp, p[0], rules.t)) &&
                                    neighbourPasses(below + i) && neighbourPasses(below2 + i) &&
                                    neighbourPasses(above + i) && neighbourPasses(above2 + i) &&
                                    neighbourPasses(p - 3) && neighbourPasses(p + 3);
                if (!counts) {
                    count[x] = 0;
                    continue;
                }
                count[x] = static_cast<uint16_t>(count[x - 1] + count[x] / 2 + 1);
                if (count[x] > 1) {
                    sum += count[x];
                    if (painted) {
                        uint8_t *g = painted.as() + static_cast<uint64_t>(y) * in.BytesPerLine + 3 * x;
                        g[0] = 0;
                        g[1] = 255;
                        g[2] = 0;
                    }
                }
            }
            if (sum >= limit) {
                out.ImageHeight = height;
                out.ImageWidth = width;
                *pStatus = SS_COLOR;
                dumpPainted();
                MDBG(LV_LOG_ENTRY, "", "", "%d:[%s:%d] AutoColor out - Color\n", 0, kName, __LINE__);
                return LV_OK;
            }
        }
    }
    dumpPainted();
    *pStatus = SS_NOTCOLOR;
    if (ppDes == nullptr || *ppDes == nullptr) {
        MDBG(LV_LOG_ENTRY, "", "", "%d:[%s:%d] AutoColor out - !Des\n", 0, kName, __LINE__);
        return LV_OK;
    }

    // The renderings write a status of their own; the page's verdict stays
    // the status of a rendering that succeeded.
    long result = LV_OK;
    long rendering = SS_OK;
    if ((out.OutMode & 0x2) != 0) {
        result = INT_GrayQuality(const_cast<uint8_t *>(src), ppDes, pNi, nullptr, &rendering);
        out.ImageWidth = width;
    } else if ((out.OutMode & 0x1) != 0) {
        // Bilevel rows hold the whole page width.
        if (out.BW.BytesPerLine == 0)
            out.BW.BytesPerLine = static_cast<uint16_t>((width + 7) / 8);
        const uint32_t b = out.BW.BytesPerLine;
        if (out.BW.Mode == 0)
            result = fixedThreshold(src, ppDes, pNi, b);
        else
            result = lThreshold(const_cast<uint8_t *>(src), ppDes, pNi, nullptr, &rendering);
        rendering = SS_EXCEPTION;
        out.ImageWidth = std::min(width, 8 * b);
    }
    if (result != LV_OK)
        *pStatus = rendering;
    out.ImageHeight = height;
    MDBG(LV_LOG_ENTRY, "", "", "%d:[%s:%d] AutoColor out - BW, out: %d, status: %d\n", 0, kName, __LINE__,
         static_cast<int>(result), static_cast<int>(*pStatus));
    return result;
}
