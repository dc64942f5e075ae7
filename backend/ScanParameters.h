// ScanParameters.h - what a job's settings make of the scan area and the
// tone: the parameters reported to the frontend, the driver's scan
// parameter record and the tone tables.
//
//   GetParameters          sane_get_parameters
//   BuildNewScanParameter  the driver's scan parameter record of a job
//   BuildGammaTable        one tone table
//   PixelBoundary          the pixel multiple a line's width is cut to
//   RoundedMm, DotsToRoundedMm  the area's edges in millimetres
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

} // namespace mrz
