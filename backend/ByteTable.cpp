// ByteTable.cpp - a byte table applied to a run of bytes, in a portable
// build and two vector builds (see ByteTable.h).
//
// AVX2 shuffles look bytes up in 16-entry rows, so the 256 entries take 16
// shuffles per 32 bytes. The table is split in halves of 8 rows; in each
// half, shuffle k is given the byte plus 112 - 16 k, saturated: bit 7 of
// that index, which makes the shuffle give 0, is clear exactly for bytes
// of the half at or below row k, and the low four bits still pick the
// entry. Row k of the shuffles is table row k XOR row k + 1 (the half's
// last row as it is), so the XOR of the shuffles a byte passes telescopes
// to its own row's entry. The upper half runs on the byte XOR 0x80.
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

// The 16 rows alone would take every vector register, and held there they
// left the loop spilling its own values to the stack and reading them back
// (a third of its instructions). So the rows stay in memory, where each is
// read once for two runs of 32 bytes, and the indices of a half are made
// one from the next by adding 16 (saturated, so a byte past the row stays
// past it): per 32 bytes, 16 shuffles, 15 adds and 16 XORs, in 8 registers.
__attribute__((target("avx2"))) void avx2Apply(const uint8_t table[256], const uint8_t *in, uint8_t *out, uint64_t n)
{
    alignas(32) __m256i rows[16];
    for (int k = 0; k < 16; ++k) {
        __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * k));
        if (k % 8 != 7)
            row = _mm_xor_si128(row, _mm_loadu_si128(reinterpret_cast<const __m128i *>(table + 16 * k + 16)));
        rows[k] = _mm256_broadcastsi128_si256(row);
    }
    const __m256i step = _mm256_set1_epi8(16);
    const __m256i upper = _mm256_set1_epi8(static_cast<char>(0x80));
    uint64_t i = 0;
    for (; i + 64 <= n; i += 64) {
        const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i));
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i *>(in + i + 32));
        __m256i ra = _mm256_setzero_si256(), rb = _mm256_setzero_si256();
        for (int half = 0; half < 2; ++half) {
            // Row 7 of the half first: its index is the byte itself.
            __m256i ia = half ? _mm256_xor_si256(a, upper) : a;
            __m256i ib = half ? _mm256_xor_si256(b, upper) : b;
            for (int k = 7; k >= 0; --k) {
                if (k != 7) {
                    ia = _mm256_adds_epu8(ia, step);
                    ib = _mm256_adds_epu8(ib, step);
                }
                const __m256i row = _mm256_load_si256(&rows[8 * half + k]);
                ra = _mm256_xor_si256(ra, _mm256_shuffle_epi8(row, ia));
                rb = _mm256_xor_si256(rb, _mm256_shuffle_epi8(row, ib));
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i), ra);
        _mm256_storeu_si256(reinterpret_cast<__m256i *>(out + i + 32), rb);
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
