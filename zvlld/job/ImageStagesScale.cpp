// ImageStagesScale.cpp - resizing a page block by block as its lines
// arrive: nearest neighbour (8, 24 and 1 bit), bilinear in 2^23 fixed point
// with a history of source lines across blocks, and plain repetition.
//
// Without a rate fraction the output line count is cumulative over the
// page, so a page yields dest x total / source lines whatever the block
// sizes (and at least one once input has arrived).

#include "job/ImageStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace zvlld::stages {

namespace {

// The value 1.0 of a tap weight. A sample of 255 times kOne is 2139095040, so two taps whose
// weights add up to at most kOne fit in 32 bits.
constexpr uint32_t kOne = 1u << 23;

// Source lines received and output lines produced so far on the page; OutputLines advances both
// and ResetScale clears them.
struct LineCount {
    uint64_t total = 0;
    uint64_t target = 0;
};

struct NearestState : ImageStageState {
    LineCount count;
    std::vector<uint32_t> map; // byte (or bit) index per output byte (bit)
};

// Two taps per destination unit byte.
struct Taps {
    // Signed, because a vertical position can lie before the current block; such indexes are
    // negative and refer to the history.
    std::vector<int64_t> index0, index1;
    std::vector<uint32_t> weight0, weight1;
};

struct BiLinearState : ImageStageState {
    LineCount count;
    Taps horizontal;
    Taps vertical;
    // Distance from the next sampling position to the end of the last block, in source lines.
    // Positive means the next block starts by looking back.
    double carry = 0;
    uint32_t historyLines = 0;
    std::vector<uint8_t> history; // the page's last historyLines source lines
    // Work lines, allocated once at init: q holds one source line after horizontal scaling,
    // accumulator the weighted sum of the vertical taps.
    std::vector<uint32_t> q, accumulator;
};

uint64_t SourceLineBytes(const CImageProcess_Parameter_Scale &p)
{
    // Rounds down to whole bytes: 12 pixels at 1 bit count as 1 byte.
    return uint64_t{p.dwSrcWidth} * p.dwBitsPerPixel / 8;
}
uint64_t DestLineBytes(const CImageProcess_Parameter_Scale &p)
{
    return uint64_t{p.dwDestWidth} * p.dwBitsPerPixel / 8;
}

// Values every scaling stage divides by.
bool CheckScale(CImageProcess_StageInformation &s, const CImageProcess_Parameter_Scale &p)
{
    bool vertical = p.blUseYRateFraction ? p.dwYRateFraction[0] != 0 && p.dwYRateFraction[1] != 0
                                         : p.dwSrcLength != 0 && p.dwDestLength != 0;
    // The byte count needs its own test, since a width of 7 at 1 bit is not 0 but still gives a
    // line of 0 bytes.
    return RequireStageRecord(s, vertical && p.dwSrcWidth != 0 && p.dwDestWidth != 0 && SourceLineBytes(p) != 0);
}

uint32_t OutputLines(const CImageProcess_Parameter_Scale &p, LineCount &count, uint32_t inputLines)
{
    // Each block is converted alone here and count stays untouched: 3 lines at a rate of 1/2 give
    // 1.
    if (p.blUseYRateFraction)
        return static_cast<uint32_t>(uint64_t{inputLines} * p.dwYRateFraction[0] / p.dwYRateFraction[1]);
    count.total += inputLines;
    // Taking the difference of page totals keeps rounding from adding up. From 100 to 50 lines in
    // blocks of 3, the totals 3, 6 and 9 give targets 1, 3 and 4, so the blocks yield 1, 2 and 1
    // lines.
    uint64_t target = uint64_t{p.dwDestLength} * count.total / p.dwSrcLength;
    if (count.total > 0 && target < 1)
        target = 1;
    uint32_t lines = static_cast<uint32_t>(target - count.target);
    // Storing the raised target counts the forced first line as already produced, so it is not
    // produced again when the true total reaches 1.
    count.target = target;
    return lines;
}

// Builds two taps per destination byte over `sourceUnits` units of `unit`
// bytes, stepping `step` units per destination unit from -carry. The
// position freezes at the last unit once it passes it; a position exactly
// on the last unit uses it alone (its second tap would weigh 0).
void BuildTaps(Taps &t, int64_t sourceUnits, uint32_t destUnits, uint32_t unit, double step, double &carry)
{
    const size_t n = size_t{destUnits} * unit;
    t.index0.resize(n);
    t.index1.resize(n);
    t.weight0.resize(n);
    t.weight1.resize(n);
    // The caller's carry is measured back from the start of this block, so a carry of 1.5 starts
    // at -1.5, between lines -2 and -1.
    double a = -carry;
    bool frozen = false;
    const double last = static_cast<double>(sourceUnits - 1);
    for (uint32_t i = 0; i < destUnits; ++i) {
        if (!frozen && a > last) {
            frozen = true;
            a = last;
        }
        // A plain cast would round toward zero and turn -0.5 into 0; floor gives -1, the line
        // before the block.
        const int64_t o = static_cast<int64_t>(std::floor(a));
        for (uint32_t j = 0; j < unit; ++j) {
            const size_t k = size_t{i} * unit + j;
            if (frozen || o + 1 > sourceUnits - 1) {
                t.index0[k] = t.index1[k] = (frozen ? sourceUnits - 1 : o) * unit + j;
                t.weight0[k] = kOne;
                t.weight1[k] = 0;
            } else {
                t.index0[k] = o * unit + j;
                t.index1[k] = (o + 1) * unit + j;
                // Position 2.25 gives o = 2 and weights of 0.75 and 0.25 times kOne, 6291456 and
                // 2097152. Both are cut off, not rounded up, so the pair does not exceed kOne.
                t.weight0[k] = static_cast<uint32_t>((1 - (a - static_cast<double>(o))) * kOne);
                t.weight1[k] = static_cast<uint32_t>((1 - (static_cast<double>(o) + 1 - a)) * kOne);
            }
        }
        if (!frozen)
            a += step;
    }
    // A block of 8 lines whose next position is 6.5 leaves a carry of 1.5. A position past the end
    // gives a negative carry, which starts inside the next block. After freezing, the next block
    // starts at its first line.
    carry = frozen ? 0 : static_cast<double>(sourceUnits) - a;
}

} // namespace

