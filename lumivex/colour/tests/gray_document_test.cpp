// Gray document rendering: the level choice on histograms (highlight and
// shadow quotas, spikes, black and white pages, limits), the peak method,
// and GrayQuality / AutoContrast end to end on synthetic pages.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "colour/gray_document.h"
#include "frame/memory.h"
#include "frame/settings.h"
#include "frame/tests/test_support.h"
#include "lumivex/lumivex.h"

namespace {

using Levels = lvcolour::GrayDocumentLevels;
using Hist = std::array<uint32_t, 256>;

// Counts spread evenly over level-2 .. level+2 (so no level is a spike).
void hill(Hist &h, int level, uint32_t each)
{
    for (int k = level - 2; k <= level + 2; ++k)
        h[k] += each;
}

struct Summary {
    uint64_t pixels = 0;
    int mean = 0;
};

Summary summarise(const Hist &h)
{
    Summary s;
    uint64_t sum = 0;
    for (int v = 0; v < 256; ++v) {
        s.pixels += h[v];
        sum += static_cast<uint64_t>(v) * h[v];
    }
    s.mean = static_cast<int>(sum / s.pixels);
    return s;
}

// 10000 pixels, so the 1 % quota is 100 and half of it 50.
Hist twoHills(int shadow, int highlight, int body)
{
    Hist h{};
    hill(h, highlight, 40);
    hill(h, shadow, 40);
    h[body] += 10000 - 400;
    return h;
}

TEST(GrayDocumentLevels, PercentileTable)
{
    struct Case {
        const char *what;
        Hist h;
        uint16_t percent;
        int backgroundLevel;
        int highlight, shadow;
    };
    Hist spiky = twoHills(120, 200, 160);
    spiky[210] = 300; // one level holding everything around it
    spiky[160] -= 300;
    const std::vector<Case> cases = {
        // walk down: 202 (40), 201 (80), 200 (120 >= 100); up: 120 reaches 100
        {"quotas", twoHills(120, 200, 160), 100, 0, 200, 120},
        {"H - S 71 or less lowers S to 96", twoHills(100, 150, 125), 100, 0, 150, 96},
        {"background level caps the highlight", twoHills(120, 240, 160), 100, 200, 200, 120},
        {"no background level caps at 230", twoHills(120, 240, 160), 100, 0, 230, 120},
        // 210 holds the quota alone but is a spike: it counts, and the
        // level below it is the highlight
        {"a spike counts toward the quota but is passed over", spiky, 100, 0, 209, 120},
        // 9999: the walk down reaches 9999 pixels only at 118; nothing lies
        // below it, so the shadow walk ends at H and falls back to the
        // half-quota level, 0
        {"percent 9999 is used as it is", twoHills(120, 200, 160), 9999, 0, 118, 0},
    };
    for (const Case &c : cases) {
        const Summary s = summarise(c.h);
        const Levels l =
            lvcolour::grayDocumentLevels(c.h.data(), s.pixels, s.mean, c.percent, 100, 0, c.backgroundLevel);
        EXPECT_EQ(l.fill, Levels::Fill::none) << c.what;
        EXPECT_EQ(l.highlight, c.highlight) << c.what;
        EXPECT_EQ(l.shadow, c.shadow) << c.what;
    }
}

TEST(GrayDocumentLevels, ShadowFollowsTheHalfQuotaLevel)
{
    // 60 pixels at 30 pass the half quota (50); the quota is reached at 120:
    // the shadow falls back to the half-quota level, 30.
    Hist h{};
    h[30] = 60;
    hill(h, 120, 40);
    hill(h, 200, 40);
    h[160] = 10000 - 460;
    const Summary s = summarise(h);
    const Levels l = lvcolour::grayDocumentLevels(h.data(), s.pixels, s.mean, 100, 100, 0, 0);
    EXPECT_EQ(l.highlight, 200);
    EXPECT_EQ(l.shadow, 30);
    // A shadow above 164 becomes 0: a light page whose quota ends high.
    Hist light{};
    hill(light, 170, 40);
    hill(light, 220, 40);
    light[200] = 10000 - 400;
    const Summary t = summarise(light);
    const Levels m = lvcolour::grayDocumentLevels(light.data(), t.pixels, t.mean, 100, 100, 0, 0);
    EXPECT_EQ(m.highlight, 220);
    EXPECT_EQ(m.shadow, 0);
}

TEST(GrayDocumentLevels, BlackAndWhitePages)
{
    // All 0: no highlight, mean below 15, no peak: black.
    Hist black{};
    black[0] = 10000;
    Summary s = summarise(black);
    EXPECT_EQ(lvcolour::grayDocumentLevels(black.data(), s.pixels, s.mean, 100, 100, 0, 0).fill, Levels::Fill::black);
    // All 255: the white pixels meet the quota at once, so the highlight is
    // 254, capped at 230; nothing lies below it and the shadow is 0. The
    // table keeps 255 white through the ordinary path.
    Hist white{};
    white[255] = 10000;
    s = summarise(white);
    Levels l = lvcolour::grayDocumentLevels(white.data(), s.pixels, s.mean, 100, 100, 0, 0);
    EXPECT_EQ(l.fill, Levels::Fill::none);
    EXPECT_EQ(l.highlight, 230);
    EXPECT_EQ(l.shadow, 0);
    // Nearly white: half-quota level 228 within 15 of the mean 230; filled
    // white only with gamma 220.
    Hist near{};
    hill(near, 230, 2000);
    s = summarise(near);
    EXPECT_EQ(lvcolour::grayDocumentLevels(near.data(), s.pixels, s.mean, 100, 220, 0, 0).fill, Levels::Fill::white);
    l = lvcolour::grayDocumentLevels(near.data(), s.pixels, s.mean, 100, 100, 0, 0);
    EXPECT_EQ(l.fill, Levels::Fill::none);
    EXPECT_EQ(l.highlight, 230);
}

TEST(GrayDocumentLevels, BlackPageTestCountsPeaksWithValleys)
{
    struct Case {
        const char *what;
        std::vector<std::pair<int, uint32_t>> bins;
        int count;
    };
    const std::vector<Case> cases = {
        {"empty", {}, 0},
        {"counts below T shape no peak", {{3, 9}, {40, 9}}, 0},
        {"one hill with its valley", {{18, 100}, {19, 300}, {20, 1000}, {21, 300}, {22, 100}}, 1},
        {"two separate hills",
         {{18, 100}, {19, 300}, {20, 1000}, {21, 300}, {22, 100}, {78, 100}, {79, 300}, {80, 1000}, {81, 300}},
         2},
        // A peak at 160 cannot find its valley before 163: pending, -1.
        {"a pending peak takes one off", {{158, 100}, {159, 300}, {160, 1000}, {161, 300}, {162, 100}}, -1},
        {"a hill above 163 is not looked at", {{170, 1000}}, 0},
    };
    for (const Case &c : cases) {
        Hist h{};
        for (const auto &[level, n] : c.bins)
            h[level] = n;
        EXPECT_EQ(lvcolour::grayBlackPageCount(h.data(), 10), c.count) << c.what;
    }
}

TEST(GrayDocumentLevels, PeakMethod)
{
    // Peaks at 40 and 210; percent 100 gives offsets 15 and 5.
    Hist h{};
    hill(h, 210, 100);
    h[210] += 400;
    hill(h, 40, 100);
    h[40] += 400;
    h[128] = 5000;
    const Summary s = summarise(h);
    struct Case {
        uint16_t percent;
        int highlight, shadow;
    };
    // percent 300: offsets 35 and 25; 600: 60 and 40 (H - S = 70, but S is
    // only ever lowered to 96).
    for (const Case &c : std::vector<Case>{{100, 195, 45}, {300, 175, 65}, {600, 150, 80}}) {
        const Levels l = lvcolour::grayDocumentLevels(h.data(), s.pixels, s.mean, c.percent, 100, 51, 0);
        EXPECT_EQ(l.highlight, c.highlight) << c.percent;
        EXPECT_EQ(l.shadow, c.shadow) << c.percent;
    }
    // No peaks: 128 both, so H = 113, S = 133 > H: S = 96.
    Hist flat{};
    flat.fill(100);
    const Summary f = summarise(flat);
    const Levels l = lvcolour::grayDocumentLevels(flat.data(), f.pixels, f.mean, 100, 100, 51, 0);
    EXPECT_EQ(l.highlight, 113);
    EXPECT_EQ(l.shadow, 96);
}

TEST(GrayDocumentCurve, FixedPoints)
{
    const auto &curve = lvcolour::grayDocumentCurve();
    const std::vector<std::pair<int, int>> points = {{0, 0},     {5, 0},     {6, 1},     {47, 13},
                                                     {64, 24},   {96, 64},   {128, 128}, {143, 160},
                                                     {192, 230}, {224, 248}, {255, 255}};
    for (const auto &[in, out] : points)
        EXPECT_EQ(curve[in], out) << in;
    EXPECT_TRUE(std::is_sorted(curve.begin(), curve.end()));
}

/* A form: paper around 215 with noise, text strokes around 40. */
struct Page {
    uint32_t width = 400, height = 300;
    std::vector<uint8_t> pixels;
    std::vector<bool> ink;
};

Page formPage()
{
    Page p;
    p.pixels.resize(size_t{p.width} * p.height);
    p.ink.resize(p.pixels.size());
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> noise(-6, 6);
    for (uint32_t y = 0; y < p.height; ++y)
        for (uint32_t x = 0; x < p.width; ++x) {
            const bool text = (y % 20) >= 8 && (y % 20) < 12 && (x % 30) < 22 && x > 20 && x < 380;
            const size_t i = size_t{y} * p.width + x;
            p.ink[i] = text;
            p.pixels[i] = static_cast<uint8_t>((text ? 40 : 215) + noise(rng));
        }
    return p;
}

NIDATA grayNi(const Page &p, uint32_t bytesPerLine)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = p.width;
    ni.InImage.Line = p.height;
    ni.InImage.BytesPerLine = bytesPerLine;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    return ni;
}

