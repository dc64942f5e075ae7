// Tests of the crop ids and of the strips gathered under them: JFIF strips
// joined with restart markers (checked with djpeg against the stacked
// decodes of the separate strips), node decisions, raw rows, compact mode
// (with the own codec, and with libjpeg-turbo bound as JpegEncoder takes it)
// and the release of an id after every failure.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "JPGCropIds.h"
#include "JPGHost.h"
#include "JPGTestCorpus.h"
#include "JPGTestHost.h"
#include "dispatch/JPGDispatch.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "frame/byte_order.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

class CropInput : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        jpgInitialize();
        jpgLVReset(nullptr, 1);
    }
    void SetUp() override { internalBaseline_ = jpgtesthost::gInternalBuffersLive; }
    void TearDown() override
    {
        jpgtesthost::gFailAllocationsAfter = -1;
        jpgLVReset(nullptr, 1);
        EXPECT_EQ(jpgtesthost::gInternalBuffersLive, internalBaseline_) << "buffers of the crop ids leaked";
    }
    long internalBaseline_ = 0;
};

// The large pages are drawn once per program: several cases feed the same
// page to the crop and to the reference encodes.
const corpus::Image &sharedPage(int width, int height, int channels)
{
    static std::map<std::tuple<int, int, int>, corpus::Image> pages;
    corpus::Image &page = pages[{width, height, channels}];
    if (page.pixels.empty())
        page = corpus::makePage(width, height, channels);
    return page;
}

// Rows [top, top + lines) of a page.
corpus::Image band(const corpus::Image &page, int top, int lines)
{
    corpus::Image b{page.width, lines, page.channels, {}};
    const size_t row = size_t(page.width) * page.channels;
    b.pixels.assign(page.pixels.begin() + long(top * row), page.pixels.begin() + long((top + lines) * row));
    return b;
}

corpus::Image stack(const std::vector<corpus::Image> &parts)
{
    corpus::Image s = parts.front();
    s.height = 0;
    s.pixels.clear();
    for (const auto &p : parts) {
        s.height += p.height;
        s.pixels.insert(s.pixels.end(), p.pixels.begin(), p.pixels.end());
    }
    return s;
}

Bytes strip(const corpus::Image &page, int top, int lines, const std::string &options)
{
    return jpgtest::withDensity(corpus::cjpeg(band(page, top, lines), options), 1, 200, 200);
}

int64_t append(uint8_t *id, const Bytes &s, int64_t *status)
{
    return jpgLVSetInput(id, {0, 1, 0, 0, 0, 0, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0}, status);
}

std::vector<JPGIMAGE *> nodes(uint8_t id)
{
    std::vector<JPGIMAGE *> list;
    for (JPGIMAGE *n = jpgCropRecord(id)->pFirst; n != nullptr; n = n->pNext)
        list.push_back(n);
    return list;
}

Bytes nodeStream(const JPGIMAGE *n) { return Bytes(n->pMemory, n->pMemory + n->nImageSize); }

// Markers of a stream in order (segments walked by length, then the
// markers inside the entropy-coded data).
std::vector<uint8_t> markers(const Bytes &s)
{
    std::vector<uint8_t> m;
    size_t pos = 2;
    while (pos + 4 <= s.size()) {
        const uint8_t marker = s[pos + 1];
        m.push_back(marker);
        pos += 2 + jpgGetWord(&s[pos + 2]);
        if (marker == 0xDA)
            break;
    }
    for (; pos + 1 < s.size(); ++pos)
        if (s[pos] == 0xFF && s[pos + 1] != 0x00)
            m.push_back(s[pos + 1]);
    return m;
}

// A page's rows as the crop takes them: packed, `bits` per pixel in the
// channel order `seq`.
struct PageRows {
    const uint8_t *pixels;
    int width, height, bits, seq;
    int64_t stride() const { return int64_t{width} * bits / 8; }
    const uint8_t *row(int y) const { return pixels + size_t(y) * size_t(stride()); }
};

PageRows rowsOf(const corpus::Image &page)
{
    return {page.pixels.data(), page.width, page.height, page.channels * 8, page.channels == 1 ? 0 : 1};
}

enum class Codec {
    Own,
    LibJpeg
};

// The rows of one strip encoded whole as JpegEncoder encodes them with
// either codec: the own encoder, or libjpeg-turbo's strip encoder started
// at the strip's height with every row in one write. The stream is freed
// with jpgHostFree.
int64_t encodeStrip(Codec codec, const PageRows &p, int top, int lines, uint8_t quality, int dpi, uint8_t **stream,
                    uint64_t *size, int64_t *status)
{
    if (codec == Codec::Own)
        return jpgEncoder({.pImage = p.row(top),
                           .lQuality = quality,
                           .lBitsPerPixel = p.bits,
                           .lChannelSeq = p.seq,
                           .lWidth = p.width,
                           .lHeight = lines,
                           .lBytesPerLine = p.stride(),
                           .lXResolution = dpi,
                           .lYResolution = dpi,
                           .bareStream = true},
                          stream, size, status);
    uint8_t id = 0;
    int64_t r = jpgLibJPEGEncoderInitialize(&id, quality, p.seq, p.bits, p.width, lines, dpi, dpi, status);
    if (r == LV_OK)
        r = jpgLibJPEGEncoderWriteStrip(&id, p.row(top), lines, p.stride(), status);
    if (r == LV_OK)
        r = jpgLibJPEGEncoderFinish(&id, stream, size, status);
    jpgReset(&id, 0);
    return r;
}

