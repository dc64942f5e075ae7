// Dropout of a list of colours: the HSV scale and windows of the worked
// examples, the compaction of the caller's list, the merge of the passes,
// the engine choice of the list-taking exports, and AdvColorDrop3 end to
// end on a synthetic form in gray and bilevel (Group 4 read back by PIL).
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "bilevel/tests/bilevel_pages.h"
#include "colour/custom_dropout.h"
#include "colour/dropout_export.h"
#include "colour/tests/refusing_allocator.h"
#include "frame/memory.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"

namespace {

// Each primary and secondary colour sits a multiple of 256 hue steps from red, six sectors to the
// turn. The mixed rows pin the truncation: for (200, 100, 50) the hue is 20 degrees, 20 * 1536 /
// 360 = 85.3, kept as 85, and the saturation is 750 per mille, 750 * 255 / 1000 = 191.25, kept as
// 191. (255, 0, 1) lies just below red and must come out at the top of the scale, not as a
// negative hue.
TEST(CustomDropoutHsv, ScaleTable)
{
    struct Case {
        uint8_t r, g, b;
        int32_t h, s, v;
    };
    // Hue in 1536ths of a turn; saturation and value 0..255 through a
    // per-mille step (128 gives value 127).
    const std::vector<Case> cases = {
        {255, 0, 0, 0, 255, 255},     {0, 255, 0, 512, 255, 255},   {0, 0, 255, 1024, 255, 255},
        {128, 128, 128, 0, 0, 127},   {0, 0, 0, 0, 0, 0},           {255, 0, 1, 1535, 255, 255},
        {255, 128, 0, 128, 255, 255}, {200, 100, 50, 85, 191, 199}, {50, 100, 200, 938, 191, 199},
        {255, 255, 0, 256, 255, 255}, {0, 255, 255, 768, 255, 255}, {255, 0, 255, 1280, 255, 255},
    };
    for (const Case &c : cases) {
        // -1 lies outside all three scales, so a component the call leaves unwritten fails the
        // comparison; 0 would pass for black, where all three are expected to be 0.
        int32_t h = -1, s = -1, v = -1;
        ConvertRGBToHSV(c.r, c.g, c.b, &h, &s, &v);
        EXPECT_EQ(h, c.h) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(s, c.s) << int(c.r) << "," << int(c.g) << "," << int(c.b);
        EXPECT_EQ(v, c.v) << int(c.r) << "," << int(c.g) << "," << int(c.b);
    }
}

// The expected bounds follow from per-mille and tenth-of-a-degree figures scaled down with
// truncation. For red at tolerance 50 the hue runs from 3330 to 270 tenths: 3330 * 1536 / 3600 =
// 1420.8 gives 1420 and 270 gives 115. The value floor of 750 per mille gives 191. A start greater
// than the end means that the window wraps past 0.
TEST(CustomDropoutHsv, WindowsOfTheWorkedColours)
{
    struct Case {
        const char *what;
        uint8_t r, g, b;
        int tolerance;
        HsvRange want;
    };
    // Across these rows the hue half-width is 5.4 tenths of a degree per unit of tolerance, except
    // for gray, which has no hue of its own. The value floor for a full-value colour drops by 5
    // per mille per unit: 20 gives 900, which is 229 on the byte scale. An upper bound past 1000
    // per mille is held at 255, as in the pale row.
    const std::vector<Case> cases = {
        // 270 tenths of a degree either side of red, wrapping past 0.
        {"red 50", 255, 0, 0, 50, {1420, 115, 25, 255, 191, 255}},
        // All hues but a band opposite 0; 166 per mille either side of 501.
        {"gray 50", 128, 128, 128, 50, {772, 763, 0, 255, 85, 170}},
        // Blue 20: 108 tenths either side of 2400; value 900..1000 per mille.
        {"blue 20", 0, 0, 255, 20, {977, 1070, 25, 255, 229, 255}},
        // A pale colour: M - m = 20 gives a saturation floor of 20 per mille.
        {"pale 30", 230, 220, 210, 30, {58, 197, 5, 255, 191, 255}},
        // Tolerance 0: start and end coincide, an empty hue window.
        {"red 0", 255, 0, 0, 0, {0, 0, 25, 255, 255, 255}},
    };
    for (const Case &c : cases) {
        HsvRange got;
        MakeHsvRange(c.r, c.g, c.b, c.tolerance, &got);
        EXPECT_EQ(got.wHueStart, c.want.wHueStart) << c.what;
        EXPECT_EQ(got.wHueEnd, c.want.wHueEnd) << c.what;
        EXPECT_EQ(got.bySatStart, c.want.bySatStart) << c.what;
        EXPECT_EQ(got.bySatEnd, c.want.bySatEnd) << c.what;
        EXPECT_EQ(got.byValueStart, c.want.byValueStart) << c.what;
        EXPECT_EQ(got.byValueEnd, c.want.byValueEnd) << c.what;
    }
}

// Pins which bounds belong to a window. Both hue bounds are excluded, so red takes 1421 and 114
// but not 1420 or 115, while the lower bounds of saturation (25) and value (191) are included.
TEST(CustomDropoutHsv, RangeTest)
{
    HsvRange red;
    MakeHsvRange(255, 0, 0, 50, &red); // hue 1420..115 wrapped, sat 25.., value 191..
    // The gray window runs from 772 up through 0 to 763, so hue 768 is refused while 762 and 773
    // are taken. Saturation starts at 0, which lets true grays in; the value must then lie within
    // 85..170.
    HsvRange gray;
    MakeHsvRange(128, 128, 128, 50, &gray);
    // Saturation and value 255 both fit this window, so the last row of the table can only be
    // refused by the hue test.
    HsvRange none;
    MakeHsvRange(255, 0, 0, 0, &none);
    struct Case {
        const HsvRange *range;
        int h, s, v;
        bool in;
    };
    const std::vector<Case> cases = {
        {&red, 0, 255, 255, true},    {&red, 114, 255, 255, true},   {&red, 115, 255, 255, false},
        {&red, 1421, 255, 255, true}, {&red, 1420, 255, 255, false}, {&red, 0, 24, 255, false},
        {&red, 0, 25, 255, true},     {&red, 0, 255, 190, false},    {&red, 0, 255, 191, true},
        {&gray, 0, 0, 127, true},     {&gray, 768, 0, 127, false},   {&gray, 762, 0, 127, true},
        {&gray, 773, 0, 127, true},   {&gray, 0, 0, 84, false},      {&gray, 0, 0, 171, false},
        {&none, 0, 255, 255, false},
    };
    for (const Case &c : cases)
        EXPECT_EQ(lvcolour::inHsvRange(*c.range, c.h, c.s, c.v), c.in) << c.h << " " << c.s << " " << c.v;
}

// Builds one list entry with its remaining bytes zeroed. The default level of 255 leaves undropped
// gray as it is, since the stretch g * 255 / level is then the identity; tests that need to see
// the stretch pass a lower level.
DropColor entry(uint8_t r, uint8_t g, uint8_t b, uint8_t tolerance = 50, uint8_t level = 255)
{
    DropColor e{};
    e.Drop_R = r;
    e.Drop_G = g;
    e.Drop_B = b;
    e.Tolerance = tolerance;
    e.BackgroundLevel = level;
    return e;
}

// Compaction works in place on the caller's array: later entries move down over the empty ones,
// the freed slots are cleared, and both DropNum and the return value give the new count. Callers
// therefore see their own list changed after an export.
TEST(CustomDropoutList, EmptyEntriesAreRemovedFromTheCallersArray)
{
    std::array<DropColor, 5> entries{};
    // Black with a tolerance and level that are not zero: an entry counts as empty by its colour
    // alone.
    entries[0] = entry(0, 0, 0, 7, 9);
    entries[1] = entry(0, 0, 255, 40, 250);
    entries[0].Reserved[3] = 0xAB; // bytes past the five members stay
    entries[1].Reserved[0] = 0xCD;
    CustomColorStructure list{entries.data(), 2};
    EXPECT_EQ(lvcolour::compactDropList(list), 1);
    EXPECT_EQ(list.DropNum, 1);
    EXPECT_EQ(entries[0].Drop_B, 255);
    EXPECT_EQ(entries[0].Tolerance, 40);
    EXPECT_EQ(entries[0].BackgroundLevel, 250);
    EXPECT_EQ(entries[0].Reserved[3], 0xAB);
    const uint8_t zero[5] = {};
    // Compares just the first five bytes, which hold the three colour bytes, the tolerance and the
    // level. The slot blue was moved out of is cleared there, while its reserved byte, checked
    // next, keeps 0xCD: reserved bytes neither move nor get cleared.
    EXPECT_EQ(std::memcmp(&entries[1], zero, 5), 0);
    EXPECT_EQ(entries[1].Reserved[0], 0xCD);
    // A second call sees nothing to remove.
    EXPECT_EQ(lvcolour::compactDropList(list), 1);

    // The only entry empty: no colour is left.
    std::array<DropColor, 1> lone{entry(0, 0, 0)};
    CustomColorStructure one{lone.data(), 1};
    EXPECT_EQ(lvcolour::compactDropList(one), 0);
    EXPECT_EQ(one.DropNum, 0);

    // A count above three is not touched.
    std::array<DropColor, 4> four{entry(0, 0, 0), entry(1, 2, 3), entry(0, 0, 0), entry(4, 5, 6)};
    // The two black entries remain in place and the count stays 4, so it is left to the export to
    // refuse such a list, which the Refusals test checks.
    CustomColorStructure many{four.data(), 4};
    EXPECT_EQ(lvcolour::compactDropList(many), 4);
    EXPECT_EQ(four[1].Drop_R, 1);
}

/* A white form with red ruled lines, blue stamp marks and black text,
 * with the noise of a scan; 24-bit, or 32-bit with the colour in bytes
 * 1..3. */
struct Form {
    // The width is a multiple of 8, so a bilevel row is exactly 50 bytes, and both sizes are whole
    // multiples of the 80 by 40 cell that the pattern repeats in.
    uint32_t width = 400, height = 240;
    // Row-major, one entry a pixel at y * width + x. The tests use it as the ground truth for what
    // each output pixel must be.
    std::vector<uint8_t> kind; // 0 paper, 1 red, 2 blue, 3 black text
    explicit Form()
    {
        kind.assign(size_t{width} * height, 0);
        for (uint32_t y = 0; y < height; ++y)
            for (uint32_t x = 0; x < width; ++x) {
                uint8_t k = 0;
                // The three marks occupy separate parts of a cell, so the order of these tests
                // does not matter: rules take the first 3 rows and columns, text rows 10..19,
                // stamps rows 28..33. If a mark is moved so that they overlap, the last test wins.
                // Pixel (0, 0) must stay red, because the Refusals test reads it.
                if ((y % 40) < 3 || (x % 80) < 3)
                    k = 1;
                if ((y % 40) >= 28 && (y % 40) < 34 && (x % 80) >= 50 && (x % 80) < 74)
                    k = 2;
                // The x % 3 test cuts each word into strokes of two columns with one column of
                // paper between them. Those gaps count as kind 0, so the tests also require them
                // to come out white.
                if ((y % 40) >= 10 && (y % 40) < 20 && (x % 80) >= 10 && (x % 80) < 40 && (x % 3) < 2)
                    k = 3;
                kind[size_t{y} * width + x] = k;
            }
    }
    // Renders the kinds as packed pixels without row padding. The generator is seeded afresh on
    // each call and draws once per pixel, so repeated calls give the same page, and the 24-bit and
    // 32-bit pages carry the same colours.
    std::vector<uint8_t> pixels(int bytes) const
    {
        // In 32-bit pages byte 0 of each pixel keeps this filler, a value that would disturb the
        // results if it were read as a colour channel.
        std::vector<uint8_t> page(size_t{width} * height * bytes, 0x5A);
        std::mt19937 rng(23);
        std::uniform_int_distribution<int> noise(-6, 6);
        const int ink[4][3] = {{236, 232, 226}, {215, 45, 40}, {40, 60, 200}, {25, 25, 30}};
        const size_t first = bytes == 4 ? 1 : 0;
        for (size_t i = 0; i < kind.size(); ++i) {
            const int n = noise(rng);
            // One noise value is added to all three channels, so a pixel gets lighter or darker
            // while the differences between its channels, and with them its hue, stay put. The
            // inks range from 25 to 236 and the noise is at most 6 either way, so the sum stays
            // within 19..242 and the cast cannot wrap.
            for (int c = 0; c < 3; ++c)
                page[i * bytes + first + c] = static_cast<uint8_t>(ink[kind[i]][c] + n);
        }
        return page;
    }
    // Describes the page that pixels() makes for the same number of bytes; the two must be called
    // with the same value, or the row length given here will not match the buffer. OutMode is 1
    // for bilevel and 2 for gray.
    NIDATA ni(uint16_t outMode, int bytes = 3) const
    {
        NIDATA n{};
        n.InImage.ScanMode = bytes == 4 ? 16 : 4;
        n.InImage.BitsPerPixel = bytes == 4 ? 32 : 24;
        n.InImage.SamplePerPixel = bytes == 4 ? 4 : 3;
        n.InImage.Pixel = width;
        n.InImage.Line = height;
        n.InImage.BytesPerLine = width * bytes;
        n.InImage.XRes = n.InImage.YRes = 200;
        n.OutImage.OutMode = outMode;
        return n;
    }
};

/* Gray output, custom list; no rendering afterwards (Gray.Mode 2) unless
 * asked (0: the document rendering). */
NIDATA grayRequest(const Form &form, int bytes = 3, uint8_t grayMode = 2)
{
    NIDATA ni = form.ni(2, bytes);
    ni.OutImage.Gray.AdvDrop = 1;
    // Filter 4 together with AdvDrop 1 is what selects the custom list engine, as
    // EngineChoiceTable shows. With no colour left in the list, the same filter makes the plain
    // conversion take the red channel.
    ni.OutImage.Gray.ColorFilter = 4;
    ni.OutImage.Gray.Mode = grayMode;
    return ni;
}

struct Result {
    long result = 0, status = 0;
    std::vector<uint8_t> out;
};

// Runs the export once and copies the output into a vector, so that tests need not free anything.
// The page is taken by value because the export wants a writable buffer, and the caller's copy
// stays usable for computing expected values. The request is taken by reference because the output
// size and row length come back in it.
Result drop3(std::vector<uint8_t> page, NIDATA &ni, CustomColorStructure *list)
{
    Result r;
    void *des = AllocateMemory(nullptr, 1, 0); // grown by the export
    // A value no test expects, so a call that never writes its status is noticed.
    r.status = 12345;
    r.result = AdvColorDrop3(page.data(), &des, &ni, list, &r.status);
    if (r.result == 0 && des != nullptr) {
        // The output length is not returned, so it is derived: one byte a pixel for gray, or the
        // reported row length times the rows for bilevel. This holds for uncompressed output only;
        // the Group 4 test calls the export itself for that reason.
        const uint64_t bytes = ni.OutImage.OutMode == 2 ? uint64_t{ni.InImage.Pixel} * ni.InImage.Line
                                                        : uint64_t{ni.OutImage.BW.BytesPerLine} * ni.InImage.Line;
        const auto *p = static_cast<const uint8_t *>(des);
        r.out.assign(p, p + bytes);
    }
    // Reached on failure too, since the buffer belongs to the caller whatever the result.
    FreeMemory(des);
    return r;
}

TEST(CustomDropoutExport, RedAndBlueDroppedTextKeptInGray)
{
    const Form form;
    for (const int bytes : {3, 4}) {
        SCOPED_TRACE(bytes);
        std::array<DropColor, 3> entries{entry(215, 45, 40), entry(40, 60, 200)};
        CustomColorStructure list{entries.data(), 2};
        // Gray mode 0 matters for the bounds below. The paper's own gray is 232 give or take 6, so
        // it reaches 240 only through the rendering that follows the dropout.
        NIDATA ni = grayRequest(form, bytes, 0);
        const Result r = drop3(form.pixels(bytes), ni, &list);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, form.width);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, form.height);
        ASSERT_EQ(r.out.size(), form.kind.size());
        for (size_t i = 0; i < form.kind.size(); ++i) {
            if (form.kind[i] == 3)
                ASSERT_LE(r.out[i], 80) << i;
            else
                ASSERT_GE(r.out[i], 240) << i << " kind " << int(form.kind[i]);
        }
        // The same page with red alone: the blue marks stay dark.
        CustomColorStructure redOnly{entries.data(), 1};
        // A fresh request, because the export has written its results into the first one.
        NIDATA again = grayRequest(form, bytes, 0);
        const Result red = drop3(form.pixels(bytes), again, &redOnly);
        ASSERT_EQ(red.result, 0);
        for (size_t i = 0; i < form.kind.size(); ++i) {
            if (form.kind[i] == 1) {
                ASSERT_GE(red.out[i], 240) << i;
            } else if (form.kind[i] == 2) {
                // The blue ink has a gray of about 68, so without a blue entry it must stay well
                // below the 240 asked of dropped pixels.
                ASSERT_LE(red.out[i], 120) << i;
            }
        }
    }
}

