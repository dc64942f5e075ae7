// Tests of the streaming page crop: raw and JPEG input and output, the
// document area, fixed-size canvases, caller buffers and failures.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "JPGHost.h"
#include "JPGRIDiruCrop.h"
#include "JPGTestCorpus.h"
#include "JPGTestHost.h"
#include "frame/byte_order.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A white page with a textured document at [x0, x1) x [y0, y1).
corpus::Image documentPage(int width, int height, int channels, int x0, int y0, int x1, int y1)
{
    // Texture values lie between 30 and 149, well apart from the paper's 255. At x = 80, y = 100,
    // c = 0 the sum 560 + 300 = 860 leaves 20 modulo 120, so the byte is 50.
    corpus::Image page{width, height, channels, Bytes(size_t(width) * height * channels, 255)};
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x)
            for (int c = 0; c < channels; ++c)
                page.pixels[(size_t(y) * width + x) * channels + c] = uint8_t(30 + (x * 7 + y * 3 + c * 50) % 120);
    return page;
}

// Where a cut of `w` x `h` pixels lies in the source: the offset, at most
// `slack` before (x0, y0), whose rows all match; -1 when none does.
std::pair<int, int> findCut(const uint8_t *out, int64_t stride, int w, int h, const corpus::Image &src, int x0, int y0,
                            int slack)
{
    const size_t ch = size_t(src.channels);
    // Offsets are used unchecked, so x0 and y0 must be at least `slack` and the window must end
    // inside `src`. Rows are tried from the top and the first match wins. Moving by up to 3 pixels
    // each way changes the texture sum by 7 * dx + 3 * dy, which is 0 modulo 120 only for no move,
    // so two offsets within that slack can't both match the texture.
    for (int oy = y0 - slack; oy <= y0; ++oy)
        for (int ox = x0 - slack; ox <= x0; ++ox) {
            bool all = true;
            // Rows of the cut are `stride` apart but only `w` pixels of each are compared, so
            // bytes after the last pixel of a row don't count.
            for (int y = 0; y < h && all; ++y)
                all = std::memcmp(out + y * stride, &src.pixels[(size_t(y + oy) * size_t(src.width) + size_t(ox)) * ch],
                                  size_t(w) * ch) == 0;
            if (all)
                return {ox, oy};
        }
    return {-1, -1};
}

struct Result {
    int64_t result = 0, status = 0, width = 0, height = 0, stride = 0;
    uint64_t size = 0;
    uint8_t *out = nullptr;
    // Raw output leaves `size` at 0, and its length is then stride * height; JPEG output states
    // the stream length in `size` and has a stride of 0.
    Bytes bytes() const { return Bytes(out, out + (size != 0 ? size : uint64_t(stride * height))); }
};

// The defaults describe an 8-bit gray page at 100 dpi, raw in and raw out, with neither crop nor
// fixed size. A test sets only what it varies.
struct Call {
    int64_t crop = 0, fixed = 0, jpegIn = 0, jpegOut = 0, quality = 0x1A, outSeq = 0;
    int64_t fixedW = 0, fixedH = 0, fixedStride = 1;
    int64_t pad[3] = {0, 0, 0};
    int64_t bits = 8, seq = 0, res = 100;
};

// Runs the crop with a `Call` and keeps the buffers that the library allocated for the results. A
// `Result` therefore stays readable until the test ends, and no test frees one itself.
class StreamingCrop : public ::testing::Test {
protected:
    static void SetUpTestSuite() { jpgInitialize(); }
    void TearDown() override
    {
        // Freeing here rather than in the tests also covers a failed ASSERT, which leaves the test
        // body early.
        for (uint8_t *p : owned_)
            jpgHostFree(p);
        // The allocation limit is global to the process; left set, it would make the next test's
        // allocations fail.
        jpgtesthost::gFailAllocationsAfter = -1;
        EXPECT_EQ(jpgtesthost::gInternalBuffersLive, 0);
    }
    // With `dest` null the library allocates the output and the fixture frees it. Otherwise `dest`
    // is the caller's and `capacity` its size in bytes.
    Result run(const Call &c, const uint8_t *src, uint64_t srcSize, int width, int height, uint8_t *dest = nullptr,
               uint64_t capacity = 0)
    {
        Result r;
        r.out = dest;
        // Size, width, height and stride are read as well as written by the crop: capacity and
        // fixed size go in, the real values come out.
        r.size = capacity;
        r.width = c.fixedW;
        r.height = c.fixedH;
        r.stride = c.fixedStride;
        // Source rows are packed without padding: 90 pixels of 24 bits make 270 bytes.
        const int64_t stride = width * c.bits / 8;
        JpgPageCropRequest q;
        q.mode = {1, c.crop != 0, c.fixed != 0, c.jpegIn != 0, c.jpegOut != 0, c.quality, c.outSeq, c.pad};
        q.source = {src, srcSize, c.bits, c.seq, width, height, stride, c.res, c.res};
        q.output = {&r.out, &r.size, &r.width, &r.height, &r.stride, &r.status};
        r.result = JPGRIDiruCrop(q);
        // A caller's own buffer must not be recorded, or TearDown would free memory that belongs
        // to a vector.
        if (dest == nullptr && r.out != nullptr)
            owned_.push_back(r.out);
        return r;
    }
    std::vector<uint8_t *> owned_;
};

