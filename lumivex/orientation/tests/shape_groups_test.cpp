// The reset clears each group's run state and nothing else.
#include "orientation/shape_groups.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ShapeGroups, ResetClearsRunStateAndNeverTheNextRecord)
{
    struct Guarded {
        AOShapeGroup groups[AO_SHAPE_GROUPS];
        unsigned char after[64];
    } g;
    // A nonzero fill makes any byte the reset misses show up. The template pointers and counts are
    // then set to known values, because they must survive the reset.
    std::memset(&g, 0x6B, sizeof g);
    AOShapeTemplate dummy{};
    for (AOShapeGroup &group : g.groups)
        for (int c = 0; c < AO_HOLE_CLASSES; ++c) {
            group.spTemplates[c] = &dummy;
            group.iNumOfTemplates[c] = c + 1;
        }
    AOResetModelResults(g.groups);
    for (int k = 0; k < AO_SHAPE_GROUPS; ++k) {
        const AOShapeGroup &group = g.groups[k];
        for (int c = 0; c < AO_HOLE_CLASSES; ++c) {
            EXPECT_EQ(group.spTemplates[c], &dummy) << k;
            EXPECT_EQ(group.iNumOfTemplates[c], c + 1) << k;
        }
        EXPECT_EQ(group.iNumOfFound, 0);
        EXPECT_EQ(group.iNumOfFolded, 0);
        const auto *run = reinterpret_cast<const unsigned char *>(&group) + offsetof(AOShapeGroup, iNumOfFound);
        // Checked as one block of four-byte words from iNumOfFound on, so run fields not named in
        // this test are covered too.
        for (size_t b = 0; b < AO_GROUP_RUN_WORDS * 4; ++b)
            ASSERT_EQ(run[b], 0) << "group " << k << " byte " << b;
    }
    // The guard sits behind the last group, where a clear running past the array would land.
    for (unsigned char b : g.after)
        EXPECT_EQ(b, 0x6B);
}

} // namespace
