// ZeroedBuffer.h - a byte buffer that reads as zeros until written.
//
// The memory comes from calloc: a large buffer is fresh mapped memory that
// is zero already, so its pages are only backed (and faulted in) where a job
// writes, instead of all of them being cleared at the job's start.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace zvlld {

class ZeroedBuffer {
public:
    // Replaces the contents with `size` zero bytes. False (and empty) when
    // the memory is not there.
    bool assign(size_t size)
    {
        m_bytes.reset();
        m_size = 0;
        m_bytes.reset(static_cast<uint8_t *>(std::calloc(size == 0 ? 1 : size, 1)));
        if (!m_bytes)
            return false;
        m_size = size;
        return true;
    }
    uint8_t *data() { return m_bytes.get(); }
    const uint8_t *data() const { return m_bytes.get(); }
    size_t size() const { return m_size; }
    bool empty() const { return m_size == 0; }

private:
    struct Free {
        void operator()(uint8_t *p) const { std::free(p); }
    };
    std::unique_ptr<uint8_t[], Free> m_bytes;
    size_t m_size = 0;
};

} // namespace zvlld
