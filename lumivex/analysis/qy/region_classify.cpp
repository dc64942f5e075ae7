/* region_classify.cpp - block spreads, flat blocks, the contour test and
 * the classification of a region; the region analysis's debug dump. */
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "contour.h"
#include "conversions.h"
#include "debug_files.h"
#include "debug_output.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/tiff_writer.h"
#include "lumivex/lumivex.h"
#include "morphology.h"
#include "region_analysis.h"
#include "tracked_alloc.h"

namespace {

// Judges gray regions by how widely their levels spread, with 1 for spread and 0 for not.
// ARClassifyRegion paints the dominant level bands white on a private copy, runs
// QYContourRegionTest on that copy, and turns to the histogram and the 6 x 6 block test only when
// the contours have not settled it. In the contour and block tests it uses, 255 counts as
// background and is left out. QYFlatBlockHistogram stands apart and changes the image it is given,
// and ARDumpImage writes an image out for debugging.
constexpr int32_t kRegionPool = QY_POOL_REGIONS;
constexpr int32_t kBlock = 6;

// The decision of one 6 x 6 block from its 32-bin histogram: 1 spread,
// 0 not, -1 look further.
int32_t blockSpread(const int32_t *bins)
{
    // j counts the bins with 5 or more of the block's 36 pixels, s those with 3 or 4.
    int32_t j = 0, s = 0;
    for (int32_t k = 0; k < 32; ++k) {
        j += bins[k] > 4;
        s += bins[k] == 3 || bins[k] == 4;
    }
    if (j > 7 || (s > 5 && j >= 1))
        return 1;
    // Only blocks with j of 4 or more, or j of 2 or 3 together with s of at least 3, reach the
    // two-group test below.
    if ((j <= 3 && s <= 2) || j <= 1)
        return -1;
    int32_t low = -1, high = -1;
    for (int32_t k = 0; k < 32 && low < 0; ++k)
        if (bins[k] > 2)
            low = k;
    for (int32_t k = 31; k >= 0 && high < 0; --k)
        if (bins[k] > 2)
            high = k;
    if (low < 0)
        return -1;
    // The lowest and highest strong bins are followed inwards through non-empty bins, and the
    // split lies halfway between the two ends. With bins 4 to 9 and 12 to 14 occupied, lowEnd is
    // 9, highStart 12 and middle 10. If everything is one run, the ends cross and middle falls
    // inside the run.
    int32_t lowEnd = low, highStart = high;
    while (lowEnd + 1 < 32 && bins[lowEnd + 1] > 0)
        ++lowEnd;
    while (highStart - 1 >= 0 && bins[highStart - 1] > 0)
        --highStart;
    const int32_t middle = (lowEnd + highStart) / 2;
    int32_t f = -1, e = -1, b = -1, c = -1;
    // f and e become the first and last strong bins up to middle, b and c those from middle on;
    // middle itself belongs to both scans.
    for (int32_t k = 0; k <= middle; ++k)
        if (bins[k] > 2) {
            f = f < 0 ? k : f;
            e = k;
        }
    for (int32_t k = middle; k < 32; ++k)
        if (bins[k] > 2) {
            b = b < 0 ? k : b;
            c = k;
        }
    if (f < 0 || b < 0)
        return -1;
    // The strong bins must reach over more than 6 bins in all, and either one group is itself wide
    // or the groups lie at most 4 bins apart. f=4, e=9, b=12, c=14 gives 1, since 8 < 9 and 10 <
    // 14. f=2, e=5, b=20, c=22 gives -1: two tight, distant groups, as in dark print on light
    // paper.
    return ((f + 4 < e || b + 4 < c || e + 4 >= b) && f + 6 < c) ? 1 : -1;
}

// Walks whole blocks only, so up to 5 columns at the right and 5 rows at the bottom are not looked
// at, and an image under 6 pixels either way gives 0. One spread block is enough to end the
// search.
int32_t spread(const uint8_t *image, int32_t width, int32_t height, bool countWhite)
{
    if (image == nullptr)
        return 0;
    for (int32_t band = 0; band < height / kBlock; ++band)
        for (int32_t block = 0; block < width / kBlock; ++block) {
            int32_t bins[32] = {};
            for (int32_t y = 0; y < kBlock; ++y)
                for (int32_t x = 0; x < kBlock; ++x) {
                    const uint8_t v = image[int64_t{band * kBlock + y} * width + block * kBlock + x];
                    // Only exact 255 is skipped; 248 to 254 still count in bin 31.
                    if (countWhite || v != 255)
                        ++bins[v / 8];
                }
            if (blockSpread(bins) == 1)
                return 1;
        }
    return 0;
}

// The histogram of the non-white pixels of a pixel box, and its test.
bool narrowInside(const uint8_t *image, int32_t width, int32_t left, int32_t top, int32_t right, int32_t bottom)
{
    int32_t histogram[256] = {};
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x) {
            const uint8_t v = image[int64_t{y} * width + x];
            if (v != 255)
                ++histogram[v];
        }
    return QYHistogramRunsNarrow(histogram) == 1;
}

} // namespace

