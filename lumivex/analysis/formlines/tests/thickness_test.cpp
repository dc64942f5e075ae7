// Band thickness measurement, histogram ranges and position classes.
#include <gtest/gtest.h>

#include "analysis/formlines/parameters.h"
#include "analysis/formlines/thickness.h"
#include "flr_fixtures.h"

namespace {

// Checks the thickness steps on small painted label images and on hand-filled arrays: measuring
// ink runs across a band, turning a histogram into ranges, classing positions and setting edge
// flags. Each test starts from a fresh object, candidate lines and parameters set up for a
// resolution of 300. The measuring tests fill in the object's box and size by hand, because the
// measurement takes its positions and origin from them. The range tests write histogram bins
// directly, and setThicknesses supplies run rows; the two need not agree, since ranges read only
// the histogram and classes read only the runs and ranges.
class BandThickness : public ::testing::Test {
protected:
    std::unique_ptr<FLRObject> object = std::make_unique<FLRObject>();
    std::unique_ptr<FLRCandidateLines> lines = std::make_unique<FLRCandidateLines>();
    FLRParameters params{};
    void SetUp() override
    {
        FLRInitObject(object.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRSetCandidateLinesOwner(lines.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        FLRInitParameters(&params, 300);
    }
    void TearDown() override { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
    // First and last rows sit iNumOfPositions apart in one array. A position without ink has its
    // last row one before its first, so it comes out as 0.
    int32_t thickness(int i) const { return lines->ip_RunRows[lines->iNumOfPositions + i] - lines->ip_RunRows[i] + 1; }
    // Positions with the given thicknesses, for the classification.
    void setThicknesses(const std::vector<int32_t> &values)
    {
        lines->iNumOfPositions = static_cast<int32_t>(values.size());
        lines->iBufPositions = lines->iNumOfPositions;
        classes.assign(values.size(), 0);
        // Room for three blocks of one entry per position, as in the measured arrays; only the
        // first rows and last rows are filled here.
        runs.assign(values.size() * 3, 0);
        for (size_t i = 0; i < values.size(); ++i) {
            runs[i] = 10;
            // A value of 5 gives rows 10 to 14; a value of 0 gives last row 9, which reads as no
            // ink.
            runs[values.size() + i] = 10 + values[i] - 1;
        }
        // Taken only after both assigns, which may move the storage; the vectors keep ownership
        // and must outlive the use of lines.
        lines->ucp_PositionClass = classes.data();
        lines->ip_RunRows = runs.data();
    }
    std::vector<uint8_t> classes;
    std::vector<int32_t> runs;
};

TEST_F(BandThickness, MeasuresRunsAcrossAndBeyondTheBand)
{
    std::vector<std::string> rows(100, "....");
    for (int y = 15; y <= 22; ++y)
        rows[size_t(y)][0] = '#'; // 3 in the band, 5 above it
    for (int y : {21, 22, 25, 26, 27})
        rows[size_t(y)][1] = '#'; // two stretches inside the band
    for (int y = 0; y < 100; ++y)
        rows[size_t(y)][2] = '#'; // longer than the measurement goes
    flrtest::LabelImage label(rows, 1);
    object->iMinX = 0;
    object->iMaxX = 3;
    object->iMinY = 0;
    object->iMaxY = 99;
    object->iWidth = 4;
    object->iHeight = 100;
    ASSERT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 20, 30, 1, 1), 0);
    ASSERT_EQ(lines->iNumOfPositions, 4);
    EXPECT_EQ(lines->ip_RunRows[0], 15);
    // Ink is first met at row 20 and followed up to row 15, which adds 5 to the 3 rows inside the
    // band.
    EXPECT_EQ(thickness(0), 8);
    // The thickness counts ink, 2 + 3, not the seven rows from 21 to 27, so the stored last row is
    // 25.
    EXPECT_EQ(thickness(1), 5);
    EXPECT_EQ(lines->ucp_PositionClass[1], flr::kClassBroken);
    EXPECT_EQ(lines->ip_RunRows[2], 0);
    // 20 pixels above, 11 in the band and 49 below reach the scan's stop at 80, which is stored as
    // 79: rows 0 to 78.
    EXPECT_EQ(thickness(2), 79);
    EXPECT_EQ(thickness(3), 0);
    EXPECT_EQ(lines->sa_ThicknessHistogram[8], 1);
    EXPECT_EQ(lines->sa_ThicknessHistogram[5], 1);
    EXPECT_EQ(lines->sa_ThicknessHistogram[79], 1);
    EXPECT_EQ(lines->sa_ThicknessHistogram[0], 1);
    EXPECT_EQ(object->ia_ThicknessHistogram[79], 1);

    // Direction 0 is refused before the arrays or histograms are touched.
    EXPECT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 20, 30, 1, 0), -4);
}

