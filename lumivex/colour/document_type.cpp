/*
 * document_type.cpp - page classification: the colour groups of a page
 * (normal variant) or the luminance of its border frame (brand variant).
 */
#include "colour/document_type.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "colour/colour_detection.h"
#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Sorts a page into numbered types by one of two routes. The normal route marks card-size pages as
// type 4, fits the working resolution to the page size, has the colour detector list up to 16
// groups and applies fixed rules to their shares to pick type 0 to 3. The brand route builds a
// luminance histogram of a thin frame along the page edges and reports 2 for a photo, otherwise 0.
// Both share the argument log, the page checks and the default resolution. The log runs before the
// pointers are checked, so it prints addresses without reading through them.
void logArguments(const char *function, const lv::ImageView &page, const long *type, const long *status)
{
    const uint8_t *pSrc = page.pixels;
    const long bits = page.bitsPerPixel, sequence = page.channelOrder, width = page.width, height = page.height;
    const long stride = page.stride, xRes = page.xResolution, yRes = page.yResolution;
    MDBG(2, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, function);
    MDBG(2, "", "", "[%s:%d] %s In: pSrc=%p\n", __FILE_NAME__, __LINE__, function, static_cast<const void *>(pSrc));
    MDBG(2, "", "", "[%s:%d] %s In: lBitsPerPixel=%ld\n", __FILE_NAME__, __LINE__, function, bits);
    MDBG(2, "", "", "[%s:%d] %s In: lChannelSeq=%ld\n", __FILE_NAME__, __LINE__, function, sequence);
    MDBG(2, "", "", "[%s:%d] %s In: lWidth=%ld\n", __FILE_NAME__, __LINE__, function, width);
    MDBG(2, "", "", "[%s:%d] %s In: lHeight=%ld\n", __FILE_NAME__, __LINE__, function, height);
    MDBG(2, "", "", "[%s:%d] %s In: lBytesPerLine=%ld\n", __FILE_NAME__, __LINE__, function, stride);
    MDBG(2, "", "", "[%s:%d] %s In: lXResolution=%ld\n", __FILE_NAME__, __LINE__, function, xRes);
    MDBG(2, "", "", "[%s:%d] %s In: lYResolution=%ld\n", __FILE_NAME__, __LINE__, function, yRes);
    MDBG(2, "", "", "[%s:%d] %s In: plDocType=%p\n", __FILE_NAME__, __LINE__, function,
         static_cast<const void *>(type));
    MDBG(2, "", "", "[%s:%d] %s In: plStatus=%p\n", __FILE_NAME__, __LINE__, function,
         static_cast<const void *>(status));
}

// Writes both outputs, so neither pointer may be null; callers test them first. Returning the
// result lets an exit log, store and return in one statement.
long finish(const char *function, long result, long type, long status, long *plDocType, long *plStatus)
{
    *plDocType = type;
    *plStatus = status;
    MDBG(2, "", "", "[%s:%d] %s Out: plDocType[0]=%ld\n", __FILE_NAME__, __LINE__, function, type);
    MDBG(2, "", "", "[%s:%d] %s Out: plStatus[0]=%ld\n", __FILE_NAME__, __LINE__, function, status);
    MDBG(2, "", "", "[%s:%d] %s MSGOut: %ld\n", __FILE_NAME__, __LINE__, function, result);
    return result;
}

// The type is set to 0 on a refusal, so the caller never reads a stale one.
long wrong(const char *function, long result, long status, long *plDocType, long *plStatus)
{
    MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, function);
    return finish(function, result, 0, status, plDocType, plStatus);
}

/* The common page checks of both variants; 0 when they pass. */
long checkPage(const char *function, const lv::ImageView &page, long *plDocType, long *plStatus)
{
    // A refusal has already written type and status through wrong(), so the caller just returns
    // the code. Both output pointers must be valid by now.
    const uint8_t *pSrc = page.pixels;
    const long bits = page.bitsPerPixel, sequence = page.channelOrder, width = page.width, height = page.height;
    const long stride = page.stride;
    if (pSrc == nullptr)
        return wrong(function, ERR_BADVALUE, SS_NULLPARAMETER, plDocType, plStatus);
    if (bits != 8 && bits != 24 && bits != 32)
        return wrong(function, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, plDocType, plStatus);
    if (sequence < 0 || sequence > 5)
        return wrong(function, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, plDocType, plStatus);
    // The width limit keeps a row of four-byte pixels within 32 bits. The stride must hold a full
    // row, 300 bytes for 100 pixels of 24 bits, which also rules out negative strides.
    if (height < 1 || width < 1 || width > INT32_MAX / 4 || stride < (bits * width + 7) / 8)
        return wrong(function, ERR_BADVALUE, SS_ILLEGALDATA, plDocType, plStatus);
    return 0;
}

