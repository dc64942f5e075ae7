// The read facade: its checks and codes, the output formats, the centred
// placement with padding and the pad texture, and reads after real strips.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cropdeskew/detection/private_random.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/image_facade.h"
#include "cropdeskew/engine/read_image.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "synthetic_page.h"

namespace {

using lv::cdc::Placement;
using lv::cdc::ReadImageRequest;

// A read of a strip without infrared: depth, source and output orders, the
// strip's size, rows below it and line, and its resolution.
ReadImageRequest readRequest(long bits, long srcSeq, long dstSeq, long width, long height, long heightReq, long bpl,
                             long res)
{
    ReadImageRequest q;
    q.lSrcBitsPerPixel = bits;
    q.lSrcChannelSeq = srcSeq;
    q.lDstChannelSeq = dstSeq;
    q.lSrcWidth = width;
    q.lSrcHeight = height;
    q.lSrcHeightReq = heightReq;
    q.lSrcBytesPerLine = bpl;
    q.lXResolution = q.lYResolution = res;
    return q;
}

// An engine image whose every byte tells its line, column and channel.
std::vector<uint8_t> patterned(long w, long h, int ch, int64_t bpl)
{
    std::vector<uint8_t> v(size_t(bpl) * size_t(h), 0);
    for (long y = 0; y < h; ++y)
        for (long x = 0; x < w; ++x)
            for (int k = 0; k < ch; ++k)
                v[size_t(y * bpl + x * ch + k)] = uint8_t((y * 7 + x * 3 + k * 101) & 0xFF);
    return v;
}

uint8_t patternAt(long x, long y, int k) { return uint8_t((y * 7 + x * 3 + k * 101) & 0xFF); }

struct PlaceCase {
    long engineW, engineH, targetW, targetH;
    int channels;
    bool inPlace;
    long padLeft, cropLeft; // expected
};

// The worked sizes (900 x 1600 into 1000 x 1500; 900 x 900 into 800 x 1000),
// odd differences, gray and colour, separate buffers and in place.
TEST(ReadPlacement, CentredAcrossTopAlignedWithPad)
{
    const PlaceCase cases[] = {
        {900, 1600, 1000, 1500, 1, false, 50, 0},
        {900, 900, 800, 1000, 1, false, 0, 50},
        {900, 1600, 1000, 1500, 3, true, 50, 0},
        {900, 900, 800, 1000, 3, true, 0, 50},
        {7, 5, 10, 9, 4, true, 1, 0},
        {10, 6, 7, 3, 3, false, 0, 1},
        {12, 4, 12, 4, 3, true, 0, 0},
    };
    for (const PlaceCase &c : cases) {
        SCOPED_TRACE(testing::Message() << c.engineW << "x" << c.engineH << " -> " << c.targetW << "x" << c.targetH
                                        << ", " << c.channels << " channels" << (c.inPlace ? ", in place" : ""));
        const int ch = c.channels;
        const int64_t engineBpl = c.engineW * ch, targetBpl = c.targetW * ch;
        std::vector<uint8_t> engine = patterned(c.engineW, c.engineH, ch, engineBpl);
        const size_t room = size_t(std::max(engineBpl, targetBpl)) * size_t(std::max(c.engineH, c.targetH));
        std::vector<uint8_t> target(room, 0xEE);
        if (c.inPlace)
            std::copy(engine.begin(), engine.end(), target.begin());
        Placement p;
        p.engine = c.inPlace ? target.data() : engine.data();
        p.engineBpl = engineBpl;
        p.engineW = c.engineW;
        p.engineH = c.engineH;
        p.target = target.data();
        p.targetBpl = targetBpl;
        p.targetW = c.targetW;
        p.targetH = c.targetH;
        p.channels = ch;
        // Channel order B, G, R, fourth byte last.
        p.order[0] = 2, p.order[1] = 1, p.order[2] = 0, p.order[3] = 3;
        p.pad[0] = 10, p.pad[1] = 20, p.pad[2] = 30;
        ASSERT_TRUE(lv::cdc::placeCentred(p, 1));
        const uint8_t padPixel[4] = {ch == 1 ? uint8_t(10) : uint8_t(30), 20, 10, 0};
        const long copyW = std::min(c.engineW, c.targetW);
        long wrong = 0;
        for (long y = 0; y < c.targetH; ++y)
            for (long x = 0; x < c.targetW; ++x)
                for (int k = 0; k < ch; ++k) {
                    const uint8_t got = target[size_t(y * targetBpl + x * ch + k)];
                    const bool doc = y < c.engineH && x >= c.padLeft && x < c.padLeft + copyW;
                    const uint8_t want = doc ? patternAt(x - c.padLeft + c.cropLeft, y, k) : padPixel[k];
                    wrong += got != want ? 1 : 0;
                }
        EXPECT_EQ(wrong, 0);
    }
}

// With the texture on, each pad byte of R, G and B carries -6..+6 around the
// pad colour, clamped to a byte; the document and the fourth byte keep their
// values; the sequence is the call's own (seeded), never the process's.
TEST(ReadPlacement, PadTextureIsNoiseAroundThePadColour)
{
    struct Case {
        uint8_t pad;
        int lo, hi;
    } cases[] = {{250, 244, 255}, {3, 0, 9}, {128, 122, 134}};
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.pad));
        const long ew = 40, eh = 30, tw = 200, th = 130;
        const int ch = 4;
        std::vector<uint8_t> engine = patterned(ew, eh, ch, ew * ch);
        std::vector<uint8_t> target(size_t(tw * ch * th), 0);
        Placement p;
        p.engine = engine.data();
        p.engineBpl = ew * ch;
        p.engineW = ew;
        p.engineH = eh;
        p.target = target.data();
        p.targetBpl = tw * ch;
        p.targetW = tw;
        p.targetH = th;
        p.channels = ch;
        p.order[0] = 0, p.order[1] = 1, p.order[2] = 2, p.order[3] = 3;
        p.pad[0] = p.pad[1] = p.pad[2] = c.pad;
        p.texture = true;
        std::srand(4321);
        const int before = std::rand();
        std::srand(4321);
        ASSERT_TRUE(lv::cdc::placeCentred(p, 1));
        EXPECT_EQ(std::rand(), before) << "the process's generator was used";

        std::vector<long> seen(256, 0);
        long sum = 0, n = 0, fourth = 0, docWrong = 0;
        lv::cdc::PrivateRandom replay(1);
        long replayWrong = 0;
        const long shift = (tw - ew) / 2;
        for (long y = 0; y < th; ++y)
            for (long x = 0; x < tw; ++x) {
                const uint8_t *px = &target[size_t((y * tw + x) * ch)];
                if (y < eh && x >= shift && x < shift + ew) {
                    for (int k = 0; k < ch; ++k)
                        docWrong += px[k] != patternAt(x - shift, y, k) ? 1 : 0;
                    continue;
                }
                fourth += px[3] != 0 ? 1 : 0;
                for (int k = 0; k < 3; ++k) {
                    ++seen[px[k]];
                    sum += px[k] - c.pad;
                    ++n;
                }
            }
        // Exact values: the pad bytes in reading order (left pad, right pad
        // of each document line, then the lines below) with seed 1.
        for (long y = 0; y < th; ++y) {
            auto check = [&](long from, long to) {
                for (long x = from; x < to; ++x)
                    for (int k = 0; k < 3; ++k) {
                        const int v = std::clamp(c.pad + replay.next() % 13 - 6, 0, 255);
                        replayWrong += target[size_t((y * tw + x) * ch + k)] != v ? 1 : 0;
                    }
            };
            if (y < eh) {
                check(0, shift);
                check(shift + ew, tw);
            } else {
                check(0, tw);
            }
        }
        EXPECT_EQ(docWrong, 0);
        EXPECT_EQ(fourth, 0);
        EXPECT_EQ(replayWrong, 0);
        for (int v = 0; v < 256; ++v) {
            if (v < c.lo || v > c.hi)
                EXPECT_EQ(seen[size_t(v)], 0) << v;
            else
                EXPECT_GT(seen[size_t(v)], 0) << v;
        }
        if (c.pad == 128) { // uniform -6..+6: mean 0 (n is about 68 000)
            EXPECT_NEAR(double(sum) / double(n), 0.0, 0.1);
        }
    }
}

