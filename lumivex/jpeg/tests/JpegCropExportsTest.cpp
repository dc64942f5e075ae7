// JpegCropExportsTest.cpp: the JPEG crop exports with the image library
// linked statically and the engine double in the crop/deskew engine's
// place: the page's crop id, counters and resets, the choice between the
// whole-page crop and the strip path, the flatbed hand-out of further
// documents, continuous scans, caller buffers and the source dumps.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>

#include "CropPageFixture.h"
#include "EngineDouble.h"
#include "JpegCropCounters.h"
#include "JpegCropTestSupport.h"
#include "crop/JPGCropIds.h"
#include "frame/logger.h"
#include "frame/memory.h"

using namespace croptest;

namespace {

// The crop pipeline's fixture (engine double, allocation count) with the
// exports' counters cleared as well.
class JpegCropExports : public CropPage {
protected:
    void SetUp() override
    {
        CropPage::SetUp();
        jpegCropCounters().clearAll();
        jpegCropContCounters().clearAll();
    }
};

Answer feedCont(const void *src, NIDATA &ni)
{
    Answer a;
    a.result =
        JpegCropContEx(const_cast<void *>(src), nullptr, &ni, nullptr, &a.size, &a.status, 0, nullptr, 0, 0, &a.lines);
    return a;
}

Answer resetCall(NIDATA &ni)
{
    Answer a;
    a.result = JpegCropEx(nullptr, nullptr, &ni, nullptr, &a.size, &a.status, 0, &a.lines);
    return a;
}

TEST_F(JpegCropExports, NullRecordClearsOnlyTheCountersOfItsPair)
{
    const corpus::Image page = gradient(64, 16, 1);
    NIDATA ex = rawRecord(2, 64, 16), cont = rawRecord(2, 64, 16);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), ex, false).result, 0);
    ASSERT_EQ(feedCont(page.pixels.data(), cont).result, 0);
    const uint8_t exId = ex.OutImage.InternalUse, contId = cont.OutImage.InternalUse;
    ASSERT_NE(exId, 0);
    ASSERT_NE(contId, 0);
    ASSERT_NE(exId, contId);
    EXPECT_EQ(jpegCropCounters().stripsTaken[exId], 1);
    EXPECT_EQ(jpegCropContCounters().stripsTaken[contId], 1);

    long status = 7;
    EXPECT_EQ(JpegCropEx(nullptr, nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(jpegCropCounters().stripsTaken[exId], 0);
    EXPECT_EQ(jpegCropContCounters().stripsTaken[contId], 1);
    // The page itself stays: its id is busy and its strip queued.
    EXPECT_EQ(jpgCropRecord(exId)->nImageHeight, 16);

    status = 7;
    EXPECT_EQ(JpegCropContEx(nullptr, nullptr, nullptr, nullptr, nullptr, &status, 0, nullptr, 0, 0, nullptr), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(jpegCropContCounters().stripsTaken[contId], 0);
    EXPECT_EQ(jpgCropRecord(contId)->nImageHeight, 16);
}

TEST_F(JpegCropExports, RegionOffsetIsRefusedAndResetsThePage)
{
    const corpus::Image page = gradient(64, 16, 1);
    for (const auto &[x, y] : {std::pair{1, 0}, std::pair{0, 1}}) {
        SCOPED_TRACE(std::to_string(x) + "," + std::to_string(y));
        NIDATA ni = rawRecord(2, 64, 16);
        ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), ni, false).result, 0);
        const uint8_t id = ni.OutImage.InternalUse;
        ni.InImage.x = uint16_t(x);
        ni.InImage.y = uint16_t(y);
        const Answer a = cropCall(JpegCropEx, page.pixels.data(), ni, true);
        EXPECT_EQ(a.result, ERR_NOTSUPPORT);
        EXPECT_EQ(a.status, SS_ILLEGALDATA);
        EXPECT_EQ(a.des, nullptr);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        EXPECT_EQ(jpgCropRecord(id)->nImageHeight, 0);
        EXPECT_EQ(jpegCropCounters().stripsTaken[id], 0);
    }
    NIDATA fresh = rawRecord(2, 64, 16);
    fresh.InImage.x = 1;
    EXPECT_EQ(cropCall(JpegCropEx, page.pixels.data(), fresh, true).result, ERR_NOTSUPPORT);
    EXPECT_EQ(fresh.OutImage.InternalUse, 0);
}