// Works on the caller's local copy, leaving the page's own fields as they were. It has to run
// before any size is computed, because the resolution is used as a divisor.
void defaultResolution(const char *function, long &resolution)
{
    if (resolution < 1) {
        MDBG(1, "", "", "[%s:%d] %s Warning!! Wrong resolution, use the default value 200.\n", __FILE_NAME__, __LINE__,
             function);
        resolution = 200;
    }
}

} // namespace

long dtClassifyGroups(const DTColourGroup *groups, long count, bool smallPage)
{
    long nBright = 0, nDark = 0, nBlack = 0, nChroma = 0;
    int64_t aBright = 0, aDark = 0, aBlack = 0, aChroma = 0;
    for (long k = 0; k < count; ++k) {
        const DTColourGroup &g = groups[k];
        // The weights add up to 1024, so the shift by 10 gives 0..255. (200, 30, 30) comes to
        // 82740, or 80, which counts as dark.
        const int lum = (306 * g.rgb[0] + 601 * g.rgb[1] + 117 * g.rgb[2]) >> 10;
        const int64_t a = g.share;
        const int32_t q = g.c1c2;
        if (lum >= 192) {
            ++nBright;
            aBright += a;
        } else if (lum <= 95) {
            ++nDark;
            aDark += a;
            // Black is a subset of dark: its share is added to both sums. The ratio range 89 to
            // 111 is the exact complement of the chroma test below, so a black group is never
            // chromatic.
            if (lum <= 63 && q >= 89 && q <= 111) {
                ++nBlack;
                aBlack += a;
            }
        }
        // Tested apart from brightness, so a bright or dark group can count as chromatic too.
        if (std::abs(q - 100) >= 12) {
            ++nChroma;
            aChroma += a;
        }
    }
    // The first matching rule wins, so the order of these tests is part of the result. Many dark
    // groups with enough black come first; large black areas made of fewer dark groups fall to the
    // next rule.
    if (aDark >= 60 && nDark >= 4 && aBlack >= 30)
        return 1;
    if ((aDark < 60 || nDark < 4) && aBlack >= 60)
        return 3;
    // A small page gets lower limits for both the number of chromatic groups and their share.
    if (nChroma >= (smallPage ? 3 : 6) && aChroma >= (smallPage ? 15 : 25))
        return 2;
    // A group that is both dark and chromatic enters this sum twice: a share of 15 contributes 30.
    if (nChroma >= (smallPage ? 2 : 4) && aDark + aChroma >= (smallPage ? 25 : 60))
        return 3;
    // The subtraction leaves the groups that are neither bright nor black. Four or fewer of them,
    // or a page mostly black and bright, gives type 0; whatever is left over becomes type 2.
    if (count - nBright - nBlack <= 4 || aBlack + aBright > 65)
        return 0;
    return 2;
}

