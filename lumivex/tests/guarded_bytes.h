/*
 * guarded_bytes.h - bytes that end where an unreadable page begins: a read
 * or a write one byte past them faults, with or without AddressSanitizer.
 * The whole-library tests hand them to exports as pages and as output
 * buffers of the caller's own.
 */
#ifndef LUMIVEX_TESTS_GUARDED_BYTES_H
#define LUMIVEX_TESTS_GUARDED_BYTES_H

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace lvtest {

class GuardedBytes {
public:
    // `size` writable bytes, zero, before the unreadable page.
    explicit GuardedBytes(size_t size)
    {
        const size_t page = size_t(sysconf(_SC_PAGESIZE));
        span_ = (size + page - 1) / page * page + page;
        void *m = mmap(nullptr, span_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (m == MAP_FAILED)
            return;
        base_ = static_cast<uint8_t *>(m);
        mprotect(base_ + span_ - page, page, PROT_NONE);
        data_ = base_ + span_ - page - size;
    }
    // A copy of `bytes` before the unreadable page.
    explicit GuardedBytes(const std::vector<uint8_t> &bytes) : GuardedBytes(bytes.size())
    {
        if (data_ != nullptr)
            std::memcpy(data_, bytes.data(), bytes.size());
    }
    ~GuardedBytes()
    {
        if (base_ != nullptr)
            munmap(base_, span_);
    }
    GuardedBytes(const GuardedBytes &) = delete;
    GuardedBytes &operator=(const GuardedBytes &) = delete;
    uint8_t *data() const { return data_; }

private:
    uint8_t *base_ = nullptr;
    uint8_t *data_ = nullptr;
    size_t span_ = 0;
};

} // namespace lvtest

#endif /* LUMIVEX_TESTS_GUARDED_BYTES_H */