// The compact strips of a page as the rows of each strip encoded whole
// (strip k with codecs[k], the last codec for the strips after) and
// appended as JFIF strips under an id of their own; 0 after a failure.
uint8_t wholeStripEncodes(const PageRows &p, int strip, uint8_t quality, int dpi,
                          const std::vector<Codec> &codecs = {Codec::Own})
{
    int64_t status = 0;
    uint8_t id = 0;
    if (jpgLVAssignedImageId(&id, &status) != LV_OK)
        return 0;
    for (int top = 0, k = 0; top < p.height; top += strip, ++k) {
        const int n = std::min(strip, p.height - top);
        uint8_t *stream = nullptr;
        uint64_t size = 0;
        const Codec codec = codecs[std::min(size_t(k), codecs.size() - 1)];
        const int64_t encoded = encodeStrip(codec, p, top, n, quality, dpi, &stream, &size, &status);
        const int64_t appended =
            encoded != LV_OK
                ? encoded
                : jpgLVSetInput(&id,
                                {0, 1, 1, 1, 1, quality, stream, size, p.bits, p.seq, p.width, n, p.stride(), dpi, dpi},
                                &status);
        jpgHostFree(stream);
        if (appended != LV_OK) {
            jpgLVReset(&id, 0);
            return 0;
        }
    }
    return id;
}

// The nodes of two ids hold the same bytes.
void expectSameNodes(uint8_t id, uint8_t reference, const std::string &what)
{
    const auto got = nodes(id), expected = nodes(reference);
    ASSERT_EQ(got.size(), expected.size()) << what;
    for (size_t k = 0; k < got.size(); ++k)
        EXPECT_TRUE(got[k]->nImageSize == expected[k]->nImageSize &&
                    std::memcmp(got[k]->pMemory, expected[k]->pMemory, size_t(got[k]->nImageSize)) == 0)
            << what << ", node " << k;
}

TEST_F(CropInput, AssignTakesTheLowestFreeIdAndRefusesTheThirtyThird)
{
    std::vector<uint8_t> ids(32, 0);
    int64_t status = -1;
    for (int k = 0; k < 32; ++k) {
        ASSERT_EQ(jpgLVAssignedImageId(&ids[k], &status), LV_OK);
        EXPECT_EQ(ids[k], k + 1);
        EXPECT_EQ(status, SS_OK);
    }
    uint8_t extra = 0;
    EXPECT_EQ(jpgLVAssignedImageId(&extra, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_EQ(extra, 0);
    // A variable that holds 5 gives 5 back first, so it may get 5 again.
    uint8_t five = ids[4];
    ASSERT_EQ(jpgLVAssignedImageId(&five, &status), LV_OK);
    EXPECT_EQ(five, 5);
    jpgLVReset(&ids[1], 0);
    EXPECT_EQ(ids[1], 0);
    ASSERT_EQ(jpgLVAssignedImageId(&extra, &status), LV_OK);
    EXPECT_EQ(extra, 2);
    EXPECT_EQ(jpgLVAssignedImageId(nullptr, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_NULLPARAMETER);
}

TEST_F(CropInput, NodeResizeAndCreation)
{
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    EXPECT_EQ(jpgLVCreateImage(id, 0, nullptr), nullptr);
    EXPECT_EQ(jpgLVCreateImage(33, 10, nullptr), nullptr);
    JPGIMAGE *b = jpgLVCreateImage(id, 10, nullptr);
    JPGIMAGE *a = jpgLVCreateImage(id, 10, b); // in front of b: the new first
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(jpgCropRecord(id)->pFirst, a);
    EXPECT_EQ(a->pNext, b);
    std::memcpy(b->pMemory, "abcdef", 6);
    b->nImageSize = 6;
    EXPECT_EQ(jpgLVDoJpegResize(b, 4), 1);
    EXPECT_EQ(b->nMemorySize, 10); // room enough: kept
    EXPECT_EQ(jpgLVDoJpegResize(b, 5), 1);
    EXPECT_EQ(b->nMemorySize, 11);
    EXPECT_EQ(std::memcmp(b->pMemory, "abcdef", 6), 0);
    EXPECT_EQ(jpgLVDoJpegResize(b, 0), 1); // compacts
    EXPECT_EQ(b->nMemorySize, 6);
    EXPECT_EQ(jpgLVDoJpegResize(b, -1), 0);
    EXPECT_EQ(jpgLVDoJpegResize(b, int64_t{INT32_MAX}), 0); // beyond what the allocator takes
    jpgtesthost::gFailAllocationsAfter = 0;
    EXPECT_EQ(jpgLVDoJpegResize(b, 100), 0);
    EXPECT_EQ(std::memcmp(b->pMemory, "abcdef", 6), 0); // the old buffer stays
}

// Two 64-line strips without DRI become one stream: one DRI of one strip's
// MCUs, RST0 between them, one EOI, frame height 128; djpeg reads it as
// the two strips stacked. Gray and colour 4:2:0.
TEST_F(CropInput, JoinedStripsDecodeAsTheStackedStrips)
{
    struct Case {
        int channels;
        const char *options;
        int mcus; // of one 64-line strip, 200 pixels wide
    };
    const Case cases[] = {{1, "-grayscale", 25 * 8}, {3, "-sample 2x2", 13 * 4}, {3, "-sample 1x1", 25 * 8}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.options);
        const corpus::Image page = corpus::makePage(200, 192, c.channels);
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        std::vector<corpus::Image> parts;
        for (int k = 0; k < 3; ++k) {
            const Bytes s = strip(page, 64 * k, 64, c.options);
            parts.push_back(corpus::djpeg(s));
            ASSERT_EQ(append(&id, s, &status), LV_OK);
            ASSERT_EQ(status, SS_OK);
        }
        const auto list = nodes(id);
        ASSERT_EQ(list.size(), 1u);
        const Bytes joined = nodeStream(list[0]);
        const auto m = markers(joined);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xDD), 1);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xD9), 1);
        EXPECT_EQ(m.back(), 0xD9);
        const std::vector<uint8_t> rst(std::find(m.begin(), m.end(), 0xDA) + 1, m.end() - 1);
        EXPECT_EQ(rst, (std::vector<uint8_t>{0xD0, 0xD1}));
        for (size_t p = 2; p + 4 < joined.size(); p += 2 + jpgGetWord(&joined[p + 2])) {
            if (joined[p + 1] == 0xDD) {
                EXPECT_EQ(jpgGetWord(&joined[p + 4]), c.mcus);
            }
            if (joined[p + 1] == 0xC0) {
                EXPECT_EQ(jpgGetWord(&joined[p + 5]), 192);
            }
            if (joined[p + 1] == 0xDA)
                break;
        }
        EXPECT_EQ(jpgCropRecord(id)->nImageHeight, 192);
        EXPECT_EQ(list[0]->nFirstStripHeight, 64);
        EXPECT_TRUE(jpgtest::djpegStrict(joined));
        const corpus::Image whole = corpus::djpeg(joined);
        const corpus::Image expected = stack(parts);
        ASSERT_EQ(whole.height, 192);
        EXPECT_EQ(whole.pixels, expected.pixels);
        jpgLVReset(&id, 0);
    }
}