// A page brought whole is cropped in that call from the caller's rows; a
// fixed-size crop goes through the strip path, which crops the queued copy.
TEST_F(JpegCropExports, FixedSizeCropTakesTheStripPath)
{
    const corpus::Image page = gradient(64, 48, 1);
    for (const uint8_t autoCrop : {uint8_t{0x01}, uint8_t{0x04}}) {
        SCOPED_TRACE(int(autoCrop));
        enginedouble::reset();
        enginedouble::config().left = 8;
        enginedouble::config().top = 4;
        enginedouble::config().width = 32;
        enginedouble::config().height = 20;
        NIDATA ni = rawRecord(2, 64, 48);
        ni.OutImage.AutoCrop = autoCrop;
        if (autoCrop == 0x04) {
            ni.OutImage.ImageWidth = 32;
            ni.OutImage.ImageHeight = 20;
        }
        const Answer a = cropCall(JpegCropEx, page.pixels.data(), ni, true);
        ASSERT_EQ(a.result, 0);
        EXPECT_EQ(a.status, 0);
        ASSERT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
        const bool fromCallersRows = enginedouble::calls().front().src == page.pixels.data();
        EXPECT_EQ(fromCallersRows, autoCrop == 0x01);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 32u);
        EXPECT_EQ(+ni.OutImage.ImageHeight, 20u);
        EXPECT_EQ(a.lines, 20);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        ASSERT_NE(a.des, nullptr);
        corpus::Image expected{32, 20, 1, {}};
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 32; ++x)
                expected.pixels.push_back(page.pixels[size_t(y + 4) * 64 + 8 + x]);
        EXPECT_EQ(imageOf(a.des, 32, 20, 1).pixels, expected.pixels);
        FreeMemory(a.des);
    }
}

TEST_F(JpegCropExports, JpegAccessIsClearedWithoutJpegOutput)
{
    const corpus::Image page = gradient(64, 16, 1);
    NIDATA ni = rawRecord(2, 64, 16);
    ni.OutImage.OutMode = 0x82; // JPEG asked for, but Gray.Compression is not 2
    const Answer a = cropCall(JpegCropEx, page.pixels.data(), ni, true);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(ni.OutImage.OutMode & 0x80, 0);
    EXPECT_EQ(a.size, 0u);
    EXPECT_EQ(a.lines, 16);
    ASSERT_NE(a.des, nullptr);
    EXPECT_EQ(imageOf(a.des, 64, 16, 1).pixels, page.pixels);
    FreeMemory(a.des);
}

TEST_F(JpegCropExports, JpegInputTakesItsDepthFromTheStream)
{
    const Bytes stream = corpus::cjpeg(gradient(64, 32, 1), "-quality 90");
    ASSERT_FALSE(stream.empty());
    auto jpegRecord = [] {
        NIDATA ni{};
        ni.InImage.ScanType = 1;
        ni.InImage.ScanMode = 0x82;
        ni.InImage.BitsPerPixel = 0; // to be taken from the stream
        ni.InImage.CurPages = 1;
        ni.OutImage.OutMode = 0x82;
        askJpegOutput(ni);
        return ni;
    };
    // The stream's depth (8) asks for JPEG output; nothing else is asked, so
    // the stream itself is handed back.
    NIDATA ni = jpegRecord();
    const Answer a = cropCall(JpegCropEx, stream.data(), ni, true, stream.size());
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(ni.InImage.BitsPerPixel, 8);
    EXPECT_NE(ni.OutImage.OutMode & 0x80, 0);
    ASSERT_NE(a.des, nullptr);
    EXPECT_EQ(streamOf(a), stream);
    FreeMemory(a.des);

    // Without a size there is no depth, hence no JPEG output: JPEGACCESS is
    // cleared, and the pipeline refuses the empty stream.
    NIDATA empty = jpegRecord();
    const Answer b = cropCall(JpegCropEx, stream.data(), empty, true, 0);
    EXPECT_EQ(empty.OutImage.OutMode & 0x80, 0);
    EXPECT_EQ(empty.InImage.BitsPerPixel, 0);
    EXPECT_EQ(b.result, ERR_BADVALUE);
    EXPECT_EQ(b.status, SS_ILLEGALDATA);
    EXPECT_EQ(empty.OutImage.InternalUse, 0);
    FreeMemory(b.des);
}

TEST_F(JpegCropExports, ResetCallOnAFeedingPage)
{
    const corpus::Image page = gradient(64, 32, 1);
    NIDATA ni = rawRecord(2, 64, 16);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), ni, false).result, 0);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data() + 64 * 16, ni, false).result, 0);
    const uint8_t id = ni.OutImage.InternalUse;
    ASSERT_NE(id, 0);
    EXPECT_EQ(jpegCropCounters().stripsTaken[id], 2);
    const Answer a = resetCall(ni);
    EXPECT_EQ(a.result, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    EXPECT_EQ(jpgCropRecord(id)->nImageHeight, 0);
    EXPECT_EQ(jpegCropCounters().stripsTaken[id], 0);
    // The id is free again: the next page gets it.
    NIDATA next = rawRecord(2, 64, 16);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), next, false).result, 0);
    EXPECT_EQ(next.OutImage.InternalUse, id);
    EXPECT_EQ(jpegCropCounters().stripsTaken[id], 1);
}