TEST_F(StreamingCrop, WithoutCropTheOutputIsTheInputInTheOutputOrder)
{
    const corpus::Image page = corpus::makePage(90, 300, 3);
    Call c;
    c.bits = 24;
    c.seq = 1;
    c.outSeq = 3; // BGR
    const Result r = run(c, page.pixels.data(), 0, 90, 300);
    ASSERT_EQ(r.result, LV_OK);
    EXPECT_EQ(r.width, 90);
    EXPECT_EQ(r.height, 300);
    EXPECT_EQ(r.stride, 270);
    EXPECT_EQ(r.size, 0u);
    // One flat loop over the pixels is enough because the stride of 270 is exactly 90 * 3, so no
    // row carries padding.
    for (size_t i = 0; i < page.pixels.size(); i += 3) {
        ASSERT_EQ(r.out[i], page.pixels[i + 2]) << i;
        ASSERT_EQ(r.out[i + 2], page.pixels[i]) << i;
    }
}

// The document area is found and cut (the search window may widen it by a
// few lines and columns); the cut is one window of the source rows, so a
// crop top that is not a multiple of 128 starts exactly at its line and no
// line is repeated or lost, for raw and for JPEG input.
TEST_F(StreamingCrop, CutsToTheDocumentArea)
{
    const corpus::Image page = documentPage(400, 600, 1, 80, 100, 320, 500);
    const Bytes stream = jpgtest::withDensity(corpus::cjpeg(page, "-grayscale -quality 95"), 1, 100, 100);
    // JPEG is lossy, so the cut from the stream can't equal the page itself. It is compared byte
    // for byte with what djpeg makes of the same stream.
    const corpus::Image decoded = corpus::djpeg(stream);
    for (int jpegIn = 0; jpegIn < 2; ++jpegIn) {
        SCOPED_TRACE(jpegIn);
        Call c;
        c.crop = 1;
        c.jpegIn = jpegIn;
        const Result r =
            jpegIn ? run(c, stream.data(), stream.size(), 400, 600) : run(c, page.pixels.data(), 0, 400, 600);
        ASSERT_EQ(r.result, LV_OK);
        ASSERT_GE(r.width, 240);
        // The document is 240 x 400; up to 3 extra pixels on each of two sides give 246 and 406,
        // the same slack that findCut gets below.
        ASSERT_LE(r.width, 246);
        ASSERT_GE(r.height, 400);
        ASSERT_LE(r.height, 406);
        const corpus::Image &source = jpegIn ? decoded : page;
        const auto [ox, oy] = findCut(r.out, r.stride, int(r.width), int(r.height), source, 80, 100, 3);
        // Also fails for the -1 of a cut that was not found. As findCut never returns an offset
        // beyond (80, 100), the two checks on the far edges then show that the whole document is
        // inside the cut.
        ASSERT_GE(ox, 77);
        EXPECT_GE(ox + r.width, 320);
        EXPECT_GE(oy + r.height, 500);
    }
}

