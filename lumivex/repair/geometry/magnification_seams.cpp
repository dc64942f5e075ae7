/*
 * magnification_seams.cpp - the lines a block drops or repeats, taken in
 * the paper near the block's end.
 */
#include "magnification_seams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <tmmintrin.h>
#endif

#include "primitives/processor_kernels.h"

namespace lvgeo {

namespace {

// A pixel is ink when darker than the block end's paper by more than
// this, and a line is clear when none of its pixels is.
constexpr int kClearMargin = 48;
// A single paper pixel between two runs of ink is a channel between
// rules when it stays clear this many positions before and after.
constexpr int32_t kChannelReach = 2;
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

// Whether a run of ink at position t, block lines from .. to, stands on
// paper on both sides: past each end two pixels clear of ink, one of them
// lighter than the run's darkest by the ink margin (an anti-aliased edge
// is a pixel wide; a tinted ground is paper too), that ink does not close
// all round within two pixels and positions, or a single such pixel that
// stays clear at the positions before and after (a channel of paper
// between two rules), or the block's edge. A rule or stroke stands so. A
// picture's dark run lies among its own darker and mid tones, and a
// halftone dot among its neighbours, with at most a hole of paper beside
// it that the next positions close: losing a line of those does not show.
// The positions looked at run past the block's own into the page's, and
// the lines before its first and past its last into the page's lines
// beside them: a dot the block's first or last line cuts that goes on
// there keeps its rest, as a stroke through the edge does.
bool standsOnPaper(const SeamBlock &b, int paper, int32_t from, int32_t to, int32_t t)
{
    int darkest = 255;
    for (int32_t a = from; a <= to; ++a)
        darkest = std::min(darkest, lightOf(b, a, t));
    auto clearAt = [&](int32_t a, int32_t u) { return lightOf(b, a, u) + kClearMargin >= paper; };
    auto groundAt = [&](int32_t a) { return lightOf(b, a, t) >= darkest + kClearMargin; };
    auto onPage = [&](int32_t a) { return a >= -b.linesBefore && a < b.lines + b.linesAfter; };
    // Paper past a run's end that ink closes within two pixels along the
    // line and within two positions before and after the run's: a hole of
    // a dark area's screen, where the run lies among its neighbours. The
    // paper a stroke or rule stands on goes on along it, or away from it.
    auto inAHole = [&](int32_t a, int32_t step) {
        const int32_t end = a + kChannelReach * step;
        if (!onPage(end) || clearAt(end, t))
            return false;
        auto closes = [&](int32_t first, int32_t last) {
            for (int32_t u = std::max(-b.before, first); u <= std::min(b.length - 1 + b.after, last); ++u)
                if (!clearAt(a, u))
                    return true;
            return false;
        };
        return closes(t - kChannelReach, t - 1) && closes(t + 1, t + kChannelReach);
    };
    auto side = [&](int32_t a, int32_t step) {
        const int32_t beyond = a + step;
        if (!onPage(a) || !onPage(beyond))
            return true;
        // Past the block's first or last line the run may go on in the
        // lines kept beside it: then it only moves its end, as the block's
        // own scale does.
        if (!clearAt(a, t))
            return false;
        if (clearAt(beyond, t))
            return (groundAt(a) || groundAt(beyond)) && !inAHole(a, step);
        // One paper pixel, then ink again: a channel between two rules
        // only where it runs on two positions and more either way (the
        // gaps of a halftone's screen are shorter).
        if (!groundAt(a))
            return false;
        for (int32_t u = std::max(-b.before, t - kChannelReach);
             u <= std::min(b.length - 1 + b.after, t + kChannelReach); ++u)
            if (!clearAt(a, u))
                return false;
        return true;
    };
    return side(from - 1, -1) && side(to + 1, 1);
}

// Whether the ink of lines from .. to at position t goes on at the
// positions before and after it (read in the page past the block's ends;
// past the page's, it may): taking the whole run there leaves a gap in a
// stroke, where at a feature's end it only moves that end by a pixel, as
// the block's own scale does. A halftone dot the block's edge cuts is
// such an end where the page shows paper beyond it.
bool inkGoesOnBothWays(const SeamBlock &b, int paper, int32_t from, int32_t to, int32_t t)
{
    auto inkAt = [&](int32_t u) {
        if (u < -b.before || u >= b.length + b.after)
            return true;
        for (int32_t a = from; a <= to; ++a)
            if (lightOf(b, a, u) + kClearMargin < paper)
                return true;
        return false;
    };
    return inkAt(t - 1) && inkAt(t + 1);
}

// Whether the dropped paths take every pixel of a run of ink standing on
// paper across some position (a stroke or rule would be lost there). A
// run that goes on before the window goes on in what is kept. A picture's
// runs may go: a line of smooth tones or noise dropped does not show.
bool dropsAWholeRun(const Window &w, int paper, const std::vector<uint8_t> &taken)
{
    const int32_t n = w.count;
    for (int32_t t = 0; t < w.b.length; ++t) {
        const uint8_t *row = taken.data() + size_t(t) * size_t(n);
        bool inRun = w.first > 0 && lightOf(w.b, w.first - 1, t) + kClearMargin < paper;
        bool allTaken = !inRun;
        int32_t start = 0;
        for (int32_t a = 0; a <= n; ++a) {
            const bool ink = a < n && w.light(a, t) + kClearMargin < paper;
            if (ink) {
                if (!inRun)
                    start = a;
                allTaken = (inRun ? allTaken : true) && row[a] != 0;
                inRun = true;
            } else {
                const int32_t from = w.first + start, to = w.first + a - 1;
                if (inRun && allTaken && standsOnPaper(w.b, paper, from, to, t) &&
                    inkGoesOnBothWays(w.b, paper, from, to, t))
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

// The ink of a window as bit masks: position t's words at
// ink[t * words .. t * words + words - 1], bit a for the window's line a.
// The paper paths walk these a word at a time instead of a cost a pixel.
struct InkMasks {
    int32_t first = 0, count = 0, length = 0, words = 0;
    uint64_t *bits = nullptr;
    const uint64_t *at(int32_t t) const { return bits + size_t(t) * size_t(words); }
    bool ink(int32_t a, int32_t t) const { return (at(t)[a >> 6] >> (a & 63)) & 1; }
};

// A window's pixels as the page holds them: `outer` runs of `inner`
// pixels `step` bytes apart, along the rows wherever they run. Where the block's
// lines run along the rows (its columns), a run is one position's lines;
// where they run down (its rows), a run is one line's positions.
struct Runs {
    const uint8_t *origin;
    int64_t outerStep, step;
    int32_t outer, inner, depth;
    bool linesAlongRow;
    Runs(const SeamBlock &b, int32_t first, int32_t count)
        : origin(b.base + int64_t(first) * b.lineStep), depth(b.depth), linesAlongRow(b.lineStep <= b.posStep)
    {
        outer = linesAlongRow ? b.length : count;
        inner = linesAlongRow ? count : b.length;
        outerStep = linesAlongRow ? b.posStep : b.lineStep;
        step = linesAlongRow ? b.lineStep : b.posStep;
    }
    bool gray() const { return depth == 1 && step == 1; }
    const uint8_t *run(int32_t o) const { return origin + int64_t(o) * outerStep; }
};

// The darkest channel of a pixel: print shows in any channel.
inline uint8_t darkest(const uint8_t *p, int32_t depth)
{
    return depth == 1 ? p[0] : std::min(std::min(p[0], p[1]), p[2]);
}

// The darkest channels of n three-byte pixels in a row, a pixel at a time.
void darkestOfColours(const uint8_t *p, int32_t n, uint8_t *out)
{
    for (int32_t i = 0; i < n; ++i, p += 3) {
        const uint8_t m = p[0] < p[1] ? p[0] : p[1];
        out[i] = m < p[2] ? m : p[2];
    }
}

#if defined(__x86_64__) || defined(__i386__)
// Sixteen pixels (48 bytes) a step: each byte's minimum with the next two
// bytes, then every third byte of those, the pixels' first bytes, picked
// out of the three registers and joined.
LV_SSSE3 void darkestOfColoursSsse3(const uint8_t *p, int32_t n, uint8_t *out)
{
    const __m128i pick0 = _mm_setr_epi8(0, 3, 6, 9, 12, 15, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
    const __m128i pick1 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, 2, 5, 8, 11, 14, -1, -1, -1, -1, -1);
    const __m128i pick2 = _mm_setr_epi8(-1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, 1, 4, 7, 10, 13);
    int32_t i = 0;
    for (; i + 16 <= n; i += 16, p += 48) {
        const __m128i v0 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i v1 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 16));
        const __m128i v2 = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 32));
        const __m128i m0 = _mm_min_epu8(v0, _mm_min_epu8(_mm_alignr_epi8(v1, v0, 1), _mm_alignr_epi8(v1, v0, 2)));
        const __m128i m1 = _mm_min_epu8(v1, _mm_min_epu8(_mm_alignr_epi8(v2, v1, 1), _mm_alignr_epi8(v2, v1, 2)));
        const __m128i m2 = _mm_min_epu8(v2, _mm_min_epu8(_mm_srli_si128(v2, 1), _mm_srli_si128(v2, 2)));
        const __m128i picked = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(m0, pick0), _mm_shuffle_epi8(m1, pick1)),
                                            _mm_shuffle_epi8(m2, pick2));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), picked);
    }
    darkestOfColours(p, n - i, out + i);
}
#endif

} // namespace

