// Drop of chosen colours by distance (the worked single-colour page:
// distances, stretch points, gray and bilevel renderings, labels,
// darkening), refusals, and the small helpers of the automatic dropout.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdint>
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "colour/drop_colour.h"
#include "primitives/processor_kernels.h"
#include "lumivex/lvcodes.h"

namespace {

// The record of a packed colour page of `bytes` a pixel whose colours drop
// out to a gray page.
NIDATA grayDropRecord(uint32_t scanMode, uint32_t bytes, uint32_t width, uint32_t height)
{
    // The record starts zeroed, so whatever a test doesn't set afterwards (AdvDrop, DropThreshold)
    // is 0. In the calls below, ScanMode 4 goes with three bytes a pixel and 8 or 16 with four.
    NIDATA ni{};
    ni.InImage.ScanMode = static_cast<uint8_t>(scanMode);
    ni.InImage.BitsPerPixel = static_cast<uint8_t>(8 * bytes);
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    // Rows are packed without padding, so the pixel buffer handed over with this record must hold
    // width * bytes * height bytes.
    ni.InImage.BytesPerLine = width * bytes;
    ni.OutImage.OutMode = 2;
    return ni;
}

/* 40 x 25 pixels: 490 white, 400 red, 100 black, 10 mid gray. With a
 * white background, black keep colour and red dropped, the direction is
 * (-1024, 0, 0), the offset -261120, the cap 255 and a pixel's distance
 * 255 - R: white and red 0, gray 127, black 255. The histogram has no
 * valley (min 11); the darkest 0.1 % start at 255, the cap, so Max = 251;
 * gain = 255 / 240 x 1024 = 1088; gray: 255 - ((116 x 1088) >> 10) = 132. */
struct Page {
    uint32_t width = 40, height = 25;
    std::vector<uint8_t> rgb;
    // The kind indexes both the colour table below and the expected[] array of the tests, so the
    // two must keep the same order.
    std::vector<uint8_t> kind; // 0 white, 1 red, 2 black, 3 gray
    Page()
    {
        for (uint32_t p = 0; p < width * height; ++p) {
            // The bounds are running totals: 490, 490 + 400 = 890, 890 + 100 = 990, and the last
            // ten pixels are gray. The tests pick pixels by these ranges, so pixel 500 or 700 is
            // red, 950 black and 995 gray. Changing a count moves the histogram and with it the
            // stretch points worked out above.
            const uint8_t k = p < 490 ? 0 : p < 890 ? 1 : p < 990 ? 2 : 3;
            kind.push_back(k);
            const uint8_t c[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 0, 0}, {128, 128, 128}};
            rgb.insert(rgb.end(), c[k], c[k] + 3);
        }
    }
    // Builds a fresh record for one call. DoDropColor writes into the record it gets (the tests
    // find Gray.Mode and BitsPerPixel changed), so a used record shouldn't serve as the input of
    // another case.
    NIDATA ni(uint16_t outMode) const
    {
        NIDATA n{};
        n.InImage.ScanMode = 4;
        n.InImage.BitsPerPixel = 24;
        n.InImage.Pixel = width;
        n.InImage.Line = height;
        n.InImage.BytesPerLine = width * 3;
        n.OutImage.OutMode = outMode;
        n.OutImage.ImageWidth = width;
        n.OutImage.ImageHeight = height;
        return n;
    }
    // Runs DoDropColor on the page with white as background, black as keep colour and 7 as the
    // keep label. The caller sizes `out` for the output mode: a byte per pixel for gray, 5 bytes a
    // row for bilevel. The call's result is returned unchecked.
    long drop(NIDATA &n, std::vector<uint8_t> &out, int mode = 1, const uint8_t *labels = nullptr, int darkening = 0)
    {
        // The list is local and rebuilt per call because DoDropColor takes it as writable and
        // moves its entries when some equal the background.
        DropColour red[1] = {{255, 0, 0}};
        uint8_t *des = out.data();
        long status = 0;
        return DoDropColor(
            DropRequest{rgb.data(), width, height, 200, mode, labels, 7, red, 1, {255, 255, 255}, {0, 0, 0}, darkening},
            &des, &n, &status);
    }
};

