// Corners of a cropped card: dark edges, corner depth profiles, their
// expected shapes, the shape test, the fill, and corners left outside a
// document mask.
#include "cropdeskew/detection/corners.h"
#include "cropdeskew/detection/rounding.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/logger.h"

using lv::cdc::kCdcBadValue;

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogDetail = 0x80000005;

using lv::cdc::rnd;

int32_t wrongArg()
{
    LVLOG(kLogError, "Error!! Wrong arg.\n");
    return kCdcBadValue;
}

// Whether a dark run along one direction is a band rather than a corner:
// `count` of `total` entries reach the limit.
bool isBand(int32_t count, int32_t total, int32_t res)
{
    // Rounded percentage; the callers pass a total of at least 1.
    const int32_t p = (100 * count + total / 2) / total;
    const int32_t least = rnd(0.06 * res);
    // The higher share is content with fewer entries. At 300 dpi `least` is 18 and the cast gives
    // -5, so more than 24 percent needs 18 entries, more than 39 percent just 13.
    return (p > 24 && count >= least) || (p > 39 && count >= least + int32_t(0.5 - 0.02 * res));
}

} // namespace

// Counts the lines dark enough along an edge and clears both detection flags when there are enough
// of them. Otherwise the flags stay as the caller set them; they are not raised here.
int32_t cdcCheckBorderColor(int32_t *pnDoDetect1, int32_t *pnDoDetect2, const CornerWalk &lines,
                            const BorderDarkRule &rule)
{
    const uint8_t *origin = lines.origin;
    const int channels = lines.channels;
    const int *offsets = lines.offsets;
    const int32_t lineCount = lines.height, lineLength = lines.width;
    const ptrdiff_t lineStep = lines.stepInto, sampleStep = lines.stepAlong;
    const double weight = rule.weight;
    const int32_t lineCountThreshold = rule.lineCountThreshold, lineThreshold = rule.lineThreshold;
    if (lineCount < 1 || lineLength < 1)
        return 1;
    if (pnDoDetect1 == nullptr || pnDoDetect2 == nullptr || origin == nullptr || (channels != 1 && offsets == nullptr))
        return wrongArg();
    int32_t counting = 0;
    for (int32_t l = 0; l < lineCount; ++l) {
        const uint8_t *p = origin + l * lineStep;
        int32_t dark = 0, near = 0;
        for (int32_t i = 0; i < lineLength; ++i, p += sampleStep) {
            // Green-heavy luminance in eighths, with 4 added for rounding.
            const int v = channels == 1 ? p[0] : (2 * p[offsets[0]] + 5 * p[offsets[1]] + p[offsets[2]] + 4) >> 3;
            if (v < 64)
                ++dark;
            else if (v <= 71)
                ++near;
        }
        // Samples from 64 to 71 count in part: with weight 0.5, 90 dark and 20 near ones make 100.
        if (dark + rnd(weight * near) >= lineThreshold)
            ++counting;
    }
    if (counting >= lineCountThreshold)
        *pnDoDetect1 = *pnDoDetect2 = 0;
    return 1;
}

