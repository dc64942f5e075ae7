/*
 * drop_colour.cpp - dropping chosen colours by their distance from the
 * background (see drop_colour.h).
 *
 * Each drop colour D spans, with the background B, a line; the keep colour
 * K is projected off that line, and the distance of a pixel along the
 * remaining direction from the plane through B tells how much of the keep
 * colour it holds: drop colours and paper lie in the plane (distance 0),
 * the keep colour far from it. The distances are stretched between a
 * valley of their histogram and the level that the darkest 0.1 % reach.
 */
#include "colour/drop_colour.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "primitives/processor_kernels.h"
#include "threshold/dynamic_threshold.h"

#if defined(__x86_64__)
#define LV_DROP_AVX2 1
#endif

namespace {

constexpr const char *kSource = "AutoColorDropout";
constexpr int kSlots = 6;
constexpr int kHistogramBins = 500;

struct Direction {
    int32_t x = 0, y = 0, z = 0;
    int32_t offset = 0;
};

/* Arithmetic shift by 10 (towards minus infinity), then the magnitude. */
int32_t scaledDistance(int64_t v) { return static_cast<int32_t>(std::llabs(v >> 10)); }

/* The keep vector with its component along the drop colour removed, as a
 * 1024-scaled unit direction. A keep colour on the line through the
 * background and the drop colour has no such direction: it stays zero and
 * measures every pixel at distance 0. */
Direction directionFor(const DropColour &slot, const int bg[3], const int keep[3])
{
    const int64_t k[3] = {keep[0] - bg[0], keep[1] - bg[1], keep[2] - bg[2]};
    const int64_t v[3] = {slot.r - bg[0], slot.g - bg[1], slot.b - bg[2]};
    const int64_t kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
    const int64_t vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    const double along = vv != 0 ? static_cast<double>(kv) / static_cast<double>(vv) : 0.0;
    double u[3];
    for (int i = 0; i < 3; ++i)
        u[i] = static_cast<double>(k[i]) - along * static_cast<double>(v[i]);
    const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    Direction d;
    if (length > 0) {
        d.x = static_cast<int32_t>(u[0] / length * 1024.0);
        d.y = static_cast<int32_t>(u[1] / length * 1024.0);
        d.z = static_cast<int32_t>(u[2] / length * 1024.0);
    }
    d.offset = d.x * bg[0] + d.y * bg[1] + d.z * bg[2];
    return d;
}

/* A pixel's distance from the nearest plane of the drop colours, at most
 * the cap (the background's own distance from the origin, below the
 * histogram's size). */
struct Distance {
    Direction dirs[kSlots];
    int n = 0;
    int32_t cap = 499;
};

/* One row's distances, with the drop colours' directions held in registers
 * for every pixel (a compile-time count, so that the loop over the pixels
 * vectorises with the step known). One body, built for the baseline and
 * for AVX2: the integer results are the same. */
template <int N, uint64_t Step>
[[gnu::always_inline]] inline void nearestPlane(const Distance &distance, const uint8_t *row, uint32_t width,
                                                int32_t *d)
{
    int32_t wx[N], wy[N], wz[N], offset[N];
    for (int i = 0; i < N; ++i) {
        wx[i] = distance.dirs[i].x;
        wy[i] = distance.dirs[i].y;
        wz[i] = distance.dirs[i].z;
        offset[i] = distance.dirs[i].offset;
    }
    const int32_t cap = distance.cap;
    for (uint32_t x = 0; x < width; ++x) {
        const uint8_t *c = row + uint64_t{x} * Step;
        const int32_t r = c[0], g = c[1], b = c[2];
        int32_t nearest = cap;
        for (int i = 0; i < N; ++i) {
            const int32_t v = (wx[i] * r + wy[i] * g + wz[i] * b - offset[i]) >> 10;
            nearest = std::min(nearest, v < 0 ? -v : v);
        }
        d[x] = nearest;
    }
}

template <uint64_t Step>
[[gnu::always_inline]] inline void rowDistancesOf(const Distance &distance, const uint8_t *row, uint32_t width,
                                                  int32_t *d)
{
    switch (distance.n) {
    case 1: nearestPlane<1, Step>(distance, row, width, d); break;
    case 2: nearestPlane<2, Step>(distance, row, width, d); break;
    case 3: nearestPlane<3, Step>(distance, row, width, d); break;
    case 4: nearestPlane<4, Step>(distance, row, width, d); break;
    case 5: nearestPlane<5, Step>(distance, row, width, d); break;
    default: nearestPlane<kSlots, Step>(distance, row, width, d); break;
    }
}

[[gnu::always_inline]] inline void rowDistances(const Distance &distance, const uint8_t *row, uint64_t step,
                                                uint32_t width, int32_t *d)
{
    if (step == 3)
        rowDistancesOf<3>(distance, row, width, d);
    else
        rowDistancesOf<4>(distance, row, width, d);
}

void distancesPortable(const Distance &distance, const uint8_t *row, uint64_t step, uint32_t width, int32_t *d)
{
    rowDistances(distance, row, step, width, d);
}

#ifdef LV_DROP_AVX2
LV_AVX2 void distancesAvx2(const Distance &distance, const uint8_t *row, uint64_t step, uint32_t width, int32_t *d)
{
    rowDistances(distance, row, step, width, d);
}
#endif

/* The distances of one row at a time. They are worked out again wherever
 * they are used: a page of them would cost four bytes a pixel of fresh
 * memory on every call, more than the arithmetic. In 32 bits: a weight is
 * at most 1024 in magnitude and a channel 255, so a dot product less its
 * offset stays within +-1.6 million, and the shift and magnitude give what
 * they give in 64 bits. */
class RowDistances {
public:
    RowDistances(const Distance &distance, uint32_t width, uint64_t step)
        : distance_(distance), width_(width), step_(step), plane_(width, sizeof(int32_t))
    {}
    explicit operator bool() const { return static_cast<bool>(plane_); }