// A frame that leaves its height to a DNL segment after the scan takes the
// segment's lines, and one that gives its height keeps it whatever a DNL
// segment says: either way the strips join as the same strips with that
// height in their frame header (the joined stream has it there, and no
// DNL segment), byte for byte, and djpeg reads the stacked strips.
TEST_F(CropInput, StripsJoinWithTheHeightTheirFrameOrTheirDnlSegmentGives)
{
    struct Case {
        const char *name;
        int channels;
        const char *options;
        const char *plan; // the layout of each 64-line strip
    };
    const Case cases[] = {
        {"gray, height in a DNL segment", 1, "-grayscale", "F0 S L64"},
        {"colour 4:2:0, height in a DNL segment", 3, "-sample 2x2", "F0 S L64"},
        {"gray, a DNL segment after a frame with its height", 1, "-grayscale", "F64 S L8"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const corpus::Image page = corpus::makePage(200, 192, c.channels);
        uint8_t plain = 0, crafted = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&plain, &status), LV_OK);
        ASSERT_EQ(jpgLVAssignedImageId(&crafted, &status), LV_OK);
        std::vector<corpus::Image> parts;
        for (int k = 0; k < 3; ++k) {
            const Bytes s = strip(page, 64 * k, 64, c.options);
            parts.push_back(corpus::djpeg(s));
            const Bytes layout = corpus::relayout(s, c.plan);
            ASSERT_FALSE(layout.empty());
            ASSERT_EQ(append(&plain, s, &status), LV_OK);
            ASSERT_EQ(append(&crafted, layout, &status), LV_OK);
            EXPECT_EQ(status, SS_OK);
        }
        EXPECT_EQ(jpgCropRecord(crafted)->nImageHeight, 192);
        expectSameNodes(crafted, plain, c.name);
        const auto list = nodes(crafted);
        ASSERT_EQ(list.size(), 1u);
        const Bytes joined = nodeStream(list[0]);
        const auto m = markers(joined);
        EXPECT_EQ(std::count(m.begin(), m.end(), 0xDC), 0);
        EXPECT_TRUE(jpgtest::djpegStrict(joined));
        EXPECT_EQ(corpus::djpeg(joined).pixels, stack(parts).pixels);
        jpgLVReset(&plain, 0);
        jpgLVReset(&crafted, 0);
    }
}

// A strip whose image has scans after the first (a progressive one, or one
// coded component by component) cannot be joined by restart markers, and
// its first scan alone is not its image: it is refused as a format the
// crop does not take, as the first strip or after another, and the id is
// released; with either codec reading the headers.
void expectImagesOfSeveralScansRefused()
{
    struct Case {
        const char *name;
        int channels;
        Bytes (*make)(const corpus::Image &);
    };
    const Case cases[] = {
        {"gray progressive", 1, [](const corpus::Image &p) { return corpus::cjpeg(p, "-grayscale -progressive"); }},
        {"colour progressive", 3, [](const corpus::Image &p) { return corpus::cjpeg(p, "-sample 2x2 -progressive"); }},
        {"colour baseline, a scan per component", 3,
         [](const corpus::Image &p) { return corpus::cjpegByComponent(p, "-sample 2x2"); }},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const corpus::Image page = corpus::makePage(120, 128, c.channels);
        const Bytes first = strip(page, 0, 64, c.channels == 1 ? "-grayscale" : "-sample 2x2");
        const Bytes several = jpgtest::withDensity(c.make(band(page, 64, 64)), 1, 200, 200);
        ASSERT_FALSE(several.empty());
        for (const bool afterAnother : {false, true}) {
            SCOPED_TRACE(afterAnother ? "after another strip" : "as the first strip");
            uint8_t id = 0;
            int64_t status = 0;
            ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
            if (afterAnother)
                ASSERT_EQ(append(&id, first, &status), LV_OK);
            const uint8_t held = id;
            EXPECT_EQ(append(&id, several, &status), ERR_NOTSUPPORT);
            EXPECT_EQ(status, SS_ILLEGALDATA);
            EXPECT_EQ(id, 0);
            EXPECT_EQ(jpgCropRecord(held)->pFirst, nullptr);
        }
    }
}

TEST_F(CropInput, AnImageOfSeveralScansIsRefused) { expectImagesOfSeveralScansRefused(); }

