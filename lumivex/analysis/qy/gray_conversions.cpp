/* gray_conversions.cpp - two-level gray widening and bilevel packing. */
#include "gray_conversions.h"

#include <array>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "lumivex/lumivex.h"
#include "qy_log.h"
#include "reversed_bits.h"
#include "frame/memory.h"
#include "tracked_alloc.h"

namespace {

// The destination's pixel block by its allocation mode; null when short.
uint8_t *grayBlock(int32_t pool, QYImage &destination, uint32_t size)
{
    // Tracked and plain destinations pass their present block along to be resized. Any other mode
    // uses the caller's block as it stands, so that block must already hold size bytes; if it is
    // null the caller reports low memory.
    switch (destination.iAllocMode) {
    case QY_ALLOC_TRACKED:
        return static_cast<uint8_t *>(QY_ALLOC(pool, destination.cpData, size, 0, destination.pfnOwner));
    case QY_ALLOC_PLAIN: {
        // The caller stores the returned null in cpData, so no pointer to the released block
        // remains there.
        auto *block = static_cast<uint8_t *>(AllocateMemory(destination.cpData, size, 0));
        if (block == nullptr && destination.cpData != nullptr)
            FreeMemory(destination.cpData); // an untracked block would be lost with the pointer
        return block;
    }
    default: return destination.cpData;
    }
}

// Each source byte's eight pixels as gray bytes, first pixel first: 128
// for a set bit, 0 for a clear one.
constexpr auto kWidened = [] {
    // Built at compile time. Byte 0xA0 becomes 128, 0, 128 and then five zeros, the top bit being
    // the leftmost pixel.
    std::array<std::array<uint8_t, 8>, 256> table{};
    for (uint32_t byte = 0; byte < 256; ++byte)
        for (int bit = 0; bit < 8; ++bit)
            table[byte][size_t(bit)] = (byte & (0x80u >> bit)) ? 128 : 0;
    return table;
}();

// Bit 7 - k set where pixel k (k < count <= 8) lies in [low, low + span].
inline uint32_t insideBits(const uint8_t *pixels, int32_t count, uint8_t low, uint8_t span)
{
    // The subtraction wraps in 8 bits, so one comparison tests both ends. With low 100 and span
    // 50, level 120 gives 20 and is inside, while level 90 gives 246 and is outside. Bits for
    // pixels beyond count stay 0.
    uint32_t bits = 0;
    for (int32_t k = 0; k < count; ++k)
        bits |= uint32_t(static_cast<uint8_t>(pixels[k] - low) <= span) << (7 - k);
    return bits;
}

void invertRows(QYImage &source)
{
    const int32_t whole = source.iWidth / 8;
    // A started last byte is inverted whole, its unused bits included: a width of 20 touches 3
    // bytes a row. Bytes after that keep their values.
    const int32_t used = whole + (source.iWidth % 8 != 0 ? 1 : 0);
    for (int32_t y = 0; y < source.iHeight; ++y) {
        uint8_t *row = source.cpData + int64_t{y} * source.iBytesPerLine;
        for (int32_t i = 0; i < used; ++i)
            row[i] = static_cast<uint8_t>(~row[i]);
    }
}

} // namespace

int32_t QYBWTo2ValueGray(int32_t pool, QYImage *source, QYImage *destination, int32_t bytesPerRow,
                         int32_t keepPolarity)
{
    QY_LOG(QY_SOURCE_IMAGE, " QYBWTo2ValueGray ==> In\n");
    // These checks carry the loops below: a row of at least the width keeps the padding length
    // from going negative, and 20 pixels need 3 source bytes a row. A null source block is
    // accepted only when there are no pixels.
    if (source == nullptr || destination == nullptr || source->iWidth < 0 || source->iHeight < 0 ||
        bytesPerRow < source->iWidth || source->iBytesPerLine < (int64_t{source->iWidth} + 7) / 8 ||
        (source->cpData == nullptr && source->iHeight > 0 && source->iWidth > 0)) {
        QY_LOG(QY_SOURCE_IMAGE, " Return ERROR (QY_PARAERROR)!\n");
        return QY_PARAERROR;
    }
    // The header is filled before the block is requested, so after a low-memory return the
    // destination has the new dimensions and a null cpData.
    destination->ucBitsPerPixel = 8;
    destination->iBytesPerLine = bytesPerRow;
    destination->iWidth = source->iWidth;
    destination->iHeight = source->iHeight;
    destination->sXResolution = source->sXResolution;
    destination->sYResolution = source->sYResolution;
    const std::optional<uint32_t> size = QYCheckedSize(bytesPerRow, source->iHeight);
    destination->cpData = size ? grayBlock(pool, *destination, *size) : nullptr;
    if (destination->cpData == nullptr) {
        QY_LOG(QY_SOURCE_IMAGE, " Return ERROR (QY_LOWMEMORY)!\n");
        QY_LOG(QY_SOURCE_IMAGE, " QYBWTo2ValueGray <== Out\n");
        return QY_LOWMEMORY;
    }
    // The inversion is done in the source itself and is not undone, so the caller's image stays
    // inverted afterwards. Coming after the allocation, it leaves the source untouched when memory
    // runs short.
    if (keepPolarity == 0)
        invertRows(*source);
    const int32_t whole = source->iWidth / 8, rest = source->iWidth % 8;
    for (int32_t y = 0; y < source->iHeight; ++y) {
        const uint8_t *bits = source->cpData + int64_t{y} * source->iBytesPerLine;
        uint8_t *gray = destination->cpData + int64_t{y} * bytesPerRow;
        for (int32_t i = 0; i < whole; ++i)
            std::memcpy(gray + 8 * i, kWidened[bits[i]].data(), 8);
        // The extra source byte is read only when the width leaves a rest, as it may otherwise lie
        // past the row. Copying just rest bytes keeps within a destination row that has no
        // padding.
        if (rest > 0)
            std::memcpy(gray + 8 * whole, kWidened[bits[whole]].data(), size_t(rest));
        std::memset(gray + source->iWidth, 0, size_t(bytesPerRow - source->iWidth));
    }
    QY_LOG(QY_SOURCE_IMAGE, " QYBWTo2ValueGray <== Out(Success)\n");
    return QY_SUCCESS;
}

