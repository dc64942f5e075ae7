/*
 * photo_gray.cpp - the photo gray enhancement of one page (see
 * photo_gray.h): the working copy, the tree of cases and the mapping.
 */
#include "colour/photo_gray.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "frame/logger.h"
#include "primitives/arrays.h"

namespace lvcolour::photo {

// Chooses the size of the working copy. The longer side must not be 0, since the enlarging branch
// divides by it. The displacement uses the natural logarithm and is cut to a whole number: width
// 2480 gives 0.908 / 0.301, so 3, and widths up to 1000 give 0.
Scale scaleOf(uint64_t width, uint64_t height)
{
    Scale s;
    const uint64_t m = std::max(width, height);
    s.displacement = static_cast<int>(std::log(std::max(1.0, static_cast<double>(width) / 1000.0)) / 0.301);
    s.resolutionOption = height < 1000 || width < 1000 ? -1 : 0;
    const uint64_t times = m / 1000;
    if (times >= 1) {
        // A positive factor means reduction and leaves the longer side between 1000 and 1999: 2480
        // x 3508 has the factor 3 and becomes 826 x 1169.
        s.times = static_cast<int>(std::min<uint64_t>(times, INT32_MAX));
        // A side shorter than the factor keeps one row or column.
        s.newW = std::max<uint64_t>(width / times, 1);
        s.newH = std::max<uint64_t>(height / times, 1);
    } else {
        // The factor is rounded up so that the longer side reaches at least 2000: 300 pixels give
        // 6, then 7 as 1800 falls short, hence 2100. It is stored negative to mark enlargement.
        uint64_t g = 2000 / m;
        if (g > 1 && m * g < 2000)
            ++g;
        s.times = -static_cast<int>(g);
        s.newW = width * g;
        s.newH = height * g;
    }
    return s;
}

} // namespace lvcolour::photo

namespace {

using namespace lvcolour::photo;

constexpr const char *kSource = "PGgray_quality";

/* Numbers the debug images; atomic so that pages on several threads
 * never share a number. */
std::atomic<int> pageCounter{0};

void dump(const uint8_t *image, uint64_t w, uint64_t h, const char *stem, int page)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s_%d.tif", stem, page);
    MDBG_IMG(0, image, static_cast<long>(w), static_cast<long>(h), static_cast<long>(w), 2, 200, 200, name);
}

// __VA_OPT__ drops the comma when the format has no arguments.
#define PG_LOG(fmt, ...) MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] " fmt, kSource, __LINE__ __VA_OPT__(, ) __VA_ARGS__)

/* Sampling with a light smoothing: each working pixel is its source pixel
 * averaged with the mean of that pixel's eight neighbours (border pixels
 * as they are). */
void shrinkingOri(const uint8_t *src, uint8_t *work, uint64_t width, uint64_t height, uint64_t newW, uint64_t newH)
{
    // Whole steps keep the last sample inside the page, because (newW - 1) * hstep is less than
    // width; a few columns or rows at the far edge may go unsampled.
    const uint64_t vstep = height / newH, hstep = width / newW;
    for (uint64_t r = 0; r < newH; ++r) {
        const uint64_t y = r * vstep;
        const uint8_t *row = src + y * width;
        uint8_t *out = work + r * newW;
        // Border pixels lack some of the eight neighbours, and reading those would leave the row
        // or the image.
        const bool rowBorder = y == 0 || y == height - 1;
        for (uint64_t c = 0; c < newW; ++c) {
            const uint64_t x = c * hstep;
            if (rowBorder || x == 0 || x == width - 1) {
                out[c] = row[x];
                continue;
            }
            const uint8_t *up = row - width, *down = row + width;
            const unsigned n =
                (up[x - 1] + up[x] + up[x + 1] + row[x - 1] + row[x + 1] + down[x - 1] + down[x] + down[x + 1]) / 8;
            // The pixel weighs as much as its eight neighbours together: 100 among neighbours of
            // 200 becomes 150.
            out[c] = static_cast<uint8_t>((n + row[x]) / 2);
        }
    }
}

void reduceEnlarge(const uint8_t *src, uint8_t *work, uint64_t width, uint64_t height, const Scale &s)
{
    // A factor of 1 also goes this way: the size stays the same but the smoothing still applies.
    if (s.times > 0) {
        PG_LOG("Room in.\n");
        shrinkingOri(src, work, width, height, s.newW, s.newH);
        return;
    }
    PG_LOG("Room out.\n");
    const uint64_t g = static_cast<uint64_t>(-s.times);
    for (uint64_t i = 0; i < s.newH; ++i) {
        // Enlargement repeats each source pixel in a g x g block without interpolation.
        const uint8_t *row = src + (i / g) * width;
        uint8_t *out = work + i * s.newW;
        for (uint64_t j = 0; j < s.newW; ++j)
            out[j] = row[std::min(j / g, width - 1)];
    }
}