// Leaving 255 out keeps areas that were whitened beforehand, as in ARClassifyRegion's copy, from
// forming a group of their own.
int32_t QYBlockHistogramSpread(const uint8_t *image, int32_t width, int32_t height)
{
    return spread(image, width, height, false);
}

int32_t QYBlockHistogramSpreadAll(const uint8_t *image, int32_t width, int32_t height)
{
    return spread(image, width, height, true);
}

// The counts are added to what the histogram already holds, so the caller clears it first. A
// second call on the same image would count each whitened block again, as 64 pixels of 255.
int32_t QYFlatBlockHistogram(uint8_t *image, int32_t width, int32_t height, int32_t *histogram, int32_t bins)
{
    if (bins < 256 || image == nullptr || histogram == nullptr)
        return QY_PARAERROR;
    for (int32_t by = 0; by + 8 <= height; by += 8)
        for (int32_t bx = 0; bx + 8 <= width; bx += 8) {
            uint8_t lo = 255, hi = 0;
            for (int32_t y = by; y < by + 8; ++y)
                for (int32_t x = bx; x < bx + 8; ++x) {
                    lo = std::min(lo, image[int64_t{y} * width + x]);
                    hi = std::max(hi, image[int64_t{y} * width + x]);
                }
            // Levels 100 to 132 still make a flat block; 100 to 133 leave it untouched and
            // uncounted.
            if (hi - lo > 32)
                continue;
            for (int32_t y = by; y < by + 8; ++y)
                for (int32_t x = bx; x < bx + 8; ++x) {
                    uint8_t &v = image[int64_t{y} * width + x];
                    ++histogram[v];
                    v = 255;
                }
        }
    return QY_SUCCESS;
}

int32_t QYContourRegionTest(const uint8_t *image, int32_t width, int32_t height, int32_t *flag)
{
    const QYOwnerTag self = QYOwnerOf(&QYContourRegionTest);
    if (image == nullptr || flag == nullptr || width < 1 || height < 1)
        return QY_PARAERROR;
    uint8_t *plane = nullptr;
    int32_t bytesPerRow = 0;
    // The band 0 to 254 takes in every value but white. The plane is tagged with self, the tag
    // both later exits pass to QYFreeOwned.
    int32_t result = QYBandToBitPlane(kRegionPool, &plane, &bytesPerRow, image, width, height, 0, 254, self);
    QYContour *outer = nullptr;
    int32_t outerCount = 0;
    if (result == QY_SUCCESS)
        result = QYTraceContours(plane, bytesPerRow, height, &outer, &outerCount, nullptr, nullptr, nullptr, nullptr);
    if (result != QY_SUCCESS)
        return QYFreeOwned(kRegionPool, result, self);
    // True when the outcome of the narrow test equals narrowTest, so box(c, false) asks for a
    // contour whose levels are not narrow.
    auto box = [&](const QYContour &c, bool narrowTest) {
        return narrowInside(image, width, c.iMinX, c.iMinY, c.iMaxX, c.iMaxY) == narrowTest;
    };
    // With one contour its box is judged, with none the whole image; a narrow histogram gives 0,
    // anything else 1.
    if (outerCount < 2) {
        const bool narrow = outerCount == 1 ? box(outer[0], true)
                                            : narrowInside(image, width, 0, 0, width - 1, height - 1);
        *flag = narrow ? 0 : 1;
    } else {
        *flag = 0;
        // With several contours one box that is not narrow suffices. Boxes of 4 pixels or less in
        // either direction are passed over: 5 x 5 is tested, 4 x 20 is not.
        for (int32_t i = 0; i < outerCount && *flag == 0; ++i)
            if (outer[i].iWidth > 4 && outer[i].iHeight > 4 && box(outer[i], false))
                *flag = 1;
    }
    QYFreeContourArrays(outer, outerCount);
    return QYFreeOwned(kRegionPool, QY_SUCCESS, self);
}

