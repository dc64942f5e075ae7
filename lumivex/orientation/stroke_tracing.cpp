// Stroke tracing by counter-clockwise following: ink is followed
// downwards, trying left, lower left, below, lower right and right, within
// one direction code; a trace that continues an earlier stroke joins it.
#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"
#include "orientation/stroke.h"

namespace {

constexpr uint8_t kUntraced = 255, kTraced = 128, kFirst = 60, kStuck = 20;
constexpr int32_t kFinishWidth = 100; // no bend type is judged

struct Plane {
    uint8_t *pixels;
    const uint8_t *codes;
    int32_t width, height, step;
    bool inside(int32_t r, int32_t c) const { return r >= 0 && c >= 0 && r < height && c < width; }
    uint8_t at(int32_t r, int32_t c) const { return inside(r, c) ? pixels[int64_t{r} * step + c] : 0; }
    void set(int32_t r, int32_t c, uint8_t v) { pixels[int64_t{r} * step + c] = v; }
    uint8_t code(int32_t r, int32_t c) const { return codes[int64_t{r} * step + c]; }
};

struct Step {
    int32_t dr, dc;
};
// Counter-clockwise from the left.
constexpr Step kOrder[5] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}};

struct Box {
    int32_t maxX = 0, maxY = 0, minX = 200, minY = 200;
    void take(int32_t r, int32_t c)
    {
        maxX = std::max(maxX, r), maxY = std::max(maxY, c), minX = std::min(minX, r), minY = std::min(minY, c);
    }
};

void startShift(const Plane &p, int32_t &r, int32_t &c)
{
    if (p.at(r + 1, c - 1) != kUntraced || p.at(r, c + 1) != kUntraced)
        return;
    while (c + 1 < p.width && p.at(r, c + 1) == kUntraced)
        ++c;
}

// Follows the ink from the start; returns the number of steps taken.
int32_t follow(Plane &p, AOStroke &s, int32_t r, int32_t c, Box &box)
{
    const uint8_t startCode = p.code(r, c);
    Step last{0, 0};
    int32_t steps = 0;
    while (s.count < kStrokePointCapacity && c < p.width && r < p.height && r > 0 && c > 0) {
        const Step *chosen = nullptr;
        const bool momentum = steps > 0 && !(last.dr == 0 && last.dc == -1);
        if (momentum && p.at(r + last.dr, c + last.dc) == kUntraced)
            chosen = &last;
        for (int k = 0; k < 5 && chosen == nullptr; ++k)
            if (p.at(r + kOrder[k].dr, c + kOrder[k].dc) == kUntraced)
                chosen = &kOrder[k];
        if (chosen == nullptr)
            break;
        const Step go = *chosen;
        const int32_t nr = r + go.dr, nc = c + go.dc;
        bool endAfter = false;
        if (steps > 0 && p.code(nr, nc) != startCode) {
            const bool straight = go.dr == 0 || go.dc == 0;
            if (!straight && p.code(nr, nc) == 0)
                break;
            endAfter = true;
        }
        p.set(nr, nc, kTraced);
        s.list_x[s.count] = uint8_t(nr);
        s.list_y[s.count] = uint8_t(nc);
        ++s.count;
        box.take(nr, nc);
        r = nr, c = nc, last = go, ++steps;
        if (endAfter)
            break;
    }
    return steps;
}

bool tall(int32_t rows, int32_t cols) { return rows >= cols; }

int32_t slopeCode(int32_t num, int32_t den) { return den == 0 ? 1000 : std::abs(8 * num / den); }

bool slopesAgree(const AOStroke &n, const AOStroke &prev, int32_t m)
{
    const int32_t pm = std::min(m, std::clamp(prev.count, 1, kStrokePointCapacity) - 1);
    const int32_t dr = int32_t{n.list_x[m]} - n.list_x[0], dc = int32_t{n.list_y[m]} - n.list_y[0];
    const int32_t pr = int32_t{prev.list_x[pm]} - prev.list_x[0], pc = int32_t{prev.list_y[pm]} - prev.list_y[0];
    int32_t j = slopeCode(dr, dc), k = 0;
    if (j == 0 || j > 3) {
        k = slopeCode(pr, pc);
    } else {
        j = slopeCode(dc, dr);
        k = slopeCode(pc, pr);
    }
    if (j == 0 || k == 0)
        return j == 0 && k == 0;
    if (j == 1000 || k == 1000)
        return j == 1000 && k == 1000;
    return std::abs(j - k) < 10;
}

