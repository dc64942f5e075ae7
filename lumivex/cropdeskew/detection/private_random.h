/*
 * private_random.h - a random generator owned by one call.
 *
 * The same sequence as the C library's rand() after srand(seed) on glibc
 * (additive feedback over 34 words, the first 344 outputs dropped), so a
 * strip gives the same skew samples as the process-wide generator would,
 * without touching that generator, which the application or another
 * library may rely on.
 */
#ifndef LUMIVEX_CROPDESKEW_PRIVATE_RANDOM_H
#define LUMIVEX_CROPDESKEW_PRIVATE_RANDOM_H

#include <cstdint>

namespace lv::cdc {

class PrivateRandom {
public:
    explicit PrivateRandom(uint32_t seed)
    {
        int32_t r[34];
        r[0] = int32_t(seed == 0 ? 1 : seed);
        for (int i = 1; i < 31; ++i) {
            // 16807 * r mod (2^31 - 1) without overflow (Schrage).
            const int32_t hi = r[i - 1] / 127773, lo = r[i - 1] % 127773;
            int32_t word = 16807 * lo - 2836 * hi;
            if (word < 0)
                word += 2147483647;
            r[i] = word;
        }
        for (int i = 31; i < 34; ++i)
            r[i] = r[i - 31];
        for (int i = 0; i < 34; ++i)
            ring_[i] = uint32_t(r[i]);
        pos_ = 34;
        for (int i = 0; i < 310; ++i)
            step();
    }
    // The next value, 0..2^31 - 1.
    int32_t next() { return int32_t(step() >> 1); }

private:
    uint32_t step()
    {
        const uint32_t v = ring_[(pos_ - 31) % 34] + ring_[(pos_ - 3) % 34];
        ring_[pos_ % 34] = v;
        ++pos_;
        return v;
    }
    uint32_t ring_[34];
    uint64_t pos_;
};

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_PRIVATE_RANDOM_H */
