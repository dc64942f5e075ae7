// The patch-code component: the type table, the two bar checks on run
// lists made here, the column profile, and the sheet geometry of the
// creator measured on drawn sheets.
#include <gtest/gtest.h>

#include <cstring>

#include <algorithm>
#include <cstdint>
#include <set>
#include <vector>

#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition/patch_code.h"

namespace {

using lv::recog::KodakLimits;
using lv::recog::NumberedLimits;
using lv::recog::PatchImage;

const std::vector<int64_t> kTypes = {-1025, -1026, -1027, -1028, -1029, -1030, -1031, -1032,
                                     -1033, -1034, -1044, -1045, -1046, -1047, -1048, -1049};

TEST(PatchTypes, TableIsOneToOne)
{
    std::set<int> codes;
    for (const int64_t t : kTypes) {
        const int code = lv::recog::patchCodeOf(t);
        ASSERT_NE(code, 0) << t;
        EXPECT_EQ(lv::recog::patchTypeOf(code), t);
        // Two or three wide bars among four, Kodak codes bit 4.
        const int wide = __builtin_popcount(unsigned(code & 0x0F));
        EXPECT_TRUE(wide == 2 || wide == 3) << t;
        EXPECT_EQ((code & 0x10) != 0, t <= -1044) << t;
        codes.insert(code);
    }
    EXPECT_EQ(codes.size(), kTypes.size());
    for (int64_t t = -1043; t <= -1035; ++t)
        EXPECT_EQ(lv::recog::patchCodeOf(t), 0) << t;
    for (const int64_t t : {int64_t(-1050), int64_t(-1024), int64_t(0), int64_t(-1040) - (int64_t(1) << 32)})
        EXPECT_EQ(lv::recog::patchCodeOf(t), 0) << t;
    for (const int code : {0, 1, 2, 4, 8, 15, 0x10, 0x11, 0x1F, 0x1D, 40})
        EXPECT_EQ(lv::recog::patchTypeOf(code), 0) << code;
}

// A run list: a light lead, the four bars with their gaps, a light tail.
std::vector<int32_t> runsOf(std::vector<int32_t> bars)
{
    std::vector<int32_t> r(920, 0);
    for (size_t k = 0; k < bars.size(); ++k)
        r[k] = bars[k];
    return r;
}

TEST(PatchChecks, NumberedAndKodakPatterns)
{
    struct Case {
        const char *name;
        std::vector<int32_t> runs;
        int numbered, kodak;
    } cases[] = {
        // Numbered: bar + gap = 3 units of 12.5 samples.
        {"numbered 0x0C (wide wide narrow narrow)", {-40, 25, -13, 25, -12, 13, -25, 12, -60}, 0x0C, 0},
        {"numbered 0x07", {-40, 12, -25, 25, -13, 25, -12, 25, -60}, 0x07, 0},
        {"numbered one wide bar reads code 8", {-40, 25, -13, 12, -25, 13, -25, 12, -60}, 0x08, 0},
        {"numbered without light lead", {-5, 25, -13, 25, -12, 13, -25, 12, -60}, 0, 0},
        {"numbered pitch off", {-40, 25, -13, 25, -30, 13, -25, 12, -60}, 0, 0},
        // Kodak: wide 40, narrow 16, gaps 16, 160 from bar 1 to bar 4.
        {"Kodak 0x19 (wide narrow narrow wide)", {-40, 40, -16, 16, -16, 16, -16, 40, -60}, 0, 0x19},
        {"Kodak 0x16", {-40, 16, -16, 40, -16, 40, -16, 16, -60}, 0, 0x16},
        {"Kodak three wide", {-40, 40, -16, 40, -16, 40, -16, 16, -60}, 0, 0},
        {"Kodak too long", {-40, 46, -18, 16, -18, 16, -18, 46, -60}, 0, 0},
        {"nothing", {-900}, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<int32_t> r = runsOf(c.runs);
        int code = -1;
        EXPECT_EQ(pcrCheckPatchCode(&code, r.data(), 920, NumberedLimits{}), 1);
        EXPECT_EQ(code, c.numbered);
        code = -1;
        EXPECT_EQ(pcrCheckKodakPatchCode(&code, r.data(), 920, KodakLimits{}), 1);
        EXPECT_EQ(code, c.kodak);
    }
    // Argument checks.
    const std::vector<int32_t> r = runsOf({-40});
    int code = 5;
    EXPECT_EQ(pcrCheckPatchCode(nullptr, r.data(), 920, NumberedLimits{}), -10);
    EXPECT_EQ(pcrCheckPatchCode(&code, r.data(), 0, NumberedLimits{}), 2);
    EXPECT_EQ(code, 0);
    code = 5;
    EXPECT_EQ(pcrCheckKodakPatchCode(&code, nullptr, 920, KodakLimits{}), 2);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(pcrCheckKodakPatchCode(nullptr, r.data(), 920, KodakLimits{}), -10);
}

// A gray sheet drawn by the creator.
struct Sheet {
    int64_t width, height, bpl;
    std::vector<uint8_t> px;
};

Sheet drawSheet(int64_t type, int64_t bits, int64_t seq, int64_t w, int64_t h, int64_t res, long *result = nullptr,
                int64_t *status = nullptr)
{
    Sheet s{w, h, (bits * w + 7) / 8, {}};
    s.px.assign(size_t(s.bpl * h), 0x5A);
    // The sheet comes in a block of the library (a buffer of the caller's
    // own would be refused); the test keeps a copy of it.
    void *p = nullptr;
    int64_t bpl = -1, st = 1;
    const int64_t r = pcrPatchCodeCreator(type, &p, &bpl, bits, seq, w, h, res, res, &st);
    if (p != nullptr)
        std::memcpy(s.px.data(), p, s.px.size());
    FreeMemory(p);
    EXPECT_EQ(bpl, s.bpl);
    if (result != nullptr)
        *result = long(r);
    if (status != nullptr)
        *status = st;
    return s;
}

// The dark row spans of a gray column.
std::vector<std::pair<int64_t, int64_t>> darkSpans(const Sheet &s, int64_t x, int64_t y0, int64_t y1)
{
    std::vector<std::pair<int64_t, int64_t>> spans;
    for (int64_t y = y0; y < y1; ++y) {
        if (s.px[size_t(y * s.bpl + x)] != 0)
            continue;
        if (!spans.empty() && spans.back().second == y - 1)
            spans.back().second = y;
        else
            spans.push_back({y, y});
    }
    return spans;
}

TEST(PatchCreator, BarsWhereTheSheetGeometryPutsThem)
{
    struct Case {
        int64_t type;
        std::vector<std::pair<int64_t, int64_t>> bars;
    } cases[] = {
        {-1045, {{136, 175}, {192, 207}, {224, 239}, {256, 295}}}, // Kodak Patch 2 at 200 dpi
        {-1031, {{145, 169}, {183, 207}, {221, 245}, {259, 271}}}, // Patch 7 at 200 dpi
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const Sheet s = drawSheet(c.type, 8, 0, 1700, 2200, 200);
        // Column 1000 crosses the top bars only (the label lies left of it).
        EXPECT_EQ(darkSpans(s, 1000, 0, 700), c.bars);
        // The bottom repeats them mirrored.
        std::vector<std::pair<int64_t, int64_t>> mirrored;
        for (auto it = c.bars.rbegin(); it != c.bars.rend(); ++it)
            mirrored.push_back({2199 - it->second, 2199 - it->first});
        EXPECT_EQ(darkSpans(s, 1000, 1500, 2200), mirrored);
        // The bars span xl .. width - xl - 1 (xl = 136 or 145) and the
        // margins are white.
        const int64_t xl = c.type == -1045 ? 136 : 145, row = c.bars[0].first;
        EXPECT_EQ(s.px[size_t(row * s.bpl + xl - 1)], 255);
        EXPECT_EQ(s.px[size_t(row * s.bpl + xl)], 0);
        EXPECT_EQ(s.px[size_t(row * s.bpl + 1700 - xl - 1)], 0);
        EXPECT_EQ(s.px[size_t(row * s.bpl + 1700 - xl)], 255);
        // The label has ink in its rows (from 0.16 inch for 0.2 inch).
        int ink = 0;
        for (int64_t y = 32; y < 72; ++y)
            for (int64_t x = xl; x < xl + 150; ++x)
                ink += s.px[size_t(y * s.bpl + x)] == 0;
        EXPECT_GT(ink, 200);
        // The middle band crosses a row below the top bars.
        int bandInk = 0;
        for (int64_t x = 0; x < 1700; ++x)
            bandInk += s.px[size_t(1100 * s.bpl + x)] == 0;
        EXPECT_GT(bandInk, 40);
    }
}

TEST(PatchCreator, SizesDepthsAndRefusals)
{
    long result = 1;
    int64_t status = 1;
    // 1034 pixels at 300 dpi is under 3.45 inches: handed back undrawn,
    // the cleared block as it was made.
    Sheet small = drawSheet(-1025, 8, 0, 1034, 1034, 300, &result, &status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, -1024);
    EXPECT_TRUE(std::all_of(small.px.begin(), small.px.end(), [](uint8_t v) { return v == 0; }));
    // 1 bit, a width of 1043: the three pixels past the last whole byte
    // are white, the rest of that byte untouched by the fill.
    Sheet bw = drawSheet(-1026, 1, 0, 1043, 1100, 300, &result, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(bw.bpl, 131);
    EXPECT_EQ(bw.px[130], 0xE0);
    // 24 bits with channel sequence 1: bars, no middle band.
    Sheet colour = drawSheet(-1027, 24, 1, 1100, 1400, 300, &result, &status);
    EXPECT_EQ(status, 0);
    int bandInk = 0;
    for (int64_t x = 0; x < 1100 * 3; ++x)
        bandInk += colour.px[size_t(700 * colour.bpl + x)] == 0;
    EXPECT_EQ(bandInk, 0);
    // Four channels, sequence 2: the extra byte (3) of white is 0.
    Sheet four = drawSheet(-1044, 32, 2, 1100, 1400, 300, &result, &status);
    EXPECT_EQ(four.px[0], 255);
    EXPECT_EQ(four.px[3], 0);

    struct Refusal {
        const char *name;
        int64_t type, bits, seq, w, h;
        bool withBpl;
        int64_t result, status;
    } refusals[] = {
        {"no bytes-per-line pointer", -1025, 8, 0, 1100, 1100, false, ERR_BADVALUE, SS_NULLPARAMETER},
        {"depth 16", -1025, 16, 0, 1100, 1100, true, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"no type", -1040, 8, 0, 1100, 1100, true, ERR_BADVALUE, SS_ILLEGALDATA},
        {"width 0", -1025, 8, 0, 0, 1100, true, ERR_BADVALUE, SS_ILLEGALDATA},
        {"sequence 6", -1025, 24, 6, 1100, 1100, true, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        void *p = nullptr;
        int64_t bpl = 9, st = 1;
        EXPECT_EQ(pcrPatchCodeCreator(c.type, &p, c.withBpl ? &bpl : nullptr, c.bits, c.seq, c.w, c.h, 300, 300, &st),
                  c.result);
        EXPECT_EQ(st, c.status);
        EXPECT_EQ(p, nullptr);
    }
    void *p = nullptr;
    int64_t bpl = 0;
    EXPECT_EQ(pcrPatchCodeCreator(-1025, &p, &bpl, 8, 0, 1100, 1100, 300, 300, nullptr), ERR_BADVALUE);
    EXPECT_EQ(p, nullptr);
}

TEST(PatchReader, PlansColumnsAndRefuses)
{
    // A Patch 1 sheet cut to a given width: at 200 dpi 441 pixels give
    // four columns and 440 none.
    struct Case {
        int64_t width;
        int64_t status;
    } cases[] = {{440, -1024}, {199, -1024}, {441, 0}};
    for (const Case &c : cases) {
        std::vector<uint8_t> page(size_t(c.width) * 800, 255);
        int64_t status = 7;
        EXPECT_EQ(pcrPatchCodeReader(page.data(), 8, 0, c.width, 800, c.width, 200, 200, &status), 0) << c.width;
        EXPECT_EQ(status, c.status) << c.width;
    }
    std::vector<uint8_t> page(1000 * 1000, 255);
    struct Refusal {
        const char *name;
        const void *src;
        int64_t bits, seq, w, h, bpl, xres;
        int64_t result, status;
    } refusals[] = {
        {"no source", nullptr, 8, 0, 1000, 1000, 1000, 200, ERR_BADVALUE, SS_NULLPARAMETER},
        {"depth 16", page.data(), 16, 0, 500, 1000, 1000, 200, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"height 0", page.data(), 8, 0, 1000, 0, 1000, 200, ERR_BADVALUE, SS_ILLEGALDATA},
        {"short lines", page.data(), 8, 0, 1000, 1000, 999, 200, ERR_BADVALUE, SS_ILLEGALDATA},
        {"sequence 6", page.data(), 24, 6, 300, 1000, 1000, 200, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED},
        {"resolution 40", page.data(), 8, 0, 1000, 1000, 1000, 40, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"three bytes with a leading byte", page.data(), 24, 5, 333, 1000, 1000, 100, ERR_NOTSUPPORT,
         SS_FUNCTIONUNSPPORTED},
    };
    for (const Refusal &c : refusals) {
        SCOPED_TRACE(c.name);
        int64_t status = 7;
        EXPECT_EQ(pcrPatchCodeReader(c.src, c.bits, c.seq, c.w, c.h, c.bpl, c.xres, c.xres, &status), c.result);
        EXPECT_EQ(status, c.status);
    }
    EXPECT_EQ(pcrPatchCodeReader(page.data(), 8, 0, 1000, 1000, 1000, 200, 200, nullptr), ERR_BADVALUE);
}

TEST(PatchReader, ProfileRunsOfAGrayColumn)
{
    // A 200-dpi column: white, a 20-row bar from row 300, white.
    std::vector<uint8_t> page(16 * 1000, 230);
    for (int y = 300; y < 320; ++y)
        for (int x = 0; x < 16; ++x)
            page[size_t(y * 16 + x)] = 20;
    PatchImage im;
    im.pixels = page.data();
    im.width = 16;
    im.height = 1000;
    im.bytesPerLine = 16;
    std::vector<int32_t> runs(920, 0);
    ASSERT_EQ(pcrGetLineProjectData(8, runs.data(), im, lv::recog::ProfileRequest{}), 1);
    // The edge at sample 299 (row 299 differs from row 300): 120 samples
    // kept above it, then the bar, then light to the end of the page.
    EXPECT_EQ(runs[0], -121);
    EXPECT_EQ(runs[1], 20);
    EXPECT_EQ(runs[2], -(1000 - 320));
    EXPECT_EQ(runs[3], 0);
    // At 300 dpi the samples fall 1.5 rows apart: a bar from row 200 (an
    // edge between two rows the samples skip over) is still found.
    std::vector<uint8_t> fine(16 * 1500, 255);
    for (int y = 200; y < 260; ++y)
        for (int x = 0; x < 16; ++x)
            fine[size_t(y * 16 + x)] = 0;
    PatchImage im300 = im;
    im300.pixels = fine.data();
    im300.height = 1500;
    im300.yResolution = im300.xResolution = 300;
    std::fill(runs.begin(), runs.end(), 0);
    ASSERT_EQ(pcrGetLineProjectData(8, runs.data(), im300, lv::recog::ProfileRequest{}), 1);
    EXPECT_EQ(runs[1], 40); // 60 rows at 200 samples per inch
    EXPECT_LT(runs[0], -100);
    // Without any edge the column is skipped.
    std::vector<uint8_t> flat(16 * 1000, 200);
    im.pixels = flat.data();
    EXPECT_EQ(pcrGetLineProjectData(8, runs.data(), im, lv::recog::ProfileRequest{}), 601);
    EXPECT_EQ(pcrGetLineProjectData(16, runs.data(), im, lv::recog::ProfileRequest{}), -2);
}

} // namespace
