// TestChart.cpp - drawing and encoding the test chart.
#include "TestChart.h"

#include <cstddef>
#include <cstdio>
#include <csetjmp>
#include <cstdlib>
#include <memory>

#include <jpeglib.h>

namespace mrz::testchart {

namespace {

// Computes a synthetic page pixel by pixel and converts it between raw, one-bit and JPEG forms.
// Render scales each output pixel to 300 dpi chart coordinates and asks chartAt for its colour.
// Its samples, rows packed without padding, are what Bilevel and the JPEG encoders take. Both
// encoders go through encode, while DecodeJpeg turns a stream back into the same packed layout.
// Nothing is kept between calls, so equal arguments give equal pixels.
struct Rgb {
    uint8_t r, g, b;
};

// The chart at 300 dpi: u across, v down.
Rgb chartAt(uint32_t u, uint32_t v, uint32_t identity)
{
    static const Rgb bars[8] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
    const Rgb white{255, 255, 255};
    // This bound also keeps the divisions below in range: u = 2549 gives bar 7 and gray level 255.
    if (u >= 2550 || v >= 3300)
        return white;
    if (v < 30) {
        const uint32_t cell = u / 30;
        // One 30-unit cell per identity bit, lowest bit leftmost: identity 5 blackens cells 0 and
        // 2. Only the low eight bits show, so identities 256 apart look alike. Testing cell < 8
        // first also keeps the shift below the width of identity.
        return cell < 8 && ((identity >> cell) & 1) ? Rgb{0, 0, 0} : white;
    }
    if (v >= 60 && v < 360)
        return bars[u * 8 / 2550];
    if (v >= 390 && v < 690) {
        const auto level = static_cast<uint8_t>(u * 255 / 2549);
        return {level, level, level};
    }
    return white;
}

} // namespace

std::vector<uint8_t> Render(uint32_t identity, uint32_t width, uint32_t lineFrom, uint32_t lines, uint32_t res,
                            int channels)
{
    std::vector<uint8_t> samples(size_t{width} * lines * static_cast<size_t>(channels));
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < width; ++x) {
            // lineFrom is added before scaling, so bands rendered separately join exactly as in
            // one whole render. res must not be zero.
            const Rgb c = chartAt(x * 300 / res, (y + lineFrom) * 300 / res, identity);
            uint8_t *px = samples.data() + (size_t{y} * width + x) * static_cast<size_t>(channels);
            if (channels == 3) {
                px[0] = c.r;
                px[1] = c.g;
                px[2] = c.b;
            } else {
                // The weights add up to 1000, so white stays 255; the division truncates, so pure
                // red gives 76.
                px[0] = static_cast<uint8_t>((c.r * 299 + c.g * 587 + c.b * 114) / 1000);
            }
        }
    return samples;
}

std::vector<uint8_t> Bilevel(const std::vector<uint8_t> &gray, uint32_t width, uint32_t lines)
{
    // Rounds up to whole bytes: a width of 10 takes 2 bytes, and pixel 9 is bit 0x40 of the
    // second.
    const size_t bytesPerLine = (size_t{width} + 7) / 8;
    std::vector<uint8_t> bits(bytesPerLine * lines, 0);
    for (uint32_t y = 0; y < lines; ++y)
        for (uint32_t x = 0; x < width; ++x)
            if (gray[size_t{y} * width + x] < 128)
                bits[y * bytesPerLine + x / 8] |= static_cast<uint8_t>(0x80u >> (x % 8));
    return bits;
}