TEST_F(JpegCropExports, AllCropIdsBusy)
{
    const corpus::Image strip = gradient(16, 16, 1);
    std::vector<NIDATA> pages(kJpgCropMaxId, rawRecord(2, 16, 16));
    for (NIDATA &ni : pages)
        ASSERT_EQ(cropCall(JpegCropEx, strip.pixels.data(), ni, false).result, 0);
    NIDATA extra = rawRecord(2, 16, 16);
    const Answer a = cropCall(JpegCropEx, strip.pixels.data(), extra, false);
    EXPECT_EQ(a.result, ERR_UNKNOWN);
    EXPECT_EQ(a.status, SS_PROCESSFAILED);
    EXPECT_EQ(extra.OutImage.InternalUse, 0);
    for (NIDATA &ni : pages)
        EXPECT_EQ(resetCall(ni).result, 0);
    EXPECT_EQ(cropCall(JpegCropEx, strip.pixels.data(), extra, false).result, 0);
    EXPECT_NE(extra.OutImage.InternalUse, 0);
}

// An InternalUse above 32 names no crop id: a new page starts at the id
// step, and a failure before it touches no other page.
TEST_F(JpegCropExports, StaleInternalUseAboveTheIdRange)
{
    const corpus::Image strip = gradient(16, 16, 1);
    NIDATA other = rawRecord(2, 16, 16);
    ASSERT_EQ(cropCall(JpegCropEx, strip.pixels.data(), other, false).result, 0);
    const uint8_t otherId = other.OutImage.InternalUse;

    NIDATA stale = rawRecord(2, 16, 16);
    stale.OutImage.InternalUse = 40;
    ASSERT_EQ(cropCall(JpegCropEx, strip.pixels.data(), stale, false).result, 0);
    EXPECT_GE(stale.OutImage.InternalUse, 1);
    EXPECT_LE(stale.OutImage.InternalUse, kJpgCropMaxId);
    EXPECT_NE(stale.OutImage.InternalUse, otherId);

    NIDATA staleCont = rawRecord(2, 16, 16);
    staleCont.OutImage.InternalUse = 200;
    ASSERT_EQ(feedCont(strip.pixels.data(), staleCont).result, 0);
    EXPECT_GE(staleCont.OutImage.InternalUse, 1);
    EXPECT_LE(staleCont.OutImage.InternalUse, kJpgCropMaxId);

    NIDATA bad = rawRecord(2, 16, 16);
    bad.OutImage.InternalUse = 40;
    bad.InImage.x = 1;
    EXPECT_EQ(cropCall(JpegCropEx, strip.pixels.data(), bad, true).result, ERR_NOTSUPPORT);
    EXPECT_EQ(bad.OutImage.InternalUse, 0);
    EXPECT_EQ(jpgCropRecord(otherId)->nImageHeight, 16);
    EXPECT_EQ(jpegCropCounters().stripsTaken[otherId], 1);
}

// A caller's output buffer must state its capacity, unless it is the
// source itself; then the output goes into it.
TEST_F(JpegCropExports, CallerBuffers)
{
    const corpus::Image page = gradient(64, 16, 1);
    const size_t bytes = page.pixels.size();
    struct Case {
        const char *name;
        unsigned long capacity;
        bool sizeWord;
        long result;
    };
    for (const Case &c :
         {Case{"no capacity", 0, true, ERR_ILLEGALINPUTBUFFER}, Case{"no size word", 0, false, ERR_ILLEGALINPUTBUFFER},
          Case{"room enough", static_cast<unsigned long>(bytes), true, 0}}) {
        SCOPED_TRACE(c.name);
        NIDATA ni = rawRecord(2, 64, 16);
        Bytes buffer(bytes + 64, 0xA5);
        void *des = buffer.data();
        unsigned long size = c.capacity;
        long status = 1, lines = -1;
        const long r = JpegCropEx(const_cast<uint8_t *>(page.pixels.data()), &des, &ni, nullptr,
                                  c.sizeWord ? &size : nullptr, &status, 0, &lines);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        EXPECT_EQ(des, buffer.data());
        if (c.result == 0) {
            EXPECT_EQ(status, 0);
            EXPECT_EQ(lines, 16);
            EXPECT_TRUE(std::equal(page.pixels.begin(), page.pixels.end(), buffer.begin()));
        } else {
            EXPECT_EQ(status, SS_ILLEGALINPUTBUFFER);
            EXPECT_EQ(Bytes(buffer.size(), 0xA5), buffer);
        }
        // Beyond the output nothing was touched.
        EXPECT_EQ(Bytes(64, 0xA5), Bytes(buffer.end() - 64, buffer.end()));
    }
    // The source as its own output needs no stated capacity.
    Bytes source = page.pixels;
    NIDATA ni = rawRecord(2, 64, 16);
    void *des = source.data();
    unsigned long size = 0;
    long status = 1, lines = -1;
    EXPECT_EQ(JpegCropEx(source.data(), &des, &ni, nullptr, &size, &status, 0, &lines), 0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(des, source.data());
    EXPECT_EQ(source, page.pixels);

    // On the strip path the capacity goes to the pipeline, which writes
    // nothing into a buffer too small for the strip.
    for (const unsigned long capacity : {static_cast<unsigned long>(bytes), static_cast<unsigned long>(bytes - 1)}) {
        SCOPED_TRACE(capacity);
        NIDATA fed = rawRecord(2, 64, 16);
        ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), fed, false).result, 0);
        Bytes buffer(bytes + 64, 0xA5);
        void *out = buffer.data();
        unsigned long room = capacity;
        long st = 1, got = -1;
        const long r = JpegCropEx(nullptr, &out, &fed, nullptr, &room, &st, 0, &got);
        EXPECT_EQ(out, buffer.data());
        EXPECT_EQ(fed.OutImage.InternalUse, 0);
        if (capacity == bytes) {
            EXPECT_EQ(r, 0);
            EXPECT_EQ(st, 0);
            EXPECT_EQ(got, 16);
            EXPECT_TRUE(std::equal(page.pixels.begin(), page.pixels.end(), buffer.begin()));
            EXPECT_EQ(Bytes(64, 0xA5), Bytes(buffer.end() - 64, buffer.end()));
        } else {
            EXPECT_EQ(r, ERR_ILLEGALINPUTBUFFER);
            EXPECT_EQ(st, SS_ILLEGALINPUTBUFFER);
            EXPECT_EQ(Bytes(buffer.size(), 0xA5), buffer);
        }
    }
}

