// A carrier-sheet scan drawn pixel by pixel: each pixel is looked up in the
// sheet's coordinates, then in the document's.
#include "carrier_page.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace lv::cs::test {

namespace {

constexpr double kDegree = 0.01745329;
constexpr double kMargin = 0.4; // backing around the sheet, inches

// The document's luminance at (a, b) inches from its top-left corner:
// paper with dark lines of text 0.3 inch apart, 0.25 inch in from its sides.
uint8_t documentValue(double a, double b, double w, double h)
{
    if (a < 0.25 || a > w - 0.25 || b < 0.3 || b > h - 0.3)
        return 250;
    const double line = std::fmod(b - 0.3, 0.3);
    const double word = std::fmod(a - 0.25, 0.5);
    return line < 0.08 && word < 0.4 ? 30 : 250;
}

} // namespace

double sheetWidthOf(Header h) { return h == Header::T6 ? 3.5 : 9.2; }

double nominalLengthOf(Header h) { return h == Header::T6 ? 4.07 : 12.59; }

double sheetLengthOf(Header h) { return 0.835 + nominalLengthOf(h) + 0.3; }

std::vector<const uint8_t *> CarrierPage::rows() const
{
    std::vector<const uint8_t *> r(static_cast<size_t>(height));
    for (int32_t y = 0; y < height; ++y)
        r[size_t(y)] = pixels.data() + int64_t(y) * bytesPerLine;
    return r;
}

CarrierPage drawCarrierPage(const CarrierPageDesign &d)
{
    CarrierPage p;
    p.dpi = d.dpi;
    p.channels = d.channels;
    p.sheetW = d.sheetW > 0 ? d.sheetW : sheetWidthOf(d.header);
    p.sheetH = d.sheetH > 0 ? d.sheetH : sheetLengthOf(d.header);
    const double s = std::sin(-kDegree * d.sheetAngle), c = std::cos(-kDegree * d.sheetAngle);
    // Page offsets (inches) of the sheet's corners: x = u c - v s, y = u s + v c.
    double minX = 0, maxX = 0, minY = 0, maxY = 0;
    for (const double u : {0.0, p.sheetW})
        for (const double v : {0.0, p.sheetH}) {
            minX = std::min(minX, u * c - v * s);
            maxX = std::max(maxX, u * c - v * s);
            minY = std::min(minY, u * s + v * c);
            maxY = std::max(maxY, u * s + v * c);
        }
    p.width = int32_t((maxX - minX + 2 * kMargin) * d.dpi);
    p.height = int32_t((maxY - minY + 2 * kMargin) * d.dpi);
    p.bytesPerLine = p.width * p.channels;
    p.pixels.assign(size_t(p.bytesPerLine) * size_t(p.height), uint8_t(d.backing));
    // The sheet's top-left corner in the page, inches.
    const double x0 = kMargin - minX, y0 = kMargin - minY;
    const double ds = std::sin(-kDegree * d.docAngle), dc = std::cos(-kDegree * d.docAngle);
    for (int32_t y = 0; y < p.height; ++y) {
        uint8_t *row = p.pixels.data() + int64_t(y) * p.bytesPerLine;
        for (int32_t x = 0; x < p.width; ++x) {
            const double dx = (x + 0.5) / d.dpi - x0, dy = (y + 0.5) / d.dpi - y0;
            // Sheet coordinates: u along the top border, v down from it.
            const double u = dx * c + dy * s, v = -dx * s + dy * c;
            if (u < 0 || u > p.sheetW || v < 0 || v > p.sheetH)
                continue;
            uint8_t value = d.sheet ? headerValue(d.header, u, v, false, d.blackSheet, 2) : 235;
            if (value == 235) {
                value = d.sheet ? 200 : uint8_t(d.backing); // the sleeve over the backing
                // The document, turned about its centre.
                const double cu = u - (d.docX + d.docW / 2), cv = v - (d.docY + d.docH / 2);
                const double a = cu * dc - cv * ds + d.docW / 2, b = cu * ds + cv * dc + d.docH / 2;
                if (a >= 0 && a <= d.docW && b >= 0 && b <= d.docH)
                    value = documentValue(a, b, d.docW, d.docH);
            }
            for (int k = 0; k < p.channels; ++k)
                row[int64_t(x) * p.channels + k] = value;
        }
    }
    return p;
}

