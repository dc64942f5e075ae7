// ByteTable.h - a 256-entry byte table applied to a run of bytes: the
// colour match curve on the page's way to the frontend.
//
//   ApplyByteTable      out[i] = table[in[i]], the fastest build this
//                       processor runs
//   ByteTableBuild      one build of the lookup; the portable one and the
//                       vector ones (AVX2 byte shuffles, AVX-512 byte
//                       permutes) give the same bytes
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
};

// The portable build, always there.
ByteTableBuild PortableByteTableBuild();
// The vector builds this processor runs, the fastest first (none on other
// processors).
std::vector<ByteTableBuild> VectorByteTableBuilds();

} // namespace mrz
