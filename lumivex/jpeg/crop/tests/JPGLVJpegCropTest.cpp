// Tests of the whole-page crop through the image library's own decoder and
// encoder, with the crop/deskew engine replaced by the engine double:
// copies and layout changes (also in place), JFIF pass-through and
// re-encoding, the long-page and low-memory fall-backs to the streaming
// crop, the look-ahead of a continuous scan, edge clean-up, and caller
// buffers that are never written past.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "CropPageFixture.h"
#include "JPGLVJpegCrop.h"
#include "frame/op_result.h"

namespace {

using namespace croptest;

// The crop id that several tests put into OutImage.InternalUse and expect to find there unchanged
// afterwards. It has to be within the accepted range, since ArgumentErrors expects 33 to be
// refused.
constexpr uint8_t kId = 5;

// Joins the return value and the status of one call so that a test can check both. Direct output
// comes last here, though second in the library call, because few tests need it; the default
// request is all zeros, so neither long-page nor continuous handling is asked. A buffer the
// library allocates stays with the test, which releases it with FreeMemory.
lv::OpResult crop(uint8_t *src, uint64_t srcSize, uint8_t **des, uint64_t *desSize, NIDATA *ni,
                  DOCUMENTINFO *doc = nullptr, const JpgCropRequest &q = {}, int64_t direct = 0)
{
    lv::OpResult r;
    r.result = jpgLVJpegCrop(q, direct, src, srcSize, des, desSize, ni, doc, &r.status);
    return r;
}

// Reference conversion of one pixel layout into another.
struct Layout {
    // Size of one whole pixel, while pos holds the offset of each colour byte inside it. With {4,
    // {1, 2, 3}} byte 0 belongs to no colour.
    int bytes;
    int pos[3];
};
// Works pixel by pixel from one buffer into another, so it has none of the overlap problems of the
// in-place conversions it checks. Going from three bytes to {4, {1, 2, 3}}, pixel 2 is read from
// bytes 6, 7 and 8 of its row and lands in bytes 9, 10 and 11.
Bytes convert(const Bytes &src, int width, int height, int srcRow, Layout in, int outRow, Layout out)
{
    // The zero fill is part of the expected result: the unused byte of a four-byte pixel is never
    // written below, so the comparison demands 0 there.
    Bytes d(size_t(outRow) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c)
                d[size_t(y) * outRow + x * out.bytes + out.pos[c]] = src[size_t(y) * srcRow + x * in.bytes + in.pos[c]];
    return d;
}

using CropWholePage = CropPage;

// Each table row breaks one condition of an otherwise similar call. Whatever the error, the id
// must survive, no buffer may be handed out and the engine must not be reached.
TEST_F(CropWholePage, ArgumentErrors)
{
    Bytes src = pattern(30 * 10 * 3);
    uint8_t *des = nullptr;
    {
        // Without an NIDATA there is no page description at all, and this is reported as a null
        // parameter even though source and destination are given.
        const lv::OpResult r = crop(src.data(), 0, &des, nullptr, nullptr);
        EXPECT_EQ(r.result, ERR_BADVALUE);
        EXPECT_EQ(r.status, SS_NULLPARAMETER);
    }
    struct Case {
        const char *name;
        uint8_t id;
        // nullDes passes no place for the result pointer at all. That differs from a pointer that
        // is null itself, which asks the library to allocate.
        bool nullSrc, nullDes;
        // In these tests bit 0x80 of the scan mode marks a JFIF source: 0x82 goes with gray
        // streams and 0x84 with colour ones.
        uint8_t scanMode, bits;
        // Zero is normal for raw pages, whose extent follows from lines and stride. A JFIF stream
        // has no such description, so there zero is an error.
        uint64_t srcSize;
        // Only JPEG output needs the size pointer, because the caller cannot work out the length
        // of a stream. Raw calls elsewhere pass null and succeed.
        bool nullSizePointer;
        uint8_t grayCompression;
        int64_t result, status;
    } cases[] = {
        {"id above 32", 33, false, false, 4, 24, 0, false, 0, ERR_UNKNOWN, SS_PROCESSFAILED},
        {"no source", kId, true, false, 4, 24, 0, false, 0, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"no destination", kId, false, true, 4, 24, 0, false, 0, ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER},
        {"bilevel", kId, false, false, 1, 1, 0, false, 0, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"16 bits", kId, false, false, 2, 16, 0, false, 0, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {"JFIF of size 0", kId, false, false, 0x82, 8, 0, false, 0, ERR_BADVALUE, SS_ILLEGALDATA},
        {"JPEG out without size", kId, false, false, 2, 8, 0, true, 2, ERR_BADVALUE, SS_NULLPARAMETER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        NIDATA ni = rawPage(c.scanMode, c.bits, 30, 10, 90, 4);
        ni.OutImage.InternalUse = c.id;
        ni.OutImage.Gray.Compression = c.grayCompression;
        uint64_t size = 0;
        const lv::OpResult r = crop(c.nullSrc ? nullptr : src.data(), c.srcSize, c.nullDes ? nullptr : &des,
                                    c.nullSizePointer ? nullptr : &size, &ni);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(+ni.OutImage.InternalUse, c.id);
        // des was null before the call, so a failing call must leave it null and the test has
        // nothing to release.
        EXPECT_EQ(des, nullptr);
    }
    EXPECT_EQ(enginedouble::calls().size(), 0u);
}

// An output larger than the allocator takes (32 bits) is refused, never
// truncated to a smaller buffer.
TEST_F(CropWholePage, OutputsAboveTheAllocatorAreRefused)
{
    // Only 64 bytes stand behind a page declared as 65535 by 65535, so the refusal has to come
    // before any pixels are read beyond them.
    Bytes src = pattern(64);
    // The output would take 65535 * 65535 * 3 = 12884508675 bytes. Cut to 32 bits that is
    // 4294574083, a plausible looking request that would be far too small.
    NIDATA ni = rawPage(4, 24, 65535, 65535, 65535 * 3, 4);
    uint8_t *des = nullptr;
    const lv::OpResult r = crop(src.data(), 0, &des, nullptr, &ni);
    EXPECT_EQ(r.result, ERR_LOWMEMORY);
    EXPECT_EQ(r.status, SS_LOWMEMORY);
    EXPECT_EQ(des, nullptr);
}

TEST_F(CropWholePage, PlainCopyInPlaceKeepsTheBuffer)
{
    Bytes src = pattern(40 * 3 * 12);
    const Bytes before = src;
    NIDATA ni = rawPage(4, 24, 40, 12, 120, 4);
    ni.OutImage.InternalUse = kId;
    // Pointing the destination at the source asks for work in place. No size is given, and none is
    // needed here, whereas a separate caller buffer without a capacity is refused in
    // CallerBuffersAreNeverWrittenPast.
    uint8_t *des = src.data();
    const lv::OpResult r = crop(src.data(), 0, &des, nullptr, &ni);
    ASSERT_EQ(r.result, LV_OK);
    EXPECT_EQ(r.status, SS_OK);
    EXPECT_EQ(des, src.data());
    EXPECT_EQ(src, before);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 40u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 12u);
    // Only the low byte of the output mode is compared; the test makes no demand on the bits above
    // it.
    EXPECT_EQ(+ni.OutImage.OutMode & 0xFF, 4);
    EXPECT_EQ(+ni.OutImage.InternalUse, kId);
    EXPECT_EQ(enginedouble::calls().size(), 0u);
}

// Layout changes of a plain copy, into a new buffer and in place: the
// walk never overwrites input it has not read yet.
TEST_F(CropWholePage, LayoutChangesOfAPlainCopy)
{
    // The two four-byte layouts differ in where the unused byte sits, last or first, so converting
    // between them moves every colour byte by one.
    const Layout rgb{3, {0, 1, 2}}, rgbx{4, {0, 1, 2}}, xrgb{4, {1, 2, 3}};
    struct Case {
        const char *name;
        uint8_t scanMode, bits;
        int srcRow;
        Layout in;
        uint16_t outMode;
        Layout out;
        // In place, no single pixel order suits every row. From stride 105 to 84, row 0 read left
        // to right loses data: pixel 0 is written to bytes 0-3, but byte 3 starts pixel 1. Row 1
        // read right to left loses data too: pixel 20 goes to bytes 164-167, but byte 164 ends
        // pixel 19, which is read from 162-164.
        bool inPlace;
    } cases[] = {
        {"32-bit order 5 to 24 in place", 16, 32, 4 * 21, xrgb, 4, rgb, true},
        {"32-bit order 2 to order 5 in place", 8, 32, 4 * 21, rgbx, 16, xrgb, true},
        {"24 to 32 in a padded stride, in place", 4, 24, 4 * 21, rgb, 8, rgbx, true},
        {"24 to 32 from a wider stride, in place", 4, 24, 5 * 21, rgb, 16, xrgb, true},
        {"24 with a stride to packed 24 in place", 4, 24, 3 * 21 + 5, rgb, 4, rgb, true},
        {"32-bit order 5 to 32-bit order 2", 16, 32, 4 * 21, xrgb, 8, rgbx, false},
        {"24 to 32 order 5", 4, 24, 3 * 21, rgb, 16, xrgb, false},
        // Four-byte pixels stay four-byte pixels whatever the mode says.
        {"32 bits under mode 4 to 24", 4, 32, 4 * 21, rgbx, 4, rgb, false},
    };
    // With 21 pixels a packed 24-bit row is 63 bytes, not a multiple of four, so an output stride
    // that was rounded up would show in the comparison.
    const int width = 21, height = 9;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes src = pattern(size_t(c.srcRow) * height, c.bits);
        const Bytes original = src;
        // Output rows are expected packed whatever the source stride was, also when the page is
        // converted in place.
        const int outRow = width * c.out.bytes;
        // Taken from the untouched input before the call, since an in-place conversion destroys
        // it.
        Bytes expected = convert(original, width, height, c.srcRow, c.in, outRow, c.out);
        NIDATA ni = rawPage(c.scanMode, c.bits, width, height, uint32_t(c.srcRow), c.outMode);
        uint8_t *des = c.inPlace ? src.data() : nullptr;
        const lv::OpResult r = crop(src.data(), 0, &des, nullptr, &ni);
        ASSERT_EQ(r.result, LV_OK);
        // Checked in both directions: in place the pointer must stay, otherwise the result must
        // not be the source buffer.
        ASSERT_EQ(des == src.data(), c.inPlace);
        // Only the packed output is compared. In place the source can be longer, for example 105 *
        // 9 = 945 bytes against 84 * 9 = 756, and the rest has no defined content here.
        EXPECT_EQ(Bytes(des, des + expected.size()), expected);
        EXPECT_EQ(+ni.OutImage.ImageWidth, uint32_t(width));
        // In place des points into the vector, which releases that memory itself; only a buffer
        // from the library goes to FreeMemory.
        if (!c.inPlace)
            FreeMemory(des);
    }
}

// Three things together allow the stream to pass unchanged: JPEG output is asked, nothing is to be
// cropped, and the direct argument is 1.
TEST_F(CropWholePage, JfifIsHandedOutByteForByte)
{
    const corpus::Image page = corpus::makePage(64, 48, 1);
    Bytes jfif = jpgtest::withDensity(corpus::cjpeg(page, "-grayscale -quality 90"), 1, 200, 200);
    // Width, height and stride are given as 0, so the values checked after the call can only come
    // from the stream itself.
    NIDATA ni = rawPage(0x82, 8, 0, 0, 0, 2);
    ni.OutImage.Gray.Compression = 2;
    // Differs from the quality of 90 the stream was made with, so that a new encoding would be
    // noticed in the byte comparison.
    ni.OutImage.Gray.JPEGQuality = 10;
    uint8_t *des = nullptr;
    // With des null this is purely a result. It is a capacity only when the caller brings a
    // buffer.
    uint64_t size = 0;
    const lv::OpResult r = crop(jfif.data(), jfif.size(), &des, &size, &ni, nullptr, {0, 0, nullptr, 0, 0}, 1);
    ASSERT_EQ(r.result, LV_OK);
    ASSERT_EQ(size, jfif.size());
    EXPECT_EQ(Bytes(des, des + size), jfif);
    // Mode 2 was asked and 0x82 comes back: the added bit 0x80 tells the caller that the output is
    // a JPEG stream and not rows of pixels.
    EXPECT_EQ(+ni.OutImage.OutMode & 0xFF, 0x82);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 64u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 48u);
    EXPECT_EQ(+ni.InImage.BytesPerLine, 64u);
    FreeMemory(des);
}

