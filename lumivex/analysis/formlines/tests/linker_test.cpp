// Segment linking: seeds, grown lines and the crossing pass.
#include <gtest/gtest.h>

#include "analysis/formlines/linker.h"
#include "analysis/formlines/parameters.h"
#include "analysis/formlines/segments.h"
#include "flr_fixtures.h"

namespace {

// Builds a band of hand-made segments, runs the linker over it and checks the decision bits left
// in each segment's flags. Band holds what the linker needs: the candidate lines with their first
// chunk of records, the 300 dpi parameters and two corridors, with memory tied to the test owner
// and released in the destructor. A test adds segments, adjusts their fields or the band's run
// rows, and calls accept() last, because the lists are built from the records as they stand then.
// Run rows that a test attaches belong to that test.
struct Band {
    std::unique_ptr<FLRCandidateLines> lines = std::make_unique<FLRCandidateLines>();
    FLRParameters params{};
    FLRCorridor first{};
    FLRCorridor second{};
    Band()
    {
        FLRInitParameters(&params, 300);
        FLRLinkSegmentChunk(lines->s_FirstChunk.records, flr::kChunkRecords);
        FLRResetSegmentChunks(lines.get());
        FLRSetCandidateLinesOwner(lines.get(), flrtest::testOwner(), QY_ALLOC_TRACKED);
        for (FLRCorridor *c : {&first, &second}) {
            c->pfnOwner = flrtest::testOwner();
            c->iAllocMode = QY_ALLOC_TRACKED;
        }
    }
    ~Band() { QYFreeOwned(QY_POOL_FORMLINES, 0, flrtest::testOwner()); }
    // A straight, evenly thick segment of class 4 from start to end.
    FLRLineSegment *add(int32_t start, int32_t end, uint8_t cls = 4, uint16_t flags = 0x03, int32_t mean = 3)
    {
        // Takes the next record of the first chunk without checking for room, so a test must stay
        // within flr::kChunkRecords. The records sit inside the chunk and are not moved by later
        // adds, so returned pointers stay usable after accept().
        FLRLineSegment &s = lines->s_FirstChunk.records[lines->s_FirstChunk.iCount++];
        s.iInUse = 1;
        s.iStart = start;
        s.iEnd = end;
        // Both ends are inclusive: 0 to 199 is 200 positions long.
        s.iLength = end - start + 1;
        s.ucClass = cls;
        s.usFlags = flags;
        s.iUpperScore = 90;
        s.iLowerScore = 95;
        s.iThicknessHigh = s.iThicknessLow = s.iThicknessMean = mean;
        return &s;
    }
    void accept(const FLRLineRequest &request, const QYImage *image = nullptr)
    {
        // The order matters: the lists are made from the records, the normal list is sorted by
        // length, and the linker then works through it. A failed ASSERT here leaves only this
        // helper, not the test that called it.
        ASSERT_EQ(FLRBuildSegmentLists(lines.get()), 0);
        ASSERT_EQ(FLRSortSegmentsByLength(&lines->sp_NormalHead, &lines->sp_NormalCursor), 0);
        EXPECT_EQ(FLRAcceptLineSegments(image, lines.get(), &params, &request, 1, &first, &second), 0);
        // The linker is expected to run the normal list's cursor to the end, whether or not it
        // accepted anything.
        EXPECT_EQ(lines->sp_NormalCursor, nullptr);
    }
};

// The same 200-position segment gets three outcomes. A request of 3 with no length limit removes
// it, a wanted length of 250 keeps it as too short, and a request of 2 marks it as the other
// direction, since accept() passes 1 for the band. Only the removed one ends as a seed.
TEST(SegmentLinker, ALongSeedIsDecidedByTheRequest)
{
    struct Case {
        FLRLineRequest request;
        uint16_t decision;
        int32_t linkState;
    } table[] = {
        {{3, -1}, flr::kSegRemove, flr::kLinkSeed},
        {{1, 250}, flr::kSegShortKept, flr::kLinkPart},
        {{2, -1}, flr::kSegOtherDirection, flr::kLinkPart},
    };
    for (const Case &c : table) {
        Band band;
        FLRLineSegment *s = band.add(0, 199);
        band.accept(c.request);
        EXPECT_EQ(s->usFlags & flr::kSegAccepted, c.decision);
        EXPECT_EQ(s->iLinkState, c.linkState);
    }
}

TEST(SegmentLinker, AnUnevenLongSegmentIsNoLine)
{
    Band band;
    FLRLineSegment *s = band.add(0, 199);
    // The thickness now ranges from 3 to 8 while the length of 200 and the scores stay as in the
    // accepted case, so the unevenness alone makes the difference.
    s->iThicknessHigh = 8;
    s->iThicknessLow = 3;
    band.accept({3, -1});
    EXPECT_EQ(s->usFlags & flr::kSegAccepted, 0);
}

TEST(SegmentLinker, ShortNeighboursGrowIntoOneLine)
{
    Band band;
    FLRLineSegment *a = band.add(0, 39);
    FLRLineSegment *s = band.add(40, 79);
    FLRLineSegment *c = band.add(80, 119);
    // No segment reaches the wanted 100 by itself, being 40 long; only the joined line, 0 to 119,
    // does. All three must therefore carry the removal decision.
    band.accept({3, 100});
    for (FLRLineSegment *x : {a, s, c})
        EXPECT_EQ(x->usFlags & flr::kSegAccepted, flr::kSegRemove);
}

TEST(SegmentLinker, NeighboursOfOtherClassesStayOut)
{
    Band band;
    FLRLineSegment *a = band.add(0, 39, 16);
    FLRLineSegment *s = band.add(40, 89);
    FLRLineSegment *c = band.add(90, 129, 32);
    band.accept({3, -1});
    for (FLRLineSegment *x : {a, s, c})
        EXPECT_EQ(x->usFlags & flr::kSegAccepted, 0);
    // The neighbours are not merely left undecided: the linker marks them as belonging to
    // something else, which tells a rejected neighbour from one never looked at.
    EXPECT_EQ(a->iLinkState, flr::kLinkOther);
    EXPECT_EQ(c->iLinkState, flr::kLinkOther);
}

TEST(SegmentLinker, AThickPieceIsPassedOverWhileTheLineGoesOn)
{
    Band band;
    FLRLineSegment *far = band.add(0, 39);
    FLRLineSegment *thick = band.add(40, 59, 4, flr::kSegRegular, 3); // not straight: no seed itself
    FLRLineSegment *s = band.add(60, 99);
    // Thick in the linker's sense (10 x mean above 20 x the seed's high),
    // while still within the position tolerance of the seed.
    s->iThicknessHigh = s->iThicknessLow = s->iThicknessMean = 1;
    far->iThicknessHigh = far->iThicknessLow = far->iThicknessMean = 1;
    // Pins the tolerance at 12, the value the parameter tests expect at 300 dpi, so this case does
    // not move with that default.
    band.params.iPositionTolerance = 12;
    band.accept({3, -1});
    EXPECT_EQ(thick->usFlags & flr::kSegAccepted, 0);
    EXPECT_EQ(far->usFlags & flr::kSegAccepted, flr::kSegRemove);
    EXPECT_EQ(s->usFlags & flr::kSegAccepted, flr::kSegRemove);
}

// Past a stroke crossing a line (a thick piece), a like piece goes on with
// the line only along its course: within a row of the line's rows where it
// ends, and as much more as the line's slope climbs over the gap. A seal's
// letter in line with a rule that ends at it lies a few rows aside.
TEST(SegmentLinker, APiecePastACrossingGoesOnAlongTheLinesCourse)
{
    const struct Case {
        const char *name;
        int32_t first, last; // the rows of the piece past the crossing
        int32_t angle;       // the seed's, 1/1000 degree
        uint16_t decision;
    } table[] = {
        {"on the line's rows", 10, 12, 0, flr::kSegRemove},
        {"a row aside, a rough edge", 11, 13, 0, flr::kSegRemove},
        {"three rows aside", 13, 15, 0, 0},
        {"three rows aside as a skewed line climbs over the gap", 13, 15, 8000, flr::kSegRemove},
        {"a row thicker, two rows aside", 12, 15, 0, 0},
    };
    for (const Case &c : table) {
        SCOPED_TRACE(c.name);
        Band band;
        // The first 260 entries are the first rows, the next 260 the last rows; the final third
        // stays zero. The vector must outlive accept(), as the band only points into it.
        std::vector<int32_t> runs(3 * 260);
        for (int32_t i = 0; i < 260; ++i) {
            const bool piece = i >= 220;
            runs[size_t(i)] = piece ? c.first : 10;
            runs[size_t(260 + i)] = piece ? c.last : 12;
        }
        band.lines->ip_RunRows = runs.data();
        band.lines->iNumOfPositions = 260;
        band.lines->iFirstPosition = 0;
        FLRLineSegment *seed = band.add(0, 199);
        // The slope matters in the skewed case: 8 degrees over the 20 positions of the gap climbs
        // about 2.8 rows, and with the one row of slack that covers the 3-row shift. At angle 0
        // only the single row is left, so the same shift is refused.
        seed->iUpperAngle = seed->iLowerAngle = c.angle;
        // The crossing piece is told by its class of 64 and its empty flags; its run rows stay at
        // 10 to 12 like the line's. The 40 positions after it can only be accepted by growing the
        // seed across it.
        band.add(200, 219, 64, 0);
        FLRLineSegment *piece = band.add(220, 259);
        band.accept({3, -1});
        EXPECT_EQ(seed->usFlags & flr::kSegAccepted, flr::kSegRemove);
        EXPECT_EQ(piece->usFlags & flr::kSegAccepted, c.decision);
    }
}

TEST(SegmentLinker, CrossingPassNeedsInkAtBothEnds)
{
    for (bool bothEnds : {true, false}) {
        Band band;
        std::vector<std::string> rows(120, std::string(120, '.'));
        for (int y = 10; y <= 100; ++y) {
            // The columns stand at 21 and 78, one position inside the segment's ends at 20 and 79,
            // and run well above and below its rows 50 and 51. The image holds no other ink, so
            // dropping the second column changes just one end.
            rows[size_t(y)][21] = 'K';
            if (bothEnds)
                rows[size_t(y)][78] = 'R';
        }
        flrtest::LabelImage label(rows, 1);
        std::vector<int32_t> runs(3 * 120);
        for (int i = 0; i < 120; ++i) {
            runs[size_t(i)] = 50;
            runs[size_t(120 + i)] = 51;
        }
        band.lines->ip_RunRows = runs.data();
        band.lines->iNumOfPositions = 120;
        band.lines->iFirstPosition = 0;
        // The crossing check is exercised with the pass set to 2; the other tests leave it at zero
        // and give no image.
        band.lines->sPass = 2;
        FLRLineSegment *s = band.add(20, 79, 4, 0x13, 2);
        s->iUpperScore = s->iLowerScore = 95;
        band.accept({3, -1}, &label.image);
        EXPECT_EQ(s->usFlags & flr::kSegAccepted, bothEnds ? flr::kSegRemove : 0) << bothEnds;
    }
}

} // namespace
