// Small rectangles of contrast: worked boxes, filters, merging, margins,
// the caller's array, the refused arguments and the memory rule. Images
// are exactly as large as their rows reach, so a read past them shows
// under AddressSanitizer.
#include "cropdeskew/detection/one_channel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "frame/memory.h"
#include "frame/tests/test_support.h"

// Records compare and print field by field.
bool operator==(const COMROI &a, const COMROI &b)
{
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

void PrintTo(const COMROI &r, std::ostream *os)
{
    *os << "{" << r.x << "," << r.y << "," << r.width << "," << r.height << "}";
}

namespace {

constexpr int kRes = 50; // dots per inch: 0.02 inch is one pixel

lv::ImageView sourceView(const uint8_t *pixels, int32_t width, int32_t height, int32_t stride, int resolution)
{
    return {pixels, width, height, stride, 8, 0, resolution, resolution};
}

// Only the pixels and the stride of a destination are read.
lv::MutableImageView destinationView(uint8_t *pixels, int32_t stride)
{
    lv::MutableImageView view;
    view.pixels = pixels;
    view.stride = stride;
    return view;
}

RoiSearch rules(int maxROI, float mergeDist, float margin, float minSize, float maxSize, float maxArea, int minDensity)
{
    return {maxROI, mergeDist, margin, minSize, maxSize, maxArea, minDensity};
}

// A dark image with bright rectangles, its rows `stride` apart and its
// buffer ending with the last pixel.
struct Page {
    int32_t width, height, stride;
    std::vector<uint8_t> pixels;
    Page(int32_t w, int32_t h, int32_t s) : width(w), height(h), stride(s), pixels(size_t((h - 1) * s + w), 0) {}
    void fill(int32_t x0, int32_t y0, int32_t w, int32_t h, uint8_t v)
    {
        for (int32_t y = y0; y < y0 + h; ++y)
            for (int32_t x = x0; x < x0 + w; ++x)
                pixels[size_t(y * stride + x)] = v;
    }
};

struct Settings {
    float mergeDist = 0.02f, margin = 0.02f, minSize = 0.04f, maxSize = 0.4f, maxArea = 1.0f;
    int minDensity = 0, maxROI = 0;
};

// A 3 x 3 mark at (8, 8) and an 8 x 8 block at (30, 10) on a 44 x 26
// page. The mark is all contrast; the block keeps a ring two pixels wide
// (48 of its 64 pixels, density 768) once its eroded closing is taken off.
Page markAndBlock()
{
    Page p(44, 26, 49);
    p.fill(8, 8, 3, 3, 200);
    p.fill(30, 10, 8, 8, 200);
    return p;
}

// The pixel bytes of a TIFF file as tiffinfo dumps them; empty when
// tiffinfo cannot read it.
std::vector<uint8_t> tiffPixels(const std::string &path)
{
    const std::string out = lvtest::commandOutput("tiffinfo -d " + path + " 2>/dev/null");
    std::vector<uint8_t> bytes;
    std::istringstream lines(out);
    std::string lineText;
    bool inStrip = false;
    while (std::getline(lines, lineText)) {
        if (lineText.rfind("Strip ", 0) == 0) {
            inStrip = true;
            continue;
        }
        if (!inStrip || lineText.empty() || lineText[0] != ' ')
            continue;
        std::istringstream hex(lineText);
        std::string token;
        while (hex >> token)
            bytes.push_back(uint8_t(std::stoul(token, nullptr, 16)));
    }
    return bytes;
}

std::vector<COMROI> run(const Page &p, const Settings &s, int32_t *result = nullptr)
{
    int32_t count = -1;
    COMROI *records = nullptr;
    const int32_t r = comGetROIFromEdge_C1M(
        &count, &records, sourceView(p.pixels.data(), p.width, p.height, p.stride, kRes), destinationView(nullptr, 0),
        rules(s.maxROI, s.mergeDist, s.margin, s.minSize, s.maxSize, s.maxArea, s.minDensity));
    if (result != nullptr)
        *result = r;
    std::vector<COMROI> out(records, records + std::max(count, 0));
    LVCOMFreeMemory(records);
    return out;
}

} // namespace

TEST(RoiFromEdge, WorkedBoxesThroughEveryFilter)
{
    struct Case {
        const char *what;
        Settings s;
        std::vector<COMROI> expect;
    };
    const auto with = [](auto change) {
        Settings s;
        change(s);
        return s;
    };
    const Case cases[] = {
        {"both kept, one pixel of margin", Settings{}, {{7, 7, 5, 5}, {29, 9, 10, 10}}},
        {"ring dense enough (768 >= 700)",
         with([](Settings &s) { s.minDensity = 700; }),
         {{7, 7, 5, 5}, {29, 9, 10, 10}}},
        {"ring too sparse (768 < 800)", with([](Settings &s) { s.minDensity = 800; }), {{7, 7, 5, 5}}},
        {"mark below the least size of 4", with([](Settings &s) { s.minSize = 0.08f; }), {{29, 9, 10, 10}}},
        {"block at the largest size of 8 is dropped", with([](Settings &s) { s.maxSize = 0.16f; }), {{7, 7, 5, 5}}},
        {"block area 64 not below 50", with([](Settings &s) { s.maxArea = 0.02f; }), {{7, 7, 5, 5}}},
        {"at most one record", with([](Settings &s) { s.maxROI = 1; }), {{7, 7, 5, 5}}},
        {"ten pixels of margin, clipped at the left, top, right and bottom",
         with([](Settings &s) { s.margin = 0.2f; }),
         {{0, 0, 21, 21}, {20, 0, 24, 26}}},
        {"no margin", with([](Settings &s) { s.margin = 0.0f; }), {{8, 8, 3, 3}, {30, 10, 8, 8}}},
    };
    const Page page = markAndBlock();
    for (const Case &c : cases) {
        int32_t result = 0;
        EXPECT_EQ(run(page, c.s, &result), c.expect) << c.what;
        EXPECT_EQ(result, 1) << c.what;
    }
}

TEST(RoiFromEdge, RegionsJoinTheNewestNeighbourAndMergeOnlyWithinTheMergeDistance)
{
    // Two 2 x 2 marks with one dark column between them: separate regions
    // while scanning; their nearest pixels are two columns apart.
    Page p(26, 22, 26);
    p.fill(10, 10, 2, 2, 180);
    p.fill(13, 10, 2, 2, 180);
    Settings s;
    s.mergeDist = 0.02f; // one pixel
    EXPECT_EQ(run(p, s), (std::vector<COMROI>{{9, 9, 4, 4}, {12, 9, 4, 4}}));
    s.mergeDist = 0.04f; // two pixels
    EXPECT_EQ(run(p, s), (std::vector<COMROI>{{9, 9, 7, 4}}));
    // A V of single pixels: its two arms start apart, and the tip, next to
    // both, joins the newer one. With no merge distance the arms stay apart.
    Page v(26, 24, 27);
    for (const auto &[x, y] : {std::pair{10, 10}, {14, 10}, {11, 11}, {13, 11}, {12, 12}})
        v.fill(x, y, 1, 1, 200);
    s.mergeDist = 0.0f;
    s.margin = 0.0f;
    EXPECT_EQ(run(v, s), (std::vector<COMROI>{{10, 10, 2, 2}, {12, 10, 3, 3}}));
    s.mergeDist = 0.02f;
    EXPECT_EQ(run(v, s), (std::vector<COMROI>{{10, 10, 5, 3}}));
    // A flat page has no contrast at all.
    Page flat(26, 22, 26);
    flat.fill(0, 0, 26, 22, 90);
    EXPECT_EQ(run(flat, s), std::vector<COMROI>{});
}

TEST(RoiFromEdge, CopiesKeptBoxesAndFillsTheCallersArray)
{
    const Page page = markAndBlock();
    const int32_t dstStride = page.width + 3;
    std::vector<uint8_t> dst(size_t((page.height - 1) * dstStride + page.width), 7);
    COMROI given[3] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}};
    COMROI *records = given;
    int32_t count = -1;
    ASSERT_EQ(comGetROIFromEdge_C1M(
                  &count, &records, sourceView(page.pixels.data(), page.width, page.height, page.stride, kRes),
                  destinationView(dst.data(), dstStride), rules(3, 0.02f, 0.0f, 0.04f, 0.4f, 1.0f, 0)),
              1);
    EXPECT_EQ(records, given); // the caller's array, not a new one
    ASSERT_EQ(count, 2);
    EXPECT_EQ(given[0], (COMROI{8, 8, 3, 3}));
    EXPECT_EQ(given[1], (COMROI{30, 10, 8, 8}));
    EXPECT_EQ(given[2], (COMROI{-1, -1, -1, -1}));
    for (int32_t y = 0; y < page.height; ++y)
        for (int32_t x = 0; x < page.width; ++x) {
            const bool inBox = (x >= 8 && x < 11 && y >= 8 && y < 11) || (x >= 30 && x < 38 && y >= 10 && y < 18);
            EXPECT_EQ(dst[size_t(y * dstStride + x)], inBox ? page.pixels[size_t(y * page.stride + x)] : 7)
                << x << "," << y;
        }
    // Without a place for the count nothing is recorded, the copy is still made.
    std::vector<uint8_t> dst2(dst.size(), 7);
    COMROI *none = nullptr;
    ASSERT_EQ(comGetROIFromEdge_C1M(
                  nullptr, &none, sourceView(page.pixels.data(), page.width, page.height, page.stride, kRes),
                  destinationView(dst2.data(), dstStride), rules(0, 0.02f, 0.0f, 0.04f, 0.4f, 1.0f, 0)),
              1);
    EXPECT_EQ(none, nullptr);
    EXPECT_EQ(dst2, dst);
}