int32_t QYGrayToBW_V2(int32_t pool, const uint8_t *gray, int32_t width, int32_t height, uint16_t grayBytesPerRow,
                      uint16_t bilevelBytesPerRow, uint8_t low, uint8_t high, void *output, int32_t outputSize,
                      int32_t outputMode, QYOwnerTag owner)
{
    QY_LOG(QY_SOURCE_IMAGE, " QYGrayToBW_V2 ==> In\n");
    if (output == nullptr || width < 0 || height < 0 || grayBytesPerRow < width ||
        bilevelBytesPerRow < (width + 7) / 8 || (gray == nullptr && width > 0 && height > 0))
        return QY_PARAERROR;
    // The mode decides what output is: for 1 the address of a block pointer, for 2 and 4 the
    // caller's own block of outputSize bytes.
    if (outputMode != 1 && outputMode != 2 && outputMode != 4)
        return QY_PARAERROR;
    const std::optional<uint32_t> size = QYCheckedSize(bilevelBytesPerRow, height);
    // A size that cannot be expressed counts as a failed allocation in mode 1 and as too small a
    // block in the others.
    if (!size)
        return outputMode == 1 ? QY_LOWMEMORY : QY_TOOSMALL;
    uint8_t *bits = nullptr;
    if (outputMode == 1) {
        auto **caller = static_cast<uint8_t **>(output);
        // A block already held here is used without a size check, since outputSize is looked at
        // only in the other modes.
        if (*caller == nullptr)
            *caller = static_cast<uint8_t *>(QY_ALLOC(pool, nullptr, *size, 0, owner));
        if (*caller == nullptr)
            return QY_LOWMEMORY;
        bits = *caller;
    } else {
        // A negative outputSize counts as 0; cast directly it would turn into a huge size and
        // pass.
        if (*size > static_cast<uint32_t>(outputSize < 0 ? 0 : outputSize))
            return QY_TOOSMALL;
        bits = static_cast<uint8_t *>(output);
    }
    // Every byte a row's pixels fill is written below; the rest of the
    // row (and every byte when no level is inside) is white.
    const int32_t filled = low <= high ? (width + 7) / 8 : 0;
    // With nothing filled the whole block is set at once, and with no padding nothing is.
    // Otherwise only the row ends are: width 20 in rows of 4 bytes fills 3 and sets 1.
    if (filled == 0 || filled == bilevelBytesPerRow)
        std::memset(bits, 0xFF, filled == 0 ? *size : 0);
    else
        for (int32_t y = 0; y < height; ++y)
            std::memset(bits + int64_t{y} * bilevelBytesPerRow + filled, 0xFF, size_t(bilevelBytesPerRow - filled));
    if (low <= high) {
        // Cannot wrap, because low <= high holds here; insideBits and the vector loop both depend
        // on that.
        const uint8_t span = static_cast<uint8_t>(high - low);
        const int32_t whole = width / 8, rest = width % 8;
        for (int32_t y = 0; y < height; ++y) {
            const uint8_t *in = gray + int64_t{y} * grayBytesPerRow;
            uint8_t *out = bits + int64_t{y} * bilevelBytesPerRow;
            int32_t i = 0;
#ifdef __SSE2__
            // Sixteen pixels at a time: (v - low) <= span as bytes, one mask
            // bit per pixel, each byte's bits turned to put the first pixel
            // on top.
            const __m128i lows = _mm_set1_epi8(static_cast<char>(low)), spans = _mm_set1_epi8(static_cast<char>(span));
            // Here i counts output bytes, eight pixels each, so the condition keeps the 16-byte
            // load inside the row's whole bytes.
            for (; i + 2 <= whole; i += 2) {
                const __m128i shifted =
                    _mm_sub_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i *>(in + 8 * i)), lows);
                // SSE2 has no unsigned "at most" comparison for bytes; a value equals its minimum
                // with span exactly when it is not above it.
                const __m128i inside = _mm_cmpeq_epi8(_mm_min_epu8(shifted, spans), shifted);
                const uint32_t mask = static_cast<uint32_t>(_mm_movemask_epi8(inside));
                // The inversion makes pixels inside the range 0 bits and the others 1, the same
                // sense as the white padding.
                out[i] = static_cast<uint8_t>(~QY_REVERSED_BITS[mask & 0xFF]);
                out[i + 1] = static_cast<uint8_t>(~QY_REVERSED_BITS[mask >> 8]);
            }
#endif
            // Takes the single whole byte the vector loop may leave, or all of them in a build
            // without SSE2.
            for (; i < whole; ++i)
                out[i] = static_cast<uint8_t>(~insideBits(in + 8 * i, 8, low, span));
            // The places after the last pixel come back as 0 and are inverted to white: three
            // pixels, all inside, give 0xE0 and are stored as 0x1F.
            if (rest > 0)
                out[whole] = static_cast<uint8_t>(~insideBits(in + 8 * whole, rest, low, span));
        }
    }
    QY_LOG(QY_SOURCE_IMAGE, " QYGrayToBW_V2 <== Out\n");
    return QY_SUCCESS;
}
