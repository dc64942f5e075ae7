// The tables of a JPEG stream read back and loaded into libjpeg: libjpeg's
// own stream then carries them, whatever its defaults would have been.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "jpeg_stream_tables.h"

namespace {

using Bytes = std::vector<uint8_t>;
constexpr int kWidth = 64, kHeight = 48;

// A small colour or gray picture coded by libjpeg, `setUp` choosing its
// tables after the defaults.
Bytes encode(int channels, const std::function<void(jpeg_compress_struct &)> &setUp)
{
    Bytes pixels(size_t{kWidth} * kHeight * size_t(channels));
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = static_cast<uint8_t>((i * 37) ^ (i / 97));
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&c, &out, &size);
    c.image_width = kWidth;
    c.image_height = kHeight;
    c.input_components = channels;
    c.in_color_space = channels == 1 ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&c);
    setUp(c);
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < c.image_height) {
        JSAMPROW row = &pixels[size_t{c.next_scanline} * kWidth * size_t(channels)];
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    Bytes stream(out, out + size);
    jpeg_destroy_compress(&c);
    std::free(out);
    return stream;
}

const bench::TableCalls kCalls{jpeg_add_quant_table, jpeg_alloc_huff_table};

TEST(JpegStreamTables, LibjpegCodesWithTheTablesOfTheStreamItIsGiven)
{
    // The stream compared with: quality 23, luma halved across only, and
    // Huffman tables made for this picture, none of them libjpeg's defaults.
    struct Case {
        const char *name;
        int channels;
    };
    for (const Case c : {Case{"colour", 3}, Case{"gray", 1}}) {
        const Bytes given = encode(c.channels, [](jpeg_compress_struct &j) {
            jpeg_set_quality(&j, 23, TRUE);
            j.comp_info[0].h_samp_factor = 2;
            j.comp_info[0].v_samp_factor = 1;
            j.optimize_coding = TRUE;
        });
        bench::StreamTables tables, defaults, loaded;
        ASSERT_TRUE(bench::readTables(given, &tables)) << c.name;
        EXPECT_EQ(tables.components, c.channels) << c.name;
        EXPECT_EQ(tables.h[0], 2) << c.name;
        EXPECT_EQ(tables.v[0], 1) << c.name;
        EXPECT_TRUE(tables.quantPresent[0] && tables.dc[0].present && tables.ac[0].present) << c.name;
        ASSERT_TRUE(bench::readTables(encode(c.channels, [](jpeg_compress_struct &) {}), &defaults)) << c.name;
        EXPECT_FALSE(defaults == tables) << c.name;
        // Other defaults first (quality 90): the loaded tables replace them.
        const Bytes coded = encode(c.channels, [&](jpeg_compress_struct &j) {
            jpeg_set_quality(&j, 90, TRUE);
            ASSERT_TRUE(bench::loadTables(&j, tables, kCalls));
        });
        ASSERT_TRUE(bench::readTables(coded, &loaded)) << c.name;
        EXPECT_TRUE(loaded == tables) << c.name;
    }
}

TEST(JpegStreamTables, StreamsItCannotReadAreRefused)
{
    const Bytes good = encode(3, [](jpeg_compress_struct &) {});
    bench::StreamTables tables;
    ASSERT_TRUE(bench::readTables(good, &tables));
    // The offset of the first segment of a kind.
    const auto segment = [&](uint8_t marker) {
        size_t at = 2;
        while (good[at + 1] != marker)
            at += 2 + (size_t{good[at + 2]} << 8 | good[at + 3]);
        return at;
    };
    const size_t dqt = segment(0xDB), sos = segment(0xDA);
    Bytes sixteenBit = good;
    sixteenBit[dqt + 4] |= 0x10;
    Bytes overlong = good;
    overlong[dqt + 2] = 0xFF;
    struct Case {
        const char *name;
        Bytes stream;
    };
    const Case cases[] = {
        {"cut before its scan", Bytes(good.begin(), good.begin() + long(sos))},
        {"16-bit quantisation table", sixteenBit},
        {"segment past the end", overlong},
        {"empty", {}},
    };
    for (const Case &c : cases)
        EXPECT_FALSE(bench::readTables(c.stream, &tables)) << c.name;
    // A gray stream's tables do not fit a colour compressor.
    ASSERT_TRUE(bench::readTables(encode(1, [](jpeg_compress_struct &) {}), &tables));
    encode(3, [&](jpeg_compress_struct &j) { EXPECT_FALSE(bench::loadTables(&j, tables, kCalls)); });
}

} // namespace
