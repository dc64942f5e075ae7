// The detection entry on pages of drawn characters, upright and turned.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "drawn_pages.h"
#include "families/orientation.h"

namespace {

using orienttest::digitPage;

// The page's size and row length are fixed here and data() carries no length, so the vector must
// hold 1200 full rows at the depth passed in bpp.
long detect(const std::vector<uint8_t> &page, uint8_t bpp, long angleType, long aoMode, int64_t *angle,
            long *resultWidth = nullptr)
{
    return AODetectOrientation(page.data(), angle, bpp, 1200, 1200, 1200, 300, resultWidth, nullptr, angleType,
                               aoMode, 0, 0, 0, 0);
}

class Detection : public ::testing::Test {
protected:
    // Runs after each test, including one that a failed ASSERT ended early.
    void TearDown() override { AOGetTemplateTable(1); }
};

TEST_F(Detection, DrawnDigitsGiveTheirTurn)
{
    // Angles are degrees times 128, so the half turn is 180 * 128 = 23040. The last two rows
    // expect modes 7 and 1 to answer as mode 0 does.
    const struct {
        bool turned;
        long angleType;
        long aoMode;
        int64_t angle;
    } cases[] = {
        {false, 0, 0, 0}, {true, 0, 0, 23040}, {true, 1, 0, 23040}, {false, 1, 0, -1}, // type 1 reads 0 as none
        {true, 0, 7, 23040}, {true, 0, 1, 23040},
    };
    const std::vector<uint8_t> upright = digitPage(false), turned = digitPage(true);
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.turned << " type " << c.angleType << " mode " << c.aoMode);
        // Neither 99 nor 77 is an expected answer, so an angle left unwritten or a width that was
        // written shows up as a failure.
        int64_t angle = 99;
        long resultWidth = 77;
        ASSERT_EQ(detect(c.turned ? turned : upright, 8, c.angleType, c.aoMode, &angle, &resultWidth), 0);
        EXPECT_EQ(angle, c.angle);
        EXPECT_EQ(resultWidth, 77) << "logged, never written";
    }
}

TEST_F(Detection, BlankPagesAndBadDepths)
{
    // Three bytes per pixel let one buffer serve the 24-bit call as well as the 8-bit one, which
    // needs only its first third.
    const std::vector<uint8_t> blank(1200 * 1200 * 3, 240);
    int64_t angle = 99;
    EXPECT_EQ(detect(blank, 8, 0, 0, &angle), 0);
    EXPECT_EQ(angle, -1);
    angle = 99;
    EXPECT_EQ(detect(blank, static_cast<uint8_t>(280 & 0xFF), 0, 0, &angle), 0) << "280 is read as 24";
    EXPECT_EQ(angle, -1);
    // Set back to 99 because the previous call wrote -1; a rejected call has to leave this value
    // alone.
    angle = 99;
    EXPECT_EQ(detect(blank, 16, 0, 0, &angle), -4003);
    EXPECT_EQ(angle, 99);
    EXPECT_EQ(AODetectOrientation(nullptr, &angle, 8, 1200, 1200, 1200, 300, nullptr, nullptr, 0, 0, 0, 0, 0, 0),
              -4003);
    // A row of 1200 one-bit pixels takes 150 bytes, so a row length of 100 has to be refused.
    EXPECT_EQ(AODetectOrientation(blank.data(), &angle, 1, 1200, 1200, 100, 300, nullptr, nullptr, 0, 0, 0, 0, 0, 0),
              -4003)
        << "a bilevel line shorter than the width";
    EXPECT_EQ(angle, 99);
    EXPECT_EQ(AOEngineReady(), 0);
}

} // namespace
