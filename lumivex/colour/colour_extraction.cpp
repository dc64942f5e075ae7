/*
 * colour_extraction.cpp - colours of the analysis grid, one per round.
 * Each round smooths the histograms of the pixels still to assign, picks
 * the channel family (RGB or LCC) whose peaks separate best, marks the
 * candidates of its strongest peak, narrows the colour's LCC box on the
 * candidates (with the 2-D chroma histograms as a check), labels the
 * colour and tries to merge it into an earlier colour's group.
 */
#include "colour/colour_extraction.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "colour/bgp_common.h"
#include "colour/histogram_peaks.h"
#include "colour/work_buffer.h"
#include "colour/working_images.h"
#include "frame/logger.h"

namespace {

// Splits the pixels labelled 255 into at most one new colour per round and writes that colour's
// label into the map. bgpColorDetect prepares the 2-D histograms and raw counts once, then runs
// the steps of ExtractionRounds in a fixed order, since each builds on the selection, histograms
// or label left by the one before. A step returning false ends the rounds, and result tells a
// normal end (1) from a failure. When at least two colours were found, consolidate then drops
// small groups. bgpSetColor turns such a table, whose entries start at 1, into a list sorted by
// share.
constexpr long kBins = 256;
constexpr long kMargin = BGP_HISTOGRAM_MARGIN;
constexpr long kSide = BGP_HISTOGRAM_2D_SIDE;
// Colours are stored at the index of their label, starting at 1, so the highest label is one below
// the table size.
constexpr int kMaxLabel = BGP_COLOUR_TABLE - 1;

/* One histogram with its zero margins; bin 0 at data() + 32. */
struct Histogram {
    // 320 is 32 margin bins, 256 counted bins and 32 margin bins, so bins() may be indexed from
    // -32 to 287.
    std::array<int32_t, 320> block{};
    int32_t *bins() { return block.data() + 32; }
};

/* Three histograms, one per channel, addressed as a triple. */
struct Triple {
    std::array<Histogram, 3> h;
    // The pointers lead into this object. After one Triple is assigned to another, bins() must be
    // taken from the copy to work on the copy.
    std::array<int32_t *, 3> bins() { return {h[0].bins(), h[1].bins(), h[2].bins()}; }
};

int32_t roundedShare(double factor, long r) { return static_cast<int32_t>(std::floor(factor * r * r + 0.5)); }

// The quotient is truncated, so 2 of 3 gives 66. The 64-bit numerator leaves room for the factor
// 100 on large pixel counts.
int32_t ratioOf(int64_t num, int64_t den) { return den == 0 ? 9999 : static_cast<int32_t>(100 * num / den); }

// Both ends belong to the box: Val 120 with RangeL 5 and RangeH 8 admits 115 to 128.
bool inBox(const BGPCOIInfo &s, int c, int v) { return s.Val[c] - s.RangeL[c] <= v && v <= s.Val[c] + s.RangeH[c]; }

/* Raw counts of the rounds. Labels only ever change from 255 (still to
 * assign) to a new colour's label, so the pixels still to assign lose
 * exactly the new colour's counts, and a colour's counts stay as they were
 * once it is labelled: both are kept up to date instead of counted again
 * over the whole grid in every round. Planes: RGB, then LCC. */
struct RoundCounts {
    // The LCC planes follow directly after the RGB planes in use: they are planes 3 to 5 with
    // three channels, but plane 1 with one channel.
    uint32_t open[6][kBins];                      // label 255
    uint32_t fresh[6][kBins];                     // the colour labelled this round
    uint32_t candidates[3][kBins];                // LCC of the candidates (254)
    uint32_t colours[BGP_COLOUR_TABLE][3][kBins]; // LCC of each labelled colour
};

/* Peak analysis outputs of one histogram. */
struct Peak {
    // left and right are distances from position, not bin numbers; callers store them as the spans
    // below and above the peak.
    int32_t found = 0, peaks = 0, linked = 0, position = 0, left = 0, right = 0;
    int32_t valleySum = 0, links = 0, secondFlag = 0, secondPosition = 0, secondRatio = 0;
};

// out is cleared first, so nothing is carried over from an earlier search. target counts only when
// targeted is set. Pass first and last together: the flag that asks for them is derived from first
// alone.
int analyse(const int32_t *histogram, BGPPeakLevels levels, bool targeted, long target, Peak &out, bool second = false,
            int32_t *first = nullptr, int32_t *last = nullptr)
{
    out = Peak{};
    BGPPeakExtras extras;
    extras.valleySum = &out.valleySum;
    extras.links = &out.links;
    if (second) {
        extras.secondFlag = &out.secondFlag;
        extras.secondPosition = &out.secondPosition;
        extras.secondRatio = &out.secondRatio;
    }
    return bgpGetCOIInfo(
        histogram, kBins, levels, targeted ? 1 : 0, target, first != nullptr ? 1 : 0,
        {first, last, &out.found, &out.peaks, &out.linked, &out.position, &out.left, &out.right, extras});
}

/* Scaled, capped span of an LCC peak, widened at the first/last peak of the page. */
struct Spans {
    int32_t low, high;
};

Spans lccSpans(const BGPExtraction &p, const Peak &k, int c, const int32_t *first, const int32_t *last)
{
    // The span is capped first, then scaled, then widened. With a left span of 12, an extension of
    // 8 and a scale of 150, min gives 8 and scaling gives 12; at the first peak of the page the
    // result is 20. Capping after the scaling would give 8 and 16 instead.
    const long e = p.edgeExtension;
    Spans s{static_cast<int32_t>(p.rangeScale * std::min<long>(k.left, e) / 100),
            static_cast<int32_t>(p.rangeScale * std::min<long>(k.right, e) / 100)};
    if (k.position <= first[c])
        s.low += static_cast<int32_t>(e);
    if (k.position >= last[c])
        s.high += static_cast<int32_t>(e);
    return s;
}

/* Distance of a chroma value from neutral 128, in per cent. */
int32_t chromaDeviation(int32_t z)
{
    // Values from 128 up take the first form: 160 gives 16000 >> 7 = 125, so 25. Values below take
    // the second: 96 gives 9600 / 128 = 75, so also 25. Exactly 128 gives 0.
    const int32_t scaled = 100 * z;
    return scaled > 12799 ? (scaled >> 7) - 100 : 100 - scaled / 128;
}

void fillRecord(BGPColorItem &item, int label, int32_t count, int32_t total, const BGPCOIInfo &sel,
                const BGPExtraction &p, bool twoTone)
{
    item = BGPColorItem{};
    item.lValid = 1;
    item.lIndex = item.lColorIndex = label;
    // The share is relative to the pixels open at the start of the detection, not to those left in
    // this round, so the shares of different colours can be added and compared.
    item.lRegionSizeRatio = ratioOf(count, total);
    for (int c = 0; c < 3; ++c) {
        item.LCC[c] = sel.Val[c];
        // The recorded box may be wider than the one the pixels were labelled with, since each
        // span is raised to at least lccMinimum. Value 120 with spans 3 and 10 and a minimum of 6
        // gives 114 as inclusive lower and 131 as exclusive upper bound.
        item.lLCCRangeL[c] =
            static_cast<int32_t>(std::max<long>(0, sel.Val[c] - std::max<long>(sel.RangeL[c], p.lccMinimum[c])));
        item.lLCCRangeH[c] =
            static_cast<int32_t>(std::min<long>(256, sel.Val[c] + std::max<long>(sel.RangeH[c], p.lccMinimum[c]) + 1));
    }
    int32_t rgb[3];
    LCCToRGB_32s(item.LCC, rgb);
    // An LCC triple need not correspond to a displayable colour, so the converted values are
    // limited to a byte's range.
    for (int c = 0; c < 3; ++c)
        item.RGB[c] = std::clamp(rgb[c], 0, 255);
    item.lC1C2Ratio = ratioOf(item.LCC[1], item.LCC[2]);
    const int32_t d1 = chromaDeviation(item.LCC[1]), d2 = chromaDeviation(item.LCC[2]);
    const int32_t dr = std::abs(item.lC1C2Ratio - 100);
    // hw lies midway between the two levels. With levels 10 and 6 it is 8: chroma 160 and 128
    // deviate by 25 and 0 with a ratio of 125, so the first condition makes the colour chromatic.
    // Chroma 160 and 160 has ratio 100, which the first condition misses, and the second one
    // catches it. A two-tone colour can become neutral or weak but not chromatic.
    const long hw = (p.neutralLevel + p.ratioLevel) >> 1;
    if (!twoTone &&
        (((d1 >= hw || d2 >= hw) && dr >= p.neutralLevel) || (d1 >= p.neutralLevel && d2 >= p.neutralLevel)))
        item.lFeatureType = 1;
    else if (d1 < hw && d2 < hw && dr <= p.ratioLevel)
        item.lFeatureType = 2;
    else
        item.lFeatureType = 0;
}

/* Removes the groups whose share is below the grade; marks neutral heads weak when several remain. */
void consolidate(BGPColorItem *table, int32_t &n, long grade)
{
    // The grade is compared with the share of the whole group, so two merged colours of 4 and 3
    // per cent both survive a grade of 6 though neither would alone. A group goes completely or
    // not at all, which leaves no entry pointing at a removed head.
    for (int head = 1; head <= kMaxLabel; ++head) {
        int64_t sum = 0;
        bool present = false;
        for (int e = 1; e <= n; ++e)
            if (table[e].lColorIndex == head) {
                sum += table[e].lRegionSizeRatio;
                present = true;
            }
        if (!present || sum >= grade)
            continue;
        // Compacts in place: kept does not run ahead of e, so no unread entry is overwritten.
        // Entries move down but keep lIndex, so from here on the position in the table need not
        // equal the label in the map.
        int kept = 0;
        for (int e = 1; e <= n; ++e)
            if (table[e].lColorIndex != head)
                table[++kept] = table[e];
        for (int e = kept + 1; e <= n; ++e)
            table[e] = BGPColorItem{};
        n = kept;
    }
    int neutralHeads = 0;
    for (int e = 1; e <= n; ++e)
        if (table[e].lFeatureType == 2 && table[e].lIndex == table[e].lColorIndex)
            ++neutralHeads;
    // Affects the neutral members merged into a group too, not just the heads that were counted.
    if (neutralHeads > 1)
        for (int e = 1; e <= n; ++e)
            if (table[e].lFeatureType == 2)
                table[e].lFeatureType = 0;
}

} // namespace

