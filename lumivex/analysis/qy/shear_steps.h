/*
 * shear_steps.h - the integer shear bookkeeping shared by the angular
 * projections and the shears: angles in millidegrees reduced to a half
 * turn, and per-row (per-column) shifts from one step in 1/100000 pixel.
 */
#ifndef LUMIVEX_ANALYSIS_QY_SHEAR_STEPS_H
#define LUMIVEX_ANALYSIS_QY_SHEAR_STEPS_H

#include <cstdint>

inline constexpr int32_t QY_HALF_TURN = 180000;
inline constexpr int32_t QY_QUARTER_TURN = 90000;
inline constexpr int32_t QY_EIGHTH_TURN = 45000;

/* The angle in [0, 180000]: a negative multiple of a half turn gives 180000. */
inline int32_t qyReduceAngle(int32_t angle)
{
    const int32_t a = angle % QY_HALF_TURN;
    return angle < 0 ? a + QY_HALF_TURN : a;
}

/* carry + rounding bit of the accumulator after step k (0 based): the
 * accumulator starts at -s and gains s before every step. */
inline int32_t qyStepShift(int64_t k, int64_t step) { return static_cast<int32_t>((k * step + 50000) / 100000); }

/* Rounding of the shear arithmetic: truncation after adding 0.5. */
inline int32_t qyRound(double v) { return static_cast<int32_t>(v + 0.5); }

#endif /* LUMIVEX_ANALYSIS_QY_SHEAR_STEPS_H */