// The checks before the read-back, in their order, with their codes; all
// but the output format reset the engine (the page mark of side 0 shows it).
TEST(ReadFacade, ArgumentChecks)
{
    uint8_t line[64 * 3] = {};
    const uint8_t *rows[4] = {line, line, line, line};
    uint8_t irLine[64] = {};
    struct Case {
        const char *name;
        long lastW, lastH;
        bool nullDst, nullSrc, nullWidth;
        long bits, dstSeq, width, height, bpl, res;
        const uint8_t *ir;
        long irBpl;
        int fixed;
        long fixedW, fixedH;
        long result, status;
        bool resets;
    };
    const Case cases[] = {
        {"no strip yet", 0,   0, false, false, false, 24, 1, 64, 4, 192, 300, nullptr, 0, 0, 0, 0, ERR_BADVALUE,
         SS_ILLEGALDATA, true},
        {"null output pointer", 50,  40, true, false, false, 24, 1, 64, 4, 192, 300, nullptr, 0, 0, 0, 0, ERR_BADVALUE,
         SS_NULLPARAMETER,      true},
        {"null source",    50,  40, false, true, false, 24, 1, 64, 4, 192, 300, nullptr, 0, 0, 0, 0, ERR_BADVALUE,
         SS_NULLPARAMETER, true},
        {"null width",     50,  40, false, false, true, 24, 1, 64, 4, 192, 300, nullptr, 0, 0, 0, 0, ERR_BADVALUE,
         SS_NULLPARAMETER, true},
        {"16 bits",          50,  40, false, false, false, 16, 1, 64, 4, 192, 300, nullptr, 0, 0, 0, 0, ERR_NOTSUPPORT,
         SS_MODEUNSUPPORTED, true},
        {"no width", 50, 40, false, false,        false,          24,  1, 0, 4, 192, 300, nullptr,
         0,          0,  0,  0,     ERR_BADVALUE, SS_ILLEGALDATA, true},
        {"short lines",  50,  40, false, false, false, 24, 1, 64, 4, 191, 300, nullptr, 0, 0, 0, 0, ERR_BADVALUE,
         SS_ILLEGALDATA, true},
        {"no resolution", 50,  40, false, false, false, 24, 1, 64, 4, 192, 0, nullptr, 0, 0, 0, 0, ERR_BADVALUE,
         SS_ILLEGALDATA,  true},
        {"infrared lines without image",
         50,
         40,
         false,
         false,
         false,
         24,
         1,
         64,
         4,
         192,
         300,
         nullptr,
         64,
         0,
         0,
         0,
         ERR_BADVALUE,
         SS_ILLEGALDATA,
         true},
        {"infrared image with short lines",
         50,
         40,
         false,
         false,
         false,
         24,
         1,
         64,
         4,
         192,
         300,
         irLine,
         63,
         0,
         0,
         0,
         ERR_BADVALUE,
         SS_ILLEGALDATA,
         true},
        {"fixed size without width",
         50,
         40,
         false,
         false,
         false,
         24,
         1,
         64,
         4,
         192,
         300,
         nullptr,
         0,
         1,
         0,
         100,
         ERR_BADVALUE,
         SS_ILLEGALDATA,
         true},
        {"gray read as colour",
         50,
         40,
         false,
         false,
         false,
         8,
         3,
         64,
         4,
         64,
         300,
         nullptr,
         0,
         0,
         0,
         0,
         ERR_NOTSUPPORT,
         SS_MODEUNSUPPORTED,
         false},
        {"colour order 6",   50,   40, false, false, false, 24, 6, 64, 4, 192, 300, nullptr, 0, 0, 0, 0, ERR_NOTSUPPORT,
         SS_MODEUNSUPPORTED, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        cdcResetCDC();
        cdcSetLastOutputSize(0, c.lastW, c.lastH);
        cdcSetLastOutputSize(1, c.lastW, c.lastH);
        cdcMarkPageInProgress(0);
        cdcSetPageMode(1);
        cdcSetSwitchBgMode(1);
        uint8_t *dst = nullptr;
        long docType = 9, width = c.fixedW, height = c.fixedH, status = 1;
        ReadImageRequest q = readRequest(c.bits, 1, c.dstSeq, c.width, c.height, 0, c.bpl, c.res);
        q.pIRSrc = c.ir;
        q.lIRSrcBytesPerLine = c.irBpl;
        q.nDoFixedSizeCrop = c.fixed;
        const long r = cdcReadImage_2D(c.nullSrc ? nullptr : rows, nullptr, q,
                                       {c.nullDst ? nullptr : &dst, nullptr, &docType,
                                        c.nullWidth ? nullptr : &width, &height, &status});
        EXPECT_EQ(r, c.result);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(dst, nullptr);
        EXPECT_EQ(height, 0);
        EXPECT_EQ(docType, 0);
        EXPECT_EQ(cdcIsPageInProgress(0), c.resets ? 0 : 1);
        EXPECT_EQ(cdcGetPageMode(), 0);
        EXPECT_EQ(cdcGetSwitchBgMode(), 0);
    }
    // Without a status pointer nothing is written and the modes stay.
    cdcSetLastOutputSize(0, 50, 40);
    cdcSetLastOutputSize(1, 50, 40);
    cdcSetPageMode(1);
    uint8_t *dst = nullptr;
    long width = 7, height = 7;
    EXPECT_EQ(cdcReadImage_2D(rows, nullptr, readRequest(24, 1, 1, 64, 4, 0, 192, 300),
                              {&dst, nullptr, nullptr, &width, &height, nullptr}),
              ERR_BADVALUE);
    EXPECT_EQ(width, 7);
    EXPECT_EQ(cdcGetPageMode(), 1);
    // The flat twin refuses a strip it cannot address.
    long status = 1;
    EXPECT_EQ(cdcReadImage(nullptr, nullptr, readRequest(24, 1, 1, 64, 4, 0, 192, 300),
                           {&dst, nullptr, nullptr, &width, &height, &status}),
              ERR_BADVALUE);
    EXPECT_EQ(status, SS_NULLPARAMETER);
    cdcResetCDC();
}

// Order 5 keeps blue in a fourth byte: a three-byte source with it is
// refused with the code of an unsupported source order, before a line is
// read (each line is an exact-size block, so a read past a pixel shows).
TEST(ReadFacade, RefusesASourceOrderOutsideThePixel)
{
    std::vector<std::vector<uint8_t>> lines(4, std::vector<uint8_t>(64 * 3, 90));
    const uint8_t *rows[4] = {lines[0].data(), lines[1].data(), lines[2].data(), lines[3].data()};
    for (const long dstSeq : {1L, 2L, 5L}) {
        SCOPED_TRACE(dstSeq);
        cdcResetCDC();
        cdcSetLastOutputSize(0, 50, 40);
        cdcSetLastOutputSize(1, 50, 40);
        uint8_t *dst = nullptr;
        long docType = 9, width = 0, height = 0, status = 1;
        ReadImageRequest q = readRequest(24, 5, dstSeq, 64, 4, 0, 192, 300);
        EXPECT_EQ(cdcReadImage_2D(rows, nullptr, q, {&dst, nullptr, &docType, &width, &height, &status}),
                  ERR_NOTSUPPORT);
        EXPECT_EQ(status, SS_FUNCTIONUNSPPORTED);
        EXPECT_EQ(dst, nullptr);
        EXPECT_EQ(height, 0);
    }
    cdcResetCDC();
}

// A real strip: a small document on a dark backing, read through the facade.
struct Strip {
    croppage::Page page;
    std::vector<const uint8_t *> rows;
    long engineW = 0, engineH = 0;
};

Strip runStrip(uint8_t fillR, uint8_t fillG, uint8_t fillB)
{
    Strip s;
    croppage::PageDesign d;
    d.dpi = 200;
    d.docW = 2.5;
    d.docH = 2.0;
    d.angle = 1.5;
    d.background = 30;
    s.page = croppage::makePage(d);
    lv::cdc::SourceView src;
    src.strip = s.page.pixels.data();
    src.bytesPerLine = int64_t(s.page.width) * 3;
    src.width = s.page.width;
    src.height = s.page.height;
    src.channels = 3;
    src.order[0] = 0, src.order[1] = 1, src.order[2] = 2;
    lv::cdc::StripParams p;
    p.xres = p.yres = 200;
    p.fill[0] = fillR, p.fill[1] = fillG, p.fill[2] = fillB;
    p.padColorMode = 1; // the pad is the fill given, not the measured backing
    lv::cdc::StripResult r;
    const int code = lv::cdc::LVCropDeskewCont(src, p, &r);
    EXPECT_EQ(code, 1);
    cdcSetLastOutputSize(0, r.width, r.height);
    s.engineW = r.width;
    s.engineH = r.height;
    for (int y = 0; y < s.page.height; ++y)
        s.rows.push_back(s.page.pixels.data() + size_t(y) * s.page.width * 3);
    return s;
}

struct Read {
    long result = 0, status = 0, width = 0, height = 0;
    std::vector<uint8_t> px;
};

Read readStrip(const Strip &s, long dstSeq, int fixed, long w, long h, uint8_t *given = nullptr)
{
    Read out;
    uint8_t *dst = given;
    long docType = 9, status = 1;
    out.width = w;
    out.height = h;
    ReadImageRequest q = readRequest(24, 1, dstSeq, s.page.width, s.page.height, 0, s.page.width * 3, 200);
    q.nDoFixedSizeCrop = fixed;
    out.result = cdcReadImage_2D(s.rows.data(), nullptr, q, {&dst, nullptr, &docType, &out.width, &out.height, &status});
    out.status = status;
    EXPECT_EQ(docType, 0);
    if (dst != nullptr) {
        const size_t bytes = size_t(out.width) * size_t(out.height) * size_t(lv::cdc::destinationBits(24, dstSeq) / 8);
        out.px.assign(dst, dst + bytes);
        if (given == nullptr)
            FreeMemory(dst);
    }
    return out;
}

// The output format follows the destination order: 24 bits for 1 and 3, 32
// for 2, 4 and 5 (fourth byte 0); the document's pixels agree between the
// formats.
TEST(ReadFacade, OutputFormatsAfterAStrip)
{
    cdcResetCDC();
    const Strip base = runStrip(255, 255, 255);
    const Read rgb = readStrip(base, 1, 0, 0, 0);
    ASSERT_EQ(rgb.result, LV_OK);
    EXPECT_EQ(rgb.status, SS_OK);
    EXPECT_EQ(rgb.width, base.engineW);
    EXPECT_EQ(rgb.height, base.engineH);
    struct Case {
        long seq;
        int channels;
        int r, g, b; // byte positions
    } cases[] = {{3, 3, 2, 1, 0}, {2, 4, 0, 1, 2}, {4, 4, 2, 1, 0}, {5, 4, 1, 2, 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.seq);
        cdcResetCDC();
        const Strip s = runStrip(255, 255, 255);
        const Read o = readStrip(s, c.seq, 0, 0, 0);
        ASSERT_EQ(o.result, LV_OK);
        ASSERT_EQ(o.width, rgb.width);
        ASSERT_EQ(o.height, rgb.height);
        long wrong = 0;
        for (size_t i = 0; i < size_t(o.width) * size_t(o.height); ++i) {
            const uint8_t *want = &rgb.px[i * 3];
            const uint8_t *got = &o.px[i * size_t(c.channels)];
            wrong += got[c.r] != want[0] || got[c.g] != want[1] || got[c.b] != want[2] ? 1 : 0;
            if (c.channels == 4)
                wrong += got[6 - c.r - c.g - c.b] != 0 ? 1 : 0;
        }
        EXPECT_EQ(wrong, 0);
    }
    cdcResetCDC();
}

// Fixed sizes around the engine's image: a wider and taller one pads left,
// right and below with the strip's fill colour; a smaller one keeps the
// middle columns and the top lines; the caller's own buffer or one
// allocated for the caller.
TEST(ReadFacade, FixedSizePlacesTheImageCentred)
{
    cdcResetCDC();
    const Strip ref = runStrip(40, 160, 220);
    const Read whole = readStrip(ref, 1, 0, 0, 0);
    ASSERT_EQ(whole.result, LV_OK);
    struct Case {
        long dw, dh; // target minus engine size
        bool given;
    } cases[] = {{100, 60, false}, {101, 1, true}, {-60, -40, false}, {-31, 20, true}, {0, 0, true}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.dw << ", " << c.dh << (c.given ? ", caller's buffer" : ""));
        cdcResetCDC();
        const Strip s = runStrip(40, 160, 220);
        const long tw = s.engineW + c.dw, th = s.engineH + c.dh;
        std::vector<uint8_t> mine(size_t(tw * th * 3), 0x5A);
        const Read o = readStrip(s, 1, 1, tw, th, c.given ? mine.data() : nullptr);
        ASSERT_EQ(o.result, LV_OK);
        EXPECT_EQ(o.width, tw);
        EXPECT_EQ(o.height, th);
        long lastW = 0, lastH = 0;
        cdcGetLastOutputSize(0, &lastW, &lastH);
        EXPECT_EQ(lastW, s.engineW);
        EXPECT_EQ(lastH, s.engineH);
        const long shift = std::max(0L, c.dw / 2), crop = std::max(0L, -c.dw) / 2;
        long wrong = 0;
        for (long y = 0; y < th; ++y)
            for (long x = 0; x < tw; ++x) {
                const uint8_t *got = &o.px[size_t((y * tw + x) * 3)];
                const long ex = x - shift + crop;
                uint8_t want[3] = {40, 160, 220};
                if (y < s.engineH && ex >= 0 && ex < s.engineW && x >= shift && x < shift + s.engineW)
                    std::memcpy(want, &whole.px[size_t((y * s.engineW + ex) * 3)], 3);
                wrong += std::memcmp(got, want, 3) != 0 ? 1 : 0;
            }
        EXPECT_EQ(wrong, 0);
    }
    cdcResetCDC();
}

