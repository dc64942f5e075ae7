/*
 * gray_document.cpp - gray document rendering (see gray_document.h).
 */
#include "colour/gray_document.h"

#include <algorithm>
#include <cstring>

#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSource = "GrayDocument";
constexpr int kLastBlackLevel = 163; // the black-page test looks no higher
constexpr int kMaxPeaks = 10;

#define GD_LOG(fmt, ...)                                                                                               \
    MDBG(LV_LOG_DETAIL, "", "", "%d : [%s:%d] " fmt "\n", 0, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

constexpr std::array<uint8_t, 256> kCurve = {
    0,   0,   0,   0,   0,   0,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,   2,   3,   3,   3,   3,   3,
    4,   4,   4,   4,   5,   5,   5,   6,   6,   6,   7,   7,   7,   8,   8,   8,   9,   9,   10,  10,  10,  11,
    11,  12,  12,  13,  13,  14,  15,  15,  16,  16,  17,  18,  18,  19,  20,  20,  21,  22,  23,  24,  24,  25,
    26,  27,  28,  29,  30,  31,  32,  33,  34,  35,  36,  37,  38,  39,  41,  42,  43,  44,  46,  47,  48,  50,
    51,  53,  54,  56,  57,  59,  60,  62,  64,  65,  67,  69,  70,  72,  74,  76,  78,  80,  82,  84,  85,  87,
    89,  91,  94,  96,  98,  100, 102, 104, 106, 108, 110, 112, 115, 117, 119, 121, 123, 125, 128, 130, 132, 134,
    136, 138, 141, 143, 145, 147, 149, 151, 153, 155, 157, 160, 162, 164, 166, 168, 170, 172, 173, 175, 177, 179,
    181, 183, 185, 186, 188, 190, 192, 193, 195, 196, 198, 199, 201, 202, 204, 205, 207, 208, 209, 211, 212, 213,
    214, 215, 217, 218, 219, 220, 221, 222, 223, 224, 225, 226, 227, 228, 229, 230, 230, 231, 232, 233, 233, 234,
    235, 236, 236, 237, 238, 238, 239, 239, 240, 241, 241, 242, 242, 243, 243, 244, 244, 244, 245, 245, 246, 246,
    246, 247, 247, 247, 248, 248, 248, 249, 249, 249, 250, 250, 250, 250, 251, 251, 251, 251, 251, 252, 252, 252,
    252, 252, 253, 253, 253, 253, 253, 254, 254, 254, 254, 254, 254, 255};

/* Sum of the counts of levels level-2 .. level+2 that lie in [0, end). */
uint64_t neighbourhood(const uint32_t *hist, int level, int end)
{
    uint64_t n = 0;
    for (int k = level - 2; k <= level + 2; ++k)
        if (k >= 0 && k < end)
            n += hist[k];
    return n;
}

/* A level holding more than 70 % of its neighbourhood is a spike. */
bool spike(uint32_t count, uint64_t neighbours) { return 10 * static_cast<uint64_t>(count) > 7 * neighbours; }

/* Highlight: walking down from 254, the first level where the running
 * count reaches the quota and which is no spike; -1 when none. The pixels
 * at 255 and those of a spike count toward the quota, though neither level
 * is taken: they are lighter than every level below them. Left out, the
 * quota was met in the ink wherever the paper is one level, the white that
 * a dropout's background stretch makes of it or a page without the noise
 * of a scan, and the ink came out white. */
int highlightScan(const uint32_t *hist, uint64_t quota)
{
    uint64_t running = hist[255];
    for (int i = 254; i >= 1; --i) {
        running += hist[i];
        if (running < quota)
            continue;
        const uint64_t n = neighbourhood(hist, i, 255);
        if (spike(hist[i], n)) {
            GD_LOG("don't meet the highlight standard: hist[%d] = %u, count = %llu", i, hist[i],
                   static_cast<unsigned long long>(n));
            continue;
        }
        return i;
    }
    return -1;
}

struct ShadowScan {
    int shadow = 0;
    int halfQuotaLevel = 0;
};

ShadowScan shadowScan(const uint32_t *hist, uint64_t quota, int highlight)
{
    ShadowScan out;
    if (highlight <= 0)
        return out;
    const uint64_t half = quota / 2;
    bool halfFound = false;
    uint64_t running = 0;
    out.shadow = highlight;
    for (int j = 0; j < highlight; ++j) {
        running += hist[j];
        if (running >= quota) {
            const uint64_t n = neighbourhood(hist, j, highlight);
            if (spike(hist[j], n)) {
                GD_LOG("don't meet the shadow standard: hist[%d] = %u, count = %llu", j, hist[j],
                       static_cast<unsigned long long>(n));
                running -= hist[j];
                continue;
            }
            if (!halfFound && running > half)
                out.halfQuotaLevel = j;
            out.shadow = j;
            return out;
        }
        // Level 0 counts only where the walk ends, so it never marks here.
        if (!halfFound && j >= 1 && running > half) {
            out.halfQuotaLevel = j;
            halfFound = true;
        }
    }
    return out;
}

/* The peak method's peak: above both neighbours on each side, with the
 * near neighbours above a sixteenth of it. */
bool isPeak(const uint32_t *hist, int k)
{
    const uint32_t c = hist[k], floor = c >> 4;
    return c > hist[k - 2] && c > hist[k - 1] && c > hist[k + 1] && c > hist[k + 2] && hist[k - 1] > floor &&
           hist[k + 1] > floor;
}

} // namespace

