// ScanStart.h - scan parameters, the job, page hand-over and reading.
//
//   GetParameters     sane_get_parameters
//   BuildNewScanParameter  the driver's scan parameter record of a job
//   BuildGammaTable, BuildAPIGammaTable  tone tables
//   RoundedMm, DotsToRoundedMm  the area's edges in millimetres
//   StartScan         sane_start: job start, page hand-over, post-processing
//   ReadScan          sane_read
//   CancelScan        sane_cancel (signal-safe: sets a flag and returns)
//   DoEndJob          stops the reader (joined), the page and the job
//   FreeTransferRing  releases the ring's buffers
#pragma once

#include "Scanner.h"

#include <array>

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

int StartScan(Zorvik_Scanner *s);
int ReadScan(Zorvik_Scanner *s, SANE_Byte *data, SANE_Int max_length, SANE_Int *length);
void CancelScan(Zorvik_Scanner *s);
// Runs the job end that a cancel asked for, on the frontend's thread.
void FinishPendingCancel(Zorvik_Scanner *s);
void DoEndJob(Zorvik_Scanner *s);
void FreeTransferRing();

} // namespace mrz
