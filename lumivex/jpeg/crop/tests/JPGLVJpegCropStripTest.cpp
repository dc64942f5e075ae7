// Tests of the strip-wise output of a crop id: the whole page from several
// JFIF nodes or from one node, node-by-node hand-out with -1036 until the
// last strip, raw nodes in another layout, the two passes of a long page
// with a fixed size, failures on the flatbed and on the feeder, and caller
// buffers that are never written past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "CropPageFixture.h"
#include "JPGLVJpegCrop.h"

namespace {

using namespace croptest;

struct Strip {
    int64_t result = 0, status = 0, lines = 0;
    uint64_t size = 0;
    Bytes data;
};

class CropStripOutput : public CropPage {
protected:
    // Stores JFIF strips made from bands of `page` with the given heights
    // and qualities (another quality gives another node).
    uint8_t storeJfif(const corpus::Image &page, const std::vector<int> &heights, const std::vector<int> &qualities,
                      int direct = 0)
    {
        uint8_t id = 0;
        int64_t status = 0;
        EXPECT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        int top = 0;
        const size_t row = size_t(page.width) * page.channels;
        for (size_t i = 0; i < heights.size(); ++i) {
            corpus::Image band{
                page.width, heights[i], page.channels,
                Bytes(page.pixels.begin() + long(top * row), page.pixels.begin() + long((top + heights[i]) * row))};
            const std::string options = std::string(page.channels == 1 ? "-grayscale " : "-sample 1x1 ") + "-quality " +
                                        std::to_string(qualities[i]);
            const Bytes s = jpgtest::withDensity(corpus::cjpeg(band, options), 1, 200, 200);
            streams.push_back(s);
            EXPECT_EQ(jpgLVSetInput(&id, {0, 1, direct, 0, 0, 0, s.data(), s.size(), 0, 0, 0, 0, 0, 0, 0}, &status),
                      LV_OK);
            top += heights[i];
        }
        return id;
    }
    uint8_t storeRaw(const Bytes &pixels, int bits, int seq, int width, const std::vector<int> &heights, int dpi = 200)
    {
        uint8_t id = 0;
        int64_t status = 0;
        EXPECT_EQ(jpgLVAssignedImageId(&id, &status), LV_OK);
        const int64_t stride = int64_t{width} * bits / 8;
        int top = 0;
        for (int h : heights) {
            EXPECT_EQ(jpgLVSetInput(&id,
                                    {0, 0, 0, 0, 0, 0, &pixels[size_t(top) * size_t(stride)], 0, bits, seq, width, h,
                                     stride, dpi, dpi},
                                    &status),
                      LV_OK);
            top += h;
        }
        return id;
    }
    // One call; the output is copied and released (unless it is the
    // caller's buffer), so the allocation count can be checked.
    Strip next(NIDATA &ni, DOCUMENTINFO *doc = nullptr, uint8_t *buffer = nullptr, uint64_t capacity = 0,
               size_t rawBytes = 0)
    {
        Strip s;
        uint8_t *des = buffer;
        s.size = capacity;
        s.result = jpgLVJpegCropStrip({0, 0, nullptr, 0, 0}, &des, &s.size, &s.lines, &ni, doc, &s.status);
        const size_t bytes = rawBytes != 0 ? rawBytes * size_t(s.lines) : size_t(s.size);
        if (des != nullptr && s.result == LV_OK)
            s.data.assign(des, des + bytes);
        if (buffer == nullptr)
            FreeMemory(des);
        else
            EXPECT_EQ(des, buffer);
        return s;
    }
    std::vector<Bytes> streams;
};

NIDATA request(uint8_t id, uint8_t scanType = 1)
{
    NIDATA ni{};
    ni.InImage.ScanType = scanType;
    ni.OutImage.InternalUse = id;
    return ni;
}

corpus::Image stacked(const std::vector<Bytes> &streams)
{
    corpus::Image all;
    for (const Bytes &s : streams) {
        const corpus::Image d = corpus::djpeg(s);
        all.width = d.width;
        all.channels = d.channels;
        all.height += d.height;
        all.pixels.insert(all.pixels.end(), d.pixels.begin(), d.pixels.end());
    }
    return all;
}

TEST_F(CropStripOutput, ArgumentErrorsKeepTheId)
{
    const corpus::Image page = corpus::makePage(32, 32, 1);
    const uint8_t id = storeJfif(page, {32}, {90});
    NIDATA ni = request(id);
    uint8_t *des = nullptr;
    uint64_t size = 0;
    int64_t status = 0;
    EXPECT_EQ(jpgLVJpegCropStrip({0, 0, nullptr, 0, 0}, &des, &size, nullptr, &ni, nullptr, &status),
              ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(+ni.OutImage.InternalUse, id);
    int64_t lines = 0;
    EXPECT_EQ(jpgLVJpegCropStrip({0, 0, nullptr, 0, 0}, nullptr, &size, &lines, &ni, nullptr, &status),
              ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(+ni.OutImage.InternalUse, id);
    EXPECT_EQ(jpgLVJpegCropStrip({0, 0, nullptr, 0, 0}, &des, &size, &lines, nullptr, nullptr, &status), ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    ni.OutImage.InternalUse = 40;
    EXPECT_EQ(jpgLVJpegCropStrip({0, 0, nullptr, 0, 0}, &des, &size, &lines, &ni, nullptr, &status), ERR_UNKNOWN);
    EXPECT_EQ(status, SS_PROCESSFAILED);
    EXPECT_EQ(+ni.OutImage.InternalUse, 40);
    EXPECT_EQ(des, nullptr);
    EXPECT_EQ(enginedouble::calls().size(), 0u);
}

// Three JFIF nodes of 192 lines in all, crop asked: decoded into one page
// and cropped by the engine in one call.
TEST_F(CropStripOutput, SeveralJfifNodesCroppedWhole)
{
    const corpus::Image page = corpus::makePage(80, 192, 1);
    const uint8_t id = storeJfif(page, {64, 64, 64}, {90, 80, 70});
    ASSERT_EQ(jpgCropRecord(id)->nImageStripNum, 3);
    enginedouble::config().left = 4;
    enginedouble::config().top = 50;
    enginedouble::config().width = 60;
    enginedouble::config().height = 100;
    enginedouble::config().skewAngle = 0.75f;
    NIDATA ni = request(id);
    ni.OutImage.AutoCrop = 0x01;
    ni.OutImage.OutMode = 2;
    DOCUMENTINFO doc{};
    const Strip s = next(ni, &doc, nullptr, 0, 60);
    ASSERT_EQ(s.result, LV_OK);
    EXPECT_EQ(s.status, SS_OK);
    EXPECT_EQ(s.lines, 100);
    ASSERT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
    const enginedouble::Call &call = enginedouble::calls()[0];
    EXPECT_EQ(+call.ni.InImage.Line, 192u);
    EXPECT_EQ(+call.ni.InImage.Pixel, 80u);
    EXPECT_EQ(+call.ni.OutImage.InternalUse, id);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 60u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 100u);
    EXPECT_EQ(+ni.OutImage.InternalUse, id);
    EXPECT_FLOAT_EQ(+doc.fSkewedAngle, 0.75f);
    // The own decoder matches djpeg exactly for gray.
    const corpus::Image reference = cut(stacked(streams), 4, 50, 60, 100);
    EXPECT_EQ(s.data, reference.pixels);
}

// Without processing and with direct output the nodes go out as stored.
TEST_F(CropStripOutput, JfifNodesHandedOutOneByOne)
{
    const corpus::Image page = corpus::makePage(80, 192, 1);
    const uint8_t id = storeJfif(page, {64, 64, 64}, {90, 80, 70}, 1);
    std::vector<Bytes> nodes;
    for (const JPGIMAGE *n = jpgCropRecord(id)->pFirst; n != nullptr; n = n->pNext)
        nodes.emplace_back(n->pMemory, n->pMemory + n->nImageSize);
    ASSERT_EQ(nodes.size(), 3u);
    NIDATA ni = request(id);
    ni.OutImage.Gray.Compression = 2;
    for (size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        DOCUMENTINFO doc{};
        doc.fSkewedAngle = 9.0f;
        const Strip s = next(ni, &doc);
        ASSERT_EQ(s.result, LV_OK);
        EXPECT_EQ(s.status, i < 2 ? SS_CONTINUE : SS_OK);
        EXPECT_EQ(s.lines, 64);
        EXPECT_EQ(s.size, nodes[i].size());
        EXPECT_EQ(s.data, nodes[i]);
        EXPECT_EQ(corpus::djpeg(s.data).height, 64);
        EXPECT_EQ(+ni.OutImage.OutMode & 0x80, 0x80);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 192u);
        EXPECT_FLOAT_EQ(+doc.fSkewedAngle, 0.0f);
    }
    EXPECT_EQ(enginedouble::calls().size(), 0u);
}

// Raw 24-bit nodes read back as 32-bit pixels with the colour in bytes 1-3.
TEST_F(CropStripOutput, RawNodesInAnotherLayout)
{
    const int width = 30;
    const Bytes pixels = pattern(size_t(width) * 3 * 208);
    const uint8_t id = storeRaw(pixels, 24, 1, width, {64, 64, 80});
    ASSERT_EQ(jpgCropRecord(id)->nImageStripNum, 2);
    NIDATA ni = request(id);
    ni.OutImage.OutMode = 16;
    Bytes all;
    for (int call = 0; call < 2; ++call) {
        const Strip s = next(ni, nullptr, nullptr, 0, size_t(width) * 4);
        ASSERT_EQ(s.result, LV_OK);
        EXPECT_EQ(s.status, call == 0 ? SS_CONTINUE : SS_OK);
        EXPECT_EQ(s.lines, call == 0 ? 128 : 80);
        all.insert(all.end(), s.data.begin(), s.data.end());
    }
    ASSERT_EQ(all.size(), size_t(width) * 4 * 208);
    for (size_t p = 0; p < size_t(width) * 208; ++p) {
        ASSERT_EQ(all[p * 4], 0) << p;
        ASSERT_EQ(Bytes(all.begin() + long(p * 4 + 1), all.begin() + long(p * 4 + 4)),
                  Bytes(pixels.begin() + long(p * 3), pixels.begin() + long(p * 3 + 3)))
            << p;
    }
    EXPECT_EQ(+ni.OutImage.OutMode & 0x7F, 16);
}

// A 42-inch feeder page with a fixed size: cropped whole without the size,
// fed in again under a new id, then cut to the size strip by strip.
TEST_F(CropStripOutput, LongPageInTwoPasses)
{
    const int width = 600, height = 8800;
    corpus::Image page{width, height, 1, Bytes(size_t(width) * height, 255)};
    for (int y = 100; y < 8700; ++y)
        for (int x = 150; x < 450; ++x)
            page.pixels[size_t(y) * width + x] = uint8_t(30 + (x * 7 + y * 3) % 120);
    const uint8_t id = storeJfif(page, {2200, 2200, 2200, 2200}, {90, 85, 80, 75});
    ASSERT_EQ(jpgCropRecord(id)->nImageStripNum, 4);
    NIDATA ni = request(id);
    ni.OutImage.AutoCrop = 0x05;
    ni.OutImage.ImageWidth = 160;
    ni.OutImage.ImageHeight = 8400;
    ni.OutImage.EdgeCleanup = 0x04;
    Strip s = next(ni, nullptr, nullptr, 0, 160);
    ASSERT_EQ(s.result, LV_OK) << s.status;
    // The first pass (the streaming crop, the page being long) cleaned the
    // edges without the card modes; the second pass is a plain fixed-size cut.
    ASSERT_EQ(enginedouble::count("INT_EdgeCleanup"), 1);
    EXPECT_EQ(+enginedouble::calls()[0].ni.OutImage.EdgeCleanup, 0);
    EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 0);
    const JPGCROP *r = jpgCropRecord(ni.OutImage.InternalUse);
    ASSERT_NE(r, nullptr);
    EXPECT_GE(r->nImageHeight, 8600); // the first pass's document
    EXPECT_LE(r->nImageHeight, 8610);
    EXPECT_GE(r->nImageWidth, 300);
    EXPECT_LE(r->nImageWidth, 310);
    EXPECT_EQ(+ni.OutImage.AutoCrop, 0x04);
    EXPECT_EQ(+ni.OutImage.EdgeCleanup, 0);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 160u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 8400u);
    Bytes all = s.data;
    int64_t total = s.lines;
    for (int guard = 0; s.status == SS_CONTINUE && guard < 20; ++guard) {
        s = next(ni, nullptr, nullptr, 0, 160);
        ASSERT_EQ(s.result, LV_OK);
        total += s.lines;
        all.insert(all.end(), s.data.begin(), s.data.end());
    }
    EXPECT_EQ(s.status, SS_OK);
    ASSERT_EQ(total, 8400);
    // Every row below the first few lies inside the document (its pixels
    // are 30..149, the background 255).
    for (int y = 8; y < 8400; ++y) {
        int sum = 0;
        for (int x = 0; x < 160; ++x)
            sum += all[size_t(y) * 160 + x];
        ASSERT_LT(sum / 160, 150) << y;
    }
}

