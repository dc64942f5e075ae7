/*
 * colour_snap.cpp - the page change of background processing: background
 * pixels close to a detected colour take that colour's flat RGB, the
 * foreground is restored from the source. Decisions are taken once per
 * working pixel and reused for every page pixel that maps onto it.
 */
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour/background.h"
#include "colour/bgp_common.h"
#include "colour/work_buffer.h"
#include "frame/logger.h"

namespace {

// Each page pixel is routed by the mask: value 0 copies the source, any other value leads to a
// decision on the working pixel it maps to. positionTables precomputes these mappings, and
// bgpColorSnap walks the page with them, calling grayDecision or colourDecision when a new working
// pixel begins. Both return a table entry, with 0 for no snap. The flags row carries the outcome
// to the right and down to later page rows, so rows must be handled top to bottom and pixels left
// to right. A background pixel without a snap is not written, so out must already hold its bytes.
constexpr long kGuards = BGP_POSITION_GUARDS;

/* 0.8 in 16-bit fixed point. */
constexpr int64_t kFourFifths = 52429;

// Settings shared by every decision of one call. It refers to the caller's table and limits
// without owning them, so both must outlive it.
struct SnapContext {
    const BGPColorItem *table;
    long count;
    const BGPSnapLimits &limits;
    long ratioTolerance; /* I */
    long weak;           /* (strong + neutral) / 2 */
};

/* The entry a working gray value snaps to, or 0. */
long grayDecision(const SnapContext &c, int v, int label, const int32_t *tolerance)
{
    // A label from the grid is the starting choice, and another entry must come closer than four
    // fifths of the distance limit to replace it: with distance 20 it must lie below 16. The label
    // is not compared with count, so table entries up to 16 must be readable.
    long best = 0;
    int64_t limit = c.limits.distance;
    if (label >= 1 && label <= 16) {
        best = label;
        limit = c.limits.distance * kFourFifths / 65536;
    }
    for (long k = 1; k <= c.count; ++k) {
        const int64_t d = std::abs(v - c.table[k].LCC[0]);
        // The strict comparison keeps the lower entry on ties and shrinks the limit with each
        // closer match.
        if (d < limit) {
            limit = d;
            best = k;
        }
    }
    if (best == 0)
        return 0;
    const BGPColorItem &e = c.table[best];
    // The winner must still hold the value in its lightness range grown by the tolerance. If it
    // fails, the result is 0; the second nearest entry is not tried.
    return v >= e.lLCCRangeL[0] - tolerance[0] && v <= e.lLCCRangeH[0] + tolerance[0] ? best : 0;
}

// How far a chroma value lies from the midpoint 128, in per cent: 128 gives 0, 64 gives 50, and
// 255 gives 99 because 25500 / 128 is cut to 199.
int32_t chromaDistance(int32_t z) { return std::abs(100 * z / 128 - 100); }

/* The entry a working colour snaps to, or 0. */
long colourDecision(const SnapContext &c, const uint8_t rgb[3], int label, const int32_t *position)
{
    const BGPSnapLimits &lim = c.limits;
    const int32_t in[3] = {rgb[0], rgb[1], rgb[2]};
    int32_t lcc[3];
    RGBToLCC_32s(in, lcc);
    // The ratio of the two chroma planes in per cent, 100 when they are equal. A zero divisor gets
    // 9999, and p the matching 9899, so such a pixel counts as far from equal.
    const int32_t q = lcc[2] == 0 ? 9999 : 100 * lcc[1] / lcc[2];
    const int32_t p = lcc[2] == 0 ? 9899 : std::abs(100 - q);
    const int32_t s1 = chromaDistance(lcc[1]), s2 = chromaDistance(lcc[2]);
    int cls = 0;
    // Class 1 is clearly coloured, class 2 neutral, class 0 in between. Chroma values of 160 and
    // 160 are both 25 per cent off the midpoint yet give p = 0, so the first clause misses them;
    // the second takes them once both distances reach strong.
    if (((s1 >= c.weak || s2 >= c.weak) && p >= c.weak) || (s1 >= lim.strong && s2 >= lim.strong))
        cls = 1;
    else if (s1 <= lim.neutral && s2 <= lim.neutral && p <= lim.neutral)
        cls = 2;
    static constexpr int32_t zero[3] = {0, 0, 0};
    const bool labelled = label >= 1 && label <= 16;
    const int64_t wide = lim.distance + lim.border[1] + lim.border[2];
    long best = labelled ? label : 0;
    int64_t z = labelled ? wide * kFourFifths / 65536 : wide;
    // The labelled case is four fifths of the unlabelled one, since 209716 is 4 times kFourFifths:
    // with a ratio tolerance of 6 the limits are 8 and 10.
    int64_t ratioLimit = labelled ? (kFourFifths * c.ratioTolerance + 209716) / 65536 : c.ratioTolerance + 4;
    const int32_t *tol = position;
    bool found = false;
    for (long k = 1; k <= c.count; ++k) {
        const BGPColorItem &e = c.table[k];
        const int y = e.lFeatureType;
        const int64_t d = std::abs(lcc[0] - e.LCC[0]) + std::abs(lcc[1] - e.LCC[1]) + std::abs(lcc[2] - e.LCC[2]);
        const int64_t r = std::abs(static_cast<int64_t>(q) - e.lC1C2Ratio);
        // A colour is chosen only where the pixel's lightness lies in its
        // box grown by the position's tolerance, as the neutral colours and
        // gray pages are: a lighter paper of the same tint must not take a
        // pixel of shading that lies in the shading's own box and then
        // refuse it at the final test.
        const bool inLightness = lcc[0] >= e.lLCCRangeL[0] - position[0] && lcc[0] <= e.lLCCRangeH[0] + position[0];
        // A coloured pixel against a coloured entry: the chroma must lie in the entry's box
        // without any growth. An entry that fails here does not reach the fallback branch below,
        // because the outer test has already claimed it.
        if (y == 1 && cls == 1) {
            if (r <= c.ratioTolerance && lcc[1] >= e.lLCCRangeL[1] && lcc[1] <= e.lLCCRangeH[1] &&
                lcc[2] >= e.lLCCRangeL[2] && lcc[2] <= e.lLCCRangeH[2] && d < z + lim.inner[1] && inLightness) {
                // The match may be up to inner[1] farther than the best distance so far, so z
                // takes the minimum: with z = 10 a match at 12 can win, but z stays 10 and the
                // slack does not add up over the entries.
                z = std::min(z, d);
                best = k;
                found = true;
                tol = position;
                ratioLimit = std::min(ratioLimit, r);
            }
        } else if (y == 2 && cls == 2) {
            // Neutral against neutral skips the ratio test here, though the test at the end still
            // applies it. The final box check uses the border tolerance wherever the pixel lies.
            if (d < z + position[0] && inLightness) {
                z = std::min(z, d);
                best = k;
                found = true;
                tol = lim.border;
                ratioLimit = std::min(ratioLimit, r);
            }
        } else if (!found) {
            if (cls + y == 0 && d < z && r <= c.ratioTolerance) {
                z = d;
                best = k;
                tol = position;
                ratioLimit = std::min(ratioLimit, r);
            } else if (d < z + lim.inner[0] && (!labelled || cls == 0 || y == 0)) {
                // Classes 1 and 1 are taken by the first branch, so a sum of 2 here means one side
                // neutral and the other in between. Such a pair must fit the entry's box exactly,
                // hence the zero tolerance.
                if (cls + y == 2 && r <= lim.neutral) {
                    z = std::min(z, d);
                    best = k;
                    tol = zero;
                    ratioLimit = std::min(ratioLimit, r);
                } else if ((cls == 1 || cls == y) && r <= ratioLimit) {
                    best = k;
                    ratioLimit = r;
                    z = std::min(z, d);
                    tol = cls == y ? position : zero;
                }
            }
        }
    }
    if (best == 0)
        return 0;
    const BGPColorItem &e = c.table[best];
    // The choice, including an untouched label, must pass the box test in all three planes and
    // then the ratio test. A refusal gives 0 without going back to another entry.
    for (int ch = 0; ch < 3; ++ch)
        if (lcc[ch] < e.lLCCRangeL[ch] - tol[ch] || lcc[ch] > e.lLCCRangeH[ch] + tol[ch])
            return 0;
    return std::abs(static_cast<int64_t>(q) - e.lC1C2Ratio) <= c.ratioTolerance ? best : 0;
}

/* The snap's arguments in the order they are checked. */
bool validSnap(const BGPColorItem *table, const lv::ImageView &page, const lv::MutableImageView &out,
               const BGPSnapInputs &in)
{
    // Dividing by 8 alone would let 12 bits pass as one channel; keeping the odd depth in
    // bitsPerChannel makes the check below refuse it.
    const long bitsPerChannel = page.bitsPerPixel % 8 == 0 ? 8 : page.bitsPerPixel, channels = page.bitsPerPixel / 8;
    const long sequence = page.channelOrder, width = page.width, height = page.height;
    const long workChannels = in.work.bitsPerPixel / 8, workSequence = in.work.channelOrder;
    const long workWidth = in.work.width, workHeight = in.work.height;
    const long maskWidth = in.mask.width, labelWidth = in.labels.width;
    // Strides must cover a full row, which also rules out negative ones. Resolutions must be at
    // least 1 because the position tables are built from them.
    return !(bitsPerChannel != 8 || (channels != 1 && channels != 3 && channels != 4) || sequence < 0 || sequence > 5 ||
             (workChannels != 1 && workChannels != 3) || workSequence < 0 || workSequence > 1 || table == nullptr ||
             page.pixels == nullptr || out.pixels == nullptr || height < 1 || width < 1 ||
             page.stride < width * channels || out.stride < width * channels || page.xResolution < 1 ||
             page.yResolution < 1 || workWidth < 1 || workHeight < 1 || in.work.stride < workWidth * workChannels ||
             in.work.pixels == nullptr || in.work.xResolution < 1 || labelWidth < 1 || in.labels.height < 1 ||
             in.labels.stride < labelWidth || in.labels.pixels == nullptr || in.labels.xResolution < 1 ||
             maskWidth < 1 || in.mask.height < 1 || in.mask.stride < maskWidth || in.mask.pixels == nullptr ||
             in.mask.xResolution < 1 || in.mask.yResolution < 1);
}

/* Where each page pixel reads the working image, the mask and the label
 * grid (entry 0 at the first pixel), and a flag per column. */
struct SnapTables {
    // These point into the caller's work block, past the leading guard entries, and are valid as
    // long as that block lives.
    const int32_t *workColumn, *maskColumn, *labelColumn;
    const int32_t *workRow, *maskRow, *labelRow;
    uint8_t *flags;
};

/* The tables laid out in block (12 (width + height + 32) + width bytes). */
int positionTables(const lv::ImageView &page, const BGPSnapInputs &in, int32_t *block, SnapTables &t)
{
    const long width = page.width, height = page.height;
    const uint64_t columnWords = static_cast<uint64_t>(width) + 2 * kGuards;
    const uint64_t rowWords = static_cast<uint64_t>(height) + 2 * kGuards;
    int32_t *workColumn = block, *maskColumn = workColumn + columnWords, *labelColumn = maskColumn + columnWords;
    int32_t *workRow = labelColumn + columnWords, *maskRow = workRow + rowWords, *labelRow = maskRow + rowWords;
    int code = 1;
    // The first failure is kept in code and the remaining tables are skipped, so the caller must
    // check the result before using any table.
    const auto position = [&](int32_t *to, long targetRes, long sourceRes, long n, long m) {
        if (code >= 1)
            code = bgpGetPosition(to, targetRes, sourceRes, n, m, kGuards, BGP_POSITION_SHIFT);
    };
    position(workColumn, page.xResolution, in.work.xResolution, width, in.work.width);
    // The working image and the label grid use xResolution on both axes, which is why validSnap
    // does not check their yResolution. The mask has one for each axis.
    position(workRow, page.yResolution, in.work.xResolution, height, in.work.height);
    position(maskColumn, page.xResolution, in.mask.xResolution, width, in.mask.width);
    position(maskRow, page.yResolution, in.mask.yResolution, height, in.mask.height);
    position(labelColumn, page.xResolution, in.labels.xResolution, width, in.labels.width);
    position(labelRow, page.yResolution, in.labels.xResolution, height, in.labels.height);
    // The flags come last because bytes need no alignment, while the six tables before them hold
    // 32-bit entries.
    t = {workColumn + kGuards,
         maskColumn + kGuards,
         labelColumn + kGuards,
         workRow + kGuards,
         maskRow + kGuards,
         labelRow + kGuards,
         reinterpret_cast<uint8_t *>(labelRow + rowWords)};
    return code;
}

} // namespace

