/*
 * noise_bytes.h - bytes that differ from their neighbours, from a seed, for
 * the output builder's tests (every blend weight shows in the result).
 */
#ifndef CROPDESKEW_TESTS_NOISE_BYTES_H
#define CROPDESKEW_TESTS_NOISE_BYTES_H

#include <cstdint>
#include <vector>

namespace croptest {

inline std::vector<uint8_t> noiseImage(size_t bytes, uint32_t seed)
{
    std::vector<uint8_t> v(bytes);
    for (auto &b : v) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    return v;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_NOISE_BYTES_H */