// Which strips share a node: heights in order and the nodes they give.
TEST_F(CropInput, NodeDecisionsFollowTheStripHeights)
{
    struct Case {
        const char *name;
        std::vector<int> heights;
        std::vector<int> nodeHeights;
    };
    const Case cases[] = {
        {"equal strips share a node", {64, 64, 64}, {192}},
        {"a shorter strip closes its node", {64, 64, 32, 64}, {160, 64}},
        {"a taller strip opens a new node", {64, 64, 80}, {128, 80}},
        {"a ragged strip closes its node", {64, 40, 64}, {104, 64}},
        {"a strip of partial MCU rows is never followed", {40, 40}, {40, 40}},
    };
    const corpus::Image page = corpus::makePage(120, 400, 3);
    // Strips and their decodes by top and height: the cases share most.
    std::map<std::pair<int, int>, std::pair<Bytes, corpus::Image>> made;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        std::vector<corpus::Image> parts;
        int top = 0;
        for (int h : c.heights) {
            auto &[s, decoded] = made[{top, h}];
            if (s.empty()) {
                s = strip(page, top, h, "-sample 2x2");
                decoded = corpus::djpeg(s);
            }
            parts.push_back(decoded);
            ASSERT_EQ(append(&id, s, &status), LV_OK);
            top += h;
        }
        const auto list = nodes(id);
        std::vector<int> heights;
        std::vector<corpus::Image> decoded;
        for (const JPGIMAGE *n : list) {
            heights.push_back(n->nImageHeight);
            decoded.push_back(corpus::djpeg(nodeStream(n)));
        }
        EXPECT_EQ(heights, c.nodeHeights);
        EXPECT_EQ(jpgCropRecord(id)->nImageStripNum, int(c.nodeHeights.size()));
        EXPECT_EQ(stack(decoded).pixels, stack(parts).pixels);
        jpgLVReset(&id, 0);
    }
}

TEST_F(CropInput, StripsWithOtherTablesOrIntervalsStartANewNode)
{
    const corpus::Image page = corpus::makePage(120, 256, 3);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    const Bytes a = strip(page, 0, 64, "-sample 2x2 -quality 90");
    const Bytes b = strip(page, 64, 64, "-sample 2x2 -quality 50");
    const Bytes c = strip(page, 128, 64, "-sample 2x2 -quality 50 -restart 1");
    const Bytes d = strip(page, 192, 64, "-sample 2x2 -quality 50");
    for (const Bytes *s : {&a, &b, &c, &d})
        ASSERT_EQ(append(&id, *s, &status), LV_OK);
    const auto list = nodes(id);
    ASSERT_EQ(list.size(), 4u); // other tables; own restart intervals (kept, closing); after a closed node
    const Bytes withOwnIntervals = nodeStream(list[2]);
    EXPECT_EQ(corpus::djpeg(withOwnIntervals).pixels, corpus::djpeg(c).pixels);
    EXPECT_NE(list[2]->nIsClosed, 0);
}

