// JPGKernelChoice.cpp - which form of the codec's kernels runs: the
// AVX2 (or BMI2) forms where the processor has them, else the portable
// ones. Both give the same bytes; tests switch to the portable forms to
// compare.
//
//   jpgUsePortableKernels, jpgAvx2Kernels, jpgBmi2Kernels
#include <atomic>

#include "JPGCodec.h"

namespace {
std::atomic<bool> gPortableOnly{false};
} // namespace

void jpgUsePortableKernels(bool portable) { gPortableOnly.store(portable, std::memory_order_relaxed); }

bool jpgAvx2Kernels()
{
#if defined(__x86_64__)
    static const bool avx2 = __builtin_cpu_supports("avx2");
    return avx2 && !gPortableOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}

bool jpgBmi2Kernels()
{
#if defined(__x86_64__)
    static const bool bmi2 = __builtin_cpu_supports("bmi2");
    return bmi2 && !gPortableOnly.load(std::memory_order_relaxed);
#else
    return false;
#endif
}