    const int32_t *of(const uint8_t *row) const
    {
        int32_t *d = plane_.as<int32_t>();
#ifdef LV_DROP_AVX2
        if (avx2_)
            distancesAvx2(distance_, row, step_, width_, d);
        else
#endif
            distancesPortable(distance_, row, step_, width_, d);
        return d;
    }

private:
    const Distance &distance_;
    uint32_t width_;
    uint64_t step_;
    lvcolour::WorkBuffer plane_;
#ifdef LV_DROP_AVX2
    bool avx2_ = lvprim::runsKernels(lvprim::InstructionSet::Avx2);
#endif
};

/* Max: where the darkest 0.1 % begin; the valley: the end of the first
 * falling run of four bins once 60 % of the page lies below it. */
struct Stretch {
    int max = 0, min = 11;
};

/* The drop colours left once those equal to the background are removed
 * (the rest move forward), as the distance's directions; false when none
 * is left. */
bool dropDistance(DropColour *drops, int count, const int bg[3], const int keep[3], Distance &distance)
{
    int remaining = 0;
    for (int i = 0; i < count; ++i)
        if (drops[i].r != bg[0] || drops[i].g != bg[1] || drops[i].b != bg[2])
            drops[remaining++] = drops[i];
    if (remaining == 0)
        return false;
    DropColour slots[kSlots] = {};
    std::copy(drops, drops + remaining, slots);
    const auto empty = [&](int i) { return slots[i].r == 0 && slots[i].g == 0 && slots[i].b == 0; };
    int n = kSlots;
    for (int k = 1; k <= 5; ++k) {
        bool filled = true, rest = true;
        for (int i = 1; i < k; ++i)
            filled = filled && !empty(i);
        for (int i = k; i < kSlots; ++i)
            rest = rest && empty(i);
        if ((k == 1 || (!empty(0) && filled)) && rest) {
            n = k;
            break;
        }
    }
    distance.n = n;
    for (int i = 0; i < n; ++i) {
        distance.dirs[i] = directionFor(slots[i], bg, keep);
        distance.cap = std::min(distance.cap, scaledDistance(distance.dirs[i].offset));
    }
    return true;
}

/* The histogram of the page's distances in four parts: runs of equal
 * distances (the paper) would otherwise wait on the previous increment of
 * the same bin. */
struct DistanceCounts {
    uint32_t parts[4][kHistogramBins] = {};

