/*
 * auto_dropout_choice.cpp - the decisions of the automatic colour dropout
 * (see auto_dropout.h): thresholds from the request, the paper colour and
 * its chroma, the records that are only the paper in another light, the
 * colour family of each record and the colours to drop.
 */
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "colour/auto_dropout.h"

namespace lvcolour::autodrop {

namespace {

// Turns numbers measured on the page into the decisions of a dropout. Paper channels become a
// Paper, neutralise uses it to turn detected records that are only a shade of the paper into gray
// ones, and chooseColours then tags the remaining records, settles on one family and fills a
// Choice. The order matters: neutralise rewrites the records in place, and the dominance it
// returns tells chooseColours which family is the paper's own. When no detected record fits the
// family, its fixed shades stand in. The functions share no changing state; what passes between
// them is in the arguments.
constexpr int kUnsetKeepLabel = 254;

/* Fixed shades per family, in the order they are dropped. */
constexpr DropColour kShades[3][5] = {
    {{255, 29, 19}, {226, 158, 143}, {162, 44, 31}, {192, 59, 40}, {120, 20, 15}},
    {{10, 80, 10}, {47, 120, 30}, {30, 160, 40}, {30, 100, 35}, {190, 200, 25}},
    {{100, 170, 180}, {10, 41, 110}, {34, 106, 168}, {8, 30, 80}, {19, 70, 140}},
};
constexpr DropColour kKeep[3] = {{0, 0, 0}, {10, 0, 30}, {10, 30, 0}};

bool within(int64_t v, int64_t lo, int64_t hi) { return v >= lo && v <= hi; }

/* Largest pairwise difference of the three channels. */
int spread(const uint8_t c[3])
{
    return std::max({std::abs(c[0] - c[1]), std::abs(c[1] - c[2]), std::abs(c[2] - c[0])});
}

bool chromaticPaper(const Paper &p)
{
    return std::abs(p.r - p.g) > 20 || std::abs(p.g - p.b) > 20 || std::abs(p.b - p.r) > 20;
}

bool isPaper(const uint8_t c[3], const Paper &p) { return c[0] == p.r && c[1] == p.g && c[2] == p.b; }

/* Channel of a family tag: 0 red, 1 green, 2 blue. */
int channelOf(int tag) { return tag - 3; }

/* Records tagged with the family, at most five, by two searches. */
int selectFamily(int tag, const BGPDetectedColor *records, int count, DropColour *drops)
{
    // Tags 3, 4 and 5 index RGB directly, so another tag would read outside the array.
    const int c = channelOf(tag);
    int n = 0;
    for (int i = 0; i < count && n < 5; ++i) {
        const BGPDetectedColor &r = records[i];
        if (r.lFeatureType == tag && r.RGB[c] > 79 && r.lRegionSizeRatio > 1)
            drops[n++] = {r.RGB[0], r.RGB[1], r.RGB[2]};
    }
    if (n > 0)
        return n;
    // Runs only when the strict search found nothing. The floor falls from 80 to 60, and a record
    // whose channel leads both others, by more than 20 over at least one, is taken whatever its
    // tag or size: (100, 95, 70) counts as red because 100 - 70 is 30.
    for (int i = 0; i < count && n < 5; ++i) {
        const BGPDetectedColor &r = records[i];
        const int v = r.RGB[c], a = r.RGB[(c + 1) % 3], b = r.RGB[(c + 2) % 3];
        const bool tagged = r.lFeatureType == tag && v > 59 && r.lRegionSizeRatio > 1;
        const bool leading = v > a && v > b && (v - a > 20 || v - b > 20);
        if (tagged || leading)
            drops[n++] = {r.RGB[0], r.RGB[1], r.RGB[2]};
    }
    return n;
}

/* Selection of a family from detected records, or its fixed shades. */
Choice familyChoice(int tag, const BGPDetectedColor *records, int count, bool twoPasses)
{
    Choice c;
    c.familyTag = tag;
    c.keep = familyKeep(tag);
    c.count = count > 0 ? selectFamily(tag, records, count, c.drops) : 0;
    // Fixed shades always go in one pass: the return leaves twoPasses false whatever the caller
    // asked for.
    if (c.count == 0) {
        std::copy(familyShades(tag), familyShades(tag) + 5, c.drops);
        c.count = 5;
        return c;
    }
    c.twoPasses = twoPasses;
    return c;
}

} // namespace

Sensitivity sensitivityOf(int dropThreshold)
{
    Sensitivity s;
    s.t = std::clamp(dropThreshold, 0, 20);
    // The two slopes meet without a jump: t 10 gives 20, t 11 gives 19, and t 20 still gives 1, so
    // the dynamic threshold never reaches 0.
    s.dyThreshold = s.t <= 10 ? 30 - s.t : 41 - 2 * s.t;
    // Above 10 the step grows at less than half the pace: t 11 gives 11, t 20 gives 11 + 4 = 15.
    s.s = s.t <= 10 ? s.t : 11 + static_cast<int>((s.t - 11) * 0.45);
    return s;
}

int reductionFactor(uint32_t width, uint32_t height)
{
    // The shorter side is brought to 300 pixels or a little more: 2480 x 3508 gives 8. From 6300
    // pixels on, the factor is a flat 10.
    const uint32_t f = std::min(width, height) / 300;
    if (f == 0)
        return 1;
    return f > 20 ? 10 : static_cast<int>(f);
}

int infraredLevel(const uint32_t histogram[256])
{
    // Looks for the gap above the middle of the histogram. The first choice is the end of ten
    // levels in a row with fewer than 10 pixels each, so 138 at the earliest; without such a run
    // it is the first level from 128 on with fewer than 20 pixels, or 0 when there is none.
    if (histogram[128] < 10)
        return 128;
    int t0 = 0;
    for (int i = 128; i < 256; ++i)
        if (histogram[i] < 20) {
            t0 = i;
            break;
        }
    int run = 0;
    for (int i = 129; i < 256; ++i) {
        run = histogram[i] < 10 ? run + 1 : 0;
        if (run == 10)
            return i;
    }
    return t0;
}

Paper paperOf(int r, int g, int b)
{
    Paper p;
    p.r = r;
    p.g = g;
    p.b = b;
    p.c1 = ((r - b) >> 1) + 128;
    p.c2 = ((2 * g - r - b) >> 2) + 128;
    const int den = 2 * g - r - b;
    // Ratio of the two chroma offsets before rounding, the same quantity neutralise computes for a
    // record. Paper (250, 240, 200) gives 2 * 50 / 30, about 3.33. With a zero denominator the
    // numerator alone is used, which avoids a division by zero.
    p.slope = den != 0 ? std::fabs(2.0 * (r - b) / den) : std::fabs(2.0 * (r - b));
    return p;
}

int dominanceOf(const Paper &p)
{
    const auto leads = [](int v, int a, int b) {
        return v > a && v > b && std::abs(v - a) > 20 && std::abs(v - b) > 20;
    };
    if (leads(p.r, p.g, p.b))
        return 1;
    if (leads(p.g, p.r, p.b))
        return 2;
    if (leads(p.b, p.r, p.g))
        return 3;
    return 0;
}

// Dark here also covers strongly coloured light paper. Red and green both under 150 is enough;
// with both light, blue must be under 150 and more than 50 from each of them, so a yellow (240,
// 220, 120) counts as dark.
bool darkPaper(const Paper &p)
{
    const auto apart = [](int v, int a, int b) { return std::abs(v - a) > 50 && std::abs(v - b) > 50; };
    const bool lightR = p.r >= 150, lightG = p.g >= 150;
    if (!lightR && !lightG)
        return true;
    if (lightR != lightG)
        return p.b < 150 || (!lightR && apart(p.r, p.g, p.b)) || (!lightG && apart(p.g, p.r, p.b));
    return p.b < 150 && apart(p.b, p.r, p.g);
}

int blackLineDistance(const uint8_t c[3], const Paper &p)
{
    const double k[3] = {double(p.r), double(p.g), double(p.b)};
    const double d[3] = {c[0] - k[0], c[1] - k[1], c[2] - k[2]};
    const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
    if (dd == 0)
        return 0;
    // t gives the point of the line nearest to black, and u below is the vector from that point to
    // black. Its length is the distance: paper (200, 200, 200) and colour (200, 0, 0) give t 1, u
    // (-200, 0, 0) and the result 200.
    const double t = -(d[0] * k[0] + d[1] * k[1] + d[2] * k[2]) / dd;
    double u[3];
    for (int i = 0; i < 3; ++i)
        u[i] = -k[i] - t * d[i];
    const double len = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
    if (len == 0)
        return 0;
    int64_t dot = 0;
    // u is perpendicular to the line, so projecting the paper onto its unit vector gives the
    // distance again, here in integers scaled by 1024.
    for (int i = 0; i < 3; ++i)
        dot += static_cast<int64_t>(u[i] / len * 1024.0) * static_cast<int64_t>(k[i]);
    return static_cast<int>(std::llabs(dot >> 10));
}

void makeAchromatic(BGPDetectedColor &r)
{
    const auto mean = static_cast<uint8_t>((r.RGB[0] + r.RGB[1] + r.RGB[2]) / 3.0);
    r.RGB[0] = r.RGB[1] = r.RGB[2] = mean;
    // Chroma 128 and ratio 100 lie inside the neutral ranges of chooseColours, and equal channels
    // keep type 2 there, so a rewritten record is never tagged with a family.
    r.LCC[1] = r.LCC[2] = 128;
    r.lFeatureType = 2;
    r.lC1C2Ratio = 100;
}

int neutralise(BGPDetectedColor *records, int count, const Paper &p)
{
    if (!chromaticPaper(p))
        return 0;
    const int dominance = dominanceOf(p);
    if (count == 0)
        return dominance;
    const bool dark = darkPaper(p);
    for (int i = 0; i < count; ++i) {
        BGPDetectedColor &r = records[i];
        // Light paper may miss the record's chroma range by 2 on either side; dark paper must fall
        // inside it.
        const int margin = dark ? 0 : 2;
        const bool paperChroma = within(p.c1, r.lLCCRangeL[1] - margin, r.lLCCRangeH[1] + margin) &&
                                 within(p.c2, r.lLCCRangeL[2] - margin, r.lLCCRangeH[2] + margin);
        bool rewrite = paperChroma;
        // On dark paper, a record of low lightness with little spread also counts as paper when
        // its chroma ratio is within 2 of the paper's slope.
        if (dark && !rewrite && r.LCC[0] <= 125) {
            const double c1 = double(r.LCC[1] - 128), c2 = double(r.LCC[2] - 128);
            const double ratio = r.LCC[2] != 128 ? std::fabs(c1 / c2) : std::fabs(c1);
            rewrite = ratio > p.slope - 2 && ratio < p.slope + 2 && spread(r.RGB) <= 49;
        }
        // A colour whose line through the paper passes close to black is a darker or lighter tone
        // of that paper.
        if (!rewrite)
            rewrite = isPaper(r.RGB, p) || blackLineDistance(r.RGB, p) < 30;
        if (rewrite)
            makeAchromatic(r);
    }
    // 4 matches no family channel in chooseColours, so on dark paper no family is suppressed there
    // as the paper's own.
    return dark ? 4 : dominance;
}

const DropColour *familyShades(int tag) { return kShades[channelOf(tag)]; }

DropColour familyKeep(int tag) { return tag >= 3 && tag <= 5 ? kKeep[channelOf(tag)] : DropColour{0, 0, 0}; }

Choice fixedChoice(int tag) { return familyChoice(tag, nullptr, 0, false); }

Choice chooseColours(int mode, int quality, BGPDetectedColor *records, int count, const Paper &paper, int dominance)
{
    int keepLabel = kUnsetKeepLabel;
    int firstTag = 0, ratioOfSix = 0;
    int64_t sums[3] = {0, 0, 0};
    const bool classify = count > 0 && records[0].lRegionSizeRatio >= 2;
    // Stops at the first record with a ratio under 2, so the records need to come largest first;
    // later ones keep the type they arrived with.
    for (int i = 0; classify && i < count && records[i].lRegionSizeRatio >= 2; ++i) {
        BGPDetectedColor &r = records[i];
        const uint8_t red = r.RGB[0], green = r.RGB[1], blue = r.RGB[2];
        const bool neutral = within(r.LCC[1], 121, 145) && within(r.LCC[2], 121, 145) && within(r.lC1C2Ratio, 93, 109);
        bool byChroma = false;
        if (neutral) {
            const bool likePaper =
                std::abs(red - paper.r) < 20 && std::abs(green - paper.g) < 20 && std::abs(blue - paper.b) < 20;
            // The first light neutral record that differs from the paper and does not cover most
            // of the page gives the label to keep; later ones do not replace it.
            if (keepLabel == kUnsetKeepLabel && r.lRegionSizeRatio < 80 && !likePaper && green >= 160 &&
                spread(r.RGB) <= 20)
                keepLabel = static_cast<int>(r.lIndex);
            if (spread(r.RGB) <= 19)
                r.lFeatureType = r.lFeatureType == 2 ? 2 : 0;
            else if (red >= green && red >= blue && red >= 60)
                r.lFeatureType = 3;
            else if (green >= red && green >= blue && green >= 60)
                r.lFeatureType = 4;
            else if (blue >= red && blue >= green && blue >= 60)
                r.lFeatureType = 5;
            else
                r.lFeatureType = 0;
        } else {
            byChroma = true;
            struct Family {
                int channel, tag;
                int64_t c1lo, c1hi, c2lo, c2hi;
            };
            // Green and blue overlap at c1 83..118 and c2 136..143, and the first match wins: c1
            // 100 with c2 140 is green if its green channel reaches 60, otherwise blue is tried.
            static constexpr Family kFamilies[3] = {
                {0, 3, 143, 250, 16, 130}, {1, 4, 83, 210, 136, 194}, {2, 5, 1, 118, 47, 143}};
            bool matched = false;
            for (const Family &f : kFamilies) {
                if (r.RGB[f.channel] >= 60 && within(r.LCC[1], f.c1lo, f.c1hi) && within(r.LCC[2], f.c2lo, f.c2hi)) {
                    // A record in the paper's own family is turned gray instead of tagged, so that
                    // the paper's hue is not chosen for dropping.
                    if (dominance == f.channel + 1)
                        makeAchromatic(r);
                    else
                        r.lFeatureType = f.tag;
                    matched = true;
                    break;
                }
            }
            // A very dark record that fits no family keeps its earlier type instead of becoming 6.
            if (!matched && !(red < 60 && green < 80 && blue < 80))
                r.lFeatureType = 6;
        }
        const int64_t tag = r.lFeatureType;
        if (tag < 3 || tag > 6 || (!byChroma && tag == 6))
            continue;
        if (firstTag == 0) {
            firstTag = static_cast<int>(tag);
            // A leading 6 gives way to a later family record at most 4 smaller in ratio: after a 6
            // with ratio 10, a red record with 6 takes over, one with 5 does not.
            if (tag == 6)
                ratioOfSix = static_cast<int>(r.lRegionSizeRatio);
        } else if (firstTag == 6 && byChroma && tag <= 5 && r.lRegionSizeRatio >= ratioOfSix - 4) {
            firstTag = static_cast<int>(tag);
        }
        if (mode == 5 && tag <= 5)
            sums[tag - 3] += r.lRegionSizeRatio;
    }

    Choice c;
    if (mode >= 1 && mode <= 3) {
        // Modes 1..3 map to tags 3..5 and ignore the families found above; the classification
        // still supplies the tags and the keep label.
        c = familyChoice(mode + 2, records, count, true);
    } else if (firstTag == 0) {
        c.plainStretch = true;
    } else if (firstTag == 6) {
        for (int i = 0; i < count; ++i)
            if (records[i].lFeatureType == 6 && records[i].lRegionSizeRatio > 1) {
                c.drops[0] = {records[i].RGB[0], records[i].RGB[1], records[i].RGB[2]};
                c.count = 1;
                break;
            }
        c.familyTag = 6;
        c.twoPasses = quality == 0;
        if (c.count == 0) // the record that set the tag always qualifies
            c.plainStretch = true;
    } else {
        // The family with the strictly largest total wins, even over the one seen first: one red
        // record of 10 loses to blue records of 6 and 5. On a tie for the lead the first tag
        // stays.
        int tag = firstTag;
        if (sums[0] > sums[1] && sums[0] > sums[2])
            tag = 3;
        else if (sums[1] > sums[0] && sums[1] > sums[2])
            tag = 4;
        else if (sums[2] > sums[0] && sums[2] > sums[1])
            tag = 5;
        c = familyChoice(tag, records, count, quality == 0);
    }
    // Set last because the branches above may replace the whole of c.
    c.keepLabel = keepLabel;
    return c;
}

WorkingSize workingSizeAt300(uint32_t pixel, uint32_t line, uint16_t xRes, uint16_t yRes)
{
    WorkingSize s;
    const uint64_t row = (uint64_t{pixel} + 7) / 8;
    // Rounding is done on bytes, so the width can exceed the scaled page: 2401 pixels at 600 dpi
    // are 301 bytes, then 151, giving 1208 pixels. Both resolutions must be nonzero.
    s.rowBytes = static_cast<uint32_t>(std::ceil(static_cast<double>(row) / (xRes / 300.0)));
    s.width = 8 * s.rowBytes;
    s.height = static_cast<uint32_t>(std::ceil(line / (yRes / 300.0)));
    return s;
}

void stretchToPaper(uint8_t *plane, uint64_t pixels, const Paper &paper)
{
    const int th = std::max({paper.r, paper.g, paper.b}) - 20;
    // Paper with no channel above 20 leaves no range to stretch, and the division below needs a
    // positive th.
    if (th <= 0) {
        std::fill(plane, plane + pixels, uint8_t{255});
        return;
    }
    const auto k = static_cast<int32_t>(255.0 / th * 1024.0);
    uint8_t table[256];
    for (int v = 0; v < 256; ++v)
        table[v] = v > th ? 255 : static_cast<uint8_t>(255 - (((th - v) * k) >> 10));
    for (uint64_t p = 0; p < pixels; ++p)
        plane[p] = table[plane[p]];
}

} // namespace lvcolour::autodrop
