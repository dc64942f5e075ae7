// JPGLibJpegBinding.cpp: loading libjpeg-turbo at run time, the one-way
// switch that turns it off, and the error hooks installed in every libjpeg
// object of the module.
#include "libjpeg/JPGLibJpegBinding.h"

#include <dlfcn.h>

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>
#include <utility>

#include "JPGHost.h"
#include "lumivex/lvcodes.h"

extern "C" {
#include <jerror.h>
}

decltype(&jpeg_std_error) LibJPEG_jpeg_std_error = nullptr;
decltype(&jpeg_CreateCompress) LibJPEG_jpeg_CreateCompress = nullptr;
decltype(&jpeg_stdio_dest) LibJPEG_jpeg_stdio_dest = nullptr;
decltype(&jpeg_set_defaults) LibJPEG_jpeg_set_defaults = nullptr;
decltype(&jpeg_set_quality) LibJPEG_jpeg_set_quality = nullptr;
decltype(&jpeg_start_compress) LibJPEG_jpeg_start_compress = nullptr;
decltype(&jpeg_write_scanlines) LibJPEG_jpeg_write_scanlines = nullptr;
decltype(&jpeg_finish_compress) LibJPEG_jpeg_finish_compress = nullptr;
decltype(&jpeg_destroy_compress) LibJPEG_jpeg_destroy_compress = nullptr;
decltype(&jpeg_CreateDecompress) LibJPEG_jpeg_CreateDecompress = nullptr;
decltype(&jpeg_stdio_src) LibJPEG_jpeg_stdio_src = nullptr;
decltype(&jpeg_read_header) LibJPEG_jpeg_read_header = nullptr;
decltype(&jpeg_start_decompress) LibJPEG_jpeg_start_decompress = nullptr;
decltype(&jpeg_read_scanlines) LibJPEG_jpeg_read_scanlines = nullptr;
decltype(&jpeg_finish_decompress) LibJPEG_jpeg_finish_decompress = nullptr;
decltype(&jpeg_destroy_decompress) LibJPEG_jpeg_destroy_decompress = nullptr;
decltype(&jpeg_mem_dest) LibJPEG_jpeg_mem_dest = nullptr;
decltype(&jpeg_mem_src) LibJPEG_jpeg_mem_src = nullptr;

namespace {
constexpr const char *kSrc = "JPGJpeg";
} // namespace