// Works out each output byte from the noisy input and compares exactly, with rendering off so that
// nothing alters the merged plane.
TEST(CustomDropoutExport, EachPixelIsTheLightestOfThePasses)
{
    // Entry levels differ, so the merge shows which pass won: red pixels
    // become 200 (their pass) and stay 200 against the blue pass's stretch
    // of their gray (below 200); blue pixels become 230.
    const Form form;
    std::array<DropColor, 2> entries{entry(215, 45, 40, 50, 200), entry(40, 60, 200, 50, 230)};
    CustomColorStructure list{entries.data(), 2};
    NIDATA ni = grayRequest(form);
    const std::vector<uint8_t> page = form.pixels(3);
    const Result r = drop3(page, ni, &list);
    ASSERT_EQ(r.result, 0);
    // Gray at or above the level becomes white and the rest is spread over 0..255. Text of gray 25
    // gives 25 * 255 / 200 = 31 in the first pass and 25 * 255 / 230 = 27 in the second, so the
    // merge must yield 31.
    auto stretch = [](int g, int level) { return g < level ? g * 255 / level : 255; };
    for (size_t i = 0; i < form.kind.size(); ++i) {
        const uint8_t *p = &page[3 * i];
        // Gray in integer weights of 3, 6 and 1 tenths, truncated. The red ink without noise gives
        // (645 + 270 + 40) / 10 = 95.
        const int g = (3 * p[0] + 6 * p[1] + p[2]) / 10;
        int want = std::max(stretch(g, 200), stretch(g, 230));
        // A pixel matched by a pass takes that entry's level in it, while the other pass only
        // stretches its gray. For red ink of gray 95 that is 200 against 95 * 255 / 230 = 105, so
        // 200 wins.
        if (form.kind[i] == 1)
            want = std::max(200, stretch(g, 230));
        if (form.kind[i] == 2)
            want = std::max(230, stretch(g, 200));
        ASSERT_EQ(r.out[i], want) << i << " kind " << int(form.kind[i]);
    }
}

