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

[[noreturn]] void onJpegError(j_common_ptr info) {
  auto* manager = reinterpret_cast<ErrorManager*>(info->err);
  std::longjmp(manager->jump, 1);
}

// Holds only plain data so the jump in the error path skips no destructor.
bool encodeInto(const uint8_t* pixels, uint32_t width, uint32_t height, int channels, int quality,
                unsigned char** buffer, unsigned long* size) {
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

}  // namespace

bool encodeJpeg(const uint8_t* pixels, uint32_t width, uint32_t height, int channels,
                int quality, std::vector<uint8_t>* out) {
  if (width == 0 || height == 0 || width > 65500 || height > 65500) return false;
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  bool ok = encodeInto(pixels, width, height, channels, quality, &buffer, &size);
  if (ok) out->assign(buffer, buffer + size);
  std::free(buffer);
  return ok;
}

}  // namespace mrz::emu