// The decoded page is cropped by the engine and encoded again as 24-bit
// JPEG although 32 bits were asked; the engine saw the crop id neither
// before nor after its call changed.
TEST_F(CropWholePage, ColourJfifCroppedAndEncodedAgain)
{
    const corpus::Image page = corpus::makePage(96, 64, 3);
    Bytes jfif = jpgtest::withDensity(corpus::cjpeg(page, "-quality 95 -sample 1x1"), 1, 200, 200);
    // The result is measured against the decoded stream instead of the drawn page, so the loss of
    // the first encoding does not count against the crop.
    const corpus::Image reference = corpus::djpeg(jfif);
    ASSERT_EQ(reference.height, 64);
    // Starts from the defaults so that the rectangle and angle set below are the only differences.
    // The double cuts out that rectangle, which lets the test make the same cut from the
    // reference.
    enginedouble::config() = {};
    enginedouble::config().left = 8;
    enginedouble::config().top = 16;
    enginedouble::config().width = 48;
    enginedouble::config().height = 32;
    enginedouble::config().skewAngle = 1.5f;
    NIDATA ni = rawPage(0x84, 24, 0, 0, 0, 8);
    ni.OutImage.Color.Compression = 2;
    ni.OutImage.Color.JPEGQuality = 0x1C;
    ni.OutImage.AutoCrop = 0x01;
    ni.OutImage.InternalUse = kId;
    DOCUMENTINFO doc{};
    uint8_t *des = nullptr;
    uint64_t size = 0;
    const lv::OpResult r = crop(jfif.data(), jfif.size(), &des, &size, &ni, &doc);
    ASSERT_EQ(r.result, LV_OK) << r.status;
    ASSERT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
    const enginedouble::Call &call = enginedouble::calls()[0];
    EXPECT_EQ(+call.ni.OutImage.InternalUse, kId);
    EXPECT_EQ(+call.ni.InImage.Pixel, 96u);
    // The engine receives three bytes per pixel, 288 per row, although mode 8 asks for four: with
    // JPEG output the page stays in 24 bits throughout.
    EXPECT_EQ(+call.ni.InImage.BytesPerLine, 96u * 3);
    EXPECT_EQ(+ni.OutImage.InternalUse, kId);
    EXPECT_EQ(+ni.OutImage.OutMode & 0xFF, 0x84);
    EXPECT_EQ(+ni.OutImage.ImageWidth, 48u);
    EXPECT_EQ(+ni.OutImage.ImageHeight, 32u);
    EXPECT_FLOAT_EQ(+doc.fSkewedAngle, 1.5f);
    const corpus::Image out = corpus::djpeg(Bytes(des, des + size));
    ASSERT_EQ(out.width, 48);
    ASSERT_EQ(out.height, 32);
    ASSERT_EQ(out.channels, 3);
    // The second encoding is lossy, so closeness is required and not equality. A cut shifted from
    // (8, 16) is what this comparison is meant to expose.
    EXPECT_GT(corpus::psnr(out, cut(reference, 8, 16, 48, 32)), 30.0);
    FreeMemory(des);
}

