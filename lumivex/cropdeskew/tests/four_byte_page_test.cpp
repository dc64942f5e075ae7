// Flatbed pages of four-byte pixels (ScanMode 8: R, G, B, pad; 16: pad,
// R, G, B) through the flatbed entries: each gives what the same page in
// three-byte colour (ScanMode 4) gives, the same results, statuses, boxes
// and angles, with the documents in the page's own layout and the pad byte
// 0. The pages are two turned cards on black drawn from seeds, the pad
// bytes noise.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "page_fixture.h"

namespace {

using mcdtest::Page;

constexpr int kDpi = 150;
double px(double mm) { return kDpi * mm / 25.4; }

// Two cards (85.6 x 54 mm), one in each half of the page, turned by up to
// 12 degrees either way and at least 15 mm apart, each with a dark frame
// inside; their colours keep R, G and B apart, so that a channel read
// from the wrong byte shows.
Page twoCards(uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> turn(-12, 12), shift(-5, 5);
    std::uniform_int_distribution<int> level(150, 250);
    Page p(int(px(240)), int(px(130)), 3, 8);
    for (int card = 0; card < 2; ++card) {
        const double cx = px(60 + 120 * card + shift(rng)), cy = px(65 + shift(rng)), angle = turn(rng);
        const uint8_t paper[3] = {uint8_t(level(rng)), uint8_t(level(rng)), uint8_t(level(rng))};
        const uint8_t ink[3] = {uint8_t(paper[0] / 5), uint8_t(paper[1] / 3), uint8_t(paper[2] / 4)};
        p.rectColour(cx, cy, px(85.6), px(54), angle, paper);
        p.rectColour(cx, cy, px(70), px(40), angle, ink);
        p.rectColour(cx, cy, px(64), px(34), angle, paper);
    }
    return p;
}

// The page's pixels in a scan mode's layout; the pad byte of a four-byte
// pixel is noise, which no answer may depend on.
struct Scan {
    std::vector<uint8_t> bytes;
    NIDATA ni{};
};

int pixelBytes(uint8_t mode) { return mode == 4 ? 3 : 4; }
int colourAt(uint8_t mode) { return mode == 16 ? 1 : 0; }

Scan scanOf(const Page &p, uint8_t mode, uint32_t seed)
{
    std::mt19937 rng(seed * 7919 + mode);
    const int q = pixelBytes(mode);
    Scan s;
    s.bytes.resize(size_t(p.w) * p.h * q);
    for (size_t i = 0; i < size_t(p.w) * p.h; ++i) {
        uint8_t *o = &s.bytes[i * q];
        if (q == 4)
            o[mode == 16 ? 0 : 3] = uint8_t(rng());
        std::memcpy(o + colourAt(mode), &p.px[i * 3], 3);
    }
    s.ni = mcdtest::nidataFor(p, kDpi);
    s.ni.Size = sizeof s.ni;
    // A four-byte page under a 24-bit depth, as the scanner reports it.
    s.ni.InImage.ScanMode = mode;
    s.ni.OutImage.OutMode = mode;
    s.ni.InImage.BytesPerLine = uint32_t(p.w * q);
    s.ni.OutImage.AutoCrop = 0x81;
    s.ni.OutImage.Rotate = 1;
    s.ni.OutImage.Gray.BackgroundColor = 255;
    s.ni.OutImage.Color.BackgroundColorR = s.ni.OutImage.Color.BackgroundColorG = s.ni.OutImage.Color.BackgroundColorB =
        255;
    return s;
}

// What an entry answered: results and statuses, per document or list
// entry its size, angle and (lists) position, and the documents' pixels.
struct Answer {
    std::vector<long> codes;
    std::vector<std::vector<int64_t>> items;
    std::vector<std::vector<uint8_t>> images;
};

void takeImage(Answer &a, void *&out, const NIDATA &ni, int q, float angle)
{
    const uint32_t w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
    a.items.push_back({w, h, int64_t(angle * 1000)});
    const auto *b = static_cast<const uint8_t *>(out);
    a.images.emplace_back(b, b + (out != nullptr ? size_t(w) * h * q : 0));
    FreeMemory(out);
    out = nullptr;
}

Answer deskewCrop(Scan &s, int q)
{
    Answer a;
    void *out = nullptr;
    DOCUMENTINFO info{};
    long status = -99;
    long r = DeskewCrop(s.bytes.data(), &out, &s.ni, &info, &status);
    a.codes.insert(a.codes.end(), {r, status});
    takeImage(a, out, s.ni, q, info.fSkewedAngle);
    while (r == 0 && status > 0) {
        r = GetMultipleImage(nullptr, &out, &s.ni, &info, &status);
        a.codes.insert(a.codes.end(), {r, status});
        takeImage(a, out, s.ni, q, info.fSkewedAngle);
    }
    return a;
}

void takeList(Answer &a, long r, long status, const std::vector<AngleDetectEntry> &list)
{
    a.codes.insert(a.codes.end(), {r, status});
    for (long i = 0; r == 0 && i < status && i < long(list.size()); ++i) {
        const AngleDetectEntry &e = list[size_t(i)];
        a.items.push_back({e.index, e.width, e.height, e.x, e.y, e.angle});
    }
}

Answer detect(Scan &s, int)
{
    std::vector<AngleDetectEntry> list(5);
    void *des = list.data();
    long capacity = long(list.size()), status = -99;
    Answer a;
    // The answer first: the status it writes is read after it.
    const long r = DeskewCropOnlyDetectAngle(s.bytes.data(), &des, &s.ni, &capacity, &status);
    takeList(a, r, status, list);
    return a;
}

// The page's rows in three bands.
Answer detectBands(Scan &s, int)
{
    const uint32_t rows = s.ni.InImage.Line, stride = s.ni.InImage.BytesPerLine;
    MULTIBANDIMAGE bands[3]{};
    uint32_t first = 0;
    for (int k = 0; k < 3; ++k) {
        bands[k].pbyImage = s.bytes.data() + size_t(first) * stride;
        bands[k].ulLines = k < 2 ? rows / 3 : rows - first;
        first += bands[k].ulLines;
    }
    std::vector<AngleDetectEntry> list(5);
    void *des = list.data();
    long capacity = long(list.size()), status = -99;
    Answer a;
    // The answer first: the status it writes is read after it.
    const long r = DeskewCropOnlyDetectAngle_MB(3, bands, &des, &s.ni, &capacity, &status);
    takeList(a, r, status, list);
    return a;
}

Answer switchBackground(Scan &s, int q)
{
    Answer a;
    void *out = nullptr;
    long status = -99;
    a.codes.push_back(SwitchBackground(s.bytes.data(), &out, &s.ni, nullptr, &status));
    a.codes.push_back(status);
    takeImage(a, out, s.ni, q, 0);
    return a;
}

// The three-byte documents as the page's layout holds them: pad byte 0.
std::vector<std::vector<uint8_t>> inLayout(const std::vector<std::vector<uint8_t>> &rgb, uint8_t mode)
{
    std::vector<std::vector<uint8_t>> out;
    for (const std::vector<uint8_t> &image : rgb) {
        std::vector<uint8_t> four(image.size() / 3 * 4, 0);
        for (size_t i = 0; i < image.size() / 3; ++i)
            std::memcpy(&four[i * 4 + colourAt(mode)], &image[i * 3], 3);
        out.push_back(four);
    }
    return out;
}

struct Entry {
    const char *name;
    Answer (*run)(Scan &s, int q);
    size_t items; // documents or list entries of the three-byte page
};

const Entry kEntries[] = {
    {"DeskewCrop", deskewCrop, 2},
    {"DeskewCropOnlyDetectAngle", detect, 2},
    {"DeskewCropOnlyDetectAngle_MB", detectBands, 2},
    {"SwitchBackground", switchBackground, 1},
};

TEST(FourBytePages, EveryFlatbedEntryCropsThemAsTheirThreeByteTwin)
{
    for (const uint32_t seed : {1u, 2u, 3u}) {
        const Page page = twoCards(seed);
        for (const Entry &e : kEntries) {
            Scan twin = scanOf(page, 4, seed);
            const Answer expected = e.run(twin, 3);
            const std::string what = std::string(e.name) + ", seed " + std::to_string(seed);
            ASSERT_EQ(expected.codes[0], LV_OK) << what;
            ASSERT_EQ(expected.items.size(), e.items) << what;
            for (const uint8_t mode : {uint8_t(8), uint8_t(16)}) {
                Scan s = scanOf(page, mode, seed);
                const Answer got = e.run(s, 4);
                EXPECT_EQ(got.codes, expected.codes) << what << ", mode " << int(mode);
                EXPECT_EQ(got.items, expected.items) << what << ", mode " << int(mode);
                EXPECT_TRUE(got.images == inLayout(expected.images, mode)) << what << ", mode " << int(mode);
                EXPECT_EQ(s.ni.OutImage.OutMode, mode) << what;
            }
        }
    }
}

// The output mode: 0 becomes the page's own, as for a three-byte page; a
// layout other than the page's is refused as the engine refuses it for a
// three-byte page asked for four-byte output.
TEST(FourBytePages, TheOutputModeIsThePagesOwn)
{
    const Page page = twoCards(4);
    struct Case {
        uint8_t scanMode;
        uint16_t outMode;
        long result, status;
        uint16_t outModeAfter;
    };
    const Case cases[] = {
        {4, 0, LV_OK, 1, 4},
        {8, 0, LV_OK, 1, 8},
        {16, 0, LV_OK, 1, 16},
        {4, 8, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, 8},
        {8, 4, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, 4},
        {8, 16, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, 16},
        {16, 8, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, 8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE("ScanMode " + std::to_string(c.scanMode) + ", OutMode " + std::to_string(c.outMode));
        Scan s = scanOf(page, c.scanMode, 4);
        s.ni.OutImage.OutMode = c.outMode;
        void *out = nullptr;
        long status = -99;
        EXPECT_EQ(DeskewCrop(s.bytes.data(), &out, &s.ni, nullptr, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(s.ni.OutImage.OutMode, c.outModeAfter);
        EXPECT_EQ(out != nullptr, c.result == LV_OK);
        FreeMemory(out);
        out = nullptr;
        if (c.result == LV_OK) // the second card
            EXPECT_EQ(GetMultipleImage(nullptr, &out, &s.ni, nullptr, &status), LV_OK);
        FreeMemory(out);
    }
}

// The multi-document crop takes bands two or more at a time: a page whose
// region lies in one band is refused, whatever its pixel size.
TEST(FourBytePages, ARegionInOneBandIsRefused)
{
    const Page page = twoCards(5);
    for (const uint8_t mode : {uint8_t(4), uint8_t(8)}) {
        Scan s = scanOf(page, mode, 5);
        MULTIBANDIMAGE band{};
        band.pbyImage = s.bytes.data();
        band.ulLines = s.ni.InImage.Line;
        std::vector<AngleDetectEntry> list(5);
        void *des = list.data();
        long capacity = 5, status = -99;
        EXPECT_EQ(DeskewCropOnlyDetectAngle_MB(1, &band, &des, &s.ni, &capacity, &status), ERR_NOTSUPPORT) << int(mode);
        EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED) << int(mode);
    }
}

} // namespace
