// The start cells of a mask row, with the row's vector build.
#include "orientation/row_starts.h"

#include <bit>
#include <cstring>

#include "primitives/processor_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

static_assert(AOP_MASK_SIDE % 8 == 0, "a row is whole words of eight cells");
static_assert(std::endian::native == std::endian::little, "the first cell is the lowest byte");

uint64_t eightCells(const uint8_t *p)
{
    uint64_t v;
    std::memcpy(&v, p, sizeof v);
    return v;
}

// 1 in each byte of v that is not zero, 0 in the others.
uint64_t nonZeroBytes(uint64_t v)
{
    constexpr uint64_t kLow = 0x7F7F7F7F7F7F7F7Full;
    return ((((v & kLow) + kLow) | v) & ~kLow) >> 7;
}

// Eight bytes of 0 or 1 as eight bits, the first byte the lowest bit.
uint64_t packed(uint64_t ones) { return (ones * 0x0102040810204080ull) >> 56; }

// The ring's first and last cells start nothing.
void clearRing(uint64_t *bits)
{
    bits[0] &= ~uint64_t{1};
    bits[(AOP_MASK_SIDE - 1) / 64] &= ~(uint64_t{1} << ((AOP_MASK_SIDE - 1) % 64));
}

// Cells x to x + 7 into their bits.
void eightStarts(const uint8_t *row, int32_t x, uint64_t *bits)
{
    const uint64_t ink = nonZeroBytes(eightCells(row + x));
    const uint64_t above = nonZeroBytes(eightCells(row + x - AOP_MASK_SIDE));
    const uint64_t below = nonZeroBytes(eightCells(row + x + AOP_MASK_SIDE));
    bits[x / 64] |= packed(ink & ~(above & below)) << (x % 64);
}

void portableStarts(const uint8_t *row, uint64_t *bits)
{
    for (int32_t x = 0; x < AOP_MASK_SIDE; x += 8)
        eightStarts(row, x, bits);
}

#if defined(__x86_64__) || defined(__i386__)

// 0xFF in each of the 32 cells from p that is background.
LV_AVX2 inline __m256i blank(const uint8_t *p)
{
    return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i *>(p)), _mm256_setzero_si256());
}

// Thirty-two cells a step while the three rows last, then eight.
LV_AVX2 void avx2Starts(const uint8_t *row, uint64_t *bits)
{
    int32_t x = 0;
    for (; x + 32 <= AOP_MASK_SIDE; x += 32) {
        const __m256i open = _mm256_or_si256(blank(row + x - AOP_MASK_SIDE), blank(row + x + AOP_MASK_SIDE));
        const auto starts = uint32_t(_mm256_movemask_epi8(_mm256_andnot_si256(blank(row + x), open)));
        bits[x / 64] |= uint64_t{starts} << (x % 64);
    }
    for (; x < AOP_MASK_SIDE; x += 8)
        eightStarts(row, x, bits);
}

#endif

} // namespace

void AOP_RowStarts(const uint8_t *mask, int32_t y, uint64_t bits[AOP_ROW_START_WORDS])
{
    std::memset(bits, 0, AOP_ROW_START_WORDS * sizeof(uint64_t));
    const uint8_t *row = mask + y * AOP_MASK_SIDE;
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Avx2)) {
        avx2Starts(row, bits);
        clearRing(bits);
        return;
    }
#endif
    portableStarts(row, bits);
    clearRing(bits);
}