void darkestChannels(const uint8_t *p, int32_t n, uint8_t *out)
{
#if defined(__x86_64__) || defined(__i386__)
    if (lvprim::runsKernels(lvprim::InstructionSet::Ssse3)) {
        darkestOfColoursSsse3(p, n, out);
        return;
    }
#endif
    darkestOfColours(p, n, out);
}

namespace {

// The paper's level in the block's lines first .. first + count - 1: the
// lightest of their pixels' darkest channels.
int paperOf(const SeamBlock &b, int32_t first, int32_t count)
{
    const Runs w(b, first, count);
    uint8_t paper = 0;
#ifdef __SSE2__
    // Gray runs sixteen pixels a step, the last sixteen of a run read
    // once more where its length is not a multiple (the lightest stays).
    if (w.gray() && w.inner >= 16) {
        __m128i m = _mm_setzero_si128();
        for (int32_t o = 0; o < w.outer; ++o) {
            const uint8_t *p = w.run(o);
            int32_t i = 0;
            for (; i + 16 <= w.inner; i += 16)
                m = _mm_max_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i)));
            if (i < w.inner)
                m = _mm_max_epu8(m, _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + w.inner - 16)));
        }
        m = _mm_max_epu8(m, _mm_srli_si128(m, 8));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 4));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 2));
        m = _mm_max_epu8(m, _mm_srli_si128(m, 1));
        return uint8_t(_mm_cvtsi128_si32(m));
    }