// Walks inward from the image edge at each position and records how deep the dark area reaches,
// rejects straight bands, then smooths the profile for cdcCheckCorner. The profile pointer needs
// `margin` writable entries before it and positions + 2 * margin from it on. The flag is raised on
// success but not cleared otherwise, so the caller must preset it.
int32_t cdcDetectCornerOfImage(int32_t *pnHasDetected, int type, int32_t *profile, const CornerWalk &corner,
                               const CornerReach &reach)
{
    const uint8_t *origin = corner.origin;
    const int channels = corner.channels;
    const int *offsets = corner.offsets;
    const int32_t width = corner.width, height = corner.height, resAlong = corner.resAlong, resInto = corner.resInto;
    const ptrdiff_t stepAlong = corner.stepAlong, stepInto = corner.stepInto;
    const int32_t positions = reach.positions, margin = reach.margin, depthLimit = reach.depthLimit,
                  offsetLimit = reach.offsetLimit;
    if (width < 1 || height < 1 || depthLimit < 1 || positions < 1)
        return 1;
    if (pnHasDetected == nullptr || profile == nullptr || origin == nullptr || (channels != 1 && offsets == nullptr) ||
        resAlong < 1 || resInto < 1 || margin < 0 || offsetLimit < 0)
        return wrongArg();
    // Keeps every read inside the image: the walk, plus the look-ahead of at most 0.02 inch, ends
    // before `height`, and the measured positions end before `width`.
    if (positions + margin + rnd(0.02 * resAlong) >= width || depthLimit + offsetLimit + rnd(0.02 * resInto) >= height)
        return wrongArg();
    // Neighbour reach of the smoothing, held to `margin` so that indexes j - w and j + w stay in
    // the padded profile.
    const int32_t w = std::min(std::max(rnd(0.02 * resAlong), 1), margin);
    // Look-ahead distance for the contrast test. At 0 a sample is compared with itself and the
    // contrast test has no effect.
    int32_t co = std::min(rnd(0.02 * resInto), offsetLimit);
    if (rnd(0.02 * resInto) < 1)
        co = 0;
    const int32_t walk = depthLimit + offsetLimit, measured = positions + margin;
    for (int32_t pos = 0; pos < measured; ++pos) {
        const uint8_t *col = origin + pos * stepAlong;
        // A depth of 0 or more ends the walk; lastDark is the fallback for a column that stays
        // dark or undecided to the end.
        int32_t depth = -1, lastDark = 0;
        for (int32_t k = 0; k < walk && depth < 0; ++k) {
            const uint8_t *s = col + k * stepInto, *d = col + (k + co) * stepInto;
            if (channels == 1) {
                const int v = s[0];
                // Below 64 is dark, above 95 ends the depth before this sample. In between, a step
                // of 24 or more to the sample ahead ends it after this one: 80 followed by 110 at
                // step 9 gives depth 10.
                if (v < 64)
                    lastDark = k + 1;
                else if (v > 95)
                    depth = k;
                else if (std::abs(v - int(d[0])) >= 24)
                    depth = k + 1;
                continue;
            }
            const int r = s[offsets[0]], g = s[offsets[1]], b = s[offsets[2]];
            if (r < 64 && g < 64 && b < 64) {
                lastDark = k + 1;
                continue;
            }
            if (r > 95 || g > 95 || b > 95) {
                depth = k;
                continue;
            }
            const int rg = std::abs(r - g), gb = std::abs(g - b), rb = std::abs(r - b);
            // A middling pixel with clear colour is content, not dark backing: (80, 30, 40) has a
            // red to green difference of 50 and ends the walk.
            if (r + g + b >= 72 && (std::max({rg, gb, rb}) > 47 || rg + gb + rb > 47)) {
                depth = k + 1;
                continue;
            }
            const int dr = std::abs(r - d[offsets[0]]), dg = std::abs(g - d[offsets[1]]),
                      db = std::abs(b - d[offsets[2]]);
            if (std::max({dr, dg, db}) > 47 || dr + dg + db > 71)
                depth = k + 1;
        }
        profile[pos] = depth >= 0 ? depth : lastDark;
    }
    // A dark band along an edge is not a corner.
    int32_t along = 0, levels = 0;
    // Two measures of a band: positions dark to the full limit, and depth levels that every
    // position passes. A corner is deep at one end and shallow at the other, so it scores low on
    // both.
    for (int32_t i = 0; i < positions; ++i)
        along += profile[i] >= depthLimit ? 1 : 0;
    for (int32_t k = 0; k < depthLimit; ++k) {
        bool all = true;
        for (int32_t i = 0; i < positions && all; ++i)
            all = profile[i] > k;
        levels += all ? 1 : 0;
    }
    if (isBand(along, positions, resAlong) || isBand(levels, depthLimit, resInto)) {
        // Clears the padding as well, so a rejected profile reads as no corner at all.
        std::fill(profile - margin, profile + positions + 2 * margin, 0);
        LVLOG(kLogDetail, "Warning!!No corner is detected!!\n");
        return 1;
    }
    *pnHasDetected = 1;
    // Gives the smoothing neighbours at the profile's ends. Type 0 repeats the end values; other
    // types rise toward the corner and fall to 0 beyond. With walk = 60 and profile[0] = 50 the
    // front padding is (61 + 50) / 2 = 55. It is run again after each pass, as that pass may have
    // changed the end values.
    const auto margins = [&] {
        const int32_t before = type == 0 ? profile[0] : (walk + 1 + profile[0]) / 2;
        const int32_t after = type == 0 ? profile[measured - 1] : 0;
        std::fill(profile - margin, profile, before);
        std::fill(profile + measured, profile + measured + margin, after);
    };
    // Spikes: an entry deeper than neighbours on both sides by th.
    margins();
    const int32_t spike = rnd(0.04 * resInto), notch = rnd(0.02 * resInto);
    // Spikes are judged on the untouched profile and written to the copy, so one repair cannot
    // hide or create another. The lowest qualifying neighbour on each side counts: at 300 dpi,
    // where the limit is 12, a 40 between 10 and 13 becomes 12.
    std::vector<int32_t> copy(profile - margin, profile + measured + margin);
    int32_t *c = copy.data() + margin;
    for (int32_t j = 0; j < measured; ++j) {
        int32_t a = -1, b = -1;
        for (int32_t d = 1; d <= w; ++d) {
            if (profile[j] - profile[j - d] >= spike && (a < 0 || profile[j - d] < a))
                a = profile[j - d];
            if (profile[j] - profile[j + d] >= spike && (b < 0 || profile[j + d] < b))
                b = profile[j + d];
        }
        if (a >= 0 && b >= 0)
            c[j] = (a + b + 1) / 2;
    }
    std::copy(copy.begin(), copy.end(), profile - margin);
    // Notches: an entry shallower than neighbours on both sides by th.
    margins();
    // Unlike the spike pass this one works in place, so an entry already raised serves as
    // neighbour for those after it, and the nearest qualifying neighbour is taken. A 10 between 20
    // and 24 becomes 22.
    for (int32_t j = 0; j < measured; ++j) {
        int32_t a = -1, b = -1;
        for (int32_t d = 1; d <= w && a < 0; ++d)
            if (profile[j - d] - profile[j] >= notch)
                a = profile[j - d];
        for (int32_t d = 1; d <= w && b < 0; ++d)
            if (profile[j + d] - profile[j] >= notch)
                b = profile[j + d];
        if (a >= 0 && b >= 0)
            profile[j] = (a + b + 1) / 2;
    }
    margins();
    // The walk may run past depthLimit by offsetLimit; depths are cut back here, after the band
    // test and smoothing have used the larger values.
    for (int32_t i = -margin; i < measured + margin; ++i)
        profile[i] = std::min(profile[i], depthLimit);
    return 1;
}