/* Runs an export into a fresh buffer of the library. */
struct Rendered {
    long result = 0, status = 0;
    std::vector<uint8_t> out;
};

template <typename Export>
Rendered render(Export exportFn, const void *src, NIDATA &ni, void *reserved)
{
    Rendered r;
    void *des = nullptr;
    r.result = exportFn(const_cast<void *>(src), &des, &ni, reserved, &r.status);
    if (des != nullptr) {
        if (r.result == 0)
            r.out.assign(static_cast<uint8_t *>(des),
                         static_cast<uint8_t *>(des) + size_t{ni.InImage.Pixel} * ni.InImage.Line);
        FreeMemory(des);
    }
    return r;
}

TEST(GrayQualityExport, DocumentModeLightensPaperAndDarkensText)
{
    const Page p = formPage();
    for (const int64_t contrast : {int64_t{0}, int64_t{51}}) {
        NIDATA ni = grayNi(p, p.width);
        int64_t value = contrast;
        const Rendered r = render(GrayQuality, p.pixels.data(), ni, &value);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageWidth}, p.width);
        EXPECT_EQ(uint32_t{ni.OutImage.ImageHeight}, p.height);
        for (size_t i = 0; i < r.out.size(); ++i) {
            if (p.ink[i])
                ASSERT_LE(r.out[i], 80) << contrast << " at " << i;
            else
                ASSERT_GE(r.out[i], 240) << contrast << " at " << i;
        }
    }
}

