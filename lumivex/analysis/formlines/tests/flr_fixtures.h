// Small helpers of the form-line step tests: buffers filled from lists and
// label images drawn from text rows.
#ifndef LUMIVEX_ANALYSIS_FORMLINES_TESTS_FLR_FIXTURES_H
#define LUMIVEX_ANALYSIS_FORMLINES_TESTS_FLR_FIXTURES_H

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "analysis/formlines/candidate_lines.h"
#include "analysis/formlines/stores.h"
#include "analysis/qy/tracked_alloc.h"

namespace flrtest {

// Owner of every block a test files in pool 1.
inline QYOwnerTag testOwner() { return QYOwnerOf(&FLRInitObject) + 3; }

inline void fillInts(QYBuffer *buffer, const std::vector<int32_t> &values)
{
    ASSERT_EQ(FLREnsureBuffer(buffer, values.size() * sizeof(int32_t) + 4), 0);
    if (!values.empty())
        std::memcpy(buffer->cpBuf, values.data(), values.size() * sizeof(int32_t));
    buffer->iDataNumber = static_cast<int32_t>(values.size());
}

inline void fillBytes(QYBuffer *buffer, const std::vector<uint8_t> &values)
{
    ASSERT_EQ(FLREnsureBuffer(buffer, values.size() + 1), 0);
    std::memcpy(buffer->cpBuf, values.data(), values.size());
    buffer->iDataNumber = static_cast<int32_t>(values.size());
}

inline std::vector<uint8_t> bytesOf(const QYBuffer &buffer)
{
    return {buffer.cpBuf, buffer.cpBuf + buffer.iDataNumber};
}

// A label image from rows of text: '#' is `ink`, '.' background (128),
// other characters by the table given.
struct LabelImage {
    std::vector<uint8_t> pixels;
    QYImage image{};
    LabelImage(const std::vector<std::string> &rows, uint8_t ink)
    {
        const int32_t width = static_cast<int32_t>(rows.at(0).size());
        const int32_t height = static_cast<int32_t>(rows.size());
        pixels.assign(size_t(width) * size_t(height), 128);
        for (int32_t y = 0; y < height; ++y)
            for (int32_t x = 0; x < width; ++x) {
                const char c = rows[size_t(y)][size_t(x)];
                uint8_t v = 128;
                if (c == '#')
                    v = ink;
                else if (c == 'R')
                    v = 64;
                else if (c == 'K')
                    v = 32;
                pixels[size_t(y) * size_t(width) + size_t(x)] = v;
            }
        image.cpData = pixels.data();
        image.iWidth = width;
        image.iHeight = height;
        image.sXResolution = image.sYResolution = 300;
        image.ucBitsPerPixel = 8;
        image.iBytesPerLine = width;
    }
};

} // namespace flrtest

#endif