// A single-node page whose crop fails: returned on the flatbed, handed to
// the strip-wise output on the feeder.
TEST_F(CropStripOutput, FailedSingleNodeCrop)
{
    const int width = 400, height = 600;
    Bytes pixels(size_t(width) * height, 255);
    for (int y = 100; y < 500; ++y)
        for (int x = 80; x < 320; ++x)
            pixels[size_t(y) * width + x] = uint8_t(30 + (x * 7 + y * 3) % 120);
    for (uint8_t scanType : {0, 1}) {
        SCOPED_TRACE(int(scanType));
        enginedouble::reset();
        enginedouble::config().result = ERR_FAIL;
        enginedouble::config().status = SS_PROCESSFAILED;
        const uint8_t id = storeRaw(pixels, 8, 0, width, {height}, 100);
        NIDATA ni = request(id, scanType);
        ni.OutImage.AutoCrop = 0x01;
        const Strip s = next(ni, nullptr, nullptr, 0, 1);
        EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
        if (scanType == 0) {
            EXPECT_EQ(s.result, ERR_FAIL);
            EXPECT_EQ(s.status, SS_PROCESSFAILED);
        } else {
            ASSERT_EQ(s.result, LV_OK);
            EXPECT_EQ(s.status, SS_OK);
            // The streaming crop found the document.
            EXPECT_GE(s.lines, 400);
            EXPECT_LE(s.lines, 406);
            EXPECT_GE(+ni.OutImage.ImageWidth, 240u);
            EXPECT_LE(+ni.OutImage.ImageWidth, 246u);
        }
        EXPECT_EQ(+ni.OutImage.InternalUse, id);
        jpgLVReset(&ni.OutImage.InternalUse, 0);
    }
}