TEST(GrayQualityExport, AutoContrastIsGrayQualityWith51)
{
    const Page p = formPage();
    NIDATA a = grayNi(p, p.width), b = a, c = a;
    int64_t on = 51;
    const Rendered viaAuto = render(AutoContrast, p.pixels.data(), a, nullptr);
    const Rendered via51 = render(GrayQuality, p.pixels.data(), b, &on);
    const Rendered plain = render(GrayQuality, p.pixels.data(), c, nullptr);
    ASSERT_EQ(viaAuto.result, 0);
    ASSERT_EQ(via51.result, 0);
    ASSERT_EQ(plain.result, 0);
    EXPECT_EQ(viaAuto.out, via51.out);
    EXPECT_NE(viaAuto.out, plain.out); // the peak method, no document curve
}

TEST(GrayQualityExport, StridedRegionAndColourFilters)
{
    const Page p = formPage();
    NIDATA packedNi = grayNi(p, p.width);
    const Rendered reference = render(GrayQuality, p.pixels.data(), packedNi, nullptr);
    ASSERT_EQ(reference.result, 0);

    // The same page as the region (x 3, y 2) of a larger, padded buffer.
    const uint32_t stride = p.width + 13;
    std::vector<uint8_t> big(size_t{stride} * (p.height + 4), 0);
    for (uint32_t y = 0; y < p.height; ++y)
        std::memcpy(&big[size_t{y + 2} * stride + 3], &p.pixels[size_t{y} * p.width], p.width);
    NIDATA region = grayNi(p, stride);
    region.InImage.x = 3;
    region.InImage.y = 2;
    EXPECT_EQ(render(GrayQuality, big.data(), region, nullptr).out, reference.out);

    // A colour page whose red channel is the page, green its inverse and
    // blue a flat 128: filters 1 and 4/5 pick their channel.
    std::vector<uint8_t> rgb(p.pixels.size() * 3);
    for (size_t i = 0; i < p.pixels.size(); ++i) {
        rgb[3 * i] = p.pixels[i];
        rgb[3 * i + 1] = static_cast<uint8_t>(255 - p.pixels[i]);
        rgb[3 * i + 2] = p.pixels[i];
    }
    NIDATA colour = grayNi(p, p.width * 3);
    colour.InImage.ScanMode = 4;
    colour.InImage.BitsPerPixel = 24;
    colour.InImage.SamplePerPixel = 3;
    for (const uint8_t filter : {1, 3, 4, 5}) {
        colour.OutImage.Gray.ColorFilter = filter;
        EXPECT_EQ(render(GrayQuality, rgb.data(), colour, nullptr).out, reference.out) << int(filter);
    }
    colour.OutImage.Gray.ColorFilter = 2;
    EXPECT_NE(render(GrayQuality, rgb.data(), colour, nullptr).out, reference.out);
    // Luminance: (3 R + 6 G + B) / 10 of a neutral page is the page.
    for (size_t i = 0; i < p.pixels.size(); ++i)
        rgb[3 * i] = rgb[3 * i + 1] = rgb[3 * i + 2] = p.pixels[i];
    colour.OutImage.Gray.ColorFilter = 0;
    EXPECT_EQ(render(GrayQuality, rgb.data(), colour, nullptr).out, reference.out);
}