// A page of JPEG strips whose later strips are laid out otherwise: a
// second frame (of 4000 lines) behind the DNL segment that ends their
// scan, or a frame without a height that a DNL segment after the scan
// gives. Each strip is the frame its header (or its DNL segment) reports,
// so the page gathered from them is the page of the plain strips, in
// either depth, with raw or JPEG output, and whether the strips join into
// one piece (same tables) or are decoded one by one into the page (each
// its own quality).
TEST_F(JpegCropExports, StripsWithASecondFrameOrADnlSegmentGatherAsTheFramesTheyReport)
{
    struct Case {
        int channels;
        bool jpegOut;
        bool ownTables;
    };
    for (const Case c : {Case{1, false, false}, Case{1, false, true}, Case{1, true, false}, Case{1, true, true},
                         Case{3, false, false}, Case{3, false, true}, Case{3, true, false}, Case{3, true, true}}) {
        SCOPED_TRACE(std::to_string(c.channels) + " channels" + (c.jpegOut ? ", JPEG output" : "") +
                     (c.ownTables ? ", tables of their own" : ""));
        const corpus::Image page = gradient(64, 48, c.channels);
        std::vector<Bytes> plain;
        for (int s = 0; s < 3; ++s) {
            const int quality = c.ownTables ? 85 - 5 * s : 85;
            plain.push_back(corpus::cjpeg(rows(page, 16 * s, 16), "-quality " + std::to_string(quality)));
        }
        auto crop = [&](const std::vector<Bytes> &strips) {
            NIDATA ni{};
            ni.Size = sizeof ni;
            ni.InImage.ScanType = 1;
            ni.InImage.ScanMode = c.channels == 1 ? 0x82 : 0x84;
            ni.InImage.BitsPerPixel = uint8_t(8 * c.channels);
            ni.InImage.SamplePerPixel = uint8_t(c.channels);
            ni.InImage.XRes = ni.InImage.YRes = 200;
            ni.InImage.CurPages = 1;
            ni.OutImage.OutMode = c.channels == 1 ? 2 : 4;
            ni.OutImage.AutoCrop = 0x05;
            ni.OutImage.ImageWidth = 64;
            ni.OutImage.ImageHeight = 48;
            if (c.jpegOut)
                askJpegOutput(ni);
            for (const Bytes &strip : strips)
                EXPECT_EQ(cropCall(JpegCropEx, strip.data(), ni, false, strip.size()).result, 0);
            Answer a = cropCall(JpegCropEx, nullptr, ni, true);
            EXPECT_EQ(a.result, 0);
            EXPECT_EQ(a.status, 0);
            EXPECT_EQ(a.lines, 48);
            EXPECT_EQ(ni.OutImage.InternalUse, 0);
            Bytes out = a.des == nullptr ? Bytes{}
                        : c.jpegOut      ? streamOf(a)
                                         : imageOf(a.des, 64, 48, c.channels).pixels;
            FreeMemory(a.des);
            return out;
        };
        const Bytes expected = crop(plain);
        ASSERT_FALSE(expected.empty());
        for (const char *plan : {"F16 S L16 F4000 S", "F0 S L16"}) {
            SCOPED_TRACE(plan);
            std::vector<Bytes> crafted{plain.front()};
            for (int s = 1; s < 3; ++s) {
                crafted.push_back(corpus::relayout(plain[size_t(s)], plan));
                ASSERT_FALSE(crafted.back().empty());
            }
            EXPECT_EQ(crop(crafted), expected);
        }
    }
}

