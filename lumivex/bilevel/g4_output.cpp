// The compressed bilevel output every family hands its bilevel result to.
#include <cstring>

#include "bilevel/g4.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

// Codes a packed bilevel page as Group 4 and swaps the result into the caller's output pointer.
// The code is built in a local stream first, since its length is known only after coding, then
// copied behind an optional TIFF header into a block of exactly that size. Releasing the old block
// and storing the size bytes come last.
constexpr const char *kIndent = "      ";
constexpr uint32_t kLogFlow = 3;
constexpr uint32_t kLogValues = 6;
constexpr uint32_t kLogCounts = 9;

} // namespace

long SaveBWToG4Tiff(const void *src, const uint32_t *width, const uint32_t *height, uint16_t bytesPerLine,
                    uint16_t xRes, uint16_t yRes, NIDATA *pNi, void **ppDes)
{
    MDBG(kLogFlow, "", kIndent, "->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "SaveBWToG4Tiff");
    if (!src || !width || !height || !pNi || !ppDes)
        return ERR_BADVALUE;
    const uint32_t w = *width;
    const uint32_t h = *height;
    MDBG(kLogValues, "", kIndent, "[%s:%d] w=%u h=%u Xresolution=%d mode=%d,BytesPerLine=%d\n", __FILE_NAME__, __LINE__,
         w, h, xRes, 1, bytesPerLine);

    const uint8_t compression = pNi->OutImage.BW.Compression;
    if (compression != 1 && compression != 2)
        return ERR_NOTSUPPORT;

    lv::G4Stream stream;
    // Zero sizes and a short stride are not tested above; encodeG4 answers them with ERR_BADVALUE.
    if (const long rc = lv::encodeG4(static_cast<const uint8_t *>(src), w, h, bytesPerLine, stream); rc != LV_OK)
        return rc;

    const uint64_t header = compression == 1 ? lv::G4_TIFF_HEADER_BYTES : 0;
    const uint64_t reported = header + stream.size();
    // The size is cast to 32 bits for AllocateMemory; a wrapped value would give a block shorter
    // than the copy below.
    if (reported > UINT32_MAX)
        return ERR_LOWMEMORY;
    auto *out = static_cast<uint8_t *>(AllocateMemory(nullptr, static_cast<uint32_t>(reported), LV_ALLOC_ZERO));
    if (!out)
        return ERR_LOWMEMORY;
    if (compression == 1)
        lv::buildG4TiffHeader(out, w, h, xRes, yRes, static_cast<uint32_t>(stream.size()));
    // For the bare stream header is 0, so the code starts at the block's first byte.
    std::memcpy(out + header, stream.data(), stream.size());

    // The source may be the old output itself: it goes only now.
    FreeMemory(*ppDes);
    *ppDes = out;

    LVBWSETTING &bw = pNi->OutImage.BW;
    // A size of 70000 (0x011170) is stored as 0x01, 0x11, 0x70.
    bw.G4SizeHighByte = static_cast<uint8_t>(reported >> 16);
    bw.G4SizeMedianByte = static_cast<uint8_t>(reported >> 8);
    bw.G4SizeLowByte = static_cast<uint8_t>(reported);
    // From 16777216 on the top bits are lost: that size itself is stored as three zero bytes.
    if (reported >= (1u << 24))
        MDBG(LV_LOG_ENTRY, "", kIndent, "[%s:%d] Warning!! G4Size=%llu keeps only its low 24 bits in NIDATA\n",
             __FILE_NAME__, __LINE__, static_cast<unsigned long long>(reported));
    MDBG(kLogValues, "", kIndent,
         "[%s:%d] G4Size=%llu\n\tpNi->OutImage.BW.G4SizeHighByte=%d\n\tpNi->OutImage.BW.G4SizeMedianByte=%d\n"
         "\tpNi->OutImage.BW.G4SizeLowByte=%d\n\tG4SizeWitheHeader=%llu\n",
         __FILE_NAME__, __LINE__, static_cast<unsigned long long>(reported), bw.G4SizeHighByte, bw.G4SizeMedianByte,
         bw.G4SizeLowByte, static_cast<unsigned long long>(stream.size() + lv::G4_TIFF_HEADER_BYTES));
    // Counted before padding to whole bytes: 30 bits make a 4-byte stream.
    MDBG(kLogCounts, "", kIndent, "[%s:%d] g4Code=%llu\n", __FILE_NAME__, __LINE__,
         static_cast<unsigned long long>(stream.bits()));
    return LV_OK;
}
