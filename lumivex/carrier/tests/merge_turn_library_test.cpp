// The merged page's turn through the loaded libLumivex.so: with automatic
// orientation (Rotate 2) and the sides not turned on their own (Merge2Side
// bit 0x20 clear), the front's detected turn turns the whole merged canvas,
// as an asked turn (Rotate 3, 4, 5) does. A sheet scanned upside down or on
// its side comes out as the same merge of the sheet scanned upright, turned
// back; pages of drawn digits (the orientation tests' pages), no crop.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "drawn_pages.h"
#include "library_loader.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

struct Library {
    decltype(&Merge2Side) merge = nullptr;
    decltype(&FreeMemory) freeMemory = nullptr;
};

const Library &library()
{
    static const Library lib = [] {
        Library l;
        const lvtest::Library &loaded = lvtest::programLibrary();
        if (!loaded.loaded())
            return l;
        loaded.bind(l.merge, "Merge2Side");
        loaded.bind(l.freeMemory, "FreeMemory");
        lvtest::initialise(loaded);
        return l;
    }();
    return lib;
}

// A gray page, row after row.
struct Page {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

// Turned clockwise by a quarter-turn multiple.
Page turned(const Page &p, int angle)
{
    Page t;
    const bool quarter = angle == 90 || angle == 270;
    t.width = quarter ? p.height : p.width;
    t.height = quarter ? p.width : p.height;
    t.pixels.resize(p.pixels.size());
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            int tx = x, ty = y;
            if (angle == 90) {
                tx = p.height - 1 - y;
                ty = x;
            } else if (angle == 180) {
                tx = p.width - 1 - x;
                ty = p.height - 1 - y;
            } else if (angle == 270) {
                tx = y;
                ty = p.width - 1 - x;
            }
            t.pixels[size_t(ty) * size_t(t.width) + size_t(tx)] = p.pixels[size_t(y) * size_t(p.width) + size_t(x)];
        }
    return t;
}

// The front: twelve lines of digits; the rear: the same with its lower
// third blank, so that the two differ.
Page sideOf(bool rear)
{
    Page p;
    p.width = p.height = 1200;
    p.pixels = orienttest::digitPage(false);
    if (rear)
        std::memset(p.pixels.data() + 800 * 1200, 240, 400 * 1200);
    return p;
}

struct Merged {
    long result = 1, status = 1;
    Page page;
};

Merged merge(Page &front, Page &rear, int rotate, uint8_t mergeBits, uint8_t autoCrop = 0x10)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 2;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = uint32_t(front.width);
    ni.InImage.Line = uint32_t(front.height);
    ni.InImage.BytesPerLine = uint32_t(front.width);
    ni.InImage.XRes = ni.InImage.YRes = 300;
    ni.InImage.CurPages = 1;
    ni.InImage.BackgroundColor = 128;
    std::snprintf(ni.Model, sizeof ni.Model, "CAFEF00D");
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Merge2Side = mergeBits;
    ni.OutImage.AutoCrop = autoCrop; // 0x10: no crop, no carrier sheet looked for
    ni.OutImage.Rotate = uint8_t(rotate);
    void *des = nullptr;
    Merged m;
    m.result = library().merge(front.pixels.data(), &des, &ni, rear.pixels.data(), &m.status);
    m.page.width = int(ni.OutImage.ImageWidth);
    m.page.height = int(ni.OutImage.ImageHeight);
    if (m.result == 0 && des != nullptr)
        m.page.pixels.assign(static_cast<uint8_t *>(des),
                             static_cast<uint8_t *>(des) + size_t(m.page.width) * size_t(m.page.height));
    library().freeMemory(des);
    return m;
}

// The side on a dark scanner backing, 60 pixels of it around the page.
Page onBacking(const Page &p)
{
    constexpr int kBorder = 60;
    Page b;
    b.width = p.width + 2 * kBorder;
    b.height = p.height + 2 * kBorder;
    b.pixels.assign(size_t(b.width) * size_t(b.height), 30);
    for (int y = 0; y < p.height; ++y)
        std::memcpy(b.pixels.data() + size_t(y + kBorder) * size_t(b.width) + kBorder,
                    p.pixels.data() + size_t(y) * size_t(p.width), size_t(p.width));
    return b;
}

// Pixels darker than mid-gray inside a rectangle of the page.
size_t inkIn(const Page &p, int x0, int y0, int x1, int y1)
{
    size_t n = 0;
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            n += p.pixels[size_t(y) * size_t(p.width) + size_t(x)] < 128;
    return n;
}

