/*
 * magnification_seams.h - which pixels a block of the magnification
 * correction drops or repeats to take the standard size. A block larger
 * than the standard loses lines (columns or rows) near its end, one
 * smaller repeats some there; the lines taken are the paper's, so that a
 * printed rule or stroke is neither cut out nor doubled. Where no line of
 * the block's end is clear from side to side, a path of paper pixels
 * (one a row, moving by at most one pixel from row to row) is taken
 * instead, so that text rows keep their strokes too; the last paper pixel
 * between two strokes stays, so that they do not join.
 *
 *   SeamBlock  one block along one axis
 *   seamLines  the lines a block drops or repeats, position by position
 *   SeamWalk   the source lines of one position's output lines
 */
#ifndef LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H
#define LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H

#include <cstdint>
#include <vector>

namespace lvgeo {

/* A block as `lines` lines of `length` pixels each: pixel (line a,
 * position t) at base + a * lineStep + t * posStep, `depth` bytes. */
struct SeamBlock {
    const uint8_t *base = nullptr;
    int64_t lineStep = 0, posStep = 0;
    int32_t depth = 1, lines = 0, length = 0;
};

/*
 * seamLines
 *   wanted  output lines (the block's copy size), 1 and more
 *   seams   receives length x k entries, k = |wanted - lines|: at position
 *           t, seams[t * k .. t * k + k - 1] are the source lines dropped
 *           (wanted < lines) or repeated once more (wanted > lines), in
 *           order; a line may come twice where more are repeated than the
 *           block's end holds
 * Return: true; false when the dropped paths, searched in the block's
 *   end and then in the whole block, still take every pixel of a run of
 *   ink across some position: the block cannot take its size without
 *   losing print there.
 */
bool seamLines(const SeamBlock &b, int32_t wanted, std::vector<int32_t> &seams);

/* The source lines of one position's output lines, one after another:
 * line() is the current one, advance() moves to the next (the last line
 * repeats once the source ends). */
class SeamWalk {
public:
    SeamWalk(const int32_t *seams, int32_t k, int32_t lines, bool drop);
    int32_t line() const { return line_; }
    void advance();

private:
    void skipDropped();
    const int32_t *seams_;
    int32_t k_, lines_;
    bool drop_;
    int32_t line_ = 0, next_ = 0;
};

} // namespace lvgeo

#endif /* LUMIVEX_REPAIR_GEOMETRY_MAGNIFICATION_SEAMS_H */