namespace lvcolour {

const std::array<uint8_t, 256> &grayDocumentCurve() { return kCurve; }

int grayBlackPageCount(const uint32_t *hist, uint64_t minimum)
{
    const auto count = [hist](int level) -> uint64_t { return hist[level]; };
    const uint64_t T = minimum;
    int valleys[kMaxPeaks] = {}; // valley of each counted peak
    int n = 0;
    int pending = 0; // 0: no pending peak
    int c = 1;
    while (c <= kLastBlackLevel && n < kMaxPeaks) {
        const bool shaped = count(c) >= T && count(c) > count(c + 1) && count(c) > count(c + 2);
        bool accepted = false;
        if (n == 0) {
            accepted = shaped;
        } else {
            int &valley = valleys[n - 1];
            if (shaped)
                accepted = count(c) >= count(valley) + T;
            else if (count(c) < count(valley))
                valley = c;
        }
        if (!accepted) {
            ++c;
            continue;
        }
        pending = c;
        const uint64_t peak = count(pending);
        const uint64_t tolerance = std::min<uint64_t>(peak / 4, T);
        int j = pending + 1;
        bool ended = false;
        for (;;) {
            const bool rising =
                (count(j) < count(j + 1) && count(j + 1) <= count(j + 2)) || (count(j) == 0 && count(j + 1) == 0);
            if (!rising) {
                if (count(j) > peak)
                    break; // stopped: a higher level follows the peak
            } else if (peak < count(j) || (peak <= count(j) + tolerance && count(j + 1) > peak)) {
                break;
            } else if (j > pending + 3 && peak + 1 >= count(j) + T) {
                // The valley of the pending peak.
                if (n > 0) {
                    const int v = valleys[n - 1];
                    if (pending <= v + 2 && count(v + 1) < count(v - 1)) {
                        valleys[n - 1] = j; // merged into the previous peak
                        pending = 0;
                        break;
                    }
                }
                valleys[n] = j;
                ++n;
                pending = 0;
                break;
            }
            if (j + 1 > kLastBlackLevel) {
                ended = true;
                break;
            }
            ++j;
        }
        if (ended)
            break;
        c = j + 1;
    }
    if (pending != 0)
        --n;
    return n;
}

GrayDocumentLevels grayDocumentLevels(const uint32_t *hist, uint64_t pixels, int mean, uint16_t percent, int gamma,
                                      int autocontrast, int backgroundLevel)
{
    GrayDocumentLevels out;
    const uint64_t quota = pixels * percent / 10000;
    int H = 0, S = 0;
    if (autocontrast == 0) {
        const int found = highlightScan(hist, quota);
        H = std::max(found, 0);
        const bool blackCandidate = found > 63 ? false : found >= 0 ? (mean - 15 < H && H < mean + 15) : mean < 15;
        if (blackCandidate && grayBlackPageCount(hist, quota / 10) == 0) {
            out.fill = GrayDocumentLevels::Fill::black;
            return out;
        }
        const ShadowScan shadow = shadowScan(hist, quota, H);
        S = shadow.shadow;
        const int half = shadow.halfQuotaLevel;
        if (mean - 15 < half && half < mean + 15 && half > 196 && gamma == 220) {
            out.fill = GrayDocumentLevels::Fill::white;
            return out;
        }
        if (S > 164)
            S = 0;
        else if (half + 5 < S)
            S = half;
    } else {
        int highPeak = 128, lowPeak = 128;
        for (int k = 253; k >= 129; --k)
            if (isPeak(hist, k)) {
                highPeak = k;
                break;
            }
        for (int k = 2; k <= 127; ++k)
            if (isPeak(hist, k)) {
                lowPeak = k;
                break;
            }
        const int p = percent;
        H = highPeak - (p > 559 ? 60 : (p - 100) / 10 + 15);
        S = lowPeak + (p > 459 ? 40 : (p - 100) / 10 + 5);
    }
    H = std::min(H, paperLevelOf(backgroundLevel));
    if (S < 0 || S > H || H - S <= 71)
        S = std::min(S < 0 ? 96 : S, 96);
    out.highlight = H;
    out.shadow = S;
    return out;
}

} // namespace lvcolour