TEST(DropColour, WorkedSingleColourPage)
{
    Page page;
    struct Case {
        const char *what;
        uint8_t advDrop, dropThreshold;
        int darkening;
        uint8_t expected[4]; // white, red, black, gray
    };
    // The first row's threshold of 10 switches darkening off, so the 3 in it has no effect and
    // gray stays 132. With threshold 0 gray becomes 132 - 5 = 127, while 0 and 255 are left alone.
    // With 0x20, Max + min = 251 + 11 = 262: black gives 262 - 255 = 7, gray 262 - 127 = 135, and
    // white and red 262, cut to 255. The darkening of 2 isn't applied there.
    const std::vector<Case> cases = {
        {"stretch, no darkening", 0, 10, 3, {255, 255, 0, 132}},
        {"darkening by 2 x 2 + 1", 0, 0, 2, {255, 255, 0, 127}},
        {"Max + min - d", 0x20, 0, 2, {255, 255, 7, 135}},
    };
    for (const Case &c : cases) {
        NIDATA ni = page.ni(2);
        ni.OutImage.Gray.AdvDrop = c.advDrop;
        ni.OutImage.Gray.DropThreshold = c.dropThreshold;
        // The fill of 1 is a value that no case expects, so a pixel the call leaves unwritten
        // fails the comparison.
        std::vector<uint8_t> out(page.kind.size(), 1);
        ASSERT_EQ(page.drop(ni, out, 1, nullptr, c.darkening), 0) << c.what;
        for (size_t p = 0; p < out.size(); ++p)
            ASSERT_EQ(out[p], c.expected[page.kind[p]]) << c.what << " pixel " << p;
        // The record came zeroed from ni(), so this 2 was written by the call.
        EXPECT_EQ(int{ni.OutImage.Gray.Mode}, 2);
    }
    // A keep-labelled red pixel takes its green byte (0).
    std::vector<uint8_t> labels(page.kind.size(), 0);
    // Pixels 500 and 501 are both red and differ in their label alone: the labelled one keeps its
    // green byte, 0, and its neighbour drops to white.
    labels[500] = 7;
    NIDATA ni = page.ni(2);
    ni.OutImage.Gray.DropThreshold = 10;
    std::vector<uint8_t> out(page.kind.size());
    ASSERT_EQ(page.drop(ni, out, 1, labels.data()), 0);
    EXPECT_EQ(out[500], 0);
    EXPECT_EQ(out[501], 255);
}

TEST(DropColour, KeepLabelledPixelsTakeTheirGreenAnywhereInARow)
{
    // Random colours, 1003 pixels a row; the keep label at the rows' ends,
    // in runs and scattered among other labels. Each keep-labelled pixel is
    // its green byte (darkened as the rest), every other pixel what the
    // page gives without a label map.
    const uint32_t width = 1003, height = 9;
    // A row of 1003 pixels is no multiple of 8, 16 or 32 (1003 = 125 x 8 + 3), so vector code must
    // also handle a remainder at the row's end, where a keep label sits.
    for (const uint32_t bytes : {3u, 4u}) {
        std::vector<uint8_t> rgb(size_t{width} * height * bytes), labels(size_t{width} * height);
        uint32_t seed = 17;
        const auto next = [&] {
            // The sum wraps modulo 2^32, which is well defined for unsigned numbers. The low eight
            // bits are shifted away because in such a generator they repeat after short periods.
            seed = seed * 1664525u + 1013904223u;
            return seed >> 8;
        };
        for (auto &v : rgb)
            v = static_cast<uint8_t>(next());
        for (uint32_t p = 0; p < width * height; ++p) {
            const uint32_t x = p % width, y = p / width;
            // The random draw comes last in the chain, so it is made just for pixels not already
            // kept by position. Reordering the terms changes the labels that follow. On rows 0, 3
            // and 6 the kept runs are columns 0 to 49, 100 to 149 and so on.
            const bool keep = x == 0 || x == width - 1 || (y % 3 == 0 && x / 50 % 2 == 0) || next() % 13 == 0;
            labels[p] = keep ? 7 : static_cast<uint8_t>(next() % 2 == 0 ? 254 : 3);
        }
        // ScanMode 16 has its spare byte first, so the colours of a four-byte pixel begin at byte
        // 1, which the green lookup below allows for.
        NIDATA ni = grayDropRecord(bytes == 3 ? 4 : 16, bytes, width, height);
        ni.OutImage.Gray.DropThreshold = 20; // darkened by 2 x 3 + 1
        // Renders the same page with or without a label map. The record and the drop list are made
        // anew inside, so the first rendering can't influence the second.
        const auto render = [&](const uint8_t *map) {
            std::vector<uint8_t> out(size_t{width} * height, 0x11);
            uint8_t *des = out.data();
            DropColour drops[2] = {{210, 40, 45}, {40, 70, 200}};
            NIDATA n = ni;
            long status = 0;
            EXPECT_EQ(
                DoDropColor(
                    DropRequest{rgb.data(), width, height, 300, 1, map, 7, drops, 2, {235, 232, 228}, {20, 20, 20}, 3},
                    &des, &n, &status),
                0);
            return out;
        };
        // The rendering without a map is the reference for pixels whose label isn't 7. Labels 254
        // and 3 must therefore act as if no map were given.
        const std::vector<uint8_t> plain = render(nullptr), kept = render(labels.data());
        int keptPixels = 0;
        for (uint32_t p = 0; p < width * height; ++p) {
            if (labels[p] != 7) {
                ASSERT_EQ(kept[p], plain[p]) << bytes << " bytes, pixel " << p;
                continue;
            }
            // The first addend skips the spare byte of a four-byte pixel, the last steps from red
            // to green: byte 1 of three, byte 2 of four.
            const int g = rgb[size_t{p} * bytes + (bytes == 4 ? 1 : 0) + 1];
            // Darkening subtracts 7 but spares values up to 7 and pure white: 8 becomes 1, 7 stays
            // 7, 200 becomes 193 and 255 stays 255.
            ASSERT_EQ(kept[p], g > 7 && g != 255 ? g - 7 : g) << bytes << " bytes, pixel " << p;
            ++keptPixels;
        }
        // Guards against a label pattern that tests next to nothing. The runs on rows 0, 3 and 6
        // alone give 3 x 503 = 1509 kept pixels.
        EXPECT_GT(keptPixels, 1000);
    }
}

