// ByteTable.cpp - a byte table applied to a run of bytes, in a portable
// build and two vector builds (see ByteTable.h).
//
// AVX2 shuffles look bytes up in 16-entry rows, so the 256 entries take 16
// shuffles per 32 bytes, each of one table row by the byte's low four
// bits. Which of the 16 results is the byte's own is picked by its high
// four bits in a tree of 15 blends: bit 4 picks within each pair of rows,
// bit 5 within each pair of pairs, and so on (a blend reads bit 7 of its
// mask byte, so each bit is first doubled up to there).
//
// AVX-512 with byte permutes looks up 128 entries in one permute of two
// registers: one permute per half, and bit 7 of the byte picks between
// them.
#include "ByteTable.h"

#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#define MRZ_BYTE_TABLE_X86 1
#endif

namespace mrz {

namespace {

void portableApply(const uint8_t table[256], const uint8_t *in, uint8_t *out, uint64_t n)
{
    // Eight bytes read before eight are written: the same in place, and no
    // store waits for the next load.
    uint64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        uint8_t b[8];
        std::memcpy(b, in + i, 8);
        for (uint8_t &v : b)
            v = table[v];
        std::memcpy(out + i, b, 8);
    }
    for (; i < n; ++i)
        out[i] = table[in[i]];
}

#ifdef MRZ_BYTE_TABLE_X86

// The rows stay in memory, read by each shuffle, which leaves the
// registers to the masks and the tree (held in registers, the rows made
// the loop spill its own values to the stack and read them back).
__attribute__((target("avx2"))) void avx2Apply(const uint8_t table[256], const uint8_t *in, uint8_t *out, uint64_t n)
{
    alignas(32) __m256i rows[16];
    for (int k = 0; k < 16; ++k)
        rows[k] = _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * k)));
    const __m256i nibble = _mm256_set1_epi8(0x0F);
    uint64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i low = _mm256_and_si256(v, nibble);
        // Bits 6, 5 and 4 of each byte at bit 7 (bit 7 is the byte's own).
        const __m256i bit6 = _mm256_add_epi8(v, v);
        const __m256i bit5 = _mm256_add_epi8(bit6, bit6);
        const __m256i bit4 = _mm256_add_epi8(bit5, bit5);
        __m256i pick[8];
        for (int k = 0; k < 8; ++k)
            pick[k] = _mm256_blendv_epi8(_mm256_shuffle_epi8(_mm256_load_si256(&rows[2 * k]), low),
                                         _mm256_shuffle_epi8(_mm256_load_si256(&rows[2 * k + 1]), low), bit4);
        for (int k = 0; k < 4; ++k)
            pick[k] = _mm256_blendv_epi8(pick[2 * k], pick[2 * k + 1], bit5);
        for (int k = 0; k < 2; ++k)
            pick[k] = _mm256_blendv_epi8(pick[2 * k], pick[2 * k + 1], bit6);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), _mm256_blendv_epi8(pick[0], pick[1], v));
    }
    portableApply(table, in + i, out + i, n - i);
}

__attribute__((target("avx512f,avx512bw,avx512vbmi"))) void avx512Apply(const uint8_t table[256], const uint8_t *in,
                                                                        uint8_t *out, uint64_t n)
{
    const __m512i t0 = _mm512_loadu_si512(table), t1 = _mm512_loadu_si512(table + 64);
    const __m512i t2 = _mm512_loadu_si512(table + 128), t3 = _mm512_loadu_si512(table + 192);
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m512i v = _mm512_loadu_si512(in + i);
        const __m512i lower = _mm512_permutex2var_epi8(t0, v, t1);
        const __m512i upper = _mm512_permutex2var_epi8(t2, v, t3);
        _mm512_storeu_si512(out + i, _mm512_mask_blend_epi8(_mm512_movepi8_mask(v), lower, upper));
    }
    portableApply(table, in + i, out + i, n - i);
}

#endif

ByteTableBuild choose()
{
    std::vector<ByteTableBuild> builds = VectorByteTableBuilds();
    builds.push_back(PortableByteTableBuild());
    if (const char *wanted = std::getenv("MRZ_BYTE_TABLE"))
        for (const ByteTableBuild &b : builds)
            if (std::strcmp(b.key, wanted) == 0)
                return b;
    return builds.front();
}

} // namespace

ByteTableBuild PortableByteTableBuild() { return {"portable", portableApply, "portable"}; }

std::vector<ByteTableBuild> VectorByteTableBuilds()
{
    std::vector<ByteTableBuild> builds;
#ifdef MRZ_BYTE_TABLE_X86
    if (__builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512bw"))
        builds.push_back({"AVX-512 byte permutes", avx512Apply, "avx512vbmi"});
    if (__builtin_cpu_supports("avx2"))
        builds.push_back({"AVX2 byte shuffles", avx2Apply, "avx2"});
#endif
    return builds;
}

ByteTableBuild ChosenByteTableBuild()
{
    static const ByteTableBuild chosen = choose();
    return chosen;
}

void ApplyByteTable(const uint8_t table[256], const uint8_t *in, uint8_t *out, uint64_t n)
{
    static const ByteTableKernel kernel = ChosenByteTableBuild().apply;
    kernel(table, in, out, n);
}

} // namespace mrz