// 42 inches from the feeder never reach the whole-image engine: the
// streaming crop takes them. On the flatbed the same page does.
TEST_F(CropWholePage, LongFeederPagesGoToTheStreamingCrop)
{
    // 8400 lines are 42 inches at 200 dpi.
    const uint32_t width = 400, height = 8400;
    // White background with a darker block of 240 by 6000 pixels, values 30 to 149, at column 80
    // and row 1000. The streaming crop has to find this block by itself, as the double plays no
    // part there.
    Bytes src(size_t(width) * height, 255);
    for (uint32_t y = 1000; y < 7000; ++y)
        for (uint32_t x = 80; x < 320; ++x)
            src[size_t(y) * width + x] = uint8_t(30 + (x * 7 + y * 3) % 120);
    for (uint8_t scanType : {1, 0}) {
        SCOPED_TRACE(int(scanType));
        enginedouble::reset();
        NIDATA ni = rawPage(2, 8, width, height, width, 2);
        ni.InImage.ScanType = scanType;
        ni.OutImage.AutoCrop = 0x01;
        DOCUMENTINFO doc{};
        // Neither 0 nor the engine's 2.0, so both routes must really write the angle: the
        // streaming crop sets 0, and the engine route passes on what the double reports.
        doc.fSkewedAngle = 3.0f;
        enginedouble::config().skewAngle = 2.0f;
        uint8_t *des = nullptr;
        const lv::OpResult r = crop(src.data(), 0, &des, nullptr, &ni, &doc);
        ASSERT_EQ(r.result, LV_OK);
        if (scanType == 1) {
            EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 0);
            EXPECT_FLOAT_EQ(+doc.fSkewedAngle, 0.0f);
            // The streaming crop found the document and not the whole page.
            EXPECT_LT(+ni.OutImage.ImageHeight, height);
            EXPECT_LT(+ni.OutImage.ImageWidth, width);
        } else {
            // No output size is configured for the double, and the full height is expected back,
            // which shows that no streaming crop narrowed the page.
            EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
            EXPECT_FLOAT_EQ(+doc.fSkewedAngle, 2.0f);
            EXPECT_EQ(+ni.OutImage.ImageHeight, height);
        }
        FreeMemory(des);
    }
}