// The distance kernel built for AVX2 against its portable build: the same
// page and colours through both give the same gray page. Widths around the
// vector's eight lanes and odd ones, each pixel size, one to six drop
// colours, colours and pixels at the channels' ends.
TEST(DropColour, FastAndPortableDistancesGiveTheSameBytes)
{
    // Without AVX2 both passes would run the portable build and compare it with itself.
    if (!lvprim::processorHas(lvprim::InstructionSet::Avx2))
        GTEST_SKIP() << "no AVX2 here: the portable build is the only one";
    struct Case {
        int scanMode;
        std::vector<DropColour> drops;
        int background[3], keep[3];
    };
    // The lists run from one to six colours. Six is the longest list tried here, and a list of
    // seven is refused in a test further down.
    const std::vector<Case> cases = {
        {4, {{255, 0, 0}}, {255, 255, 255}, {0, 0, 0}},
        {4, {{0, 0, 255}, {0, 255, 0}}, {250, 250, 250}, {0, 0, 0}},
        {8, {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}}, {255, 255, 255}, {30, 30, 30}},
        {16, {{255, 255, 0}, {0, 255, 255}, {255, 0, 255}, {1, 1, 1}}, {240, 235, 230}, {0, 0, 0}},
        {4, {{200, 30, 40}, {30, 200, 40}, {40, 30, 200}, {128, 128, 0}, {0, 128, 128}}, {255, 255, 255}, {0, 0, 0}},
        {8,
         {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {255, 255, 0}, {0, 255, 255}, {255, 0, 255}},
         {230, 240, 250},
         {10, 20, 0}},
    };
    const uint32_t widths[] = {1, 2, 7, 8, 9, 15, 17, 31, 33, 101};
    // With seven rows the narrowest page has 7 pixels, fewer than the eight cube corners set
    // below, which is why that loop is bounded by the page's size.
    const uint32_t height = 7;
    uint32_t seed = 5;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<uint8_t>(seed >> 24);
    };
    for (const Case &c : cases)
        for (const uint32_t width : widths) {
            SCOPED_TRACE(testing::Message()
                         << "ScanMode " << c.scanMode << ", " << c.drops.size() << " colours, " << width << " pixels");
            const uint32_t bytes = c.scanMode == 4 ? 3 : 4;
            std::vector<uint8_t> rgb(size_t{width} * height * bytes);
            // Random bytes fill the page first, then the leading pixels are overwritten. Pixel p
            // takes bit ch % 3 of p per byte, so p = 5 gives 255, 0, 255. In a four-byte pixel the
            // last byte repeats the first one's bit, so the eight corners occur whether the spare
            // byte comes first or last.
            for (uint8_t &v : rgb)
                v = next();
            // The first pixels at the corners of the colour cube.
            for (uint32_t p = 0; p < std::min(8u, width * height); ++p)
                for (uint32_t ch = 0; ch < bytes; ++ch)
                    rgb[size_t{p} * bytes + ch] = (p >> (ch % 3)) & 1 ? 255 : 0;
            NIDATA ni = grayDropRecord(c.scanMode, bytes, width, height);
            // Threshold 10 switches darkening off, so the pages show the stretched distances
            // directly.
            ni.OutImage.Gray.DropThreshold = 10;
            std::vector<uint8_t> out[2];
            long results[2] = {};
            // Slot 0 receives the fast build's page and slot 1 the portable one's.
            for (const bool portable : {false, true}) {
                // The switch outlives the call, so it is set before each rendering and put back
                // after the loop. An early return in between would leave later tests on the
                // portable kernels.
                lvprim::usePortableKernels(portable);
                std::vector<uint8_t> &o = out[portable ? 1 : 0];
                o.assign(size_t{width} * height, 0x11);
                uint8_t *des = o.data();
                // A fresh copy per pass, because the call may rearrange the list it is given.
                std::vector<DropColour> drops = c.drops;
                NIDATA n = ni;
                long status = 0;
                results[portable ? 1 : 0] = DoDropColor(DropRequest{rgb.data(),
                                                                    width,
                                                                    height,
                                                                    200,
                                                                    1,
                                                                    nullptr,
                                                                    0,
                                                                    drops.data(),
                                                                    int(drops.size()),
                                                                    {c.background[0], c.background[1], c.background[2]},
                                                                    {c.keep[0], c.keep[1], c.keep[2]},
                                                                    0},
                                                        &des, &n, &status);
            }
            lvprim::usePortableKernels(false);
            // Checking for 0 as well as for equal results matters: if both builds refused the
            // page, both buffers would still hold their 0x11 fill and compare equal.
            EXPECT_EQ(results[0], 0);
            EXPECT_EQ(results[0], results[1]);
            EXPECT_EQ(out[0], out[1]);
        }
}