namespace {

void *jpgLibJPEGHandle = nullptr;
// Written without a lock by any caller; a late reader may take the libjpeg
// path once more, fail and fall back.
std::atomic<int32_t> nDoLibJPEG{1};

struct Binding {
    const char *name;
    void **slot;
};

// The names in the order they are bound; all must resolve.
const std::array<Binding, 18> kBindings{{
    {"jpeg_std_error", reinterpret_cast<void **>(&LibJPEG_jpeg_std_error)},
    {"jpeg_CreateCompress", reinterpret_cast<void **>(&LibJPEG_jpeg_CreateCompress)},
    {"jpeg_stdio_dest", reinterpret_cast<void **>(&LibJPEG_jpeg_stdio_dest)},
    {"jpeg_set_defaults", reinterpret_cast<void **>(&LibJPEG_jpeg_set_defaults)},
    {"jpeg_set_quality", reinterpret_cast<void **>(&LibJPEG_jpeg_set_quality)},
    {"jpeg_start_compress", reinterpret_cast<void **>(&LibJPEG_jpeg_start_compress)},
    {"jpeg_write_scanlines", reinterpret_cast<void **>(&LibJPEG_jpeg_write_scanlines)},
    {"jpeg_finish_compress", reinterpret_cast<void **>(&LibJPEG_jpeg_finish_compress)},
    {"jpeg_destroy_compress", reinterpret_cast<void **>(&LibJPEG_jpeg_destroy_compress)},
    {"jpeg_CreateDecompress", reinterpret_cast<void **>(&LibJPEG_jpeg_CreateDecompress)},
    {"jpeg_stdio_src", reinterpret_cast<void **>(&LibJPEG_jpeg_stdio_src)},
    {"jpeg_read_header", reinterpret_cast<void **>(&LibJPEG_jpeg_read_header)},
    {"jpeg_start_decompress", reinterpret_cast<void **>(&LibJPEG_jpeg_start_decompress)},
    {"jpeg_read_scanlines", reinterpret_cast<void **>(&LibJPEG_jpeg_read_scanlines)},
    {"jpeg_finish_decompress", reinterpret_cast<void **>(&LibJPEG_jpeg_finish_decompress)},
    {"jpeg_destroy_decompress", reinterpret_cast<void **>(&LibJPEG_jpeg_destroy_decompress)},
    {"jpeg_mem_dest", reinterpret_cast<void **>(&LibJPEG_jpeg_mem_dest)},
    {"jpeg_mem_src", reinterpret_cast<void **>(&LibJPEG_jpeg_mem_src)},
}};

// The stream buffer kept between decodes; any thread may decode.
struct KeptStreamBuffer {
    std::mutex lock;
    uint8_t *buffer = nullptr;
    uint64_t capacity = 0;
};
KeptStreamBuffer gKeptStream;

// Hands the kept buffer out (null when none is kept).
uint8_t *takeKept(uint64_t *capacity)
{
    const std::lock_guard<std::mutex> guard(gKeptStream.lock);
    uint8_t *const buffer = gKeptStream.buffer;
    *capacity = gKeptStream.capacity;
    gKeptStream.buffer = nullptr;
    gKeptStream.capacity = 0;
    return buffer;
}

// libjpeg message codes -> recorded result and status of the id.
struct ErrorMapping {
    int first;
    int last;
    int64_t result;
    int64_t status;
};

constexpr std::array<ErrorMapping, 16> kErrorTable{{
    {1, 1, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    {12, 12, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    {15, 15, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    {25, 25, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    {27, 27, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
    {2, 3, ERR_FAIL, SS_PROCESSFAILED},
    {20, 20, ERR_FAIL, SS_PROCESSFAILED},
    {22, 22, ERR_FAIL, SS_PROCESSFAILED},
    {54, 54, ERR_FAIL, SS_PROCESSFAILED},
    {5, 11, ERR_BADVALUE, SS_PROCESSFAILED},
    {13, 14, ERR_BADVALUE, SS_PROCESSFAILED},
    {16, 19, ERR_BADVALUE, SS_PROCESSFAILED},
    {23, 23, ERR_BADVALUE, SS_PROCESSFAILED},
    {26, 26, ERR_BADVALUE, SS_PROCESSFAILED},
    {124, 125, ERR_BADVALUE, SS_PROCESSFAILED},
    {21, 21, ERR_EXCEPTION, SS_PROCESSFAILED},
}};

// Codes that record only the damaged-data status (result unchanged).
bool statusOnlyCode(int code)
{
    return code == 67 || code == 116 || code == 118 || code == 123 || code == 126 || code == 127;
}

// Warnings that mean damaged or truncated data: the image is delivered as
// far as libjpeg gets, with the damaged-data status, as the own codec does.
bool damagedDataWarning(int code)
{
    switch (code) {
    case JWRN_EXTRANEOUS_DATA:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_JPEG_EOF:
    case JWRN_MUST_RESYNC:
    case JWRN_TOO_MUCH_DATA:
    case JWRN_ARITH_BAD_CODE: return true;
    default: return false;
    }
}

// The source ran out before an end-of-image marker, and libjpeg supplied
// one. In an image of one scan that alone loses nothing: data that are
// really short also want codes past their end or miss a restart marker,
// and those warnings follow. An image of several scans (progressive, or a
// scan per component) has nothing else to show a missing scan by.
bool missingEndOfImageOnly(j_common_ptr cinfo)
{
    if (cinfo->err->msg_code != JWRN_JPEG_EOF || !cinfo->is_decompressor)
        return false;
    const auto *d = reinterpret_cast<j_decompress_ptr>(cinfo);
    return !d->progressive_mode && d->comps_in_scan == d->num_components;
}

} // namespace

int jpgLibJPEGGetLibraryFileName(char *pszName, int64_t lCapacity)
{
    static constexpr char kName[] = "libjpeg.so.62";
    if (pszName == nullptr)
        return 0;
    if (lCapacity < static_cast<int64_t>(sizeof(kName))) {
        if (lCapacity > 0)
            pszName[0] = '\0';
        return 0;
    }
    std::memcpy(pszName, kName, sizeof(kName));
    return 1;
}

int64_t jpgLibJPEGLoadLibrary(const char *pszPath, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    if (jpgLibJPEGHandle == nullptr && pszPath != nullptr) {
        jpgLibJPEGFreeLibrary();
        void *handle = dlopen(pszPath, RTLD_LAZY);
        if (handle == nullptr) {
            JPG_LOG(kJpgLogError, kSrc, "Warning!!Load libjpeg library failed! %s", pszPath);
        } else {
            jpgLibJPEGHandle = handle;
            bool all = true;
            for (const Binding &b : kBindings) {
                *b.slot = dlsym(handle, b.name);
                if (*b.slot == nullptr)
                    all = false;
            }
            if (all) {
                JPG_LOG(kJpgLogError, kSrc, "Load libjpeg library success. %s", pszPath);
            } else {
                JPG_LOG(kJpgLogError, kSrc, "Warning!!Load libjpeg functions failed! %s", pszPath);
                jpgLibJPEGFreeLibrary();
            }
        }
    }
    JPG_LOG(kJpgLogEntry, kSrc, "Out: msg=%d, lStatus=%d", 0, 0);
    if (pStatus != nullptr)
        *pStatus = 0;
    return 0;
}

void jpgLibJPEGFreeLibrary()
{
    if (jpgLibJPEGHandle != nullptr)
        dlclose(jpgLibJPEGHandle);
    jpgLibJPEGHandle = nullptr;
    for (const Binding &b : kBindings)
        *b.slot = nullptr;
    uint64_t capacity = 0;
    jpgHostFreeInternal(takeKept(&capacity));
}

uint8_t *jpgLibJPEGTakeStreamBuffer(uint64_t size, uint64_t *pCapacity)
{
    uint8_t *buffer = takeKept(pCapacity);
    if (buffer != nullptr && *pCapacity >= size)
        return buffer;
    jpgHostFreeInternal(buffer);
    *pCapacity = size;
    return static_cast<uint8_t *>(jpgHostAllocateInternal(size, false));
}

void jpgLibJPEGKeepStreamBuffer(uint8_t *buffer, uint64_t capacity)
{
    if (buffer == nullptr)
        return;
    {
        const std::lock_guard<std::mutex> guard(gKeptStream.lock);
        if (gKeptStream.capacity < capacity) {
            std::swap(buffer, gKeptStream.buffer);
            gKeptStream.capacity = capacity;
        }
    }
    jpgHostFreeInternal(buffer);
}

int jpgLVIsLibJPEGLoaded() { return jpgLibJPEGHandle != nullptr ? 1 : 0; }

int jpgLibJPEGEnabled() { return nDoLibJPEG.load(); }

bool jpgLibJPEGInUse() { return jpgLibJPEGEnabled() != 0 && jpgLVIsLibJPEGLoaded() != 0; }

void jpgTurnOffLibJPEG()
{
    int32_t expected = 1;
    if (nDoLibJPEG.compare_exchange_strong(expected, 0))
        JPG_LOG(kJpgLogError, kSrc, "Warning!!LibJPEG throws exception.");
}

jpeg_error_mgr *jpgLibJPEGPrepareErrorRecord(JpgErrorRecord &record, JpgLibJpegReport report)
{
    std::memset(&record, 0, sizeof(record));
    record.report = report;
    LibJPEG_jpeg_std_error(&record.mgr);
    record.mgr.error_exit = jpgLibJPEGError_Exit;
    record.mgr.output_message = jpgLibJPEGError_Message;
    record.mgr.emit_message = jpgLibJPEGError_Emit;
    return &record.mgr;
}

void jpgLibJPEGError_Exit(j_common_ptr cinfo)
{
    // The error manager is the first member of the record, so the resume
    // point and the report are found without searching the tables.
    auto *record = reinterpret_cast<JpgErrorRecord *>(cinfo->err);
    const JpgLibJpegReport &report = record->report;
    const int code = cinfo->err->msg_code;
    if (report.text != nullptr) {
        cinfo->err->format_message(cinfo, report.text);
        JPG_LOG(kJpgLogError, kSrc, "Warning/Error!!libjpeg Code=%d, Msg=%s", code, report.text);
        if (statusOnlyCode(code)) {
            *report.statusCode = SS_ILLEGALDATA;
        } else {
            for (const ErrorMapping &m : kErrorTable)
                if (code >= m.first && code <= m.last) {
                    *report.msgCode = m.result;
                    *report.statusCode = m.status;
                    break;
                }
        }
    }
    longjmp(record->resume, 1);
}

void jpgLibJPEGError_Message(j_common_ptr) {}

void jpgLibJPEGError_Emit(j_common_ptr cinfo, int msgLevel)
{
    if (msgLevel >= 0)
        return; // trace output is discarded
    cinfo->err->num_warnings++;
    const JpgLibJpegReport &report = reinterpret_cast<JpgErrorRecord *>(cinfo->err)->report;
    if (report.text == nullptr || !damagedDataWarning(cinfo->err->msg_code) || missingEndOfImageOnly(cinfo))
        return;
    if (*report.statusCode == 0) {
        cinfo->err->format_message(cinfo, report.text);
        JPG_LOG(kJpgLogError, kSrc, "Warning!!libjpeg Code=%d, Msg=%s", cinfo->err->msg_code, report.text);
        *report.statusCode = SS_ILLEGALDATA;
    }
}
