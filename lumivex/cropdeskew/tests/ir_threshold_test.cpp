// Infrared edge threshold: the cluster rule as a table, and whole images
// through the colour clustering.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "cropdeskew/detection/ir_threshold.h"

namespace {

using lv::cdc::LumCluster;

// Checks how the infrared edge threshold is picked from luminance clusters, then the calls that
// return without analysing an image. The low end of a bright cluster becomes the threshold,
// limited to 208, and a darker cluster that reaches it can lower it further. When nothing
// qualifies, the result is the fixed 176, which is written even when the call refuses its input.
TEST(IRThreshold, BrightClustersExtendTheLowEnd)
{
    struct Case {
        const char *what;
        // Each cluster is its luminance, low end and high end. With 215 limited to 208, a darker
        // range ending at 212 reaches it and gives 185, while one ending at 205 stays separate.
        std::vector<LumCluster> clusters;
        bool found;
        int32_t threshold;
    } cases[] = {
        {"no clusters", {}, false, 176},
        {"only dark clusters", {{40, 20, 60}, {120, 100, 140}}, false, 176},
        {"range starts at 150: no candidate", {{200, 150, 230}}, false, 176},
        {"range starts at 230: limited to 208", {{240, 230, 250}}, true, 208},
        {"luminance above 251: not paper", {{253, 240, 256}}, false, 176},
        {"a touching darker cluster extends it", {{230, 215, 245}, {200, 185, 212}}, true, 185},
        {"a separate darker cluster does not", {{230, 215, 245}, {180, 165, 205}}, true, 208},
        {"order is by luminance, not by size", {{200, 185, 212}, {230, 215, 245}}, true, 185},
        {"a low end below 160 never counts", {{230, 170, 245}, {170, 155, 180}}, true, 170},
    };
    for (const Case &c : cases) {
        // Preset to an impossible value, so that 176 proves the function wrote it even when it
        // found nothing.
        int32_t t = -1;
        EXPECT_EQ(lv::cdc::pickIRThreshold(c.clusters.data(), int(c.clusters.size()), &t), c.found) << c.what;
        EXPECT_EQ(t, c.threshold) << c.what;
    }
}

// The paths that do not reach the clustering (whole images through it wait
// for the colour family's detection, a refusing placeholder on main).
TEST(IRThreshold, ImagesItDoesNotAnalyse)
{
    const int32_t w = 300, h = 300;
    std::vector<uint8_t> rgb(size_t(w * h * 3), 240), img(size_t(w * h), 240);
    int32_t found = -1, thr = -1;
    EXPECT_EQ(cdcGetIRThreshold({rgb.data(), w, h, 3 * w, 8 * 3, 0, 100, 100}, 8, &found, &thr), 1);
    EXPECT_EQ(found, 0) << "colour images keep the fixed threshold";
    EXPECT_EQ(thr, 176);
    found = thr = -1;
    // Differs from the accepted sizes only by the 40 in place of 100, and that alone is refused.
    EXPECT_EQ(cdcGetIRThreshold({img.data(), w, h, w, 8, 0, 40, 100}, 8, &found, &thr), -2);
    EXPECT_EQ(found, 0);
    EXPECT_EQ(thr, 176);
    thr = -1;
    EXPECT_EQ(cdcGetIRThreshold({img.data(), w, h, w, 8, 0, 100, 100}, 8, nullptr, &thr), -2);
    EXPECT_EQ(thr, 176);
    EXPECT_EQ(cdcGetIRThreshold({nullptr, w, h, w, 8, 0, 100, 100}, 8, &found, &thr), -2);
}

} // namespace