TEST(DropColour, BilevelAutomaticMode)
{
    Page page;
    NIDATA ni = page.ni(1);
    std::vector<uint8_t> labels(page.kind.size(), 0);
    // Pixel 600 lies in the red range, so without its label it would come out white like pixel
    // 700.
    labels[600] = 7; // a keep pixel among the red ones: black
    // 40 pixels fill exactly 5 bytes, so there are no padding bits at the end of a row.
    const uint32_t bytesPerLine = page.width / 8;
    std::vector<uint8_t> out(size_t{bytesPerLine} * page.height, 0xAA);
    ASSERT_EQ(page.drop(ni, out, 5, labels.data()), 0);
    // The call has changed the input side of the record from 24 to 8 bits. The record no longer
    // describes the colour page and can't be reused for it.
    EXPECT_EQ(int{ni.InImage.BitsPerPixel}, 8);
    EXPECT_EQ(int{ni.OutImage.BW.BytesPerLine}, 5);
    // Reads one output pixel, with the leftmost in the highest bit and 1 for white. Pixel 700 is
    // row 17, column 20: byte 17 x 5 + 2 = 87, shifted right by 7 - 4 = 3.
    const auto bit = [&](uint32_t p) {
        const uint32_t x = p % page.width, y = p / page.width;
        return (out[size_t{y} * bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
    };
    EXPECT_EQ(bit(10), 1);  // white
    EXPECT_EQ(bit(700), 1); // red, dropped
    EXPECT_EQ(bit(950), 0); // black
    EXPECT_EQ(bit(995), 0); // gray: e = 123 > 55
    EXPECT_EQ(bit(600), 0); // keep label
}

TEST(DropColour, RefusalsAndBackgroundOnly)
{
    Page page;
    NIDATA ni = page.ni(2);
    std::vector<uint8_t> out(page.kind.size(), 9);
    uint8_t *des = out.data();
    long status = 0;
    // The first two entries equal the background and the other five are zeroed, which is black.
    // The array has seven entries so that the count of 7 below matches real storage.
    DropColour colours[7] = {{255, 255, 255}, {255, 255, 255}};
    // The counts on either side of the accepted range of one to six.
    for (const int count : {0, 7})
        EXPECT_EQ(DoDropColor(DropRequest{page.rgb.data(),
                                          page.width,
                                          page.height,
                                          200,
                                          1,
                                          nullptr,
                                          0,
                                          colours,
                                          count,
                                          {255, 255, 255},
                                          {0, 0, 0},
                                          0},
                              &des, &ni, &status),
                  ERR_NOTSUPPORT);
    // Both entries equal the background, so nothing is left to drop. The call reports this with 1,
    // which is neither success nor the refusal code.
    EXPECT_EQ(DoDropColor(DropRequest{page.rgb.data(),
                                      page.width,
                                      page.height,
                                      200,
                                      1,
                                      nullptr,
                                      0,
                                      colours,
                                      2,
                                      {255, 255, 255},
                                      {0, 0, 0},
                                      0},
                          &des, &ni, &status),
              1);
    // The check covers the three calls above together: the two refusals and the background-only
    // list leave the output as it was filled.
    EXPECT_TRUE(std::all_of(out.begin(), out.end(), [](uint8_t v) { return v == 9; }));
    // Background entries are removed and the rest move forward.
    DropColour mixed[3] = {{255, 255, 255}, {10, 20, 30}, {255, 255, 255}};
    ASSERT_EQ(
        DoDropColor(
            DropRequest{
                page.rgb.data(), page.width, page.height, 200, 1, nullptr, 0, mixed, 3, {255, 255, 255}, {0, 0, 0}, 0},
            &des, &ni, &status),
        0);
    // Entry 1 has moved to the front of the caller's own array, so a caller that needs its list
    // afterwards has to pass a copy.
    EXPECT_EQ(mixed[0].r, 10);
    EXPECT_EQ(mixed[0].b, 30);
    // The list now starts with a real drop colour, so an empty or background-only list can't be
    // the reason for this refusal. That relies on the compaction by the call before.
    ni.InImage.ScanMode = 2;
    EXPECT_EQ(
        DoDropColor(
            DropRequest{
                page.rgb.data(), page.width, page.height, 200, 1, nullptr, 0, mixed, 1, {255, 255, 255}, {0, 0, 0}, 0},
            &des, &ni, &status),
        ERR_NOTSUPPORT);
}

/* The distance of a colour from the nearest drop colour's plane, written
 * out plainly in 64 bits: the keep vector with its share along the drop
 * colour removed, as a unit direction scaled by 1024 and cut towards zero;
 * |(direction . (c - background)) >> 10|, capped by the background's own
 * |offset >> 10| and by 499. */
struct DistanceModel {
    struct Dir {
        int64_t x, y, z, offset;
    };
    std::vector<Dir> dirs;
    // The upper limit before the directions are known. Each drop colour can lower it, so the final
    // cap is the smallest over the list.
    int64_t cap = 499;
    DistanceModel(const std::vector<DropColour> &drops, const int bg[3], const int keep[3])
    {
        for (const DropColour &d : drops) {
            // Keep and drop colour are both taken relative to the background, which becomes the
            // origin. For white, black and red, k = (-255, -255, -255) and v = (0, -255, -255).
            const int64_t k[3] = {keep[0] - bg[0], keep[1] - bg[1], keep[2] - bg[2]};
            const int64_t v[3] = {d.r - bg[0], d.g - bg[1], d.b - bg[2]};
            const int64_t vv = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
            // The share of k along v, 130050 / 130050 = 1 in that example, which leaves u = (-255,
            // 0, 0) and the direction (-1024, 0, 0). A drop colour equal to the background has vv
            // = 0 and would divide zero by zero, so its share is set to 0.
            const double along =
                vv == 0 ? 0.0 : static_cast<double>(k[0] * v[0] + k[1] * v[1] + k[2] * v[2]) / static_cast<double>(vv);
            double u[3];
            for (int i = 0; i < 3; ++i)
                u[i] = static_cast<double>(k[i]) - along * static_cast<double>(v[i]);
            const double length = std::sqrt(u[0] * u[0] + u[1] * u[1] + u[2] * u[2]);
            Dir dir{0, 0, 0, 0};
            // The length is 0 when the keep colour lies on the line through background and drop
            // colour. The direction then stays zero, the offset and the cap become 0, and so does
            // each distance.
            if (length > 0) {
                // The conversion to int32_t cuts towards zero. Rounding instead could change a
                // component by one and shift distances against the tested code.
                dir.x = static_cast<int64_t>(static_cast<int32_t>(u[0] / length * 1024.0));
                dir.y = static_cast<int64_t>(static_cast<int32_t>(u[1] / length * 1024.0));
                dir.z = static_cast<int64_t>(static_cast<int32_t>(u[2] / length * 1024.0));
            }
            // Subtracting this offset later puts the background itself at distance 0.
            dir.offset = dir.x * bg[0] + dir.y * bg[1] + dir.z * bg[2];
            // The shift comes before the absolute value and rounds down, so the sign matters:
            // -1500 >> 10 is -2 and counts as 2, while 1500 >> 10 is 1. Swapping the two steps
            // would change results.
            cap = std::min<int64_t>(cap, std::llabs(dir.offset >> 10));
            dirs.push_back(dir);
        }
    }
    // Takes a pointer to the red byte, with green and blue following, so callers step over the
    // spare byte of xRGB pixels themselves.
    int64_t operator()(const uint8_t *c) const
    {
        // Starting from the cap applies the limit and the minimum in one pass. A pixel close to
        // the plane of one drop colour gets a small distance, however far it is from the others.
        int64_t d = cap;
        for (const Dir &dir : dirs)
            d = std::min<int64_t>(d, std::llabs((dir.x * c[0] + dir.y * c[1] + dir.z * c[2] - dir.offset) >> 10));
        return d;
    }
};

TEST(DropColour, DistancesOfEveryColourOfAGridFollowTheModel)
{
    // Every colour of a grid of step 5 (140,608 pixels), once as 3-byte and
    // once as xRGB pixels. Output Max + min - d (AdvDrop 0x20) gives back
    // each pixel's distance up to one constant where it is not clipped.
    constexpr int kSteps = 52;
    // Each row holds 52 x 52 red and green pairs and each of the 52 rows one blue level. The
    // levels run from 0 to 51 x 5 = 255, so both ends of a channel are included.
    const uint32_t width = kSteps * kSteps, height = kSteps;
    struct Case {
        const char *what;
        std::vector<DropColour> drops;
        int bg[3], keep[3];
    };
    const std::vector<Case> cases = {
        {"red on cream, black kept", {{210, 40, 45}}, {235, 232, 228}, {25, 25, 30}},
        {"three inks", {{210, 40, 45}, {40, 70, 200}, {30, 160, 40}}, {240, 236, 230}, {20, 22, 28}},
        {"six inks, blue kept",
         {{250, 0, 0}, {0, 250, 0}, {200, 200, 0}, {0, 200, 200}, {200, 0, 200}, {90, 90, 90}},
         {230, 230, 230},
         {10, 10, 120}},
        {"dark paper", {{120, 30, 30}}, {90, 85, 80}, {0, 0, 0}},
    };
    for (const int bytes : {3, 4})
        for (const Case &c : cases) {
            // The spare byte keeps the fill 0x5A, so code that took it for a channel would get
            // distances that disagree with the model.
            std::vector<uint8_t> rgb(size_t{width} * height * bytes, 0x5A);
            for (uint32_t p = 0; p < width * height; ++p) {
                uint8_t *q = &rgb[size_t{p} * bytes + (bytes == 4 ? 1 : 0)];
                // Red changes fastest, then green, then blue: pixel 53 is (5, 5, 0) and pixel
                // 2704, the first of row 1, is (0, 0, 5).
                q[0] = static_cast<uint8_t>(5 * (p % kSteps));
                q[1] = static_cast<uint8_t>(5 * (p / kSteps % kSteps));
                q[2] = static_cast<uint8_t>(5 * (p / (kSteps * kSteps)));
            }
            NIDATA ni = grayDropRecord(bytes == 3 ? 4 : 16, bytes, width, height);
            ni.OutImage.Gray.AdvDrop = 0x20;
            std::vector<uint8_t> out(size_t{width} * height);
            uint8_t *des = out.data();
            std::vector<DropColour> drops = c.drops;
            long status = 0;
            ASSERT_EQ(DoDropColor(DropRequest{rgb.data(),
                                              width,
                                              height,
                                              300,
                                              1,
                                              nullptr,
                                              0,
                                              drops.data(),
                                              static_cast<int>(drops.size()),
                                              {c.bg[0], c.bg[1], c.bg[2]},
                                              {c.keep[0], c.keep[1], c.keep[2]},
                                              0},
                                  &des, &ni, &status),
                      0)
                << c.what;
            // Built from the case's own list, since the copy handed to the call may have been
            // rearranged.
            const DistanceModel model(c.drops, c.bg, c.keep);
            // -1 means not found yet. An unclipped output is at least 1 and a distance at least 0,
            // so a real sum can't be mistaken for it.
            int64_t sum = -1; // Max + min
            int unclipped = 0, wrong = 0;
            for (uint32_t p = 0; p < width * height; ++p) {
                const int64_t d = model(&rgb[size_t{p} * bytes + (bytes == 4 ? 1 : 0)]);
                // An output of 0 or 255 may have been cut, so adding its distance needn't give the
                // constant. These pixels are checked in the second loop, once the sum is known.
                if (out[p] == 0 || out[p] == 255)
                    continue;
                // The first unclipped pixel sets the sum and the later ones have to agree with it.
                if (sum < 0)
                    sum = out[p] + d;
                ++unclipped;
                if (out[p] + d != sum)
                    ++wrong;
            }
            // The clipped ones lie beyond the ends.
            for (uint32_t p = 0; p < width * height; ++p) {
                const int64_t d = model(&rgb[size_t{p} * bytes + (bytes == 4 ? 1 : 0)]);
                // A 0 is right if sum - d is 0 or less, and a 255 if it is 255 or more.
                if ((out[p] == 0 && sum - d > 0) || (out[p] == 255 && sum - d < 255))
                    ++wrong;
            }
            // Without this floor, a page rendered entirely as 0 would leave the sum at -1 and pass
            // with no wrong pixel.
            EXPECT_GT(unclipped, 10000) << c.what << ", " << bytes << " bytes";
            EXPECT_EQ(wrong, 0) << c.what << ", " << bytes << " bytes";

            // The stretched rendering, plain and darkened (D = 2 x 3 + 1),
            // follows the rules for every pixel at one pair of stretch
            // points whose sum is the one found above.
            std::vector<int64_t> distances(size_t{width} * height);
            for (uint32_t p = 0; p < width * height; ++p)
                distances[p] = model(&rgb[size_t{p} * bytes + (bytes == 4 ? 1 : 0)]);
            // -1 stands for the plain rendering: threshold 10 and a requested darkening of 0. The
            // 3 goes with threshold 20, which lets the subtraction of 7 take place.
            for (const int darkening : {-1, 3}) {
                NIDATA plain = ni;
                plain.OutImage.Gray.AdvDrop = 0;
                plain.OutImage.Gray.DropThreshold = darkening < 0 ? 10 : 20;
                std::vector<uint8_t> stretched(size_t{width} * height, 0x33);
                uint8_t *to = stretched.data();
                drops = c.drops;
                ASSERT_EQ(DoDropColor(DropRequest{rgb.data(),
                                                  width,
                                                  height,
                                                  300,
                                                  1,
                                                  nullptr,
                                                  0,
                                                  drops.data(),
                                                  static_cast<int>(drops.size()),
                                                  {c.bg[0], c.bg[1], c.bg[2]},
                                                  {c.keep[0], c.keep[1], c.keep[2]},
                                                  std::max(darkening, 0)},
                                      &to, &plain, &status),
                          0);
                int fits = 0;
                // The earlier rendering reveals the sum of the stretch points but not the points
                // themselves, so each whole-number split is tried. A sum of 262, for example,
                // includes the pair 11 and 251.
                for (int64_t min = 0; min <= sum; ++min) {
                    const int64_t max = sum - min;
                    // With max <= min, each distance meets one of the two end conditions below, so
                    // the gain goes unused. Setting it to 0 avoids dividing by zero.
                    const auto gain =
                        max > min ? static_cast<int64_t>(255.0 / static_cast<double>(max - min) * 1024.0) : int64_t{0};
                    bool all = true;
                    for (uint32_t p = 0; p < width * height && all; ++p) {
                        const int64_t d = distances[p];
                        // The upper end is tested first, so a distance that meets both conditions
                        // comes out black.
                        int64_t v = d >= max   ? 0
                                    : d <= min ? 255
                                               : std::clamp<int64_t>(255 - (((d - min) * gain) >> 10), 0, 255);
                        if (darkening >= 0 && v > 7 && v != 255)
                            v -= 7;
                        // The first mismatch ends the pixel loop through its condition, which
                        // keeps the search over the splits affordable.
                        all = stretched[p] == v;
                    }
                    fits += all;
                }
                // At least one split must reproduce the whole page. More than one is accepted,
                // since neighbouring splits can render the same values.
                EXPECT_GE(fits, 1) << c.what << ", " << bytes << " bytes, darkening " << darkening;
            }
        }
}

TEST(DropColourHelpers, SimpleCrop)
{
    // Single plane, 16 wide: content in columns 3..12 -> kept; content
    // narrower than a quarter (columns 7..8) -> the whole width.
    struct Case {
        int from, to, first, last;
    };
    // A quarter of 16 columns is 4: columns 3 to 12 are ten wide and kept, columns 7 to 8 are two
    // wide and widened to 0 to 15. The -1 case leaves the plane blank and also yields the whole
    // width.
    for (const Case &c : std::vector<Case>{{3, 12, 3, 12}, {7, 8, 0, 15}, {-1, -1, 0, 15}}) {
        std::vector<uint8_t> plane(16 * 4, 255);
        // The content is a single row, so one dark pixel is enough to mark a column. The test x >=
        // 0 makes the -1 case draw nothing.
        for (int x = c.from; x >= 0 && x <= c.to; ++x)
            plane[2 * 16 + x] = 0;
        int first = -5, last = -5;
        EXPECT_EQ(AutoColorDropout_SimpleCrop(plane.data(), 16, 4, &first, &last), 0);
        EXPECT_EQ(first, c.first) << c.from;
        EXPECT_EQ(last, c.last) << c.from;
    }
    // Colour form with background 230: hi is 255, so a channel at 255 is
    // content; 200 is background (strictly inside 195..255).
    std::vector<uint8_t> rgb(16 * 2 * 3, 200);
    // Both marks sit in row 1, at columns 2 and 13, and change one channel while the other two
    // stay at 200. One channel outside the range is therefore enough to make a pixel content.
    rgb[(16 + 2) * 3 + 1] = 255;
    rgb[(16 + 13) * 3] = 100;
    NIDATA ni{};
    ni.InImage.BackgroundColor = 230;
    int first = 0, last = 0;
    AutoColorDropout_SimpleCrop(rgb.data(), 16, 2, &first, &last, &ni);
    EXPECT_EQ(first, 2);
    EXPECT_EQ(last, 13);
}

TEST(DropColourHelpers, Color2GrayAndMergeMax)
{
    const std::vector<uint8_t> rgb = {30, 60, 90};
    NIDATA ni{};
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.Pixel = 1;
    ni.InImage.Line = 1;
    struct Case {
        int filter, r, g, b, out;
    };
    // With filter 0 the weighted sum is divided by the sum of the weights: 540 / 10 = 54, and 180
    // / 3 = 60 for equal weights. Filters 2 to 5 ignore the weights: under filter 5 the weights 0,
    // 1, 0 would give 60, but 30 is expected.
    const std::vector<Case> cases = {
        {0, 3, 6, 1, (90 + 360 + 90) / 10},
        {0, 1, 0, 0, 30},
        {0, 0, 1, 0, 60},
        {0, 0, 0, 1, 90},
        {0, 1, 1, 1, 60},
        {2, 3, 6, 1, 60},
        {3, 3, 6, 1, 90},
        {4, 3, 6, 1, 30},
        {5, 0, 1, 0, 30},
    };
    for (const Case &c : cases) {
        ni.OutImage.Gray.ColorFilter = static_cast<uint8_t>(c.filter);
        uint8_t out = 0;
        AutoColorDropout_Color2Gray(&out, rgb.data(), c.r, c.g, c.b, &ni);
        EXPECT_EQ(out, c.out) << c.filter << " " << c.r << c.g << c.b;
    }
    // The pairs sit on both sides of the limit: 244 with 10 stays 244, 245 in either image turns
    // into 255, and 100 with 120 gives the larger.
    const std::vector<uint8_t> a = {244, 245, 10, 100}, b = {10, 10, 245, 120};
    std::vector<uint8_t> merged(4);
    uint8_t *des = merged.data();
    AutoColorDropout_MergeMax(a.data(), 2, 2, b.data(), &des);
    EXPECT_EQ(merged, (std::vector<uint8_t>{244, 255, 255, 120}));
    // Every pair of values, into a third image and in place into the first
    // (as the two-pass dropout merges), against the rule as written.
    std::vector<uint8_t> first(256 * 256), second(256 * 256), expected(256 * 256);
    // The low byte of p goes to the first image and the high byte to the second, so the 65,536
    // pixels hold each pair of values once.
    for (int p = 0; p < 256 * 256; ++p) {
        first[p] = static_cast<uint8_t>(p % 256);
        second[p] = static_cast<uint8_t>(p / 256);
        expected[p] = first[p] > 244 || second[p] > 244 ? 255 : std::max(first[p], second[p]);
    }
    std::vector<uint8_t> apart(256 * 256, 0x5A);
    des = apart.data();
    AutoColorDropout_MergeMax(first.data(), 256, 256, second.data(), &des);
    EXPECT_EQ(apart, expected);
    // The in-place merge below overwrites the first image, so the inputs are saved before it.
    const std::vector<uint8_t> firstKept = first, secondKept = second;
    des = first.data();
    AutoColorDropout_MergeMax(first.data(), 256, 256, second.data(), &des);
    EXPECT_EQ(first, expected);
    // Into the second image: the same values.
    second = secondKept;
    // The saved first image is needed here, as `first` now holds the merged result. With that as
    // input, a plain copy of it would already equal the expected values and the check would prove
    // little.
    des = second.data();
    AutoColorDropout_MergeMax(firstKept.data(), 256, 256, second.data(), &des);
    EXPECT_EQ(second, expected);
}

} // namespace