// -4001 from the engine: a feeder page is cropped by the streaming crop
// instead, a flatbed page fails with it.
TEST_F(CropWholePage, LowMemoryOfTheEngine)
{
    // Every pixel is 240, so wherever the 30 by 20 cut is placed its first byte must be 240. The
    // check does not depend on the position chosen.
    Bytes src(size_t(32) * 40, 240);
    // Type 2, both sides, counts as the feeder just as type 1 does.
    for (uint8_t scanType : {2, 0}) {
        SCOPED_TRACE(int(scanType));
        enginedouble::reset();
        enginedouble::config().result = ERR_LOWMEMORY;
        enginedouble::config().status = SS_LOWMEMORY;
        NIDATA ni = rawPage(2, 8, 32, 40, 32, 2);
        ni.InImage.ScanType = scanType;
        // A fixed-size crop, so the fall-back has an exact size to deliver even though this page
        // shows no document edges.
        ni.OutImage.AutoCrop = 0x04;
        ni.OutImage.ImageWidth = 30;
        ni.OutImage.ImageHeight = 20;
        ni.OutImage.InternalUse = kId;
        DOCUMENTINFO doc{};
        doc.fSkewedAngle = 4.0f;
        uint8_t *des = nullptr;
        const lv::OpResult r = crop(src.data(), 0, &des, nullptr, &ni, &doc);
        // Unlike a long page, a short one is always offered to the engine first; the streaming
        // crop steps in only after the engine has failed.
        EXPECT_EQ(enginedouble::count("INT_DeskewCrop"), 1);
        EXPECT_EQ(+ni.OutImage.InternalUse, kId);
        if (scanType != 0) {
            ASSERT_EQ(r.result, LV_OK);
            EXPECT_EQ(+ni.OutImage.ImageWidth, 30u);
            EXPECT_EQ(+ni.OutImage.ImageHeight, 20u);
            EXPECT_FLOAT_EQ(+doc.fSkewedAngle, 0.0f);
            ASSERT_NE(des, nullptr);
            EXPECT_EQ(des[0], 240);
        } else {
            EXPECT_EQ(r.result, ERR_LOWMEMORY);
            EXPECT_EQ(r.status, SS_LOWMEMORY);
        }
        FreeMemory(des);
    }
}

