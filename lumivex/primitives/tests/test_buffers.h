// test_buffers.h - a buffer handed out by a primitive, released with
// FreeMemory when the test ends.
#pragma once

#include <cstdint>
#include <vector>

#include "lumivex/lumivex.h"

namespace lvprimtest {

struct Out {
    uint8_t *p = nullptr;
    Out() = default;
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;
    ~Out() { FreeMemory(p); }
    std::vector<uint8_t> bytes(size_t n) const { return {p, p + n}; }
};

} // namespace lvprimtest