// Relabels the pixels of sourceLabel that lie inside the selected box, all or nothing. When fewer
// than minimumCount qualify, the destination is put back and *count is 0 while the return value is
// still 1, so callers must test the count as well as the code. Source and destination may be the
// same map.
int bgpMarkTargetColor(uint8_t *const planes[3], long planeBytesPerLine, const lv::ImageView &from,
                       const lv::MutableImageView &to, const BGPMarkRequest &request, int32_t *count)
{
    const uint8_t *source = from.pixels;
    uint8_t *destination = to.pixels;
    const long width = from.width, height = from.height;
    const long sourceBytesPerLine = from.stride, destinationBytesPerLine = to.stride;
    const long copy = request.copy, ratio = request.ratio, ratioTarget = request.ratioTarget;
    const long ratioTolerance = request.ratioTolerance, minimumCount = request.minimumCount;
    const uint8_t sourceLabel = request.sourceLabel, newLabel = request.newLabel;
    const BGPCOIInfo *selection = request.selection;
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (source == nullptr || destination == nullptr || planes == nullptr || selection == nullptr || count == nullptr ||
        width < 1 || height < 1 || sourceBytesPerLine < width || planeBytesPerLine < width ||
        destinationBytesPerLine < width || minimumCount < 1 || planes[0] == nullptr || planes[1] == nullptr ||
        planes[2] == nullptr || selection->SelectChannel < 0 || selection->SelectChannel > 3) {
        if (count != nullptr)
            *count = 0;
        return BGP_WRONG(__func__);
    }
    const uint64_t bytes = static_cast<uint64_t>(height) * destinationBytesPerLine;
    lvcolour::WorkBuffer backup(bytes, 1);
    if (!backup) {
        *count = 0;
        return BGP_NO_MEMORY(__func__, bytes);
    }
    const BGPCOIInfo &s = *selection;
    const bool all = s.SelectChannel == 3;
    int64_t counted = 0;
    for (long j = 0; j < height; ++j) {
        const uint8_t *src = source + static_cast<int64_t>(j) * sourceBytesPerLine;
        uint8_t *dst = destination + static_cast<int64_t>(j) * destinationBytesPerLine;
        // The rows are not copied onto themselves, because memcpy must not be given overlapping
        // ranges.
        if (copy != 0 && src != dst)
            std::memcpy(dst, src, static_cast<size_t>(width));
        // Saved after the optional copy, so a rejected marking leaves the copied source in the
        // destination and not what was there before the call.
        std::memcpy(backup.as() + static_cast<int64_t>(j) * destinationBytesPerLine, dst, static_cast<size_t>(width));
        const int64_t row = static_cast<int64_t>(j) * planeBytesPerLine;
        for (long i = 0; i < width; ++i) {
            if (src[i] != sourceLabel)
                continue;
            // A pixel that already carries the new label counts towards the minimum without a box
            // test.
            if (dst[i] == newLabel) {
                ++counted;
                continue;
            }
            const int v0 = planes[0][row + i], v1 = planes[1][row + i], v2 = planes[2][row + i];
            bool inside;
            if (all) {
                inside = inBox(s, 0, v0) && inBox(s, 1, v1) && inBox(s, 2, v2);
                // The ratio narrows the full box further and does not apply to a single-channel
                // selection. Values 120 and 128 give 93, which a target of 100 with tolerance 10
                // accepts; a v2 of 0 gives 9999.
                if (inside && ratio != 0)
                    inside = std::labs(ratioTarget - ratioOf(v1, v2)) <= ratioTolerance;
            } else {
                const int v = s.SelectChannel == 0 ? v0 : s.SelectChannel == 1 ? v1 : v2;
                inside = inBox(s, s.SelectChannel, v);
            }
            if (inside) {
                dst[i] = newLabel;
                ++counted;
            }
        }
    }
    if (counted < minimumCount) {
        for (long j = 0; j < height; ++j)
            std::memcpy(destination + static_cast<int64_t>(j) * destinationBytesPerLine,
                        backup.as() + static_cast<int64_t>(j) * destinationBytesPerLine, static_cast<size_t>(width));
        counted = 0;
    }
    *count = static_cast<int32_t>(counted);
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

// Measures how much of a label's outline lies against the listed labels. touch counts its pixels
// with a listed neighbour above, below, left or right; border counts those next to any label other
// than 0 and their own, including 255. The map needs a spare row above and below and a spare
// column on both sides, because this function writes there.
int bgpColorMergeAreaRatio(uint8_t label, long listLength, const int32_t *list, uint8_t *labels, long width,
                           long height, long bytesPerLine, int32_t *touch, int32_t *border)
{
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    // An empty list is a valid request with nothing to touch, so it is answered before the other
    // arguments are checked.
    if (list == nullptr || listLength < 1) {
        if (touch != nullptr)
            *touch = 0;
        if (border != nullptr)
            *border = 0;
        return 1;
    }
    if (touch == nullptr || border == nullptr || labels == nullptr || width < 1 || height < 1 ||
        bytesPerLine < width + 2)
        return BGP_WRONG(__func__);
    std::array<bool, 256> inList{};
    for (long k = 0; k < std::min(listLength, 16L); ++k)
        if (list[k] >= 0 && list[k] <= 255)
            inList[static_cast<size_t>(list[k])] = true;
    const auto row = [&](long j) { return labels + static_cast<int64_t>(j) * bytesPerLine; };
    // The margin repeats the outermost pixels, so a pixel at the page edge sees its own label
    // outside and the edge does not count as a border. The two extra columns demanded above keep
    // the right margin of one row apart from the left margin of the next.
    std::memcpy(row(-1), row(0), static_cast<size_t>(width));
    std::memcpy(row(height), row(height - 1), static_cast<size_t>(width));
    for (long j = -1; j <= height; ++j) {
        row(j)[-1] = row(j)[0];
        row(j)[width] = row(j)[width - 1];
    }
    int32_t touching = 0, bordering = 0;
    for (long j = 0; j < height; ++j) {
        const uint8_t *up = row(j - 1), *here = row(j), *down = row(j + 1);
        for (long i = 0; i < width; ++i) {
            if (here[i] != label)
                continue;
            const uint8_t around[4] = {up[i], down[i], here[i - 1], here[i + 1]};
            bool borders = false;
            for (uint8_t v : around) {
                if (inList[v]) {
                    ++touching;
                    borders = true;
                    // One listed neighbour is enough, so a pixel counts at most once in each total
                    // and touching cannot exceed bordering.
                    break;
                }
                if (v != 0 && v != label)
                    borders = true;
            }
            if (borders)
                ++bordering;
        }
    }
    *touch = touching;
    *border = bordering;
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

// The test reads source and the write goes to destination, so one mask can control another.
// Destination pixels whose source differs from oldValue keep their content; passing the same mask
// twice replaces the value in place.
int bgpMaskFillValue(const uint8_t *source, uint8_t *destination, long width, long height, long sourceBytesPerLine,
                     long destinationBytesPerLine, uint8_t oldValue, uint8_t newValue)
{
    MDBG(6, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (source == nullptr || destination == nullptr || width < 1 || height < 1 || sourceBytesPerLine < width ||
        destinationBytesPerLine < width)
        return BGP_WRONG(__func__);
    for (long j = 0; j < height; ++j) {
        const uint8_t *s = source + static_cast<int64_t>(j) * sourceBytesPerLine;
        uint8_t *d = destination + static_cast<int64_t>(j) * destinationBytesPerLine;
        for (long i = 0; i < width; ++i)
            if (s[i] == oldValue)
                d[i] = newValue;
    }
    MDBG(6, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

int bgpSetColor(long entries, int32_t *outputCount, long mostOutputs, const BGPColorItem *table, BGPColorItem *outputs)
{
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    if (table == nullptr || outputCount == nullptr || outputs == nullptr) {
        if (outputCount != nullptr)
            *outputCount = 0;
        return BGP_WRONG(__func__);
    }
    // Entry 0 is skipped, and wanted does not exceed the number of entries, so the search below
    // finds an untaken entry in each pass.
    const long k = std::min<long>(entries, kMaxLabel);
    const long wanted = std::min(mostOutputs, k);
    std::array<bool, BGP_COLOUR_TABLE> taken{};
    int32_t written = 0;
    for (long o = 0; o < wanted; ++o) {
        long best = 0;
        // The strict comparison lets the lower entry win a tie: shares of 20, 45 and 20 come out
        // as entries 2, 1, 3. The table itself is left unsorted.
        for (long e = 1; e <= k; ++e)
            if (!taken[e] && (best == 0 || table[e].lRegionSizeRatio > table[best].lRegionSizeRatio))
                best = e;
        taken[best] = true;
        BGPColorItem &out = outputs[o];
        out = table[best];
        int32_t rgb[3];
        // RGB is derived again from LCC, so the reported colour follows the LCC values whatever
        // RGB the table entry held.
        LCCToRGB_32s(out.LCC, rgb);
        for (int c = 0; c < 3; ++c)
            out.RGB[c] = std::clamp(rgb[c], 0, 255);
        ++written;
    }
    *outputCount = written;
    MDBG(4, "", "", "[%s:%d] %s pnDstColorCount[0]=%d\n", __FILE_NAME__, __LINE__, __func__, written);
    MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, __func__, 1);
    return 1;
}

namespace {

/* Steps of bgpColorDetect's rounds and what they share. A step returns
 * false when the rounds end; a failure is then left in result. */
struct ExtractionRounds {
    // grid, params and raw are kept by reference and must outlive this object. The area levels
    // grow with the square of the resolution: at 100 dpi Lg is 50000, Li 20000 and Lo starts at
    // 15000 pixels.
    ExtractionRounds(const BGPPlanes &g, long planes, const BGPExtraction &params, BGPColorItem *colours,
                     int32_t pixels, uint8_t *marks, const std::array<int32_t *, 3> &histograms, RoundCounts &raw)
        : grid(g), channels(planes), p(params), table(colours), width(g.width), height(g.height),
          planeBytesPerLine(g.planeBytesPerLine), labelBytesPerLine(g.labelBytesPerLine), h(params.minimumSize),
          A(roundedShare(params.peakFactor, params.resolution)), B(roundedShare(params.baseFactor, params.resolution)),
          Lg(roundedShare(5, params.resolution)), Li(roundedShare(2, params.resolution)),
          pA(params.grade >= 6 ? 10 : 5), pB(params.grade >= 6 ? 10 : 0), t(std::clamp(params.mostColours, 1L, 16L)),
          u(std::clamp(params.mostLabels, 1L, 16L)), T(pixels), candidates(marks), block2D(histograms), counts(raw),
          planeCount(2 * planes), Lo(roundedShare(1.5, params.resolution)), M(pixels)
    {
        // The same plane order as in RoundCounts, so one counting call over countedPlanes fills
        // the RGB and LCC rows together.
        for (long c = 0; c < channels; ++c) {
            countedPlanes[c] = grid.rgb[c];
            countedPlanes[channels + c] = grid.lcc[c];
        }
    }

    const BGPPlanes &grid;
    long channels;
    const BGPExtraction &p;
    BGPColorItem *table;
    // Fixed for the call.
    long width, height, planeBytesPerLine, labelBytesPerLine;
    long h;         // pixels of the smallest colour
    int32_t A, B;   // peak height and base level
    int64_t Lg, Li; // levels of the pixels left
    // pA and pB are per cent of T, used by anotherRound: with a grade of 6 or more the limit is
    // 10, or 20 when many peaks are linked; below that it is 5 in both cases. t limits the groups
    // and u the labels.
    long pA, pB, t, u;
    int32_t T; // pixels to assign at the start
    uint8_t *candidates;
    std::array<int32_t *, 3> block2D;
    RoundCounts &counts;
    const uint8_t *countedPlanes[6] = {};
    long planeCount;
    // Carried from round to round.
    int64_t Lo, M;
    // n is the last label given; L - merged is the number of separate groups so far.
    int32_t n = 0, merged = 0;
    // Both start outside 0..255, so a channel whose outermost peaks are not known gets no widening
    // in lccSpans.
    int32_t first[3] = {-1, -1, -1}, last[3] = {256, 256, 256};
    Triple rgbHist, lccHist, labelHist, combined;
    int result = 1;
    // The round.
    long L = 0;
    // Set by smoothOpenCounts and used again by candidateBox, so the candidates are smoothed
    // exactly like the open pixels of the same round.
    long kLcc[3] = {};
    BGPCOIInfo selRgb{}, selLcc{};
    int32_t bestPeaks = 0, kStar = 0, alternative = -1, q = 0;
    bool isRgb = true, twoTone = false;

    bool fail(int code)
    {
        result = code;
        return false;
    }
    // The levels of a peak search; spans end at gaps where the caller asks.
    BGPPeakLevels levels() const
    {
        return {A, B, static_cast<int32_t>(h), 15, p.spansEndAtGaps};
    }
    bool smoothOpenCounts(long r);
    bool chooseFamily(long r);
    bool markCandidates();
    bool candidateBox();
    bool secondPeaks();
    bool check2D();
    bool labelColour();
    bool mergeColour();
    bool findMatch(long &match, bool &strong, long &weakBest);
    bool anotherRound() const;
};

/* The histograms of the pixels still to assign, smoothed more as the page empties. */
bool ExtractionRounds::smoothOpenCounts(long r)
{
    // Labels start at 1 while rounds start at 0. Label 0 cannot be given out, since the neighbour
    // test in bgpColorMergeAreaRatio ignores 0.
    L = r + 1;
    // Raises the limit once, in the third round, for the rest of the call: at 100 dpi from 15000
    // to 35000 pixels, so later rounds stop sooner.
    if (r == 2)
        Lo += Li;
    // k runs from 0 to 2. In the fourth round with fewer than Lg pixels left, it is 2, which gives
    // kernel 6 for RGB and lightness and 5 for both chroma channels.
    const long k = (M < Lg ? 1 : 0) + (r >= 3 ? 1 : 0);
    const long kRgb[3] = {4 + k, 4 + k, 4 + k};
    kLcc[0] = 4 + k;
    kLcc[1] = kLcc[2] = 3 + k;
    MDBG(5, "", "", "[%s:%d] %s Call bgpGetImageHistogram.\n", __FILE_NAME__, __LINE__, "bgpColorDetect");
    auto rgbBins = rgbHist.bins(), lccBins = lccHist.bins();
    int code = 1;
    for (long c = 0; c < channels && code >= 1; ++c) {
        code = bgpSmoothCounts(1, counts.open[c], rgbBins[c], kRgb[c], 1, 0);
        if (code >= 1)
            code = bgpSmoothCounts(1, counts.open[channels + c], lccBins[c], kLcc[c], 1, 0);
    }
    return code < 1 ? fail(code) : true;
}

/* Channel choice: the family and channel whose peaks separate best. */
bool ExtractionRounds::chooseFamily(long r)
{
    auto rgbBins = rgbHist.bins(), lccBins = lccHist.bins();
    selRgb = BGPCOIInfo{};
    selLcc = BGPCOIInfo{};
    for (BGPCOIInfo *s : {&selRgb, &selLcc}) {
        s->lSecondChannel[0] = s->lSecondChannel[1] = -1;
        s->SelectChannel = channels == 3 ? 3 : 0;
    }
    bestPeaks = 0;
    int32_t bestSeparation = 0, bestValley = 0;
    isRgb = true;
    int32_t kR = static_cast<int32_t>(p.linkedCap), kC = kR;
    int32_t rgbValley[3] = {0, 0, 0};
    for (int c = 0; c < channels; ++c) {
        for (int family = 0; family < 2; ++family) {
            Peak pk;
            // The outermost LCC peaks are taken in the first round, while all pixels are still
            // open. Later rounds keep them, so widening still refers to the ends of the page and
            // not to what is left of it.
            const int code = family == 0 ? analyse(rgbBins[c], levels(), false, 0, pk)
                                         : analyse(lccBins[c], levels(), false, 0, pk, false,
                                                   r == 0 ? &first[c] : nullptr, r == 0 ? &last[c] : nullptr);
            if (code < 1)
                return fail(code);
            // No peak in one of the channels is a normal end: result stays 1 and the colours found
            // so far remain.
            if (pk.found == 0 || pk.peaks < 1)
                return false;
            BGPCOIInfo &s = family == 0 ? selRgb : selLcc;
            const long cap = family == 0 ? p.rgbSpanCap : p.lccSpanCap[c];
            s.SelectChannel = c;
            s.Val[c] = pk.position;
            // Capped but not scaled: this box serves to pick candidates, and candidateBox replaces
            // the LCC spans afterwards.
            s.RangeL[c] = static_cast<int32_t>(std::min<long>(pk.left, cap));
            s.RangeH[c] = static_cast<int32_t>(std::min<long>(pk.right, cap));
            if (family == 0)
                rgbValley[c] = pk.valleySum;
            // A histogram needs at least as many peaks as the best so far, and then either more
            // unlinked peaks or a valley sum no greater. After 3 peaks with 1 linked, a histogram
            // of 3 peaks with none linked wins with separation 3 over 2, but one with 2 peaks
            // cannot. For each family the smallest linked count among its winners is kept and
            // later becomes kStar.
            if (pk.peaks >= bestPeaks && (pk.peaks - pk.linked > bestSeparation || pk.valleySum <= bestValley)) {
                isRgb = family == 0;
                bestPeaks = pk.peaks;
                bestSeparation = pk.peaks - pk.linked;
                bestValley = pk.valleySum;
                (family == 0 ? kR : kC) = std::min(pk.linked, family == 0 ? kR : kC);
            }
        }
    }
    kStar = std::max(isRgb ? kR : kC, 0);
    alternative = -1;
    if (isRgb) {
        bool balanced = true;
        // The full RGB box is used when no channel's valley sum falls below 60 per cent of the
        // winner's. With a winner of 50 the limit is 30, so sums of 50, 35 and 31 pass and 50, 35
        // and 20 do not.
        for (int c = 0; c < channels; ++c)
            balanced = balanced && rgbValley[c] >= 60 * bestValley / 100;
        if (balanced) {
            alternative = selRgb.SelectChannel;
            selRgb.SelectChannel = 3;
        }
    }
    // A gray page has one analysed channel; the others are filled with neutral chroma or the gray
    // value so that the selection is complete.
    if (channels == 1) {
        selLcc.Val[1] = selLcc.Val[2] = 128;
        selRgb.Val[1] = selRgb.Val[2] = selRgb.Val[0];
    }
    const BGPCOIInfo &s = isRgb ? selRgb : selLcc;
    const int shown = s.SelectChannel == 3 ? 3 : s.SelectChannel;
    MDBG(5, "", "", "[%s:%d] %s C-2.Get COI Info: IsRGB=%d, MaxCount=%d\n", __FILE_NAME__, __LINE__, "bgpColorDetect",
         isRgb ? 1 : 0, bestPeaks);
    MDBG(5, "", "", "[%s:%d] %s C-2.Get COI Info: %s - SelectChannel=%d\n", __FILE_NAME__, __LINE__, "bgpColorDetect",
         isRgb ? "RGB" : "LCC", s.SelectChannel);
    MDBG(5, "", "", "[%s:%d] %s C-2.Get COI Info: %s - Val=%d, RangeL=%d, RangeH=%d\n", __FILE_NAME__, __LINE__,
         "bgpColorDetect", isRgb ? "RGB" : "LCC", s.Val[shown], s.RangeL[shown], s.RangeH[shown]);
    return true;
}

/* Candidates of the chosen peak; a three-channel RGB box that takes too
 * few pixels falls back to its best single channel. */
bool ExtractionRounds::markCandidates()
{
    // candidates points past the margins, so clearing starts at the beginning of the block and
    // covers the margins too.
    std::memset(candidates - BGP_MAP_MARGIN * labelBytesPerLine - BGP_MAP_MARGIN, 0,
                static_cast<size_t>(height + 2 * BGP_MAP_MARGIN) * labelBytesPerLine);
    const lv::ImageView from{grid.labels, width, height, labelBytesPerLine};
    const lv::MutableImageView to{candidates, width, height, labelBytesPerLine};
    int32_t marked = 0;
    int code;
    // Runs at most twice, since alternative is used up by the retry. Each try copies the label map
    // afresh, so the second does not build on marks of the first.
    for (;;) {
        // 254 cannot be mistaken for a colour, whose labels end at 16, nor for an open pixel
        // (255). The marks go into a separate map; the labels stay unchanged until labelColour.
        const BGPMarkRequest mark{1, 255, 254, isRgb ? &selRgb : &selLcc, 0, 0, 0, h};
        code = bgpMarkTargetColor(isRgb ? grid.rgb : grid.lcc, planeBytesPerLine, from, to, mark, &marked);
        if (code < 1 || marked >= h || !isRgb || alternative < 0)
            break;
        selRgb.SelectChannel = alternative;
        alternative = -1;
    }
    if (code < 1)
        return fail(code);
    // Too few candidates end the rounds without an error.
    return marked >= h;
}

/* The LCC box of the candidates, with up to two second peaks kept for
 * the 2-D check. */
bool ExtractionRounds::candidateBox()
{
    auto lccBins = lccHist.bins();
    std::fill_n(&counts.candidates[0][0], 3 * kBins, 0U);
    const uint8_t *const *lccPlanes = grid.lcc;
    // Counts the candidates alone, so the peaks below describe one colour rather than the rest of
    // the page. The result replaces the open pixels' LCC histograms in lccHist, where secondPeaks
    // expects it.
    int code = bgpCountLabelPlanes(lccPlanes, channels, candidates, 254, counts.candidates, width, height,
                                   planeBytesPerLine, labelBytesPerLine);
    for (long c = 0; c < channels && code >= 1; ++c)
        code = bgpSmoothCounts(1, counts.candidates[c], lccBins[c], kLcc[c], 1, 0);
    if (code < 1)
        return fail(code);
    selLcc.SelectChannel = channels == 3 ? 3 : 0;
    selLcc.lSecondChannel[0] = selLcc.lSecondChannel[1] = -1;
    int32_t balance[2] = {0, 0};
    for (int c = 0; c < channels; ++c) {
        Peak pk;
        code = analyse(lccBins[c], levels(), false, 0, pk, true);
        if (code < 1)
            return fail(code);
        if (pk.found == 0 || pk.peaks < 1)
            return false;
        const Spans s = lccSpans(p, pk, c, first, last);
        selLcc.Val[c] = pk.position;
        selLcc.RangeL[c] = s.low;
        selLcc.RangeH[c] = s.high;
        MDBG(5, "", "", "[%s:%d] %s C-5.Get COI Info: LCC - ChNo=%d, MaxCount=%d\n", __FILE_NAME__, __LINE__,
             "bgpColorDetect", c, pk.peaks);
        MDBG(5, "", "", "[%s:%d] %s C-5.Get COI Info: LCC - Value=%d, RangeL=%d, RangeH=%d\n", __FILE_NAME__, __LINE__,
             "bgpColorDetect", pk.position, s.low, s.high);
        if (pk.secondFlag == 0)
            continue;
        // The closer the second ratio is to 100, the better the second peak ranks: 90 gives 10 and
        // 70 gives 30.
        const int32_t b = std::abs(100 - pk.secondRatio);
        // Keeps the two smallest balances in order. With 30, 10 and 20 in channels 0, 1 and 2,
        // channel 0 is first moved to slot 1 by channel 1 and then replaced there by channel 2.
        // The spans of the kept peaks are still unset at this point.
        if (selLcc.lSecondChannel[0] < 0 || b < balance[0]) {
            selLcc.lSecondChannel[1] = selLcc.lSecondChannel[0];
            selLcc.lSecondVal[1] = selLcc.lSecondVal[0];
            balance[1] = balance[0];
            selLcc.lSecondChannel[0] = c;
            selLcc.lSecondVal[0] = pk.secondPosition;
            balance[0] = b;
        } else if (selLcc.lSecondChannel[1] < 0 || b < balance[1]) {
            selLcc.lSecondChannel[1] = c;
            selLcc.lSecondVal[1] = pk.secondPosition;
            balance[1] = b;
        }
    }
    return true;
}

/* The boxes of the kept second peaks. */
bool ExtractionRounds::secondPeaks()
{
    if (channels == 1) {
        // check2D reads Val[1] as the band of the single channel, so it needs a value even though
        // no chroma was analysed.
        selLcc.Val[1] = selLcc.Val[2] = 128;
        return true;
    }
    auto lccBins = lccHist.bins();
    for (int slot = 0; slot < 2; ++slot) {
        const int32_t c = selLcc.lSecondChannel[slot];
        if (c < 0)
            continue;
        Peak pk;
        // Searches again around the stored position, because the first search gave only the place
        // of the second peak and not its spans.
        const int code = analyse(lccBins[c], levels(), true, selLcc.lSecondVal[slot], pk);
        if (code < 1)
            return fail(code);
        MDBG(5, "", "", "[%s:%d] %s C-5.Get COI Second Info: LCC - ChNo=%d, MaxCount=%d\n", __FILE_NAME__, __LINE__,
             "bgpColorDetect", c, pk.peaks);
        if (pk.found == 0 || pk.peaks < 1) {
            // A slot without a peak is closed, so check2D cannot switch to a box that was never
            // measured.
            selLcc.lSecondChannel[slot] = -1;
            continue;
        }
        const Spans s = lccSpans(p, pk, c, first, last);
        selLcc.lSecondVal[slot] = pk.position;
        selLcc.lSecondRangeL[slot] = s.low;
        selLcc.lSecondRangeH[slot] = s.high;
        MDBG(5, "", "", "[%s:%d] %s C-5.Get COI Second Info: LCC - Value=%d, RangeL=%d, RangeH=%d\n", __FILE_NAME__,
             __LINE__, "bgpColorDetect", pk.position, s.low, s.high);
    }
    return true;
}

/* 2-D check of each channel against its partner; a channel whose band
 * shows no peak takes a second peak of the same channels and the check
 * starts again. */
bool ExtractionRounds::check2D()
{
    // Lightness is checked against the first chroma channel in block 0; the two chroma channels
    // are checked against each other in block 1, once along each direction.
    constexpr int analysed[3] = {0, 1, 2}, band[3] = {1, 2, 1}, blockOf[3] = {0, 1, 1}, direction[3] = {1, 1, 0},
                  kernel2D[3] = {5, 2, 2};
    selLcc.lSecondCount = 0;
    for (int i = 0; i < channels; ++i) {
        const int ac = analysed[i], bc = band[i];
        const int32_t *origin = block2D[blockOf[i]] + kMargin * kSide + kMargin;
        int32_t hit = 0, left = 0, right = 0, links = 0;
        // The wider band is tried only when the narrow one shows no peak.
        for (long half = 1; half <= 2 && hit == 0; ++half) {
            const int code = bgpGetCOIInfo2D(
                origin, BGPBand{direction[i], selLcc.Val[ac], selLcc.Val[bc], half, kernel2D[i], p.lccSpanCap[ac]},
                levels(), &hit, &left, &right, &links);
            if (code < 1)
                return fail(code);
        }
        if (hit != 0) {
            // The spans measured in two dimensions replace those of candidateBox, including any
            // widening at the ends of the page. A channel without a hit keeps its earlier spans
            // when no second peak can stand in.
            selLcc.RangeL[i] = static_cast<int32_t>(p.rangeScale * left / 100);
            selLcc.RangeH[i] = static_cast<int32_t>(p.rangeScale * right / 100);
            if (i >= 1 && links > 0)
                ++selLcc.lSecondCount;
            continue;
        }
        for (int slot = 0; slot < 2; ++slot) {
            const int32_t sc = selLcc.lSecondChannel[slot];
            if (sc < 0 || (sc != ac && sc != bc))
                continue;
            // Changing one channel invalidates the checks already made against it, so the loop
            // restarts: i becomes -1 and the increment makes it 0. The slot is closed on use,
            // which limits the restarts to two and guarantees an end.
            selLcc.Val[sc] = selLcc.lSecondVal[slot];
            selLcc.RangeL[sc] = selLcc.lSecondRangeL[slot];
            selLcc.RangeH[sc] = selLcc.lSecondRangeH[slot];
            selLcc.lSecondChannel[slot] = -1;
            selLcc.lSecondCount = 0;
            i = -1;
            break;
        }
    }
    // Lightness does not add to the count, so this requires links in both chroma channels.
    // fillRecord then refuses to call the colour chromatic.
    twoTone = selLcc.lSecondCount > 1;
    return true;
}

/* The colour takes its label in the map, its counts and its record. */
bool ExtractionRounds::labelColour()
{
    q = 0;
    // Map and source are the same here and the label is taken from 255, not 254: any open pixel
    // inside the refined box joins the colour, whether it was a candidate or not.
    const lv::MutableImageView map{grid.labels, width, height, labelBytesPerLine};
    const BGPMarkRequest mark{0, 255, static_cast<uint8_t>(L), &selLcc, 0, 0, 0, h};
    int code = bgpMarkTargetColor(grid.lcc, planeBytesPerLine, map, map, mark, &q);
    if (code < 1)
        return fail(code);
    // bgpMarkTargetColor has already restored the map, so the table, the counts and M still agree
    // with it when the rounds end here.
    if (q < h)
        return false;
    std::fill_n(&counts.fresh[0][0], 6 * kBins, 0U);
    code = bgpCountLabelPlanes(countedPlanes, planeCount, grid.labels, static_cast<uint8_t>(L), counts.fresh, width,
                               height, planeBytesPerLine, labelBytesPerLine);
    if (code < 1)
        return fail(code);
    // The fresh pixels were all counted as open before, so the unsigned difference cannot fall
    // below zero. Skipping this step would let the next round find the same peak again.
    for (long k = 0; k < planeCount; ++k)
        for (long v = 0; v < kBins; ++v)
            counts.open[k][v] -= counts.fresh[k][v];
    for (long c = 0; c < channels; ++c)
        std::copy_n(counts.fresh[channels + c], kBins, counts.colours[L][c]);
    fillRecord(table[L], static_cast<int>(L), q, T, selLcc, p, twoTone);
    M -= q;
    n = static_cast<int32_t>(L);
    return true;
}

/* The earlier colour whose mixed histograms with this round's colour
 * show the fewest extra peaks (0: none), and how strong the match is. */
bool ExtractionRounds::findMatch(long &match, bool &strong, long &weakBest)
{
    const BGPColorItem &item = table[L];
    auto own = labelHist.bins();
    int code = 1;
    for (long c = 0; c < channels && code >= 1; ++c)
        code = bgpSmoothCounts(1, counts.colours[L][c], own[c], 0, 1, 0);
    if (code < 1)
        return fail(code);
    // The levels follow the size of the new colour and not the page: 20000 pixels give a peak
    // height of 1000 and a base of 400, so a small colour still shows its peak in the mixture.
    const int32_t peakHeight = static_cast<int32_t>(std::floor(0.05 * q)),
                  base = static_cast<int32_t>(std::floor(0.02 * q));
    long strongBest = 6;
    for (long j = 1; j < L; ++j) {
        // Starts each comparison from the new colour's own histogram; without the fresh copy, the
        // counts of earlier candidates would pile up. mixed is taken after the assignment so that
        // it points into the copy.
        combined = labelHist;
        auto mixed = combined.bins();
        const long mixKernels[3] = {3, 2, 2};
        for (long c = 0; c < channels && code >= 1; ++c)
            code = bgpSmoothCounts(0, counts.colours[j][c], mixed[c], mixKernels[c], 0, base);
        if (code < 1)
            return fail(code);
        long sumP = 0, sumK = 0, s = 0, kc = 0, p0 = 0, links0 = 0;
        bool all = true;
        for (int c = 0; c < channels; ++c) {
            Peak pk;
            code = analyse(mixed[c], {peakHeight, base, static_cast<int32_t>(h), 15, p.spansEndAtGaps}, false, 0, pk);
            if (code < 1)
                return fail(code);
            // One channel without a peak rules out this earlier colour, but not the others.
            if (pk.found == 0) {
                all = false;
                break;
            }
            sumP += pk.peaks;
            sumK += pk.linked;
            if (c == 0) {
                p0 = pk.peaks;
                links0 = pk.links;
            } else {
                // s counts the extra chroma peaks that are not linked to the main one. Peaks of 1,
                // 2 and 1 with one linked in the second channel give s = 0 and kc = 1, hence an
                // excess of 0 + 4 - 3 = 1 below.
                s += pk.peaks - 1 - pk.linked;
                kc += pk.linked;
            }
        }
        if (!all)
            continue;
        const BGPColorItem &other = table[j];
        int f;
        // f rates the lightness: 1 when its peaks are linked and the two boxes lie within the span
        // cap of each other, -1 when they are linked but further apart or when several peaks stand
        // unlinked, and 0 for a single peak.
        if (links0 > 0) {
            const bool near = other.LCC[0] < item.LCC[0] ? other.lLCCRangeH[0] >= item.lLCCRangeL[0] - p.lccSpanCap[0]
                                                         : other.lLCCRangeL[0] <= item.lLCCRangeH[0] + p.lccSpanCap[0];
            f = near ? 1 : -1;
        } else {
            f = p0 > 1 ? -1 : 0;
        }
        const long excess = s + sumP - channels;
        const bool ratioClose = std::abs(other.lC1C2Ratio - item.lC1C2Ratio) <= p.ratioTolerance;
        // Too many separate peaks normally mean two different colours. Two neutral ones of similar
        // lightness, at most 48 apart, may still match weakly; weakBest is not lowered for them,
        // so unless another candidate has lowered it, the contact test in mergeColour decides.
        if (s + sumP - sumK > channels + 1) {
            if (f == 1 && sumP - channels - 1 <= 1 && other.lFeatureType == 2 && item.lFeatureType == 2 &&
                other.LCC[0] >= item.lLCCRangeL[0] - p.edgeExtension &&
                other.LCC[0] <= item.lLCCRangeH[0] + p.edgeExtension && std::abs(other.LCC[0] - item.LCC[0]) <= 48) {
                match = j;
                strong = false;
            }
        } else if (excess <= weakBest) {
            // Linked chroma peaks need further evidence: similar chroma ratio and equal type, or
            // two very light colours. Without linked peaks, a lightness rating other than -1
            // suffices. Since the test above is <=, a later colour replaces an earlier one of
            // equal excess when weakBest was set to that value.
            if (kc > 0) {
                if ((ratioClose && other.lFeatureType == item.lFeatureType) ||
                    (s == 0 && f != 0 && other.LCC[0] > 227 && item.LCC[0] > 227)) {
                    match = j;
                    strongBest = excess;
                    strong = f == 1;
                }
            } else if (f != -1) {
                match = j;
                weakBest = excess;
                strong = false;
            }
        } else if (excess < strongBest && s == 0 && ratioClose) {
            match = j;
            strong = true;
            strongBest = excess;
        }
    }
    return true;
}

/* Merging into an earlier colour's group. */
bool ExtractionRounds::mergeColour()
{
    if (L < 2)
        return true;
    long match = 0, weakBest = 4;
    bool strong = false;
    if (!findMatch(match, strong, weakBest))
        return false;
    if (match == 0)
        return true;
    BGPColorItem &item = table[L];
    // Takes the head of the matched colour's group, not the match itself, so groups stay one level
    // deep and consolidate can find all members by one index.
    const int32_t group = table[match].lColorIndex;
    bool join = strong || weakBest <= 1;
    if (!join) {
        // Sixteen places suffice, because the list holds labels below L and L does not exceed 16.
        int32_t list[16];
        long length = 0;
        list[length++] = static_cast<int32_t>(match);
        for (long e = 1; e < L; ++e)
            if (e != match && table[e].lColorIndex == group)
                list[length++] = static_cast<int32_t>(e);
        int32_t touching = 0, bordering = 0;
        const int code = bgpColorMergeAreaRatio(static_cast<uint8_t>(L), length, list, grid.labels, width, height,
                                                labelBytesPerLine, &touching, &bordering);
        if (code < 1)
            return fail(code);
        // The new colour must have enough outline and share enough of it with the group. With
        // 10000 pixels, 1200 bordering and 500 touching, the shares are 0.42 and 0.12, so it
        // joins; with 400 touching, 0.33 is too little. The test on bordering comes first to avoid
        // a division by zero.
        join = bordering > 0 && q > 0 && static_cast<double>(touching) / bordering >= 0.35 &&
               static_cast<double>(bordering) / q >= 0.08;
    }
    if (join) {
        item.lColorIndex = group;
        ++merged;
    }
    return true;
}

/* Another round only while the rounds still separate colours and enough
 * of the page is left. */
bool ExtractionRounds::anotherRound() const
{
    // Stops when the peaks of the round do not exceed the linked count, or when a limit is
    // reached. The group limit t applies only after a merge; until then the label limit u decides.
    if (bestPeaks - kStar < 1 || (merged > 0 && L - merged >= t) || L >= u || L >= kMaxLabel)
        return false;
    // Both conditions must hold to stop: few pixels in absolute terms and a small share of the
    // start. At 100 dpi with a grade of 6, 14000 of 1000000 pixels is 1 per cent and ends the
    // rounds, while 14000 of 50000 is 28 per cent and does not.
    return !(M < Lo && T != 0 && 100 * M / T < pA + (kStar >= p.linkedLevel ? pB : 0));
}

} // namespace

// table must hold BGP_COLOUR_TABLE records, filled from entry 1. *pixelCount goes in as the number
// of pixels labelled 255 and comes back as the number left without a colour. The label map is
// changed in place and needs BGP_MAP_MARGIN spare rows and columns around it.
int bgpColorDetect(const BGPPlanes &grid, long channels, const BGPExtraction &p, int32_t *colourCount,
                   BGPColorItem *table, int32_t *pixelCount)
{
    MDBG(4, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, __func__);
    const auto leave = [&](int code) {
        MDBG(4, "", "", "[%s:%d] %s MSGOut: %d\n", __FILE_NAME__, __LINE__, "bgpColorDetect", code);
        return code;
    };
    const long h = p.minimumSize;
    // A smallest size below 1 means there is nothing to look for; this counts as success and
    // leaves *pixelCount as it was.
    if (h < 1) {
        MDBG(1, "", "", "[%s:%d] %s No detected color!!\n", __FILE_NAME__, __LINE__, __func__);
        if (colourCount != nullptr)
            *colourCount = 0;
        return leave(1);
    }
    const long width = grid.width, height = grid.height;
    const long planeBytesPerLine = grid.planeBytesPerLine, labelBytesPerLine = grid.labelBytesPerLine;
    if (colourCount == nullptr || grid.labels == nullptr || pixelCount == nullptr || table == nullptr ||
        (channels != 1 && channels != 3) || height < 1 || width < 1 || planeBytesPerLine < width ||
        labelBytesPerLine < width + 2 * BGP_MAP_MARGIN || p.rangeScale < 1 || p.resolution < 1 ||
        grid.rgb[0] == nullptr || grid.rgb[1] == nullptr || grid.rgb[2] == nullptr || grid.lcc[0] == nullptr ||
        grid.lcc[1] == nullptr || grid.lcc[2] == nullptr) {
        if (colourCount != nullptr)
            *colourCount = 0;
        return leave(BGP_WRONG(__func__));
    }
    const long margin = BGP_MAP_MARGIN;
    const uint64_t candidateBytes = static_cast<uint64_t>(height + 2 * margin) * labelBytesPerLine;
    lvcolour::WorkBuffer candidateBlock(candidateBytes, 1);
    lvcolour::WorkBuffer histograms2D(3 * kSide * kSide, sizeof(int32_t));
    if (!candidateBlock || !histograms2D) {
        *colourCount = 0;
        return leave(BGP_NO_MEMORY(__func__, candidateBlock ? 3 * kSide * kSide * 4 : candidateBytes));
    }
    const std::array<int32_t *, 3> block2D = {histograms2D.as<int32_t>(), histograms2D.as<int32_t>() + kSide * kSide,
                                              histograms2D.as<int32_t>() + 2 * kSide * kSide};
    MDBG(5, "", "", "[%s:%d] %s Call bgpGetHistogram_2D.\n", __FILE_NAME__, __LINE__, __func__);
    // Built once, before any colour is labelled, so check2D sees all pixels of the page in every
    // round and not just the open ones. The order of the pairs must agree with the block table in
    // check2D.
    constexpr long pairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    for (long c = 0; c < channels; ++c) {
        const int code = bgpGetHistogram_2D(pairs[c][0], pairs[c][1], block2D[c], grid.lcc, grid.labels, width, height,
                                            planeBytesPerLine, labelBytesPerLine);
        if (code < 1) {
            *colourCount = 0;
            return leave(code);
        }
    }
    lvcolour::WorkBuffer countBlock(1, sizeof(RoundCounts), true);
    if (!countBlock) {
        *colourCount = 0;
        return leave(BGP_NO_MEMORY(__func__, sizeof(RoundCounts)));
    }
    ExtractionRounds s(grid, channels, p, table, *pixelCount, candidateBlock.as() + margin * labelBytesPerLine + margin,
                       block2D, *countBlock.as<RoundCounts>());
    // The single full count of open pixels; from here on labelColour keeps it current by
    // subtraction, so the map must hold no colour labels that the counts do not know of.
    s.result = bgpCountLabelPlanes(s.countedPlanes, s.planeCount, grid.labels, 255, s.counts.open, width, height,
                                   planeBytesPerLine, labelBytesPerLine);
    for (long r = 0; s.result == 1; ++r) {
        // The order is part of the method: && stops at the first step that returns false, and each
        // later step relies on what the earlier ones stored for this round.
        if (!s.smoothOpenCounts(r) || !s.chooseFamily(r) || !s.markCandidates() || !s.candidateBox() ||
            !s.secondPeaks() || !s.check2D() || !s.labelColour() || !s.mergeColour() || !s.anotherRound())
            break;
    }
    // A single colour is kept however small its share. Removing groups does not change M, so
    // pixels of a dropped colour do not return to *pixelCount.
    if (s.result == 1 && s.n >= 2)
        consolidate(table, s.n, p.grade);
    *colourCount = s.n;
    *pixelCount = static_cast<int32_t>(s.M);
    MDBG(4, "", "", "[%s:%d] %s pnBGPColorCount[0]=%d\n", __FILE_NAME__, __LINE__, __func__, s.n);
    MDBG(4, "", "", "[%s:%d] %s pnBGTotalAmount[0]=%d\n", __FILE_NAME__, __LINE__, __func__, *pixelCount);
    return leave(s.result);
}