TEST(CustomDropoutExport, ListWithEmptyEntriesAndNoColourLeft)
{
    const Form form;
    const std::vector<uint8_t> page = form.pixels(3);
    // (0,0,0) then blue: the list becomes blue alone, DropNum 1, and the
    // page is the one blue alone gives.
    std::array<DropColor, 2> entries{entry(0, 0, 0), entry(40, 60, 200)};
    CustomColorStructure list{entries.data(), 2};
    NIDATA ni = grayRequest(form);
    const Result both = drop3(page, ni, &list);
    ASSERT_EQ(both.result, 0);
    EXPECT_EQ(list.DropNum, 1);
    EXPECT_EQ(entries[0].Drop_B, 200);
    std::array<DropColor, 1> blue{entry(40, 60, 200)};
    CustomColorStructure alone{blue.data(), 1};
    NIDATA ni2 = grayRequest(form);
    // A failed call leaves an empty vector, so this comparison also fails if the second call does
    // not succeed.
    EXPECT_EQ(drop3(page, ni2, &alone).out, both.out);

    // Nothing left: the plain conversion, which takes the red channel for
    // colour filter 4.
    std::array<DropColor, 1> black{entry(0, 0, 0)};
    CustomColorStructure none{black.data(), 1};
    NIDATA ni3 = grayRequest(form);
    const Result plain = drop3(page, ni3, &none);
    ASSERT_EQ(plain.result, 0);
    EXPECT_EQ(none.DropNum, 0);
    for (size_t i = 0; i < form.kind.size(); ++i)
        ASSERT_EQ(plain.out[i], page[3 * i]) << i;
}