TEST(RoiFromEdge, RefusesWrongArgumentsSilentlyAndLeavesTheCount)
{
    lvtest::LogCapture capture(9);
    const Page page = markAndBlock();
    const uint8_t *src = page.pixels.data();
    std::vector<uint8_t> dst(page.pixels.size(), 0);
    COMROI given[1] = {{-1, -1, -1, -1}};
    struct Case {
        const char *what;
        const uint8_t *src;
        uint8_t *dst;
        int32_t width, height, srcStride, dstStride;
        int resolution;
        bool callerArray;
        int maxROI;
    };
    const int32_t w = page.width, h = page.height, s = page.stride;
    const Case cases[] = {
        {"no image", nullptr, nullptr, w, h, s, 0, kRes, false, 0},
        {"no width", src, nullptr, 0, h, s, 0, kRes, false, 0},
        {"no height", src, nullptr, w, 0, s, 0, kRes, false, 0},
        {"no stride", src, nullptr, w, h, 0, 0, kRes, false, 0},
        {"rows shorter than the width", src, nullptr, w, h, w - 1, 0, kRes, false, 0},
        {"resolution 49", src, nullptr, w, h, s, 0, 49, false, 0},
        {"destination rows shorter than the width", src, dst.data(), w, h, s, w - 1, kRes, false, 0},
        {"caller's array without its capacity", src, nullptr, w, h, s, 0, kRes, true, 0},
    };
    for (const Case &c : cases) {
        int32_t count = 5;
        COMROI *records = c.callerArray ? given : nullptr;
        EXPECT_EQ(comGetROIFromEdge_C1M(
                      &count, &records, sourceView(c.src, c.width, c.height, c.srcStride, c.resolution),
                      destinationView(c.dst, c.dstStride), rules(c.maxROI, 0.02f, 0.02f, 0.04f, 0.4f, 1.0f, 0)),
                  -2)
            << c.what;
        EXPECT_EQ(count, 5) << c.what;
        EXPECT_EQ(records, c.callerArray ? given : nullptr) << c.what;
    }
    EXPECT_EQ(given[0], (COMROI{-1, -1, -1, -1}));
    EXPECT_EQ(std::vector<uint8_t>(page.pixels.size(), 0), dst);
    const std::string log = capture.log();
    EXPECT_EQ(log.find("Error!!"), std::string::npos) << log;
    EXPECT_NE(log.find("comGetROIFromEdge_C1M MSGOut: -2\n"), std::string::npos) << log;
}