// A JPEG strip whose image has scans after the first (a progressive one,
// or one coded component by component) is no strip the crop can gather:
// through every crop export, the call that brings it after a plain strip
// fails as a format the crop does not take, and the page is reset.
TEST_F(JpegCropExports, AStripOfSeveralScansIsRefusedAndResetsThePage)
{
    const corpus::Image page = gradient(64, 32, 3);
    const Bytes first = corpus::cjpeg(rows(page, 0, 16), "-quality 85");
    const std::pair<const char *, Bytes> strips[] = {
        {"progressive", corpus::cjpeg(rows(page, 16, 16), "-quality 85 -progressive")},
        {"a scan per component", corpus::cjpegByComponent(rows(page, 16, 16), "-quality 85")},
    };
    using Feed = long (*)(const Bytes &, NIDATA &, Answer &);
    const std::pair<const char *, Feed> exports[] = {
        {"JpegCropEx",
         [](const Bytes &s, NIDATA &ni, Answer &a) {
             return JpegCropEx(const_cast<uint8_t *>(s.data()), nullptr, &ni, nullptr, &a.size, &a.status, s.size(),
                               &a.lines);
         }},
        {"JpegCrop",
         [](const Bytes &s, NIDATA &ni, Answer &a) {
             return JpegCrop(const_cast<uint8_t *>(s.data()), nullptr, &ni, &a.size, &a.status, s.size(), &a.lines);
         }},
        {"JpegCropContEx",
         [](const Bytes &s, NIDATA &ni, Answer &a) {
             return JpegCropContEx(const_cast<uint8_t *>(s.data()), nullptr, &ni, nullptr, &a.size, &a.status, s.size(),
                                   nullptr, 0, 0, &a.lines);
         }},
    };
    for (const auto &[name, several] : strips) {
        ASSERT_FALSE(several.empty()) << name;
        for (const auto &[exportName, feed] : exports) {
            SCOPED_TRACE(std::string(name) + " through " + exportName);
            NIDATA ni{};
            ni.Size = sizeof ni;
            ni.InImage.ScanType = 1;
            ni.InImage.ScanMode = 0x84;
            ni.InImage.BitsPerPixel = 24;
            ni.InImage.SamplePerPixel = 3;
            ni.InImage.XRes = ni.InImage.YRes = 200;
            ni.InImage.CurPages = 1;
            ni.OutImage.OutMode = 4;
            ni.OutImage.AutoCrop = 0x05;
            ni.OutImage.ImageWidth = 64;
            ni.OutImage.ImageHeight = 32;
            Answer a;
            ASSERT_EQ(a.result = feed(first, ni, a), 0);
            const uint8_t id = ni.OutImage.InternalUse;
            ASSERT_NE(id, 0);
            a.result = feed(several, ni, a);
            EXPECT_EQ(a.result, ERR_NOTSUPPORT);
            EXPECT_EQ(a.status, SS_ILLEGALDATA);
            EXPECT_EQ(ni.OutImage.InternalUse, 0);
            EXPECT_EQ(jpgCropRecord(id)->pFirst, nullptr);
        }
    }
}

struct HandOutCase {
    const char *name;
    bool jpeg;
};

class FlatbedDocuments : public JpegCropExports, public ::testing::WithParamInterface<HandOutCase> {};

// The first output call of a flatbed page with several documents crops the
// page and reports the further documents; each later call hands out the
// next one, re-encoded when JPEG output is asked (a tiny document's stream
// is larger than its pixels).
TEST_P(FlatbedDocuments, AreHandedOutOnePerCall)
{
    const bool jpeg = GetParam().jpeg;
    const corpus::Image page = gradient(64, 48, 1);
    const corpus::Image second = gradient(40, 30, 1, 5), third = gradient(8, 8, 1, 9);
    enginedouble::config().left = 8;
    enginedouble::config().top = 4;
    enginedouble::config().width = 32;
    enginedouble::config().height = 20;
    enginedouble::config().status = 2; // two further documents
    enginedouble::queueDocument({40, 30, second.pixels});
    enginedouble::queueDocument({8, 8, third.pixels});
    NIDATA ni = rawRecord(2, 64, 48, 0);
    ni.OutImage.AutoCrop = 0x81;
    if (jpeg)
        askJpegOutput(ni);

    auto check = [&](const Answer &a, const corpus::Image &expected) {
        ASSERT_NE(a.des, nullptr);
        EXPECT_EQ(+ni.OutImage.ImageWidth, uint32_t(expected.width));
        EXPECT_EQ(+ni.OutImage.ImageHeight, uint32_t(expected.height));
        EXPECT_EQ(a.lines, expected.height);
        if (!jpeg) {
            EXPECT_EQ(a.size, 0u);
            EXPECT_EQ(imageOf(a.des, expected.width, expected.height, 1).pixels, expected.pixels);
            return;
        }
        EXPECT_NE(ni.OutImage.OutMode & 0x80, 0);
        const corpus::Image decoded = corpus::djpegAccurate(streamOf(a));
        ASSERT_EQ(decoded.width, expected.width);
        ASSERT_EQ(decoded.height, expected.height);
        EXPECT_GT(corpus::psnr(decoded, expected), 30.0);
    };

    const Answer first = cropCall(JpegCropEx, page.pixels.data(), ni, true);
    ASSERT_EQ(first.result, 0);
    EXPECT_EQ(first.status, 2);
    const uint8_t id = ni.OutImage.InternalUse;
    EXPECT_NE(id, 0);
    corpus::Image cropped{32, 20, 1, {}};
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 32; ++x)
            cropped.pixels.push_back(page.pixels[size_t(y + 4) * 64 + 8 + x]);
    check(first, cropped);
    FreeMemory(first.des);

    const Answer two = cropCall(JpegCropEx, nullptr, ni, true);
    ASSERT_EQ(two.result, 0);
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(ni.OutImage.InternalUse, id);
    check(two, second);
    FreeMemory(two.des);

    const Answer three = cropCall(JpegCropEx, nullptr, ni, true);
    ASSERT_EQ(three.result, 0);
    EXPECT_EQ(three.status, 0);
    check(three, third);
    FreeMemory(three.des);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    EXPECT_EQ(enginedouble::count("INT_GetMultipleImage"), 2);
    EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
}