namespace {

// Baseline JPEG of the samples; `tables` (luminance, chrominance) replace
// the quality-95 tables and sample colour 2x1 when given.
std::vector<uint8_t> encode(const std::vector<uint8_t> &samples, uint32_t width, uint32_t height, int channels,
                            const uint8_t *const *tables)
{
    jpeg_compress_struct c{};
    jpeg_error_mgr err{};
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char *mem = nullptr;
    unsigned long size = 0;
    // With a null buffer and zero size libjpeg allocates the output itself and enlarges it as
    // needed; it is released with free below.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = width;
    c.image_height = height;
    c.input_components = channels;
    c.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    // Reads in_color_space, so that must be set first, and resets tables and sampling, so the
    // overrides must follow.
    jpeg_set_defaults(&c);
    jpeg_set_quality(&c, 95, TRUE);
    if (tables) {
        for (int t = 0; t < 2; ++t) {
            unsigned int values[64];
            for (int i = 0; i < 64; ++i)
                values[i] = tables[t][i];
            // Scale 100 keeps the entries as given, except that libjpeg raises a 0 to 1.
            jpeg_add_quant_table(&c, t, values, 100, TRUE);
        }
        // Chrominance stays at 1x1, so these factors halve it across only; the default would halve
        // it down as well.
        if (channels == 3) {
            c.comp_info[0].h_samp_factor = 2;
            c.comp_info[0].v_samp_factor = 1;
        }
    }
    jpeg_start_compress(&c, TRUE);
    while (c.next_scanline < height) {
        JSAMPROW row = const_cast<JSAMPROW>(samples.data() + size_t{c.next_scanline} * width * channels);
        jpeg_write_scanlines(&c, &row, 1);
    }
    jpeg_finish_compress(&c);
    // The size is final only after jpeg_finish_compress, and the bytes must be copied before the
    // buffer is freed.
    std::vector<uint8_t> out(mem, mem + size);
    std::free(mem);
    jpeg_destroy_compress(&c);
    return out;
}

} // namespace

std::vector<uint8_t> EncodeJpeg(const std::vector<uint8_t> &samples, uint32_t width, uint32_t height, int channels)
{
    return encode(samples, width, height, channels, nullptr);
}

std::vector<uint8_t> EncodeJpegWithTables(const std::vector<uint8_t> &samples, uint32_t width, uint32_t height,
                                          int channels, const uint8_t luma[64], const uint8_t chroma[64])
{
    const uint8_t *const tables[2] = {luma, chroma};
    return encode(samples, width, height, channels, tables);
}

std::vector<uint8_t> DecodeJpeg(const std::vector<uint8_t> &stream, uint32_t *width, uint32_t *height, int *channels)
{
    // libjpeg reports a damaged stream through its error exit, which must not
    // return: it leaves through the jump back here.
    struct Errors {
        // Must stay the first member: the error exit casts the pointer to mgr back to Errors.
        jpeg_error_mgr mgr;
        jmp_buf back;
    } errors{};
    jpeg_decompress_struct d{};
    d.err = jpeg_std_error(&errors.mgr);
    errors.mgr.error_exit = [](j_common_ptr info) { std::longjmp(reinterpret_cast<Errors *>(info->err)->back, 1); };
    // Set before the jump point and not changed after it, so that it keeps
    // its value when libjpeg jumps back.
    const auto samples = std::make_unique<std::vector<uint8_t>>();
    // Set before the decompressor is created, so errors from creation onwards land here; the
    // zeroed d can be destroyed even then.
    if (setjmp(errors.back)) {
        jpeg_destroy_decompress(&d);
        return {};
    }
    jpeg_create_decompress(&d);
    jpeg_mem_src(&d, stream.data(), static_cast<unsigned long>(stream.size()));
    jpeg_read_header(&d, TRUE);
    // The output dimensions and component count read next are settled by this call. A failure
    // before it leaves the caller's three values untouched.
    jpeg_start_decompress(&d);
    *width = d.output_width;
    *height = d.output_height;
    *channels = d.output_components;
    samples->resize(size_t{d.output_width} * d.output_height * static_cast<size_t>(d.output_components));
    while (d.output_scanline < d.output_height) {
        JSAMPROW row = samples->data() + size_t{d.output_scanline} * d.output_width * d.output_components;
        jpeg_read_scanlines(&d, &row, 1);
    }
    jpeg_finish_decompress(&d);
    jpeg_destroy_decompress(&d);
    return std::move(*samples);
}

} // namespace mrz::testchart
