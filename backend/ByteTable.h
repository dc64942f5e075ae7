// ByteTable.h - a 256-entry byte table applied to a run of bytes: the
// colour match curve on the page's way to the frontend.
//
//   ApplyByteTable      out[i] = table[in[i]], in the build ChosenByteTableBuild
//                       names
//   ByteTableBuild      one build of the lookup; the portable one and the
//                       vector ones (AVX2 byte shuffles, AVX-512 byte
//                       permutes) give the same bytes
//   ChosenByteTableBuild  the fastest build this processor runs, or the one
//                       MRZ_BYTE_TABLE names (see below)
#pragma once

#include <cstdint>
#include <vector>

namespace mrz {

/*
 * ApplyByteTable()
 *   Input:  table  256 bytes
 *           in     n bytes
 *   Output: out    n bytes, out[i] = table[in[i]]
 *   Notes:  1. out may be in itself (the work in place); otherwise the two
 *              must not overlap.
 */
void ApplyByteTable(const uint8_t table[256], const uint8_t *in, uint8_t *out, uint64_t n);

using ByteTableKernel = void (*)(const uint8_t table[256], const uint8_t *in, uint8_t *out, uint64_t n);

struct ByteTableBuild {
    const char *name;
    ByteTableKernel apply;
    // What MRZ_BYTE_TABLE calls it: "portable", "avx2" or "avx512vbmi".
    const char *key;
};

// The portable build, always there.
ByteTableBuild PortableByteTableBuild();
// The vector builds this processor runs, the fastest first (none on other
// processors).
std::vector<ByteTableBuild> VectorByteTableBuilds();

/*
 * ChosenByteTableBuild()
 *   Output: the build ApplyByteTable runs, chosen once per process
 *   Notes:  1. The fastest build this processor runs, unless the
 *              environment variable MRZ_BYTE_TABLE names the key of another
 *              build it runs: so a slower build (the AVX2 one on a
 *              processor with AVX-512) can be timed in a whole scan. A key
 *              the processor does not run is ignored.
 */
ByteTableBuild ChosenByteTableBuild();

} // namespace mrz
