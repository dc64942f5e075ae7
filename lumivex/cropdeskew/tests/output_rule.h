/*
 * output_rule.h - the output builder's per-pixel rule written out plainly,
 * one point at a time, for the tests to hold the builder's loops against.
 *
 * A window point (x, y) turns back to the source point sx = x cos - y sin,
 * sy = y cos + x sin in 1/2048 pixel, with sin and cos of minus the angle
 * (degrees times 0.01745329) times 2048, truncated; row and column are the
 * arithmetic shifts by 11, the weights fy = (sy >> 4) - (row << 7) and
 * fx = (sx >> 4) - (col << 7) of 128, and a channel's value is
 * (fy (R1[c0] (128 - fx) + R1[c1] fx) + (R0[c1] fx + R0[c0] (128 - fx))
 * (128 - fy)) >> 14, truncated.
 */
#ifndef CROPDESKEW_TESTS_OUTPUT_RULE_H
#define CROPDESKEW_TESTS_OUTPUT_RULE_H

#include <cmath>
#include <cstdint>

namespace croptest {

struct RuleAngle {
    int64_t sin = 0, cos = 2048;
};

inline RuleAngle ruleAngle(double degrees)
{
    const double t = -degrees * 0.01745329;
    return {int32_t(std::sin(t) * 2048), int32_t(std::cos(t) * 2048)};
}

struct RulePoint {
    int64_t sx = 0, sy = 0;
    int64_t row = 0, col = 0;
    int fx = 0, fy = 0;
};

inline RulePoint rulePoint(RuleAngle a, int64_t x, int64_t y)
{
    RulePoint p;
    p.sy = y * a.cos + x * a.sin;
    p.sx = x * a.cos - y * a.sin;
    p.row = p.sy >> 11;
    p.col = p.sx >> 11;
    p.fy = int((p.sy >> 4) - (p.row << 7));
    p.fx = int((p.sx >> 4) - (p.col << 7));
    return p;
}

/* One channel: r0, r1 the bytes of the point's row and the next, c0, c1 the
 * byte offsets of its column and the next (column map applied). */
inline int ruleBlend(const uint8_t *r0, const uint8_t *r1, int64_t c0, int64_t c1, int fx, int fy)
{
    return (fy * (r1[c0] * (128 - fx) + r1[c1] * fx) + (r0[c1] * fx + r0[c0] * (128 - fx)) * (128 - fy)) >> 14;
}

/* Luminance of the builder: what an 8-bit output of a colour strip holds. */
inline int ruleLum(int r, int g, int b) { return (612 * r + 1202 * g + 233 * b) >> 11; }

} // namespace croptest

#endif /* CROPDESKEW_TESTS_OUTPUT_RULE_H */
