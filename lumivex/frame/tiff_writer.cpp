/*
 * tiff_writer.cpp - the debug dump TIFF writer.
 */
#include "tiff_writer.h"

#include <limits>
#include <vector>

#include "byte_order.h"
#include "library_files.h"
#include "logger.h"
#include "lumivex/lvcodes.h"
#include "unique_fd.h"

namespace {

// Turns a raster in memory into a one-strip little-endian TIFF: SaveTiffFile checks the arguments,
// settles how many pixels the stride can hold, then writes the block from tiffHeader followed by
// the packed rows. The offsets here and LV_TIFF_HEADER_SIZE describe one fixed layout, so changing
// the number of directory entries moves everything behind them. With 11 entries the directory
// takes 2 + 11 * 12 + 4 = 138 bytes from offset 8 and ends at 146, where the first resolution
// starts.
constexpr uint16_t kShort = 3;
constexpr uint16_t kLong = 4;
constexpr uint16_t kRational = 5;
constexpr uint32_t kFirstDirectory = 8;
constexpr uint16_t kEntryCount = 11;
constexpr uint32_t kXResolutionOffset = 146;
constexpr uint32_t kYResolutionOffset = 154;
constexpr uint32_t kBitsPerSampleOffset = 162;

// Rounds up to whole bytes: 9 pixels of 1 bit give (9 + 7) / 8 = 2. The 64-bit result lets
// SaveTiffFile compare sizes with the 32-bit limits before narrowing them.
uint64_t rowBytes(uint64_t width, int bits) { return (width * static_cast<uint64_t>(bits) + 7) / 8; }

} // namespace

namespace lv {

std::array<uint8_t, LV_TIFF_HEADER_SIZE> tiffHeader(uint32_t width, uint32_t rows, int bits, int samples,
                                                    uint32_t xResolution, uint32_t yResolution)
{
    std::array<uint8_t, LV_TIFF_HEADER_SIZE> h{};
    h[0] = 'I';
    h[1] = 'I';
    putLE16(&h[2], 42);
    putLE32(&h[4], kFirstDirectory);
    putLE16(&h[8], kEntryCount);
    const bool rgb = bits == 24;
    // The cast would drop high bits, so the strip must already fit in 32 bits; SaveTiffFile checks
    // this before calling.
    const uint32_t strip = static_cast<uint32_t>(rows * rowBytes(width, bits));
    struct Entry {
        uint16_t tag;
        uint16_t type;
        uint32_t count;
        uint32_t value;
    };
    // TIFF requires entries in ascending tag order, so a new one has to go in its sorted place.
    const Entry entries[kEntryCount] = {
        {254, kLong, 1, 0},
        {256, kLong, 1, width},
        {257, kLong, 1, rows},
        {258, kShort, rgb ? 3u : 1u, rgb ? kBitsPerSampleOffset : static_cast<uint32_t>(bits)},
        {259, kShort, 1, 1},
        {262, kShort, 1, rgb ? 2u : 1u},
        {273, kLong, 1, LV_TIFF_HEADER_SIZE},
        {277, kShort, 1, static_cast<uint32_t>(samples)},
        {279, kLong, 1, strip},
        {282, kRational, 1, kXResolutionOffset},
        {283, kRational, 1, kYResolutionOffset},
    };
    uint8_t *p = &h[10];
    for (const Entry &e : entries) {
        putLE16(p, e.tag);
        putLE16(p + 2, e.type);
        putLE32(p + 4, e.count);
        // A SHORT value stands in the low half of the value field.
        if (e.type == kShort && e.count == 1)
            putLE16(p + 8, static_cast<uint16_t>(e.value));
        else
            putLE32(p + 8, e.value);
        p += 12;
    }
    // A zero offset ends the chain of directories.
    putLE32(&h[142], 0);
    putLE32(&h[kXResolutionOffset], xResolution);
    putLE32(&h[kXResolutionOffset + 4], 1);
    putLE32(&h[kYResolutionOffset], yResolution);
    putLE32(&h[kYResolutionOffset + 4], 1);
    if (rgb) {
        putLE16(&h[kBitsPerSampleOffset], 8);
        putLE16(&h[kBitsPerSampleOffset + 2], 8);
        putLE16(&h[kBitsPerSampleOffset + 4], 8);
    }
    return h;
}

} // namespace lv

long SaveTiffFile(const void *image, long width, long rows, long stride, int bits, int samples, long xResolution,
                  long yResolution, const char *path)
{
    if (image == nullptr || width < 1 || stride < 1 || rows < 1)
        return ERR_BADVALUE;
    if ((samples != 1 && samples != 3) || (bits != 1 && bits != 8 && bits != 24))
        return ERR_NOTSUPPORT;
    // At 24 bits, 5 pixels need 15 bytes; a stride of 10 leaves 10 * 8 / 24 = 3 pixels, or 9 bytes
    // per row. A stride of 2 leaves 0 pixels, which is rejected below.
    uint64_t w = static_cast<uint64_t>(width);
    if (static_cast<uint64_t>(stride) < rowBytes(w, bits))
        w = static_cast<uint64_t>(stride) * 8 / static_cast<uint64_t>(bits);
    const uint64_t bytesPerRow = rowBytes(w, bits);
    const uint64_t strip = bytesPerRow * static_cast<uint64_t>(rows);
    if (w == 0 || w > std::numeric_limits<uint32_t>::max() || strip > std::numeric_limits<uint32_t>::max() ||
        static_cast<uint64_t>(rows) > std::numeric_limits<uint32_t>::max())
        return ERR_BADVALUE;
    // Tested after the other arguments, so bad values give an error even when there is no path.
    if (path == nullptr)
        return LV_OK;
    const lv::UniqueFd fd = lv::openLibraryFileForWriting(path, mrz::FileWriting::Rewrite, "TIFF file");
    if (!fd.valid()) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] Save tiff file \"%s\" failed.\n", __FILE_NAME__, __LINE__, path);
        return LV_OK;
    }
    const auto header = lv::tiffHeader(static_cast<uint32_t>(w), static_cast<uint32_t>(rows), bits, samples,
                                       static_cast<uint32_t>(xResolution), static_cast<uint32_t>(yResolution));
    lv::writeAll(fd.get(), header.data(), header.size());
    const auto *row = static_cast<const uint8_t *>(image);
    // Steps by the stride but writes only the packed bytes, which keeps row padding out of the
    // file.
    for (long y = 0; y < rows; ++y, row += stride)
        lv::writeAll(fd.get(), row, bytesPerRow);
    return LV_OK;
}

long SaveTiffFile2(const void *image, long width, long rows, long stride, int bits, int samples, long xResolution,
                   long yResolution, const char *path)
{
    return SaveTiffFile(image, width, rows, stride, bits, samples, xResolution, yResolution, path);
}
