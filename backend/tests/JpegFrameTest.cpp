// The frame header reader against streams libjpeg writes and against
// hand-made marker sequences that end or lie early.
#include "JpegFrame.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <vector>

namespace {

using mrz::JpegFrame;
using mrz::ReadJpegFrame;

std::vector<uint8_t> libjpegStream(uint32_t width, uint32_t height, int components, bool progressive)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    // The error manager must be in place before the compressor is created, since creation already
    // reports errors through it.
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    // Starting from a null buffer, libjpeg allocates the output itself and leaves it to the caller
    // to free. The pointer and size are final only after jpeg_finish_compress.
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = components;
    c.in_color_space = components == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // The defaults depend on the input colour space, so that is set first; the progressive script
    // replaces part of them and must follow.
    jpeg_set_defaults(&c);
    if (progressive)
        jpeg_simple_progression(&c);
    jpeg_start_compress(&c, TRUE);
    std::vector<uint8_t> row(size_t{width} * static_cast<size_t>(components), 0x80);
    while (c.next_scanline < c.image_height) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    // Destroying the compressor does not release the output buffer, so the bytes are copied out
    // before it is freed.
    std::vector<uint8_t> stream(out, out + size);
    std::free(out);
    return stream;
}

TEST(JpegFrame, ReadsTheSizeOfLibjpegStreams)
{
    struct Case {
        uint32_t width, height;
        int components;
        bool progressive;
    };
    // 65500 is the largest side libjpeg accepts and needs both size bytes read as unsigned.
    // Heights 17 and 45 are no multiple of 8, so a size rounded up to whole blocks would show. The
    // last case has a progressive frame header instead of a baseline one.
    for (const Case c : {Case{2480, 17, 3, false}, Case{1, 1, 1, false}, Case{65500, 2, 1, false},
                         Case{301, 45, 3, true}}) {
        const auto stream = libjpegStream(c.width, c.height, c.components, c.progressive);
        JpegFrame f;
        ASSERT_TRUE(ReadJpegFrame(stream, &f)) << c.width << "x" << c.height;
        EXPECT_EQ(f.width, c.width);
        EXPECT_EQ(f.height, c.height);
        EXPECT_EQ(f.components, static_cast<uint32_t>(c.components));
    }
}

TEST(JpegFrame, RefusesStreamsWithoutAWholeFrameHeader)
{
    // SOF0 of 8x4, three components, after an APP0 segment and fill bytes.
    const std::vector<uint8_t> good = {0xFF, 0xD8, 0xFF, 0xE0, 0x00, 0x04, 0x00, 0x00, 0xFF, 0xFF, 0xC0,
                                       0x00, 0x11, 0x08, 0x00, 0x04, 0x00, 0x08, 0x03, 0x01, 0x22, 0x00,
                                       0x02, 0x11, 0x01, 0x03, 0x11, 0x01};
    JpegFrame f;
    // The unaltered stream must pass first, so that each refusal below comes from its one change.
    ASSERT_TRUE(ReadJpegFrame(good, &f));
    EXPECT_EQ(f.width, 8u);
    EXPECT_EQ(f.height, 4u);
    EXPECT_EQ(f.components, 3u);
    struct Case {
        const char *what;
        std::vector<uint8_t> stream;
    };
    // Each call edits a fresh copy, so changes do not add up. The index is unchecked and must stay
    // below the stream's 28 bytes.
    auto with = [&good](size_t at, uint8_t value) {
        auto s = good;
        s[at] = value;
        return s;
    };
    // Offset 3 is the first segment's marker code, 4 and 5 its length, 8 a fill byte, and 14 and
    // 15 the height. Writing 0x40 at 5 claims 64 bytes in a stream of 28. The cut at 20 keeps the
    // size and component count but loses most of the component entries, and must still be refused.
    const std::vector<Case> cases = {
        {"empty", {}},
        {"no SOI", with(1, 0xD9)},
        {"cut in the frame header", std::vector<uint8_t>(good.begin(), good.begin() + 20)},
        {"cut after SOI", std::vector<uint8_t>(good.begin(), good.begin() + 2)},
        {"segment longer than the stream", with(5, 0x40)},
        {"segment length below two", with(5, 0x01)},
        {"height left to DNL", with(15, 0x00)},
        {"no marker where one is due", with(8, 0x12)},
        {"scan before the frame", with(3, 0xDA)},
        {"end of image before the frame", with(3, 0xD9)},
    };
    for (const Case &c : cases) {
        JpegFrame out;
        EXPECT_FALSE(ReadJpegFrame(c.stream, &out)) << c.what;
    }
}

} // namespace