#endif
    for (int32_t o = 0; o < w.outer; ++o) {
        const uint8_t *p = w.run(o);
        if (w.gray()) {
            for (int32_t i = 0; i < w.inner; ++i)
                paper = std::max(paper, p[i]);
        } else {
            for (int32_t i = 0; i < w.inner; ++i, p += w.step)
                paper = std::max(paper, darkest(p, w.depth));
        }
    }
    return paper;
}

// Bit i of the result for each of up to 64 gray pixels p[0 .. n - 1]
// darker than `below` (1 and more).
inline uint64_t darkerBits(const uint8_t *p, int32_t n, uint8_t below)
{
    uint64_t bits = 0;
    int32_t i = 0;
#ifdef __SSE2__
    // v < below where min(v, below - 1) == v: sixteen pixels a step.
    const __m128i most = _mm_set1_epi8(char(below - 1));
    for (; i + 16 <= n; i += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + i));
        bits |= uint64_t(uint32_t(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(v, most), v)))) << i;
    }
#endif
    for (; i < n; ++i)
        bits |= uint64_t(p[i] < below) << i;
    return bits;
}

// The ink of the block's lines first .. first + count - 1 as bit masks in
// `store`: a pixel is ink where its darkest channel is below `level`.
InkMasks inkMasksOf(const SeamBlock &b, int32_t first, int32_t count, int level, std::vector<uint64_t> &store)
{
    InkMasks m{first, count, b.length, (count + 63) / 64, nullptr};
    store.assign(size_t(m.words) * size_t(b.length), 0);
    m.bits = store.data();
    if (level <= 0)
        return m; // nothing is darker than black
    const uint8_t below = uint8_t(std::min(level, 255));
    const Runs w(b, first, count);
    const size_t words = size_t(m.words);
    if (w.linesAlongRow) {
        // A run is a position's lines: its words, 64 lines at a time.
        for (int32_t t = 0; t < w.outer; ++t) {
            const uint8_t *p = w.run(t);
            uint64_t *out = m.bits + size_t(t) * words;
            for (int32_t a = 0; a < count; a += 64) {
                const int32_t n = std::min(64, count - a);
                if (w.gray()) {
                    out[a >> 6] = darkerBits(p + a, n, below);
                    continue;
                }
                uint64_t bits = 0;
                for (int32_t i = 0; i < n; ++i)
                    bits |= uint64_t(darkest(p + int64_t(a + i) * w.step, w.depth) < below) << i;
                out[a >> 6] = bits;
            }
        }
        return m;
    }
    // A run is a line's positions: each pixel gives its bit to its own
    // position's word.
    int32_t a = 0;
#ifdef __SSE2__
    // Eight gray lines by sixteen positions a step: byte j of the eight
    // lines' flags together is position j's byte of its word (words lie
    // in memory low byte first on the processors that have SSE2).
    if (w.gray()) {
        const __m128i most = _mm_set1_epi8(char(below - 1));
        uint8_t bytes[16];
        for (; a + 8 <= count; a += 8) {
            const size_t byteAt = size_t(a >> 3);
            int32_t t = 0;
            for (; t + 16 <= w.inner; t += 16) {
                __m128i eight = _mm_setzero_si128();
                for (int i = 0; i < 8; ++i) {
                    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(w.run(a + i) + t));
                    const __m128i ink = _mm_cmpeq_epi8(_mm_min_epu8(v, most), v);
                    eight = _mm_or_si128(eight, _mm_and_si128(ink, _mm_set1_epi8(char(1 << i))));
                }
                _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes), eight);
                for (int j = 0; j < 16; ++j)
                    reinterpret_cast<uint8_t *>(m.bits + size_t(t + j) * words)[byteAt] = bytes[j];
            }
            for (; t < w.inner; ++t)
                for (int i = 0; i < 8; ++i)
                    m.bits[size_t(t) * words + size_t((a + i) >> 6)] |= uint64_t(w.run(a + i)[t] < below)
                                                                        << ((a + i) & 63);
        }
    }