int bgpColorSnap(long count, const BGPColorItem *table, const lv::ImageView &page, float band,
                 const lv::MutableImageView &out, const BGPSnapInputs &in, const BGPSnapLimits &limits)
{
    const long channels = page.bitsPerPixel / 8, width = page.width, height = page.height;
    const uint8_t *source = page.pixels;
    uint8_t *destination = out.pixels;
    const long sourceBytesPerLine = page.stride, destinationBytesPerLine = out.stride;
    const long xResolution = page.xResolution, yResolution = page.yResolution;
    // The grids the snap reads besides the page.
    const uint8_t *work = in.work.pixels, *mask = in.mask.pixels, *labels = in.labels.pixels;
    const long workChannels = in.work.bitsPerPixel / 8;
    const long workBytesPerLine = in.work.stride, maskBytesPerLine = in.mask.stride;
    const long labelBytesPerLine = in.labels.stride;
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // The function name is spelled out because __func__ inside a lambda would name the lambda's
    // call operator.
    const auto leave = [](int code) {
        MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, "bgpColorSnap", code);
        return code;
    };
    // No colours means nothing to snap: this counts as success, before any argument is checked,
    // and leaves out untouched.
    if (count < 1)
        return leave(1);
    if (!validSnap(table, page, out, in))
        return leave(BGP_WRONG(__func__));
    std::array<int32_t, 4> order{};
    int code = bgpGetRGBChannelSequence(channels, page.channelOrder, order.data());
    if (code < 0)
        return leave(code);
    // Three 4-byte tables per axis make the factor 12, and 32 has to cover the four guard runs, so
    // kGuards may not exceed 8 here. A page of 1000 by 1500 takes 12 * 2532 + 1000 = 31384 bytes.
    const uint64_t bytes = static_cast<uint64_t>(width) + 12 * (static_cast<uint64_t>(width) + height + 32);
    lvcolour::WorkBuffer buffer(bytes, 1, true);
    if (!buffer) {
        MDBG(1, "", "", "[%s:%d] %s Error!! - Memory allocated. AllocatedSize=%u\n", __FILE_NAME__, __LINE__, __func__,
             static_cast<unsigned>(bytes));
        return leave(-9);
    }
    SnapTables t;
    code = positionTables(page, in, reinterpret_cast<int32_t *>(buffer.as()), t);
    if (code < 1)
        return leave(code);
    const int32_t *workColumn = t.workColumn, *maskColumn = t.maskColumn, *labelColumn = t.labelColumn;
    const int32_t *workRow = t.workRow, *maskRow = t.maskRow, *labelRow = t.labelRow;
    uint8_t *flags = t.flags;

    // Integer division adds one step of tolerance for every 3 that value lies below 17: a value of
    // 5 adds 4, and 17 adds nothing. The result is held at 0 or above.
    const long ratioTolerance = std::max(0L, limits.ratioBase + (17 - limits.value) / 3);
    const SnapContext context{table, count, limits, ratioTolerance, (limits.strong + limits.neutral) / 2};
    // The band is a length in the unit of the resolution, rounded to whole pixels: 0.1 at 300
    // pixels per unit gives 30 columns.
    const long columnBand = static_cast<long>(static_cast<float>(xResolution) * band + 0.5f);
    const long rowBand = static_cast<long>(static_cast<float>(yResolution) * band + 0.5f);
    const long pixel = channels;
    const auto copyPixel = [&](uint8_t *to, const uint8_t *from) {
        if (channels == 1) {
            to[0] = from[0];
        } else {
            // On a page with four channels, the byte that order[0..2] does not name is left as out
            // has it.
            to[order[0]] = from[order[0]];
            to[order[1]] = from[order[1]];
            to[order[2]] = from[order[2]];
        }
    };
    for (long y = 0; y < height; ++y) {
        const uint8_t *src = source + static_cast<int64_t>(y) * sourceBytesPerLine;
        uint8_t *dst = destination + static_cast<int64_t>(y) * destinationBytesPerLine;
        const uint8_t *maskLine = mask + static_cast<int64_t>(maskRow[y]) * maskBytesPerLine;
        // This row reads the same working row as the one above, so its flags still apply, along
        // with the label and border tolerance used then. The mask is looked up again, as its rows
        // may change at other places. Testing y > 0 first keeps above inside the image.
        if (y > 0 && workRow[y] == workRow[y - 1]) {
            const uint8_t *above = dst - destinationBytesPerLine;
            for (long x = 0; x < width; ++x) {
                if (maskLine[maskColumn[x]] == 0)
                    copyPixel(dst + x * pixel, src + x * pixel);
                else if (flags[x] == 255)
                    copyPixel(dst + x * pixel, above + x * pixel);
            }
            continue;
        }
        // Decisions of the previous working row must not leak into this one; foreground and
        // refused pixels rely on finding 0 here.
        std::memset(flags, 0, static_cast<size_t>(width));
        const uint8_t *workLine = work + static_cast<int64_t>(workRow[y]) * workBytesPerLine;
        const uint8_t *labelLine = labels + static_cast<int64_t>(labelRow[y]) * labelBytesPerLine;
        const bool borderRow = y < rowBand || y >= height - rowBand;
        for (long x = 0; x < width; ++x) {
            uint8_t *out = dst + x * pixel;
            if (maskLine[maskColumn[x]] == 0) {
                copyPixel(out, src + x * pixel);
                continue;
            }
            // Same working pixel as the left neighbour: its result is repeated from the output
            // already written. Testing x > 0 first matters, since flags[-1] would fall into the
            // label row table.
            if (x > 0 && workColumn[x] == workColumn[x - 1]) {
                if (flags[x - 1] == 255) {
                    flags[x] = 255;
                    copyPixel(out, out - pixel);
                }
                continue;
            }
            const int32_t *tolerance =
                borderRow || x < columnBand || x >= width - columnBand ? limits.border : limits.inner;
            const uint8_t *w = workLine + static_cast<int64_t>(workColumn[x]) * workChannels;
            const int label = labelLine[labelColumn[x]];
            // The working image's channel count picks the decision, while the page's channel count
            // picks how the colour is written, so the two may differ.
            const long best = workChannels == 1 ? grayDecision(context, w[0], label, tolerance)
                                                : colourDecision(context, w, label, tolerance);
            if (best == 0)
                continue;
            flags[x] = 255;
            const BGPColorItem &e = table[best];
            if (channels == 1) {
                out[0] = static_cast<uint8_t>(e.RGB[0] & 0xFF);
            } else {
                out[order[0]] = static_cast<uint8_t>(e.RGB[0] & 0xFF);
                out[order[1]] = static_cast<uint8_t>(e.RGB[1] & 0xFF);
                out[order[2]] = static_cast<uint8_t>(e.RGB[2] & 0xFF);
            }
        }
    }
    MDBG_IMG(6, destination, width, height, destinationBytesPerLine,
             channels == 1   ? 2
             : channels == 3 ? 4
                             : 0,
             static_cast<int>(xResolution), static_cast<int>(yResolution), "LVBGP_E_SnapImage.tif");
    return leave(1);
}
