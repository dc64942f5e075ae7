// The carrier-sheet engine's forms for a side held in one buffer: the
// side call and the single read build the row addresses themselves and
// answer as the row forms do; their own refusals, the out-of-memory
// answer, and the further lines below the side that the read takes only
// with a start and a count.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_state.h"
#include "carrier_page.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"
#include "frame/memory.h"
#include "frame/tests/test_support.h"

namespace {

using lv::cs::test::CarrierPage;
using lv::cs::test::CarrierPageDesign;

constexpr int64_t kSheetCrop = 0x1 | 0x2 | 0x10 | 0x40 | 0x200 | 0x2000000;

CDCSSideImage sideOf(const CarrierPage &page, const std::vector<const uint8_t *> *rows)
{
    return lv::cs::test::sideImage(page, rows != nullptr ? rows->data() : nullptr);
}

struct SideResult : lv::cs::test::SideFields {
    int32_t code = 0;
    int32_t sheetCode = -1;
};

// One side of a fresh document, its first height lines (all when 0),
// through the row form or the one-buffer form.
SideResult runSide(const CarrierPage &page, int64_t options, bool oneBuffer, int64_t height = 0)
{
    m2sResetM2S();
    CDCSSheetSettings sheet{};
    sheet.CarrierSheetType = m2sSetCarrierSheetType(0, 0);
    CDCParam p;
    p.nDoInternalSettings = 1;
    p.nIsFirstDoc = 1;
    p.lResolutionUnit = 300;
    p.lOptions = options;
    CDCSideParam sp;
    SideResult r;
    const std::vector<const uint8_t *> rows = page.rows();
    CDCSSideImage s = sideOf(page, oneBuffer ? nullptr : &rows);
    if (height > 0)
        s.height = height;
    if (oneBuffer)
        r.code = LVCarrierSheet(&sheet, &p, &sp, page.pixels.data(), s, r.all());
    else
        r.code = LVCarrierSheet_2D(&sheet, &p, &sp, s, r.all());
    r.sheetCode = m2sIsCarrierSheet();
    return r;
}

struct Pages {
    const char *name;
    CarrierPageDesign design;
    int64_t options;
};

std::vector<Pages> pages()
{
    CarrierPageDesign turnedSheet;
    turnedSheet.sheetAngle = 4;
    CarrierPageDesign colour;
    colour.channels = 3;
    colour.sheetAngle = -2;
    CarrierPageDesign plain;
    return {{"gray sheet turned by 4 degrees", turnedSheet, kSheetCrop},
            {"colour sheet turned by -2 degrees", colour, kSheetCrop},
            {"pass-through", plain, 0}};
}

// The side call from one buffer answers exactly as from rows.
TEST(CarrierOneBuffer, SideCallAnswersAsTheRowForm)
{
    m2sSetCarrierSheetType(1, 63);
    for (const Pages &k : pages()) {
        SCOPED_TRACE(k.name);
        const CarrierPage page = lv::cs::test::drawCarrierPage(k.design);
        const SideResult rows = runSide(page, k.options, false);
        const SideResult one = runSide(page, k.options, true);
        ASSERT_EQ(rows.code, 1);
        EXPECT_EQ(one.code, rows.code);
        EXPECT_EQ(one.ready, rows.ready);
        EXPECT_EQ(one.lines, rows.lines);
        EXPECT_EQ(one.ox, rows.ox);
        EXPECT_EQ(one.oy, rows.oy);
        EXPECT_EQ(one.w, rows.w);
        EXPECT_EQ(one.h, rows.h);
        EXPECT_EQ(one.angle, rows.angle);
        EXPECT_EQ(one.sheetCode, rows.sheetCode);
        EXPECT_EQ(cdcGetSelectedRecordSet(), 0);
    }
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

// What the single read writes, with its size and padding.
struct ReadResult {
    int32_t code = 0;
    std::vector<uint8_t> image;
    int64_t width = -1, height = -1, padR = -1;
    int32_t bottomLine = -1; // where the side's next document may start
};

// A side call on the first height lines, then its single read (a crop is
// read once) as rows or as one buffer, with further lines or none.
ReadResult readFrom(const CarrierPage &page, int64_t options, bool oneBuffer, int64_t height, const uint8_t *further,
                    int64_t furtherLines)
{
    ReadResult r;
    const SideResult side = runSide(page, options, false, height);
    EXPECT_EQ(side.code, 1);
    const int64_t stride = side.w * page.channels;
    r.image.assign(size_t(stride * side.h), 3);
    CDCSReadTarget t;
    t.dst = r.image.data();
    t.bytesPerLine = stride;
    t.capacity = int64_t(r.image.size());
    t.dstSeq = page.channels == 1 ? 0 : 1;
    t.requestLines = furtherLines;
    std::vector<const uint8_t *> rows = page.rows(), furtherRows;
    rows.resize(size_t(height));
    for (int64_t y = 0; further != nullptr && y < furtherLines; ++y)
        furtherRows.push_back(further + y * page.bytesPerLine);
    CDCSSideImage s = sideOf(page, &rows);
    s.height = height;
    if (oneBuffer) {
        r.code = LVReadCDCSImage(page.pixels.data(), further, s, &t);
        EXPECT_EQ(t.requestRows, nullptr);
        EXPECT_EQ(t.requestLines, furtherLines);
    } else {
        t.requestRows = furtherRows.empty() ? nullptr : furtherRows.data();
        if (further == nullptr)
            t.requestLines = 0;
        r.code = LVReadCDCSImage_2D(s, &t);
    }
    r.width = t.width;
    r.height = t.height;
    r.padR = t.padR;
    r.bottomLine = lv::cdc::recordSet(1).info.nLastImageBottomPos[0];
    return r;
}

// The read from one buffer writes the same image as from rows, for a
// cropped document and for a side passed through unchanged.
TEST(CarrierOneBuffer, ReadWritesAsTheRowForm)
{
    m2sSetCarrierSheetType(1, 63);
    for (const Pages &k : pages()) {
        SCOPED_TRACE(k.name);
        const CarrierPage page = lv::cs::test::drawCarrierPage(k.design);
        const ReadResult rows = readFrom(page, k.options, false, page.height, nullptr, 0);
        const ReadResult one = readFrom(page, k.options, true, page.height, nullptr, 0);
        ASSERT_EQ(rows.code, 1);
        EXPECT_EQ(one.code, 1);
        EXPECT_EQ(one.width, rows.width);
        EXPECT_EQ(one.height, rows.height);
        EXPECT_EQ(one.padR, rows.padR);
        EXPECT_TRUE(one.image == rows.image);
        if (k.options == 0)
            EXPECT_TRUE(std::vector<uint8_t>(page.pixels.begin(), page.pixels.end()) == one.image);
    }
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

// Lines given below a side become the top of the side's next strip: the
// line where its next document may start then counts from after them. The
// one-buffer read hands them on only with both a start and a count; with
// one of the two it warns and reads without them. The image is the same.
TEST(CarrierOneBuffer, FurtherLinesNeedAStartAndACount)
{
    m2sSetCarrierSheetType(1, 63);
    CarrierPageDesign d;
    d.sheetAngle = 4;
    const CarrierPage page = lv::cs::test::drawCarrierPage(d);
    const int64_t further = 40, kept = page.height - further;
    ASSERT_LE(further, page.width / 2);
    const uint8_t *start = page.pixels.data() + kept * page.bytesPerLine;
    const ReadResult withRows = readFrom(page, kSheetCrop, false, kept, start, further);
    const ReadResult withoutRows = readFrom(page, kSheetCrop, false, kept, nullptr, 0);
    ASSERT_EQ(withRows.code, 1);
    ASSERT_EQ(withoutRows.code, 1);
    ASSERT_EQ(withRows.bottomLine, withoutRows.bottomLine - further);
    ASSERT_TRUE(withRows.image == withoutRows.image);
    struct Case {
        const char *name;
        const uint8_t *start;
        int64_t lines;
        bool used, warned;
    } const cases[] = {
        {"start and count", start, further, true, false},
        {"start without a count", start, 0, false, true},
        {"start with a negative count", start, -4, false, true},
        {"count without a start", nullptr, further, false, true},
        {"neither", nullptr, 0, false, false},
    };
    for (const Case &c : cases) {
        lvtest::LogCapture capture(9);
        const ReadResult one = readFrom(page, kSheetCrop, true, kept, c.start, c.lines);
        EXPECT_EQ(one.code, 1) << c.name;
        EXPECT_EQ(one.bottomLine, (c.used ? withRows : withoutRows).bottomLine) << c.name;
        EXPECT_TRUE(one.image == withRows.image) << c.name;
        EXPECT_EQ(capture.log().find("LVReadCDCSImage Warning!! Wrong bottom image, set null image.\n") !=
                      std::string::npos,
                  c.warned)
            << c.name;
    }
    m2sSetCarrierSheetType(1, 0);
    m2sResetM2S();
}

// Both forms refuse a side without lines, buffer or stride before they
// touch anything; a row array that cannot be had (2^29 + 1 lines need
// more than the allocator's 32 bits) answers -9. Every array built is
// freed when the call returns.
TEST(CarrierOneBuffer, RefusalsAndOutOfMemory)
{
    CarrierPageDesign d;
    const CarrierPage page = lv::cs::test::drawCarrierPage(d);
    constexpr int64_t kKeep = INT64_MIN;
    struct Case {
        const char *name;
        bool noBuffer;
        int64_t height, stride;
        int32_t code;
        const char *message;
    } const cases[] = {
        {"no lines", false, 0, kKeep, -2, "Error!! Wrong parameters.\n"},
        {"negative lines", false, -3, kKeep, -2, "Error!! Wrong parameters.\n"},
        {"no buffer", true, kKeep, kKeep, -2, "Error!! Wrong parameters.\n"},
        {"no stride", false, kKeep, 0, -2, "Error!! Wrong parameters.\n"},
        {"negative stride", false, kKeep, -1, -2, "Error!! Wrong parameters.\n"},
        {"row array past 32 bits", false, (int64_t(1) << 29) + 1, kKeep, -9,
         "Error!! - Memory allocated. AllocatedSize=4294967295\n"},
    };
    for (const Case &c : cases) {
        lvtest::LogCapture capture(9 | LV_DEBUG_TRACKING);
        const uint32_t before = MemoryUsageInternal_Current();
        CDCSSideImage s = sideOf(page, nullptr);
        if (c.height != kKeep)
            s.height = c.height;
        if (c.stride != kKeep)
            s.bytesPerLine = c.stride;
        const uint8_t *buffer = c.noBuffer ? nullptr : page.pixels.data();
        std::vector<uint8_t> out(page.pixels.size(), 3);
        CDCSReadTarget t;
        t.dst = out.data();
        t.bytesPerLine = page.bytesPerLine;
        t.capacity = int64_t(out.size());
        EXPECT_EQ(LVReadCDCSImage(buffer, nullptr, s, &t), c.code) << c.name;
        EXPECT_EQ(std::count(out.begin(), out.end(), 3), int64_t(out.size())) << c.name;
        CDCSSheetSettings sheet{};
        CDCParam p;
        p.nDoInternalSettings = 1;
        p.lResolutionUnit = 300;
        CDCSideParam sp;
        SideResult r;
        EXPECT_EQ(LVCarrierSheet(&sheet, &p, &sp, buffer, s, r.all()), c.code) << c.name;
        EXPECT_EQ(r.w, -1) << c.name;
        const std::string log = capture.log();
        EXPECT_NE(log.find(std::string("LVReadCDCSImage ") + c.message), std::string::npos) << c.name;
        EXPECT_NE(log.find(std::string("LVCarrierSheet ") + c.message), std::string::npos) << c.name;
        EXPECT_EQ(MemoryUsageInternal_Current(), before) << c.name;
        EXPECT_EQ(cdcGetSelectedRecordSet(), 0) << c.name;
    }
    // A read that went through frees both of its arrays.
    ASSERT_EQ(runSide(page, 0, false).code, 1);
    lvtest::LogCapture capture(9 | LV_DEBUG_TRACKING);
    const uint32_t before = MemoryUsageInternal_Current();
    const int64_t further = 40;
    std::vector<uint8_t> out(page.pixels.size(), 3);
    CDCSReadTarget t;
    t.dst = out.data();
    t.bytesPerLine = page.bytesPerLine;
    t.capacity = int64_t(out.size());
    t.requestLines = further;
    CDCSSideImage s = sideOf(page, nullptr);
    s.height = page.height - further;
    EXPECT_EQ(LVReadCDCSImage(page.pixels.data(), page.pixels.data() + s.height * page.bytesPerLine, s, &t), 1);
    EXPECT_EQ(MemoryUsageInternal_Current(), before);
    EXPECT_GE(MemoryUsageInternal_Max(), before + uint32_t(page.height * sizeof(uint8_t *)));
    m2sResetM2S();
}

} // namespace