// Bits run from the top of each byte: x = 10 is byte 1, shifted by 7 - 2 = 5. A set bit is white.
bool bitAt(const std::vector<uint8_t> &page, uint32_t bytesPerLine, uint32_t x, uint32_t y)
{
    return (page[size_t{y} * bytesPerLine + x / 8] >> (7 - x % 8)) & 1;
}

NIDATA bilevelRequest(const Form &form, uint8_t mode, int bytes = 3)
{
    NIDATA ni = form.ni(1, bytes);
    ni.OutImage.BW.Mode = mode;
    ni.OutImage.BW.AdvDrop = 1;
    ni.OutImage.BW.ColorFilter = 4;
    ni.OutImage.BW.BWThreshold = 128;
    ni.OutImage.BW.BackgroundColor = 255;
    return ni;
}

// Checks both threshold modes and both pixel sizes, since the gray plane made by the dropout
// passes has to serve each of them.
TEST(CustomDropoutExport, RedAndBlueDroppedInBilevel)
{
    const Form form;
    for (const uint8_t mode : {0, 1}) { // fixed threshold, dynamic threshold
        for (const int bytes : {3, 4}) {
            SCOPED_TRACE(std::to_string(mode) + " " + std::to_string(bytes));
            std::array<DropColor, 2> entries{entry(215, 45, 40), entry(40, 60, 200)};
            CustomColorStructure list{entries.data(), 2};
            NIDATA ni = bilevelRequest(form, mode, bytes);
            // Taken before the call so that the whole structure can be compared afterwards: a
            // bilevel request borrows the gray settings while it runs, and the caller must find
            // them unchanged.
            const LVGRAYSETTING grayBefore = ni.OutImage.Gray;
            const Result r = drop3(form.pixels(bytes), ni, &list);
            ASSERT_EQ(r.result, 0);
            EXPECT_EQ(r.status, 0);
            // Lent gray settings are given back.
            EXPECT_EQ(std::memcmp(&grayBefore, &ni.OutImage.Gray, sizeof grayBefore), 0);
            const uint32_t bpl = ni.OutImage.BW.BytesPerLine;
            ASSERT_EQ(bpl, (form.width + 7) / 8);
            int wrong = 0;
            // Leaves out a border of two pixels. Inside it each pixel that is not text must be
            // white, including the edges of dropped marks and the gaps between strokes; counting
            // them gives one failure rather than thousands.
            for (uint32_t y = 2; y + 2 < form.height; ++y)
                for (uint32_t x = 2; x + 2 < form.width; ++x) {
                    const uint8_t k = form.kind[size_t{y} * form.width + x];
                    if (k != 3 && !bitAt(r.out, bpl, x, y))
                        ++wrong;
                }
            EXPECT_EQ(wrong, 0);
            // Text strokes stay black (a middle row of every word).
            for (uint32_t y = 15; y < form.height; y += 40)
                for (uint32_t x = 0; x < form.width; ++x)
                    if (form.kind[size_t{y} * form.width + x] == 3) {
                        EXPECT_FALSE(bitAt(r.out, bpl, x, y)) << x << "," << y;
                    }
        }
    }
}