// A continuous scan: each strip starts below the rows the previous call
// used as look-ahead, per side; the first page of a job starts at row 0.
TEST_F(CropWholePage, ContinuousScanLookAhead)
{
    const uint32_t width = 16, height = 40;
    Bytes strip = pattern(size_t(width) * height, 1);
    // Holds 32 rows, the largest number of look-ahead lines any call below announces.
    Bytes next = pattern(size_t(width) * 32, 2);
    // The double asks for 10 rows after its first half. What it gets is the smaller of this and
    // the rows offered: 10 out of 32, but 4 out of 4.
    enginedouble::config().requestLines = 10;
    enginedouble::config().top = 0;
    // Scans one strip and checks what holds for all of them. The number of look-ahead rows used is
    // remembered between calls, so the calls below depend on their order: each start row follows
    // from an earlier call. The 1 in the request turns on the continuous mode, and the byte size
    // of the raw look-ahead buffer can stay 0.
    auto call = [&](uint8_t scanType, uint16_t page, int64_t requestLines) {
        NIDATA ni = rawPage(2, 8, width, height, width, 2);
        ni.InImage.ScanType = scanType;
        ni.InImage.CurPages = page;
        ni.OutImage.AutoCrop = 0x01;
        ni.OutImage.InternalUse = kId;
        uint8_t *des = nullptr;
        const lv::OpResult r = crop(strip.data(), 0, &des, nullptr, &ni, nullptr, {0, 1, next.data(), 0, requestLines});
        EXPECT_EQ(r.result, LV_OK);
        EXPECT_EQ(+ni.InImage.Line, height); // restored after the call
        EXPECT_EQ(+ni.OutImage.InternalUse, kId);
        FreeMemory(des);
    };
    // Copies and not references, since the list of calls grows with every further strip.
    enginedouble::Call first, image;
    // A continuous strip takes two engine calls, the crop and then the fetching of its image. A
    // failed ASSERT in here leaves only the lambda, and the test itself goes on.
    auto lastPair = [&] {
        const auto &calls = enginedouble::calls();
        ASSERT_GE(calls.size(), 2u);
        first = calls[calls.size() - 2];
        image = calls.back();
    };
    call(1, 0, 32);
    lastPair();
    EXPECT_EQ(first.entry, "INT_DeskewCropCont");
    EXPECT_EQ(first.src, strip.data());
    EXPECT_EQ(+first.ni.InImage.Line, height);
    EXPECT_EQ(image.entry, "INT_GetDeskewCropContImage");
    EXPECT_EQ(+image.ni.OutImage.InternalUse, kId); // restored after the first half
    EXPECT_EQ(image.requestLines, 10);
    EXPECT_EQ(image.request, Bytes(next.begin(), next.begin() + 10 * width));

    // The call before used 10 rows, so this strip starts at row 10 and has 30 lines left. It uses
    // 4 rows itself, and that is what the front side remembers next.
    call(1, 2, 4); // only 4 look-ahead rows there
    lastPair();
    EXPECT_EQ(first.src, strip.data() + 10 * width);
    EXPECT_EQ(+first.ni.InImage.Line, height - 10);
    EXPECT_EQ(image.requestLines, 4);

    // No earlier call has touched the rear counter, so this strip starts at row 0 although the
    // front side still holds 4.
    call(2, 4, 32); // both sides, even page: the rear side's counter
    lastPair();
    EXPECT_EQ(first.src, strip.data());
    // The front side kept its 4 while the rear page went by. A single shared counter would give 10
    // here.
    call(2, 3, 32); // odd page: the front side used 4
    lastPair();
    EXPECT_EQ(first.src, strip.data() + 4 * width);

    // The previous front page used 10 rows, but page 1 discards that. With no look-ahead rows
    // offered the engine gets none.
    call(1, 1, 0); // a new job
    lastPair();
    EXPECT_EQ(first.src, strip.data());
    EXPECT_EQ(image.requestLines, 0);

    // On the flatbed a continuous strip is cropped whole and the counter
    // starts again.
    call(1, 2, 32);
    // The feeder call just before left 10 rows counted. This flatbed call has to clear them, or
    // page 6 below would start at row 10.
    call(0, 5, 32);
    EXPECT_EQ(enginedouble::calls().back().entry, "INT_DeskewCrop");
    call(1, 6, 32);
    lastPair();
    EXPECT_EQ(first.src, strip.data());
}