TEST(GrayQualityExport, InPlaceAndPlainMode)
{
    const Page p = formPage();
    NIDATA ni = grayNi(p, p.width);
    const Rendered reference = render(GrayQuality, p.pixels.data(), ni, nullptr);
    // In place: the engine renders a gray page over its own source.
    std::vector<uint8_t> page = p.pixels;
    NIDATA again = grayNi(p, p.width);
    ASSERT_EQ(GrayDocument(page.data(), page.data(), &again, 100, 100, 100, 100, 0), 0);
    EXPECT_EQ(page, reference.out);
    // Gray mode 2: a plain conversion (a copy for a gray page).
    NIDATA plainNi = grayNi(p, p.width);
    plainNi.OutImage.Gray.Mode = 2;
    const Rendered plain = render(GrayQuality, p.pixels.data(), plainNi, nullptr);
    ASSERT_EQ(plain.result, 0);
    EXPECT_EQ(plain.out, p.pixels);
}

TEST(GrayQualityExport, AutoPercentComesFromTheModelSection)
{
    const Page p = formPage();
    NIDATA byDefault = grayNi(p, p.width);
    const Rendered reference = render(GrayQuality, p.pixels.data(), byDefault, nullptr);
    struct Case {
        const char *value;
        uint16_t percent; // what the renderer must have used
    };
    lvtest::TempDir dir;
    for (const Case &c : std::vector<Case>{{"3000", 3000}, {"0", 100}, {"20000", 100}, {"-5", 100}}) {
        lvtest::writeFile(dir.file("Lumivex.ini"), std::string("[Lumivex]\n[GRAYMDL1]\nAutoPercent=") + c.value + "\n");
        lv::freeIniCache();
        SetLumivexINIPath(dir.path().c_str());
        NIDATA ni = grayNi(p, p.width);
        std::memcpy(ni.Model, "GRAYMDL1", 8);
        const Rendered r = render(GrayQuality, p.pixels.data(), ni, nullptr);
        std::vector<uint8_t> expected(p.pixels.size());
        NIDATA direct = grayNi(p, p.width);
        ASSERT_EQ(GrayDocument(p.pixels.data(), expected.data(), &direct, c.percent, 100, 100, 100, 0), 0);
        EXPECT_EQ(r.out, expected) << c.value;
        EXPECT_EQ(r.out == reference.out, c.percent == 100) << c.value;
    }
    SetLumivexINIPath(nullptr);
    lv::freeIniCache();
}

