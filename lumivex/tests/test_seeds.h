/*
 * test_seeds.h - the seeds a seeded test draws its pages from.
 *
 *   lvtest::testSeeds(fixed)  the fixed seeds the test command runs, or,
 *                             when MRZ_TEST_SEEDS is "FIRST:COUNT", COUNT
 *                             seeds from FIRST: fresh pages no test was
 *                             tuned to, for the figures of a change
 *
 * Run one seeded test on 500 fresh seeds:
 *   MRZ_TEST_SEEDS=100000:500 ./the_test --gtest_filter=Suite.Name
 */
#ifndef LUMIVEX_TESTS_TEST_SEEDS_H
#define LUMIVEX_TESTS_TEST_SEEDS_H

#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <vector>

namespace lvtest {

inline std::vector<uint32_t> testSeeds(std::initializer_list<uint32_t> fixed)
{
    const char *range = std::getenv("MRZ_TEST_SEEDS");
    unsigned long first = 0, count = 0;
    char *end = nullptr;
    if (range != nullptr && *range != '\0') {
        first = std::strtoul(range, &end, 10);
        if (end != nullptr && *end == ':')
            count = std::strtoul(end + 1, nullptr, 10);
    }
    if (count == 0)
        return fixed;
    std::vector<uint32_t> seeds;
    for (unsigned long i = 0; i < count; ++i)
        seeds.push_back(static_cast<uint32_t>(first + i));
    return seeds;
}

} // namespace lvtest

#endif /* LUMIVEX_TESTS_TEST_SEEDS_H */