// Writes the depth profile an ideal corner would have, sized from the measured profile when one is
// given: type 0 flat zero, type 1 a rounded corner, type 2 a straight slant. The filter needs the
// same padding as the profile.
int32_t cdcCreateCornerFilter(int type, int32_t *filter, const int32_t *profile, int32_t positions, int32_t margin,
                              int32_t depth, int32_t minWidth, int32_t minDepth)
{
    if (depth < 1 || positions < 1)
        return 1;
    if (filter == nullptr || margin < 0)
        return wrongArg();
    if (type < 0 || type > 2) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    std::fill(filter - margin, filter + positions + 2 * margin, 0);
    if (type == 0)
        return 1;
    int32_t w = positions, d = depth;
    if (type == 1) {
        if (profile != nullptr) {
            // Estimates the radius from the area under the profile: an area of 1000 gives 59.
            // Below either minimum the shape keeps the full positions and depth.
            int64_t area = 0;
            for (int32_t i = 0; i < positions; ++i)
                area += profile[i];
            if (area > 0) {
                const int32_t r = rnd(std::sqrt(3.49485 * double(area)));
                if (r >= minWidth && r >= minDepth)
                    w = d = std::min({r, positions, depth});
            }
        }
        for (int32_t i = 0; i < w; ++i) {
            // Quarter circle falling from d at the corner to 0: with w = d = 10, entry 0 is 10 and
            // entry 5 is 10 - 9 = 1. Entries from w on keep the 0 of the fill.
            const double t = double(i) / w - 1.0;
            filter[i] = d - std::clamp(rnd(d * std::sqrt(1.0 - t * t)), 0, d);
        }
    } else {
        if (profile != nullptr) {
            const int32_t deep = rnd(0.7 * minDepth), wide = rnd(0.7 * minWidth);
            // Counts positions at least `deep` deep, then adds `deep` for the shallow tail the
            // count misses. With both minimums at 10 and a profile falling 20, 19, 18 and so on,
            // 14 positions reach 7, so the width becomes 21 if there are that many positions.
            int32_t n = 0;
            for (int32_t i = 0; i < positions; ++i)
                n += profile[i] >= deep ? 1 : 0;
            int32_t w2 = n > minWidth ? std::min(n + deep, positions) : 0;
            int32_t m = 0;
            // The same measure in the other direction, using the unbroken run from the corner at
            // each depth level.
            for (int32_t k = 0; k < depth; ++k) {
                int32_t run = 0;
                while (run < positions && profile[run] >= k)
                    ++run;
                m += run >= wide ? 1 : 0;
            }
            int32_t d2 = m > minDepth ? std::min(m + wide, depth) : 0;
            // If either side falls short, both estimates are dropped; a mix of measured and full
            // size would change the slant.
            if (d2 < minDepth || w2 < minWidth) {
                w2 = positions;
                d2 = depth;
            }
            w = w2;
            d = d2;
        }
        for (int32_t i = 0; i < w; ++i)
            filter[i] = d - std::min(d, rnd(double(i) * d / w));
    }
    // The front padding holds the corner value and the back padding zeros, so cdcCheckCorner can
    // read the filter shifted by up to `margin` entries either way.
    std::fill(filter - margin, filter, filter[0]);
    return 1;
}