// A node whose stream disagrees with its record is never decoded into
// the page buffer: the page goes to the strip-wise output instead.
TEST_F(CropStripOutput, DisagreeingNodeIsNotDecodedWhole)
{
    const corpus::Image page = corpus::makePage(64, 128, 1);
    const uint8_t id = storeJfif(page, {64, 64}, {90, 70});
    JPGCROP *r = jpgCropRecord(id);
    ASSERT_EQ(r->nImageStripNum, 2);
    r->nImageHeight = 100; // the second node's rows no longer fit
    NIDATA ni = request(id);
    ni.OutImage.AutoCrop = 0x01;
    const Strip s = next(ni, nullptr, nullptr, 0, 64);
    EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 0);
    ASSERT_EQ(s.result, LV_OK);
    EXPECT_GT(s.lines, 0);
    EXPECT_LE(s.lines, 100);
}

TEST_F(CropStripOutput, EdgeCleanupOfAWholeRawStrip)
{
    const int width = 40, height = 50;
    const Bytes pixels = pattern(size_t(width) * height);
    const uint8_t id = storeRaw(pixels, 8, 0, width, {height});
    enginedouble::config().cleanupWidth = 30;
    enginedouble::config().cleanupHeight = 40;
    NIDATA ni = request(id);
    ni.OutImage.EdgeCleanup = 0x0C;
    // One node, no processing: the whole-page copy of the node, cleaned there.
    const Strip s = next(ni, nullptr, nullptr, 0, width);
    ASSERT_EQ(s.result, LV_OK);
    ASSERT_EQ(enginedouble::count("INT_EdgeCleanup"), 1);
    EXPECT_EQ(+enginedouble::calls().back().ni.OutImage.EdgeCleanup, 0x04);
    EXPECT_EQ(s.lines, 40);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 30u);
}