// Fixed sizes against the area the crop finds (about 240 x 400 at (80, 100)): larger sizes centre it at the
// top on the pad colour, smaller ones cut equally left and right (an odd
// excess leaves the extra column to the right cut) and at the bottom.
TEST_F(StreamingCrop, FixedSizeCanvas)
{
    const corpus::Image page = documentPage(400, 600, 3, 80, 100, 320, 500);
    Call plain;
    plain.crop = 1;
    plain.bits = 24;
    plain.seq = 1;
    // The area found may be slightly larger than the document, so it is measured first and the
    // cases below are stated relative to it.
    const Result area = run(plain, page.pixels.data(), 0, 400, 600);
    ASSERT_EQ(area.result, LV_OK);
    const auto [aLeft, aTop] = findCut(area.out, area.stride, int(area.width), int(area.height), page, 80, 100, 3);
    ASSERT_GE(aLeft, 0);
    const int64_t aw = area.width, ah = area.height;
    // `placeLeft` is the canvas column where the image starts and `srcLeft` the page column shown
    // there; `imageW` and `imageH` are the extent of the image on the canvas. Everything outside
    // it must be pad.
    struct Case {
        int64_t w, h;
        int64_t placeLeft, srcLeft, imageW, imageH;
    };
    // For an area 240 wide, a canvas of 301 has 61 spare columns: 30 of pad on the left and 31 on
    // the right. A canvas of 199 drops 41 columns, 20 on the left, so the first column shown is
    // aLeft + 20.
    const Case cases[] = {
        {aw + 60, ah + 50, 30, aLeft, aw, ah},                 // wider and taller: centred at the top
        {aw + 61, ah - 1, 30, aLeft, aw, ah - 1},              // odd margin rounds down; one line cut
        {aw - 40, ah - 100, 0, aLeft + 20, aw - 40, ah - 100}, // narrower and shorter
        {aw - 41, ah, 0, aLeft + 20, aw - 41, ah},             // odd excess: 20 left, 21 right
    };
    for (int outSeq : {0, 1, 2}) {
        for (const Case &k : cases) {
            SCOPED_TRACE(std::to_string(k.w) + "x" + std::to_string(k.h) + " seq " + std::to_string(outSeq));
            Call c;
            c.crop = 1;
            c.fixed = 1;
            c.bits = 24;
            c.seq = 1;
            c.outSeq = outSeq;
            c.fixedW = k.w;
            c.fixedH = k.h;
            c.fixedStride = k.w * 3;
            c.pad[0] = 10;
            c.pad[1] = 20;
            c.pad[2] = 30;
            const Result r = run(c, page.pixels.data(), 0, 400, 600);
            ASSERT_EQ(r.result, LV_OK);
            ASSERT_EQ(r.width, k.w);
            ASSERT_EQ(r.height, k.h);
            const int ch = outSeq == 2 ? 4 : 3;
            // The stride passed in was 3 bytes a pixel; for outSeq 2 it must come back as 4 bytes
            // a pixel.
            ASSERT_EQ(r.stride, k.w * ch);
            for (int64_t y = 0; y < k.h; ++y)
                for (int64_t x = 0; x < k.w; ++x) {
                    const uint8_t *px = r.out + y * r.stride + x * ch;
                    const bool image = y < k.imageH && x >= k.placeLeft && x < k.placeLeft + k.imageW;
                    const uint8_t *want =
                        image ? &page.pixels[(size_t(y + aTop) * 400 + size_t(k.srcLeft + x - k.placeLeft)) * 3]
                              : nullptr;
                    const uint8_t pad[3] = {10, 20, 30};
                    for (int col = 0; col < 3; ++col)
                        ASSERT_EQ(px[col], image ? want[col] : pad[col]) << x << "," << y;
                    // The pad has three colour values only, so the fourth byte of a pad pixel is
                    // 0.
                    if (ch == 4 && !image) {
                        ASSERT_EQ(px[3], 0);
                    }
                }
        }
    }
    // Gray: the pad is the luminance of the three pad values, rounded.
    const corpus::Image gray = documentPage(100, 100, 1, 0, 0, 100, 100);
    Call c;
    c.fixed = 1;
    c.fixedW = 120;
    c.fixedH = 100;
    c.fixedStride = 120;
    c.pad[0] = 200;
    c.pad[1] = 100;
    c.pad[2] = 50;
    const Result r = run(c, gray.pixels.data(), 0, 100, 100);
    ASSERT_EQ(r.result, LV_OK);
    // 59.8 + 58.7 + 5.7 = 124.2, and with the 0.5 for rounding the byte is 124. The first pixel is
    // pad because the 100 columns are centred in 120, which leaves 10 on each side.
    EXPECT_EQ(r.out[0], uint8_t(0.299 * 200 + 0.587 * 100 + 0.114 * 50 + 0.5));
}