// Whether the new trace n continues the stored stroke prev.
bool continues(const AOStroke &n, const Box &nb, const AOStroke &prev)
{
    const int32_t pl = std::clamp(prev.count, 1, kStrokePointCapacity) - 1, m = n.count - 1;
    if (std::abs(int32_t{n.list_x[0]} - prev.list_x[pl]) > 1 || std::abs(int32_t{n.list_y[0]} - prev.list_y[pl]) > 1)
        return false;
    if (prev.count <= 1)
        return true;
    if (m <= 4 || prev.count <= 4) {
        const bool newTall = tall(nb.maxX - nb.minX, nb.maxY - nb.minY);
        if (newTall == tall(prev.maxX - prev.minX, prev.maxY - prev.minY))
            return true;
    }
    const bool step2 = n.count > 2;
    switch (prev.ori) {
    case kStrokeHorizontal: return n.list_x[0] == n.list_x[1] || (step2 && n.list_x[1] == n.list_x[2]);
    case kStrokeVertical: return n.list_y[0] == n.list_y[1] || (step2 && n.list_y[1] == n.list_y[2]);
    case kStrokeRising: return n.list_y[m] < n.list_y[0] && slopesAgree(n, prev, m);
    case kStrokeFalling: return n.list_y[m] > n.list_y[0] && slopesAgree(n, prev, m);
    default: return false;
    }
}

bool scannedHasUpperNeighbour(const Plane &p, int32_t r, int32_t c)
{
    return p.at(r, c - 1) != 0 || p.at(r - 1, c - 1) != 0 || p.at(r - 1, c) != 0 || p.at(r - 1, c + 1) != 0;
}

void join(AOStroke &prev, const AOStroke &n, const Box &nb, AOWord *word, int32_t width)
{
    const int32_t room = kStrokePointCapacity - std::clamp(prev.count, 0, kStrokePointCapacity);
    const int32_t moved = std::min(n.count, room);
    std::copy_n(n.list_x, moved, prev.list_x + prev.count);
    std::copy_n(n.list_y, moved, prev.list_y + prev.count);
    prev.count += moved;
    FinishStroke(&prev, std::max<uint8_t>(prev.maxX, uint8_t(nb.maxX)), std::max<uint8_t>(prev.maxY, uint8_t(nb.maxY)),
                 std::min<uint8_t>(prev.minX, uint8_t(nb.minX)), std::min<uint8_t>(prev.minY, uint8_t(nb.minY)),
                 prev.count, 0, word, width, kFinishWidth);
}

} // namespace

int32_t strokeConnectByUnClockEx(const uint8_t *codes, uint8_t *image, int32_t row, int32_t col, int32_t width,
                                 int32_t height, int32_t step, AOStroke *strokes, int32_t i, AOWord *word)
{
    LVLOG(1, "in \n");
    Plane p{image, codes, width, height, step};
    AOStroke &s = strokes[i];
    int32_t r = row, c = col;
    startShift(p, r, c);
    InitialStroke(&s, 200);
    Box box;
    s.list_x[0] = uint8_t(r), s.list_y[0] = uint8_t(c), s.count = 1;
    box.take(r, c);
    p.set(r, c, kFirst);
    if (follow(p, s, r, c, box) == 0) {
        p.set(r, c, kStuck);
        LVLOG(1, "out\n");
        return 0;
    }
    if (i > 0 && scannedHasUpperNeighbour(p, row, col))
        for (int32_t k = i - 1; k >= 0; --k)
            if (continues(s, box, strokes[k])) {
                p.set(row, col, kTraced);
                join(strokes[k], s, box, word, width);
                LVLOG(1, "out\n");
                return 0;
            }
    AssignStrokeOri(&s, 0);
    FinishStroke(&s, uint8_t(box.maxX), uint8_t(box.maxY), uint8_t(box.minX), uint8_t(box.minY), s.count, 0, word,
                 width, kFinishWidth);
    LVLOG(1, "out\n");
    return 1;
}

void StrokeDecomposeMaxDist(const uint8_t *codes, uint8_t *image, AOStroke *strokes, int32_t *count, AOWord *word,
                            int32_t width, int32_t height, int32_t step)
{
    LVLOG(1, "in \n");
    InitialAOWord(word);
    int32_t i = 0;
    for (int32_t r = 0; r < height; ++r)
        for (int32_t c = 0; c < width; ++c) {
            if (image[int64_t{r} * step + c] != kUntraced)
                continue;
            strokes[i].index = i;
            if (strokeConnectByUnClockEx(codes, image, r, c, width, height, step, strokes, i, word) > 0 &&
                strokes[i].count > 1)
                ++i;
            if (i == kStrokeArrayCapacity) {
                *count = i;
                return;
            }
        }
    *count = i;
    LVLOG(1, "out \n");
}