long dtDTDocumentType(const lv::ImageView &page, long *plDocType, long *plStatus)
{
    const long lWidth = page.width, lHeight = page.height;
    long lXResolution = page.xResolution, lYResolution = page.yResolution;
    const char *name = "dtDTDocumentType";
    logArguments(name, page, plDocType, plStatus);
    // Without a status pointer the type is still cleared if it can be, and the call ends before
    // anything writes through plStatus.
    if (plStatus == nullptr) {
        if (plDocType != nullptr)
            *plDocType = 0;
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, name);
        return ERR_BADVALUE;
    }
    if (plDocType == nullptr) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, name);
        *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    if (const long refused = checkPage(name, page, plDocType, plStatus))
        return refused;
    defaultResolution(name, lXResolution);
    defaultResolution(name, lYResolution);
    long x = lXResolution, y = lYResolution;
    // Pixels divided by dots per inch give the size in inches. 1000 x 600 pixels at 300 dpi is
    // 3.33 x 2, under 4 on both sides and under 12 in area, so it leaves as type 4.
    double w = static_cast<double>(lWidth) / x, h = static_cast<double>(lHeight) / y;
    if (w < 4 && h < 4 && w * h < 12) {
        MDBG(1, "", "", "[%s:%d] %s Warning!!Don't process card size docs, finish. nIsCardDoc=%d\n", __FILE_NAME__,
             __LINE__, name, 1);
        return finish(name, 0, 4, 0, plDocType, plStatus);
    }
    // Fixed from the true size before the loops change w and h, because dtClassifyGroups needs to
    // know the real page class.
    const bool smallPage = w < 6 || h < 6 || w * h < 40;
    if (smallPage) {
        // Lower working resolutions give a small page more detection pixels.
        while (w < 6 || h < 6 || w * h < 40) {
            // Both axes are tested before either is stored, so they step together and neither
            // falls below 50 through this loop. 1200 x 1800 pixels at 300 dpi goes to 225 and then
            // 169, where the page counts as 7.1 x 10.7 and the loop ends.
            const long nx = static_cast<long>(std::floor(0.75 * x + 0.5));
            if (nx <= 49)
                break;
            const long ny = static_cast<long>(std::floor(0.75 * y + 0.5));
            if (ny <= 49)
                break;
            x = nx;
            y = ny;
            w = static_cast<double>(lWidth) / x;
            h = static_cast<double>(lHeight) / y;
        }
    } else {
        // Higher ones cap the work on a large page. Each step raises both by
        // at least one: a quarter more of 1 rounds to 1, and a page given at
        // 1 dpi would never get there.
        while (w >= 8.6 && h >= 8.6) {
            // The loop stops as soon as one side drops below 8.6. 2550 x 3300 pixels at 200 dpi
            // goes to 250 and then 313, where the width counts as 8.15.
            x = std::max(x + 1, static_cast<long>(std::floor(1.25 * x + 0.5)));
            y = std::max(y + 1, static_cast<long>(std::floor(1.25 * y + 0.5)));
            w = static_cast<double>(lWidth) / x;
            h = static_cast<double>(lHeight) / y;
        }
    }
    MDBG(3, "", "", "[%s:%d] %s Run bgpColorDetection with lBGPResX=%ld, lBGPResY=%ld.\n", __FILE_NAME__, __LINE__,
         name, x, y);
    BGPDetectedColor colours[16] = {};
    int64_t count = 0;
    long status = 0;
    // Detection runs at the working resolutions found above.
    lv::ImageView working = page;
    // The resolutions are changed on a copy of the view; the pixels are still those of the
    // caller's page.
    working.xResolution = static_cast<int32_t>(x);
    working.yResolution = static_cast<int32_t>(y);
    const long result =
        bgpColorDetection(&count, 16, colours, working, {0, 50, 0, 0, 2, 0, 0, 0, 0, nullptr, 0}, &status);
    // A negative result is passed on with type 0 and the detector's status. Results of 0 and above
    // go on to classification, and the function then returns 0.
    if (result < 0) {
        MDBG(1, "", "",
             "[%s:%d] %s Error!! bgpColorDetection failed!! Using the fixed threshold, lOut=%ld, lStatus=%ld.\n",
             __FILE_NAME__, __LINE__, name, result, status);
        return finish(name, result, 0, status, plDocType, plStatus);
    }
    // No group at all is reported as type 2 here, because dtClassifyGroups would answer 0 for an
    // empty list.
    if (count <= 0) {
        MDBG(1, "", "", "[%s:%d] %s Warning! Can't detect any color. It high probably is belong to photo type.\n",
             __FILE_NAME__, __LINE__, name);
        return finish(name, 0, 2, status, plDocType, plStatus);
    }
    DTColourGroup groups[16];
    // groups has 16 slots like colours, so this copy relies on the detector keeping to the
    // capacity of 16 it was given.
    for (int64_t k = 0; k < count; ++k)
        groups[k] = {{colours[k].RGB[0], colours[k].RGB[1], colours[k].RGB[2]},
                     static_cast<int32_t>(colours[k].lRegionSizeRatio),
                     static_cast<int32_t>(colours[k].lC1C2Ratio)};
    const long type = dtClassifyGroups(groups, count, smallPage);
    MDBG(3, "", "", "[%s:%d] %s Check what doc type is it. nIsPhoto=%d, nIsMixedDoc=%d.\n", __FILE_NAME__, __LINE__,
         name, type == 2 ? 1 : 0, type == 0 ? 0 : 1);
    return finish(name, 0, type, status, plDocType, plStatus);
}