// JPEG output: one restart interval per 128-line group, none at 128 lines
// or fewer; djpeg reads the page back close to the source.
TEST_F(StreamingCrop, JpegOutputIsJoinedFrom128LineGroups)
{
    struct Case {
        int height, restarts;
    };
    // 300 lines make groups of 128, 128 and 44, and a restart marker stands between neighbours,
    // hence 2.
    for (const Case k : {Case{300, 2}, Case{128, 0}, Case{100, 0}}) {
        SCOPED_TRACE(k.height);
        const corpus::Image page = corpus::makePage(160, k.height, 3);
        Call c;
        c.bits = 24;
        c.seq = 1;
        c.jpegOut = 1;
        c.quality = 0x3E;
        const Result r = run(c, page.pixels.data(), 0, 160, k.height);
        ASSERT_EQ(r.result, LV_OK);
        ASSERT_GT(r.size, 0u);
        EXPECT_EQ(r.stride, 0);
        const Bytes s = r.bytes();
        int rst = 0;
        // Starts behind the two-byte SOI and steps from segment to segment up to SOS (0xDA). A
        // segment's length counts its own two bytes but not the marker's, hence the extra 2.
        size_t pos = 2;
        while (pos + 4 < s.size() && s[pos + 1] != 0xDA)
            pos += 2 + jpgGetWord(&s[pos + 2]);
        // In entropy-coded data a 0xFF byte is followed by a stuffed 0, so 0xFF with D0 to D7 can
        // only be a restart marker. Counting starts at SOS so that table bytes in the header can't
        // be mistaken for one.
        for (; pos + 1 < s.size(); ++pos)
            if (s[pos] == 0xFF && s[pos + 1] >= 0xD0 && s[pos + 1] <= 0xD7)
                ++rst;
        EXPECT_EQ(rst, k.restarts);
        EXPECT_TRUE(jpgtest::djpegStrict(s));
        const corpus::Image back = corpus::djpeg(s);
        ASSERT_EQ(back.height, k.height);
        const double own = corpus::psnr(back, page);
        // What PSNR is reachable depends on the page, so the limit is relative: at most 3 dB below
        // cjpeg on the same page.
        const double reference = corpus::psnr(corpus::djpeg(corpus::cjpeg(page, "-quality 95 -sample 2x2")), page);
        std::printf("%d lines: PSNR %.2f dB, cjpeg -quality 95 %.2f dB\n", k.height, own, reference);
        EXPECT_GT(own, reference - 3.0);
    }
}

// A fixed size taller than the page with JPEG output: pad groups follow.
TEST_F(StreamingCrop, JpegOutputPadsAFixedSize)
{
    const corpus::Image page = corpus::makePage(64, 100, 1);
    Call c;
    c.jpegOut = 1;
    c.fixed = 1;
    c.fixedW = 96;
    // The first group of 128 lines holds the page's 100 lines and 28 of pad; the lines from 128 on
    // are pad alone.
    c.fixedH = 300;
    c.fixedStride = 96;
    c.pad[0] = c.pad[1] = c.pad[2] = 255;
    const Result r = run(c, page.pixels.data(), 0, 64, 100);
    ASSERT_EQ(r.result, LV_OK);
    const corpus::Image back = corpus::djpeg(r.bytes());
    ASSERT_EQ(back.width, 96);
    ASSERT_EQ(back.height, 300);
    // JPEG may move the white a little, so 250 is accepted for 255. Both samples lie in 8 x 8
    // blocks that hold only pad, away from ringing at the image's edge.
    EXPECT_GE(back.pixels[size_t(250) * 96 + 50], 250); // pad
    EXPECT_GE(back.pixels[size_t(50) * 96 + 2], 250);   // left margin of 16
}

// A raw page's size is known from its dimensions, so a short buffer is refused with nothing
// written. The length of a JPEG stream depends on its content, and running out of room there is
// reported as a failed process instead.
TEST_F(StreamingCrop, CallerBuffersAreNeverWrittenPast)
{
    const corpus::Image page = corpus::makePage(64, 64, 1);
    // The 16 bytes behind the page's 4096 are a guard: the exact capacity must be enough and the
    // first guard byte must keep 0xAB.
    Bytes dest(64 * 64 + 16, 0xAB);
    Call c;
    Result r = run(c, page.pixels.data(), 0, 64, 64, dest.data(), 64 * 63);
    EXPECT_EQ(r.result, ERR_ILLEGALINPUTBUFFER);
    EXPECT_EQ(r.status, SS_ILLEGALINPUTBUFFER);
    EXPECT_EQ(dest[0], 0xAB);
    r = run(c, page.pixels.data(), 0, 64, 64, dest.data(), 0); // capacity not stated
    EXPECT_EQ(r.result, ERR_ILLEGALINPUTBUFFER);
    r = run(c, page.pixels.data(), 0, 64, 64, dest.data(), 64 * 64);
    ASSERT_EQ(r.result, LV_OK);
    EXPECT_EQ(std::memcmp(dest.data(), page.pixels.data(), 64 * 64), 0);
    EXPECT_EQ(dest[64 * 64], 0xAB);
    // JPEG output into a buffer too small for the stream.
    c.jpegOut = 1;
    Bytes tiny(300, 0xAB);
    r = run(c, page.pixels.data(), 0, 64, 64, tiny.data(), tiny.size());
    EXPECT_EQ(r.result, ERR_FAIL);
    EXPECT_EQ(r.status, SS_PROCESSFAILED);
}