int32_t ARClassifyRegion(const uint8_t *image, int32_t width, int32_t height, const int32_t *histogram)
{
    const QYOwnerTag self = QYOwnerOf(&ARClassifyRegion);
    if (image == nullptr || histogram == nullptr || width < 2 || height < 2)
        return QY_PARAERROR;
    const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
    auto *copy = bytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr;
    if (copy == nullptr)
        return QY_LOWMEMORY;
    std::memcpy(copy, image, *bytes);
    int32_t first = 0, second = -1;
    // Only bins 0, 8 .. 248 are compared, so bin 200 has to hold the count for 200 to 207, the
    // band whitened below. On a tie the lower level wins, here and in the search for the second.
    for (int32_t bin = 0; bin < 256; bin += 8)
        if (histogram[bin] > histogram[first])
            first = bin;
    for (int32_t bin = 0; bin < 256; bin += 8)
        if (bin != first && (second < 0 || histogram[bin] > histogram[second]))
            second = bin;
    const int64_t area = int64_t{width} * height;
    const int32_t ones[9] = {1, 1, 1, 1, 1, 1, 1, 1, 1};
    int32_t result = QY_SUCCESS;
    // The bands of the two fullest levels grow over their neighbours, written white.
    if (first != 248 && second != 248) {
        // Neither band is touched when one of the levels is 248, whose band would run up to 255
        // itself. Otherwise the second level needs over three tenths of the area and the first
        // over half: 301 and 501 of 1000 pixels.
        if (10 * int64_t{histogram[second]} > 3 * area)
            result = QYBandDilate(kRegionPool, image, &copy, width, height, uint8_t(second), uint8_t(second + 7), 255,
                                  ones, 3, self);
        if (result == QY_SUCCESS && 2 * int64_t{histogram[first]} > area)
            result = QYBandDilate(kRegionPool, image, &copy, width, height, uint8_t(first), uint8_t(first + 7), 255,
                                  ones, 3, self);
    }
    int32_t flag = 0;
    if (result == QY_SUCCESS)
        result = QYContourRegionTest(copy, width, height, &flag);
    int32_t classified = 0;
    // A contour flag of 1 decides alone. Otherwise the histogram must not be narrow and a block
    // must be spread; the histogram is the caller's, counted without the whitening, while the
    // blocks are read from the whitened copy.
    if (result == QY_SUCCESS)
        classified = (flag == 1 || (QYHistogramRunsNarrow(histogram) != 1 && QYBlockHistogramSpread(copy, width, height) == 1))
                         ? 1
                         : 0;
    // The copy carries no owner tag, so QYFreeOwned cannot stand in for this release.
    FreeMemory(copy);
    return QYFreeOwned(kRegionPool, result == QY_SUCCESS ? classified : result, self);
}

int32_t ARDumpImage(const uint8_t *pixels, int32_t width, int32_t height, int32_t number, int32_t bits)
{
    static std::atomic<int32_t> counter{0};
    // The number is taken before the checks, so it advances even on calls that write nothing, and
    // concurrent calls get different file names.
    const int32_t index = counter++;
    if (!qy::debugFilesAllowed() || pixels == nullptr || width < 1 || height < 1)
        return QY_SUCCESS;
    char name[QY_NAME_SIZE] = {};
    QYFormatText(name, sizeof name, "%s\\%d\\%d.tif", lv::debugFolder().c_str(), number, index);
    // The name came back with "%" doubled for use as a format: undo that.
    std::string path;
    // One "%" of each pair is appended and the other skipped: "a%%b" becomes "a%b".
    for (const char *c = name; *c != '\0'; ++c) {
        path += *c;
        if (*c == '%' && c[1] == '%')
            ++c;
    }
    // Any depth but 8 is saved as 24 bits in 3 samples. Rows are packed: 100 pixels at 24 bits
    // take 300 bytes.
    const bool colour = bits != 8;
    return int32_t(SaveTiffFile2(pixels, width, height, long{width} * bits / 8, colour ? 24 : 8, colour ? 3 : 1,
                                 number, number, path.c_str()));
}
