// Linked into every GoogleTest program of a sanitizer build (cmake/Testing.cmake).
// The sanitizers' allocators map each large block (a page image, a strip
// buffer) afresh and unmap it when it is freed, so every 4 KiB of it costs a
// page fault the first time it is written: on the project's virtual
// machines, a fifth of the heaviest image tests' CPU time and more. Where
// the kernel gives transparent huge pages on request only ("madvise"), this
// asks for them for the block's whole 2 MiB spans as soon as it is handed
// out: one fault per span instead of 512. What the program reads and
// writes, and what the sanitizer checks, stay the same; the spans go with
// the block.
#include <sanitizer/allocator_interface.h>

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>

namespace {

constexpr uintptr_t kHugePage = uintptr_t(2) << 20;

void onAllocation(const volatile void *block, size_t size)
{
    if (size < kHugePage)
        return;
    const uintptr_t at = reinterpret_cast<uintptr_t>(block);
    const uintptr_t first = (at + kHugePage - 1) & ~(kHugePage - 1);
    const uintptr_t end = (at + size) & ~(kHugePage - 1);
    // Advice only: where the kernel declines, the block keeps small pages.
    if (end > first)
        (void)madvise(reinterpret_cast<void *>(first), end - first, MADV_HUGEPAGE);
}

void onRelease(const volatile void *) {}

[[maybe_unused]] const int installed = __sanitizer_install_malloc_and_free_hooks(onAllocation, onRelease);

} // namespace
