/* debug_images.cpp - file names, image dumps and the marked-image dump. */
#include <atomic>
#include <cstdio>
#include <cstring>

#include "debug_files.h"
#include "debug_output.h"
#include "frame/logger.h"
#include "frame/tiff_writer.h"
#include "tracked_alloc.h"

namespace {

// Builds debug file names, writes pixel buffers as TIFF files and keeps the replaceable dump
// handlers. The dump routines work out a packed row layout and pass it to writeTiff, which applies
// the debug gate and asks QYMakeDebugFileName for the path. Each handler sits in a function-local
// atomic, set up on first use, so it already holds its default when another unit's static
// initialiser asks for it.
std::atomic<QYDumpHandler> &imageHandler()
{
    static std::atomic<QYDumpHandler> handler{&QYDefaultImageDump};
    return handler;
}

std::atomic<QYDumpHandler> &plotHandler()
{
    static std::atomic<QYDumpHandler> handler{&QYDefaultPlotDump};
    return handler;
}

struct RowLayout {
    long bytesPerLine;
    int samples;
};

// The packed row of a depth; bytesPerLine 0 for a depth not written.
RowLayout imageRow(int32_t width, int32_t bits)
{
    // One-bit rows round up to whole bytes, so a width of 13 takes (13 + 7) / 8 = 2; a depth
    // outside the list gets 0, which writeTiff turns into no file.
    switch (bits) {
    case 1: return {(long{width} + 7) / 8, 1};
    case 8: return {long{width}, 1};
    case 24: return {3 * long{width}, 3};
    default: return {0, 0};
    }
}

void writeTiff(const uint8_t *pixels, int32_t width, int32_t height, RowLayout row, int32_t bits, long xResolution,
               long yResolution, int32_t nameMode, int32_t number, const char *name)
{
    if (!qy::debugFilesAllowed() || pixels == nullptr || row.bytesPerLine < 1 || height < 1)
        return;
    // Zeroed because a name mode that QYMakeDebugFileName does not handle leaves the buffer alone;
    // the path then stays empty and the write is skipped.
    char path[QY_NAME_SIZE] = {};
    QYMakeDebugFileName(path, nameMode, number, name);
    if (path[0] != '\0')
        SaveTiffFile2(pixels, width, height, row.bytesPerLine, bits, row.samples, xResolution, yResolution, path);
}

} // namespace

// The buffer must hold QY_NAME_SIZE bytes; a longer path is cut to 255 characters. Mode 4 with
// number 7 and name "a.tif" gives the folder followed directly by "0007_a.tif".
char *QYMakeDebugFileName(char *buffer, int32_t nameMode, int32_t number, const char *name)
{
    if (buffer == nullptr)
        return nullptr;
    const std::string folder = lv::debugFolder();
    const char *text = name != nullptr ? name : "";
    switch (nameMode) {
    case 1: std::snprintf(buffer, QY_NAME_SIZE, "%s%s", folder.c_str(), text); break;
    case 2: std::snprintf(buffer, QY_NAME_SIZE, "%s%s_%s", folder.c_str(), "", text); break;
    case 4:
    case 8: std::snprintf(buffer, QY_NAME_SIZE, "%s%04d_%s", folder.c_str(), number, text); break;
    default: break;
    }
    return buffer;
}

int32_t QYDefaultImageDump(const uint8_t *pixels, int32_t width, int32_t height, int32_t resolution, int32_t bits,
                           int32_t nameMode, int32_t number, const char *name)
{
    writeTiff(pixels, width, height, imageRow(width, bits), bits, resolution, resolution, nameMode, number, name);
    return QY_SUCCESS;
}

int32_t QYDefaultPlotDump(const uint8_t *pixels, int32_t width, int32_t height, int32_t resolution, int32_t bits,
                          int32_t nameMode, int32_t number, const char *name)
{
    // Unlike imageRow this accepts other depths too: 10 pixels of 4 bits take (40 + 7) / 8 = 5
    // bytes.
    const RowLayout row{(long{width} * bits + 7) / 8, bits == 24 ? 3 : 1};
    writeTiff(pixels, width, height, row, bits, resolution, resolution, nameMode, number, name);
    return QY_SUCCESS;
}

QYDumpHandler QYSetImageDumpHandler(QYDumpHandler handler)
{
    imageHandler() = handler != nullptr ? handler : &QYDefaultImageDump;
    return imageHandler();
}

QYDumpHandler QYSetPlotDumpHandler(QYDumpHandler handler)
{
    plotHandler() = handler != nullptr ? handler : &QYDefaultPlotDump;
    return plotHandler();
}

int32_t QYDumpImage(const QYImage *image, int32_t nameMode, int32_t number, const char *name)
{
    if (image == nullptr)
        return QY_PARAERROR;
    writeTiff(image->cpData, image->iWidth, image->iHeight, imageRow(image->iWidth, image->ucBitsPerPixel),
              image->ucBitsPerPixel, image->sXResolution, image->sYResolution, nameMode, number, name);
    return QY_SUCCESS;
}

int32_t QYDumpMarkedImage(int32_t enable, int32_t pool, const uint8_t *source, uint8_t **block, int32_t width,
                          int32_t height, uint16_t resolution, uint8_t marker, uint8_t replacement, uint32_t scale,
                          int32_t copyMode, const char *name, QYOwnerTag owner)
{
    if (enable != 1)
        return QY_NOTHING;
    // This success leaves *block untouched and the later arguments unchecked, so a return of 0
    // alone does not mean a copy exists.
    if (!qy::debugFilesAllowed())
        return QY_SUCCESS; // nothing would be written: no copy either
    const std::optional<uint32_t> size = QYCheckedSize(width, height);
    // The upper bound keeps the cast to int32_t for the copy from turning negative.
    if (source == nullptr || block == nullptr || !size || *size > uint32_t(INT32_MAX))
        return QY_PARAERROR;
    const int32_t result = QYCopyToBlock(pool, source, static_cast<int32_t>(*size), block, copyMode, owner);
    if (result != QY_SUCCESS)
        return result;
    uint8_t *pixels = *block;
    // Each byte is compared before it is scaled, so a scaled value that happens to equal marker
    // stays. Scale 500 turns 200 into 100; a quotient over 255 keeps its low eight bits, so scale
    // 2000 turns 200 into 144.
    for (uint32_t i = 0; i < *size; ++i)
        pixels[i] = pixels[i] == marker ? replacement : static_cast<uint8_t>(uint32_t(pixels[i]) * scale / 1000);
    QYDefaultImageDump(pixels, width, height, resolution, 8, 4, 0, name);
    return QY_SUCCESS;
}

QYDumpHandler qy::currentPlotHandler() { return plotHandler(); }