TEST(GrayQualityExport, Refusals)
{
    const Page p = formPage();
    struct Case {
        const char *what;
        void (*change)(NIDATA &);
        bool noSource;
        long result, status;
    };
    const std::vector<Case> cases = {
        {"no source", [](NIDATA &) {}, true, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"black-and-white mode",
         [](NIDATA &n) {
             n.InImage.ScanMode = 1;
             n.InImage.BitsPerPixel = 1;
         },
         false, ERR_BADVALUE, SS_MODEUNSUPPORTED},
        {"32 bits",
         [](NIDATA &n) {
             n.InImage.BitsPerPixel = 32;
             n.InImage.BytesPerLine *= 4;
         },
         false, ERR_BADVALUE, SS_BITSUNSUPPORTED},
        {"no lines", [](NIDATA &n) { n.InImage.Line = 0; }, false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"stride below the row", [](NIDATA &n) { n.InImage.BytesPerLine = 10; }, false, ERR_ILLEGALINPUTBUFFER,
         SS_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        NIDATA ni = grayNi(p, p.width);
        c.change(ni);
        void *des = nullptr;
        long status = 0;
        EXPECT_EQ(
            GrayQuality(c.noSource ? nullptr : const_cast<uint8_t *>(p.pixels.data()), &des, &ni, nullptr, &status),
            c.result)
            << c.what;
        EXPECT_EQ(status, c.status) << c.what;
        FreeMemory(des);
    }
    long status = 0;
    void *des = nullptr;
    EXPECT_EQ(GrayQuality(const_cast<uint8_t *>(p.pixels.data()), &des, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    NIDATA ni = grayNi(p, p.width);
    EXPECT_EQ(GrayQuality(const_cast<uint8_t *>(p.pixels.data()), nullptr, &ni, nullptr, &status),
              ERR_ILLEGALINPUTBUFFER);
}

TEST(GrayQualityExport, BlackAndWhitePagesEndToEnd)
{
    Page p;
    for (const uint8_t level : {0, 255}) {
        p.pixels.assign(size_t{p.width} * p.height, level);
        NIDATA ni = grayNi(p, p.width);
        const Rendered r = render(GrayQuality, p.pixels.data(), ni, nullptr);
        ASSERT_EQ(r.result, 0);
        EXPECT_EQ(r.out, p.pixels) << int(level);
    }
}

TEST(GrayDocumentPages, FlatAndNoisyPagesKeepTheirInk)
{
    // A level holding more than 70 % of its five-level neighbourhood at the
    // quota is passed over as a spike, and white (255) is never the
    // highlight. Paper of one level (a page without the noise of a scan, or
    // the white a dropout's background stretch makes of the paper) is such
    // a level; its pixels still count toward the quota, so the highlight
    // lies just below the paper and not in the ink, which came out white.
    struct Case {
        const char *what;
        uint32_t width, height;
        uint8_t paper, ink;
        uint32_t inkRows; // the first rows are ink
        int noise;
    };
    const std::vector<Case> cases = {
        {"stroke on flat paper", 128, 64, 235, 0, 4, 0},
        {"half ink, flat", 40, 6, 240, 81, 3, 0},
        {"stroke on white", 128, 64, 255, 0, 4, 0},
        {"stroke on noisy paper", 128, 64, 235, 0, 4, 3},
        {"half ink, noisy", 40, 6, 240, 81, 3, 3},
    };
    for (const Case &c : cases) {
        Page p;
        p.width = c.width;
        p.height = c.height;
        std::mt19937 rng(5);
        for (uint32_t y = 0; y < c.height; ++y)
            for (uint32_t x = 0; x < c.width; ++x) {
                const int n = c.noise == 0 ? 0 : static_cast<int>(rng() % (2 * c.noise + 1)) - c.noise;
                p.pixels.push_back(static_cast<uint8_t>(std::clamp((y < c.inkRows ? c.ink : c.paper) + n, 0, 255)));
            }
        NIDATA ni = grayNi(p, p.width);
        std::vector<uint8_t> out(p.pixels.size(), 7);
        ASSERT_EQ(GrayDocument(p.pixels.data(), out.data(), &ni, 0, 100, 100, 100, 0), 0) << c.what;
        for (size_t i = 0; i < out.size(); ++i) {
            if (i / c.width < c.inkRows)
                ASSERT_LE(out[i], 80) << c.what << " at " << i;
            else
                ASSERT_GE(out[i], 240) << c.what << " at " << i;
        }
    }
}

TEST(GrayQualityExport, GivenOutputIsGrownToThePage)
{
    const Page p = formPage();
    NIDATA ni = grayNi(p, p.width);
    void *des = AllocateMemory(nullptr, 16, 0);
    long status = 0;
    ASSERT_EQ(GrayQuality(const_cast<uint8_t *>(p.pixels.data()), &des, &ni, nullptr, &status), 0);
    NIDATA again = grayNi(p, p.width);
    const Rendered reference = render(GrayQuality, p.pixels.data(), again, nullptr);
    EXPECT_EQ(std::memcmp(des, reference.out.data(), reference.out.size()), 0);
    FreeMemory(des);
}

} // namespace