    void add(const int32_t *d, uint32_t width)
    {
        uint32_t x = 0;
        for (; x + 4 <= width; x += 4) {
            ++parts[0][d[x]];
            ++parts[1][d[x + 1]];
            ++parts[2][d[x + 2]];
            ++parts[3][d[x + 3]];
        }
        for (; x < width; ++x)
            ++parts[0][d[x]];
    }
    void total(uint32_t *hist) const
    {
        for (int i = 0; i < kHistogramBins; ++i)
            hist[i] = parts[0][i] + parts[1][i] + parts[2][i] + parts[3][i];
    }
};

/* The bilevel page of a gray rendering by the dynamic threshold (a fixed
 * threshold of 128 when it fails); the record is left describing the
 * gray page. */
void bilevelFromGray(const uint8_t *gray, uint32_t width, uint8_t *out, NIDATA &ni, long *pStatus)
{
    LVINIMAGE &in = ni.InImage;
    in.BitsPerPixel = 8;
    in.ScanMode = 2;
    in.SamplePerPixel = 1;
    in.BytesPerLine = width;
    ni.OutImage.BW.Mode = 1;
    // Rows hold the whole width, as the fallback below packs them.
    ni.OutImage.BW.BytesPerLine = static_cast<uint16_t>(std::min<uint64_t>((uint64_t{width} + 7) / 8, UINT16_MAX));
    if (DoScanEye(out, gray, &ni, in.Line, pStatus, 0) != 0) {
        const long w = ni.OutImage.ImageWidth;
        Gray2BW(out, gray, ni.OutImage.ImageHeight, w, (w + 7) / 8, 128, 255);
    }
}

Stretch stretchPoints(const uint32_t *hist, uint64_t pixels, int cap)
{
    const auto h1 = static_cast<uint64_t>(static_cast<double>(pixels) * 0.001);
    const auto h60 = static_cast<uint64_t>(static_cast<double>(pixels) * 0.6);
    const int top = cap > 255 ? cap - 1 : 255, end = cap > 255 ? cap : 256, limit = cap > 255 ? cap - 4 : 252;
    uint64_t upper = 0, lower = 0;
    bool maxKnown = false;
    int valley = -1;
    Stretch s;
    for (int i = 0; i < end; ++i) {
        upper += hist[top - i];
        if (!maxKnown && upper > h1) {
            s.max = top - i;
            maxKnown = true;
        }
        lower += hist[i];
        if (valley < 0 && i >= 3 && i < limit) {
            const auto c = [hist](int k) { return static_cast<int64_t>(hist[k]); };
            const bool falling = c(i - 3) > c(i - 2) && c(i - 2) > c(i - 1) && c(i - 1) > c(i);
            const bool fallsOn = c(i) > c(i + 1) && c(i + 1) > c(i + 2) && c(i + 2) > c(i + 3) &&
                                 c(i) - c(i + 1) <= 999 && c(i + 1) - c(i + 2) <= 999 && c(i + 2) - c(i + 3) <= 999;
            if (falling && lower > h60 && (c(i + 1) >= c(i) || fallsOn))
                valley = i;
        }
        if (maxKnown && lower > h60 && valley >= 0)
            break;
    }
    s.min = valley < 0 || valley > 3 * (s.max >> 2) ? 11 : valley;
    if (s.max == cap)
        s.max = cap - 4;
    return s;
}

} // namespace