namespace {

// Uniform draws from the generator's raw words: the standard library's
// distributions may differ from one library to another.
double uniformDraw(std::mt19937 &random, double lo, double hi) { return lo + (hi - lo) * (random() / 4294967296.0); }

// The document's width and place across the sheet by kind (0 anywhere, 1
// narrow, 2 beside a side), drawn in the order the first layouts drew
// them, so that a seed keeps its layout.
void placeAcross(CarrierPageDesign &d, int kind, std::mt19937 &random)
{
    const double sheetW = sheetWidthOf(Header::T6);
    d.docW = kind == 1 ? uniformDraw(random, 1.05, 1.3) : uniformDraw(random, 1.05, 3.4);
    if (kind == 2) {
        const double gap = uniformDraw(random, 0, std::min(0.25, sheetW - d.docW));
        d.docX = random() % 2 == 0 ? gap : sheetW - d.docW - gap;
    } else {
        d.docX = uniformDraw(random, 0, sheetW - d.docW);
    }
}

// A document that is not top-aligned: narrow or 1.05 to 3.2 inches wide,
// 1.3 to 3.4 inches long, turned by -4 to +4 degrees in the sheet, every
// corner inside the sheet, its top 0.05 to 3.7 inches below the header.
void placeBelowTheHeader(CarrierPageDesign &d, std::mt19937 &random)
{
    const auto uniform = [&](double lo, double hi) { return uniformDraw(random, lo, hi); };
    const double sheetW = sheetWidthOf(Header::T6);
    d.docW = random() % 2 == 0 ? uniform(1.05, 1.3) : uniform(1.05, 3.2);
    d.docH = uniform(1.3, 3.4);
    d.docAngle = uniform(-4, 4);
    const double s = std::fabs(std::sin(kDegree * d.docAngle)), c = std::cos(kDegree * d.docAngle);
    const double halfW = (c * d.docW + s * d.docH) / 2, halfH = (s * d.docW + c * d.docH) / 2;
    const double cx = uniform(halfW, sheetW - halfW), cy = uniform(0.835 + 0.05 + halfH, 0.835 + 3.7 - halfH);
    d.docX = cx - d.docW / 2;
    d.docY = cy - d.docH / 2;
}

// The scan of a layout on any backing level from 0 to 230: resolution,
// channels, backing and the sheet's turn, in the order the drawers of
// every backing level draw them, so that a seed keeps its layout.
void everyBackingScan(CarrierPageDesign &d, std::mt19937 &random)
{
    d.header = Header::T6;
    static const int dpis[] = {150, 200, 300};
    d.dpi = dpis[random() % 3];
    d.channels = random() % 2 == 0 ? 1 : 3;
    d.backing = int(random() % 231);
    d.sheetAngle = uniformDraw(random, -10, 10);
}

} // namespace

SeededLayout typeSixLayout(uint32_t seed)
{
    std::mt19937 random(seed);
    static const char *const kinds[] = {"anywhere", "narrow", "beside a side"};
    SeededLayout l;
    l.kind = kinds[seed % 3];
    CarrierPageDesign &d = l.design;
    d.header = Header::T6;
    static const int dpis[] = {150, 200, 300};
    d.dpi = dpis[random() % 3];
    d.channels = random() % 2 == 0 ? 1 : 3;
    // Black to mid-gray, without the gray of the header's printed ground
    // (80), which backingTypeSixLayout draws.
    const int backing = int(random() % 141);
    d.backing = backing <= 70 ? backing : backing + 19;
    d.sheetAngle = uniformDraw(random, -10, 10);
    d.docY = 0.835;
    d.docH = uniformDraw(random, 1.3, 3.7);
    placeAcross(d, int(seed % 3), random);
    return l;
}

SeededLayout backingTypeSixLayout(uint32_t seed)
{
    std::mt19937 random(seed);
    static const char *const kinds[] = {"every backing", "every backing, narrow", "every backing, beside", "short"};
    SeededLayout l;
    const int kind = int(seed % 4);
    l.kind = kinds[kind];
    CarrierPageDesign &d = l.design;
    everyBackingScan(d, random);
    d.docY = 0.835;
    d.docH = kind == 3 ? uniformDraw(random, 0.5, 1.15) : uniformDraw(random, 1.3, 3.7);
    placeAcross(d, kind == 3 ? 0 : kind, random);
    return l;
}

