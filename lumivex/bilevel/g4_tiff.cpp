// The single-strip G4 TIFF file image: a fixed 168-byte header (eleven
// directory entries, the two resolution rationals, six spare bytes) and
// the coded strip behind it.
#include <unistd.h>

#include <array>
#include <cstring>

#include "bilevel/g4.h"
#include "frame/byte_order.h"
#include "frame/library_files.h"
#include "frame/logger.h"
#include "frame/tiff_writer.h"
#include "frame/unique_fd.h"
#include "lumivex/lvcodes.h"

namespace lv {

// The image library's TIFF layout (frame/tiff_writer.h) with a G4 strip:
// the same eleven entries, of which three change.
void buildG4TiffHeader(uint8_t *out, uint32_t width, uint32_t height, uint32_t xResolution, uint32_t yResolution,
                       uint32_t dataLength)
{
    const std::array<uint8_t, LV_TIFF_HEADER_SIZE> plain = tiffHeader(width, height, 1, 1, xResolution, yResolution);
    std::memcpy(out, plain.data(), plain.size());
    constexpr size_t kValue = 8;                     // offset of the value field in an entry
    putLE16(out + 10 + 12 * 4 + kValue, 4);          // Compression: CCITT Group 4
    putLE16(out + 10 + 12 * 5 + kValue, 0);          // PhotometricInterpretation: white is zero
    putLE32(out + 10 + 12 * 8 + kValue, dataLength); // StripByteCounts
}

} // namespace lv

long WriteG4TiffFile(const void *data, uint32_t dataLength, const G4TiffPage &page, const char *path, uint8_t *out,
                     uint64_t outCapacity)
{
    if (!data || !out || page.width <= 0 || page.height <= 0)
        return ERR_BADVALUE;
    if (page.samplesPerPixel != 1 || page.bitsPerSample != 1)
        return ERR_NOTSUPPORT;
    if (outCapacity < uint64_t{lv::G4_TIFF_HEADER_BYTES} + dataLength)
        return ERR_BADVALUE;

    lv::buildG4TiffHeader(out, static_cast<uint32_t>(page.width), static_cast<uint32_t>(page.height), page.xResolution,
                          page.yResolution, dataLength);
    std::memcpy(out + lv::G4_TIFF_HEADER_BYTES, data, dataLength);
    if (!path)
        return LV_OK;

    const lv::UniqueFd fd = lv::openLibraryFileForWriting(path, mrz::FileWriting::Rewrite, "TIFF file");
    if (!fd.valid() || !lv::writeAll(fd.get(), out, size_t{lv::G4_TIFF_HEADER_BYTES} + dataLength)) {
        MDBG(1, "", "", "[%s:%d] Save tiff file \"%s\" failed.\n", __FILE_NAME__, __LINE__, path);
        return ERR_FILEERROR;
    }
    return LV_OK;
}