// Source and destination are the same memory, and the cut moves rows and columns towards its
// start. The result is compared with `page`, which still holds the pixels that the call overwrote
// in `buffer`.
TEST_F(StreamingCrop, InPlaceOutputWorksFromACopy)
{
    const corpus::Image page = documentPage(200, 300, 1, 20, 40, 180, 260);
    Bytes buffer = page.pixels;
    Call c;
    c.crop = 1;
    Result r = run(c, buffer.data(), 0, 200, 300, buffer.data(), buffer.size());
    ASSERT_EQ(r.result, LV_OK);
    ASSERT_GE(r.width, 160);
    ASSERT_GE(r.height, 220);
    const auto [ox, oy] = findCut(buffer.data(), r.stride, int(r.width), int(r.height), page, 20, 40, 3);
    EXPECT_GE(ox, 17);
    EXPECT_GE(oy, 37);
}

// The requests are built by hand because run() passes a fixed thread count of 1 and a valid output
// pointer. Each case spoils one argument of a call that is otherwise in order, and a refused call
// must leave `out` null.
TEST_F(StreamingCrop, ArgumentChecks)
{
    const Bytes pixels(64 * 64, 1);
    struct Case {
        const char *name;
        int64_t threads, bits, width, quality, jpegOut;
        bool nullOut;
        int64_t result, status;
    };
    const Case cases[] = {
        {"no thread", 0, 8, 64, 0x1A, 0, false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"null output pointer", 1, 8, 64, 0x1A, 0, true, ERR_BADVALUE, SS_NULLPARAMETER},
        {"16 bits", 1, 16, 64, 0x1A, 0, false, ERR_NOTSUPPORT, SS_BITSUNSUPPORTED},
        {"no width", 1, 8, 0, 0x1A, 0, false, ERR_BADVALUE, SS_ILLEGALDATA},
        {"sampling selector 4", 1, 8, 64, 0x4A, 1, false, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        uint8_t *out = nullptr;
        uint64_t size = 0;
        int64_t w = 0, h = 0, stride = 0, status = 0;
        JpgPageCropRequest q;
        q.mode = {k.threads, false, false, false, k.jpegOut != 0, k.quality, 0, nullptr};
        q.source = {pixels.data(), 0, k.bits, 0, k.width, 64, 64, 100, 100};
        // The null case withholds the address of the pointer; a pointer that is itself null is the
        // normal request for the library to allocate.
        q.output = {k.nullOut ? nullptr : &out, &size, &w, &h, &stride, &status};
        const int64_t result = JPGRIDiruCrop(q);
        EXPECT_EQ(result, k.result);
        EXPECT_EQ(status, k.status);
        EXPECT_EQ(out, nullptr);
    }
}

// Each round lets one more allocation succeed, so the failure moves through the call step by step
// until a round completes. Every failed round must hand out nothing and bring the count of caller
// buffers back to its start.
TEST_F(StreamingCrop, LowMemoryFreesWhatTheCallAllocated)
{
    const corpus::Image page = documentPage(120, 200, 3, 10, 10, 110, 190);
    for (int jpegOut = 0; jpegOut < 2; ++jpegOut) {
        bool done = false;
        for (int allowed = 0; allowed < 60 && !done; ++allowed) {
            Call c;
            c.crop = 1;
            c.bits = 24;
            c.seq = 1;
            c.jpegOut = jpegOut;
            // Read anew in each round: the buffer of the successful raw run stays alive until
            // TearDown and is still counted during the JPEG rounds.
            const long before = jpgtesthost::gCallerBuffersLive;
            jpgtesthost::gFailAllocationsAfter = allowed;
            const Result r = run(c, page.pixels.data(), 0, 120, 200);
            jpgtesthost::gFailAllocationsAfter = -1;
            if (r.result == LV_OK) {
                done = true;
            } else {
                EXPECT_EQ(r.out, nullptr);
                EXPECT_EQ(jpgtesthost::gCallerBuffersLive, before) << allowed;
            }
        }
        // Without this check the test would also pass if all 60 rounds failed and success were
        // never reached.
        EXPECT_TRUE(done);
    }
}

} // namespace