SeededLayout furtherTypeSixLayout(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi) { return uniformDraw(random, lo, hi); };
    SeededLayout l;
    CarrierPageDesign &d = l.design;
    d.header = Header::T6;
    static const int dpis[] = {150, 200, 300};
    d.dpi = dpis[random() % 3];
    d.channels = random() % 2 == 0 ? 1 : 3;
    d.sheetAngle = uniform(-10, 10);
    const double sheetW = sheetWidthOf(Header::T6);
    if (seed % 2 == 1) {
        l.kind = "light backing";
        d.backing = 161 + int(random() % 40);
        d.docY = 0.835;
        d.docH = uniform(1.3, 3.7);
        d.docW = uniform(1.05, 3.4);
        d.docX = uniform(0, sheetW - d.docW);
        return l;
    }
    l.kind = "not top-aligned";
    l.notTopAligned = true;
    // Not near the header's printed gray (80) nor the sleeve (200): that
    // crop measures the page against the backing's level and takes either
    // for backing when it lies near that level (notTopAlignedTypeSixLayout
    // draws every level).
    const int backing = int(random() % 71);
    d.backing = backing <= 35 ? backing : backing + 90;
    placeBelowTheHeader(d, random);
    return l;
}

SeededLayout notTopAlignedTypeSixLayout(uint32_t seed)
{
    std::mt19937 random(seed);
    SeededLayout l;
    l.kind = "not top-aligned, every backing";
    l.notTopAligned = true;
    CarrierPageDesign &d = l.design;
    d.header = Header::T6;
    static const int dpis[] = {150, 200, 300};
    d.dpi = dpis[random() % 3];
    d.channels = random() % 2 == 0 ? 1 : 3;
    d.sheetAngle = uniformDraw(random, -10, 10);
    d.backing = int(random() % 231);
    placeBelowTheHeader(d, random);
    return l;
}

SeededLayout sleeveTypeSixLayout(uint32_t seed)
{
    std::mt19937 random(seed);
    const auto uniform = [&](double lo, double hi) { return uniformDraw(random, lo, hi); };
    static const char *const kinds[] = {"sleeve, top-aligned", "sleeve, top-aligned to the bottom",
                                        "sleeve, not top-aligned", "sleeve, not top-aligned at the bottom"};
    const int kind = int(seed % 4);
    SeededLayout l;
    l.kind = kinds[kind];
    l.notTopAligned = kind >= 2;
    CarrierPageDesign &d = l.design;
    everyBackingScan(d, random);
    const double sheetW = sheetWidthOf(Header::T6), pocket = nominalLengthOf(Header::T6), top = 0.835;
    d.docW = random() % 6 == 0 ? uniform(0.5, 1.05) : uniform(1.05, 3.4);
    d.docH = kind == 1 ? uniform(pocket - 0.4, pocket) : uniform(0.5, pocket);
    if (kind < 2) {
        d.docY = top;
        d.docX = uniform(0, sheetW - d.docW);
        return l;
    }
    // Turned about its centre, every corner inside the sleeve's pocket.
    d.docAngle = uniform(-4, 4);
    const double s = std::fabs(std::sin(kDegree * d.docAngle)), c = std::cos(kDegree * d.docAngle);
    const double halfW = (c * d.docW + s * d.docH) / 2;
    double halfH = (s * d.docW + c * d.docH) / 2;
    if (2 * halfH > pocket) {
        // Too long to turn that far in the pocket: shortened to fit.
        d.docH = (pocket - s * d.docW) / c;
        halfH = pocket / 2;
    }
    const double cx = uniform(halfW, sheetW - halfW);
    const double cy = kind == 3 ? top + pocket - halfH - uniform(0, 0.05) : uniform(top + halfH, top + pocket - halfH);
    d.docX = cx - d.docW / 2;
    d.docY = cy - d.docH / 2;
    return l;
}

} // namespace lv::cs::test
