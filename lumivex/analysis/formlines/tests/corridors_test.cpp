// Projected lengths, interval labels and corridors at line ends.
#include <gtest/gtest.h>

#include "analysis/formlines/corridors.h"
#include "analysis/formlines/parameters.h"
#include "flr_fixtures.h"

namespace {

// The larger of the sine and cosine parts is used. At 120 degrees that is +86.6, rounded to 87; at
// 150 degrees it is -86.6, and adding the half before the sign is dropped gives -86.1, cut to 86.
// An angle of -30 degrees is the same line as 150 and gives the same 86.
TEST(ProjectedLength, FoldsOntoTheNearerAxisAndRoundsBeforeTheSign)
{
    struct Case {
        int32_t length, angle, projected;
    } table[] = {{100, 0, 100},     {100, 60000, 87},  {100, 90000, 100},  {100, 120000, 87},
                 {100, 150000, 86}, {100, -30000, 86}, {100, 180000, 100}, {-1, 0, 0}};
    for (const Case &c : table)
        EXPECT_EQ(FLRProjectedLength(c.length, c.angle), c.projected) << c.angle;
}

TEST(LineMarkForInterval, JoinsNeighboursWithinReach)
{
    FLRParameters params;
    FLRInitParameters(&params, 300);
    // Set after FLRInitParameters, so the cases rest on a reach of 5 and a length of 30 and not on
    // the defaults for 300 dpi.
    params.iJoinReach = 5;
    params.iDefaultLineLength = 30;
    // From 20 to 24 is a step of 4, within the reach of 5, so the intervals join; from 20 to 30 is
    // 10 and they stay apart. A length of -1 in the request leaves the default of 30 in force,
    // while a requested 32 is more than the joined 31.
    struct Case {
        QYPointNode neighbour;
        uint8_t kinds;
        int32_t length;
        int32_t result;
        uint8_t label;
    } table[] = {
        {{24, 40, nullptr}, 3, -1, 0, 64},   // 10..40 is 31 long
        {{30, 40, nullptr}, 3, -1, -27, 16}, // 10..20 alone
        {{24, 40, nullptr}, 2, -1, 0, 32},   // direction not requested
        {{24, 40, nullptr}, 1, 32, -27, 16}, // requested length longer
    };
    for (const Case &c : table) {
        QYPointNode neighbour = c.neighbour;
        QYPointNode given{10, 20, &neighbour};
        const FLRLineRequest request{c.kinds, c.length};
        uint8_t label = 0;
        EXPECT_EQ(FLRLineMarkForInterval(&given, &given, 0, &params, &request, 1, &label), c.result);
        EXPECT_EQ(label, c.label);
    }
}

// The corridor gets its owner and allocation mode directly, so the ranges FLRBuildCorridor
// allocates are freed by TearDown. iValid starts at 0, and each test has to set it before
// building.
class Corridors : public ::testing::Test {
protected:
    FLRCorridor corridor{};
    FLRParameters params{};
    void SetUp() override
    {
        corridor.pfnOwner = flrtest::testOwner();
        corridor.iAllocMode = QY_ALLOC_TRACKED;
        FLRInitParameters(&params, 300);
    }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
};

TEST_F(Corridors, AHorizontalCorridorCoversItsColumnsAndRows)
{
    flrtest::LabelImage label(std::vector<std::string>(40, std::string(100, '.')), 1);
    // The corridor is not marked valid yet, so the build is refused.
    EXPECT_EQ(FLRBuildCorridor(&label.image, 10, 10, &corridor, 2), -11);
    corridor.iValid = 1;
    corridor.iDirection = 1;
    corridor.iCenterX = 50;
    corridor.iCenterY = 20;
    ASSERT_EQ(FLRBuildCorridor(&label.image, 10, 10, &corridor, 2), 0);
    // A reach of 10 counts the centre itself, which leaves 9 columns on each side: 50 - 9 = 41 and
    // 50 + 9 = 59, with the centre at index 9.
    EXPECT_EQ(corridor.iFirst, 41);
    EXPECT_EQ(corridor.iLast, 59);
    EXPECT_EQ(corridor.iCenterIndex, 9);
    // ip_Ranges holds a first and last row for each column, both inclusive; a half width of 2
    // about row 20 gives 18 to 22.
    for (int32_t i = 0; i <= corridor.iLastIndex; ++i) {
        EXPECT_EQ(corridor.ip_Ranges[2 * i], 18);
        EXPECT_EQ(corridor.ip_Ranges[2 * i + 1], 22);
    }
    corridor.iCenterX = 3;
    ASSERT_EQ(FLRBuildCorridor(&label.image, 10, 10, &corridor, 2), 0);
    // 3 - 9 would be -6; the corridor is cut to start at column 1, not 0.
    EXPECT_EQ(corridor.iFirst, 1);
    // The image is 100 columns wide, so 100 is the first column past its edge.
    corridor.iCenterX = 100;
    EXPECT_EQ(FLRBuildCorridor(&label.image, 10, 10, &corridor, 2), -11) << "a centre off the image";
}

TEST_F(Corridors, ASlantedCorridorStepsAcross)
{
    flrtest::LabelImage label(std::vector<std::string>(200, std::string(200, '.')), 1);
    corridor.iValid = 1;
    corridor.iDirection = 1;
    corridor.iCenterX = 100;
    corridor.iCenterY = 100;
    // -135 degrees is the same line as 45, and the build writes the folded angle back into the
    // corridor.
    corridor.iAngle = 45000 - 180000;
    ASSERT_EQ(FLRBuildCorridor(&label.image, 20, 20, &corridor, 0), 0);
    EXPECT_EQ(corridor.iAngle, 45000);
    const int32_t *first = corridor.ip_Ranges;
    const int32_t *last = corridor.ip_Ranges + 2 * corridor.iLastIndex;
    EXPECT_LT(first[0], 100);
    EXPECT_GT(last[0], 100);
    EXPECT_EQ(corridor.iLast - corridor.iFirst, 2 * 13) << "reach 20 along 45 degrees: 14, walked in 13 steps";
    EXPECT_NEAR(last[0] - first[0], 0.7071 * (corridor.iLast - corridor.iFirst), 1.0);
}

TEST_F(Corridors, InkExtentFromTheCentre)
{
    // The corridor is the same for both rows of the table, so only the ink decides: 30 pixels on
    // each side of the centre are enough at 300 dpi, 20 are not.
    struct Case {
        int inkEachSide;
        int32_t result;
    } table[] = {{30, 1}, {20, 0}};
    for (const Case &c : table) {
        std::vector<std::string> rows(20, std::string(200, '.'));
        for (int x = 100 - c.inkEachSide; x <= 100 + c.inkEachSide; ++x)
            rows[10][size_t(x)] = 'R';
        flrtest::LabelImage label(rows, 1);
        corridor.iValid = 1;
        corridor.iDirection = 1;
        corridor.iCenterX = 100;
        corridor.iCenterY = 10;
        ASSERT_EQ(FLRBuildCorridor(&label.image, 94, 94, &corridor, 1), 0);
        EXPECT_EQ(FLRCorridorInkExtent(&label.image, &params, &corridor, kFLRCorridorInk), c.result);
        EXPECT_EQ(FLRCorridorInkExtent(&label.image, &params, &corridor, 16), 0) << "16 is not ink";
    }
}

TEST_F(Corridors, BothEndsMustHaveInk)
{
    std::vector<std::string> rows(200, std::string(200, '.'));
    for (int y = 20; y < 180; ++y)
        rows[size_t(y)][40] = 'K'; // a crossing stroke at the first end only
    flrtest::LabelImage label(rows, 1);
    // Copied after SetUp, so the second corridor carries the same owner and whatever is allocated
    // for it is freed by TearDown too.
    FLRCorridor second = corridor;
    for (FLRCorridor *c : {&corridor, &second}) {
        c->iValid = 1;
        c->iDirection = 2;
        c->iAngle = 90000;
        c->iCenterY = 100;
    }
    corridor.iCenterX = 40;
    second.iCenterX = 160;
    EXPECT_EQ(FLRBothCorridorsHaveInk(&label.image, &params, 1, &corridor, &second, kFLRCorridorInk), 0);
    // Only the second end changes between the two calls, so the answer turning from 0 to 1 comes
    // from that end alone. The label 64 counts as ink here.
    for (int y = 20; y < 180; ++y)
        label.pixels[size_t(y) * 200 + 160] = 64;
    EXPECT_EQ(FLRBothCorridorsHaveInk(&label.image, &params, 1, &corridor, &second, kFLRCorridorInk), 1);
}

} // namespace