// A side's block shows it upright when the rear's blank third lies at its
// bottom and the front has digits there.
void expectUpright(const Page &m, int x0, int y0, int x1, int y1, bool rear)
{
    const int h = y1 - y0;
    EXPECT_GT(inkIn(m, x0, y0 + h / 10, x1, y0 + 6 * h / 10), 10000U) << (rear ? "rear" : "front");
    const size_t low = inkIn(m, x0, y0 + 72 * h / 100, x1, y0 + 95 * h / 100);
    if (rear)
        EXPECT_EQ(low, 0U) << "rear";
    else
        EXPECT_GT(low, 5000U) << "front";
}

// A sheet scanned turned by `scan` degrees, merged with automatic
// orientation: the canvas of the sides as scanned (Rotate 1) turned back by
// the front's detected turn, pixel for pixel and at its exact size, the same
// as the asked turn (Rotate 3, 4 or 5) gives. Across, the rear (placed
// second) and the front come out upright, their places swapped or stacked
// as the turned canvas puts them.
TEST(MergedPageTurn, DetectedTurnTurnsTheWholeCanvas)
{
    ASSERT_NE(library().merge, nullptr) << lvtest::programLibrary().error();
    const struct {
        int scan, askedRotate;
    } scans[] = {{180, 5}, {90, 4}, {270, 3}};
    const struct {
        const char *name;
        uint8_t bits;
    } layouts[] = {{"across", 0x01}, {"stacked", 0x81}};
    for (const auto &s : scans)
        for (const auto &l : layouts) {
            SCOPED_TRACE(testing::Message() << l.name << ", scanned turned by " << s.scan);
            Page front = turned(sideOf(false), s.scan), rear = turned(sideOf(true), s.scan);
            const Merged asScanned = merge(front, rear, 1, l.bits);
            const Merged detected = merge(front, rear, 2, l.bits);
            ASSERT_EQ(asScanned.result, 0) << asScanned.status;
            ASSERT_EQ(detected.result, 0) << detected.status;
            EXPECT_EQ(detected.status, SS_OK);
            const int back = (360 - s.scan) % 360;
            const Page want = turned(asScanned.page, back);
            ASSERT_EQ(detected.page.width, want.width);
            ASSERT_EQ(detected.page.height, want.height);
            EXPECT_TRUE(detected.page.pixels == want.pixels);
            if (l.bits != 0x01)
                continue;
            const Merged asked = merge(front, rear, s.askedRotate, l.bits);
            ASSERT_EQ(asked.result, 0) << asked.status;
            EXPECT_EQ(asked.page.width, want.width);
            EXPECT_EQ(asked.page.height, want.height);
            EXPECT_TRUE(asked.page.pixels == detected.page.pixels);
            // The sides as scanned are 1200 pixels each way, the canvas a
            // few pixels more per side after the deskew.
            const Page &m = detected.page;
            if (s.scan == 180) {
                ASSERT_GE(m.width, 2400);
                expectUpright(m, 0, 0, m.width / 2, m.height, true);
                expectUpright(m, m.width / 2, 0, m.width, m.height, false);
            } else {
                ASSERT_GE(m.height, 2400);
                const bool rearOnTop = s.scan == 90;
                expectUpright(m, 0, 0, m.width, m.height / 2, rearOnTop);
                expectUpright(m, 0, m.height / 2, m.width, m.height, !rearOnTop);
            }
        }
}

// Each side cropped out of its backing (AutoCrop 0x51) before the canvas
// is laid out: the detected turn still turns the whole canvas of the
// cropped sides, and the sides are the pages without their backing (the
// uncropped canvas would be 2640 x 1320).
TEST(MergedPageTurn, CroppedSidesTurnWithTheCanvas)
{
    ASSERT_NE(library().merge, nullptr) << lvtest::programLibrary().error();
    Page front = onBacking(turned(sideOf(false), 180)), rear = onBacking(turned(sideOf(true), 180));
    const Merged asScanned = merge(front, rear, 1, 0x01, 0x51);
    const Merged detected = merge(front, rear, 2, 0x01, 0x51);
    ASSERT_EQ(asScanned.result, 0) << asScanned.status;
    ASSERT_EQ(detected.result, 0) << detected.status;
    const Page want = turned(asScanned.page, 180);
    ASSERT_EQ(detected.page.width, want.width);
    ASSERT_EQ(detected.page.height, want.height);
    EXPECT_TRUE(detected.page.pixels == want.pixels);
    const Page &m = detected.page;
    // The backing gone, and no more of each page than the crop's own
    // insets of a few hundredths of an inch.
    EXPECT_NEAR(m.width, 2400, 30);
    EXPECT_NEAR(m.height, 1200, 30);
    EXPECT_LT(m.width, front.width + rear.width - 200);
    expectUpright(m, 0, 0, m.width / 2, m.height, true);
    expectUpright(m, m.width / 2, 0, m.width, m.height, false);
}

} // namespace
