// ColorDropGamma.h - steeper tone curves for gray and bilevel scans with a
// colour filter.
//
// With a colour filter the device images one colour channel and colours of
// the other channels drop out. Two model lines give the device a steeper
// curve than the client's gamma table: levels up to a highlight point are
// stretched over the whole range, levels above it become white, and the
// result may be raised by an offset.
//
//   MakeSpecialGamma               build a curve and map a table through it
//   AdjustTessalyColorDropGamma    the CHeron_TessalyColorDrop rule
//   AdjustLinnetColorDropGamma     the CLinnet rule
#pragma once

#include "zvlld/zvrecords.h"

#include <cstdint>

namespace zvlld {

/*
 * MakeSpecialGamma()
 *   Input:  source      256 levels
 *           gamma       exponent applied last (1.0: none)
 *           offset      added to the curve, clamped to 0..255
 *           shadow, highlight, shadowShift   the stretched range
 *   Output: target      256 levels: target[i] = source[curve[i]]
 *   Notes:
 *     (1) With shadow 0 and shadowShift 0 the curve stretches 0..highlight
 *         over 0..255 and clips everything above highlight to 255.
 *     (2) source and target may be the same buffer.
 */
void MakeSpecialGamma(const uint8_t *source, uint8_t *target, double gamma, int offset, int shadow, int highlight,
                      int shadowShift);

/*
 * AdjustTessalyColorDropGamma()
 *   Reshapes one gamma table of `size` bytes in place: 256 one-byte levels,
 *   or 256 two-byte entries whose first byte is the level. Only gray and
 *   bilevel scans with colour filter 2 or 3 change; other sizes are left.
 */
void AdjustTessalyColorDropGamma(uint8_t *table, uint32_t size, const SCANPARAMETER_VER200 &scan);

/*
 * AdjustLinnetColorDropGamma()
 *   Reshapes one gamma table of 256 two-byte entries (512 bytes) whose
 *   second byte is the level. A table of any other size is left unchanged:
 *   its entries are not in that form.
 */
void AdjustLinnetColorDropGamma(uint8_t *table, uint32_t size, const SCANPARAMETER_VER200 &scan);

} // namespace zvlld