TEST_F(CropInput, RefusalsReleaseTheId)
{
    const corpus::Image page = corpus::makePage(120, 128, 3);
    const Bytes s = strip(page, 0, 64, "-sample 2x2");
    const Bytes narrow = jpgtest::withDensity(corpus::cjpeg(corpus::makePage(96, 64, 3), "-sample 2x2"), 1, 200, 200);
    const Bytes gray = strip(corpus::makePage(120, 64, 1), 0, 64, "-grayscale");
    struct Case {
        const char *name;
        Bytes second;
        int64_t result, status;
    };
    Bytes shortStrip(s.begin(), s.begin() + 255);
    Bytes progressive =
        jpgtest::withDensity(corpus::cjpeg(band(page, 64, 64), "-sample 2x2 -progressive"), 1, 200, 200);
    const Case cases[] = {
        {"255 bytes", shortStrip, ERR_BADVALUE, SS_ILLEGALDATA},
        {"another width", narrow, ERR_BADVALUE, SS_ILLEGALDATA},
        {"other components", gray, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        ASSERT_EQ(append(&id, s, &status), LV_OK);
        const uint8_t held = id;
        EXPECT_EQ(append(&id, c.second, &status), c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(id, 0);
        EXPECT_EQ(jpgCropRecord(held)->pFirst, nullptr);
    }
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    EXPECT_LT(append(&id, progressive, &status), 0);
    EXPECT_EQ(id, 0);
    // Id checks touch nothing.
    uint8_t bad = 33;
    EXPECT_EQ(append(&bad, s, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_EQ(bad, 33);
    EXPECT_EQ(append(nullptr, s, &status), ERR_UNKNOWN);
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    EXPECT_EQ(jpgLVSetInput(&id, {0, 1, 0, 0, 0, 0, nullptr, 0, 0, 0, 0, 0, 0, 0, 0}, &status), ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(id, 0);
}

TEST_F(CropInput, NodesEndBeforeTheLineLimit)
{
    // 0xFF80 lines per node: 65,408 = 511 strips of 128 lines; the 512th opens a node.
    const corpus::Image page = corpus::makePage(16, 128, 1);
    const Bytes s = strip(page, 0, 128, "-grayscale");
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    for (int k = 0; k < 512; ++k)
        ASSERT_EQ(append(&id, s, &status), LV_OK) << k;
    const auto list = nodes(id);
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0]->nImageHeight, 65408);
    EXPECT_EQ(list[1]->nImageHeight, 128);
    EXPECT_EQ(corpus::djpeg(nodeStream(list[0])).height, 65408);
}

TEST_F(CropInput, RawStripsAreStoredRowByRow)
{
    const corpus::Image page = corpus::makePage(50, 60, 3);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    const int64_t stride = 50 * 3 + 6; // padded rows
    Bytes padded(size_t(stride) * 60, 0xEE);
    for (int y = 0; y < 60; ++y)
        std::memcpy(&padded[size_t(y * stride)], &page.pixels[size_t(y) * 150], 150);
    for (int k = 0; k < 3; ++k)
        ASSERT_EQ(
            jpgLVSetInput(&id, {0, 0, 0, 0, 0, 0, &padded[size_t(k * 20 * stride)], 0, 24, 1, 50, 20, stride, 200, 200},
                          &status),
            LV_OK);
    const auto list = nodes(id);
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(jpgCropRecord(id)->nImageHeight, 60);
    EXPECT_EQ(jpgCropRecord(id)->nImageWidthStep, stride);
    // The node doubled (one strip, two, four) rather than growing by a
    // strip, and being copied, on every strip.
    EXPECT_EQ(list[0]->nMemorySize, 4 * 20 * stride);
    for (int y = 0; y < 60; ++y)
        EXPECT_EQ(std::memcmp(list[0]->pMemory + y * stride, &page.pixels[size_t(y) * 150], 150), 0) << y;
    // Bad raw geometry is refused and releases the id.
    EXPECT_EQ(jpgLVSetInput(&id, {0, 0, 0, 0, 0, 0, padded.data(), 0, 16, 1, 50, 20, stride, 200, 200}, &status),
              ERR_NOTSUPPORT);
    EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
    EXPECT_EQ(id, 0);
}

// Compact strip heights: at most 65,535 MCUs of 8 x 8, in whole MCU rows
// of the quality word's sampling.
TEST_F(CropInput, CompactStripHeightIsWholeMcuRows)
{
    struct Case {
        int width, bits;
        int64_t isJpegOut;
        uint8_t quality;
        int expected;
    };
    const Case cases[] = {
        {2480, 24, 0, 0, 1688},    // quality word 30: 1 x 1 sampling
        {2480, 24, 1, 0x3A, 1680}, // 2 x 2 sampling: 16-line MCU rows
        {2480, 8, 1, 0x3A, 1688},  // gray MCUs are 8 lines
        {100, 24, 1, 0x2A, 40320}, // 1 x 2 sampling: 40,328 rounded down to 16
    };
    for (const Case &c : cases) {
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        const int64_t stride = int64_t{c.width} * c.bits / 8;
        Bytes rows(size_t(stride) * 16, 0x80);
        ASSERT_EQ(jpgLVSetInput(&id,
                                {0, 0, 0, 1, c.isJpegOut, c.quality, rows.data(), 0, c.bits, c.bits == 8 ? 0 : 1,
                                 c.width, 16, stride, 200, 200},
                                &status),
                  LV_OK);
        EXPECT_EQ(jpgCropRecord(id)->nHeightStripNow, c.expected) << c.width << " " << int(c.quality);
        EXPECT_EQ(jpgCropRecord(id)->nTailHeight, 16);
        jpgLVReset(&id, 0);
    }
}

// A raw 200-dpi page switches to compact mode when the stored lines and
// the new strip reach 32 inches: the stored rows and everything after them
// wait in the tail (compact strips of 65,535 / 4 x 8 = 131,064 lines) and
// the flush makes them one JFIF strip that reads back close to the source.
TEST_F(CropInput, RawPageTurnsCompactAtThirtyTwoInches)
{
    const int width = 32, lines = 6400 + 800;
    const corpus::Image page = corpus::makePage(width, lines, 3);
    const int64_t stride = width * 3;
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    int top = 0;
    for (; top < 6000; top += 400)
        ASSERT_EQ(jpgLVSetInput(&id,
                                {0, 0, 0, 0, 1, 0x1C, &page.pixels[size_t(top) * size_t(stride)], 0, 24, 1, width, 400,
                                 stride, 200, 200},
                                &status),
                  LV_OK);
    EXPECT_EQ(jpgCropRecord(id)->nIsJpeg, 0);
    for (; top < lines; top += 400)
        ASSERT_EQ(jpgLVSetInput(&id,
                                {0, 0, 0, 0, 1, 0x1C, &page.pixels[size_t(top) * size_t(stride)], 0, 24, 1, width, 400,
                                 stride, 200, 200},
                                &status),
                  LV_OK);
    ASSERT_NE(id, 0);
    const JPGCROP &r = *jpgCropRecord(id);
    EXPECT_EQ(r.pFirst, nullptr); // the stored rows moved into the tail
    EXPECT_EQ(r.nTailHeight, lines);
    EXPECT_EQ(r.nHeightStripNow, 131064);
    ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, 0x1C, &status), LV_OK);
    EXPECT_EQ(r.nIsJpeg, 1);
    EXPECT_EQ(r.pTailMemory, nullptr);
    EXPECT_EQ(r.nImageHeight, lines);
    std::vector<corpus::Image> decoded;
    for (const JPGIMAGE *n : nodes(id))
        decoded.push_back(corpus::djpeg(nodeStream(n)));
    const corpus::Image all = stack(decoded);
    ASSERT_EQ(all.height, lines);
    const double p = corpus::psnr(all, page);
    std::printf("compact page PSNR %.2f dB\n", p);
    EXPECT_GT(p, 30.0);
    // Nothing left to flush: 0, and the tail stays freed.
    EXPECT_EQ(jpgLVFinishInput(&id, 0, 1, 0x1C, &status), LV_OK);
}

// Stored raw rows longer than a compact strip are encoded strip by strip
// under a fresh id; their rest and the new rows wait in the tail. At
// 100 dpi the fourth call of 1000 lines reaches 32 inches: the 3000 stored
// rows are one 1688-line strip and a rest that the new rows complete.
TEST_F(CropInput, LateCompactModeEncodesTheStoredRows)
{
    const int width = 2480, lines = 4000;
    const corpus::Image &page = sharedPage(width, lines, 1);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    for (int top = 0; top < lines; top += 1000) {
        ASSERT_EQ(jpgLVSetInput(
                      &id, {0, 0, 0, 0, 0, 0, &page.pixels[size_t(top) * width], 0, 8, 0, width, 1000, width, 100, 100},
                      &status),
                  LV_OK)
            << top;
        EXPECT_EQ(jpgCropRecord(id)->nIsJpeg, top + 1000 < 3200 ? 0 : 1) << top;
    }
    ASSERT_NE(id, 0);
    const JPGCROP &r = *jpgCropRecord(id);
    EXPECT_EQ(r.nIsJpeg, 1);
    EXPECT_EQ(r.nImageHeight, 1688 * 2);
    EXPECT_EQ(r.nTailHeight, lines - 1688 * 2);
    ASSERT_EQ(jpgLVFinishInput(&id, 0, 0, 0, &status), LV_OK);
    EXPECT_EQ(r.nImageHeight, lines);
    std::vector<corpus::Image> decoded;
    for (const JPGIMAGE *n : nodes(id))
        decoded.push_back(corpus::djpeg(nodeStream(n)));
    const corpus::Image all = stack(decoded);
    ASSERT_EQ(all.height, lines);
    EXPECT_GT(corpus::psnr(all, page), 30.0);
    // The stored rows, their rest completed by the new rows, and the rows
    // after them: byte for byte the strips encoded whole (quality word 30).
    uint8_t reference = wholeStripEncodes(rowsOf(page), 1688, 30, 100);
    ASSERT_NE(reference, 0);
    expectSameNodes(id, reference, "late compact mode");
    jpgLVReset(&reference, 0);
}

TEST_F(CropInput, CompactStripsReadBackInOrder)
{
    // Width 2480 gives 1688-line compact strips; three strips and a tail.
    const int width = 2480, lines = 1688 * 2 + 100;
    const corpus::Image &page = sharedPage(width, lines, 1);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    for (int top = 0; top < lines;) {
        const int n = std::min(500, lines - top);
        ASSERT_EQ(jpgLVSetInput(
                      &id, {0, 0, 0, 1, 1, 0x0E, &page.pixels[size_t(top) * width], 0, 8, 0, width, n, width, 300, 300},
                      &status),
                  LV_OK);
        top += n;
    }
    EXPECT_EQ(jpgCropRecord(id)->nTailHeight, 100);
    ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, 0x0E, &status), LV_OK);
    const auto list = nodes(id);
    ASSERT_EQ(list.size(), 1u); // the shorter last strip joins and closes the node
    EXPECT_NE(list[0]->nIsClosed, 0);
    EXPECT_EQ(list[0]->nImageHeight, lines);
    EXPECT_EQ(list[0]->nStripCount, 3);
    EXPECT_EQ(jpgCropRecord(id)->nDoDirectJpegOut, 1);
    const corpus::Image all = corpus::djpeg(nodeStream(list[0]));
    EXPECT_GT(corpus::psnr(all, page), 35.0);
}