TEST_F(BandThickness, VerticalBandsMeasureAcrossColumns)
{
    std::vector<std::string> rows = {
        "...##....",
        "..###....",
        ".........",
        "...#.#...",
    };
    flrtest::LabelImage label(rows, 2);
    object->iMinX = 0;
    object->iMaxX = 8;
    object->iMinY = 0;
    object->iMaxY = 3;
    object->iWidth = 9;
    object->iHeight = 4;
    // In direction 2 the positions are the four rows and the band covers columns 3 to 5.
    ASSERT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 3, 5, 2, 2), 0);
    ASSERT_EQ(lines->iNumOfPositions, 4);
    EXPECT_EQ(lines->ip_RunRows[0], 3);
    EXPECT_EQ(thickness(0), 2);
    EXPECT_EQ(lines->ip_RunRows[1], 2);
    // The run is met at column 3 and followed back to column 2, outside the band.
    EXPECT_EQ(thickness(1), 3);
    EXPECT_EQ(thickness(2), 0);
    EXPECT_EQ(thickness(3), 2);
    EXPECT_EQ(lines->ucp_PositionClass[3], flr::kClassBroken);
}

// A rule of three rows (10 to 12) measured over a band of its first two
// rows, where earlier steps removed (R) a stretch of it, or all but its
// last row: the removed pixels are still the line's, across and beyond the
// band, and the stretch measures as thick as the ink around it.
TEST_F(BandThickness, RemovedPixelsOfTheLineCountAsItsInk)
{
    std::vector<std::string> rows(16, std::string(12, '.'));
    for (int y = 10; y <= 12; ++y)
        rows[size_t(y)] = "##RRRR##RR##";
    rows[12][8] = rows[12][9] = '#';
    flrtest::LabelImage label(rows, 1);
    object->iMinX = 0;
    object->iMaxX = 11;
    object->iMinY = 0;
    object->iMaxY = 15;
    object->iWidth = 12;
    object->iHeight = 16;
    // Row 12 lies past the band and is reached only because the run is still in ink, or removed
    // line, at row 11: 2 + 1 = 3.
    ASSERT_EQ(FLRMeasureBandThickness(&label.image, object.get(), lines.get(), &params, 10, 11, 1, 1), 0);
    for (int i = 0; i < 12; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(lines->ip_RunRows[i], 10);
        EXPECT_EQ(thickness(i), 3);
        EXPECT_EQ(lines->ucp_PositionClass[i], 0);
    }
    EXPECT_EQ(lines->sa_ThicknessHistogram[3], 12);
}

TEST_F(BandThickness, HistogramLimitFollowsTheResolution)
{
    lines->sa_ThicknessHistogram[2] = 10;
    // (38 * 20 + 253) / 254 is 3, below the least limit of 4; a resolution of 39 gives exactly 4.
    EXPECT_EQ(FLRAnalyseThicknessHistogram(38, lines.get(), &params), -10);
    // The ranges are reset before the limit is checked, so a refused call leaves no main range
    // behind.
    EXPECT_EQ(params.iMainThicknessHigh, -1);
    EXPECT_EQ(FLRAnalyseThicknessHistogram(39, lines.get(), &params), 0);
    EXPECT_EQ(params.iMainThicknessLow, 2);
}