// Takes the width and height from the TIFF and shapes the raw bitmap by them, so a wrong height
// makes the reshape raise an error. unpackbits reads the top bit first, as bitAt does, and the cut
// to w columns drops any padding bits.
constexpr const char *kReadBack = R"PY(
import sys
import numpy as np
from PIL import Image
tif, raw, stride = sys.argv[1], sys.argv[2], int(sys.argv[3])
im = Image.open(tif)
w, h = im.size
got = np.array(im.convert('L')) >= 128
src = np.frombuffer(open(raw, 'rb').read(), dtype=np.uint8).reshape(h, stride)
want = np.unpackbits(src, axis=1)[:, :w].astype(bool)
print(w, h, im.info.get('compression'), 'SAME' if (got == want).all() else 'DIFF')
)PY";

// The uncompressed output of the same request is the reference: the TIFF must decode to exactly
// those pixels. The list can be used for both calls because it has no empty entries for compaction
// to remove.
TEST(CustomDropoutExport, GroupFourOutputReadsBackAsTheBitmap)
{
    const Form form;
    std::array<DropColor, 2> entries{entry(215, 45, 40), entry(40, 60, 200)};
    CustomColorStructure list{entries.data(), 2};
    NIDATA plainNi = bilevelRequest(form, 0);
    const Result bitmap = drop3(form.pixels(3), plainNi, &list);
    ASSERT_EQ(bitmap.result, 0);

    NIDATA ni = bilevelRequest(form, 0);
    ni.OutImage.BW.Compression = 1; // Group 4 in a TIFF
    std::vector<uint8_t> page = form.pixels(3);
    void *des = AllocateMemory(nullptr, 1, 0);
    long status = -1;
    ASSERT_EQ(AdvColorDrop3(page.data(), &des, &ni, &list, &status), 0);
    // The compressed length comes back split over three bytes, high byte first: 1, 2, 3 would mean
    // 65536 + 512 + 3 = 66051 bytes.
    const uint32_t size = (uint32_t{ni.OutImage.BW.G4SizeHighByte} << 16) |
                          (uint32_t{ni.OutImage.BW.G4SizeMedianByte} << 8) | ni.OutImage.BW.G4SizeLowByte;
    // A TIFF header alone takes 8 bytes, so a file with an image must be longer.
    ASSERT_GT(size, 8u);
    lvtest::TempDir dir;
    const std::string tif = dir.file("out.tif"), raw = dir.file("out.raw"), py = dir.file("read.py");
    lvtest::writeFile(tif, std::string(static_cast<const char *>(des), size));
    FreeMemory(des);
    lvtest::writeFile(raw, std::string(bitmap.out.begin(), bitmap.out.end()));
    lvtest::writeFile(py, kReadBack);
    // Standard error is joined to the output, so an exception in the script appears in the failed
    // comparison below instead of being lost.
    const std::string got = lvbileveltest::run("/usr/bin/python3 " + py + " " + tif + " " + raw + " " +
                                               std::to_string(plainNi.OutImage.BW.BytesPerLine) + " 2>&1");
    EXPECT_EQ(got, std::to_string(form.width) + " " + std::to_string(form.height) + " group4 SAME\n");
}