// Compact strips are coded while their rows arrive. Whatever rows each
// call brings (single rows, odd counts, all at once), the stored strips are
// byte for byte the strips' rows encoded whole and appended as JFIF strips.
TEST_F(CropInput, CompactStripsCodedWhileRowsArriveAreTheWholeStripEncodes)
{
    struct Case {
        int width, bits, lines;
        int strip;                  // compact strip height of the width and quality 0x3A
        std::vector<int> callLines; // rows per call (0: all at once)
    };
    const Case cases[] = {
        {6000, 8, 800, 696, {1, 7, 0}}, // 8-line MCUs: strips are not whole 16-line groups
        {4000, 24, 1100, 1040, {7, 0}}, // 16-line MCU rows
    };
    const uint8_t quality = 0x3A;
    for (const Case &c : cases) {
        const int channels = c.bits / 8, seq = c.bits == 8 ? 0 : 1;
        const int64_t stride = int64_t{c.width} * channels;
        const corpus::Image &page = sharedPage(c.width, c.lines, channels);
        uint8_t reference = wholeStripEncodes(rowsOf(page), c.strip, quality, 300);
        ASSERT_NE(reference, 0);
        for (const int calls : c.callLines) {
            const int rows = calls == 0 ? c.lines : calls;
            int64_t status = 0;
            uint8_t id = 0;
            ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
            for (int top = 0; top < c.lines; top += rows) {
                const int n = std::min(rows, c.lines - top);
                ASSERT_EQ(jpgLVSetInput(&id,
                                        {0, 0, 0, 1, 1, quality, &page.pixels[size_t(top) * size_t(stride)], 0, c.bits,
                                         seq, c.width, n, stride, 300, 300},
                                        &status),
                          LV_OK);
            }
            EXPECT_EQ(jpgCropRecord(id)->nHeightStripNow, c.strip);
            ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, quality, &status), LV_OK);
            expectSameNodes(id, reference, std::to_string(c.bits) + " bits in calls of " + std::to_string(rows));
            jpgLVReset(&id, 0);
        }
        jpgLVReset(&reference, 0);
    }
}