// Finds the dominant tone of a histogram and calls the page a photo when that tone is dark or
// poorly concentrated. histogram must have 256 entries, since bins is logged but does not bound
// the loops, and both output pointers must be valid.
long dtCheckPhoto(const uint64_t *histogram, long bins, uint64_t count, long photoThreshold, int32_t *isPhoto,
                  long *plStatus)
{
    const char *name = "dtCheckPhoto";
    MDBG(2, "", "", "[%s:%d] %s In: pulHist=%p\n", __FILE_NAME__, __LINE__, name, static_cast<const void *>(histogram));
    MDBG(2, "", "", "[%s:%d] %s In: lHistBins=%ld\n", __FILE_NAME__, __LINE__, name, bins);
    MDBG(2, "", "", "[%s:%d] %s In: ulCount=%llu\n", __FILE_NAME__, __LINE__, name,
         static_cast<unsigned long long>(count));
    MDBG(2, "", "", "[%s:%d] %s In: lPhotoThreshold=%ld\n", __FILE_NAME__, __LINE__, name, photoThreshold);
    *isPhoto = 0;
    *plStatus = 0;
    uint64_t n = 0;
    double all = 0;
    for (long j = 0; j < 256; ++j) {
        n += histogram[j];
        all += static_cast<double>(j) * static_cast<double>(histogram[j]);
    }
    // Otsu's threshold: the split of largest between-class variance.
    long level = 0;
    double low = 0, high = 0, best = -1;
    uint64_t p = 0;
    double t = 0;
    for (long j = 0; j < 256; ++j) {
        p += histogram[j];
        t += static_cast<double>(j) * static_cast<double>(histogram[j]);
        // Skipping an empty lower class and stopping at an empty upper one keep both divisors
        // below above zero.
        if (p == 0)
            continue;
        if (p == n)
            break;
        const double mLow = t / static_cast<double>(p);
        const double mHigh = (all - t) / static_cast<double>(n - p);
        const double wLow = static_cast<double>(p) / static_cast<double>(n);
        const double wHigh = static_cast<double>(n - p) / static_cast<double>(n);
        const double variance = wLow * wHigh * (mHigh - mLow) * (mHigh - mLow);
        // The strict comparison keeps the lowest level among equal variances.
        if (variance > best) {
            best = variance;
            level = j;
            low = mLow;
            high = mHigh;
        }
    }
    const long lowLevel = std::lround(low), highLevel = std::lround(high);
    if (lowLevel > 255 || highLevel > 255) {
        MDBG(1, "", "", "[%s:%d] %s Warning!! Wrong pixel range, function returns.\n", __FILE_NAME__, __LINE__, name);
    } else {
        uint64_t below = 0, above = 0;
        for (long j = 0; j < 256; ++j)
            (j < level ? below : above) += histogram[j];
        // The search starts at the mean of the side holding more pixels, the upper one on a tie.
        long s = above >= below ? highLevel : lowLevel;
        // To the nearest peak of the histogram, never past the threshold.
        if (s == 255) {
            while (s > level && s > 0 && histogram[s - 1] > histogram[s])
                --s;
        } else if (histogram[s + 1] > histogram[s]) {
            while (s < 255 && s != level && histogram[s + 1] > histogram[s])
                ++s;
        } else if (s > 0 && histogram[s - 1] > histogram[s]) {
            while (s > 0 && s != level && histogram[s - 1] > histogram[s])
                --s;
        }
        // A dominant tone below the threshold settles it. Otherwise at least 68 percent of the
        // pixels must lie within 15 levels of the peak for the page not to be a photo: 670 of 1000
        // gives 67 and a photo, 680 gives 68 and none.
        if (s < photoThreshold) {
            *isPhoto = 1;
        } else {
            uint64_t near = 0;
            // The window is clipped to the histogram, so a peak at 250 sums levels 235 to 255.
            for (long j = std::max(s - 15, 0L); j <= std::min(s + 15, 255L); ++j)
                near += histogram[j];
            *isPhoto = count == 0 || 100 * near / count < 68 ? 1 : 0;
        }
    }
    MDBG(3, "", "", "[%s:%d] %s Out: pnIsPhoto[0]=%d\n", __FILE_NAME__, __LINE__, name, *isPhoto);
    MDBG(3, "", "", "[%s:%d] %s Out: plStatus[0]=%ld\n", __FILE_NAME__, __LINE__, name, *plStatus);
    MDBG(3, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, name, 0);
    return 0;
}

