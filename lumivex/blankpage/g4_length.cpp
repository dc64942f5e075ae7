// Blank by Group 4 code length: the page is binarised with a threshold
// from its gray histogram and the bits a Group 4 coder would emit are
// counted row by row, stopping once the size passes the reference.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "bilevel/g4.h"
#include "blankpage/blank_page.h"
#include "frame/logger.h"

namespace {

constexpr uint32_t kBaseBytes = 187; // what the estimate adds to code bits / 8

/* The binarisation threshold of a gray page (2 .. 128). */
int grayThreshold(const uint8_t *gray, uint64_t count)
{
    int32_t hist[256] = {};
    int peak = 0, top = 0;
    // Backward, as ties go to the level that first reaches the top count.
    for (uint64_t i = count; i-- > 0;) {
        const int v = gray[i];
        if (++hist[v] > top && v >= 31 && v <= 254) {
            top = hist[v];
            peak = v;
        }
    }
    int candidate = 0;
    bool stopped = false;
    if (peak >= 2) {
        const int limit = static_cast<int>(0.15 * top);
        for (int k = peak; k >= 2; --k) {
            const int a = hist[k], b = hist[k - 1], c = hist[k - 2];
            const int d = std::abs(a - b) - std::abs(b - c);
            if (d >= -199 && d <= 199 && a < limit) {
                candidate = k;
                stopped = true;
                break;
            }
        }
    }
    if (peak <= 60 && peak >= 30 && (!stopped || candidate <= 30))
        candidate = peak - 10;
    if (candidate > 127 || candidate == 0)
        candidate = 128;
    return candidate;
}

/* Bits of the first row against an all-light row, every change in
 * horizontal mode; a light rest of two or more pixels costs its V0. */
uint64_t firstRowBits(const uint8_t *row, uint32_t w)
{
    auto light = [&](uint32_t x) { return (row[x >> 3] >> (7 - (x & 7))) & 1; };
    uint64_t bits = 0;
    uint32_t x = 0;
    while (x < w) {
        uint32_t a1 = x;
        while (a1 < w && light(a1))
            ++a1;
        if (a1 == w)
            return bits + (w - x >= 2 ? 1 : 0);
        uint32_t a2 = a1;
        while (a2 < w && !light(a2))
            ++a2;
        bits += 3 + lv::g4RunBits(a1 - x, true) + lv::g4RunBits(a2 - a1, false);
        x = a2;
    }
    return bits;
}

/* A gray row packed into bits, 1 where the value is at least the
 * threshold (light). */
void packRow(const uint8_t *gray, uint32_t w, int threshold, uint8_t *out)
{
    std::memset(out, 0, (size_t{w} + 7) / 8);
    for (uint32_t x = 0; x < w; ++x)
        if (gray[x] >= threshold)
            out[x >> 3] = static_cast<uint8_t>(out[x >> 3] | (0x80 >> (x & 7)));
}

} // namespace

int statistics2(const uint8_t *image, const int *w, const int *h, int resolution, uint16_t mode, const NIDATA *pNi)
{
    MDBG(3, "", "", "->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "statistics2");
    const uint32_t width = *w > 0 ? static_cast<uint32_t>(*w) : 0;
    const uint32_t height = *h > 0 ? static_cast<uint32_t>(*h) : 0;
    const uint32_t refSize = pNi->OutImage.RefBlankSize;
    MDBG(6, "", "", "[%s:%d] w=%d h=%d resolution=%d mode=%d BytesPerLine=%u\n", __FILE_NAME__, __LINE__, *w, *h,
         resolution, mode, pNi->InImage.BytesPerLine);
    if (mode == 2)
        MDBG_IMG(0, image, width, height, width, 2, resolution, resolution, "BP_output.tif");

    uint64_t g4Code = 0;
    bool stoppedEarly = false;
    if (height < 1 || width < 1 || refSize < kBaseBytes) {
        MDBG(1, "", "", "pNi->OutImage.RefBlankSize =%u \n", refSize);
        MDBG(1, "", "", "Stop to Count Size!====================> g4Code/8 =%d , g4Code/8 + 187 = %d\n", 0, 187);
    } else {
        const size_t rowBytes = (size_t{width} + 7) / 8;
        const bool packed = mode == 1;
        const size_t stride = packed ? pNi->InImage.BytesPerLine : width;
        if (stride < rowBytes)
            return BP_NOT_BLANK; // rows shorter than the page: nothing to judge, never "blank"
        int threshold = 128;
        if (!packed) {
            threshold = grayThreshold(image, uint64_t{width} * height);
            MDBG(1, "", "", "====================> TH_Bin =%d \n", threshold);
        }
        std::vector<uint8_t> rows[2];
        if (!packed) {
            try {
                rows[0].resize(rowBytes);
                rows[1].resize(rowBytes);
            } catch (const std::bad_alloc &) {
                return BP_LOWMEMORY;
            }
        }
        auto rowAt = [&](uint32_t y) -> const uint8_t * {
            if (packed)
                return image + y * stride;
            uint8_t *out = rows[y & 1].data();
            packRow(image + uint64_t{y} * width, width, threshold, out);
            return out;
        };
        const uint8_t *above = rowAt(0);
        g4Code = firstRowBits(above, width);
        for (uint32_t y = 1; y <= height; ++y) {
            if (y < height && refSize < g4Code / 8 + kBaseBytes) {
                MDBG(1, "", "", "pNi->OutImage.RefBlankSize =%u \n", refSize);
                MDBG(1, "", "", "Stop to Count Size!====================> g4Code/8 =%llu , g4Code/8 + 187 = %llu\n",
                     static_cast<unsigned long long>(g4Code / 8),
                     static_cast<unsigned long long>(g4Code / 8 + kBaseBytes));
                stoppedEarly = true;
                break;
            }
            if (y == height)
                break;
            const uint8_t *row = rowAt(y);
            g4Code += lv::g4RowBits(row, above, width);
            above = row;
        }
    }
    g4Code += 24; // the end-of-facsimile-block
    const uint64_t g4Size = g4Code / 8 + kBaseBytes;
    const bool blank = !stoppedEarly && g4Size < refSize;
    MDBG(9, "", "", "[%s:%d] a1=%d,a2=%d,b1=%d,b2=%d,g4Code=%llu\n", __FILE_NAME__, __LINE__, -1, -1, -1, -1,
         static_cast<unsigned long long>(g4Code));
    MDBG(1, "", "", "====================> g4Code/8 =%llu , g4Code/8 + 187 = %llu\n",
         static_cast<unsigned long long>(g4Size - kBaseBytes), static_cast<unsigned long long>(g4Size));
    MDBG(1, "BlankPage_G4Size.log", "", "G4Size =\t%llu\tpNi->OutImage.RefBlankSize =\t%u\t(It is %s)\t\n",
         static_cast<unsigned long long>(g4Size), refSize, blank ? "Blank" : "NOT Blank");
    MDBG(1, "", "", "<-[%s:%d] %s G4 out (It is %s)\n", __FILE_NAME__, __LINE__, "statistics2",
         blank ? "Blank" : "not Blank");
    return blank ? BP_BLANK : BP_NOT_BLANK;
}
