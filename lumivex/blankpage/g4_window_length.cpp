// The length-only Group 4 estimate over the content window of a page held
// as row pointers, one byte per pixel (1 white, 0 black).
#include <algorithm>
#include <cstdint>
#include <vector>

#include "bilevel/g4.h"
#include "blankpage/old_path.h"
#include "frame/logger.h"

namespace lv::blank {

namespace {

/* Changing elements of a window row: the columns (from the window's left)
 * where the colour differs from the pixel before, the imaginary pixel
 * before column 0 being white; the window width closes the list. */
void changes(const uint8_t *row, int64_t left, int64_t width, std::vector<int64_t> &out)
{
    out.clear();
    bool white = true;
    for (int64_t x = 0; x < width; ++x)
        if ((row[left + x] != 0) != white) {
            white = !white;
            out.push_back(x);
        }
    out.push_back(width);
}

/* The first changing element right of a0 whose colour is the opposite of
 * `white` (elements alternate: even indices turn to black). */
int64_t firstOpposite(const std::vector<int64_t> &list, int64_t a0, bool white, size_t &at)
{
    for (at = 0; at < list.size(); ++at) {
        const bool turnsBlack = at % 2 == 0;
        if (list[at] > a0 && turnsBlack == white)
            return list[at];
    }
    at = list.size() - 1;
    return list.back();
}

uint64_t horizontalPairs(const std::vector<int64_t> &line)
{
    uint64_t bits = 0;
    int64_t at = 0;
    bool white = true;
    for (const int64_t change : line) {
        bits += g4RunBits(static_cast<uint32_t>(change - at), white);
        at = change;
        white = !white;
    }
    return bits;
}

/* The modes of one row against its reference; the horizontal mode's own
 * code word is not counted. */
uint64_t rowAgainst(const std::vector<int64_t> &line, const std::vector<int64_t> &ref, int64_t width)
{
    static constexpr unsigned kVertical[4] = {1, 3, 6, 7};
    uint64_t bits = 0;
    int64_t a0 = -1;
    bool white = true;
    while (a0 < width) {
        size_t ia = 0, ib = 0;
        const int64_t a1 = firstOpposite(line, a0, white, ia);
        const int64_t b1 = firstOpposite(ref, a0, white, ib);
        const int64_t b2 = ib + 1 < ref.size() ? ref[ib + 1] : width;
        if (b2 < a1) {
            bits += 4; // pass
            a0 = b2;
        } else if (a1 - b1 >= -3 && a1 - b1 <= 3) {
            bits += kVertical[a1 > b1 ? a1 - b1 : b1 - a1];
            a0 = a1;
            white = !white;
        } else {
            const int64_t a2 = ia + 1 < line.size() ? line[ia + 1] : width;
            bits += g4RunBits(static_cast<uint32_t>(a1 - (a0 < 0 ? 0 : a0)), white);
            bits += g4RunBits(static_cast<uint32_t>(a2 - a1), !white);
            a0 = a2;
        }
    }
    return bits;
}

} // namespace

bool DoG4Coding(const uint8_t *const *rows, int64_t width, int64_t height, int64_t referenceSize,
                const ContentBounds &window)
{
    MDBG(3, "", "", "->[%s:%d] %s in\n", __FILE_NAME__, __LINE__, "DoG4Coding");
    MDBG(6, "", "", "[%s:%d] width=%lld high=%lld ReferenceSize=%lld\n", __FILE_NAME__, __LINE__,
         static_cast<long long>(width), static_cast<long long>(height), static_cast<long long>(referenceSize));
    // The window, kept on the page.
    const int64_t top = std::max<int64_t>(window.istr, 0), bottom = std::min(window.iend, height);
    const int64_t left = std::max<int64_t>(window.jstr, 0), right = std::min(window.jend, width);
    uint64_t total = 0;
    if (rows != nullptr && top < bottom && left < right) {
        const int64_t w = right - left;
        std::vector<int64_t> line, ref;
        for (int64_t y = top; y < bottom; ++y) {
            changes(rows[y], left, w, line);
            if (y == 0)
                total += horizontalPairs(line);
            else {
                // The window's first row below row 0 is coded against a
                // white row, as a coder starts.
                if (y == top)
                    ref.assign(1, w);
                total += rowAgainst(line, ref, w);
            }
            ref.swap(line);
        }
    }
    MDBG(9, "", "", "[%s:%d] TolCodeNum=%llu\n", __FILE_NAME__, __LINE__, static_cast<unsigned long long>(total));
    MDBG(3, "", "", "<-[%s:%d] %s out\n", __FILE_NAME__, __LINE__, "DoG4Coding");
    return referenceSize > 0 && total < static_cast<uint64_t>(referenceSize);
}

} // namespace lv::blank