TEST(RoiFromEdge, AWorkImagePastTheAllocatorFailsWithNothingHeld)
{
    lvtest::LogCapture capture(9 | LV_DEBUG_TRACKING);
    const uint32_t before = MemoryUsageInternal_Current();
    // 2^20-byte rows times 2^13 rows need 8 GiB for the work image: refused
    // before the image is read, so one row of 16 pixels stands in for it.
    const uint8_t row[16] = {};
    int32_t count = 5;
    COMROI *records = nullptr;
    EXPECT_EQ(comGetROIFromEdge_C1M(&count, &records, sourceView(row, 16, 1 << 13, 1 << 20, kRes),
                                    destinationView(nullptr, 0), rules(0, 0.02f, 0.02f, 0.04f, 0.4f, 1.0f, 0)),
              -9);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(records, nullptr);
    EXPECT_EQ(MemoryUsageInternal_Current(), before);
    EXPECT_NE(capture.log().find("Error!! - Memory allocated. AllocatedSize=4294967295\n"), std::string::npos)
        << capture.log();
}

TEST(RoiFromEdge, RecordsComeFromTheLibraryAllocatorAndGoBackWithTheFreeCall)
{
    lvtest::LogCapture capture(9 | LV_DEBUG_TRACKING);
    const uint32_t before = MemoryUsageInternal_Current();
    const Page page = markAndBlock();
    int32_t count = 0;
    COMROI *records = nullptr;
    ASSERT_EQ(comGetROIFromEdge_C1M(&count, &records,
                                    sourceView(page.pixels.data(), page.width, page.height, page.stride, kRes),
                                    destinationView(nullptr, 0), rules(0, 0.02f, 0.02f, 0.04f, 0.4f, 1.0f, 0)),
              1);
    ASSERT_EQ(count, 2);
    ASSERT_NE(records, nullptr);
    // Only the two zeroed-then-filled records stay (each block is charged
    // 24 bytes of tracking); every working buffer is back.
    EXPECT_EQ(MemoryUsageInternal_Current(), before + 2 * 16 + 24);
    char pointer[32];
    std::snprintf(pointer, sizeof pointer, "%p", static_cast<void *>(records));
    LVCOMFreeMemory(records);
    EXPECT_EQ(MemoryUsageInternal_Current(), before);
    LVCOMFreeMemory(nullptr);
    const std::string log = capture.log();
    EXPECT_NE(log.find(std::string("LVCOMFreeMemory In: ptr=") + pointer + "\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LVCOMFreeMemory In: ptr=(nil)\n"), std::string::npos) << log;
    EXPECT_NE(log.find("LVCOMFreeMemory MSGOut\n"), std::string::npos) << log;
    EXPECT_NE(log.find("comGetROIFromEdge_C1M MSGOut: 1\n"), std::string::npos) << log;
}

