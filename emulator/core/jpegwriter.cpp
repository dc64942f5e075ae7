// jpegwriter.cpp - baseline JPEG streams for the emulated scanner's JPEG
// transfers, made with libjpeg-turbo.
#include <csetjmp>
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include "pages.h"

namespace mrz::emu {
namespace {

struct ErrorManager {
    jpeg_error_mgr base;
    std::jmp_buf jump;
};

[[noreturn]] void onJpegError(j_common_ptr info)
{
    auto *manager = reinterpret_cast<ErrorManager *>(info->err);
    std::longjmp(manager->jump, 1);
}

// Holds only plain data so the jump in the error path skips no destructor.
bool encodeInto(const uint8_t *pixels, uint32_t width, uint32_t height, int channels, int quality,
                const std::array<uint8_t, 128> *tables, unsigned char **buffer, unsigned long *size)
{
    jpeg_compress_struct info;
    ErrorManager errors;
    info.err = jpeg_std_error(&errors.base);
    errors.base.error_exit = onJpegError;
    if (setjmp(errors.jump)) {
        jpeg_destroy_compress(&info);
        return false;
    }
    jpeg_create_compress(&info);
    jpeg_mem_dest(&info, buffer, size);
    info.image_width = width;
    info.image_height = height;
    info.input_components = channels;
    info.in_color_space = channels == 3 ? JCS_RGB : JCS_GRAYSCALE;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    if (tables) {
        // Scale 100 keeps the host's values as they are.
        unsigned int luma[64], chroma[64];
        for (int i = 0; i < 64; ++i) {
            luma[i] = (*tables)[i];
            chroma[i] = (*tables)[64 + i];
        }
        jpeg_add_quant_table(&info, 0, luma, 100, TRUE);
        jpeg_add_quant_table(&info, 1, chroma, 100, TRUE);
    }
    jpeg_start_compress(&info, TRUE);
    const size_t stride = static_cast<size_t>(width) * channels;
    while (info.next_scanline < info.image_height) {
        JSAMPROW row = const_cast<JSAMPROW>(pixels + stride * info.next_scanline);
        jpeg_write_scanlines(&info, &row, 1);
    }
    jpeg_finish_compress(&info);
    jpeg_destroy_compress(&info);
    return true;
}

} // namespace

bool encodeJpeg(const uint8_t *pixels, uint32_t width, uint32_t height, int channels, int quality,
                const std::array<uint8_t, 128> *tables, std::vector<uint8_t> *out)
{
    if (width == 0 || height == 0 || width > 65500 || height > 65500)
        return false;
    unsigned char *buffer = nullptr;
    unsigned long size = 0;
    bool ok = encodeInto(pixels, width, height, channels, quality, tables, &buffer, &size);
    if (ok)
        out->assign(buffer, buffer + size);
    std::free(buffer);
    return ok;
}

std::array<uint8_t, 128> jpegQuantTables(int quality)
{
    std::array<uint8_t, 128> out{};
    jpeg_compress_struct info;
    jpeg_error_mgr errors;
    info.err = jpeg_std_error(&errors);
    jpeg_create_compress(&info);
    info.in_color_space = JCS_RGB;
    info.input_components = 3;
    jpeg_set_defaults(&info);
    jpeg_set_quality(&info, quality, TRUE);
    for (int table = 0; table < 2; ++table) {
        const JQUANT_TBL *q = info.quant_tbl_ptrs[table];
        for (int i = 0; i < 64 && q; ++i)
            out[64 * table + i] = static_cast<uint8_t>(q->quantval[i]);
    }
    jpeg_destroy_compress(&info);
    return out;
}

} // namespace mrz::emu