long dtDTDocumentType_Tessaly(const lv::ImageView &page, long lPhotoThreshold, long *plDocType, long *plStatus)
{
    const uint8_t *pSrc = page.pixels;
    const long lBitsPerPixel = page.bitsPerPixel, lChannelSeq = page.channelOrder;
    const long lWidth = page.width, lHeight = page.height, lBytesPerLine = page.stride;
    long lXResolution = page.xResolution, lYResolution = page.yResolution;
    const char *name = "dtDTDocumentType_Tessaly";
    logArguments(name, page, plDocType, plStatus);
    if (plStatus == nullptr || plDocType == nullptr) {
        MDBG(1, "", "", "[%s:%d] %s Error!! Wrong parameters.\n", __FILE_NAME__, __LINE__, name);
        if (plStatus != nullptr)
            *plStatus = SS_NULLPARAMETER;
        if (plDocType != nullptr)
            *plDocType = 0;
        return ERR_BADVALUE;
    }
    if (const long refused = checkPage(name, page, plDocType, plStatus))
        return refused;
    defaultResolution(name, lXResolution);
    defaultResolution(name, lYResolution);
    // The frame takes a tenth of an inch on each side, so the page must be larger than two of
    // them: at 200 dpi, more than 40 pixels each way. This comes before the threshold check, so a
    // page this small gets type 0 whatever the threshold.
    if (lWidth <= static_cast<long>(std::floor(0.2 * lXResolution + 0.5)) ||
        lHeight <= static_cast<long>(std::floor(0.2 * lYResolution + 0.5))) {
        MDBG(1, "", "",
             "[%s:%d] %s Warning!! Detect range is bigger than image size. No need to check document type.\n",
             __FILE_NAME__, __LINE__, name);
        return finish(name, 0, 0, 0, plDocType, plStatus);
    }
    if (lPhotoThreshold > 255 || lPhotoThreshold < 0)
        return wrong(name, ERR_BADVALUE, SS_ILLEGALDATA, plDocType, plStatus);
    long sw = static_cast<long>(std::floor(0.1 * lXResolution + 0.5));
    long sh = static_cast<long>(std::floor(0.1 * lYResolution + 0.5));
    // Halving keeps opposite strips from overlapping, so no pixel is counted twice.
    if (lWidth < 2 * sw)
        sw = lWidth / 2;
    if (lHeight < 2 * sh)
        sh = lHeight / 2;
    MDBG(3, "", "", "[%s:%d] %s lSampleWidth=%ld, lSampleHeight=%ld\n", __FILE_NAME__, __LINE__, name, sw, sh);
    std::vector<uint64_t> histogram(256, 0);
    uint64_t count = 0;
    const long bytes = lBitsPerPixel / 8;
    // Byte positions of the channels: orders 3 and 4 are read as B, G, R, order 5 skips its first
    // byte, and the others are read as R, G, B.
    const int r = lChannelSeq >= 3 && lChannelSeq <= 4 ? 2 : lChannelSeq == 5 ? 1 : 0;
    const int g = lChannelSeq == 5 ? 2 : 1;
    const int b = lChannelSeq >= 3 && lChannelSeq <= 4 ? 0 : lChannelSeq == 5 ? 3 : 2;
    // A sequence-5 pixel needs four bytes; on three-byte pixels it reads R, G, B.
    const bool fourth = lChannelSeq == 5 && bytes < 4;
    const auto add = [&](const uint8_t *row, long x) {
        const uint8_t *px = row + x * bytes;
        // An 8-bit pixel is its own luminance. The colour weights add up to 2047, and the added
        // 1024 rounds before the shift: white gives 523009 >> 11, still 255.
        const int lum = bytes == 1 ? px[0]
                        : fourth   ? (612 * px[0] + 1202 * px[1] + 233 * px[2] + 1024) >> 11
                                   : (612 * px[r] + 1202 * px[g] + 233 * px[b] + 1024) >> 11;
        ++histogram[std::clamp(lum, 0, 255)];
        // Counted together with the histogram, so count equals the sum of its bins, as the
        // percentage in dtCheckPhoto needs.
        ++count;
    };
    for (long yy = 0; yy < lHeight; ++yy) {
        // The offset is formed in 64 bits, so a large page does not overflow where long has 32.
        const uint8_t *row = pSrc + static_cast<int64_t>(yy) * lBytesPerLine;
        // Top and bottom strips are read at full width and the rows between only at their ends, so
        // corners count once. A 2550 x 3300 page at 300 dpi gives 60 full rows and 3240 rows of 60
        // pixels, 347400 in all.
        if (yy < sh || yy >= lHeight - sh) {
            for (long xx = 0; xx < lWidth; ++xx)
                add(row, xx);
        } else {
            for (long xx = 0; xx < sw; ++xx)
                add(row, xx);
            for (long xx = std::max(sw, lWidth - sw); xx < lWidth; ++xx)
                add(row, xx);
        }
    }
    int32_t isPhoto = 0;
    long status = 0;
    dtCheckPhoto(histogram.data(), 256, count, lPhotoThreshold, &isPhoto, &status);
    // Only types 2 and 0 come from this route.
    return finish(name, 0, isPhoto != 0 ? 2 : 0, 0, plDocType, plStatus);
}