TEST(RoiFromEdge, DumpsTheContrastImageAtLevelTen)
{
    // The dump's name carries a folder, "LVCOM_000", below the debug folder.
    lvtest::LogCapture capture(10 | LV_DEBUG_DUMPS);
    ASSERT_EQ(mkdir(capture.dir().file("LVCOM_000").c_str(), 0700), 0);
    const Page page = markAndBlock();
    int32_t count = 0;
    ASSERT_EQ(comGetROIFromEdge_C1M(&count, nullptr,
                                    sourceView(page.pixels.data(), page.width, page.height, page.stride, kRes),
                                    destinationView(nullptr, 0), rules(0, 0.02f, 0.02f, 0.04f, 0.4f, 1.0f, 0)),
              1);
    // The whole mark, and the block less its inner 4 x 4.
    Page contrast(page.width, page.height, page.width);
    contrast.fill(8, 8, 3, 3, 200);
    contrast.fill(30, 10, 8, 8, 200);
    contrast.fill(32, 12, 4, 4, 0);
    EXPECT_EQ(tiffPixels(capture.dir().file("LVCOM_000/OI_pEdge.tif")), contrast.pixels);
}

TEST(RoiFromEdge, EveryLayoutTheChecksLetThroughStaysInsideItsBuffers)
{
    // Scattered bright dots on every small size and row length, with source
    // and destination buffers that end at their last pixel: the records lie
    // in the image and exactly the kept boxes are copied.
    std::mt19937 g(17);
    int64_t boxes = 0;
    for (int32_t h = 1; h <= 20; h += 1 + h / 8)
        for (int32_t w = 1; w <= 20; w += 1 + w / 8)
            for (int32_t pad = 0; pad <= 2; ++pad) {
                Page page(w, h, w + pad);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        page.pixels[size_t(y * page.stride + x)] = g() % 10 == 0 ? 220 : 15;
                const int32_t dstStride = w + (pad == 1 ? 0 : 1);
                std::vector<uint8_t> dst(size_t((h - 1) * dstStride + w), 7);
                int32_t count = -1;
                COMROI *records = nullptr;
                ASSERT_EQ(comGetROIFromEdge_C1M(
                              &count, &records, sourceView(page.pixels.data(), w, h, page.stride, kRes),
                              destinationView(dst.data(), dstStride), rules(0, 0.04f, 0.0f, 0.02f, 0.3f, 1.0f, 0)),
                          1);
                std::vector<bool> inBox(size_t(w * h), false);
                boxes += count;
                for (int32_t i = 0; i < count; ++i) {
                    const COMROI &r = records[i];
                    ASSERT_TRUE(r.x >= 0 && r.y >= 0 && r.width >= 1 && r.height >= 1 && r.x + r.width <= w &&
                                r.y + r.height <= h)
                        << w << "x" << h;
                    for (int32_t y = r.y; y < r.y + r.height; ++y)
                        for (int32_t x = r.x; x < r.x + r.width; ++x)
                            inBox[size_t(y * w + x)] = true;
                }
                LVCOMFreeMemory(records);
                for (int32_t y = 0; y < h; ++y)
                    for (int32_t x = 0; x < w; ++x)
                        ASSERT_EQ(dst[size_t(y * dstStride + x)],
                                  inBox[size_t(y * w + x)] ? page.pixels[size_t(y * page.stride + x)] : 7)
                            << w << "x" << h << " at " << x << "," << y;
            }
    EXPECT_GT(boxes, 100); // the dots do make boxes (207 with this seed)
}