// A flatbed crop that answers -1023 (two documents may have come out as
// one) in place of the count passes it on: the page stays for the
// documents still waiting, and is let go when none waits.
TEST_F(JpegCropExports, FlatbedJoinInDoubtIsPassedOnAndKeepsThePageOnlyWhileDocumentsWait)
{
    const corpus::Image page = gradient(64, 48, 1);
    const corpus::Image second = gradient(40, 30, 1, 5);
    enginedouble::config().left = 8;
    enginedouble::config().top = 4;
    enginedouble::config().width = 32;
    enginedouble::config().height = 20;
    enginedouble::config().status = SS_DOCUMENTLIST;
    for (const bool waiting : {true, false}) {
        SCOPED_TRACE(waiting ? "a document waits" : "none waits");
        if (waiting)
            enginedouble::queueDocument({40, 30, second.pixels});
        NIDATA ni = rawRecord(2, 64, 48, 0);
        ni.OutImage.AutoCrop = 0x81;
        const Answer first = cropCall(JpegCropEx, page.pixels.data(), ni, true);
        ASSERT_EQ(first.result, 0);
        EXPECT_EQ(first.status, SS_DOCUMENTLIST);
        FreeMemory(first.des);
        if (!waiting) {
            EXPECT_EQ(ni.OutImage.InternalUse, 0);
            continue;
        }
        const uint8_t id = ni.OutImage.InternalUse;
        EXPECT_NE(id, 0);
        const Answer two = cropCall(JpegCropEx, nullptr, ni, true);
        ASSERT_EQ(two.result, 0);
        EXPECT_EQ(two.status, 0);
        EXPECT_EQ(+ni.OutImage.ImageWidth, 40u);
        FreeMemory(two.des);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
    }
    EXPECT_EQ(enginedouble::count("INT_GetMultipleImage"), 1);
}

INSTANTIATE_TEST_SUITE_P(RawAndJpeg, FlatbedDocuments,
                         ::testing::Values(HandOutCase{"raw", false}, HandOutCase{"jpeg", true}),
                         [](const auto &info) { return std::string(info.param.name); });

// A document handed out into a caller's buffer is copied (or encoded)
// within its stated capacity, never past it.
TEST_F(JpegCropExports, FlatbedDocumentIntoACallersBuffer)
{
    const corpus::Image page = gradient(64, 48, 1);
    const corpus::Image doc = gradient(40, 30, 1, 5);
    struct Case {
        const char *name;
        bool jpeg;
        unsigned long capacity;
        long result;
    };
    constexpr unsigned long kRoom = 8192;
    for (const Case &c : {Case{"raw fits", false, 1200, 0}, Case{"raw one byte short", false, 1199, ERR_FAIL},
                          Case{"jpeg fits", true, kRoom, 0}, Case{"jpeg too small", true, 200, ERR_FAIL}}) {
        SCOPED_TRACE(c.name);
        enginedouble::reset();
        enginedouble::config().status = 1;
        enginedouble::queueDocument({40, 30, doc.pixels});
        NIDATA ni = rawRecord(2, 64, 48, 0);
        ni.OutImage.AutoCrop = 0x81;
        if (c.jpeg)
            askJpegOutput(ni);
        const Answer first = cropCall(JpegCropEx, page.pixels.data(), ni, true);
        FreeMemory(first.des);
        ASSERT_EQ(first.result, 0);
        ASSERT_EQ(first.status, 1);

        Bytes buffer(kRoom + 32, 0xA5);
        void *des = buffer.data();
        unsigned long size = c.capacity;
        long status = 7, lines = -1;
        const long r = JpegCropEx(nullptr, &des, &ni, nullptr, &size, &status, 0, &lines);
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(des, buffer.data());
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        const auto untouched = [&](size_t from) {
            return std::all_of(buffer.begin() + std::ptrdiff_t(from), buffer.end(),
                               [](uint8_t b) { return b == 0xA5; });
        };
        if (c.result != 0) {
            EXPECT_EQ(status, SS_PROCESSFAILED);
            EXPECT_TRUE(untouched(0));
            continue;
        }
        EXPECT_EQ(status, 0);
        EXPECT_EQ(lines, 30);
        if (!c.jpeg) {
            EXPECT_EQ(size, 0u);
            EXPECT_TRUE(std::equal(doc.pixels.begin(), doc.pixels.end(), buffer.begin()));
            EXPECT_TRUE(untouched(doc.pixels.size()));
            continue;
        }
        ASSERT_GT(size, 0u);
        ASSERT_LE(size, kRoom);
        EXPECT_TRUE(untouched(size));
        const corpus::Image decoded =
            corpus::djpegAccurate(Bytes(buffer.begin(), buffer.begin() + std::ptrdiff_t(size)));
        ASSERT_EQ(decoded.width, 40);
        ASSERT_EQ(decoded.height, 30);
        EXPECT_GT(corpus::psnr(decoded, doc), 30.0);
    }
}