// Caller buffers state their capacity; a too small one fails before
// anything is written, on every route.
TEST_F(CropStripOutput, CallerBuffersAreNeverWrittenPast)
{
    const corpus::Image page = corpus::makePage(64, 128, 1);
    constexpr size_t kGuard = 64;
    struct Case {
        const char *name;
        bool raw, cropIt;
        int direct;
        uint64_t capacity;
    } cases[] = {
        {"JFIF node", false, false, 1, 0},
        {"raw node", true, false, 0, 64 * 64 - 1},
        {"whole page and then the streaming crop", false, true, 0, 10},
        {"unknown capacity", true, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enginedouble::reset();
        streams.clear();
        const uint8_t id =
            c.raw ? storeRaw(page.pixels, 8, 0, 64, {64, 64}) : storeJfif(page, {64, 64}, {90, 70}, c.direct);
        uint64_t capacity = c.capacity;
        if (!c.raw && !c.cropIt)
            capacity = uint64_t(jpgCropRecord(id)->pFirst->nImageSize) - 1;
        NIDATA ni = request(id);
        ni.OutImage.AutoCrop = c.cropIt ? 0x01 : 0;
        if (!c.raw && !c.cropIt)
            ni.OutImage.Gray.Compression = 2;
        Bytes out(size_t(capacity) + kGuard, 0x5A);
        const Strip s = next(ni, nullptr, out.data(), capacity, 64);
        EXPECT_EQ(s.result, ERR_ILLEGALINPUTBUFFER);
        EXPECT_EQ(s.status, SS_ILLEGALINPUTBUFFER);
        EXPECT_EQ(out, Bytes(out.size(), 0x5A));
        jpgLVReset(&ni.OutImage.InternalUse, 0);
    }
}

} // namespace
