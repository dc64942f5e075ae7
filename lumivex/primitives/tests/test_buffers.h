// test_buffers.h - helpers of the primitives tests: a buffer handed out by a
// primitive, released with FreeMemory when the test ends, and small byte
// images drawn as rows of text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "frame/image_view.h"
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

/* A byte image from rows of '#' (255) and '.' (0). */
struct RowImage {
    int w = 0, h = 0;
    std::vector<uint8_t> bytes;
    explicit RowImage(const std::vector<std::string> &rows) : w(int(rows[0].size())), h(int(rows.size()))
    {
        for (const auto &r : rows)
            for (char c : r)
                bytes.push_back(c == '#' ? 255 : 0);
    }
    lv::MutableImageView view() { return {bytes.data(), w, h, w}; }
};

} // namespace lvprimtest
