// The zone reader's region labelling against a plain breadth-first
// flood fill written here, on random images and on the shapes where a
// two-pass labelling goes wrong.
#include <gtest/gtest.h>

#include <deque>
#include <random>
#include <vector>

#include "recognition/mrd_regions.h"

namespace {

using lv::recog::mrd::MRDRegion;
using lv::recog::mrd::MRDRegionStore;

struct RefRegion {
    int pixels = 0, left = 0, top = 0, right = 0, bottom = 0;
    int firstX = 0, firstY = 0;
};

// 8-connected regions of the selected pixels, in raster order of their
// first pixel; `id` gets each pixel's region index (or -1).
std::vector<RefRegion> floodFill(const std::vector<uint8_t> &img, int w, int h, uint8_t mask, std::vector<int> &id)
{
    std::vector<RefRegion> out;
    id.assign(img.size(), -1);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if ((img[size_t(y * w + x)] & mask) == 0 || id[size_t(y * w + x)] >= 0)
                continue;
            RefRegion r{0, x, y, x, y, x, y};
            int n = int(out.size());
            std::deque<std::pair<int, int>> queue{{x, y}};
            id[size_t(y * w + x)] = n;
            while (!queue.empty()) {
                auto [cx, cy] = queue.front();
                queue.pop_front();
                ++r.pixels;
                r.left = std::min(r.left, cx);
                r.right = std::max(r.right, cx);
                r.top = std::min(r.top, cy);
                r.bottom = std::max(r.bottom, cy);
                for (int dy = -1; dy <= 1; ++dy)
                    for (int dx = -1; dx <= 1; ++dx) {
                        int nx = cx + dx, ny = cy + dy;
                        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
                            continue;
                        size_t at = size_t(ny * w + nx);
                        if ((img[at] & mask) != 0 && id[at] < 0) {
                            id[at] = n;
                            queue.push_back({nx, ny});
                        }
                    }
            }
            out.push_back(r);
        }
    }
    return out;
}

// Labels `img` in a store of the given size and checks every region
// against the flood fill.
void expectSameRegions(const std::vector<uint8_t> &img, int w, int h, uint8_t mask, int storeW, int storeH)
{
    MRDRegionStore store;
    ASSERT_EQ(MRDCreateRegionStore(&store, storeW, storeH), 0);
    MRDLabelRegions(&store, img.data(), w, h, mask);
    std::vector<int> id;
    std::vector<RefRegion> ref = floodFill(img, w, h, mask, id);
    ASSERT_EQ(store.count, int32_t(ref.size()));
    const MRDRegion *used = store.usedHead;
    for (int k = 1; k <= store.count; ++k, used = used->next) {
        const MRDRegion &r = store.regions[k];
        const RefRegion &e = ref[size_t(k - 1)];
        ASSERT_EQ(used, &r) << "used chain in creation order";
        EXPECT_EQ(r.pixelCount, e.pixels) << k;
        EXPECT_EQ(r.left, e.left) << k;
        EXPECT_EQ(r.top, e.top) << k;
        EXPECT_EQ(r.right, e.right) << k;
        EXPECT_EQ(r.bottom, e.bottom) << k;
        EXPECT_EQ(r.width, e.right - e.left + 1);
        EXPECT_EQ(r.height, e.bottom - e.top + 1);
        int32_t fx = -1, fy = -1;
        MRDRegionFirstPixel(&r, &store, &fx, &fy);
        EXPECT_EQ(fx, e.firstX) << k;
        EXPECT_EQ(fy, e.firstY) << k;
    }
    EXPECT_EQ(used, nullptr);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            int32_t label = store.labels[y * storeW + x];
            int expect = id[size_t(y * w + x)];
            if (expect < 0)
                ASSERT_EQ(label, 0);
            else
                ASSERT_EQ(label, store.regions[expect + 1].label) << x << "," << y;
        }
    MRDFreeRegionStore(&store);
    MRDFreeRegionStore(&store); // freeing twice is harmless
    EXPECT_EQ(store.regions, nullptr);
}

