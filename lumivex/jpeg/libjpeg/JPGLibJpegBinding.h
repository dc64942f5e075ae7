// JPGLibJpegBinding.h: libjpeg-turbo bound at run time.
//
//   LibJPEG_*                        the 18 bound functions
//   jpgLibJPEGGetLibraryFileName     "libjpeg.so.62"
//   jpgLibJPEGLoadLibrary            load one file and bind all 18 names
//   jpgLibJPEGFreeLibrary            unbind
//   jpgLVIsLibJPEGLoaded             1 while a library is bound
//   jpgLibJPEGEnabled                1 while libjpeg may be used
//   jpgLibJPEGInUse                  bound and enabled: a codec choice
//   jpgTurnOffLibJPEG                the one-way switch that turns libjpeg off
//
// Where the library is looked for is the host's decision: it hands each
// candidate path to jpgLibJPEGLoadLibrary.
//   jpgLibJPEGPrepareErrorRecord     error manager of a new libjpeg object
//   jpgLibJPEGGuard                  one libjpeg call under the resume point
//   jpgLibJPEGTakeStreamBuffer, jpgLibJPEGKeepStreamBuffer
//                                    the decoders' stream copy, kept from one
//                                    decode to the next while a library is bound
#pragma once

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <jpeglib.h>

extern decltype(&jpeg_std_error) LibJPEG_jpeg_std_error;
extern decltype(&jpeg_CreateCompress) LibJPEG_jpeg_CreateCompress;
extern decltype(&jpeg_stdio_dest) LibJPEG_jpeg_stdio_dest;
extern decltype(&jpeg_set_defaults) LibJPEG_jpeg_set_defaults;
extern decltype(&jpeg_set_quality) LibJPEG_jpeg_set_quality;
extern decltype(&jpeg_start_compress) LibJPEG_jpeg_start_compress;
extern decltype(&jpeg_write_scanlines) LibJPEG_jpeg_write_scanlines;
extern decltype(&jpeg_finish_compress) LibJPEG_jpeg_finish_compress;
extern decltype(&jpeg_destroy_compress) LibJPEG_jpeg_destroy_compress;
extern decltype(&jpeg_CreateDecompress) LibJPEG_jpeg_CreateDecompress;
extern decltype(&jpeg_stdio_src) LibJPEG_jpeg_stdio_src;
extern decltype(&jpeg_read_header) LibJPEG_jpeg_read_header;
extern decltype(&jpeg_start_decompress) LibJPEG_jpeg_start_decompress;
extern decltype(&jpeg_read_scanlines) LibJPEG_jpeg_read_scanlines;
extern decltype(&jpeg_finish_decompress) LibJPEG_jpeg_finish_decompress;
extern decltype(&jpeg_destroy_decompress) LibJPEG_jpeg_destroy_decompress;
extern decltype(&jpeg_mem_dest) LibJPEG_jpeg_mem_dest;
extern decltype(&jpeg_mem_src) LibJPEG_jpeg_mem_src;

// The interface level the objects are created with.
inline constexpr int kLibJpegVersion = 62;

/*!
 *  jpgLibJPEGGetLibraryFileName()
 *    Output: pszName    "libjpeg.so.62"
 *    Input:  lCapacity  size of pszName
 *    Return: 1, or 0 when the name and its NUL do not fit (then an empty
 *            text when the capacity is positive)
 */
int jpgLibJPEGGetLibraryFileName(char *pszName, int64_t lCapacity);

/*!
 *  jpgLibJPEGLoadLibrary()
 *    Input:  pszPath  file to load
 *    Output: pStatus  always 0
 *    Return: 0; success shows only in jpgLVIsLibJPEGLoaded()
 *    Notes:  (1) Keeps an existing binding. A file lacking any of the 18
 *                names is unloaded again: bound whole or not at all.
 */
int64_t jpgLibJPEGLoadLibrary(const char *pszPath, int64_t *pStatus);
// Unbinds and releases the kept stream buffer.
void jpgLibJPEGFreeLibrary();
int jpgLVIsLibJPEGLoaded();

// 1 while libjpeg may be used (not turned off), else 0. Whether a library
// is bound is jpgLVIsLibJPEGLoaded's answer.
int jpgLibJPEGEnabled();

// The entry points' choice of codec for an image starting now: libjpeg
// while one is bound and not turned off.
bool jpgLibJPEGInUse();

// Turns libjpeg off for the rest of the process (logged the first time).
void jpgTurnOffLibJPEG();

// Where the error hooks of one libjpeg object write what libjpeg reported:
// the formatted message (JMSG_LENGTH_MAX bytes), the library result and
// the status. A null text (a cleared record): nothing is recorded. Plain
// data, so that a record can be cleared with memset.
struct JpgLibJpegReport {
    char *text;
    int64_t *msgCode;
    int64_t *statusCode;
};

// libjpeg's standard error manager followed by the resume point that the
// error exit jumps back to, and where the hooks report.
struct JpgErrorRecord {
    jpeg_error_mgr mgr;
    jmp_buf resume;
    JpgLibJpegReport report;
};

// Error manager of a new libjpeg object: the standard manager with the
// module's error exit and message hooks, reporting into `report`.
jpeg_error_mgr *jpgLibJPEGPrepareErrorRecord(JpgErrorRecord &record, JpgLibJpegReport report);

void jpgLibJPEGError_Exit(j_common_ptr cinfo);
void jpgLibJPEGError_Message(j_common_ptr cinfo);
void jpgLibJPEGError_Emit(j_common_ptr cinfo, int msgLevel);

/*!
 *  jpgLibJPEGGuard()
 *    Input:  record  the error record of the object the call works on
 *            call    the libjpeg call
 *    Return: true when the call returned; false when the error exit left it
 *    Notes:  (1) The resume point is set here; `call` must capture by
 *                reference only, so nothing with a destructor lives between
 *                the resume point and libjpeg.
 */
template <class Call>
__attribute__((noinline)) bool jpgLibJPEGGuard(JpgErrorRecord &record, Call &&call)
{
    if (setjmp(record.resume) != 0)
        return false;
    call();
    return true;
}

/*!
 *  jpgLibJPEGTakeStreamBuffer()
 *    Input:  size       bytes the buffer must hold
 *    Output: pCapacity  bytes it holds (at least size)
 *    Return: a buffer of jpgHostAllocateInternal, uncleared: the buffer
 *            kept by the last jpgLibJPEGKeepStreamBuffer when it is large
 *            enough, else a new one (the kept one, too small, is freed);
 *            null when memory is short
 *    Notes:  (1) Each decode copies its whole stream; a buffer handed from
 *                one decode to the next is memory already mapped and
 *                touched, where a fresh one faults in page by page.
 */
uint8_t *jpgLibJPEGTakeStreamBuffer(uint64_t size, uint64_t *pCapacity);

// Keeps a buffer of jpgLibJPEGTakeStreamBuffer for the next decode (the
// larger one when a buffer is kept already; the other is freed).
void jpgLibJPEGKeepStreamBuffer(uint8_t *buffer, uint64_t capacity);
