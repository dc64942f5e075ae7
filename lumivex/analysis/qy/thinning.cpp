/* thinning.cpp - parallel thinning, range projections, colour angle. */
#include "thinning.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "tracked_alloc.h"

namespace {

// Thins binary images to skeletons, counts pixels of a value range by column and row, and converts
// one colour to hue, saturation and intensity. The three are independent of each other. Thinning
// alternates two passes that read a bordered copy and write the output, refreshing the copy after
// changes, until a full round removes nothing. The projections can fill the caller's arrays or
// allocate them through the tracked allocator.
constexpr uint8_t kObject = 0;
constexpr uint8_t kBackground = 255;

// The working copy: the output inside a one-pixel background border.
void refresh(std::vector<uint8_t> &work, const uint8_t *image, int32_t width, int32_t height)
{
    // The border lets edge pixels read all eight neighbours without bounds checks, and counts as
    // background. A 4 x 3 image gets a 6 x 5 copy whose first pixel is at index 7.
    std::fill(work.begin(), work.end(), kBackground);
    for (int32_t y = 0; y < height; ++y)
        std::memcpy(&work[size_t(y + 1) * size_t(width + 2) + 1], image + int64_t{y} * width, size_t(width));
}

// One pass; second selects the conditions of the second sub-iteration.
bool thinningPass(const std::vector<uint8_t> &work, uint8_t *out, int32_t width, int32_t height, bool second)
{
    const int64_t stride = width + 2;
    bool changed = false;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            // Decisions read only the copy and results go only to the output, so a removal in this
            // pass does not influence the next pixel's test.
            const uint8_t *c = &work[size_t((y + 1) * stride + x + 1)];
            uint8_t &o = out[int64_t{y} * width + x];
            // Values other than 0 all count as background and come out as 255.
            if (*c != kObject) {
                o = kBackground;
                continue;
            }
            // N, NE, E, SE, S, SW, W, NW: true for an object pixel.
            const bool p[8] = {c[-stride] == kObject,     c[-stride + 1] == kObject, c[1] == kObject,
                               c[stride + 1] == kObject,  c[stride] == kObject,      c[stride - 1] == kObject,
                               c[-1] == kObject,          c[-stride - 1] == kObject};
            // b counts object neighbours, a counts the changes from background to object around
            // the ring. a == 1 means the neighbours form a single run, so removing the pixel does
            // not split them. b below 2 keeps line ends and single pixels, b above 6 keeps the
            // interior.
            int b = 0, a = 0;
            for (int i = 0; i < 8; ++i) {
                b += p[i];
                a += !p[i] && p[(i + 1) % 8];
            }
            const bool n = p[0], e = p[2], s = p[4], w = p[6];
            // The first pass takes pixels open to the east or south, the second those open to the
            // north or west, besides some corners. On a stroke two rows thick the first pass
            // removes the middle of the lower row; the upper row then has a == 2 and stays.
            // Without the split both rows would go at once.
            const bool sides = second ? (!n || !e || !w) && (!n || !s || !w) : (!n || !e || !s) && (!e || !s || !w);
            if (b >= 2 && b <= 6 && a == 1 && sides) {
                o = kBackground;
                changed = true;
            } else {
                o = kObject;
            }
        }
    return changed;
}

} // namespace

int32_t QYThinBinaryImage(const uint8_t *image, int32_t width, int32_t height, uint8_t **output)
{
    if (output == nullptr || image == nullptr || width < 1 || height < 1)
        return QY_PARAERROR;
    const std::optional<uint32_t> bytes = QYCheckedSize(width, height);
    // The bordered copy is larger than the image and can fail the size check when the image itself
    // passes.
    const std::optional<uint32_t> workBytes = QYCheckedSize(int64_t{width} + 2, int64_t{height} + 2);
    if (!bytes || !workBytes)
        return QY_LOWMEMORY;
    // A block supplied by the caller must hold width * height bytes. One allocated here belongs to
    // the caller, even when the working copy then fails with QY_LOWMEMORY.
    if (*output == nullptr) {
        *output = static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, 0));
        if (*output == nullptr)
            return QY_LOWMEMORY;
        std::memset(*output, kBackground, *bytes);
    }
    std::vector<uint8_t> work;
    try {
        work.resize(*workBytes);
    } catch (const std::bad_alloc &) {
        return QY_LOWMEMORY;
    }
    uint8_t *out = *output;
    // memmove, because *output may be the input image itself.
    std::memmove(out, image, *bytes);
    // Passes never turn background into object, and each change removes a pixel, so the loop ends.
    for (;;) {
        refresh(work, out, width, height);
        const bool first = thinningPass(work, out, width, height, false);
        // After an unchanged first pass the copy still agrees with the output on what is object.
        if (first)
            refresh(work, out, width, height);
        const bool second = thinningPass(work, out, width, height, true);
        if (!first && !second)
            break;
    }
    return QY_SUCCESS;
}

