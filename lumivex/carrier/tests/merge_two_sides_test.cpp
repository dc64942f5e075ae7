// The two-side merge on drawn 150-dpi sides: the canvas side by side and
// one above the other with the sizes the single sides give, the fixed-size
// fit, and its refusals.
#include <gtest/gtest.h>

#include <malloc.h>

#include <cstdlib>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_state.h"
#include "carrier/merge_two_sides.h"
#include "carrier_page.h"
#include "families/carrier.h"
#include "families/cropdeskew.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;

// A document alone on a dark backing, gray, 150 dpi.
CarrierPage sideOf(double w, double h, double angle)
{
    CarrierPageDesign d;
    d.sheet = false;
    d.backing = 30;
    d.header = lv::cs::test::Header::T6; // sizes the page: 3.5 x 5.2 inches
    d.docX = 0.5;
    d.docY = 0.8;
    d.docW = w;
    d.docH = h;
    d.docAngle = angle;
    return lv::cs::test::drawCarrierPage(d);
}

struct Sides {
    CarrierPage front = sideOf(2.2, 3.0, 3.0), rear = sideOf(2.0, 2.6, -2.0);
    std::vector<const uint8_t *> rowsF = front.rows(), rowsR = rear.rows();
    lv::cs::MergeSource source() const
    {
        lv::cs::MergeSource s;
        s.rowsA = rowsF.data();
        s.rowsB = rowsR.data();
        s.bitsPerPixel = 8;
        s.width = front.width;
        s.height = front.height;
        s.bytesPerLine = front.bytesPerLine;
        s.xres = s.yres = 150;
        return s;
    }
};

lv::cs::MergeSettings cropAndDeskew()
{
    lv::cs::MergeSettings s;
    s.nIsFirstScan = 1;
    s.nDoCrop = s.nDoDeskew = 1;
    s.nIsPageMode = 1;
    s.lResolutionUnit = 300;
    return s;
}

// The output size of one side cropped on its own.
std::pair<int64_t, int64_t> singleSize(const CarrierPage &page, const std::vector<const uint8_t *> &rows)
{
    CDCSSheetSettings sheet{};
    CDCParam p;
    p.nDoInternalSettings = 1;
    p.nIsFirstDoc = 1;
    p.lResolutionUnit = 300;
    p.lOptions = 0x1 | 0x2 | 0x10 | 0x40;
    CDCSideParam sp;
    CDCSSideImage img;
    img.rows = rows.data();
    img.width = page.width;
    img.height = page.height;
    img.bytesPerLine = page.bytesPerLine;
    img.xres = img.yres = 150;
    int64_t w = 0, h = 0;
    CDCSSideOutputs o;
    o.width = &w;
    o.height = &h;
    EXPECT_EQ(LVCarrierSheet_2D(&sheet, &p, &sp, img, o), 1);
    m2sResetM2S();
    cdcResetCDC();
    return {w, h};
}

struct Merged {
    long result = 1, status = 1, w = 0, h = 0, bpl = 0;
    uint8_t *image = nullptr;
    ~Merged() { FreeMemory(image); }
};

void merge(const Sides &sides, lv::cs::MergeSettings set, Merged *m, long fixedW = 0, long fixedH = 0)
{
    lv::cs::MergeOutputs o;
    o.pDst = &m->image;
    m->w = fixedW;
    m->h = fixedH;
    set.nDoFixedSizeCrop = fixedW > 0 ? 1 : 0;
    o.plDstWidth = &m->w;
    o.plDstHeight = &m->h;
    o.plDstBytesPerLine = &m->bpl;
    o.plStatus = &m->status;
    m->result = lv::cs::mergeTwoSides(sides.source(), set, o);
    m2sResetM2S();
    cdcResetCDC();
}

// Side by side the canvas is as wide as both sides and as high as the
// higher; one above the other the reverse. Each side is the size it has
// cropped on its own, within the pixel or two the merge's 2-inch margin
// rounds once more: the front within one, the rear (turned by -2 degrees)
// comes out two narrower, so the sides' sum within three.
TEST(TwoSideMerge, CanvasOfBothCroppedSides)
{
    m2sResetM2S();
    const Sides sides;
    const auto f = singleSize(sides.front, sides.rowsF), r = singleSize(sides.rear, sides.rowsR);
    ASSERT_GT(f.first, 300);
    ASSERT_GT(r.first, 280);
    std::pair<long, long> sizes[2];
    for (const int vertical : {0, 1}) {
        lv::cs::MergeSettings set = cropAndDeskew();
        set.nDoVerticalMerge = vertical;
        Merged m;
        merge(sides, set, &m);
        ASSERT_EQ(m.result, 0) << vertical;
        EXPECT_EQ(m.status, SS_OK);
        ASSERT_NE(m.image, nullptr);
        if (vertical == 0) {
            EXPECT_NEAR(m.w, f.first + r.first, 3);
            EXPECT_NEAR(m.h, std::max(f.second, r.second), 1);
        } else {
            EXPECT_NEAR(m.w, std::max(f.first, r.first), 1);
            EXPECT_NEAR(m.h, f.second + r.second, 2);
        }
        EXPECT_EQ(m.bpl, m.w);
        sizes[vertical] = {m.w, m.h};
        // Paper (bright on average) in the middle of each side, none of the
        // dark backing.
        const auto meanAt = [&](long cx, long cy) {
            long sum = 0;
            for (long y = cy - 10; y < cy + 10; ++y)
                for (long x = cx - 10; x < cx + 10; ++x)
                    sum += m.image[y * m.bpl + x];
            return sum / 400;
        };
        const long x1 = vertical == 0 ? f.first / 2 : m.w / 2, y1 = vertical == 0 ? m.h / 2 : f.second / 2;
        const long x2 = vertical == 0 ? f.first + r.first / 2 : m.w / 2;
        const long y2 = vertical == 0 ? m.h / 2 : f.second + r.second / 2;
        EXPECT_GT(meanAt(x1, y1), 90) << vertical;
        EXPECT_GT(meanAt(x2, y2), 90) << vertical;
    }
    // The same two sides either way: the width one way is the other way's
    // wider side plus the narrower one, and so for the height.
    EXPECT_GE(sizes[0].first, sizes[1].first + std::min(f.first, r.first) - 2);
    EXPECT_LE(sizes[0].first, sizes[1].first + std::min(f.first, r.first) + 2);
    EXPECT_GE(sizes[1].second, sizes[0].second + std::min(f.second, r.second) - 2);
    EXPECT_LE(sizes[1].second, sizes[0].second + std::min(f.second, r.second) + 2);
}

