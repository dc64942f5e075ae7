// The line-image stage processor: the chain itself (empty chains, refused
// ids, failed stages, stage buffers) and every stage of the stage table as
// table cases with exact outputs on small inputs.

#include "job/CImageProcess.h"
#include "job/ImageStages.h"
#include "job/StageListLog.h"
#include "zvlld/zvstatus.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <string>
#include <vector>

using namespace zvlld;

namespace {

using Bytes = std::vector<uint8_t>;

// A record as bytes, so that cases of every stage fit one table.
template <typename Record>
Bytes RecordBytes(const Record &record)
{
    // The copy is byte for byte, so it suits only plain records without owned memory. Pointers
    // inside a record would be copied as they are.
    Bytes bytes(sizeof(Record));
    std::memcpy(bytes.data(), &record, sizeof(Record));
    return bytes;
}

// One processor with one stage; the record buffer is kept aligned.
class OneStage {
public:
    // A vector of doubles gives the record the alignment its double fields need, which a byte
    // vector does not promise. The division rounds down and the added element covers the rest: 12
    // bytes give 12 / 8 + 1 = 2 doubles, and an empty record still has one element to point to.
    OneStage(uint32_t id, const Bytes &record) : m_record(record.size() / sizeof(double) + 1)
    {
        std::memcpy(m_record.data(), record.data(), record.size());
        // The entry may go when the constructor ends, but the record it points to is a member and
        // lives as long as the processor. A refused list shows up in ok() instead of an exception.
        CImageProcess_InitializeParameter entry{id, m_record.data()};
        m_ok = m_process.Initialize(1, &entry);
    }
    bool ok() const { return m_ok; }
    CImageProcess &process() { return m_process; }
    Bytes Run(const Bytes &in)
    {
        uint8_t *out = nullptr;
        uint32_t size = 0;
        EXPECT_TRUE(m_process.Process(in.data(), static_cast<uint32_t>(in.size()), &out, &size));
        // The output is copied because the buffer belongs to the processor and the next call may
        // write over it. A call that yields no lines may leave a null pointer, which becomes an
        // empty vector.
        return out == nullptr ? Bytes{} : Bytes(out, out + size);
    }

private:
    std::vector<double> m_record;
    CImageProcess m_process;
    bool m_ok = false;
};

// A stage run as several calls of one page: each call's output in turn.
struct StageCase {
    // The name becomes part of the test name, so it may hold only letters, digits and underscores
    // and must be unique within its suite.
    const char *name;
    uint32_t id;
    Bytes record;
    std::vector<Bytes> calls;
    // There is one expected output for each call, and an empty one means that the stage held its
    // lines back or dropped them.
    std::vector<Bytes> expected;
};

class Stage : public ::testing::TestWithParam<StageCase> {};

TEST_P(Stage, GivesExactOutput)
{
    const StageCase &c = GetParam();
    OneStage stage(c.id, c.record);
    ASSERT_TRUE(stage.ok()) << stage.process().LastError();
    // One reset opens the page and none follows between the calls, so row counters, held lines and
    // scaling positions carry over from call to call as they do in a real page.
    ASSERT_TRUE(stage.process().Reset());
    // The sizes are compared first because the loop indexes both lists with the same counter.
    ASSERT_EQ(c.calls.size(), c.expected.size());
    for (size_t i = 0; i < c.calls.size(); ++i)
        EXPECT_EQ(c.expected[i], stage.Run(c.calls[i])) << "call " << i;
}

CImageProcess_Parameter_Pixel Pixel(uint32_t n) { return {n}; }

CImageProcess_Parameter_ColorToGray Gray(uint8_t filter)
{
    // The weights add up to 1, so white stays 255. The pixel 10, 20, 30 gives 2.99 + 11.74 + 3.42
    // = 18.15, stored as 18. Filter 0 uses the weights, while filter 2 takes the green byte alone.
    CImageProcess_Parameter_ColorToGray p{};
    p.Pixel = 2;
    p.CofficientR = 0.299;
    p.CofficientG = 0.587;
    p.CofficientB = 0.114;
    p.ColorFilter = filter;
    return p;
}

CImageProcess_Parameter_SWGamma Gamma()
{
    CImageProcess_Parameter_SWGamma p{};
    p.dwBytesPerPixel = 3;
    p.dwPixels = 1;
    for (int c = 0; c < 3; ++c)
        for (int v = 0; v < 256; ++v)
            p.bGammaTable[c][v] = static_cast<uint8_t>(v + c + 1);
    // The tables add 1, 2 and 3 to the three channels, so a mixed-up channel shows at once: 10,
    // 20, 30 becomes 11, 22, 33. The cast wraps at the top, where 255 + 1 turns into 0.
    return p;
}

CImageProcess_Parameter_G8ToHalftone Halftone(uint8_t index)
{
    CImageProcess_Parameter_G8ToHalftone p{};
    // Eight pixels make one row exactly one output byte, so each expected byte can be read as one
    // row of the matrix.
    p.Pixel = 8;
    p.bTableIndex = index;
    return p;
}

CImageProcess_Parameter_YCCToC24 YccToRgb(uint32_t pixels, bool gamma)
{
    CImageProcess_Parameter_YCCToC24 p{};
    p.Pixel = pixels;
    p.fYCCRPart = 0.299;
    p.fYCCGPart = 0.587;
    p.fYCCBPart = 0.114;
    p.blApplyGamma = gamma;
    for (int v = 0; v < 256; ++v) {
        // Row 1 halves red, and rows 2 and 3 leave green and blue alone. Row 0 stays all zero, so
        // a stage that took its rows from 0 instead of 1 would turn red black.
        p.bGammaTable[1][v] = static_cast<uint8_t>(v / 2);
        p.bGammaTable[2][v] = static_cast<uint8_t>(v);
        p.bGammaTable[3][v] = static_cast<uint8_t>(v);
    }
    return p;
}

CImageProcess_Parameter_C24ToR2YCC RgbToYcc() { return {2, 0.299, 0.587, 0.114}; }

CImageProcess_Parameter_Scale Scale(uint32_t sw, uint32_t sl, uint32_t dw, uint32_t dl, uint32_t bpp, uint32_t num = 0,
                                    uint32_t den = 0)
{
    CImageProcess_Parameter_Scale p{};
    p.dwSrcWidth = sw;
    p.dwSrcLength = sl;
    p.dwDestWidth = dw;
    p.dwDestLength = dl;
    p.dwBitsPerPixel = bpp;
    p.dwYRateFraction[0] = num;
    p.dwYRateFraction[1] = den;
    // The numerator alone switches the fraction on. That lets a case pass 3 over 0 and reach the
    // check for a zero denominator, while cases that give neither number scale by the page
    // lengths.
    p.blUseYRateFraction = num != 0;
    return p;
}

CImageProcess_Parameter_CutImage Cut(bool delay)
{
    CImageProcess_Parameter_CutImage p{};
    p.Pixel = 3;
    // With three pixels to a line and one cut from each side, only the middle pixel is left, so
    // one output byte stands for one line.
    p.dwCutLeft = 1;
    p.dwCutRight = 1;
    p.dwCutTop = 10;
    p.blDelayCutTop = delay;
    return p;
}

// Lines of one byte each numbered from `first`.
std::vector<Bytes> NumberedCalls(unsigned calls, unsigned linesPerCall, unsigned bytesPerLine)
{
    std::vector<Bytes> out;
    unsigned n = 0;
    for (unsigned c = 0; c < calls; ++c) {
        Bytes call;
        for (unsigned l = 0; l < linesPerCall; ++l, ++n)
            for (unsigned b = 0; b < bytesPerLine; ++b)
                call.push_back(static_cast<uint8_t>(n * 10 + b));
        out.push_back(call);
    }
    return out;
}

// The lines are one pixel wide, and the three numbers say how many lines each colour is ahead in
// the input.
CImageProcess_Parameter_LineDifference Skips(uint32_t r, uint32_t g, uint32_t b) { return {1, {r, g, b}}; }

// Interleaved one-pixel lines: red n, green 100 + n, blue 200 + n.
Bytes ColourLines(unsigned count)
{
    // The three ranges do not meet for the short pages used here, so each byte names both its
    // colour and its line.
    Bytes out;
    for (unsigned n = 0; n < count; ++n) {
        out.push_back(static_cast<uint8_t>(n));
        out.push_back(static_cast<uint8_t>(100 + n));
        out.push_back(static_cast<uint8_t>(200 + n));
    }
    return out;
}

CImageProcess_Parameter_DunlinRgbCisPack Dunlin(uint32_t left, uint32_t pixels)
{
    CImageProcess_Parameter_DunlinRgbCisPack p{};
    // Sections of two pixels split the eight raw bytes into four sections. Raw byte k belongs to
    // section k % 4 at position k / 4, so section 0 is made of bytes 0 and 4, and the plain output
    // is 0, 4, 1, 5, 2, 6, 3, 7.
    p.dwPixelsPerSection = 2;
    p.dwBytesPerPixel = 1;
    p.dwLeft = left;
    p.dwPixels = pixels;
    // Both flags are negative: 1 turns the step off. Reordering and cutting therefore start
    // disabled, and a case has to clear the flag to try either one.
    p.blNotReorderSection = 1;
    p.blNotCutUnUsedPixels = 1;
    return p;
}

CImageProcess_Parameter_DunlinRgbCisPack DunlinWith(void (*change)(CImageProcess_Parameter_DunlinRgbCisPack &))
{
    // Each case starts from the full eight-pixel window and changes only what it tests. A plain
    // function pointer is enough because the lambdas passed in capture nothing.
    CImageProcess_Parameter_DunlinRgbCisPack p = Dunlin(0, 8);
    change(p);
    return p;
}

// Every byte holds its own index, so an expected output reads directly as the list of source
// positions.
const Bytes kRaw8 = {0, 1, 2, 3, 4, 5, 6, 7};

// These stages work line by line on the sizes in their record. HorizontalMirror swaps whole pixels
// and keeps the byte order inside each, so 1 to 6 becomes 4, 5, 6, 1, 2, 3. ModifyWidth_wider runs
// two lines of 10 bytes to show that the fill goes at the end of each line, not at the end of the
// block.
INSTANTIATE_TEST_SUITE_P(
    Layout, Stage,
    ::testing::Values(
        StageCase{"C24ToC48", STAGE_C24_TO_C48, RecordBytes(Pixel(1)), {{1, 2, 3}}, {{1, 1, 2, 2, 3, 3}}},
        StageCase{"G8ToG16", STAGE_G8_TO_G16, RecordBytes(Pixel(2)), {{0, 255}}, {{0, 0, 255, 255}}},
        StageCase{
            "C24ToG8_weighted", STAGE_C24_TO_G8, RecordBytes(Gray(0)), {{255, 255, 255, 10, 20, 30}}, {{255, 18}}},
        StageCase{"C24ToG16_weighted",
                  STAGE_C24_TO_G16,
                  RecordBytes(Gray(0)),
                  {{255, 255, 255, 10, 20, 30}},
                  {{255, 255, 18, 18}}},
        StageCase{"C24ToG8_green", STAGE_C24_TO_G8, RecordBytes(Gray(2)), {{1, 2, 3, 4, 5, 6}}, {{2, 5}}},
        StageCase{"BitternColorPack",
                  STAGE_BITTERN_COLOR_PACK,
                  RecordBytes(Pixel(2)),
                  {{1, 2, 3, 4, 5, 6}},
                  {{1, 3, 5, 2, 4, 6}}},
        StageCase{"BackgroundColorUnpack",
                  STAGE_BACKGROUND_COLOR_UNPACK,
                  RecordBytes(Pixel(2)),
                  {{1, 3, 5, 2, 4, 6}},
                  {{1, 2, 3, 4, 5, 6}}},
        StageCase{"SWGamma", STAGE_SW_GAMMA, RecordBytes(Gamma()), {{10, 20, 30, 0, 0, 0}}, {{11, 22, 33, 1, 2, 3}}},
        StageCase{"HorizontalMirror",
                  STAGE_HORIZONTAL_MIRROR,
                  RecordBytes(CImageProcess_Parameter_HorizontalMirror{2, 3}),
                  {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                  {{4, 5, 6, 1, 2, 3, 10, 11, 12, 7, 8, 9}}},
        StageCase{"LeftRightPadding",
                  STAGE_LEFT_RIGHT_PADDING,
                  RecordBytes(CImageProcess_Parameter_LeftRightPadding{2, 1, 2, 9}),
                  {{1, 2, 3, 4}},
                  {{9, 1, 2, 9, 9, 9, 3, 4, 9, 9}}},
        StageCase{"ModifyWidth_wider",
                  STAGE_MODIFY_WIDTH,
                  RecordBytes(CImageProcess_Parameter_ModifyWidth{10, 12, 255}),
                  {Bytes(20, 7)},
                  {{7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 255, 255, 7, 7, 7, 7, 7, 7, 7, 7, 7, 7, 255, 255}}},
        StageCase{"ModifyWidth_narrower",
                  STAGE_MODIFY_WIDTH,
                  RecordBytes(CImageProcess_Parameter_ModifyWidth{12, 10, 0}),
                  {Bytes{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}},
                  {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}},
        StageCase{"NoProcessing", STAGE_NO_PROCESSING, RecordBytes(Pixel(1)), {{5, 6, 7}}, {{5, 6, 7}}}),
    [](const auto &info) { return std::string(info.param.name); });

// A set bit is black and the first pixel takes the highest bit. Threshold 127 still counts as
// black while 128 is white, so 127, 128, 0, 255 and so on give 10101010, which is 0xAA. With four
// pixels to a line, two lines share one byte and give 0xF0; the last two input bytes do not fill a
// line and produce nothing.
INSTANTIATE_TEST_SUITE_P(Bilevel, Stage,
                         ::testing::Values(StageCase{"Lineart_threshold",
                                                     STAGE_G8_TO_LINEART,
                                                     RecordBytes(CImageProcess_Parameter_G8ToLineart{8, 127}),
                                                     {{127, 128, 0, 255, 0, 255, 0, 255}},
                                                     {{0xAA}}},
                                           StageCase{"Lineart_bits_run_on_between_lines",
                                                     STAGE_G8_TO_LINEART,
                                                     RecordBytes(CImageProcess_Parameter_G8ToLineart{4, 127}),
                                                     {{0, 0, 0, 0, 255, 255, 255, 255, 0, 0}},
                                                     {{0xF0}}},
                                           // Rows 0 and 1, then row 2 in the next call: the rows run on.
                                           StageCase{"Halftone_rows_continue",
                                                     STAGE_G8_TO_HALFTONE,
                                                     RecordBytes(Halftone(0)),
                                                     {Bytes(16, 150), Bytes(8, 150)},
                                                     {{0x60, 0x06}, {0x0F}}},
                                           StageCase{"Halftone_index_16_is_matrix_0",
                                                     STAGE_G8_TO_HALFTONE,
                                                     RecordBytes(Halftone(16)),
                                                     {Bytes(16, 150)},
                                                     {{0x60, 0x06}}},
                                           // A hard black/white edge carries no error: every line stays clean.
                                           StageCase{"ErrorDiffusion_edge",
                                                     STAGE_G8_TO_ERROR_DIFFUSION,
                                                     RecordBytes(Pixel(16)),
                                                     {[] {
                                                         // Four equal lines of eight black and eight white
                                                         // pixels give 0xFF, 0x00 for each line. Any error
                                                         // leaking over the edge or into the next line would
                                                         // set or clear a stray bit.
                                                         Bytes page;
                                                         for (int l = 0; l < 4; ++l)
                                                             for (int x = 0; x < 16; ++x)
                                                                 page.push_back(x < 8 ? 0 : 255);
                                                         return page;
                                                     }()},
                                                     {{0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00}}}),
                         [](const auto &info) { return std::string(info.param.name); });

// An R2 block is six bytes for 2 x 2 pixels: four luminance bytes, then red and blue chroma with
// 128 as neutral. The luminance runs down the columns, so the grays 10, 100 over 200, 255 are
// stored as 10, 200, 100, 255. In the clamping case red is 255 + 1.402 * 127 = 433 and green is
// 255 - 0.714 * 127 = 164; without the clamp 433 would index past the 256 gamma entries. The Pipit
// blocks keep their luminance in row order, and the true gray stage drops the four chroma bytes.
INSTANTIATE_TEST_SUITE_P(Ycc, Stage,
                         ::testing::Values(StageCase{"R2_white_block",
                                                     STAGE_R2YCC_TO_C24,
                                                     RecordBytes(YccToRgb(2, false)),
                                                     {{255, 255, 255, 255, 128, 128}},
                                                     {Bytes(12, 255)}},
                                           // Red computes to 433: clamped to 255, then gamma row 1 halves it.
                                           StageCase{"R2_red_clamps_before_gamma",
                                                     STAGE_R2YCC_TO_C24,
                                                     RecordBytes(YccToRgb(2, true)),
                                                     {{255, 255, 255, 255, 255, 128}},
                                                     {{127, 164, 255, 127, 164, 255, 127, 164, 255, 127, 164, 255}}},
                                           StageCase{"C24ToR2_white",
                                                     STAGE_C24_TO_R2YCC,
                                                     RecordBytes(RgbToYcc()),
                                                     {Bytes(12, 255)},
                                                     {{255, 255, 255, 255, 128, 128}}},
                                           StageCase{"C24ToR2_grays",
                                                     STAGE_C24_TO_R2YCC,
                                                     RecordBytes(RgbToYcc()),
                                                     {{10, 10, 10, 100, 100, 100, 200, 200, 200, 255, 255, 255}},
                                                     {{10, 200, 100, 255, 128, 128}}},
                                           StageCase{"Pipit_gray_line_pair",
                                                     STAGE_PIPIT_YCC422_TO_C24,
                                                     RecordBytes(YccToRgb(2, false)),
                                                     {{100, 50, 7, 9, 128, 128, 128, 128}},
                                                     {{100, 100, 100, 50, 50, 50, 7, 7, 7, 9, 9, 9}}},
                                           StageCase{
                                               "Pipit_true_gray",
                                               STAGE_PIPIT_YCC422_TO_TRUE_GRAY,
                                               RecordBytes(CImageProcess_Parameter_PipitYCC422ToTrueGray{2, 0, {}}),
                                               {{1, 2, 3, 4, 5, 6, 7, 8}},
                                               {{1, 2, 3, 4}}}),
                         [](const auto &info) { return std::string(info.param.name); });

// The right edge case has source positions 0, 0.5, 1 and 1.5: the second pixel is the mean 50,
// 150, 100 and the last repeats pixel 1. Nearest_cumulative_lines gives 1, 0 and 2 lines, which
// makes the 3 of the page, and the last block supplies its first and third line. Nearest_one_bit
// keeps every second bit: 0xAA gives 1111 and 0xF0 gives 1100, together 0xFC.
INSTANTIATE_TEST_SUITE_P(
    Scaling, Stage,
    ::testing::Values(
        // Halving: destination pixel i sits exactly on source pixel 2i.
        StageCase{"BiLinear_halves_width",
                  STAGE_BILINEAR_SCALE,
                  RecordBytes(Scale(8, 2, 4, 2, 8)),
                  {{0, 1, 2, 3, 4, 5, 6, 7, 10, 11, 12, 13, 14, 15, 16, 17}},
                  {{0, 2, 4, 6, 10, 12, 14, 16}}},
        // Beyond the last source pixel every channel repeats its own byte.
        StageCase{"BiLinear_right_edge_repeats",
                  STAGE_BILINEAR_SCALE,
                  RecordBytes(Scale(2, 1, 4, 1, 24)),
                  {{0, 100, 200, 100, 200, 0}},
                  {{0, 100, 200, 50, 150, 100, 100, 200, 0, 100, 200, 0}}},
        // Doubling by the rate fraction: positions 0, 0.5, 1 and a frozen
        // 1.5 per block of two lines.
        StageCase{"BiLinear_fraction_doubles",
                  STAGE_BILINEAR_SCALE,
                  RecordBytes(Scale(1, 4, 1, 8, 8, 2, 1)),
                  {{0, 60}, {0, 60, 120, 180}},
                  {{0, 30, 60, 60}, {0, 30, 60, 90, 120, 150, 180, 180}}},
        StageCase{"Nearest_cumulative_lines",
                  STAGE_NEAREST_SCALE,
                  RecordBytes(Scale(1, 7, 1, 3, 8)),
                  {{1}, {2, 3}, {4, 5, 6, 7}},
                  {{1}, {}, {4, 6}}},
        StageCase{"Nearest_one_bit", STAGE_NEAREST_SCALE, RecordBytes(Scale(16, 1, 8, 1, 1)), {{0xAA, 0xF0}}, {{0xFC}}},
        StageCase{"Nearest_repeats_lines",
                  STAGE_NEAREST_SCALE,
                  RecordBytes(Scale(2, 2, 2, 4, 8)),
                  {{1, 2, 3, 4}},
                  {{1, 2, 1, 2, 3, 4, 3, 4}}},
        StageCase{"Nearest_colour",
                  STAGE_NEAREST_SCALE,
                  RecordBytes(Scale(2, 1, 4, 1, 24)),
                  {{1, 2, 3, 4, 5, 6}},
                  {{1, 2, 3, 4, 5, 6, 4, 5, 6, 4, 5, 6}}},
        StageCase{"HighQualityScaleUp",
                  STAGE_HIGH_QUALITY_SCALE_UP,
                  RecordBytes(Scale(2, 1, 4, 2, 8)),
                  {{1, 2}},
                  {{1, 1, 2, 2, 1, 1, 2, 2}}}),
    [](const auto &info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Sensor, Stage,
    ::testing::Values(
        // dwCutTop 10 in calls of 4 lines: 0, 0, 2, 4 lines come out.
        StageCase{"Cut_plain",
                  STAGE_CUT_IMAGE,
                  RecordBytes(Cut(false)),
                  NumberedCalls(4, 4, 3),
                  {{}, {}, {101, 111}, {121, 131, 141, 151}}},
        // Delay mode outputs the first lines, dwCutTop lines late.
        StageCase{"Cut_delay", STAGE_CUT_IMAGE, RecordBytes(Cut(true)), NumberedCalls(3, 4, 3), {{}, {}, {1, 11}}},
        StageCase{"LineDifference_0_2_4",
                  STAGE_LINE_DIFFERENCE,
                  RecordBytes(Skips(0, 2, 4)),
                  {ColourLines(7)},
                  {{0, 102, 204, 1, 103, 205, 2, 104, 206}}},
        StageCase{"LineDifference_no_skips",
                  STAGE_LINE_DIFFERENCE,
                  RecordBytes(Skips(0, 0, 0)),
                  {ColourLines(2)},
                  {ColourLines(2)}},
        StageCase{"Dunlin_interleaved_sections",
                  STAGE_DUNLIN_RGB_CIS_PACK,
                  RecordBytes(Dunlin(0, 8)),
                  {kRaw8},
                  {{0, 4, 1, 5, 2, 6, 3, 7}}},
        StageCase{"Dunlin_window_past_the_map",
                  STAGE_DUNLIN_RGB_CIS_PACK,
                  RecordBytes(Dunlin(6, 4)),
                  {kRaw8},
                  {{3, 7, 0xFF, 0xFF}}},
        StageCase{"Dunlin_reversed",
                  STAGE_DUNLIN_RGB_CIS_PACK,
                  RecordBytes(DunlinWith([](auto &p) { p.blReverse = 1; })),
                  {kRaw8},
                  {{7, 3, 6, 2, 5, 1, 4, 0}}},
        StageCase{"Dunlin_section_order",
                  STAGE_DUNLIN_RGB_CIS_PACK,
                  RecordBytes(DunlinWith([](auto &p) {
                      p.blNotReorderSection = 0;
                      // The list names the section for each output place, so 3, 2, 1, 0 puts bytes
                      // 3 and 7 first. The pixels inside a section keep their order, unlike in the
                      // reversed case, which starts with 7 and 3.
                      p.bSectionOrder[0] = 3, p.bSectionOrder[1] = 2, p.bSectionOrder[2] = 1, p.bSectionOrder[3] = 0;
                  })),
                  {kRaw8},
                  {{3, 7, 2, 6, 1, 5, 0, 4}}},
        StageCase{"Dunlin_cut_section",
                  STAGE_DUNLIN_RGB_CIS_PACK,
                  RecordBytes(DunlinWith([](auto &p) {
                      // Cutting one pixel from the left of section 0 and one from the right of
                      // section 3 removes bytes 0 and 7. The remaining six move up to the left
                      // edge, and 0xFF fills the window to its eight pixels.
                      p.blNotCutUnUsedPixels = 0;
                      p.bCutSection0Left = 1;
                      p.bCutSection3Right = 1;
                  })),
                  {kRaw8},
                  {{4, 1, 5, 2, 6, 3, 0xFF, 0xFF}}}),
    [](const auto &info) { return std::string(info.param.name); });

// The Pipit sensor interleaves three segments pixel by pixel.
TEST(ImageStages, PipitCisPackPutsSegmentsInOrder)
{
    for (bool reverse : {false, true}) {
        CImageProcess_Parameter_PipitCisPack p{};
        p.dwResolution = 300;
        p.dwPixelSize = 1;
        p.dwLeft = 0;
        p.dwPixels = 2590; // ten pixels past the sensor
        p.blReverse = reverse;
        OneStage stage(STAGE_PIPIT_CIS_PACK, RecordBytes(p));
        ASSERT_TRUE(stage.ok());
        // The 2580 raw bytes are three segments of 860 pixels. Raw byte k goes to segment k % 3 at
        // position k / 3, so byte 1 opens the second segment at 860, byte 3 lands at 1, and byte
        // 2579 ends the third at 2 * 860 + 859 = 2579.
        Bytes raw(2580);
        for (size_t i = 0; i < raw.size(); ++i)
            raw[i] = static_cast<uint8_t>(i * 7);
        Bytes out = stage.Run(raw);
        ASSERT_EQ(2590u, out.size());
        // The mirror turns round the 2580 sensor pixels and not the 2590 of the window. The ten
        // filler pixels therefore stay at the right end in both directions.
        auto at = [&](size_t k) { return out[reverse ? 2579 - k : k]; };
        EXPECT_EQ(raw[0], at(0));
        EXPECT_EQ(raw[1], at(860));
        EXPECT_EQ(raw[3], at(1));
        EXPECT_EQ(raw[2579], at(2579));
        for (size_t k = 2580; k < 2590; ++k)
            EXPECT_EQ(0xFF, out[k]);
    }
}

TEST(ImageStages, ErrorDiffusionStartsEachPageFromMinusOne)
{
    // Pixel 127 (inverted 128) turns black with no carried error but white
    // with the page's starting errors of -1.
    OneStage stage(STAGE_G8_TO_ERROR_DIFFUSION, RecordBytes(Pixel(8)));
    ASSERT_TRUE(stage.ok());
    // The second round would fail if Reset left the errors of the first page in place, since the
    // first pixel depends on the starting value alone.
    for (int page = 0; page < 2; ++page) {
        ASSERT_TRUE(stage.process().Reset());
        Bytes out = stage.Run(Bytes(8, 127));
        ASSERT_EQ(1u, out.size());
        // Only the first pixel is checked, because the pixels after it also receive error from
        // their neighbours.
        EXPECT_EQ(0, out[0] & 0x80) << "page " << page;
    }
}

TEST(ImageStages, ErrorDiffusionDithersMidGray)
{
    OneStage stage(STAGE_G8_TO_ERROR_DIFFUSION, RecordBytes(Pixel(64)));
    ASSERT_TRUE(stage.ok());
    // One call carries all 64 lines. At one bit per pixel the output is 64 * 64 / 8 = 512 bytes.
    Bytes out = stage.Run(Bytes(64 * 64, 128));
    ASSERT_EQ(512u, out.size());
    unsigned black = 0;
    for (uint8_t b : out)
        black += static_cast<unsigned>(__builtin_popcount(b));
    // Level 128 is almost exactly half, so about half of the 4096 pixels should be black. The
    // bounds allow 1844 to 2251, which leaves room for the pattern without fixing it bit by bit.
    EXPECT_GT(black, 64u * 64 * 45 / 100);
    EXPECT_LT(black, 64u * 64 * 55 / 100);
}

TEST(ImageStages, HalftoneRestartsAtRowZeroAfterReset)
{
    OneStage stage(STAGE_G8_TO_HALFTONE, RecordBytes(Halftone(0)));
    ASSERT_TRUE(stage.ok());
    EXPECT_EQ(Bytes({0x60, 0x06}), stage.Run(Bytes(16, 150)));
    ASSERT_TRUE(stage.process().Reset());
    // Row 0 gives 0x60 again. Without the restart the call would go on with row 2 of the matrix,
    // which gives 0x0F for the same gray.
    EXPECT_EQ(Bytes({0x60}), stage.Run(Bytes(8, 150)));
}

TEST(ImageStages, BuiltInHalftoneMatricesAreFullScreens)
{
    // Every built-in matrix spreads its thresholds over the whole range, so
    // every gray level between full black and full white dithers.
    for (unsigned m = 0; m < 16; ++m) {
        const uint8_t *matrix = stages::HalftoneMatrix(m);
        // The 64 entries are the 8 x 8 thresholds of one matrix. The limits check the spread at
        // both ends and leave the exact values open.
        EXPECT_LT(*std::min_element(matrix, matrix + 64), 30) << m;
        EXPECT_GT(*std::max_element(matrix, matrix + 64), 220) << m;
    }
    // In each pair the first matrix must equal the second, byte for byte. A change to one of them
    // has to be made to its twin as well.
    const unsigned same[][2] = {{8, 3}, {9, 4}, {10, 5}, {11, 6}, {12, 0}};
    for (auto [a, b] : same)
        EXPECT_EQ(0, std::memcmp(stages::HalftoneMatrix(a), stages::HalftoneMatrix(b), 64)) << a;
}

TEST(ImageStages, BiLinearCumulativeLinesOverAPage)
{
    // 100 source lines to 37 in blocks of uneven sizes: exactly 37 lines.
    OneStage stage(STAGE_BILINEAR_SCALE, RecordBytes(Scale(4, 100, 3, 37, 8)));
    ASSERT_TRUE(stage.ok());
    const unsigned blocks[] = {1, 7, 13, 2, 50, 27};
    size_t lines = 0;
    for (unsigned b : blocks)
        lines += stage.Run(Bytes(b * 4, 90)).size() / 3;
    EXPECT_EQ(37u, lines);

    // The rate fraction 3/2 counts block by block: 3 lines per 2.
    OneStage fraction(STAGE_BILINEAR_SCALE, RecordBytes(Scale(1, 4, 1, 6, 8, 3, 2)));
    ASSERT_TRUE(fraction.ok());
    // Blocks of 2, 4 and 2 lines give 3, 6 and 3. That is 8 lines in and 12 out, more than the 4
    // and 6 of the record, so with a fraction the page lengths do not limit the output.
    for (unsigned b : {2u, 4u, 2u})
        EXPECT_EQ(b * 3 / 2, fraction.Run(Bytes(b, 9)).size());
}

// ---- the chain

TEST(ImageProcess, EmptyChainHandsTheInputThrough)
{
    CImageProcess process;
    ASSERT_TRUE(process.Initialize(0, nullptr));
    const uint8_t data[3] = {1, 2, 3};
    uint8_t *out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(process.Process(data, 3, &out, &size));
    // The same pointer comes back and nothing is copied. The result of an empty chain is therefore
    // valid only as long as the caller's own input.
    EXPECT_EQ(data, out);
    EXPECT_EQ(3u, size);
    EXPECT_TRUE(process.Reset());
}

// The status is stored negative, in the form in which LastError() returns it.
struct RefusedCase {
    uint32_t id;
    Bytes record;
    int32_t status;
};

class ImageProcessRefuses : public ::testing::TestWithParam<RefusedCase> {};

TEST_P(ImageProcessRefuses, ListsItCannotRun)
{
    OneStage stage(GetParam().id, GetParam().record);
    EXPECT_FALSE(stage.ok());
    EXPECT_EQ(GetParam().status, stage.process().LastError());
    // A refused list must leave no stages behind, so a caller who overlooks the failure does not
    // run half a chain.
    EXPECT_EQ(0u, stage.process().StageCount());
}

// Ids 1 and 27 have names in the stage log but cannot be run, and 0x1234 has neither. The scale
// cases cover a source length of zero, an unsupported depth of 16 bits and a fraction with a zero
// denominator.
INSTANTIATE_TEST_SUITE_P(
    Cases, ImageProcessRefuses,
    ::testing::Values(RefusedCase{27, RecordBytes(Pixel(8)), -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{1, RecordBytes(Pixel(8)), -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{0x1234, RecordBytes(Pixel(8)), -UVAR_PARAMETER_CHECK_ERROR},
                      // Device-derived sizes that divide or index are checked.
                      RefusedCase{STAGE_BITTERN_COLOR_PACK, RecordBytes(Pixel(0)), -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{STAGE_NEAREST_SCALE, RecordBytes(Scale(8, 0, 4, 2, 8)), -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{STAGE_NEAREST_SCALE, RecordBytes(Scale(8, 2, 4, 2, 16)), -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{STAGE_BILINEAR_SCALE, RecordBytes(Scale(8, 2, 4, 2, 8, 3, 0)),
                                  -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{STAGE_CUT_IMAGE, RecordBytes(CImageProcess_Parameter_CutImage{0, 0, 4, 3, 2, 0}),
                                  -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{STAGE_R2YCC_TO_C24, RecordBytes([] {
                                      auto p = YccToRgb(2, false);
                                      // Green is worked out from the luminance by dividing by its
                                      // own share, so a share of zero has to be refused when the
                                      // list is set up.
                                      p.fYCCGPart = 0;
                                      return p;
                                  }()),
                                  -UVAR_PARAMETER_CHECK_ERROR},
                      RefusedCase{STAGE_SW_GAMMA, RecordBytes(CImageProcess_Parameter_SWGamma{4, 1, {}}),
                                  -UVAR_PARAMETER_CHECK_ERROR}));

TEST(ImageProcess, FailedStageFailsEveryLaterCall)
{
    // Four billion bytes of output per line cannot be had.
    OneStage stage(STAGE_MODIFY_WIDTH, RecordBytes(CImageProcess_Parameter_ModifyWidth{1, 0xFFFFFFF0u, 0}));
    // Initialize accepts the width because memory is asked for only when lines arrive. The failure
    // then belongs to Process.
    ASSERT_TRUE(stage.ok());
    const uint8_t two[2] = {1, 2};
    // Both results start with values that a success could not leave here, so the checks below show
    // that a failed call clears them rather than leaving them alone.
    uint8_t *out = reinterpret_cast<uint8_t *>(1);
    uint32_t size = 7;
    // Two source bytes are two lines, so the output would need 2 * 0xFFFFFFF0 bytes. That no
    // longer fits 32 bits, and a size wrapped to a smaller number must not pass as an allocation
    // that worked.
    EXPECT_FALSE(stage.process().Process(two, 2, &out, &size));
    EXPECT_EQ(nullptr, out);
    EXPECT_EQ(0u, size);
    EXPECT_EQ(-UVAR_ALLOCATE_MEMORY_FAILED, stage.process().LastError());
    EXPECT_FALSE(stage.process().GetStageResult(0, &size, &out));
    // Even a call with no input fails now, and Reset does not clear the state. After a failed
    // stage the processor has to be set up again.
    EXPECT_FALSE(stage.process().Process(two, 0, &out, &size));
    EXPECT_FALSE(stage.process().Reset());
}

TEST(ImageProcess, StageBuffersAreAlignedAndOnlyGrow)
{
    OneStage stage(STAGE_NO_PROCESSING, RecordBytes(Pixel(1)));
    ASSERT_TRUE(stage.ok());
    // Checks one call and returns its output address for comparison. The input vector is gone by
    // then, but the address belongs to the stage's own buffer, unlike with an empty chain.
    auto outputOf = [&](size_t n) {
        Bytes in(n, 3);
        uint8_t *out = nullptr;
        uint32_t size = 0;
        EXPECT_TRUE(stage.process().Process(in.data(), static_cast<uint32_t>(n), &out, &size));
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(out) % 16);
        uint8_t *result = nullptr;
        EXPECT_TRUE(stage.process().GetStageResult(0, &size, &result));
        EXPECT_EQ(out, result);
        EXPECT_EQ(n, size);
        return out;
    };
    uint8_t *large = outputOf(100000);
    // A smaller call must keep the large buffer, and the next large call must fit it without a new
    // allocation. The address therefore stays the same through all three calls.
    EXPECT_EQ(large, outputOf(10));
    EXPECT_EQ(large, outputOf(100000));
    uint8_t dummy = 0;
    // The pointer starts out non-null so that the check can tell a cleared result from an
    // untouched one. Index 1 is the first past the end, as the chain has a single stage.
    uint8_t *none = &dummy;
    uint32_t size = 1;
    EXPECT_FALSE(stage.process().GetStageResult(1, &size, &none));
    EXPECT_EQ(nullptr, none);
}

TEST(ImageProcess, ChainHandsEachStageTheLastOutput)
{
    // Planar -> interleaved -> mirrored -> gray (green channel).
    CImageProcess_Parameter_Pixel pixels{2};
    CImageProcess_Parameter_HorizontalMirror mirror{2, 3};
    CImageProcess_Parameter_ColorToGray gray = Gray(2);
    // The order of the list is the order of the run, and each entry only points to its record, so
    // the three records are declared as locals that outlive the calls.
    CImageProcess_InitializeParameter list[] = {
        {STAGE_BITTERN_COLOR_PACK, &pixels}, {STAGE_HORIZONTAL_MIRROR, &mirror}, {STAGE_C24_TO_G8, &gray}};
    CImageProcess process;
    ASSERT_TRUE(process.Initialize(3, list));
    const uint8_t planar[6] = {1, 2, 3, 4, 5, 6}; // R 1 2, G 3 4, B 5 6
    uint8_t *out = nullptr;
    uint32_t size = 0;
    ASSERT_TRUE(process.Process(planar, 6, &out, &size));
    // The planes become pixels 1, 3, 5 and 2, 4, 6, the mirror swaps them to 2, 4, 6 and 1, 3, 5,
    // and the green bytes are 4 and 3. Any other order of the stages would give different bytes or
    // misread the layout.
    EXPECT_EQ(Bytes({4, 3}), Bytes(out, out + size));
    // The result of a middle stage can still be read after the whole chain has run, because each
    // stage writes to its own buffer.
    ASSERT_TRUE(process.GetStageResult(1, &size, &out));
    EXPECT_EQ(Bytes({2, 4, 6, 1, 3, 5}), Bytes(out, out + size));
}

TEST(StageListLog, NamesEveryIdOfTheLog)
{
    EXPECT_STREQ("Gray 8 to Error Diffusion", ImageProcessStageName(15));
    // A name does not mean that the stage can run: the processor refuses id 27, yet the log has to
    // be able to print it.
    EXPECT_STREQ("R2 Shift bug", ImageProcessStageName(27));
    EXPECT_STREQ("No Processing", ImageProcessStageName(STAGE_NO_PROCESSING));
    EXPECT_EQ(nullptr, ImageProcessStageName(0));
    // Ids 1 to 35 have names without a gap, and the values just outside give null. Code that
    // prints a name has to check for that first.
    EXPECT_EQ(nullptr, ImageProcessStageName(36));
    EXPECT_EQ(nullptr, ImageProcessStageName(STAGE_TABLE_END));
    for (uint32_t id = 1; id <= 35; ++id)
        EXPECT_NE(nullptr, ImageProcessStageName(id)) << id;
}

} // namespace