// A read without its strip fails in the read-back: the buffer allocated for
// the caller goes back, the delivered and the engine's size become 0, the
// engine is reset. The flat twin reads the same strip, without the bottom
// lines when their buffer is missing.
TEST(ReadFacade, FailedReadAndFlatTwin)
{
    cdcResetCDC();
    const Strip s = runStrip(255, 255, 255);
    const Read first = readStrip(s, 1, 0, 0, 0);
    ASSERT_EQ(first.result, LV_OK);
    cdcMarkPageInProgress(0);
    uint8_t *dst = nullptr;
    long docType = 9, width = 0, height = 0, status = 1;
    EXPECT_EQ(cdcReadImage_2D(s.rows.data(), nullptr,
                              readRequest(24, 1, 1, s.page.width, s.page.height, 0, s.page.width * 3, 200),
                              {&dst, nullptr, &docType, &width, &height, &status}),
              ERR_UNKNOWN);
    EXPECT_EQ(status, SS_ILLEGALDATA);
    EXPECT_EQ(dst, nullptr);
    EXPECT_EQ(width, 0);
    EXPECT_EQ(height, 0);
    long lastW = 1, lastH = 1;
    cdcGetLastOutputSize(0, &lastW, &lastH);
    EXPECT_EQ(lastW, 0);
    EXPECT_EQ(lastH, 0);
    EXPECT_EQ(cdcIsPageInProgress(0), 0);

    cdcResetCDC();
    const Strip again = runStrip(255, 255, 255);
    status = 1;
    EXPECT_EQ(cdcReadImage(again.page.pixels.data(), nullptr,
                           readRequest(24, 1, 1, again.page.width, again.page.height, 20, again.page.width * 3, 200),
                           {&dst, nullptr, &docType, &width, &height, &status}),
              LV_OK);
    ASSERT_NE(dst, nullptr);
    EXPECT_EQ(status, SS_OK);
    ASSERT_EQ(width, first.width);
    ASSERT_EQ(height, first.height);
    EXPECT_EQ(std::memcmp(dst, first.px.data(), first.px.size()), 0);
    FreeMemory(dst);
    cdcResetCDC();
}

} // namespace
