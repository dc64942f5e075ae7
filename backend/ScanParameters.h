// ScanParameters.h - what a job's settings make of the scan area and the
// tone: the parameters reported to the frontend, the driver's scan
// parameter record and the tone tables.
//
//   GetParameters          sane_get_parameters
//   BuildNewScanParameter  the driver's scan parameter record of a job
//   BuildGammaTable        one tone table
//   PixelBoundary          the pixel multiple a line's width is cut to
//   RoundedMm, DotsToRoundedMm  the area's edges in millimetres
//   MmToDots               an edge in dots
//   LogEmptyArea           why an area gives nothing to scan
#pragma once

#include "Scanner.h"

namespace mrz {

int GetParameters(Zorvik_Scanner *s, SANE_Parameters *p);
bool BuildNewScanParameter(Zorvik_Scanner *s, SCANPARAMETER_VER200 *param, int *status);
void BuildGammaTable(uint8_t table[256], int brightness, int contrast, uint8_t highlight, uint8_t shadow,
                     uint16_t gamma);
uint8_t PixelBoundary(const Zorvik_Scanner *s);
// A fixed-point millimetre value rounded to 1/1000 mm.
double RoundedMm(SANE_Word w);
// A length in dots of `base` per inch as millimetres, cut to 1/65536 mm and
// rounded to 1/1000 mm.
double DotsToRoundedMm(uint32_t dots, double base);

/*
 * MmToDots()
 *   Input:  mm   an edge of the scan area, read with three decimals
 *           res  dots per inch
 *   Return: the dots before the edge, cut to whole dots
 *   Notes:  1. A dot boundary within the value's rounding (half a thousandth
 *              of a millimetre, and the fixed-point step an area maximum is
 *              cut by) counts as reached: an area that ends at the
 *              scanner's edge gives back every dot the edge holds, at every
 *              resolution.
 */
int64_t MmToDots(double mm, double res);

// Logs (level 1) that the area, in millimetres, holds no whole dot at the
// scan resolution: the frontend is told only "Invalid argument".
void LogEmptyArea(double tlx, double tly, double brx, double bry, int res);

} // namespace mrz
