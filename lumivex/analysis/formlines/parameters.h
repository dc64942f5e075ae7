/*
 * parameters.h - the parameter block and line request of one call.
 *
 *   FLRInitParameters   lengths and limits from the resolution
 *   FLRMakeLineRequest  the caller's line kind and minimum length
 *   FLRResetRunningThickness  the four running bounds before an object
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_PARAMETERS_H
#define LUMIVEX_ANALYSIS_FORMLINES_PARAMETERS_H

#include "analysis/formlines/flr_records.h"

/*
 * FLRInitParameters
 *   dpi  resolution of the page (both axes)
 * Notes
 *   1. Zeroes the block first; the four thickness ranges of the band in
 *      hand stay 0 until the histogram analysis writes them.
 *   2. Lengths are integer divisions of non-negative values: (10d+127)/254
 *      rounds to the nearest pixel, 140d/254 rounds down.
 */
void FLRInitParameters(FLRParameters *params, unsigned dpi);

/*
 * FLRMakeLineRequest
 *   kind        1 horizontal, 2 vertical, 3 both
 *   lengthAt300 -1 for the engine's choice, else pixels at 300 dpi
 * Notes
 *   1. The length is scaled to dpi in 64 bits and truncated toward zero;
 *      it saturates at INT32_MAX instead of wrapping.
 */
FLRLineRequest FLRMakeLineRequest(uint8_t kind, int16_t lengthAt300, unsigned dpi);

/* Sets the running bounds of the thickness ranges to -1, 80, -1, 80. */
void FLRResetRunningThickness(FLRParameters *params);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_PARAMETERS_H */
