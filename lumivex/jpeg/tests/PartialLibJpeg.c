/* A library with 17 of the 18 libjpeg names: the binding must refuse it.
 * jpeg_mem_src is missing; the others are empty stand-ins never called. */
#define EXPORT __attribute__((visibility("default")))
EXPORT void jpeg_std_error(void) {}
EXPORT void jpeg_CreateCompress(void) {}
EXPORT void jpeg_stdio_dest(void) {}
EXPORT void jpeg_set_defaults(void) {}
EXPORT void jpeg_set_quality(void) {}
EXPORT void jpeg_start_compress(void) {}
EXPORT void jpeg_write_scanlines(void) {}
EXPORT void jpeg_finish_compress(void) {}
EXPORT void jpeg_destroy_compress(void) {}
EXPORT void jpeg_CreateDecompress(void) {}
EXPORT void jpeg_stdio_src(void) {}
EXPORT void jpeg_read_header(void) {}
EXPORT void jpeg_start_decompress(void) {}
EXPORT void jpeg_read_scanlines(void) {}
EXPORT void jpeg_finish_decompress(void) {}
EXPORT void jpeg_destroy_decompress(void) {}
EXPORT void jpeg_mem_dest(void) {}