// Slides the expected shape over the profile and raises the flag at the first shift where the
// overlap is large enough against both areas. The flag is not cleared here, and rangeAlong must
// not exceed the filter's padding.
int32_t cdcCheckCorner(int32_t *pnHasChecked, int type, const int32_t *profile, int32_t positions, int32_t depth,
                       const int32_t *filter, const CornerCheckRule &rule)
{
    const double weight = rule.weight;
    const int32_t window = rule.window, tolerance = rule.tolerance, rangeAlong = rule.rangeAlong,
                  rangeInto = rule.rangeInto, fullDepthStart = rule.fullDepthStart,
                  minFilterDepth = rule.minFilterDepth, filterAreaThreshold = rule.filterAreaThreshold,
                  profileAreaThreshold = rule.profileAreaThreshold;
    if (depth < 1 || positions < 1 || (filterAreaThreshold < 1 && profileAreaThreshold < 1))
        return 1;
    if (pnHasChecked == nullptr || profile == nullptr || filter == nullptr)
        return wrongArg();
    // Shapes 1 and 2 get shallower away from the corner. Means at the start, middle and end that
    // rise by `tolerance` or more reject the profile before the search: with tolerance 3, a start
    // of 10 and a middle of 13 fail.
    if ((type == 1 || type == 2) && positions >= window && window > 0 && tolerance > 0) {
        const auto mean = [&](int32_t from) {
            int64_t s = 0;
            for (int32_t i = from; i < from + window; ++i)
                s += profile[i];
            return int32_t((s + window / 2) / window);
        };
        const int32_t f = mean(0), m = mean(std::max(0, positions / 2 - window / 2)), l = mean(positions - window);
        if (m >= f + tolerance || l >= m + tolerance || l >= f + tolerance)
            return 1;
    }
    int64_t h = 0;
    for (int32_t i = 0; i < positions; ++i)
        h += profile[i];
    // An empty profile cannot match, and h is a divisor below.
    if (h < 1)
        return 1;
    for (int32_t s = -rangeAlong; s <= rangeAlong; ++s)
        for (int32_t t = -rangeInto; t <= rangeInto; ++t) {
            int64_t overlap = 0, area = 0, excess = 0;
            for (int32_t i = 0; i < positions; ++i) {
                // The shift s moves the shape along the edge, t makes it deeper or shallower, and
                // the clamp keeps it within the measurable depth.
                const int32_t v = std::clamp(filter[i + s] + t, 0, depth), p = profile[i];
                overlap += std::min(p, v);
                area += v;
                // Darkness beyond the shape is a penalty, but not where the shape is shallower
                // than minFilterDepth, nor at full depth before fullDepthStart.
                if (p >= v && v >= minFilterDepth && (v < depth || i >= fullDepthStart))
                    excess += p - v;
            }
            const int64_t e = int64_t(weight * double(excess) + 0.5);
            if (e >= overlap)
                continue;
            // Overlap less penalty as rounded percentages of shape and profile. Overlap 900,
            // penalty 100 and both areas 1000 give 80 and 80. Needing both keeps a small profile
            // inside a big shape, or the reverse, from passing.
            const int64_t q = (overlap - e) * 100;
            const int64_t byFilter = area > 0 ? (q + area / 2) / area : 0;
            const int64_t byProfile = (q + h / 2) / h;
            if (byFilter >= filterAreaThreshold && byProfile >= profileAreaThreshold) {
                *pnHasChecked = 1;
                LVLOG(kLogDetail, "pnHasChecked[0] = %d\n", *pnHasChecked);
                return 1;
            }
        }
    LVLOG(kLogDetail, "pnHasChecked[0] = %d\n", *pnHasChecked);
    return 1;
}