// Each row is tried with the infrared flag off and on. The two answers differ only for gray or
// bilevel output with AdvDrop 1 and filter 4, where the infrared variant falls back to the plain
// conversion. The rows with AdvDrop 0x02 and filter 4 stay custom for both.
TEST(CustomDropoutExport, EngineChoiceTable)
{
    using lvcolour::DropEngine;
    struct Case {
        uint16_t outMode;
        uint8_t advDrop, filter;
        DropEngine list, infrared;
    };
    const std::vector<Case> cases = {
        {2, 1, 4, DropEngine::Custom, DropEngine::Plain},       {2, 1, 2, DropEngine::Plain, DropEngine::Plain},
        {2, 0x41, 0, DropEngine::Plain, DropEngine::Plain},     {2, 0, 0, DropEngine::Plain, DropEngine::Plain},
        {2, 0, 2, DropEngine::Refused, DropEngine::Refused},    {2, 0x41, 2, DropEngine::Fast, DropEngine::Fast},
        {2, 0x81, 2, DropEngine::Quality, DropEngine::Quality}, {2, 0x43, 2, DropEngine::Fast, DropEngine::Fast},
        {2, 0x02, 2, DropEngine::Refused, DropEngine::Refused}, {2, 0x02, 4, DropEngine::Custom, DropEngine::Custom},
        {1, 0x81, 5, DropEngine::Quality, DropEngine::Quality}, {1, 1, 4, DropEngine::Custom, DropEngine::Plain},
        {4, 1, 4, DropEngine::Refused, DropEngine::Refused},    {3, 1, 0, DropEngine::Refused, DropEngine::Refused},
    };
    for (const Case &c : cases) {
        NIDATA ni{};
        ni.OutImage.OutMode = c.outMode;
        // The other kind's bytes must not matter.
        LVBWSETTING &mine = ni.OutImage.BW;
        LVGRAYSETTING &gray = ni.OutImage.Gray;
        // The settings that do not belong to the output mode get AdvDrop 0 with filter 2, a pair
        // that is refused on its own, so an engine chosen from the wrong settings shows up in
        // every row that expects another answer.
        if (c.outMode == 1) {
            mine.AdvDrop = c.advDrop;
            mine.ColorFilter = c.filter;
            gray.AdvDrop = 0;
            gray.ColorFilter = 2;
        } else {
            gray.AdvDrop = c.advDrop;
            gray.ColorFilter = c.filter;
            mine.AdvDrop = 0;
            mine.ColorFilter = 2;
        }
        EXPECT_EQ(lvcolour::chooseDropEngine(ni, false), c.list)
            << c.outMode << " " << int(c.advDrop) << " " << int(c.filter);
        EXPECT_EQ(lvcolour::chooseDropEngine(ni, true), c.infrared)
            << c.outMode << " " << int(c.advDrop) << " " << int(c.filter);
    }
}

