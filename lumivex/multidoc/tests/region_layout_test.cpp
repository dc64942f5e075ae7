// Every flatbed entry of libLumivex.so reads the page through the record's
// stride and region: the same three documents on black, handed over with
// padded rows and inside a larger buffer (region offset, something bright
// around the region), give what the packed page gives: the same results,
// statuses, sizes, angles and document bytes, and list positions moved by
// the region offset. JpegCropEx takes no region offset at all: it refuses
// one with -4002/-1007.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "library_exports.h"
#include "lumivex/lumivex.h"
#include "page_fixture.h"

namespace {

using mcdtest::Page;

using Library = mcdtest::LibraryExports;

const Library &lib()
{
    static const Library l = mcdtest::loadLibraryExports();
    return l;
}

constexpr int kRes = 200;
int px(double mm, int res = kRes) { return int(res * mm / 25.4); }

// Three bright documents with a dark frame inside, turned, on black.
Page threeDocuments(int channels, int res = kRes)
{
    Page p(px(120, res), px(92, res), channels, 8);
    const double docs[3][5] = {{30, 25, 40, 28, 8}, {92, 32, 30, 40, -6}, {45, 72, 50, 26, 15}};
    for (const auto &d : docs) {
        p.rect(px(d[0], res), px(d[1], res), px(d[2], res), px(d[3], res), d[4], 225);
        p.rect(px(d[0], res), px(d[1], res), px(d[2] - 6, res), px(d[3] - 6, res), d[4], 40);
        p.rect(px(d[0], res), px(d[1], res), px(d[2] - 9, res), px(d[3] - 9, res), d[4], 225);
    }
    return p;
}

// The page inside a buffer of `stride` bytes a row, at (x, y); what lies
// around the region is bright, as a neighbouring document or a lid would be.
struct Layout {
    const char *name;
    uint32_t padding;
    uint16_t x, y;
};

const Layout kLayouts[] = {
    {"packed", 0, 0, 0},
    {"13 bytes of padding", 13, 0, 0},
    {"64 bytes of padding", 64, 0, 0},
    {"region at (37, 21), 13 bytes of padding", 13, 37, 21},
};

bool hasOffset(const Layout &l) { return l.x != 0 || l.y != 0; }

struct Source {
    std::vector<uint8_t> bytes;
    NIDATA ni{};
};

// `below` more bright rows follow the region in the buffer.
Source place(const Page &p, const Layout &l, int res = kRes, uint32_t below = 0)
{
    const uint32_t c = uint32_t(p.channels);
    const uint32_t stride = (l.x + uint32_t(p.w)) * c + l.padding;
    Source s;
    s.bytes.assign(size_t(stride) * (l.y + uint32_t(p.h) + below), 0);
    for (size_t i = 0; i < s.bytes.size(); ++i)
        s.bytes[i] = uint8_t(200 + i % 41);
    for (int y = 0; y < p.h; ++y)
        std::memcpy(&s.bytes[size_t(l.y + y) * stride + l.x * c], &p.px[size_t(y) * p.w * c], size_t(p.w) * c);
    s.ni = mcdtest::nidataFor(p, res, 0);
    s.ni.Size = sizeof s.ni;
    s.ni.InImage.x = l.x;
    s.ni.InImage.y = l.y;
    s.ni.InImage.BytesPerLine = stride;
    // Several documents, each deskewed; white where the page shows.
    s.ni.OutImage.AutoCrop = 0x81;
    s.ni.OutImage.Rotate = 1;
    s.ni.OutImage.Gray.BackgroundColor = 255;
    s.ni.OutImage.Color.BackgroundColorR = s.ni.OutImage.Color.BackgroundColorG = s.ni.OutImage.Color.BackgroundColorB =
        255;
    return s;
}

// What one entry answered: its calls' results and statuses, and per output
// or list entry its size, angle, position (on the page) and bytes.
struct Answer {
    std::vector<long> codes;
    std::vector<std::vector<int64_t>> items;
    std::vector<std::vector<uint8_t>> images;
};

void takeImage(Answer &a, void *&out, const NIDATA &ni, int channels, float angle)
{
    const uint32_t w = ni.OutImage.ImageWidth, h = ni.OutImage.ImageHeight;
    a.items.push_back({w, h, int64_t(angle * 1000)});
    const auto *b = static_cast<const uint8_t *>(out);
    a.images.emplace_back(b, b + (out != nullptr ? size_t(w) * h * channels : 0));
    lib().freeMemory(out);
    out = nullptr;
}

// The first document from the entry, then the others from GetMultipleImage.
void drain(Answer &a, long result, long status, void *&out, NIDATA &ni, DOCUMENTINFO &info, int channels)
{
    a.codes.insert(a.codes.end(), {result, status});
    takeImage(a, out, ni, channels, info.fSkewedAngle);
    while (result == 0 && status > 0) {
        result = lib().getMultiple(nullptr, &out, &ni, &info, &status);
        a.codes.insert(a.codes.end(), {result, status});
        takeImage(a, out, ni, channels, info.fSkewedAngle);
    }
}

Answer deskewCrop(Source &s, int channels)
{
    Answer a;
    void *out = nullptr;
    DOCUMENTINFO info{};
    long status = -99;
    const long r = lib().deskewCrop(s.bytes.data(), &out, &s.ni, &info, &status);
    drain(a, r, status, out, s.ni, info, channels);
    return a;
}

Answer jpegCrop(Source &s, int channels)
{
    Answer a;
    void *out = nullptr;
    DOCUMENTINFO info{};
    long status = -99, strip = 0;
    unsigned long size = 0;
    long r = lib().jpegCrop(s.bytes.data(), &out, &s.ni, &info, &size, &status, 0, &strip);
    a.codes.insert(a.codes.end(), {r, status});
    takeImage(a, out, s.ni, channels, info.fSkewedAngle);
    // The further documents come with output calls that bring nothing.
    while (r == 0 && status > 0) {
        r = lib().jpegCrop(nullptr, &out, &s.ni, &info, &size, &status, 0, &strip);
        a.codes.insert(a.codes.end(), {r, status});
        takeImage(a, out, s.ni, channels, info.fSkewedAngle);
    }
    lib().jpegCrop(nullptr, nullptr, &s.ni, nullptr, nullptr, &status, 0, nullptr);
    return a;
}

// The lamp-off scan (Pixel bytes a line) shows the open lid a little
// darker than the lamp-on scan around the documents, and the documents
// dark.
Answer coverOpen(Source &s, int channels)
{
    const LVINIMAGE &in = s.ni.InImage;
    std::vector<uint8_t> off(size_t(in.Pixel) * in.Line);
    for (uint32_t y = 0; y < in.Line; ++y)
        for (uint32_t x = 0; x < in.Pixel; ++x) {
            const uint8_t v = s.bytes[size_t(in.y + y) * in.BytesPerLine + (in.x + x) * channels];
            off[size_t(y) * in.Pixel + x] = v > 100 ? 10 : 6;
        }
    Answer a;
    void *out = nullptr;
    DOCUMENTINFO info{};
    long status = -99;
    const long r = lib().noUpperCover(s.bytes.data(), off.data(), &out, &s.ni, &info, nullptr, &status);
    drain(a, r, status, out, s.ni, info, channels);
    return a;
}

void takeList(Answer &a, long r, long status, const std::vector<AngleDetectEntry> &list, const NIDATA &ni)
{
    a.codes.insert(a.codes.end(), {r, status});
    for (long i = 0; r == 0 && i < status && i < long(list.size()); ++i) {
        const AngleDetectEntry &e = list[size_t(i)];
        // Positions on the page: the region's offset taken off.
        a.items.push_back({e.index, e.width, e.height, e.x - ni.InImage.x, e.y - ni.InImage.y, e.angle});
    }
}

Answer detect(Source &s, int)
{
    std::vector<AngleDetectEntry> list(5);
    void *des = list.data();
    long capacity = long(list.size()), status = -99;
    Answer a;
    // The answer first: the status it writes is read after it.
    const long r = lib().detect(s.bytes.data(), &des, &s.ni, &capacity, &status);
    takeList(a, r, status, list, s.ni);
    return a;
}

// The buffer's rows as three bands of one stride.
Answer detectBands(Source &s, int)
{
    const uint32_t rows = uint32_t(s.bytes.size() / s.ni.InImage.BytesPerLine);
    MULTIBANDIMAGE bands[3]{};
    uint32_t first = 0;
    for (int k = 0; k < 3; ++k) {
        const uint32_t lines = k < 2 ? rows / 3 : rows - first;
        bands[k].pbyImage = s.bytes.data() + size_t(first) * s.ni.InImage.BytesPerLine;
        bands[k].ulLines = lines;
        first += lines;
    }
    std::vector<AngleDetectEntry> list(5);
    void *des = list.data();
    long capacity = long(list.size()), status = -99;
    Answer a;
    // The answer first: the status it writes is read after it.
    const long r = lib().detectBands(3, bands, &des, &s.ni, &capacity, &status);
    takeList(a, r, status, list, s.ni);
    return a;
}

Answer switchBackground(Source &s, int channels)
{
    Answer a;
    void *out = nullptr;
    long status = -99;
    const long r = lib().switchBackground(s.bytes.data(), &out, &s.ni, nullptr, &status);
    a.codes.insert(a.codes.end(), {r, status});
    takeImage(a, out, s.ni, channels, 0);
    return a;
}

struct Entry {
    const char *name;
    Answer (*run)(Source &s, int channels);
    size_t documents; // items of the packed page's answer
    bool offsetRefused = false;
};

const Entry kEntries[] = {
    {"DeskewCrop", deskewCrop, 3},
    {"JpegCropEx", jpegCrop, 3, true},
    {"DeskewCrop_FB_NoUpperCover", coverOpen, 3},
    {"DeskewCropOnlyDetectAngle", detect, 3},
    {"DeskewCropOnlyDetectAngle_MB", detectBands, 3},
    {"SwitchBackground", switchBackground, 1},
};

TEST(FlatbedRegion, EveryEntryAnswersAsForThePackedPage)
{
    ASSERT_NE(lib().deskewCrop, nullptr) << lvtest::programLibrary().error();
    for (int channels : {1, 3}) {
        const Page page = threeDocuments(channels);
        for (const Entry &e : kEntries) {
            Source packed = place(page, kLayouts[0]);
            const Answer expected = e.run(packed, channels);
            const std::string what = std::string(e.name) + (channels == 1 ? ", gray" : ", colour");
            ASSERT_EQ(expected.items.size(), e.documents) << what;
            ASSERT_EQ(expected.codes[0], LV_OK) << what;
            for (const Layout &l : kLayouts) {
                Source s = place(page, l);
                const Answer got = e.run(s, channels);
                if (e.offsetRefused && hasOffset(l)) {
                    EXPECT_EQ(got.codes, (std::vector<long>{ERR_NOTSUPPORT, SS_ILLEGALDATA})) << what << ", " << l.name;
                    continue;
                }
                EXPECT_EQ(got.codes, expected.codes) << what << ", " << l.name;
                EXPECT_EQ(got.items, expected.items) << what << ", " << l.name;
                EXPECT_TRUE(got.images == expected.images) << what << ", " << l.name;
            }
        }
    }
}

// The band list of DeskewCropOnlyDetectAngle_MB: the region's rows in
// three bands, the first also holding the rows above the region, the last
// the rows below it.
std::vector<MULTIBANDIMAGE> regionBands(Source &s, uint32_t below)
{
    const LVINIMAGE &in = s.ni.InImage;
    const uint32_t third = in.Line / 3;
    const uint32_t lines[3] = {in.y + third, third, in.Line - 2 * third + below};
    std::vector<MULTIBANDIMAGE> bands(3);
    size_t first = 0;
    for (int k = 0; k < 3; ++k) {
        bands[size_t(k)].pbyImage = s.bytes.data() + first * in.BytesPerLine;
        bands[size_t(k)].ulLines = lines[k];
        first += lines[k];
    }
    return bands;
}

Answer detectOverBands(Source &s, std::vector<MULTIBANDIMAGE> &bands, std::vector<AngleDetectEntry> &list)
{
    void *des = list.data();
    long capacity = long(list.size()), status = -99;
    Answer a;
    // The answer first: the status it writes is read after it.
    const long r = lib().detectBands(long(bands.size()), bands.data(), &des, &s.ni, &capacity, &status);
    takeList(a, r, status, list, s.ni);
    return a;
}

// Every band is checked once, before any work: a band without image or
// lines, or bands that do not hold the region's lines, are refused with
// -4007 and -1018, whether the engine would read the caller's rows as they
// are (packed) or a packed copy of them (padding, region offset); the
// caller's list stays as it was.
TEST(FlatbedBands, ABandListThatCannotHoldTheRegionIsRefused)
{
    ASSERT_NE(lib().detectBands, nullptr) << lvtest::programLibrary().error();
    struct Fault {
        const char *name;
        void (*spoil)(std::vector<MULTIBANDIMAGE> &bands);
    };
    const Fault faults[] = {
        {"a band without image", [](std::vector<MULTIBANDIMAGE> &b) { b[1].pbyImage = nullptr; }},
        {"a band without lines", [](std::vector<MULTIBANDIMAGE> &b) { b[1].ulLines = 0; }},
        {"the last band without image", [](std::vector<MULTIBANDIMAGE> &b) { b[2].pbyImage = nullptr; }},
        {"bands a line short of the region", [](std::vector<MULTIBANDIMAGE> &b) { b[2].ulLines -= 1; }},
    };
    const Page page = threeDocuments(1);
    for (const Layout &l : {kLayouts[0], kLayouts[3]}) {
        for (const Fault &f : faults) {
            SCOPED_TRACE(std::string(f.name) + ", " + l.name);
            Source s = place(page, l);
            std::vector<MULTIBANDIMAGE> bands = regionBands(s, 0);
            f.spoil(bands);
            const AngleDetectEntry untouched{7, 1, 2, 3, 4, 5};
            std::vector<AngleDetectEntry> list(5, untouched);
            const Answer got = detectOverBands(s, bands, list);
            EXPECT_EQ(got.codes, (std::vector<long>{ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER}));
            for (const AngleDetectEntry &e : list)
                EXPECT_EQ(std::memcmp(&e, &untouched, sizeof e), 0);
        }
    }
}

// Packed rows are read where they lie, other rows from a packed copy; the
// engine gets the same bands either way, cut to the region. At 400 dpi,
// where the engine brings each band to 300 dpi on its own, bands that run
// on past the region (bright rows below it) give the answer of the page
// alone, in every layout.
TEST(FlatbedBands, PackedAndCopiedRowsGiveTheSameAnswer)
{
    ASSERT_NE(lib().detectBands, nullptr) << lvtest::programLibrary().error();
    constexpr int kHigh = 400;
    constexpr uint32_t kBelow = 120;
    for (int channels : {1, 3}) {
        const Page page = threeDocuments(channels, kHigh);
        Source alone = place(page, kLayouts[0], kHigh);
        std::vector<MULTIBANDIMAGE> aloneBands = regionBands(alone, 0);
        std::vector<AngleDetectEntry> list(5);
        const Answer expected = detectOverBands(alone, aloneBands, list);
        const std::string what = channels == 1 ? "gray" : "colour";
        ASSERT_EQ(expected.codes[0], LV_OK) << what;
        ASSERT_EQ(expected.items.size(), 3u) << what;
        for (const Layout &l : kLayouts) {
            Source s = place(page, l, kHigh, kBelow);
            std::vector<MULTIBANDIMAGE> bands = regionBands(s, kBelow);
            const Answer got = detectOverBands(s, bands, list);
            EXPECT_EQ(got.codes, expected.codes) << what << ", " << l.name;
            EXPECT_EQ(got.items, expected.items) << what << ", " << l.name;
        }
    }
}

} // namespace
