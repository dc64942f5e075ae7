// The single-strip G4 TIFF file image: a fixed 168-byte header (eleven
// directory entries, the two resolution rationals, six spare bytes) and
// the coded strip behind it.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "bilevel/g4.h"
#include "frame/byte_order.h"
#include "frame/logger.h"
#include "frame/unique_fd.h"
#include "lumivex/lvcodes.h"

namespace lv {

namespace {

struct DirectoryEntry {
    uint16_t tag;
    uint16_t type; // 3 SHORT, 4 LONG, 5 RATIONAL
    uint32_t value;
};

void putEntry(uint8_t *p, const DirectoryEntry &e)
{
    putLE16(p, e.tag);
    putLE16(p + 2, e.type);
    putLE32(p + 4, 1);
    if (e.type == 3) // a SHORT fills the first two bytes of the value field
        putLE16(p + 8, static_cast<uint16_t>(e.value));
    else
        putLE32(p + 8, e.value);
}

} // namespace

void buildG4TiffHeader(uint8_t *out, uint32_t width, uint32_t height, uint32_t xResolution, uint32_t yResolution,
                       uint32_t dataLength)
{
    std::memset(out, 0, G4_TIFF_HEADER_BYTES);
    out[0] = 'I'; // the library writes little-endian images
    out[1] = 'I';
    putLE16(out + 2, 42);
    putLE32(out + 4, 8);
    putLE16(out + 8, 11);
    const DirectoryEntry entries[11] = {
        {254, 4, 0},          // NewSubfileType
        {256, 4, width},      // ImageWidth: the coded width
        {257, 4, height},     // ImageLength
        {258, 3, 1},          // BitsPerSample
        {259, 3, 4},          // Compression: CCITT Group 4
        {262, 3, 0},          // PhotometricInterpretation: white is zero
        {273, 4, 168},        // StripOffsets
        {277, 3, 1},          // SamplesPerPixel
        {279, 4, dataLength}, // StripByteCounts
        {282, 5, 146},        // XResolution
        {283, 5, 154},        // YResolution
    };
    for (int i = 0; i < 11; ++i)
        putEntry(out + 10 + 12 * i, entries[i]);
    putLE32(out + 142, 0);
    putLE32(out + 146, xResolution);
    putLE32(out + 150, 1);
    putLE32(out + 154, yResolution);
    putLE32(out + 158, 1);
}

} // namespace lv

long WriteG4TiffFile(const void *data, int32_t width, int32_t height, int16_t bitsPerSample, int16_t samplesPerPixel,
                     uint32_t xResolution, uint32_t yResolution, const char *path, uint8_t *out, uint64_t outCapacity,
                     uint32_t dataLength)
{
    if (!data || !out || width <= 0 || height <= 0)
        return ERR_BADVALUE;
    if (samplesPerPixel != 1 || bitsPerSample != 1)
        return ERR_NOTSUPPORT;
    if (outCapacity < uint64_t{lv::G4_TIFF_HEADER_BYTES} + dataLength)
        return ERR_BADVALUE;

    lv::buildG4TiffHeader(out, static_cast<uint32_t>(width), static_cast<uint32_t>(height), xResolution, yResolution,
                          dataLength);
    std::memcpy(out + lv::G4_TIFF_HEADER_BYTES, data, dataLength);
    if (!path)
        return LV_OK;

    lv::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600));
    if (!fd.valid() || !lv::writeAll(fd.get(), out, size_t{lv::G4_TIFF_HEADER_BYTES} + dataLength)) {
        MDBG(1, "", "", "[%s:%d] Save tiff file \"%s\" failed.\n", __FILE_NAME__, __LINE__, path);
        return ERR_FILEERROR;
    }
    return LV_OK;
}