// Each case spoils one valid gray request and expects both a result code and the more detailed
// status code.
TEST(CustomDropoutExport, Refusals)
{
    const Form form;
    // Four real entries, so the case with DropNum 4 is refused for its count and the array still
    // backs every entry it claims.
    std::array<DropColor, 4> entries{entry(215, 45, 40), entry(40, 60, 200), entry(1, 1, 1), entry(2, 2, 2)};
    struct Case {
        const char *what;
        void (*change)(NIDATA &, CustomColorStructure &);
        // A separate flag, because change receives the list by reference and cannot turn the
        // pointer itself into null.
        bool nullList;
        long result, status;
    };
    const std::vector<Case> cases = {
        {"gray source",
         [](NIDATA &n, CustomColorStructure &) {
             n.InImage.ScanMode = 2;
             n.InImage.BitsPerPixel = 8;
         },
         false, ERR_BADVALUE, SS_COLORONLY},
        {"16 bits",
         [](NIDATA &n, CustomColorStructure &) {
             n.InImage.BitsPerPixel = 16;
             n.InImage.BytesPerLine = n.InImage.Pixel * 2;
         },
         false, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"OutMode 4", [](NIDATA &n, CustomColorStructure &) { n.OutImage.OutMode = 4; }, false, ERR_NOTSUPPORT,
         SS_FUNCTIONUNSPPORTED},
        {"AdvDrop 0 with a filter", [](NIDATA &n, CustomColorStructure &) { n.OutImage.Gray.AdvDrop = 0; }, false,
         ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"AdvDrop 0x02: neither automatic mode",
         [](NIDATA &n, CustomColorStructure &) {
             n.OutImage.Gray.AdvDrop = 0x02;
             n.OutImage.Gray.ColorFilter = 2;
         },
         false, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"four colours", [](NIDATA &, CustomColorStructure &l) { l.DropNum = 4; }, false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"no entries", [](NIDATA &, CustomColorStructure &l) { l.DropColor = nullptr; }, false, ERR_BADVALUE,
         SS_NULLPARAMETER},
        {"no list", [](NIDATA &, CustomColorStructure &) {}, true, ERR_BADVALUE, SS_NULLPARAMETER},
    };
    for (const Case &c : cases) {
        NIDATA ni = grayRequest(form);
        CustomColorStructure list{entries.data(), 2};
        c.change(ni, list);
        std::vector<uint8_t> page = form.pixels(3);
        void *des = AllocateMemory(nullptr, 16, LV_ALLOC_ZERO);
        long status = 0;
        EXPECT_EQ(AdvColorDrop3(page.data(), &des, &ni, c.nullList ? nullptr : &list, &status), c.result) << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        // A refused call must leave the caller with a buffer that can still be freed.
        FreeMemory(des);
    }
    // No output buffer: the library allocates the page's.
    NIDATA ni = grayRequest(form);
    ni.InImage.ScanMode = 0x84; // the whole byte passes the mode check
    CustomColorStructure list{entries.data(), 1};
    std::vector<uint8_t> page = form.pixels(3);
    void *des = nullptr;
    long status = 77;
    EXPECT_EQ(AdvColorDrop3(page.data(), &des, &ni, &list, &status), 0);
    EXPECT_EQ(status, 0);
    EXPECT_NE(des, nullptr);
    FreeMemory(des);
    // The plain path ignores the list: AdvDrop 1 with a primary filter.
    NIDATA plain = grayRequest(form);
    plain.OutImage.Gray.ColorFilter = 1;
    plain.OutImage.Gray.DropThreshold = 40;
    // A null list is refused when the custom engine is chosen, yet accepted here, so the check for
    // it has to follow the engine choice.
    const Result r = drop3(form.pixels(3), plain, nullptr);
    EXPECT_EQ(r.result, 0);
    EXPECT_EQ(r.out[0], 255); // the red rule at the corner is dropped
}