long DoDropColor(const DropRequest &request, uint8_t **pDes, pLNIDATA pNi, long *pStatus)
{
    // The loops below read plain locals, never the record.
    const uint8_t *src = request.src, *labels = request.labels;
    const uint32_t width = request.width, height = request.height;
    const uint16_t resolution = request.resolution;
    const int mode = request.mode, keepLabel = request.keepLabel, count = request.count;
    const int darkening = request.darkening;
    DropColour *drops = request.drops;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s in: \n", kSource, __LINE__, "DoDropColor");
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s in: Keep_R=%d , Keep_G=%d, Keep_B=%d \n", kSource, __LINE__, "DoDropColor",
         request.keep[0], request.keep[1], request.keep[2]);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s in: BackGround_R=%d , BackGround_G=%d, BackGround_B=%d \n", kSource,
         __LINE__, "DoDropColor", request.background[0], request.background[1], request.background[2]);
    if (count < 1 || count > kSlots)
        return ERR_NOTSUPPORT;
    // Colour pages only: three- and four-byte pixels.
    const int scanMode = lv::lowMode(pNi->InImage.ScanMode);
    const uint64_t step = lv::modePixelBytes(uint32_t(scanMode));
    const uint64_t first = uint64_t(lv::modeFirstColourByte(uint32_t(scanMode)));
    if (step < 3)
        return ERR_NOTSUPPORT;
    const uint64_t pixels = uint64_t{width} * height;

    const int bg[3] = {request.background[0], request.background[1], request.background[2]};
    const int keep[3] = {request.keep[0], request.keep[1], request.keep[2]};
    Distance distance;
    if (!dropDistance(drops, count, bg, keep, distance))
        return 1;
    const int cap = distance.cap;
    const RowDistances rows(distance, width, step);
    if (!rows)
        return ERR_LOWMEMORY;
    // useRow(index of the row's first pixel, the row's distances) over the
    // page; use(pixel index, its distance) pixel by pixel.
    const auto eachRow = [&](auto &&useRow) {
        for (uint32_t y = 0; y < height; ++y)
            useRow(uint64_t{y} * width, rows.of(src + uint64_t{y} * width * step + first));
    };
    const auto eachDistance = [&](auto &&use) {
        eachRow([&](uint64_t p0, const int32_t *d) {
            for (uint32_t x = 0; x < width; ++x)
                use(p0 + x, d[x]);
        });
    };

    DistanceCounts counts;
    eachRow([&](uint64_t, const int32_t *d) { counts.add(d, width); });
    uint32_t hist[kHistogramBins] = {};
    counts.total(hist);

    const Stretch s = stretchPoints(hist, pixels, cap);
    pNi->OutImage.Gray.Mode = 2;
    const int32_t gain = s.max > s.min ? static_cast<int32_t>(255.0 / (s.max - s.min) * 1024.0) : 0;
    if (mode == 5)
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s in: Max=%d , min=%d\n", kSource, __LINE__, "DoDropColor", s.max, s.min);
    const auto stretched = [&](int32_t d) -> int {
        if (d >= s.max)
            return 0;
        if (d <= s.min)
            return 255;
        return std::clamp(255 - static_cast<int>((int64_t{d - s.min} * gain) >> 10), 0, 255);
    };
    const auto isKeep = [&](uint64_t p) { return labels != nullptr && labels[p] == keepLabel; };
    const auto green = [&](uint64_t p) { return src[p * step + first + 1]; };
    // A row of levels by distance, then the pixels of the keep colour's
    // label (usually none) from their green.
    const auto rowOfLevels = [&](uint8_t *to, uint64_t p0, const int32_t *d, const uint8_t *levels, auto &&keep) {
        for (uint32_t x = 0; x < width; ++x)
            to[p0 + x] = levels[d[x]];
        if (labels == nullptr || keepLabel < 0 || keepLabel > 255)
            return;
        const uint8_t *l = labels + p0, *end = l + width;
        for (auto *hit = static_cast<const uint8_t *>(std::memchr(l, keepLabel, width)); hit != nullptr;
             hit = static_cast<const uint8_t *>(std::memchr(hit + 1, keepLabel, static_cast<size_t>(end - hit - 1))))
            to[p0 + static_cast<uint64_t>(hit - l)] = keep(green(p0 + static_cast<uint64_t>(hit - l)));
    };

    // Levels by distance (0..cap) as a table: the output rules depend on
    // the distance alone.
    uint8_t level[kHistogramBins];
    const auto tabulate = [&](auto &&rule) {
        for (int d = 0; d <= cap; ++d)
            level[d] = static_cast<uint8_t>(rule(d));
    };

    const bool grayOutput = pNi->OutImage.OutMode == 2;
    if (grayOutput) {
        uint8_t *out = *pDes;
        if ((pNi->OutImage.Gray.AdvDrop & 0x20) != 0) {
            tabulate([&](int32_t d) { return std::clamp(s.max + s.min - d, 0, 255); });
            eachRow([&](uint64_t p0, const int32_t *d) {
                for (uint32_t x = 0; x < width; ++x)
                    out[p0 + x] = level[d[x]];
            });
        } else {
            const bool darken = pNi->OutImage.Gray.DropThreshold != 10;
            const int D = 2 * darkening + 1;
            const auto darkened = [&](int v) { return darken && v > D && v != 255 ? v - D : v; };
            tabulate([&](int32_t d) { return darkened(stretched(d)); });
            eachRow([&](uint64_t p0, const int32_t *d) {
                rowOfLevels(out, p0, d, level, [&](uint8_t g) { return static_cast<uint8_t>(darkened(g)); });
            });
        }
    } else {
        lvcolour::WorkBuffer work(pixels, 1, true);
        if (!work)
            return ERR_LOWMEMORY;
        uint8_t *gray = work.as();
        if (mode != 5) {
            tabulate(stretched);
            eachRow(
                [&](uint64_t p0, const int32_t *d) { rowOfLevels(gray, p0, d, level, [](uint8_t g) { return g; }); });
            MDBG_IMG(1, gray, width, height, width, 2, resolution, resolution, "ACD_test.tif");
        } else {
            eachDistance([&](uint64_t p, int32_t d) {
                uint8_t v;
                if (isKeep(p) || d >= s.max)
                    v = 0;
                else if (d <= s.min)
                    v = 255;
                else {
                    const int64_t e = (int64_t{d - s.min} * gain) >> 10;
                    v = e > 55 ? 0 : e == 0 ? 255 : (labels != nullptr && labels[p] != 0 ? 0 : 255);
                }
                gray[p] = v;
            });
        }
        bilevelFromGray(gray, width, *pDes, *pNi, pStatus);
    }
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s <== Out: \n", kSource, __LINE__, "DoDropColor");
    return LV_OK;
}

