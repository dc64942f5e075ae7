// ColorMatrix.h - the 3 x 3 colour matrix sent to the scanner before a
// colour or YCC page, and the fixed-point word of one coefficient.
//
//   ColorMatrixCoefficient           the coefficient word (host value)
//   ConvertDoubleToColorMatrixWord   the same word in device byte order
//   ColorMatrixFor                   the matrix for the scan parameters
//   DoSendYCCMatrix                  sends the 18-byte 0x83 block
#pragma once

#include "device/CScanner.h"

#include <array>
#include <cstdint>

namespace zvlld {

struct CScannerManagerScannerItem;

constexpr uint16_t kColorMatrixDataType = 0x0083;
constexpr uint32_t kColorMatrixBlockSize = 18;

/*
 * ColorMatrixCoefficient()
 *   Return: bit 12 the sign, bits 10-11 the integer part of |x| (its low
 *           two bits), bits 0-9 the fraction of |x| in thousandths,
 *           truncated
 */
uint16_t ColorMatrixCoefficient(double x);

// ColorMatrixCoefficient stored so that its bytes in memory are big-endian.
uint16_t ConvertDoubleToColorMatrixWord(double x);

/*
 * ColorMatrixFor()
 *   Input:  scan     device scan parameters (mode, compression byte on top,
 *                    colour filter)
 *           weights  Kr, Kg, Kb
 *   Return: rows m00 m01 m02, m10 ... m22
 *   Notes:
 *     (1) YCC transfers get the RGB-to-YCbCr matrix, colour scans (any
 *         transfer of the colour mode) and scans with a colour filter the
 *         identity, every other mode three rows of the luminance weights.
 */
std::array<double, 9> ColorMatrixFor(const SCANPARAMETER_UNION &scan, const double weights[3]);

/*
 * DoSendYCCMatrix()
 *   Sends the matrix for the device scan parameters and the item's
 *   luminance weights as nine coefficient words.
 *   Return: the success of the send (status as the I/O layer left it)
 */
bool DoSendYCCMatrix(CScannerManagerScannerItem *item);

} // namespace zvlld