void ResetScale(CImageProcess_StageInformation &s)
{
    // Serves both state types, hence the casts. Maps and horizontal taps depend only on the
    // parameters and are kept.
    if (auto *nearest = dynamic_cast<NearestState *>(s.State.get()))
        nearest->count = {};
    if (auto *bilinear = dynamic_cast<BiLinearState *>(s.State.get())) {
        bilinear->count = {};
        // The first position of a page is then 0, so its first output does not look back into
        // history lines that are still from the page before.
        bilinear->carry = 0;
    }
}

void InitNearestScale(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_Scale>();
    if (!CheckScale(s, p) ||
        !RequireStageRecord(s, p.dwBitsPerPixel == 1 || p.dwBitsPerPixel == 8 || p.dwBitsPerPixel == 24))
        return;
    auto state = std::make_unique<NearestState>();
    // The ratio is deliberately used in single precision below; a double could pick a different
    // source pixel where a product lies close to a half.
    const float ratio = static_cast<float>(static_cast<double>(p.dwSrcWidth) / p.dwDestWidth);
    const uint32_t unit = p.dwBitsPerPixel == 24 ? 3 : 1;
    // At 1 bit only whole source bytes exist.
    const uint64_t sourceUnits = p.dwBitsPerPixel == 1 ? SourceLineBytes(p) * 8 : p.dwSrcWidth;
    state->map.resize(size_t{p.dwDestWidth} * unit);
    for (uint32_t i = 0; i < p.dwDestWidth; ++i) {
        // Rounds to the nearest pixel, which can run past the end: from 2 to 4 pixels, i = 3 gives
        // 1.5 + 0.5 = 2, and the next line limits it to 1.
        uint64_t source = static_cast<uint64_t>(i * static_cast<double>(ratio) + 0.5);
        source = std::min<uint64_t>(source, sourceUnits - 1);
        for (uint32_t j = 0; j < unit; ++j)
            state->map[size_t{i} * unit + j] = static_cast<uint32_t>(source * unit + j);
    }
    s.State = std::move(state);
}