TEST(ZoneRegions, MatchAFloodFillOnRandomImages)
{
    std::mt19937 rng(20121);
    struct Case {
        int w, h, storeW, storeH, percent;
    } cases[] = {{1, 1, 1, 1, 50}, {7, 1, 7, 1, 50}, {1, 9, 1, 9, 50}, {31, 17, 31, 17, 45},
                 {64, 40, 64, 40, 55}, {40, 30, 64, 40, 50}, {25, 25, 25, 25, 70}};
    for (const Case &c : cases) {
        for (int round = 0; round < 20; ++round) {
            std::vector<uint8_t> img(size_t(c.w * c.h));
            for (uint8_t &p : img)
                p = int(rng() % 100) < c.percent ? uint8_t(0x80 | (rng() & 1)) : uint8_t(rng() & 1);
            expectSameRegions(img, c.w, c.h, 0x80, c.storeW, c.storeH);
            ASSERT_FALSE(testing::Test::HasFailure()) << c.w << "x" << c.h << " round " << round;
        }
    }
}

std::vector<uint8_t> picture(const std::vector<const char *> &rows)
{
    std::vector<uint8_t> img;
    for (const char *r : rows)
        for (const char *p = r; *p; ++p)
            img.push_back(*p == '#' ? 255 : 0);
    return img;
}

TEST(ZoneRegions, ShapesThatJoinLate)
{
    MRDRegionStore store;
    // A U whose arms get separate labels first; a diagonal touching at a
    // corner; strokes along the first and the last column.
    std::vector<uint8_t> u = picture({"#..#....#",
                                      "#..#...#.",
                                      "####..#..",
                                      "........#",
                                      "#.......#"});
    ASSERT_EQ(MRDCreateRegionStore(&store, 9, 5), 0);
    MRDLabelRegions(&store, u.data(), 9, 5, 0xFF);
    ASSERT_EQ(store.count, 4);
    EXPECT_EQ(store.regions[1].label, 1) << "the left arm's first run";
    EXPECT_EQ(store.regions[1].pixelCount, 8);
    EXPECT_EQ(store.regions[2].pixelCount, 3) << "diagonal, 8-connected";
    EXPECT_EQ(store.regions[3].left, 8);
    EXPECT_EQ(store.regions[3].pixelCount, 2);
    EXPECT_EQ(store.regions[4].left, 0);
    EXPECT_EQ(store.regions[4].top, 4);
    // Relabelling with an empty image returns every record handed out to
    // the free chain, in record order; records no labelling reached are
    // left untouched.
    std::vector<uint8_t> empty(45, 0);
    MRDLabelRegions(&store, empty.data(), 9, 5, 0xFF);
    EXPECT_EQ(store.count, 0);
    EXPECT_EQ(store.usedHead, nullptr);
    int chained = 0;
    for (const MRDRegion *r = store.freeHead; r != nullptr; r = r->next) {
        EXPECT_EQ(r, &store.regions[chained]);
        EXPECT_EQ(r->pixelCount, 0);
        ++chained;
    }
    EXPECT_EQ(chained, store.chained);
    EXPECT_GT(chained, 4) << "records 1-4 of the labelling before";
    EXPECT_LE(chained, store.capacity);
    EXPECT_EQ(store.freeTail, &store.regions[chained - 1]);
    EXPECT_EQ(store.capacity, 5 * 5 + 1);
    // An image larger than the store is refused, not read.
    std::vector<uint8_t> big(100, 255);
    MRDLabelRegions(&store, big.data(), 10, 10, 0xFF);
    EXPECT_EQ(store.count, 0);
    MRDFreeRegionStore(&store);
    EXPECT_EQ(MRDCreateRegionStore(&store, 0, 5), -4001);
    EXPECT_EQ(MRDCreateRegionStore(&store, 0x7FFFFFFF, 0x7FFFFFFF), -4001);
    EXPECT_EQ(store.regions, nullptr);
}

} // namespace
