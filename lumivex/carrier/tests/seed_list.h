/*
 * seed_list.h - the seeds a seeded test runs: its fixed few, or the
 * "first count" run of fresh ones an environment variable names.
 */
#ifndef LUMIVEX_CARRIER_TESTS_SEED_LIST_H
#define LUMIVEX_CARRIER_TESTS_SEED_LIST_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace lv::cs::test {

/* True when the variable names fresh seeds (the test then prints a line
 * per seed). */
inline bool freshSeeds(const char *variable) { return std::getenv(variable) != nullptr; }

inline std::vector<uint32_t> seedList(const char *variable, std::vector<uint32_t> fixed)
{
    unsigned long first = 0, count = 0;
    const char *value = std::getenv(variable);
    if (value == nullptr || std::sscanf(value, "%lu %lu", &first, &count) != 2)
        return fixed;
    std::vector<uint32_t> seeds;
    for (unsigned long k = 0; k < count; ++k)
        seeds.push_back(uint32_t(first + k));
    return seeds;
}

} // namespace lv::cs::test

#endif