void DoNearestScale(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_Scale>();
    auto &st = s.StateAs<NearestState>();
    const uint64_t inLine = SourceLineBytes(p);
    const uint32_t c = static_cast<uint32_t>(s.InputSize / inLine);
    // Call this once per block, as it advances the page's line count.
    const uint32_t n = OutputLines(p, st.count, c);
    const uint64_t outLine = DestLineBytes(p);
    if (!CImageProcess::ResizeStageBuffer(s, uint64_t{n} * outLine))
        return;
    s.OutputSize = static_cast<uint32_t>(uint64_t{n} * outLine);
    if (n == 0 || c == 0)
        return;
    const double v = p.blUseYRateFraction ? static_cast<double>(p.dwYRateFraction[1]) / p.dwYRateFraction[0]
                                          : static_cast<double>(p.dwSrcLength) / p.dwDestLength;
    int64_t previous = -1;
    for (uint32_t i = 0; i < n; ++i) {
        // When enlarging, the output is spread evenly over the block: 6 lines from 4 use 0, 0, 1,
        // 2, 2, 3. Otherwise the position is rounded: at v = 2.5, i = 3 gives 8, which the next
        // line limits to 7 in a block of 8.
        uint64_t line = n > c ? uint64_t{i} * c / n : static_cast<uint64_t>(i * v + 0.5);
        line = std::min<uint64_t>(line, c - 1);
        uint8_t *out = s.Output + uint64_t{i} * outLine;
        // A repeated line is copied from the output line above it. previous starts at -1, so the
        // first line cannot match and out - outLine stays inside the buffer.
        if (n > c && static_cast<int64_t>(line) == previous) {
            std::memcpy(out, out - outLine, outLine);
            continue;
        }
        previous = static_cast<int64_t>(line);
        const uint8_t *src = s.Input + line * inLine;
        if (p.dwBitsPerPixel == 1) {
            // The map has an entry per destination pixel, but only whole bytes are written: a
            // width of 12 gives 1 byte and 8 bits.
            const uint64_t bits = std::min<uint64_t>(st.map.size(), outLine * 8);
            for (uint64_t k = 0; k < bits; ++k) {
                // Bits are only ever set below, so each output byte is cleared when its first bit
                // is reached.
                if ((k & 7) == 0)
                    out[k >> 3] = 0;
                const uint32_t m = st.map[k];
                if (src[m >> 3] & (0x80u >> (m & 7)))
                    out[k >> 3] |= static_cast<uint8_t>(0x80u >> (k & 7));
            }
        } else {
            for (uint64_t k = 0; k < outLine; ++k)
                out[k] = src[st.map[k]];
        }
    }
}

void InitBiLinearScale(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_Scale>();
    // A depth of 0 also passes the modulo test, but CheckScale has already refused it through its
    // line of 0 bytes.
    if (!CheckScale(s, p) || !RequireStageRecord(s, p.dwBitsPerPixel % 8 == 0))
        return;
    auto state = std::make_unique<BiLinearState>();
    const uint32_t unit = p.dwBitsPerPixel / 8;
    // Needed only for the call; each line starts again at pixel 0, so the horizontal carry is
    // discarded.
    double carry = 0;
    BuildTaps(state->horizontal, p.dwSrcWidth, p.dwDestWidth, unit, static_cast<double>(p.dwSrcWidth) / p.dwDestWidth,
              carry);
    if (!p.blUseYRateFraction) {
        // Enough for about one vertical step back: 1000 to 300 lines keeps 3 + 1 = 4, and
        // enlarging keeps 1.
        state->historyLines = p.dwSrcLength / p.dwDestLength + 1;
        state->history.assign(state->historyLines * SourceLineBytes(p), 0);
    }
    state->q.resize(DestLineBytes(p));
    state->accumulator.resize(DestLineBytes(p));
    s.State = std::move(state);
}

