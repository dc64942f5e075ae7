/*
 * processor_kernels.h - which fast kernels this processor runs: the one
 * answer every kernel with a fast path asks before it takes it.
 *
 * A kernel with a fast path has a portable build and one built for an
 * instruction set (SSSE3, SSE4.1, AVX2 or BMI2, by a target attribute); the
 * fast build runs where the processor has its set, unless the portable
 * builds were asked for (usePortableKernels), which tests do to hold both
 * builds against each other. Both give the same bytes.
 *
 * Header-only, on <atomic> alone: the JPEG component, which the driver
 * compiles in as well, asks it too.
 */
#ifndef LUMIVEX_PRIMITIVES_PROCESSOR_KERNELS_H
#define LUMIVEX_PRIMITIVES_PROCESSOR_KERNELS_H

#include <atomic>

/* Each compiles one function for its instruction set: a kernel's fast
 * build, which its caller runs only where runsKernels says so for that
 * set. Off x86 they are empty, and a fast build compiled there anyway is
 * the portable code. */
#if defined(__x86_64__) || defined(__i386__)
#define LV_SSSE3 __attribute__((target("ssse3")))
#define LV_SSE41 __attribute__((target("sse4.1")))
#define LV_AVX2 __attribute__((target("avx2")))
#define LV_BMI2 __attribute__((target("bmi2")))
#else
#define LV_SSSE3
#define LV_SSE41
#define LV_AVX2
#define LV_BMI2
#endif

namespace lvprim {

enum class InstructionSet {
    Ssse3,
    Sse41,
    Avx2,
    Bmi2
};

namespace detail {
inline std::atomic<bool> portableKernelsOnly{false};
} // namespace detail

/* True where the processor has the set, whatever was asked; false off x86. */
inline bool processorHas(InstructionSet set)
{
#if defined(__x86_64__) || defined(__i386__)
    static const bool has[] = {__builtin_cpu_supports("ssse3") != 0, __builtin_cpu_supports("sse4.1") != 0,
                               __builtin_cpu_supports("avx2") != 0, __builtin_cpu_supports("bmi2") != 0};
    return has[static_cast<int>(set)];
#else
    (void)set;
    return false;
#endif
}

/* True when the kernels built for the set are to run: the processor has it
 * and the portable kernels were not asked for. */
inline bool runsKernels(InstructionSet set)
{
    return processorHas(set) && !detail::portableKernelsOnly.load(std::memory_order_relaxed);
}

/* Tests: true makes every kernel take its portable build, false (the
 * default) lets the processor decide again. */
inline void usePortableKernels(bool portable)
{
    detail::portableKernelsOnly.store(portable, std::memory_order_relaxed);
}

} // namespace lvprim

#endif /* LUMIVEX_PRIMITIVES_PROCESSOR_KERNELS_H */
