/*
 * rounding.h - the engine's rounding of lengths: x + 0.5 truncated toward
 * zero (so a negative value rounds toward zero, not away from it). Lengths
 * in inches become pixels as rnd(inches x resolution).
 */
#ifndef LUMIVEX_CROPDESKEW_ROUNDING_H
#define LUMIVEX_CROPDESKEW_ROUNDING_H

#include <cstdint>

namespace lv::cdc {

inline int32_t rnd(double v) { return int32_t(v + 0.5); }

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_ROUNDING_H */