int32_t QYRangeProjections(int32_t pool, const uint8_t *image, int32_t width, int32_t height, int32_t **columns,
                           int32_t **rows, int32_t low, int32_t high, uint32_t flags, QYOwnerTag owner)
{
    const bool wantColumns = (flags & 1u) != 0, wantRows = (flags & 2u) != 0;
    if ((wantColumns && columns == nullptr) || (wantRows && rows == nullptr) || high < 0 || low > high ||
        low > 255 || image == nullptr || width < 0 || height < 0)
        return QY_PARAERROR;
    bool madeColumns = false;
    auto take = [&](int32_t **profile, int32_t count) {
        const std::optional<uint32_t> bytes = QYCheckedSize(count, 4);
        *profile = bytes ? static_cast<int32_t *>(QY_ALLOC(pool, nullptr, *bytes, QY_ZERO_FILL, owner)) : nullptr;
        return *profile != nullptr;
    };
    if (wantColumns && *columns == nullptr) {
        if (!take(columns, width))
            return QY_LOWMEMORY;
        madeColumns = true;
    }
    if (wantRows && *rows == nullptr && !take(rows, height)) {
        // Only a column array made in this call is undone, by the release that matches its owner
        // tag; a caller's array is left alone.
        if (madeColumns) {
            if (owner == QY_OWNER_UNTRACKED)
                FreeMemory(*columns);
            else
                QYTrackedFree(pool, *columns);
            *columns = nullptr;
        }
        return QY_LOWMEMORY;
    }
    if (!wantColumns && !wantRows)
        return QY_PARAERROR;
    // Arrays passed in by the caller may hold earlier counts.
    if (wantColumns)
        std::memset(*columns, 0, size_t(width) * 4);
    if (wantRows)
        std::memset(*rows, 0, size_t(height) * 4);
    // A range of -5 to 300 becomes 0 to 255. For rows {10, 200} and {50, 60} with the range 40 to
    // 100, the columns get {1, 1} and the rows {0, 2}.
    const int32_t from = low < 0 ? 0 : low, to = std::min(high, 255);
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const int32_t v = image[int64_t{y} * width + x];
            if (v < from || v > to)
                continue;
            if (wantColumns)
                ++(*columns)[x];
            if (wantRows)
                ++(*rows)[y];
        }
    return QY_SUCCESS;
}

int32_t QYRGBToHSI(uint8_t red, uint8_t green, uint8_t blue, double *hue, double *saturation, double *intensity)
{
    const double r = red, g = green, b = blue, sum = r + g + b;
    // Equals the root of half the sum of the squared differences between the channels, so it is 0
    // exactly for gray. The clamp below keeps a rounded ratio slightly beyond 1 from making acos
    // return NaN.
    const double root = std::sqrt((r - g) * (r - g) + (r - b) * (g - b));
    // A gray pixel has no hue, black no saturation either.
    double theta = root > 0 ? std::acos(std::clamp((r - (g + b) / 2) / root, -1.0, 1.0)) * 180 / M_PI : 0;
    // acos covers only 0 to 180 degrees; more blue than green selects the other half. Pure green
    // gives 120, pure blue 120 and then 240.
    if (g < b)
        theta = 360 - theta;
    if (hue != nullptr)
        *hue = theta;
    // (200, 100, 100) gives 1 - 300 / 400 = 0.25.
    if (saturation != nullptr)
        *saturation = sum > 0 ? 1 - 3 * std::min({r, g, b}) / sum : 0;
    if (intensity != nullptr)
        *intensity = sum / 3;
    return QY_SUCCESS;
}