/* One page's enhancement: the state of the tree of cases. */
class Enhancement {
public:
    Enhancement(uint8_t *src, uint64_t size, uint8_t *work, const Scale &scale, const Brand &brand)
        : src_(src), size_(size), work_(work), scale_(scale), brand_(brand), workSize_(scale.newW * scale.newH)
    {}

    /* 0 processed, -1 pass-through (the text check ran out of memory). */
    int run();

private:
    uint64_t *H() { return a_.nr; }
    int span() const { return a_.levelEnd - a_.levelBeg; }
    void AL(int option)
    {
        auto_level(workSize_, a_.table, a_.nr, a_.oriTop, a_.oriTopHigh, a_.top, a_.topHighlight, option,
                   scale_.displacement, brand_);
    }
    // The peaks are looked up again after the highlight step because CW and MO work with
    // a_.topHighlight. Copies such as t and th in the cases keep the earlier values.
    void HU(int p, int option, bool logLevels = false)
    {
        highlight_up(a_.table, a_.nr, p, option, brand_);
        FindMax(a_.nr, a_.top, a_.topHighlight, brand_);
        if (logLevels)
            PG_LOG("top=%d,top_highlight=%d\n", a_.top, a_.topHighlight);
    }
    int CW()
    {
        const int r = CheckWord(work_, scale_.newW, scale_.newH, a_.insertH, a_.topHighlight);
        PG_LOG("Return of CheckWord=%d\n", r);
        return r;
    }
    int MO() { return MarkOnIt(a_.nr, a_.markLow, a_.markTop, a_.whiteMark, a_.topHighlight, a_.top, brand_); }
    // The page is mapped in place, so a second MAP in the same case works on the output of the
    // first.
    void MAP() { FinalColor(src_, src_, a_.table, size_); }
    /* Maps the page by the first table and analyses the unchanged working
     * copy again for a second one. */
    void RE()
    {
        // The mapping has to come before Initial, which is handed the whole analysis, the table
        // included.
        MAP();
        Initial(a_, work_, scale_.newW, scale_.newH, 1, brand_);
    }
    void scaleSum() { ScaleSum(a_.nr, dark_, total_, brand_); }
    void caseName(const char *name) { PG_LOG("Case %s\n", name); }

    void caseA();
    void caseC();
    int caseB();

    uint8_t *src_;
    uint64_t size_;
    uint8_t *work_;
    Scale scale_;
    Brand brand_;
    uint64_t workSize_;
    Analysis a_;
    int64_t dark_ = 0, total_ = 0;
};

// Taken when the highlight peak is less than a quarter of the main one. With h[t] = 1600 and th at
// 199 or below, the A2 branch needs h[255] of at most 800 and h[th] of at least 100.
void Enhancement::caseA()
{
    const uint64_t *h = H();
    const int t = a_.top, th = a_.topHighlight;
    if (th > 199 || (h[255] <= h[t] / 2 && h[th] >= h[t] / 16)) {
        const int p = MO();
        if (p != 0) {
            caseName("A21");
            HU(p, 0, true);
        } else {
            caseName("A22");
        }
        AL(0);
    } else {
        caseName("A1");
        // A span of 190 or more takes option 2 and 158 to 189 option 0; a narrower one is mapped
        // with the table Initial left.
        if (span() > 189)
            AL(2);
        else if (span() >= 158)
            AL(0);
    }
    MAP();
}

void Enhancement::caseC()
{
    const uint64_t *h = H();
    const int t = a_.top, th = a_.topHighlight;
    // MO runs before the branches because those for C2 and C3 test the marks it is handed, and
    // they also use its return value.
    const int p = MO();
    if (th - t <= 9 && span() <= 126) {
        caseName("C1");
    } else if (h[255] > h[t] / 2) {
        caseName("C1");
        if (span() > 189)
            AL(2);
    } else if (a_.markLow == 1) {
        caseName("C2");
        HU(p, 1, true);
        AL(0);
    } else if (a_.markTop == 1) {
        // This case maps the page twice: RE applies the first table, and the MAP at the end
        // applies the second. Its option depends on the dark share: 60 of 1000 gives 2, 50 of 1000
        // gives 0.
        caseName("C3");
        HU(p, 0, true);
        AL(1);
        RE();
        scaleSum();
        const int option = static_cast<double>(dark_) > 0.05 * static_cast<double>(total_) ? 2 : 0;
        PG_LOG("option=%d\n", option);
        AL(option);
    } else if (span() > 170 && th > 200) {
        caseName("C4");
        HU(th, 0, true);
        AL(0);
    } else {
        caseName("C5");
        AL(0);
    }
    MAP();
}