TEST_F(BandThickness, OnePeakMakesOneRange)
{
    setThicknesses(std::vector<int32_t>(50, 3));
    lines->sa_ThicknessHistogram[3] = 50;
    // The window of bins 2 and 3 is the first to hold 50. Its empty bin 2 is dropped, which leaves
    // the range 3 to 3.
    ASSERT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
    EXPECT_EQ(params.iMainThicknessLow, 3);
    EXPECT_EQ(params.iMainThicknessHigh, 3);
    EXPECT_EQ(params.iSecondThicknessLow, -1);
    EXPECT_EQ(params.iSecondThicknessHigh, -1);
    EXPECT_EQ(params.iAllMainThicknessLow, 3);
    EXPECT_EQ(params.iAllSecondThicknessLow, -1);
    ASSERT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 1), 0);
    for (uint8_t c : classes)
        EXPECT_EQ(c, flr::kClassMain);
    EXPECT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 0), -4);
}

TEST_F(BandThickness, NeighbouringBinsWidenTheMainRange)
{
    lines->sa_ThicknessHistogram[2] = 5;
    lines->sa_ThicknessHistogram[3] = 50;
    lines->sa_ThicknessHistogram[4] = 40;
    lines->sa_ThicknessHistogram[5] = 3;
    // Bins 3 and 4 win with 90, and the window at 5 comes second with 3. The lowest bin between
    // them also holds 3, so there is no real valley and the second peak is dropped; the main range
    // then grows over 2 to 5.
    ASSERT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
    EXPECT_EQ(params.iMainThicknessLow, 2);
    EXPECT_EQ(params.iMainThicknessHigh, 5);
    EXPECT_EQ(params.iSecondThicknessLow, -1);
}

TEST_F(BandThickness, TwoSeparatedPeaksMakeTwoRangesAndFiveClasses)
{
    lines->sa_ThicknessHistogram[2] = 40;
    lines->sa_ThicknessHistogram[9] = 20;
    ASSERT_EQ(FLRAnalyseThicknessHistogram(300, lines.get(), &params), 0);
    EXPECT_EQ(params.iMainThicknessLow, 2);
    EXPECT_EQ(params.iMainThicknessHigh, 2);
    EXPECT_EQ(params.iSecondThicknessLow, 9);
    EXPECT_EQ(params.iSecondThicknessHigh, 9);
    setThicknesses({9, 5, 1, 0, 50, 2});
    ASSERT_EQ(FLRClassifyPositions(object.get(), lines.get(), &params, 2), 0);
    // With ranges 2 to 2 and 9 to 9: 9 is second, 5 between, 1 thin, 0 no ink, 50 thick and 2
    // main.
    EXPECT_EQ(classes, (std::vector<uint8_t>{0x08, 0x20, 0x10, 0x01, 0x40, 0x04}));
}

TEST_F(BandThickness, EdgeFlagsTellWhichSidesLeaveTheImage)
{
    flrtest::LabelImage label(std::vector<std::string>(20, std::string(30, '.')), 1);
    object->iMinX = 2;
    object->iMaxX = 27;
    object->iMinY = 1;
    object->iMaxY = 18;
    flrtest::fillInts(&object->s_VerAxisOffsets, {0, 3});
    flrtest::fillInts(&object->s_HorAxisOffsets, {0, 1});
    ASSERT_EQ(FLRSetBandEdgeFlags(&label.image, object.get()), 0);
    // The last offsets decide: 1 - 3 is above the image and 18 + 3 is past its 20 rows, while 2 -
    // 1 and 27 + 1 stay within its 30 columns.
    EXPECT_EQ(object->uiPositionFlags, 0x02u | 0x08u | 0x10u | 0x40u);
}

} // namespace