#endif
    for (; a < count; ++a) {
        const uint8_t *p = w.run(a);
        uint64_t *out = m.bits + size_t(a >> 6);
        const uint64_t one = uint64_t(1) << (a & 63);
        for (int32_t t = 0; t < w.inner; ++t, p += w.step)
            if (darkest(p, w.depth) < below)
                out[size_t(t) * words] |= one;
    }
    return m;
}

// Up to `k` lines clear of ink from end to end, nearest the window's end
// first, one of every run of clear lines kept (two rules a few pixels
// apart stay two): one pass over the masks.
std::vector<int32_t> clearLinesOf(const InkMasks &m, int32_t k)
{
    std::vector<uint64_t> any(size_t(m.words), 0);
    for (int32_t t = 0; t < m.length; ++t)
        for (int32_t w = 0; w < m.words; ++w)
            any[size_t(w)] |= m.at(t)[w];
    auto clear = [&](int32_t a) { return ((any[size_t(a >> 6)] >> (a & 63)) & 1) == 0; };
    std::vector<int32_t> out;
    for (int32_t a = m.count - 1; a > 0 && int32_t(out.size()) < k; --a)
        if (clear(a) && clear(a - 1))
            out.push_back(a);
    return out;
}

// Paths through paper, one a position, moving by at most one line
// between positions, each the nearest the window's end that the ink, the
// earlier paths and the last paper pixels between strokes leave (the
// pointwise last path: no other lies nearer the end anywhere). Where ink
// runs across the whole window at a position (a rule along the lines),
// any pixel of it not taken will do: the rule loses a pixel of its
// length, never its width. One pass down the masks marks what a path can
// reach, one back up picks it and writes it out. `Fixed` is the words a
// position when known at compile time (1: the last 64 lines, where the
// most of a page's blocks find their paths), else 0.
template <int32_t Fixed>
class PaperPaths {
public:
    // k: the paths to find. A row without ink closes no pixel while at
    // least two lines are left in it (both sides of a closed one must be
    // ink or an edge): with k + 2 lines and more, such rows never close.
    PaperPaths(const InkMasks &m, int32_t k, bool drop, SeamScratch &s) : m_(m), s_(s)
    {
        const int32_t W = words();
        const size_t cells = size_t(W) * size_t(m.length);
        s.open.resize(cells);
        s.taken.assign(cells, 0);
        s.reach.resize(cells);
        s.across.resize(size_t(m.length));
        for (int32_t t = 0; t < m.length; ++t) {
            const uint64_t *ink = m.at(t);
            uint64_t *open = s.open.data() + size_t(t) * size_t(W);
            bool all = true, any = false;
            for (int32_t w = 0; w < W; ++w) {
                all = all && (ink[w] & lineMask(w)) == lineMask(w);
                any = any || ink[w] != 0;
            }
            // Where lines are dropped, taking a pixel may leave a paper
            // pixel the last between ink: rows that a rule fills never,
            // nor rows whose runs of paper between ink (or ink and an edge
            // that may be ink) are all k + 2 pixels long and more, as the k
            // paths take one pixel a row and leave two of such a run.
            s.across[size_t(t)] = uint8_t(drop && !all && hasShortRun(ink, k));
            for (int32_t w = 0; w < W; ++w) {
                // Before any path, the last paper pixels are those with
                // ink on both sides, or ink and the window's edge (the
                // line beyond may be ink).
                const uint64_t inkLeft = ink[w] << 1 | (w > 0 ? ink[w - 1] >> 63 : uint64_t(m.first > 0));
                uint64_t inkRight = ink[w] >> 1 | (w + 1 < W ? ink[w + 1] << 63 : 0);
                if (w == (m.count - 1) >> 6)
                    inkRight |= uint64_t(1) << ((m.count - 1) & 63);
                const uint64_t lastGaps = drop ? inkLeft & inkRight : 0;
                open[w] = (all ? ~uint64_t(0) : ~ink[w] & ~lastGaps) & lineMask(w);
            }
        }
    }