// Taken when both peaks coincide. In every branch CW comes before the first MAP, so a return of -1
// leaves the page unmapped; a new branch must keep that order.
int Enhancement::caseB()
{
    const uint64_t *h = H();
    const int t = a_.top;
    if (h[255] > h[t] / 2) {
        caseName("B1");
        const int cw = CW();
        if (cw < 0)
            return -1;
        if (cw == 1) {
            scaleSum();
            const int64_t d = dark_, n = total_;
            // For n = 1000, a dark sum of 101 gives 2, 31 to 100 gives 1, 1 to 30 gives 0, and
            // exactly 0 gives 1 again.
            const int option = 10 * d > n ? 2 : 100 * d > 3 * n ? 1 : d == 0 ? 1 : 0;
            PG_LOG("option=%d\n", option);
            AL(option);
        }
        MAP();
        return 0;
    }
    // The hill around the main peak.
    int right = 254, left = 1;
    // Walks up from the peak to a valley, where the next two bins are both higher, or to a bin
    // below an eighth of the peak: with h[t] = 800, the first below 100. Asking for two higher
    // bins keeps a single raised bin from ending the hill. The walk stops at 253 because it reads
    // h[i + 2].
    if (t <= 253)
        for (int i = t;; ++i) {
            if (h[i] < h[i + 1] && h[i] < h[i + 2]) {
                right = i;
                break;
            }
            if (i == 253) {
                right = 254;
                break;
            }
            if (h[i + 1] < h[t] / 8) {
                right = i + 1;
                break;
            }
        }
    // The same walk downwards; it stops at 2 because it reads h[i - 2].
    if (t > 1)
        for (int i = t;; --i) {
            if (h[i] < h[i - 1] && h[i] < h[i - 2]) {
                left = i;
                break;
            }
            if (i == 2) {
                left = 1;
                break;
            }
            if (h[i - 1] < h[t] / 8) {
                left = i - 1;
                break;
            }
        }
    PG_LOG("LeftofHill=%d RightofHill=%d\n", left, right);
    // A broad hill fills at least half the span: with a span of 140, it is 70 or more bins wide.
    if (right - left >= span() / 2 && span() > 126) {
        caseName("B21");
        AL(0);
        RE();
        scaleSum();
        const int option = static_cast<double>(dark_) > 0.03 * static_cast<double>(total_) ? 2 : 0;
        PG_LOG("option=%d\n", option);
        AL(option);
        MAP();
        return 0;
    }
    int p = MO();
    if (p != 0) {
        // When white is well filled, the mark moves halfway to 255 before the highlight step: 205
        // becomes 230.
        if (3 * h[255] > h[p])
            p = (p + 255) / 2;
        HU(p, 0);
        const int cw = CW();
        if (cw < 0)
            return -1;
        if (cw == 0) {
            caseName("B221a");
        } else {
            caseName("B221b");
            AL(1);
            RE();
            scaleSum();
            const int64_t d = dark_, n = total_;
            const int option = 10 * d > n ? 2 : 100 * d > 3 * n ? 1 : 0;
            PG_LOG("option=%d\n", option);
            AL(option);
        }
        MAP();
        return 0;
    }
    if (10 * h[255] > h[t]) {
        caseName("B222A");
        const int cw = CW();
        if (cw < 0)
            return -1;
        if (cw == 0) {
            // Called without the peak search of HU, since only the mapping follows and that reads
            // just the table.
            highlight_up(a_.table, a_.nr, a_.topHighlight, 0, brand_);
        } else {
            const int option = span() <= 127 ? 1 : 0;
            PG_LOG("option=%d\n", option);
            AL(option);
        }
        MAP();
        return 0;
    }
    int th = a_.topHighlight;
    int pos = 0; // the first bin of the largest count of th + 10 .. 254
    uint64_t best = 0;
    // If these bins are all empty, or th is above 244, pos stays 0 and the test pos >= th + 15
    // below turns it down.
    for (int k = th + 10; k <= 254; ++k)
        if (h[k] > best) {
            best = h[k];
            pos = k;
        }
    // The counts are unsigned, so the smaller is taken from the larger to keep the difference from
    // wrapping.
    const uint64_t diff = h[pos] > h[th] ? h[pos] - h[th] : h[th] - h[pos];
    PG_LOG("diff=%llu (%d)\n", static_cast<unsigned long long>(diff), pos);
    if (5 * diff < h[t] && span() > 189 && pos >= th + 15) {
        caseName("B222B1");
        AL(0);
        MAP();
        return 0;
    }
    caseName("B222B2");
    // The raise applies only up to a limit, so a raised value is at most 200 with tessaly set and
    // 225 otherwise.
    if (brand_.tessaly ? th <= 170 : th <= 200)
        th += brand_.tessaly ? 30 : 25;
    HU(th, 0);
    const int cw = CW();
    PG_LOG("Return of CheckWord=%d,top=%d,top_highlight=%d\n", cw, a_.top, a_.topHighlight);
    if (cw < 0)
        return -1;
    if (cw == 1) {
        AL(1);
        RE();
        int64_t q = 0;
        // Counts dark pixels in the working copy, which the mapping in RE has not changed.
        for (uint64_t i = 0; i < workSize_; ++i)
            q += work_[i] < 50;
        PG_LOG("option before ScaleSum=%lld\n", static_cast<long long>(q));
        scaleSum();
        const double d = static_cast<double>(dark_), n = static_cast<double>(total_);
        // With a dark share of 3 percent or less the option is the negated pixel count: q = 4500
        // passes -4500. The count can exceed the int range, hence the clamp before the cast.
        const int64_t option = d > 0.1 * n ? 2 : d > 0.03 * n ? 1 : -q;
        PG_LOG("option after ScaleSum=%lld\n", static_cast<long long>(option));
        AL(static_cast<int>(std::max<int64_t>(option, INT32_MIN)));
    }
    MAP();
    return 0;
}