long GrayDocument(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, uint16_t percent, int brightness, int contrast,
                  uint16_t gamma, int autocontrast)
{
    const LVINIMAGE &in = pNi->InImage;
    const LVGRAYSETTING &gray = pNi->OutImage.Gray;
    GD_LOG("GrayDocument in");
    GD_LOG("Brightness=%d, Contrast=%d, gamma=%d, percent=%d, color filter=%d, autocontrast=%d", brightness, contrast,
           gamma, percent, gray.ColorFilter, autocontrast);
    if (percent == 0 || percent > 9999)
        percent = 100;
    const uint64_t width = in.Pixel, height = in.Line, pixels = width * height;
    const bool colour = in.BitsPerPixel >= 24;
    // Pixel size follows the bit depth: a 24-bit page is never read as
    // 4-byte pixels, whatever its ScanMode.
    const uint64_t pixelBytes = !colour ? 1 : in.BitsPerPixel == 24 ? 3 : 4;
    const uint64_t packed = width * pixelBytes;
    const uint64_t stride = in.BytesPerLine >= packed ? in.BytesPerLine : packed;

    // The gray plane: the source itself, or the colour page reduced into a
    // packed working plane.
    lvcolour::WorkBuffer planeBuffer;
    const uint8_t *plane = src;
    uint64_t planeStride = stride;
    if (colour) {
        planeBuffer = lvcolour::WorkBuffer(pixels, 1, true);
        if (!planeBuffer) {
            GD_LOG("GrayDocument out - Allocate Failed");
            return ERR_LOWMEMORY;
        }
        const uint64_t first = uint64_t(lv::colourStartByte(in.ScanMode, uint32_t(pixelBytes)));
        const int filter = std::min<int>(gray.ColorFilter, 3);
        uint8_t *out = planeBuffer.as();
        for (uint64_t y = 0; y < height; ++y) {
            const uint8_t *p = src + y * stride + first;
            uint8_t *o = out + y * width;
            switch (filter) {
            case 0:
                for (uint64_t x = 0; x < width; ++x, p += pixelBytes)
                    o[x] = static_cast<uint8_t>((3 * p[0] + 6 * p[1] + p[2]) / 10);
                break;
            default:
                p += filter - 1;
                for (uint64_t x = 0; x < width; ++x, p += pixelBytes)
                    o[x] = *p;
                break;
            }
        }
        plane = out;
        planeStride = width;
    }

    uint32_t hist[256] = {};
    uint64_t sum = 0;
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t *row = plane + y * planeStride;
        for (uint64_t x = 0; x < width; ++x)
            ++hist[row[x]];
    }
    for (int v = 0; v < 256; ++v)
        sum += static_cast<uint64_t>(v) * hist[v];
    const int mean = pixels == 0 ? 0 : static_cast<int>(sum / pixels);

    const lvcolour::GrayDocumentLevels levels =
        lvcolour::grayDocumentLevels(hist, pixels, mean, percent, gamma, autocontrast, gray.BackgroundLevel);
    if (levels.fill != lvcolour::GrayDocumentLevels::Fill::none) {
        const bool black = levels.fill == lvcolour::GrayDocumentLevels::Fill::black;
        if (pixels != 0)
            std::memset(dst, black ? 0 : 255, pixels);
        pNi->OutImage.ImageWidth = in.Pixel;
        pNi->OutImage.ImageHeight = in.Line;
        GD_LOG("GrayDocument out - Success [%s]", black ? "black" : "white");
        return LV_OK;
    }
    GD_LOG("Brightness=%d, Contrast=%d, Highlight=%d, Shadow=%d, gamma=%d", brightness, contrast, levels.highlight,
           levels.shadow, gamma);
    uint8_t table[256];
    MakeToneTable(table, brightness, contrast, levels.highlight, levels.shadow, gamma, 0);
    if (autocontrast == 0)
        for (uint8_t &t : table)
            t = kCurve[t];
    // Row by row in order: with dst == src the packed output never runs
    // ahead of the source row being read.
    for (uint64_t y = 0; y < height; ++y) {
        const uint8_t *row = plane + y * planeStride;
        uint8_t *o = dst + y * width;
        for (uint64_t x = 0; x < width; ++x)
            o[x] = table[row[x]];
    }
    pNi->OutImage.ImageWidth = in.Pixel;
    pNi->OutImage.ImageHeight = in.Line;
    GD_LOG("GrayDocument out - Success");
    return LV_OK;
}