    // The next path, written to out[t * stride] as block lines, its pixels
    // marked taken; false when none is left.
    bool next(int32_t *out, size_t stride)
    {
        const int32_t W = words(), len = m_.length;
        uint64_t *reach = s_.reach.data();
        const uint64_t *open = s_.open.data();
        if (Fixed == 1) {
            uint64_t before = open[0];
            reach[0] = before;
            for (int32_t t = 1; t < len && before != 0; ++t)
                reach[t] = before = (before | before << 1 | before >> 1) & open[t];
            if (before == 0)
                return false;
        }
        for (int32_t t = 0; t < len && Fixed != 1; ++t) {
            uint64_t *row = reach + size_t(t) * size_t(W);
            const uint64_t *before = row - W, *own = open + size_t(t) * size_t(W);
            uint64_t any = 0;
            for (int32_t w = 0; w < W; ++w) {
                uint64_t from = ~uint64_t(0);
                if (t > 0) {
                    from = before[w] | before[w] << 1 | before[w] >> 1;
                    if (w > 0)
                        from |= before[w - 1] >> 63;
                    if (w + 1 < W)
                        from |= before[w + 1] << 63;
                }
                row[w] = from & own[w];
                any |= row[w];
            }
            if (any == 0)
                return false;
        }
        int32_t a = -1;
        for (int32_t w = W - 1; w >= 0 && a < 0; --w)
            if (const uint64_t v = reach[size_t(len - 1) * size_t(W) + size_t(w)])
                a = w * 64 + 63 - __builtin_clzll(v);
        uint64_t *taken = s_.taken.data(), *opened = s_.open.data();
        const uint8_t *closes = s_.across.data();
        for (int32_t t = len - 1;; --t) {
            out[size_t(t) * stride] = m_.first + a;
            const size_t at = size_t(t) * size_t(W);
            clear(opened + at, a);
            // Only the rows that may close a pixel read what is taken.
            if (closes[t]) {
                taken[at + size_t(a >> 6)] |= uint64_t(1) << (a & 63);
                closeBeside(a, taken + at, opened + at, m_.at(t));
            }
            if (t == 0)
                break;
            const uint64_t *before = reach + at - size_t(W);
            if (Fixed == 1) {
                // Bits a + 1 and a of the row before (none lies past the
                // window's lines: the open pixels never do).
                const uint64_t near = before[0] >> a;
                a += (near & 2) ? 1 : (near & 1) ? 0 : -1;
            } else {
                a = a + 1 < m_.count && bit(before, a + 1) ? a + 1 : bit(before, a) ? a : a - 1;
            }
        }
        return true;
    }

private:
    int32_t words() const { return Fixed > 0 ? Fixed : m_.words; }