TEST_F(CropInput, TailBufferIsKeptFromPageToPageUntilAResetOfAll)
{
    // The kept area: handed out again where it is large enough, and the
    // larger of two is the one kept.
    uint8_t *small = jpgCropTakeWorkArea(100);
    ASSERT_NE(small, nullptr);
    jpgCropKeepWorkArea(small, 100);
    EXPECT_EQ(jpgCropTakeWorkArea(50), small);
    jpgCropKeepWorkArea(small, 100);
    uint8_t *large = jpgCropTakeWorkArea(200);
    ASSERT_NE(large, nullptr);
    EXPECT_NE(large, small);
    jpgCropKeepWorkArea(large, 200); // frees the smaller one
    EXPECT_EQ(jpgCropTakeWorkArea(150), large);
    jpgCropKeepWorkArea(large, 200);

    // Two compact pages one after the other: the second page's tail is the
    // first page's. The reset of all ids in TearDown frees it.
    const int width = 2480;
    const corpus::Image page = corpus::makePage(width, 64, 1);
    uint8_t *tails[2] = {};
    for (uint8_t *&tail : tails) {
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        ASSERT_EQ(
            jpgLVSetInput(&id, {0, 0, 0, 1, 1, 0x0E, page.pixels.data(), 0, 8, 0, width, 64, width, 300, 300}, &status),
            LV_OK);
        tail = jpgCropRecord(id)->pTailMemory;
        ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, 0x0E, &status), LV_OK);
        EXPECT_EQ(jpgCropRecord(id)->nImageHeight, 64);
        jpgLVReset(&id, 0);
    }
    ASSERT_NE(tails[0], nullptr);
    EXPECT_EQ(tails[1], tails[0]);
}

TEST_F(CropInput, LowMemoryFailsAndReleasesEverything)
{
    const corpus::Image page = corpus::makePage(120, 128, 3);
    const Bytes a = strip(page, 0, 64, "-sample 2x2");
    const Bytes b = strip(page, 64, 64, "-sample 1x1"); // other tables: a new node
    bool stored = false;
    for (int allowed = 0; allowed < 50 && !stored; ++allowed) {
        SCOPED_TRACE(allowed);
        uint8_t id = 0;
        int64_t status = 0;
        ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        ASSERT_EQ(append(&id, a, &status), LV_OK);
        jpgtesthost::gFailAllocationsAfter = allowed;
        const int64_t r = append(&id, b, &status);
        jpgtesthost::gFailAllocationsAfter = -1;
        if (r == LV_OK) {
            stored = true;
            EXPECT_EQ(nodes(id).size(), 2u);
        } else {
            EXPECT_EQ(r, ERR_LOWMEMORY);
            EXPECT_EQ(status, SS_LOWMEMORY);
            EXPECT_EQ(id, 0);
        }
        jpgLVReset(&id, 0);
    }
    EXPECT_TRUE(stored);
}

// The crop with libjpeg-turbo bound (the system's libjpeg.so.62) and on:
// compact strips are what JpegEncoder's libjpeg path gives for each
// strip's rows.
class CropInputWithLibJpeg : public CropInput {
protected:
    void SetUp() override
    {
        CropInput::SetUp();
        int64_t status = 0;
        jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
        ASSERT_EQ(jpgLVIsLibJPEGLoaded(), 1);
        ASSERT_EQ(jpgLibJPEGEnabled(), 1);
    }
    void TearDown() override
    {
        jpgLibJPEGFreeLibrary();
        CropInput::TearDown();
    }
};

// libjpeg-turbo reads the header of every frame type: the crop's own walk
// of the strip refuses it.
TEST_F(CropInputWithLibJpeg, AnImageOfSeveralScansIsRefused) { expectImagesOfSeveralScansRefused(); }

// Rows [from, to) of a page into the id in calls of `rows` lines (0: all
// at once); false when a call fails.
bool feed(uint8_t *id, const PageRows &p, int from, int to, int rows, int64_t compact, uint8_t quality, int dpi)
{
    int64_t status = 0;
    const int step = rows == 0 ? to - from : rows;
    for (int top = from; top < to; top += step) {
        const int n = std::min(step, to - top);
        if (jpgLVSetInput(
                id, {0, 0, 0, compact, 1, quality, p.row(top), 0, p.bits, p.seq, p.width, n, p.stride(), dpi, dpi},
                &status) != LV_OK)
            return false;
    }
    return true;
}

// The page's nodes decoded by djpeg and stacked.
corpus::Image decodedNodes(uint8_t id)
{
    std::vector<corpus::Image> decoded;
    for (const JPGIMAGE *n : nodes(id))
        decoded.push_back(corpus::djpegAccurate(nodeStream(n)));
    return stack(decoded);
}

// The quality cjpeg reaches on a page at quality word 0x3A (libjpeg
// quality 72, 2 x 2 sampling): what a compact page has to come close to.
// Once per page of sharedPage (they live to the program's end).
double cjpegPsnrAt3A(const corpus::Image &page)
{
    static std::map<const corpus::Image *, double> reached;
    const auto known = reached.find(&page);
    if (known != reached.end())
        return known->second;
    return reached[&page] = corpus::psnr(corpus::djpegAccurate(corpus::cjpeg(page, "-quality 72 -sample 2x2")), page);
}

// A colour page as four-byte pixels: R, G, B, pad (sequence 2) or pad, R,
// G, B (sequence 5); the pads are not image data.
Bytes fourBytePixels(const corpus::Image &rgb, int seq)
{
    const size_t pixels = rgb.pixels.size() / 3;
    Bytes out(pixels * 4, 0xEE);
    const uint8_t *from = rgb.pixels.data();
    uint8_t *to = out.data() + (seq == 5 ? 1 : 0);
    for (size_t i = 0; i < pixels; ++i, from += 3, to += 4)
        std::memcpy(to, from, 3);
    return out;
}

