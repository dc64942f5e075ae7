/*
 * magnification_seams.h - which pixels a block of the magnification
 * correction drops or repeats to take the standard size. A block larger
 * than the standard loses lines (columns or rows) near its end, one
 * smaller repeats some there; the lines taken are the paper's, so that a
 * printed rule or stroke is neither cut out nor doubled. Where no line of
 * the block's end is clear from side to side, a path of paper pixels
 * (one a row, moving by at most one pixel from row to row) is taken
 * instead, in the block's end first and then in the whole block, so that
 * text rows keep their strokes too; the last paper pixel between two
 * strokes stays, so that they do not join. In a picture, where the
 * paper has no room, the paths of least ink are taken: a line of its
 * tones or halftone dots dropped does not show.
 *
 *   SeamBlock  one block along one axis
 *   seamLines  the lines a block drops or repeats, position by position
 *   seamRuns   the source lines of one position's output lines, as runs
 *              of consecutive lines
 *   darkestChannels  the darkest channel of each pixel of a colour row
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H
#define LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H

#include <algorithm>
#include <cstdint>
#include <functional>
#include <vector>

namespace lvgeo {

/* A block as `lines` lines of `length` pixels each: pixel (line a,
 * position t) at base + a * lineStep + t * posStep, `depth` bytes. The
 * page goes on `before` positions before the block's first and `after`
 * past its last (t from -before to length - 1 + after can be read): a
 * seam at the block's first or last position is judged against them,
 * and where the page ends there, what lies beyond is taken as unknown.
 * Before the block's first line the page goes on `linesBefore` lines and
 * past its last `linesAfter`, as they stand beside it in the output (a
 * from -linesBefore to lines - 1 + linesAfter can be read): ink that the
 * block's first or last line cuts is judged against them, and where none
 * are given, the block's edge counts as paper. */
struct SeamBlock {
    const uint8_t *base = nullptr;
    int64_t lineStep = 0, posStep = 0;
    int32_t depth = 1, lines = 0, length = 0;
    int32_t before = 0, after = 0;
    int32_t linesBefore = 0, linesAfter = 0;
};

/* The lines before a block's start and past its end that the judgement
 * of a cut run reads. */
constexpr int32_t kSeamLinesBeyond = 2;

/* What the searches of a page's blocks reuse from block to block. */
struct SeamScratch {
    std::vector<uint64_t> ink, open, taken, reach;
    std::vector<uint8_t> across, gray;
};

/*
 * seamLines
 *   wanted  output lines (the block's copy size), 1 and more
 *   seams   receives length x k entries, k = |wanted - lines|: at position
 *           t, seams[t * k .. t * k + k - 1] are the source lines dropped
 *           (wanted < lines) or repeated once more (wanted > lines), in
 *           order; a line may come twice where more are repeated than the
 *           block's end holds
 *   scratch the search's working store, kept from block to block
 *   wholeNeeded  called, when given, before the search reads a line
 *           before the block's end (seamEnd lines): a caller may hold only
 *           the end until then
 * Return: true; false when the block, end and whole, has no room in its
 *   paper for the paths and the paths of least ink still take every pixel
 *   of a rule or stroke across some position, a run of ink with paper on
 *   both sides that goes on at the positions before and after: the block
 *   cannot take its size without losing print there.
 */
bool seamLines(const SeamBlock &b, int32_t wanted, std::vector<int32_t> &seams, SeamScratch &scratch,
               const std::function<void()> &wholeNeeded = {});

/*
 * darkestChannels
 *   The darkest channel of each of n three-byte pixels at p, into out[0 ..
 *   n - 1] (print shows in any channel). Sixteen pixels a step with SSSE3
 *   where the processor runs its kernels, else a pixel at a time; both
 *   give the same bytes.
 */
void darkestChannels(const uint8_t *p, int32_t n, uint8_t *out);

/*
 * seamEnd
 *   The lines at a block's end that seamLines searches first (its last
 *   quarter, and at least four times the lines to take, k): where it
 *   finds its seams there, every seam lies in them and the lines before
 *   come as they are.
 */
inline int32_t seamEnd(int32_t lines, int32_t k) { return std::min(lines, std::max(lines / 4, 4 * k)); }

/*
 * seamRuns
 *   The source lines of a position's `wanted` output lines, the dropped
 *   ones left out or the repeated ones twice (the last line repeating
 *   where seams share a line), as runs of consecutive source lines:
 *   run(out, src, n) for output lines out .. out + n - 1 taking source
 *   lines src .. src + n - 1, so that a position's lines are copied a run
 *   at a time.
 */
template <class Run>
void seamRuns(const int32_t *seams, int32_t k, int32_t lines, int32_t wanted, bool drop, Run run)
{
    int32_t out = 0, src = 0, last = 0;
    auto take = [&](int32_t n) {
        n = n < wanted - out ? n : wanted - out;
        if (n <= 0)
            return;
        run(out, src, n);
        out += n, last = src + n - 1;
    };
    for (int32_t j = 0; j < k; ++j) {
        const int32_t s = seams[j];
        if (drop && s >= src) {
            take(s - src);
            src = s + 1;
        } else if (!drop) {
            take(s + 1 - src); // up to the repeated line, which starts the next run
            src = s;
        }
    }
    take(lines - src);
    // Fewer lines than wanted (seams sharing a line): the last repeats.
    while (out < wanted)
        run(out++, last, 1);
}

} // namespace lvgeo

#endif /* LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H */