namespace {

/* First and last column holding anything but background, or the whole
 * width when the content is narrower than a quarter of it. */
template <typename IsBackground>
void simpleCrop(int width, int height, int *first, int *last, IsBackground &&background)
{
    const auto columnEmpty = [&](int x) {
        for (int y = 0; y < height; ++y)
            if (!background(x, y))
                return false;
        return true;
    };
    int f = width / 2, l = width / 2 - 1;
    for (int x = 0; x < width / 2; ++x)
        if (!columnEmpty(x)) {
            f = x;
            break;
        }
    for (int x = width - 1; x >= width / 2; --x)
        if (!columnEmpty(x)) {
            l = x;
            break;
        }
    if (!(f < l && l - f >= width / 4)) {
        f = 0;
        l = width - 1;
    }
    *first = f;
    *last = l;
}

} // namespace

long AutoColorDropout_SimpleCrop(const uint8_t *rgb, int width, int height, int *first, int *last, const NIDATA *pNi)
{
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s ==> in: \n", kSource, __LINE__, "AutoColorDropout_SimpleCrop");
    const int g = pNi->InImage.BackgroundColor, hi = std::min(g + 35, 255), lo = std::max(g - 35, 0);
    simpleCrop(width, height, first, last, [&](int x, int y) {
        const uint8_t *p = rgb + (static_cast<uint64_t>(y) * width + x) * 3;
        return p[0] > lo && p[0] < hi && p[1] > lo && p[1] < hi && p[2] > lo && p[2] < hi;
    });
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s <== out: \n", kSource, __LINE__, "AutoColorDropout_SimpleCrop");
    return LV_OK;
}