    // Whether a row holds a run of paper of 2 to k + 1 pixels with ink or
    // an edge that may be ink on both sides (the window's first edge is
    // where the block's line before it may be ink, its last always).
    bool hasShortRun(const uint64_t *ink, int32_t k) const
    {
        int32_t a = 0;
        while (a < m_.count) {
            // The next paper pixel from a, then the next ink after it.
            const int32_t start = nextOf(ink, a, false);
            if (start >= m_.count)
                break;
            const int32_t end = nextOf(ink, start, true);
            const int32_t length = end - start;
            if (length >= 2 && length <= k + 1 && (start > 0 || m_.first > 0))
                return true;
            a = end;
        }
        return false;
    }
    // The first line from a on that is ink (`ink`) or paper, count if none.
    int32_t nextOf(const uint64_t *row, int32_t a, bool ink) const
    {
        for (int32_t w = wordOf(a); w < words(); ++w) {
            uint64_t v = (ink ? row[w] : ~row[w]) & lineMask(w);
            if (w == wordOf(a))
                v &= ~uint64_t(0) << (a & 63);
            if (v != 0)
                return std::min(m_.count, w * 64 + __builtin_ctzll(v));
        }
        return m_.count;
    }
    uint64_t lineMask(int32_t w) const
    {
        const int32_t rest = m_.count - w * 64;
        return rest >= 64 ? ~uint64_t(0) : (uint64_t(1) << rest) - 1;
    }
    // The word of line a (the only one where a position has one).
    static int32_t wordOf(int32_t a) { return Fixed == 1 ? 0 : a >> 6; }
    static bool bit(const uint64_t *row, int32_t a) { return (row[wordOf(a)] >> (a & 63)) & 1; }
    static void clear(uint64_t *row, int32_t a) { row[wordOf(a)] &= ~(uint64_t(1) << (a & 63)); }

    // The pixels left beside line a at t: the nearest not taken (-1 and
    // count past the window's edges), a word at a time.
    int32_t leftOf(const uint64_t *taken, int32_t a) const
    {
        int32_t w = wordOf(a);
        uint64_t left = ~taken[w] & ((uint64_t(1) << (a & 63)) - 1);
        while (left == 0 && w > 0)
            left = ~taken[--w];
        return left == 0 ? -1 : w * 64 + 63 - __builtin_clzll(left);
    }
    int32_t rightOf(const uint64_t *taken, int32_t a) const
    {
        int32_t w = wordOf(a);
        uint64_t right = (a & 63) == 63 ? 0 : ~taken[w] & (~uint64_t(0) << ((a & 63) + 1));
        while (right == 0 && w + 1 < words())
            right = ~taken[++w];
        return right == 0 ? m_.count : std::min(m_.count, w * 64 + __builtin_ctzll(right));
    }

    // Line a just taken in a row (its taken, open and ink words) where
    // lines are dropped: the paper pixels left on either side of it close
    // when they become the last between ink on both sides, or ink and the
    // window's edge. A pixel once closed stays closed: taking paper never
    // opens it.
    void closeBeside(int32_t a, const uint64_t *taken, uint64_t *open, const uint64_t *ink) const
    {
        auto inkAt = [&](int32_t c) { return c < 0 ? m_.first > 0 : c == m_.count || bit(ink, c); };
        const int32_t l = leftOf(taken, a), r = rightOf(taken, a);
        if (l >= 0 && !bit(ink, l) && inkAt(r) && inkAt(leftOf(taken, l)))
            clear(open, l);
        if (r < m_.count && !bit(ink, r) && inkAt(l) && inkAt(rightOf(taken, r)))
            clear(open, r);
    }

    const InkMasks &m_;
    SeamScratch &s_;
};

// k paper paths of a window into seams[t * k + s]; false when it has not
// so many. Each path lies before the one found before it at every
// position: written from the last place back, the lines come in order.
template <int32_t Fixed>
bool paperPathsOf(const InkMasks &m, int32_t k, bool drop, SeamScratch &scratch, std::vector<int32_t> &seams)
{
    PaperPaths<Fixed> paths(m, k, drop, scratch);
    for (int32_t s = 0; s < k; ++s)
        if (!paths.next(seams.data() + size_t(k - 1 - s), size_t(k)))
            return false;
    return true;
}