// A JFIF look-ahead strip is decoded for whole multiples of 16 lines; the
// engine gets as many of them as it asked for.
TEST_F(CropWholePage, JfifLookAheadIsDecodedInSixteens)
{
    const corpus::Image page = corpus::makePage(48, 48, 1);
    // Has the same width as the page, which the engine needs to read both as one image; its height
    // may differ.
    const corpus::Image more = corpus::makePage(48, 40, 1);
    Bytes jfif = jpgtest::withDensity(corpus::cjpeg(page, "-grayscale -quality 90"), 1, 200, 200);
    Bytes request = jpgtest::withDensity(corpus::cjpeg(more, "-grayscale -quality 90"), 1, 200, 200);
    const corpus::Image moreDecoded = corpus::djpeg(request);
    enginedouble::config().requestLines = 10;
    NIDATA ni = rawPage(0x82, 8, 0, 0, 0, 2);
    ni.OutImage.AutoCrop = 0x01;
    ni.OutImage.InternalUse = kId;
    uint8_t *des = nullptr;
    const lv::OpResult r =
        crop(jfif.data(), jfif.size(), &des, nullptr, &ni, nullptr, {0, 1, request.data(), request.size(), 0});
    ASSERT_EQ(r.result, LV_OK) << r.status;
    // Refers into the double's list of calls, so it is used up before the next crop adds to that
    // list.
    const enginedouble::Call &image = enginedouble::calls().back();
    ASSERT_EQ(image.entry, "INT_GetDeskewCropContImage");
    // The request announces 0 lines, yet 10 arrive: for a JFIF strip the lines come from the
    // stream, while a raw strip with 0 lines gives none.
    EXPECT_EQ(image.requestLines, 10);
    ASSERT_EQ(image.request.size(), 10u * 48);
    const Bytes expected(moreDecoded.pixels.begin(), moreDecoded.pixels.begin() + 10 * 48);
    // Largest difference of any pixel from djpeg's result; one gray level is tolerated.
    int worst = 0;
    for (size_t i = 0; i < expected.size(); ++i)
        worst = std::max(worst, std::abs(int(expected[i]) - int(image.request[i])));
    EXPECT_LE(worst, 1);
    FreeMemory(des);

    // Look-ahead rows of another width would be read past their end: the
    // strip is refused.
    const Bytes narrow =
        jpgtest::withDensity(corpus::cjpeg(corpus::makePage(32, 40, 1), "-grayscale -quality 90"), 1, 200, 200);
    NIDATA other = rawPage(0x82, 8, 0, 0, 0, 2);
    other.OutImage.AutoCrop = 0x01;
    des = nullptr;
    const lv::OpResult wrong = crop(jfif.data(), jfif.size(), &des, nullptr, &other, nullptr,
                                    {0, 1, const_cast<uint8_t *>(narrow.data()), narrow.size(), 0});
    EXPECT_EQ(wrong.result, ERR_BADVALUE);
    EXPECT_EQ(wrong.status, SS_ILLEGALDATA);
    // The width is found wrong only between the two halves: the crop has already run, but the
    // image call never follows.
    EXPECT_EQ(enginedouble::calls().back().entry, "INT_DeskewCropCont");
    FreeMemory(des);

    // A look-ahead buffer without its size is refused.
    NIDATA again = rawPage(0x82, 8, 0, 0, 0, 2);
    again.OutImage.AutoCrop = 0x01;
    des = nullptr;
    const lv::OpResult bad =
        crop(jfif.data(), jfif.size(), &des, nullptr, &again, nullptr, {0, 1, request.data(), 0, 0});
    // The same zero size is accepted for raw look-ahead rows in ContinuousScanLookAhead; a
    // compressed strip cannot be read without its length.
    EXPECT_EQ(bad.result, ERR_BADVALUE);
    EXPECT_EQ(bad.status, SS_ILLEGALDATA);
}