// A 42-inch feeder page with a fixed size is cropped in two passes, the
// second under a crop id of its own; the page's counters follow it there
// and go with it when the page ends.
TEST_F(JpegCropExports, LongPageMovesToAnotherIdWithItsCounters)
{
    const int width = 600, height = 8800;
    corpus::Image page{width, height, 1, Bytes(size_t(width) * height, 255)};
    for (int y = 100; y < 8700; ++y)
        for (int x = 150; x < 450; ++x)
            page.pixels[size_t(y) * width + x] = uint8_t(30 + (x * 7 + y * 3) % 120);
    // Another page holds the lowest id while this one is fed, and leaves.
    const corpus::Image small = gradient(16, 16, 1);
    NIDATA other = rawRecord(2, 16, 16);
    ASSERT_EQ(cropCall(JpegCropEx, small.pixels.data(), other, false).result, 0);

    NIDATA ni{};
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 0x82;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.XRes = ni.InImage.YRes = 200;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = 2;
    ni.OutImage.AutoCrop = 0x05;
    ni.OutImage.ImageWidth = 160;
    ni.OutImage.ImageHeight = 8400;
    // Strips of different quality are kept as pieces of their own, which a
    // long page crops in two passes.
    for (int s = 0; s < 4; ++s) {
        const Bytes strip =
            corpus::cjpeg(rows(page, s * 2200, 2200), "-grayscale -quality " + std::to_string(90 - 5 * s));
        ASSERT_EQ(cropCall(JpegCropEx, strip.data(), ni, false, strip.size()).result, 0);
    }
    const uint8_t fedId = ni.OutImage.InternalUse;
    ASSERT_NE(fedId, other.OutImage.InternalUse);
    EXPECT_EQ(jpegCropCounters().stripsTaken[fedId], 4);
    ASSERT_EQ(resetCall(other).result, 0);

    // The whole page comes out in one call; the second pass ran under
    // another id, which the page then released with everything it held.
    const Answer a = cropCall(JpegCropEx, nullptr, ni, true);
    FreeMemory(a.des);
    ASSERT_EQ(a.result, 0);
    EXPECT_EQ(a.status, 0);
    EXPECT_EQ(a.lines, 8400);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 160u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 8400u);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    for (uint8_t id = 0; id <= kJpgCropMaxId; ++id) {
        EXPECT_EQ(jpegCropCounters().stripsTaken[id], 0) << int(id);
        EXPECT_EQ(jpegCropCounters().outputsGiven[id], 0) << int(id);
        EXPECT_EQ(jpgCropRecord(id) == nullptr || jpgCropRecord(id)->pFirst == nullptr, true) << int(id);
    }
}

// The continuous exports crop through the continuous engine entries and
// hand them the request; the ordinary export does neither.
TEST_F(JpegCropExports, ContinuousScansPassTheRequest)
{
    const corpus::Image page = gradient(64, 48, 1);
    const corpus::Image request = gradient(64, 16, 1, 3);
    enum Export {
        kCropEx,
        kCropContEx,
        kCropCont
    };
    for (const Export which : {kCropEx, kCropContEx, kCropCont}) {
        SCOPED_TRACE(int(which));
        enginedouble::reset();
        enginedouble::config().requestLines = 8;
        NIDATA ni = rawRecord(2, 64, 48);
        ni.OutImage.AutoCrop = 0x01;
        Answer a;
        void *src = const_cast<uint8_t *>(page.pixels.data());
        void *req = const_cast<uint8_t *>(request.pixels.data());
        if (which == kCropEx)
            a = cropCall(JpegCropEx, src, ni, true);
        else if (which == kCropContEx)
            a.result = JpegCropContEx(src, &a.des, &ni, nullptr, &a.size, &a.status, 0, req, 0, 16, &a.lines);
        else
            a.result = JpegCropCont(src, &a.des, &ni, &a.size, &a.status, 0, req, 0, 16, &a.lines);
        ASSERT_EQ(a.result, 0);
        EXPECT_EQ(a.status, 0);
        EXPECT_EQ(ni.OutImage.InternalUse, 0);
        FreeMemory(a.des);
        if (which == kCropEx) {
            EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
            EXPECT_EQ(enginedouble::count("INT_DeskewCropCont"), 0);
            continue;
        }
        EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 0);
        EXPECT_EQ(enginedouble::count("INT_DeskewCropCont"), 1);
        ASSERT_EQ(enginedouble::count("INT_GetDeskewCropContImage"), 1);
        for (const enginedouble::Call &c : enginedouble::calls()) {
            if (c.entry != "INT_GetDeskewCropContImage")
                continue;
            EXPECT_EQ(c.requestLines, 8);
            EXPECT_EQ(c.request, rows(request, 0, 8).pixels);
        }
    }
}