// Paints each position with fillPixel down to its profile depth. With smoothing, the profile must
// have halfWindow writable entries on both sides, and these are overwritten.
int32_t cdcFillCornerOfImage(int32_t *profile, uint8_t *origin, int channels, int32_t width, int32_t height,
                             ptrdiff_t stepAlong, ptrdiff_t stepInto, int32_t positions, const uint8_t *fillPixel,
                             int32_t halfWindow)
{
    if (width < 1 || height < 1 || positions < 1)
        return 1;
    if (profile == nullptr || origin == nullptr || fillPixel == nullptr || channels < 1)
        return wrongArg();
    // Holds the raw depths when no smoothing is asked for, and otherwise receives the means, so
    // the sums keep reading unsmoothed values.
    std::vector<int32_t> depthOf(profile, profile + positions);
    if (halfWindow >= 1) {
        const int32_t b = halfWindow;
        std::fill(profile - b, profile, profile[0]);
        std::fill(profile + positions, profile + positions + b, profile[positions - 1]);
        for (int32_t i = 0; i < positions; ++i) {
            int64_t s = 0;
            for (int32_t k = i - b; k <= i + b; ++k)
                s += profile[k];
            // Rounded mean over 2b + 1 entries: with b = 1, depths 9, 6 and 0 give (15 + 1) / 3 =
            // 5.
            depthOf[size_t(i)] = int32_t((s + b) / (2 * b + 1));
        }
    }
    for (int32_t i = 0; i < std::min(positions, width); ++i) {
        uint8_t *p = origin + i * stepAlong;
        for (int32_t k = 0; k < std::min(depthOf[size_t(i)], height); ++k)
            std::copy(fillPixel, fillPixel + channels, p + k * stepInto);
    }
    return 1;
}

// Counts mask values of 0 and 1 in a triangle at each image corner and reports 1 as soon as one
// corner holds enough of them. The output is set to 0 even on bad arguments, provided its pointer
// is not null.
int32_t cdcDetectOutOfDocumentCorners(int32_t *DoCutCorner, const uint8_t *mask, int32_t width, int32_t height,
                                      int32_t bytesPerLine, int32_t cornerWidth, double ratio, int32_t cornerHeight)
{
    if (mask == nullptr || DoCutCorner == nullptr || width < 1 || height < 1 || bytesPerLine < 1) {
        if (DoCutCorner != nullptr)
            *DoCutCorner = 0;
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return kCdcBadValue;
    }
    *DoCutCorner = 0;
    const int32_t cw = rnd(1.1 * cornerWidth), ch = rnd(1.1 * cornerHeight);
    // The halving turns the rectangle into its triangle. A 100 by 100 corner with ratio 0.8 needs
    // 7760 >> 1 = 3880 pixels, counted in a triangle with sides of 110.
    const int32_t limit = rnd(ratio * 0.97 * cornerWidth * cornerHeight) >> 1;
    if (cw < 1 || ch < 1 || limit < 1)
        return 1;
    // Columns lost per row in 11-bit fixed point; the accumulator starts at 1024, one half, to
    // round. Equal sides give 2048, one column a row.
    const int32_t grow = rnd(double(cw) / ch * 2048);
    for (int corner = 0; corner < 4 && *DoCutCorner == 0; ++corner) {
        // Corners run top left, top right, bottom left, bottom right; bottom ones are read from
        // the last row upward, so the triangle's wide side lies on the image edge.
        const bool bottom = corner >= 2, right = corner % 2 == 1;
        int32_t count = 0, a = 1024;
        for (int32_t k = 0; k < ch && k < height; ++k, a += grow) {
            const uint8_t *row = mask + int64_t(bottom ? height - 1 - k : k) * bytesPerLine;
            int32_t from = 0, to;
            if (right) {
                // The clamps keep the row inside the mask when the triangle is wider than the
                // image.
                from = std::max(0, width - cw + (a >> 11));
                to = width;
            } else {
                to = std::clamp(cw - (a >> 11), 1, width);
            }
            for (int32_t x = from; x < to; ++x)
                count += row[x] <= 1 ? 1 : 0;
        }
        if (count >= limit)
            *DoCutCorner = 1;
    }
    LVLOG(kLogDetail, "DoCutCorner=%d\n", *DoCutCorner);
    return 1;
}