TEST_F(CropWholePage, EdgeCleanupAfterCopiesAndFallBacks)
{
    // Background 250 with a darker block of 16 by 20 pixels, values 30 to 79, which gives the
    // streaming crop a document to find.
    Bytes src(size_t(24) * 30, 250);
    for (int y = 5; y < 25; ++y)
        for (int x = 4; x < 20; ++x)
            src[size_t(y) * 24 + x] = uint8_t(30 + (x * 5 + y * 3) % 50);
    struct Case {
        const char *name;
        // First field of the request; 1 selects the streaming crop even for this page of only 30
        // lines.
        int64_t longPage;
        uint8_t autoCrop;
        int calls;
        uint8_t value; // EdgeCleanup the entry received
    } cases[] = {
        {"plain copy: border mode becomes the card mode", 0, 0x00, 1, 0x04},
        {"streaming crop: card modes cleared", 1, 0x01, 1, 0x00},
        {"streaming crop with a fixed size: none", 1, 0x04, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enginedouble::reset();
        // Smaller than the page, so finding 20 by 25 in the output description proves that the
        // size after the clean-up was taken over.
        enginedouble::config().cleanupWidth = 20;
        enginedouble::config().cleanupHeight = 25;
        NIDATA ni = rawPage(2, 8, 24, 30, 24, 2);
        // Both 0x08 and 0x04 are set. The plain copy is expected to pass on 0x04 alone, and the
        // streaming crop neither of them.
        ni.OutImage.EdgeCleanup = 0x0C;
        ni.OutImage.AutoCrop = c.autoCrop;
        ni.OutImage.ImageWidth = 24;
        ni.OutImage.ImageHeight = 30;
        uint8_t *des = nullptr;
        const lv::OpResult r = crop(src.data(), 0, &des, nullptr, &ni, nullptr, {c.longPage, 0, nullptr, 0, 0});
        ASSERT_EQ(r.result, LV_OK);
        ASSERT_EQ(enginedouble::count("INT_EdgeCleanup"), c.calls);
        if (c.calls == 1) {
            const enginedouble::Call &e = enginedouble::calls().back();
            EXPECT_EQ(+e.ni.OutImage.EdgeCleanup, c.value);
            // The clean-up works on the finished output buffer in place and not on the source
            // page.
            EXPECT_EQ(e.src, des);
            EXPECT_EQ(+e.ni.InImage.BitsPerPixel, 8);
            EXPECT_EQ(+e.ni.InImage.BytesPerLine, 24u);
            EXPECT_EQ(+ni.OutImage.ImageWidth, 20u);
            EXPECT_EQ(+ni.OutImage.ImageHeight, 25u);
        }
        FreeMemory(des);
    }
}

// Caller buffers: the capacity comes with the buffer, and nothing goes
// past it, whichever path writes; a buffer without its size is refused.
TEST_F(CropWholePage, CallerBuffersAreNeverWrittenPast)
{
    const corpus::Image page = corpus::makePage(40, 32, 3);
    Bytes jfif = jpgtest::withDensity(corpus::cjpeg(page, "-quality 90"), 1, 200, 200);
    Bytes raw = pattern(size_t(40) * 3 * 32);
    // Extra bytes behind the stated capacity. They really belong to the vector, so an overrun
    // shows up as a changed 0xA5 and does not damage foreign memory.
    constexpr size_t kGuard = 64;
    struct Case {
        const char *name;
        bool jpegIn, jpegOut, cropIt, direct;
        uint16_t outMode;
        // Most limits sit right at the edge. The 32-bit copy needs 40 * 4 * 32 = 5120 bytes and is
        // refused with 5119; the crop needs 20 * 3 * 10 = 600 and is refused with 599.
        uint64_t capacity;
        int64_t result;
    } cases[] = {
        {"raw copy", false, false, false, false, 8, 40 * 4 * 32 - 1, ERR_ILLEGALINPUTBUFFER},
        {"raw copy that fits", false, false, false, false, 8, 40 * 4 * 32, LV_OK},
        {"raw crop", false, false, true, false, 4, 20 * 3 * 10 - 1, ERR_ILLEGALINPUTBUFFER},
        {"raw crop that fits", false, false, true, false, 4, 20 * 3 * 10, LV_OK},
        {"JFIF copy", true, true, false, true, 4, 100, ERR_ILLEGALINPUTBUFFER},
        {"JPEG encode", false, true, true, false, 4, 100, ERR_ILLEGALINPUTBUFFER},
        {"JFIF to raw", true, false, false, false, 4, 40 * 3 * 32 - 3, ERR_ILLEGALINPUTBUFFER},
        {"unknown capacity", false, false, false, false, 4, 0, ERR_ILLEGALINPUTBUFFER},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        enginedouble::reset();
        enginedouble::config().width = 20;
        enginedouble::config().height = 10;
        NIDATA ni = c.jpegIn ? rawPage(0x84, 24, 0, 0, 0, c.outMode) : rawPage(4, 24, 40, 32, 120, c.outMode);
        ni.OutImage.AutoCrop = c.cropIt ? 0x01 : 0;
        if (c.jpegOut) {
            ni.OutImage.Color.Compression = 2;
            ni.OutImage.Color.JPEGQuality = 0x1C;
        }
        Bytes out(size_t(c.capacity) + kGuard, 0xA5);
        uint8_t *des = out.data();
        // Goes in as the capacity of the caller's buffer. A value of 0 means unknown and is
        // refused, not taken as unlimited.
        uint64_t size = c.capacity;
        const lv::OpResult r = c.jpegIn ? crop(jfif.data(), jfif.size(), &des, &size, &ni, nullptr,
                                               {0, 0, nullptr, 0, 0}, c.direct ? 1 : 0)
                                        : crop(raw.data(), 0, &des, &size, &ni);
        EXPECT_EQ(r.result, c.result);
        EXPECT_EQ(des, out.data());
        // Checked on success as well, since an output that fits must not spill over either.
        EXPECT_EQ(Bytes(out.end() - kGuard, out.end()), Bytes(kGuard, 0xA5));
        if (c.result == ERR_ILLEGALINPUTBUFFER) {
            EXPECT_EQ(r.status, SS_ILLEGALINPUTBUFFER);
            // A refusal leaves even the permitted part untouched, so the size has to be settled
            // before the first byte is copied.
            EXPECT_EQ(Bytes(out.begin(), out.end() - kGuard), Bytes(c.capacity, 0xA5));
        }
    }
}

// A JFIF page encoded again in place: its own size is the capacity, and
// the new stream is made in a buffer of its own before it is copied in.
TEST_F(CropWholePage, JfifEncodedIntoItsOwnBuffer)
{
    const corpus::Image page = corpus::makePage(64, 64, 3);
    Bytes jfif = jpgtest::withDensity(corpus::cjpeg(page, "-quality 95"), 1, 200, 200);
    const size_t original = jfif.size();
    NIDATA ni = rawPage(0x84, 24, 0, 0, 0, 4);
    ni.OutImage.Color.Compression = 2;
    // The source was made with quality 95, so the coarser stream can be expected to fit into the
    // buffer it replaces.
    ni.OutImage.Color.JPEGQuality = 0x11; // level 1: a smaller stream
    uint8_t *des = jfif.data();
    // Zero is accepted here because source and destination are the same buffer; for a separate
    // buffer it would be refused.
    uint64_t size = 0;
    const lv::OpResult r = crop(jfif.data(), jfif.size(), &des, &size, &ni);
    ASSERT_EQ(r.result, LV_OK) << r.status;
    EXPECT_EQ(des, jfif.data());
    ASSERT_LE(size, original);
    // The vector keeps its old length, so only the first size bytes are the new stream; what
    // follows them is no part of it.
    const corpus::Image out = corpus::djpeg(Bytes(jfif.begin(), jfif.begin() + long(size)));
    ASSERT_EQ(out.width, 64);
    EXPECT_GT(corpus::psnr(out, page), 20.0);
}

} // namespace
