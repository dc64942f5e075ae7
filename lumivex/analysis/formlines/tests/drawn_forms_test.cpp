// FormLinesRemoval on forms of real text (drawn_forms.py, PIL at test
// time) at 200 and 300 dpi, measured against what was drawn: the text kept
// on the whole page, the text of glyphs touching a rule kept, and the rules
// with no text near them removed.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "orientation/tests/gray_page.h"

namespace {

const std::string kFolder = std::string(FLR_TEST_OUTPUT) + "/drawn_forms";

// Truth bits of drawn_forms.py.
enum Truth : uint8_t {
    kText = 1,
    kRule = 2,
    kTouching = 4,
    kFreeRule = 8,
    kHorizontal = 16,
    kVertical = 32,
};

using RemoveFn = long (*)(void *, void **, pLNIDATA, void *, long *);
using FreeFn = long (*)(void *);

template <typename F>
F symbol(const char *name)
{
    static void *handle = dlopen(LUMIVEX_LIBRARY_PATH, RTLD_LAZY | RTLD_LOCAL);
    return handle ? reinterpret_cast<F>(dlsym(handle, name)) : nullptr;
}

struct Figures {
    int64_t text = 0, textKept = 0, touching = 0, touchingKept = 0, freeRule = 0, freeRuleRemoved = 0;
    double textShare() const { return text ? double(textKept) / double(text) : 1; }
    double touchingShare() const { return touching ? double(touchingKept) / double(touching) : 1; }
    double freeRuleShare() const { return freeRule ? double(freeRuleRemoved) / double(freeRule) : 1; }
    void add(const Figures &o)
    {
        text += o.text, textKept += o.textKept, touching += o.touching, touchingKept += o.touchingKept;
        freeRule += o.freeRule, freeRuleRemoved += o.freeRuleRemoved;
    }
};

// The page's ink packed as FormLinesRemoval reads it: 1 white, MSB first,
// rows padded past their bits.
std::vector<uint8_t> packInk(const aotest::GrayPage &truth, int stride)
{
    std::vector<uint8_t> bits(size_t(stride) * size_t(truth.height), 0xFF);
    for (int y = 0; y < truth.height; ++y)
        for (int x = 0; x < truth.width; ++x)
            if (truth.pixels[size_t(y) * truth.width + size_t(x)] & (kText | kRule))
                bits[size_t(y) * stride + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
    return bits;
}

// lineType: 1 both directions, 2 horizontal lines (only horizontal rules
// count as rules to remove).
Figures measure(const aotest::GrayPage &truth, int dpi, uint8_t lineType)
{
    auto remove = symbol<RemoveFn>("FormLinesRemoval");
    auto release = symbol<FreeFn>("FreeMemory");
    if (!remove || !release) {
        ADD_FAILURE() << dlerror();
        return {};
    }
    const int stride = (truth.width + 7) / 8 + 3;
    std::vector<uint8_t> page = packInk(truth, stride);
    NIDATA ni{};
    ni.InImage.ScanMode = 1;
    ni.InImage.Pixel = uint32_t(truth.width);
    ni.InImage.Line = uint32_t(truth.height);
    ni.InImage.BytesPerLine = uint32_t(stride);
    ni.InImage.XRes = ni.InImage.YRes = uint16_t(dpi);
    ni.OutImage.FormLineRemoval.byteLineTypeBeRemoved = lineType;
    ni.OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi = -1;
    void *des = nullptr;
    long status = 7;
    const long result = remove(page.data(), &des, &ni, nullptr, &status);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(status, 0);
    Figures f;
    if (des == nullptr)
        return f;
    const int outStride = ni.OutImage.BW.BytesPerLine;
    const auto *out = static_cast<const uint8_t *>(des);
    for (int y = 0; y < truth.height; ++y)
        for (int x = 0; x < truth.width; ++x) {
            const uint8_t t = truth.pixels[size_t(y) * truth.width + size_t(x)];
            const bool black = !(out[size_t(y) * outStride + size_t(x / 8)] & (0x80 >> (x % 8)));
            if (t & kText) {
                ++f.text;
                f.textKept += black;
                if (t & kTouching) {
                    ++f.touching;
                    f.touchingKept += black;
                }
            }
            const bool wanted = lineType == 1 || (t & (kHorizontal | kVertical)) == kHorizontal;
            if ((t & kFreeRule) && wanted) {
                ++f.freeRule;
                f.freeRuleRemoved += !black;
            }
        }
    release(des);
    return f;
}

// Words that sit on a rule, cross it with a descender or lean on a cell's
// border keep their glyphs, and the rules clear of text go; by resolution
// and by request (both directions, horizontal lines). The figures are
// printed with the run.
TEST(DrawnForms, TextOnRulesIsKeptAndFreeRulesRemoved)
{
    const std::string draw = std::string(FLR_PYTHON3) + " " + FLR_DRAWN_FORMS + " " + kFolder + " 200 300";
    ASSERT_EQ(std::system(draw.c_str()), 0) << draw;
    for (int dpi : {200, 300})
        for (uint8_t lineType : {uint8_t{1}, uint8_t{2}}) {
            Figures all;
            for (int n : {1, 2}) {
                const std::string name = kFolder + "/form_" + std::to_string(dpi) + "_" + std::to_string(n) + ".pgm";
                aotest::GrayPage truth;
                ASSERT_TRUE(aotest::readPgm(name, &truth)) << name;
                all.add(measure(truth, dpi, lineType));
            }
            SCOPED_TRACE(testing::Message() << dpi << " dpi, line type " << int(lineType));
            std::printf("%d dpi, type %d: text kept %.2f %%, touching a rule %.2f %%, free rules removed %.2f %%\n",
                        dpi, int(lineType), 100 * all.textShare(), 100 * all.touchingShare(),
                        100 * all.freeRuleShare());
            ASSERT_GT(all.text, 0);
            ASSERT_GT(all.touching, 0);
            ASSERT_GT(all.freeRule, 0);
            EXPECT_GE(all.textShare(), 0.995);
            EXPECT_GE(all.touchingShare(), 0.95);
            EXPECT_GE(all.freeRuleShare(), 0.99);
        }
}

} // namespace