// At debug level 15 with image dumps on, every strip taken is written to
// the debug folder as JPEG, named by side and by the strip's number.
TEST_F(JpegCropExports, SourceDumps)
{
    const std::string folder = corpus::path("crop-dumps");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(SetDebugMode(0x4000000F, folder.c_str()), 0);
    const corpus::Image page = gradient(64, 32, 1);
    const Bytes stream = corpus::cjpeg(gradient(64, 16, 1), "-quality 90");

    NIDATA front = rawRecord(2, 64, 16);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), front, false).result, 0);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data() + 64 * 16, front, false).result, 0);
    NIDATA rear = rawRecord(2, 64, 16, 3);
    ASSERT_EQ(cropCall(JpegCropEx, page.pixels.data(), rear, false).result, 0);
    NIDATA cont = rawRecord(2, 64, 16);
    ASSERT_EQ(feedCont(page.pixels.data(), cont).result, 0);
    NIDATA jpegStrip = rawRecord(2, 64, 16, 2);
    jpegStrip.InImage.CurPages = 2; // an even page of a duplex scan: the rear side
    jpegStrip.InImage.ScanMode = 0x82;
    Answer j;
    j.result = JpegCropContEx(const_cast<uint8_t *>(stream.data()), nullptr, &jpegStrip, nullptr, &j.size, &j.status,
                              stream.size(), nullptr, 0, 0, &j.lines);
    ASSERT_EQ(j.result, 0);
    lv::setDebugWord(LV_DEBUG_TRACKING);

    auto dump = [&](const std::string &name) { return corpus::readFile(folder + "/" + name); };
    for (const std::string name :
         {"LVJpegCrop_0001(0001)_pSrc.jpg", "LVJpegCrop_0002(0001)_pSrc.jpg", "LVJpegCropCont_0001(0001)_pSrc.jpg"}) {
        SCOPED_TRACE(name);
        const corpus::Image decoded = corpus::djpegAccurate(dump(name));
        ASSERT_EQ(decoded.width, 64);
        ASSERT_EQ(decoded.height, 16);
        EXPECT_GT(corpus::psnr(decoded, rows(page, 0, 16)), 30.0);
    }
    const corpus::Image second = corpus::djpegAccurate(dump("LVJpegCrop_0001(0002)_pSrc.jpg"));
    ASSERT_EQ(second.height, 16);
    EXPECT_GT(corpus::psnr(second, rows(page, 16, 16)), 30.0);
    // A JPEG strip is written as it came.
    EXPECT_EQ(dump("LVJpegCropCont_0002(0001)_pSrc.jpg"), stream);
    for (NIDATA *ni : {&front, &rear})
        resetCall(*ni);
    for (NIDATA *ni : {&cont, &jpegStrip}) {
        Answer c;
        JpegCropContEx(nullptr, nullptr, ni, nullptr, &c.size, &c.status, 0, nullptr, 0, 0, &c.lines);
        EXPECT_EQ(ni->OutImage.InternalUse, 0);
    }
}

// The probe of the source at debug level 10 and above reads the last byte
// of the rows the record describes; a strip of no lines has none.
TEST_F(JpegCropExports, StripWithoutLinesIsNotProbed)
{
    const std::string folder = corpus::path("crop-probe");
    std::filesystem::create_directories(folder);
    ASSERT_EQ(SetDebugMode(10, folder.c_str()), 0);
    Bytes tiny(4, 0);
    NIDATA ni = rawRecord(2, 64, 0);
    ni.InImage.BytesPerLine = 128; // rows wider apart than they are long
    const Answer a = cropCall(JpegCropEx, tiny.data(), ni, false);
    NIDATA cont = rawRecord(2, 64, 16);
    cont.InImage.BytesPerLine = 128;
    Bytes strip(128 * 16, 0x40);
    Answer c;
    c.result =
        JpegCropContEx(strip.data(), nullptr, &cont, nullptr, &c.size, &c.status, 0, tiny.data(), 0, 0, &c.lines);
    lv::setDebugWord(LV_DEBUG_TRACKING);
    // The pipeline refuses a strip of no lines; the page is reset.
    EXPECT_EQ(a.result, ERR_BADVALUE);
    EXPECT_EQ(a.status, SS_ILLEGALDATA);
    EXPECT_EQ(ni.OutImage.InternalUse, 0);
    // A request of no lines is no request: the strip is taken.
    EXPECT_EQ(c.result, 0);
    EXPECT_NE(cont.OutImage.InternalUse, 0);
}

} // namespace