// Fails the call partway, after one working plane has been obtained, and checks that the caller's
// request comes back as it was.
TEST(CustomDropoutExport, AWorkingPlaneThatCannotBeHadFailsTheCallAndGivesEverythingBack)
{
    const Form form;
    std::array<DropColor, 2> entries{entry(215, 45, 40), entry(40, 60, 200)};
    CustomColorStructure list{entries.data(), 2};
    NIDATA ni = bilevelRequest(form, 1); // dynamic threshold: lent gray settings
    // A distinctive value, so lent settings that are not given back show up in the comparison at
    // the end.
    ni.OutImage.Gray.BackgroundLevel = 77;
    const NIDATA before = ni;
    std::vector<uint8_t> page = form.pixels(3);
    // 50 * 240 = 12000 bytes, a different size from the 96000 of a gray plane, so this buffer
    // cannot be taken for one of the blocks the allocator counts.
    void *des = AllocateMemory(nullptr, uint32_t{(form.width + 7) / 8} * form.height, 0);
    long status = 0;
    long result = 0;
    {
        // The second gray plane of the page's size: the first pass's.
        lvcolourtest::RefusingAllocator refusing(uint64_t{form.width} * form.height, 2);
        result = AdvColorDrop3(page.data(), &des, &ni, &list, &status);
        // Without this check the test could pass or fail for the wrong reason if the planes came
        // from elsewhere and the refusal never took effect.
        ASSERT_GE(lvcolourtest::RefusingAllocator::blocksSeen(), 2) << "the planes did not come from the allocator";
    }
    FreeMemory(des);
    EXPECT_EQ(result, ERR_LOWMEMORY);
    EXPECT_EQ(status, SS_LOWMEMORY); // a status code, not the result again
    // Compares only the parts that are inputs to a bilevel request; the bilevel output settings
    // are left out.
    EXPECT_EQ(std::memcmp(&before.OutImage.Gray, &ni.OutImage.Gray, sizeof before.OutImage.Gray), 0);
    EXPECT_EQ(std::memcmp(&before.InImage, &ni.InImage, sizeof before.InImage), 0);
}

} // namespace