long AutoColorDropout_SimpleCrop(const uint8_t *plane, int width, int height, int *first, int *last)
{
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s ==> in: \n", kSource, __LINE__, "AutoColorDropout_SimpleCrop");
    simpleCrop(width, height, first, last,
               [&](int x, int y) { return plane[static_cast<uint64_t>(y) * width + x] == 255; });
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s <== out: \n", kSource, __LINE__, "AutoColorDropout_SimpleCrop");
    return LV_OK;
}

long AutoColorDropout_Color2Gray(uint8_t *dst, const uint8_t *src, int redWeight, int greenWeight, int blueWeight,
                                 pLNIDATA pNi)
{
    const LVINIMAGE &in = pNi->InImage;
    const int filter = pNi->OutImage.Gray.ColorFilter;
    const uint64_t pixels = uint64_t{in.Pixel} * in.Line;
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s In: filter=%d, lines=%d, pixels=%d\n", kSource, __LINE__,
         "AutoColorDropout_Color2Gray", filter, static_cast<int>(in.Line), static_cast<int>(in.Pixel));
    if (in.BitsPerPixel == 8) {
        if (dst != nullptr) {
            std::memcpy(dst, src, pixels);
            pNi->OutImage.ImageHeight = in.Line;
            pNi->OutImage.ImageWidth = in.Pixel;
        }
        return LV_OK;
    }
    const int sum = redWeight + greenWeight + blueWeight;
    for (uint64_t p = 0; p < pixels; ++p) {
        const uint8_t *c = src + 3 * p;
        int v;
        if (filter != 0)
            v = c[filter == 3 ? 2 : filter == 2 ? 1 : 0];
        else if (sum == 0) // no weights at all: the luminance
            v = (3 * c[0] + 6 * c[1] + c[2]) / 10;
        else
            v = (redWeight * c[0] + greenWeight * c[1] + blueWeight * c[2]) / sum;
        dst[p] = static_cast<uint8_t>(std::clamp(v, 0, 255));
    }
    pNi->OutImage.ImageHeight = in.Line;
    pNi->OutImage.ImageWidth = in.Pixel;
    return LV_OK;
}

namespace {

/* Either value above 244 is the larger above 244. */
inline uint8_t lighter(uint8_t a, uint8_t b)
{
    const uint8_t larger = std::max(a, b);
    return larger > 244 ? 255 : larger;
}

/* The two layouts the passes use, told to the compiler so that the loops
 * vectorise: the output is the first image itself, or apart from both. */
void mergeInPlace(uint8_t *__restrict first, const uint8_t *__restrict second, uint64_t pixels)
{
    for (uint64_t p = 0; p < pixels; ++p)
        first[p] = lighter(first[p], second[p]);
}

void mergeApart(const uint8_t *__restrict first, const uint8_t *__restrict second, uint8_t *__restrict out,
                uint64_t pixels)
{
    for (uint64_t p = 0; p < pixels; ++p)
        out[p] = lighter(first[p], second[p]);
}

} // namespace

long AutoColorDropout_MergeMax(const uint8_t *first, int width, int height, const uint8_t *second, uint8_t **pDes)
{
    const uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    uint8_t *out = *pDes;
    const auto apart = [pixels](const uint8_t *a, const uint8_t *b) {
        const auto x = reinterpret_cast<uintptr_t>(a), y = reinterpret_cast<uintptr_t>(b);
        return x + pixels <= y || y + pixels <= x;
    };
    if (out == first && apart(out, second)) {
        mergeInPlace(out, second, pixels);
    } else if (apart(out, first) && apart(out, second)) {
        mergeApart(first, second, out, pixels);
    } else {
        for (uint64_t p = 0; p < pixels; ++p)
            out[p] = lighter(first[p], second[p]);
    }
    return LV_OK;
}
