/*
 * carrier_page.h - a scanned carrier sheet at source resolution, drawn from
 * the sheets' figures in inches: the sheet on a mid-gray backing, its
 * header (slot rows of types 6, 5, 1 and 2, the bar of types 3 and 4, or
 * none), and a document with lines of text inside, each turned by its own
 * angle. Gray or colour (three samples, R G B).
 */
#ifndef LUMIVEX_CARRIER_TESTS_CARRIER_PAGE_H
#define LUMIVEX_CARRIER_TESTS_CARRIER_PAGE_H

#include <cstdint>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "header_sheet.h"

namespace lv::cs::test {

struct CarrierPageDesign {
    Header header = Header::T6;
    int dpi = 150;
    int channels = 1;
    double sheetAngle = 0;         // degrees, the engine's sign
    double docAngle = 0;           // the document's own turn inside the sheet
    double docW = 2.2, docH = 3;   // inches
    double docX = 0.6, docY = 1.3; // the document's top-left before its turn, from the sheet's, inches
    bool blackSheet = false;
    bool sheet = true; // false: the document alone on the backing
    double sheetW = 0; // inches; 0: the type's own width
    double sheetH = 0; // inches; 0: the type's own length
    int backing = 128;
};

struct CarrierPage {
    std::vector<uint8_t> pixels;
    int32_t width = 0, height = 0, channels = 1, dpi = 0;
    int32_t bytesPerLine = 0;
    double sheetW = 0, sheetH = 0; // inches
    std::vector<const uint8_t *> rows() const;
};

CarrierPage drawCarrierPage(const CarrierPageDesign &d);

/* A type-6 sheet with its document top-aligned against the header, drawn
 * from a seed: 150, 200 or 300 dpi, gray or colour, a backing of 0 to 70
 * or 90 to 160, the sheet turned by -10 to +10 degrees, the document 1.3 to
 * 3.7 inches long. By the seed's remainder by 3 the document lies anywhere
 * across the sheet (1.05 to 3.4 inches wide), is narrow (1.05 to 1.3
 * inches, anywhere) or lies beside a side of the sheet (1.05 to 3.4 inches
 * wide, its left or right edge 0 to 0.25 inch from the sheet's). The same
 * seed draws the same layout on every machine. */
struct SeededLayout {
    CarrierPageDesign design;
    const char *kind = "";
    bool notTopAligned = false; // cut with the document's top searched
};
SeededLayout typeSixLayout(uint32_t seed);

/* Top-aligned type-6 layouts on every backing level from 0 to 230, the
 * header's printed ground (80) and the sleeve's level (200) among them, at
 * the same resolutions, channels and sheet turns. By the seed's remainder
 * by 4 the document lies anywhere across the sheet, is narrow, lies beside
 * a side (as in typeSixLayout) or is short: 0.5 to 1.15 inch long, 1.05 to
 * 3.4 inches wide, anywhere across the sheet. */
SeededLayout backingTypeSixLayout(uint32_t seed);

/* Further type-6 layouts from a seed, at the same resolutions, channels and
 * sheet turns. By the seed's remainder by 2 the document is not
 * top-aligned (1.3 to 3.4 inches long, narrow or 1.05 to 3.2 inches wide,
 * turned by -4 to +4 degrees in the sheet, its top 0.05 to 3.7 inches
 * below the header, every corner inside the sheet, on a backing of 0 to
 * 35 or 126 to 160), or it is top-aligned, anywhere across the sheet, on
 * a light backing of 161 up to the sleeve's 200. */
SeededLayout furtherTypeSixLayout(uint32_t seed);

/* Documents that are not top-aligned, placed as in furtherTypeSixLayout,
 * on every backing level from 0 to 230, at the same resolutions, channels
 * and sheet turns. */
SeededLayout notTopAlignedTypeSixLayout(uint32_t seed);

/* Type-6 layouts over the whole sleeve, on every backing level from 0 to
 * 230, at the same resolutions, channels and sheet turns: the document 0.5
 * to 3.4 inches wide (one in six narrower than 1.05 inch) and 0.5 inch
 * long up to the sleeve's nominal length below the header (4.07 inches).
 * By the seed's remainder by 4 it is top-aligned at any length, top-aligned
 * reaching within 0.4 inch of the sleeve's nominal bottom, not top-aligned
 * anywhere in the sleeve (turned by -4 to +4 degrees, every corner inside
 * the sleeve) or not top-aligned and slid down against the nominal bottom
 * (within 0.05 inch of it). */
SeededLayout sleeveTypeSixLayout(uint32_t seed);

/* The side record of a page whose row pointers are `rows` (null: none). */
inline CDCSSideImage sideImage(const CarrierPage &page, const uint8_t *const *rows)
{
    CDCSSideImage s;
    s.rows = rows;
    s.width = page.width;
    s.height = page.height;
    s.bytesPerLine = page.bytesPerLine;
    s.samplesPerPixel = page.channels;
    s.channelSeq = page.channels == 1 ? 0 : 1;
    s.xres = s.yres = page.dpi;
    return s;
}

/* What one side's run reports, each field -1 until it is written. */
struct SideFields {
    int64_t ready = -1, lines = -1, ox = -1, oy = -1, w = -1, h = -1;
    float angle = -1;
    CDCSSideOutputs all()
    {
        CDCSSideOutputs o;
        o.ready = &ready;
        o.requestLines = &lines;
        o.originX = &ox;
        o.originY = &oy;
        o.width = &w;
        o.height = &h;
        o.skewAngle = &angle;
        return o;
    }
};

/* The sheet's width and length in inches for a header, and the nominal
 * length below its header that the crop holds a document to. */
double sheetWidthOf(Header h);
double sheetLengthOf(Header h);
double nominalLengthOf(Header h);

} // namespace lv::cs::test

#endif
