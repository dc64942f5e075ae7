// The generated shape template table: counts, bounds and invariants.
#include "orientation/shape_templates.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

TEST(ShapeTemplates, ClassCountsOfTheFiveGroups)
{
    const int32_t want[AO_SHAPE_GROUPS][8] = {
        {171, 30, 45, 4, 7, 1, 2, 1}, {86, 26, 2}, {113, 32, 8}, {121, 50, 10}, {23, 6}};
    int32_t total = 0;
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g)
        for (int h = 0; h < AO_HOLE_CLASSES; ++h) {
            EXPECT_EQ(kAOShapeClassCounts[g][h], h < 8 ? want[g][h] : 0) << g << "/" << h;
            total += kAOShapeClassCounts[g][h];
        }
    EXPECT_EQ(total, AO_SHAPE_TEMPLATE_COUNT);
    AOShapeGroup five[AO_SHAPE_GROUPS]{};
    AOLoadShapeTemplates(five);
    const AOShapeTemplate *next = kAOShapeTemplates;
    for (int g = 0; g < AO_SHAPE_GROUPS; ++g)
        for (int h = 0; h < AO_HOLE_CLASSES; ++h) {
            EXPECT_EQ(five[g].iNumOfTemplates[h], kAOShapeClassCounts[g][h]);
            EXPECT_EQ(five[g].spTemplates[h], five[g].iNumOfTemplates[h] > 0 ? next : nullptr) << g << "/" << h;
            for (int i = 0; i < five[g].iNumOfTemplates[h]; ++i)
                EXPECT_EQ(next[i].iNumOfHoles, h) << "group " << g << " template " << i;
            next += five[g].iNumOfTemplates[h];
        }
}

TEST(ShapeTemplates, EveryRowKeepsTheTablesInvariantsAndBounds)
{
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
        EXPECT_EQ(t.dFourierEnergy, energy) << at;
        EXPECT_EQ(*std::max_element(t.ucDistanceSignature, t.ucDistanceSignature + 128), 128) << at;
        EXPECT_EQ(t.cAngleSignature[0], t.ucStartAbove == 1 ? 0 : 32) << at;
        EXPECT_LE(t.ucStartAbove, 1) << at;
        EXPECT_GE(t.dResidualLimit, 2043.78) << at;
        EXPECT_LE(t.dResidualLimit, 3573514.5) << at;
        EXPECT_GE(t.uiL1Limit, 126u) << at;
        EXPECT_LE(t.uiL1Limit, 4664u) << at;
        EXPECT_GE(t.iAspectMin, 699) << at;
        EXPECT_LE(t.iAspectMax, 40076) << at;
        EXPECT_LE(t.iAspectMin, 25051) << at;
        EXPECT_GE(t.iAspectMax, 3548) << at;
        EXPECT_LE(t.iAspectMin, t.iAspectMax) << at;
        EXPECT_GE(t.iAngleLimit, 59) << at;
        EXPECT_LE(t.iAngleLimit, 10000000) << at;
        open += t.iAngleLimit == 10000000 ? 1 : 0;
    }
    EXPECT_EQ(labels.size(), 94u);
    EXPECT_EQ(open, 12) << "twelve templates let the angle check pass";
}

TEST(ShapeTemplates, FirstRowIsThePublishedCharacter)
{
    const AOShapeTemplate &first = kAOShapeTemplates[0];
    EXPECT_EQ(first.iCharCode, 0x4E01);
    EXPECT_EQ(first.ucStartAbove, 0) << "start below";
    EXPECT_EQ(first.iNumOfHoles, 0);
}

} // namespace