// A fixed size larger than the canvas centres it across and pads below; a
// smaller one cuts equally on the left and right and at the bottom.
TEST(TwoSideMerge, FixedSizeFit)
{
    const Sides sides;
    Merged natural;
    merge(sides, cropAndDeskew(), &natural);
    ASSERT_EQ(natural.result, 0);
    for (const long grow : {40L, -30L}) {
        Merged m;
        merge(sides, cropAndDeskew(), &m, natural.w + grow, natural.h + grow);
        ASSERT_EQ(m.result, 0) << grow;
        EXPECT_EQ(m.w, natural.w + grow);
        EXPECT_EQ(m.h, natural.h + grow);
        EXPECT_EQ(m.bpl, m.w);
        const long dx = grow > 0 ? grow / 2 : 0, sx = grow > 0 ? 0 : -grow / 2;
        const long rows = std::min(m.h, natural.h), cols = std::min(m.w, natural.w);
        for (long y = 0; y < rows; y += 37)
            for (long x = 0; x < cols; x += 29)
                ASSERT_EQ(m.image[y * m.bpl + x + dx], natural.image[y * natural.bpl + x + sx]) << grow;
    }
}

// Refusals in the order of the checks, with their result and status.
TEST(TwoSideMerge, RefusalsAndTheCallersOwnBuffer)
{
    const Sides sides;
    Merged m;
    lv::cs::MergeSource bad = sides.source();
    bad.dstSeq = 1; // an 8-bit source asks for colour
    lv::cs::MergeOutputs o;
    o.pDst = &m.image;
    o.plDstWidth = &m.w;
    o.plDstHeight = &m.h;
    o.plStatus = &m.status;
    EXPECT_EQ(lv::cs::mergeTwoSides(bad, cropAndDeskew(), o), ERR_BADVALUE);
    EXPECT_EQ(m.status, SS_ILLEGALDATA);
    bad = sides.source();
    bad.bitsPerPixel = 16;
    bad.dstSeq = 0;
    EXPECT_EQ(lv::cs::mergeTwoSides(bad, cropAndDeskew(), o), ERR_NOTSUPPORT);
    EXPECT_EQ(m.status, SS_MODEUNSUPPORTED);
    // The caller's own buffer: the merge cannot know how large it is.
    std::vector<uint8_t> own(64);
    uint8_t *ownPtr = own.data();
    o.pDst = &ownPtr;
    EXPECT_EQ(lv::cs::mergeTwoSides(sides.source(), cropAndDeskew(), o), ERR_BADVALUE);
    EXPECT_EQ(ownPtr, own.data());
    // Without a status pointer nothing is written.
    o.pDst = &m.image;
    o.plStatus = nullptr;
    EXPECT_EQ(lv::cs::mergeTwoSides(sides.source(), cropAndDeskew(), o), ERR_BADVALUE);
    EXPECT_EQ(m.image, nullptr);
    m2sResetM2S();
    cdcResetCDC();
}

// An allocator that refuses blocks of g_limit bytes or more.
size_t g_limit = SIZE_MAX;
void *limitedAlloc(size_t size) { return size >= g_limit ? nullptr : std::malloc(size); }
void limitedFree(void *block) { std::free(block); }
void *limitedRealloc(void *block, size_t size) { return size >= g_limit ? nullptr : std::realloc(block, size); }
size_t limitedUsable(void *block, size_t, uint32_t) { return malloc_usable_size(block); }

// Memory refused at every block (4 KiB), or from the canvas' size on (the
// sides' stores and the output):
// the merge fails with the memory code, hands back no output, keeps no
// side (ASan's leak check at exit), and the next merge works.
TEST(TwoSideMerge, RefusedMemoryLosesNothing)
{
    const Sides sides;
    Merged good;
    merge(sides, cropAndDeskew(), &good);
    ASSERT_EQ(good.result, 0);
    ASSERT_EQ(SetAllocFunctions(limitedAlloc, limitedFree, limitedRealloc, limitedUsable), 1);
    for (const size_t limit : {size_t(4096), size_t(good.w) * size_t(good.h)}) {
        g_limit = limit;
        Merged m;
        merge(sides, cropAndDeskew(), &m);
        g_limit = SIZE_MAX;
        EXPECT_EQ(m.result, ERR_LOWMEMORY) << limit;
        EXPECT_EQ(m.status, SS_LOWMEMORY) << limit;
        EXPECT_EQ(m.image, nullptr) << limit;
        EXPECT_EQ(m.w, 0) << limit;
    }
    EXPECT_EQ(SetAllocFunctions(nullptr, nullptr, nullptr, nullptr), 0);
    Merged again;
    merge(sides, cropAndDeskew(), &again);
    ASSERT_EQ(again.result, 0);
    EXPECT_EQ(again.w, good.w);
    EXPECT_EQ(again.h, good.h);
}

} // namespace