TEST(RoiFromEdge, GrowsItsTablesPastTheirFirstSizeAndGivesEverythingBack)
{
    lvtest::LogCapture capture(9 | LV_DEBUG_TRACKING);
    const uint32_t before = MemoryUsageInternal_Current();
    // 625 lone dots ten pixels apart (more than the first 512 regions; each
    // too small to keep) and two 100 x 100 blocks 20 columns apart whose
    // rims hold 784 pixels each (more than 256 per region).
    Page page(260, 385, 263);
    for (int32_t j = 0; j < 25; ++j)
        for (int32_t i = 0; i < 25; ++i)
            page.fill(5 + 10 * i, 5 + 10 * j, 1, 1, 240);
    page.fill(10, 275, 100, 100, 240);
    page.fill(130, 275, 100, 100, 240);
    Settings s;
    s.margin = 0.0f;
    s.maxSize = 5.0f; // 250 pixels
    s.maxArea = 10.0f;
    EXPECT_EQ(run(page, s), (std::vector<COMROI>{{10, 275, 100, 100}, {130, 275, 100, 100}}));
    // 25 pixels: the rims 21 columns apart merge; so do the dots, into a
    // 241 x 241 box whose area passes 25000 (the blocks stay 30 rows off).
    s.mergeDist = 0.5f;
    EXPECT_EQ(run(page, s), (std::vector<COMROI>{{10, 275, 220, 100}}));
    EXPECT_EQ(MemoryUsageInternal_Current(), before);
}