void DoBiLinearScale(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_Scale>();
    auto &st = s.StateAs<BiLinearState>();
    const uint64_t inLine = SourceLineBytes(p);
    const uint64_t outLine = DestLineBytes(p);
    const uint32_t c = static_cast<uint32_t>(s.InputSize / inLine);
    const uint32_t n = OutputLines(p, st.count, c);
    if (!CImageProcess::ResizeStageBuffer(s, uint64_t{n} * outLine))
        return;
    s.OutputSize = static_cast<uint32_t>(uint64_t{n} * outLine);
    if (n == 0 || c == 0)
        return;
    double step;
    if (p.blUseYRateFraction)
        step = static_cast<double>(p.dwYRateFraction[1]) / p.dwYRateFraction[0];
    else if (p.dwDestLength > 1)
        step = static_cast<double>(p.dwSrcLength - 1) / (p.dwDestLength - 1);
    else
        step = p.dwSrcLength;
    // Reads the carry left by the block before and replaces it, so it must run once per block that
    // yields lines.
    BuildTaps(st.vertical, c, n, 1, step, st.carry);

    // A source line: within the block, or (negative) the history's end.
    auto sourceLine = [&](int64_t e) -> const uint8_t * {
        if (e >= 0)
            return s.Input + static_cast<uint64_t>(e) * inLine;
        if (st.historyLines == 0)
            return s.Input; // no history with a rate fraction: the block's first line
        // -1 is the newest history line: with 4 lines kept it maps to index 3. Positions further
        // back than the history use its oldest line.
        int64_t h = std::max<int64_t>(e + st.historyLines, 0);
        return st.history.data() + static_cast<uint64_t>(h) * inLine;
    };
    const Taps &hz = st.horizontal;
    for (uint32_t i = 0; i < n; ++i) {
        std::fill(st.accumulator.begin(), st.accumulator.end(), 0u);
        // Marks q as empty. A small negative number would not do, as those are real line indexes.
        int64_t cached = INT64_MIN;
        const int64_t lines[2] = {st.vertical.index0[i], st.vertical.index1[i]};
        const uint32_t weights[2] = {st.vertical.weight0[i], st.vertical.weight1[i]};
        for (int tap = 0; tap < 2; ++tap) {
            if (weights[tap] == 0)
                continue;
            if (lines[tap] != cached) {
                const uint8_t *src = sourceLine(lines[tap]);
                // Weights of 0.75 and 0.25 on samples 100 and 200 give 125 times kOne.
                for (uint64_t x = 0; x < outLine; ++x)
                    st.q[x] = src[hz.index0[x]] * hz.weight0[x] + src[hz.index1[x]] * hz.weight1[x];
                cached = lines[tap];
            }
            // The shift brings q back to 0..255 first, so that the product with the vertical
            // weight fits in 32 bits again.
            for (uint64_t x = 0; x < outLine; ++x)
                st.accumulator[x] += weights[tap] * (st.q[x] >> 23);
        }
        uint8_t *out = s.Output + uint64_t{i} * outLine;
        for (uint64_t x = 0; x < outLine; ++x)
            out[x] = static_cast<uint8_t>(std::min<uint32_t>(st.accumulator[x] >> 23, 255));
    }
    // Must come after the output loop, which still reads the lines of earlier blocks.
    if (st.historyLines != 0) {
        const uint64_t keep = std::min<uint64_t>(c, st.historyLines);
        const uint64_t older = st.historyLines - keep;
        // With 4 history lines and a block of 3, the newest old line moves to the front and the 3
        // new ones follow. The ranges can overlap, hence memmove.
        std::memmove(st.history.data(), st.history.data() + keep * inLine, older * inLine);
        std::memcpy(st.history.data() + older * inLine, s.Input + (c - keep) * inLine, keep * inLine);
    }
}

void InitHighQualityScaleUp(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_Scale>();
    // The lengths are tested again because CheckScale skips them when a rate fraction is used,
    // while DoHighQualityScaleUp divides by them in either case.
    if (CheckScale(s, p))
        RequireStageRecord(s, p.dwBitsPerPixel >= 8 && p.dwSrcLength != 0 && p.dwDestLength != 0);
}

void DoHighQualityScaleUp(CImageProcess_StageInformation &s)
{
    const auto &p = s.Param<CImageProcess_Parameter_Scale>();
    const uint32_t unit = p.dwBitsPerPixel / 8;
    const uint64_t inLine = SourceLineBytes(p);
    const uint64_t outLine = uint64_t{p.dwDestWidth} * unit;
    const uint64_t c = s.InputSize / inLine;
    // No count is kept between blocks: 3 lines scaled from 100 to 150 give 4.
    const uint64_t n = c * p.dwDestLength / p.dwSrcLength;
    if (!CImageProcess::ResizeStageBuffer(s, n * outLine))
        return;
    s.OutputSize = static_cast<uint32_t>(n * outLine);
    const double lineRatio = static_cast<double>(p.dwSrcLength) / p.dwDestLength;
    const double pixelRatio = static_cast<double>(p.dwSrcWidth) / p.dwDestWidth;
    for (uint64_t i = 0; i < n; ++i) {
        // Cutting off the fraction repeats lines: a ratio of 0.5 reads 0, 0, 1, 1. An empty block
        // has n = 0, so c - 1 is not reached with c = 0.
        const uint64_t line = std::min<uint64_t>(static_cast<uint64_t>(i * lineRatio), c - 1);
        const uint8_t *src = s.Input + line * inLine;
        uint8_t *out = s.Output + i * outLine;
        for (uint32_t j = 0; j < p.dwDestWidth; ++j) {
            // From 100 to 250 pixels the ratio is 0.4, and the first five output pixels read 0, 0,
            // 0, 1, 1.
            const uint64_t pixel = std::min<uint64_t>(static_cast<uint64_t>(j * pixelRatio), p.dwSrcWidth - 1);
            std::memcpy(out + uint64_t{j} * unit, src + pixel * unit, unit);
        }
    }
}

} // namespace zvlld::stages
