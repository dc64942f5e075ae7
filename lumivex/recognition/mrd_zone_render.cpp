// Developer aid: the zone drawn with what the reader made of it, for a
// look at the boxes and readings side by side. It is drawn only when the
// debug word asks for image dumps, and dumped into the debug folder.
#include <algorithm>
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_debug.h"

using namespace lv::recog::mrd;

namespace {

constexpr uint32_t kDumpLevel = 0x80000001;

// Strokes between the nine anchors of a box, numbered as on a keypad:
// 1 2 3 on the top row, 4 5 6 on the middle row, 7 8 9 on the bottom row,
// the columns at the left edge, the middle and the right edge.
struct GlyphStrokes {
    char character;
    // Pairs are separated by one space: "17 79" draws the left edge downwards, then the bottom
    // edge.
    const char *strokes; // anchor pairs
};

constexpr GlyphStrokes kGlyphs[] = {
    {'0', "13 39 97 71"},    {'1', "28 42 79"},       {'2', "13 36 64 47 79"}, {'3', "13 39 79 46"},
    {'4', "14 46 39"},       {'5', "31 14 46 69 97"}, {'6', "31 17 79 96 64"}, {'7', "13 37"},
    {'8', "13 39 97 71 46"}, {'9', "13 14 46 39 97"}, {'A', "72 29 46"},       {'B', "17 12 26 64 69 97"},
    {'C', "31 17 79"},       {'D', "17 12 26 68 87"}, {'E', "31 17 79 45"},    {'F', "31 17 45"},
    {'G', "31 17 79 96 65"}, {'H', "17 39 46"},       {'I', "13 28 79"},       {'J', "13 28 87 74"},
    {'K', "17 43 49"},       {'L', "17 79"},          {'M', "17 15 53 39"},    {'N', "17 19 39"},
    {'O', "13 39 97 71"},    {'P', "17 13 36 64"},    {'Q', "13 39 97 71 59"}, {'R', "17 13 36 64 49"},
    {'S', "31 14 46 69 97"}, {'T', "13 28"},          {'U', "17 79 93"},       {'V', "18 83"},
    {'W', "17 75 59 93"},    {'X', "19 37"},          {'Y', "15 35 58"},       {'Z', "13 37 79"},
    {'<', "34 49"},
};

// Borrows an image of three bytes a pixel without row padding; whoever made the image frees it.
struct Canvas {
    uint8_t *image;
    int32_t width, height;
    void set(int32_t x, int32_t y, uint8_t r, uint8_t g, uint8_t b) const
    {
        // Clipping here lets strokes and outlines run past the image without checks of their own.
        if (x < 0 || y < 0 || x >= width || y >= height)
            return;
        uint8_t *p = image + (int64_t(y) * width + x) * 3;
        p[0] = r;
        p[1] = g;
        p[2] = b;
    }
};

// A straight stroke: along a row, or stepped one row at a time with the
// column following the box's aspect.
void stroke(const Canvas &c, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
{
    // A level stroke needs its own path, since the slope below divides by y1 - y0.
    if (y0 == y1) {
        for (int32_t x = std::min(x0, x1); x <= std::max(x0, x1); ++x)
            c.set(x, y0, 255, 255, 255);
        return;
    }
    const int32_t step = y1 > y0 ? 1 : -1;
    for (int32_t y = y0;; y += step) {
        // From (10, 0) to (20, 40), row 4 gets column 10 + 10 * 4 / 40 = 11. Going upwards both
        // row differences are negative, so the quotient keeps its sign.
        c.set(x0 + int32_t(int64_t(x1 - x0) * (y - y0) / (y1 - y0)), y, 255, 255, 255);
        // Tested after the pixel is set, so that the end row is drawn too.
        if (y == y1)
            break;
    }
}

// The shift moves the box down into another band of the canvas; its columns stay.
void outline(const Canvas &c, const MRDCharBox &b, int32_t shift)
{
    for (int32_t x = b.left; x <= b.right; ++x) {
        c.set(x, b.top + shift, 255, 0, 0);
        c.set(x, b.bottom + shift, 255, 0, 0);
    }
    for (int32_t y = b.top; y <= b.bottom; ++y) {
        c.set(b.left, y + shift, 255, 0, 0);
        c.set(b.right, y + shift, 255, 0, 0);
    }
}

} // namespace

void MRDDrawGlyph(uint8_t *image, int32_t width, int32_t height, int32_t left, int32_t top, int32_t right,
                  int32_t bottom, char character)
{
    if (image == nullptr || width <= 0 || height <= 0 || right < left || bottom < top)
        return;
    const Canvas c{image, width, height};
    // The box is blacked out first, so a character without an entry in kGlyphs shows as a plain
    // black box.
    for (int32_t y = top; y <= bottom; ++y)
        for (int32_t x = left; x <= right; ++x)
            c.set(x, y, 0, 0, 0);
    const auto *glyph = std::find_if(std::begin(kGlyphs), std::end(kGlyphs),
                                     [&](const GlyphStrokes &g) { return g.character == character; });
    if (glyph == std::end(kGlyphs))
        return;
    const int32_t xs[3] = {left, left + (right - left) / 2, right};
    const int32_t ys[3] = {top, top + (bottom - top) / 2, bottom};
    for (const char *s = glyph->strokes; s[0] != '\0' && s[1] != '\0';) {
        // Digit 6 becomes 5, which is column 5 % 3 = 2 and row 5 / 3 = 1: the right end of the
        // middle row.
        const int a = s[0] - '1', b = s[1] - '1';
        stroke(c, xs[a % 3], ys[a / 3], xs[b % 3], ys[b / 3]);
        // After the last pair s[2] is the terminator, so the step of 2 lands on it and the loop
        // ends.
        s += s[2] == ' ' ? 3 : 2;
    }
}

int32_t MRDRenderZone(const uint8_t *gray, int32_t width, int32_t height, const MRDWORKDATA &work,
                      const char *const texts[3])
{
    // With dumps switched off this returns success before any memory is taken.
    if ((lv::debugWord() & LV_DEBUG_DUMPS) == 0 || gray == nullptr || width <= 0 || height <= 0)
        return 0;
    // The sizes are widened to 64 bits before they are multiplied; a size the check refuses is
    // reported as low memory.
    const std::optional<uint32_t> bytes = lv::checkedBufferSize(uint64_t(height) * 3, uint64_t(width) * 3);
    uint8_t *image = bytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, LV_ALLOC_ZERO)) : nullptr;
    if (image == nullptr)
        return ERR_LOWMEMORY;
    // Three bands of the zone's height: readings of the first line on top, the gray zone with its
    // outlines in the middle, readings of the other lines at the bottom.
    const Canvas c{image, width, height * 3};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            const uint8_t v = gray[int64_t(y) * width + x];
            c.set(x, y + height, v, v, v);
        }
    for (int l = 0; l < 3; ++l) {
        const MRDLine &line = work.lines[l];
        // Skips lines marked empty with -1 and ranges longer than kLineRoom, which bounds the
        // index into the line's table.
        if (line.first < 0 || line.last < line.first || line.last - line.first >= kLineRoom)
            continue;
        const char *text = texts != nullptr ? texts[l] : nullptr;
        const size_t length = text != nullptr ? std::strlen(text) : 0;
        // The table and the text are both counted from 0 at the line's first box, so text[k]
        // belongs to table[k].
        for (int32_t k = 0; k <= line.last - line.first; ++k) {
            const MRDCharBox *b = line.table[k];
            if (b == nullptr)
                continue;
            outline(c, *b, height);
            // Boxes beyond the end of the text keep their outline but get no glyph.
            if (size_t(k) < length) {
                // At height 100, a first-line box with top 20 is outlined at 120 and its reading
                // drawn at 20; a second-line box with top 60 is outlined at 160 and read at 260.
                const int32_t shift = l == 0 ? 0 : 2 * height;
                MRDDrawGlyph(image, width, height * 3, b->left, b->top + shift, b->right, b->bottom + shift, text[k]);
            }
        }
    }
    // The dump has to come before the image is freed.
    MDBG_IMG(kDumpLevel, image, width, long(height) * 3, long(width) * 3, 4, 200, 200, "MRDRenderZone.tif");
    FreeMemory(image);
    return 0;
}