// Whatever rows each call brings, every compact strip (the short last one
// at the flush included) is byte for byte libjpeg's encode of the strip's
// rows at the strip's height, and the page reads back as close to its rows
// as cjpeg's encode of it at the same quality and sampling.
TEST_F(CropInputWithLibJpeg, CompactStripsAreLibJpegEncodesOfTheStripRows)
{
    struct Case {
        int width, bits, seq, lines;
        int strip;                  // compact strip height of the width and quality 0x3A
        std::vector<int> callLines; // rows per call (0: all at once)
    };
    const Case cases[] = {
        {6000, 8, 0, 800, 696, {1, 0}},
        {4000, 24, 1, 1100, 1040, {37}},
        {3000, 32, 5, 300, 1392, {37}}, // one strip, ended by the flush
        {3000, 32, 2, 300, 1392, {0}},
    };
    const uint8_t quality = 0x3A;
    for (const Case &c : cases) {
        const std::string what = std::to_string(c.bits) + " bits, sequence " + std::to_string(c.seq);
        const corpus::Image &page = sharedPage(c.width, c.lines, c.bits == 8 ? 1 : 3);
        const Bytes four = c.bits == 32 ? fourBytePixels(page, c.seq) : Bytes{};
        const PageRows p{c.bits == 32 ? four.data() : page.pixels.data(), c.width, c.lines, c.bits, c.seq};
        uint8_t reference = wholeStripEncodes(p, c.strip, quality, 300, {Codec::LibJpeg});
        ASSERT_NE(reference, 0) << what;
        const corpus::Image all = decodedNodes(reference);
        ASSERT_EQ(all.height, c.lines) << what;
        EXPECT_GT(corpus::psnr(all, page), cjpegPsnrAt3A(page) - 0.5) << what;
        if (c.seq == 5) {
            // The two codecs' streams differ, so equal bytes show the codec.
            uint8_t own = wholeStripEncodes(p, c.strip, quality, 300, {Codec::Own});
            ASSERT_NE(own, 0) << what;
            EXPECT_FALSE(nodeStream(nodes(reference)[0]) == nodeStream(nodes(own)[0])) << what;
            jpgLVReset(&own, 0);
        }
        for (const int calls : c.callLines) {
            int64_t status = 0;
            uint8_t id = 0;
            ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
            ASSERT_TRUE(feed(&id, p, 0, c.lines, calls, 1, quality, 300)) << what;
            EXPECT_EQ(jpgCropRecord(id)->nHeightStripNow, c.strip);
            ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, quality, &status), LV_OK);
            expectSameNodes(id, reference, what + " in calls of " + std::to_string(calls));
            jpgLVReset(&id, 0);
        }
        jpgLVReset(&reference, 0);
    }
}

// Compact mode asked for after raw strips were stored: the stored rows are
// cut into strips that libjpeg encodes, their rest is completed by the new
// rows, and the page is libjpeg's strips as if it had come compact.
TEST_F(CropInputWithLibJpeg, LateCompactModeEncodesTheStoredRowsWithLibJpeg)
{
    const int width = 6000, lines = 1500, strip = 696;
    const corpus::Image &page = sharedPage(width, lines, 1);
    const PageRows p = rowsOf(page);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    ASSERT_TRUE(feed(&id, p, 0, 900, 300, 0, 0x3A, 300));
    EXPECT_EQ(jpgCropRecord(id)->nIsJpeg, 0);
    ASSERT_TRUE(feed(&id, p, 900, lines, 300, 1, 0x3A, 300));
    ASSERT_NE(id, 0);
    EXPECT_EQ(jpgCropRecord(id)->nImageHeight, 2 * strip);
    ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, 0x3A, &status), LV_OK);
    uint8_t reference = wholeStripEncodes(p, strip, 0x3A, 300, {Codec::LibJpeg});
    ASSERT_NE(reference, 0);
    expectSameNodes(id, reference, "late compact mode");
    EXPECT_GT(corpus::psnr(decodedNodes(id), page), cjpegPsnrAt3A(page) - 0.5);
    jpgLVReset(&reference, 0);
}

// The codec is chosen as a strip's first row comes and kept to its end: a
// strip begun with libjpeg that loses it is encoded whole by the own codec
// (JpegEncoder's fallback), a strip begun with the own codec stays with it
// when libjpeg comes back, and the next strip takes libjpeg again.
TEST_F(CropInputWithLibJpeg, AStripKeepsTheCodecItBeganWith)
{
    const int width = 6000, lines = 1500, strip = 696;
    const corpus::Image &page = sharedPage(width, lines, 1);
    const PageRows p = rowsOf(page);
    uint8_t id = 0;
    int64_t status = 0;
    ASSERT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
    ASSERT_TRUE(feed(&id, p, 0, 100, 0, 1, 0x3A, 300)); // strip 1 begins with libjpeg
    jpgLibJPEGFreeLibrary();
    ASSERT_TRUE(feed(&id, p, 100, 800, 50, 1, 0x3A, 300)); // strip 2 begins with the own codec
    jpgLibJPEGLoadLibrary(LVJPEG_SYSTEM_LIBJPEG, &status);
    ASSERT_EQ(jpgLVIsLibJPEGLoaded(), 1);
    ASSERT_TRUE(feed(&id, p, 800, lines, 50, 1, 0x3A, 300)); // strip 3 begins with libjpeg
    ASSERT_EQ(jpgLVFinishInput(&id, 0, 1, 0x3A, &status), LV_OK);
    uint8_t reference = wholeStripEncodes(p, strip, 0x3A, 300, {Codec::Own, Codec::Own, Codec::LibJpeg});
    ASSERT_NE(reference, 0);
    expectSameNodes(id, reference, "codec changes between strips");
    jpgLVReset(&reference, 0);
}

} // namespace