bool paperPathsThrough(const InkMasks &m, int32_t k, bool drop, SeamScratch &scratch, std::vector<int32_t> &seams)
{
    return m.words == 1 ? paperPathsOf<1>(m, k, drop, scratch, seams) : paperPathsOf<0>(m, k, drop, scratch, seams);
}

// The block's last `span` lines as a block of its own, gray: a colour
// block's darkest channels are copied into `gray` once, in the page's
// own order, for the masks to read in runs.
SeamBlock endOf(const SeamBlock &b, int32_t span, std::vector<uint8_t> &gray)
{
    SeamBlock end = b;
    end.base = b.base + int64_t(b.lines - span) * b.lineStep;
    end.lines = span;
    end.before = end.after = end.linesBefore = end.linesAfter = 0; // the masks read the block's own pixels only
    if (b.depth == 1)
        return end;
    const Runs w(end, 0, span);
    gray.resize(size_t(w.outer) * size_t(w.inner));
    for (int32_t o = 0; o < w.outer; ++o) {
        const uint8_t *p = w.run(o);
        uint8_t *out = gray.data() + size_t(o) * size_t(w.inner);
        if (w.depth == 3 && w.step == 3) {
            darkestChannels(p, w.inner, out);
            continue;
        }
        for (int32_t i = 0; i < w.inner; ++i, p += w.step)
            out[i] = darkest(p, w.depth);
    }
    end.base = gray.data();
    end.depth = 1;
    end.lineStep = w.linesAlongRow ? 1 : w.inner;
    end.posStep = w.linesAlongRow ? w.inner : 1;
    return end;
}

} // namespace

bool seamLines(const SeamBlock &b, int32_t wanted, std::vector<int32_t> &seams, SeamScratch &scratch,
               const std::function<void()> &wholeNeeded)
{
    const int32_t lines = b.lines, len = b.length;
    const bool drop = wanted < lines;
    const int32_t k = std::abs(wanted - lines);
    seams.assign(size_t(len) * size_t(k), 0);
    if (k == 0)
        return true;
    // The block's last quarter, and at least four times the lines to
    // take: the end is where the block's own size ends. Where it has no
    // line clear from side to side for each line to take, paths through
    // its paper are taken, then through the whole block's. Where the
    // paper has no room for them, the paths of least ink are taken, and
    // the page is refused when they would drop a whole stroke.
    const int32_t span = seamEnd(lines, k);
    const SeamBlock end = endOf(b, span, scratch.gray);
    const int paper = paperOf(end, 0, span);
    // Lines clear from side to side, else paper paths, in the last 64
    // lines first (one word a position: the most of a page's blocks find
    // their lines there), then in the whole of the end.
    auto inEnd = [&](int32_t count) {
        InkMasks m = inkMasksOf(end, span - count, count, paper - kClearMargin, scratch.ink);
        m.first = lines - count;
        const std::vector<int32_t> straight = clearLinesOf(m, k);
        if (int32_t(straight.size()) < k)
            return paperPathsThrough(m, k, drop, scratch, seams);
        for (int32_t t = 0; t < len; ++t)
            for (int32_t s = 0; s < k; ++s)
                seams[size_t(t) * size_t(k) + size_t(s)] = m.first + straight[size_t(k - 1 - s)];
        return true;
    };
    const int32_t narrow = 64;
    bool whole = true;
    if (!(span > narrow && 4 * k <= narrow && inEnd(narrow)) && !inEnd(span)) {
        if (span < lines && wholeNeeded)
            wholeNeeded();
        const int allPaper = span < lines ? std::max(paper, paperOf(b, 0, lines)) : paper;
        if (span == lines ||
            !paperPathsThrough(inkMasksOf(b, 0, lines, allPaper - kClearMargin, scratch.ink), k, drop, scratch,
                               seams)) {
            const Window w(b, lines - span, span);
            whole = pathsThrough(w, paper, k, drop, seams);
            if (!whole && span < lines) {
                const Window all(b, 0, lines);
                whole = pathsThrough(all, allPaper, k, drop, seams);
            }
            for (int32_t t = 0; t < len; ++t)
                std::sort(seams.begin() + int64_t(t) * k, seams.begin() + int64_t(t + 1) * k);
        }
    }
    return whole;
}

} // namespace lvgeo
