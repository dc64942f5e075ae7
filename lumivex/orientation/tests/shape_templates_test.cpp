// The generated shape template table: counts, bounds and invariants.
#include "orientation/shape_templates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(ShapeTemplates, ClassCountsOfTheFiveGroups)
{
    // Short rows are filled with zeros, so a group with two numbers also states that its later
    // hole classes are empty. The rows add up to 261, 114, 153, 181 and 29, together 738.
    const int32_t want[AO_SHAPE_GROUPS][8] = {
        {171, 30, 45, 4, 7, 1, 2, 1}, {86, 26, 2}, {113, 32, 8}, {121, 50, 10}, {23, 6}};
    int32_t total = 0;
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g)
        for (int h = 0; h < AO_HOLE_CLASSES; ++h) {
            // The expected table has only eight columns. The condition keeps the index inside it
            // and requires the hole classes from 8 on to be empty.
            EXPECT_EQ(kAOShapeClassCounts[g][h], h < 8 ? want[g][h] : 0) << g << "/" << h;
            total += kAOShapeClassCounts[g][h];
        }
    EXPECT_EQ(total, AO_SHAPE_TEMPLATE_COUNT);
    AOShapeGroup five[AO_SHAPE_GROUPS]{};
    AOLoadShapeTemplates(five);
    // Walks the flat table by group, then by hole class, to show that the loaded pointers are
    // consecutive slices of it. In group 0, class 1 starts at row 171 and class 2 at row 201.
    const AOShapeTemplate *next = kAOShapeTemplates;
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g)
        for (int h = 0; h < AO_HOLE_CLASSES; ++h) {
            EXPECT_EQ(five[g].iNumOfTemplates[h], kAOShapeClassCounts[g][h]);
            // An empty class must hold a null pointer, not the address where the next class
            // begins.
            EXPECT_EQ(five[g].spTemplates[h], five[g].iNumOfTemplates[h] > 0 ? next : nullptr) << g << "/" << h;
            for (int i = 0; i < five[g].iNumOfTemplates[h]; ++i)
                EXPECT_EQ(next[i].iNumOfHoles, h) << "group " << g << " template " << i;
            next += five[g].iNumOfTemplates[h];
        }
}

TEST(ShapeTemplates, EveryRowKeepsTheTablesInvariantsAndBounds)
{
    // Several templates may share a label, so the set counts distinct labels, not rows.
    std::set<std::string> labels;
    int open = 0;
    for (const AOShapeTemplate &t : kAOShapeTemplates) {
        const std::string at = std::string(t.szLabel) + " U+" + std::to_string(t.iCharCode);
        ASSERT_LT(std::strlen(t.szLabel), sizeof t.szLabel) << at;
        labels.insert(t.szLabel);
        EXPECT_EQ(t.iFourier[0], 10000) << at;
        double energy = 0;
        for (int32_t v : t.iFourier)
            energy += double(v) * v;
        // Exact comparison holds because sums of whole squares are exact in a double up to 2^53.
        EXPECT_EQ(t.dFourierEnergy, energy) << at;
        EXPECT_EQ(*std::max_element(t.ucDistanceSignature, t.ucDistanceSignature + 128), 128) << at;
        // Start above goes with angle 0 and start below with 32; the next check limits the flag to
        // 0 and 1.
        EXPECT_EQ(t.cAngleSignature[0], t.ucStartAbove == 1 ? 0 : 32) << at;
        EXPECT_LE(t.ucStartAbove, 1) << at;
        EXPECT_GE(t.dResidualLimit, 2043.78) << at;
        EXPECT_LE(t.dResidualLimit, 3573514.5) << at;
        EXPECT_GE(t.uiL1Limit, 126u) << at;
        EXPECT_LE(t.uiL1Limit, 4664u) << at;
        // Each aspect limit is held between a lower and an upper bound, then the pair is checked
        // for order, since a reversed pair would describe an empty range.
        EXPECT_GE(t.iAspectMin, 699) << at;
        EXPECT_LE(t.iAspectMax, 40076) << at;
        EXPECT_LE(t.iAspectMin, 25051) << at;
        EXPECT_GE(t.iAspectMax, 3548) << at;
        EXPECT_LE(t.iAspectMin, t.iAspectMax) << at;
        EXPECT_GE(t.iAngleLimit, 59) << at;
        EXPECT_LE(t.iAngleLimit, 10000000) << at;
        // The largest limit the check above admits marks a template as open, and those rows are
        // counted.
        open += t.iAngleLimit == 10000000 ? 1 : 0;
    }
    EXPECT_EQ(labels.size(), 94u);
    EXPECT_EQ(open, 12) << "twelve templates let the angle check pass";
}

// The published row is carried as published.
TEST(ShapeTemplates, FirstRowIsThePublishedRow)
{
    const AOShapeTemplate &first = kAOShapeTemplates[0];
    EXPECT_EQ(first.iCharCode, 0x4E01);
    EXPECT_EQ(first.iNumOfHoles, 0);
    const int32_t fourier[16] = {10000, 546, 1907, 1771, 928, 199, 305, 238, 158, 159, 26, 25, 31, 74, 73, 33};
    for (int k = 0; k < 16; ++k)
        EXPECT_EQ(first.iFourier[k], fourier[k]) << k;
    // The square sum of the sixteen values above: 100000000 from the first and 8186061 from the
    // others.
    EXPECT_EQ(first.dFourierEnergy, 108186061.0);
    EXPECT_EQ(first.dResidualLimit, 187478.98857);
    EXPECT_EQ(first.uiL1Limit, 936u);
    EXPECT_EQ(first.iAspectMin, 6538);
    EXPECT_EQ(first.iAspectMax, 12307);
    EXPECT_EQ(first.iAngleLimit, 1105);
    EXPECT_EQ(first.ucStartAbove, 0) << "start below";
    EXPECT_EQ(first.cAngleSignature[0], 32);
}

// The kana group holds hiragana, katakana and half-width katakana, and
// one ideograph.
TEST(ShapeTemplates, KanaGroupHoldsItsKindsAndOneIdeograph)
{
    AOShapeGroup five[AO_SHAPE_GROUPS]{};
    AOLoadShapeTemplates(five);
    struct Kind {
        const char *name;
        // Both ends of the code range are included.
        int32_t first, last;
        bool one;
    };
    for (const Kind k : {Kind{"hiragana", 0x3041, 0x309F, false}, Kind{"katakana", 0x30A0, 0x30FF, false},
                         Kind{"half-width katakana", 0xFF66, 0xFF9D, false},
                         Kind{"ideograph", 0x4E00, 0x9FFF, true}}) {
        // A character with several templates counts once, so the limits below are on distinct
        // codes.
        std::set<int32_t> codes;
        // Empty hole classes have a count of 0, so their null pointer is never indexed.
        for (int h = 0; h < AO_HOLE_CLASSES; ++h)
            for (int i = 0; i < five[1].iNumOfTemplates[h]; ++i) {
                const int32_t c = five[1].spTemplates[h][i].iCharCode;
                if (c >= k.first && c <= k.last)
                    codes.insert(c);
            }
        if (k.one)
            EXPECT_EQ(codes.size(), 1u) << k.name;
        else
            EXPECT_GE(codes.size(), 5u) << k.name;
    }
}

} // namespace