int Enhancement::run()
{
    // Near-white rows at the top and bottom count as 250.
    const uint64_t band = scale_.newH / 10;
    // This changes only the working copy and must precede Initial, which analyses it. With 1169
    // rows the bands are 116 rows each; below 10 rows there are none. A value of 255 stays as it
    // is.
    for (uint64_t r = 0; r < scale_.newH; ++r) {
        if (r >= band && r < scale_.newH - band)
            continue;
        uint8_t *row = work_ + r * scale_.newW;
        for (uint64_t c = 0; c < scale_.newW; ++c)
            if (row[c] >= 250 && row[c] <= 254)
                row[c] = 250;
    }
    Initial(a_, work_, scale_.newW, scale_.newH, 0, brand_);
    const uint64_t *h = H();
    const int t = a_.top, th = a_.topHighlight;
    // With h[t] = 1000, a separate highlight peak of 249 goes to case A and one of 250 to case C.
    // Only case B can fail.
    if (t != th && h[th] < h[t] / 4) {
        caseA();
        return 0;
    }
    if (t != th) {
        caseC();
        return 0;
    }
    return caseB();
}

} // namespace

// Returns 0 when the page was enhanced and 1 when it was not. The mapping is done in src, which is
// therefore overwritten even if dst is another buffer.
int PhotoGray(uint8_t *dst, uint8_t *src, uint64_t width, uint64_t height)
{
    const int page = ++pageCounter;
    const Brand brand = Brand::current();
    const uint64_t size = width * height;
    dump(src, width, height, "PGInput", page);
    PG_LOG("Page: %d \n", page);
    PG_LOG("IsTessaly=%d \n", brand.tessaly ? 1 : 0);
    uint64_t tick0 = 0, tick1 = 0;
    MGetTickCount(&tick0);
    // Every return passes through here, so dst receives the page even when the enhancement could
    // not be done; it then holds the plain input.
    const auto finish = [&](int result) {
        if (dst != src)
            std::memmove(dst, src, size);
        dump(dst, width, height, "PGOutput", page);
        MGetTickCount(&tick1);
        MDBG(LV_DEBUG_TICK, "", "", "[%s:%d] Time= %llu ms\n", kSource, __LINE__,
             static_cast<unsigned long long>(tick1 - tick0));
        PG_LOG("%s out(return value=%d)\n", "PhotoGray", result);
        return result;
    };
    // An empty page must leave before scaleOf, which would divide by zero if both sides were 0.
    if (size == 0)
        return finish(0);
    const Scale scale = scaleOf(width, height);
    PG_LOG("resolution_option=%d,times=%d\n", scale.resolutionOption, scale.times);
    PG_LOG("times=%d,new_w=%llu,new_h=%llu\n", scale.times, static_cast<unsigned long long>(scale.newW),
           static_cast<unsigned long long>(scale.newH));
    const uint64_t workSize = scale.newW * scale.newH;
    uint8_t *work = nullptr;
    // The size is tested before the cast, which would otherwise cut it to 32 bits and give a
    // buffer that is too small.
    if (workSize > UINT32_MAX || AllocArrayU8(static_cast<uint32_t>(workSize), &work) == 0)
        return finish(1);
    reduceEnlarge(src, work, width, height, scale);
    dump(work, scale.newW, scale.newH, "PGReduceEnlarge", page);
    // The corner report feeds the debug log only.
    uint64_t corner[4][2];
    if (CutCorner(work, corner, scale.newH, scale.newW) == 0)
        CutCornerBlack(work, corner, scale.newH, scale.newW);
    // The object keeps plain pointers to src and work, so work is freed only after run has
    // returned.
    Enhancement e(src, size, work, scale, brand);
    const int outcome = e.run();
    FreeArrayU8(&work);
    return finish(outcome < 0 ? 1 : 0);
}
