/*
 * magnification_seams.cpp - the lines a block drops or repeats, taken in
 * the paper near the block's end.
 */
#include "magnification_seams.h"

#include <algorithm>
#include <cstdlib>

namespace lvgeo {

namespace {

// A pixel is ink when darker than the block end's paper by more than
// this, and a line is clear when none of its pixels is.
constexpr int kClearMargin = 48;
// The cost of a pixel another path already takes: paths share none while
// the window has room.
constexpr int64_t kTaken = int64_t(1) << 40;

// The darkest channel of a block's pixel: print shows in any channel.
int lightOf(const SeamBlock &b, int32_t a, int32_t t)
{
    const uint8_t *p = b.base + int64_t(a) * b.lineStep + int64_t(t) * b.posStep;
    int v = p[0];
    for (int32_t c = 1; c < b.depth; ++c)
        v = std::min<int>(v, p[c]);
    return v;
}

// The block's last `count` lines, their pixels' darkest channels copied
// position by position (the paths walk them many times).
struct Window {
    const SeamBlock &b;
    int32_t first, count; // lines first .. first + count - 1
    std::vector<uint8_t> lights;
    Window(const SeamBlock &block, int32_t from, int32_t n) : b(block), first(from), count(n)
    {
        lights.resize(size_t(b.length) * size_t(n));
        // Read in the page's own order: along rows wherever they run.
        const bool linesAlongRow = b.lineStep <= b.posStep;
        for (int32_t outer = 0; outer < (linesAlongRow ? b.length : n); ++outer)
            for (int32_t inner = 0; inner < (linesAlongRow ? n : b.length); ++inner) {
                const int32_t a = linesAlongRow ? inner : outer, t = linesAlongRow ? outer : inner;
                lights[size_t(t) * size_t(n) + size_t(a)] = uint8_t(lightOf(b, first + a, t));
            }
    }
    int light(int32_t a, int32_t t) const { return lights[size_t(t) * size_t(count) + size_t(a)]; }
};

// The paper's level at the block's end: its lightest pixel.
int paperLevel(const Window &w)
{
    int paper = 0;
    for (int32_t a = 0; a < w.count; ++a)
        for (int32_t t = 0; t < w.b.length; ++t)
            paper = std::max(paper, w.light(a, t));
    return paper;
}

// Up to `k` lines of the window clear of print from end to end, nearest
// its end first; fewer when it has not so many. Every run of clear lines
// keeps one, so that two rules a few pixels apart stay two.
std::vector<int32_t> clearLines(const Window &w, int paper, int32_t k)
{
    std::vector<uint8_t> clear(size_t(w.count), 1);
    for (int32_t a = 0; a < w.count; ++a)
        for (int32_t t = 0; t < w.b.length && clear[size_t(a)]; ++t)
            clear[size_t(a)] = w.light(a, t) + kClearMargin >= paper;
    std::vector<int32_t> out;
    for (int32_t a = w.count - 1; a >= 0 && int32_t(out.size()) < k; --a)
        if (clear[size_t(a)] && a > 0 && clear[size_t(a - 1)])
            out.push_back(a);
    return out;
}

// Raises the cost of the last paper pixel left between two inked ones at
// each position (dropping it would join two strokes into one); the pixels
// raised go to `raised`, for lowering again after the path is found.
void guardLastGaps(const Window &w, int paper, const std::vector<uint8_t> &taken, std::vector<int64_t> &cost,
                   std::vector<size_t> &raised)
{
    const int32_t n = w.count;
    raised.clear();
    for (int32_t t = 0; t < w.b.length; ++t) {
        const size_t row = size_t(t) * size_t(n);
        // The pixels left at t, walked in order: a run of paper between
        // two inked ones, or between ink and the block's end.
        int32_t runStart = -1, runLength = 0;
        bool inkBefore = false;
        for (int32_t a = 0; a < n; ++a) {
            if (taken[row + size_t(a)])
                continue;
            const bool ink = w.light(a, t) + kClearMargin < paper;
            if (!ink) {
                if (runLength++ == 0)
                    runStart = a;
                continue;
            }
            if (inkBefore && runLength == 1)
                raised.push_back(row + size_t(runStart));
            inkBefore = true, runLength = 0;
        }
        // The block's next line, beyond the window, may be ink.
        if (inkBefore && runLength == 1)
            raised.push_back(row + size_t(runStart));
    }
    for (size_t at : raised)
        cost[at] += kTaken / 2;
}

// The path of least cost from the first position to the last, one window
// line a position, moving by at most one line between positions; ties go
// to the line nearer the window's end. Its pixels are marked taken and
// made dear for the paths after it. path[t] is the window line at t.
void leastInkPath(const Window &w, std::vector<int64_t> &cost, std::vector<uint8_t> &taken, std::vector<int64_t> &sum,
                  std::vector<int32_t> &path)
{
    const int32_t n = w.count, len = w.b.length;
    auto at = [n](int32_t t, int32_t a) { return size_t(t) * size_t(n) + size_t(a); };
    std::copy(cost.begin(), cost.begin() + n, sum.begin());
    for (int32_t t = 1; t < len; ++t) {
        const int64_t *before = sum.data() + at(t - 1, 0);
        const int64_t *own = cost.data() + at(t, 0);
        int64_t *out = sum.data() + at(t, 0);
        if (n == 1) {
            out[0] = own[0] + before[0];
            continue;
        }
        out[0] = own[0] + std::min(before[0], before[1]);
        for (int32_t a = 1; a + 1 < n; ++a)
            out[a] = own[a] + std::min(std::min(before[a - 1], before[a]), before[a + 1]);
        out[n - 1] = own[n - 1] + std::min(before[n - 2], before[n - 1]);
    }
    int32_t a = n - 1;
    for (int32_t c = n - 2; c >= 0; --c)
        if (sum[at(len - 1, c)] < sum[at(len - 1, a)])
            a = c;
    for (int32_t t = len - 1;; --t) {
        path[size_t(t)] = a;
        taken[at(t, a)] = 1;
        cost[at(t, a)] += kTaken;
        if (t == 0)
            break;
        int32_t next = a;
        if (a + 1 < n && sum[at(t - 1, a + 1)] < sum[at(t - 1, next)])
            next = a + 1;
        if (a > 0 && sum[at(t - 1, a - 1)] < sum[at(t - 1, next)])
            next = a - 1;
        a = next;
    }
}

// Whether the dropped paths take every pixel of a run of ink across some
// position (a stroke or rule would be lost there). A run that goes on
// before the window goes on in what is kept.
bool dropsAWholeRun(const Window &w, int paper, const std::vector<uint8_t> &taken)
{
    const int32_t n = w.count;
    for (int32_t t = 0; t < w.b.length; ++t) {
        const uint8_t *row = taken.data() + size_t(t) * size_t(n);
        bool inRun = w.first > 0 && lightOf(w.b, w.first - 1, t) + kClearMargin < paper;
        bool allTaken = !inRun;
        for (int32_t a = 0; a <= n; ++a) {
            const bool ink = a < n && w.light(a, t) + kClearMargin < paper;
            if (ink) {
                allTaken = (inRun ? allTaken : true) && row[a] != 0;
                inRun = true;
            } else {
                if (inRun && allTaken)
                    return true;
                inRun = false;
            }
        }
    }
    return false;
}

// The k paths of a window through its paper, in seams[t * k + s]; false
// when dropped ones take the whole of a stroke somewhere.
bool pathsThrough(const Window &w, int paper, int32_t k, bool drop, std::vector<int32_t> &seams)
{
    const int32_t span = w.count, len = w.b.length;
    std::vector<int64_t> cost(size_t(len) * size_t(span)), sum(cost.size());
    std::vector<size_t> raised;
    std::vector<uint8_t> taken(cost.size(), 0);
    for (int32_t t = 0; t < len; ++t)
        for (int32_t a = 0; a < span; ++a) {
            const int64_t ink = 255 - w.light(a, t);
            cost[size_t(t) * size_t(span) + size_t(a)] = ink * ink + (span - 1 - a);
        }
    std::vector<int32_t> path(static_cast<size_t>(len));
    for (int32_t s = 0; s < k; ++s) {
        if (drop)
            guardLastGaps(w, paper, taken, cost, raised);
        leastInkPath(w, cost, taken, sum, path);
        for (size_t at : raised)
            cost[at] -= kTaken / 2;
        raised.clear();
        for (int32_t t = 0; t < len; ++t)
            seams[size_t(t) * size_t(k) + size_t(s)] = w.first + path[size_t(t)];
    }
    return !(drop && dropsAWholeRun(w, paper, taken));
}

} // namespace

bool seamLines(const SeamBlock &b, int32_t wanted, std::vector<int32_t> &seams)
{
    const int32_t lines = b.lines, len = b.length;
    const bool drop = wanted < lines;
    const int32_t k = std::abs(wanted - lines);
    seams.assign(size_t(len) * size_t(k), 0);
    if (k == 0)
        return true;
    // The block's last quarter, and at least four times the lines to
    // take: the end is where the block's own size ends. Where the paths
    // there would break a line, the whole block is searched.
    const int32_t span = std::min(lines, std::max(lines / 4, 4 * k));
    const Window w(b, lines - span, span);
    const int paper = paperLevel(w);
    const std::vector<int32_t> straight = clearLines(w, paper, k);
    bool whole = true;
    if (int32_t(straight.size()) == k) {
        for (int32_t t = 0; t < len; ++t)
            for (int32_t s = 0; s < k; ++s)
                seams[size_t(t) * size_t(k) + size_t(s)] = w.first + straight[size_t(s)];
    } else {
        whole = pathsThrough(w, paper, k, drop, seams);
        if (!whole && span < lines) {
            const Window all(b, 0, lines);
            whole = pathsThrough(all, std::max(paper, paperLevel(all)), k, drop, seams);
        }
    }
    for (int32_t t = 0; t < len; ++t)
        std::sort(seams.begin() + int64_t(t) * k, seams.begin() + int64_t(t + 1) * k);
    return whole;
}

SeamWalk::SeamWalk(const int32_t *seams, int32_t k, int32_t lines, bool drop)
    : seams_(seams), k_(k), lines_(lines), drop_(drop)
{
    if (drop_)
        skipDropped();
}

void SeamWalk::skipDropped()
{
    while (next_ < k_ && seams_[next_] <= line_) {
        line_ += seams_[next_] == line_ ? 1 : 0;
        ++next_;
    }
}

void SeamWalk::advance()
{
    if (!drop_ && next_ < k_ && seams_[next_] == line_) {
        ++next_; // a repeated line comes once more
        return;
    }
    if (line_ + 1 < lines_)
        ++line_;
    if (drop_)
        skipDropped();
}

} // namespace lvgeo
