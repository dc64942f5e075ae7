/*
 * gamma.h - the working form of a page for the threshold engines: the
 * gamma-shaped gray page, its reduced page of k x k block means and its
 * dark level.
 *
 *   BlockSizeForResolution  k of the resolution band (2, 3, 4 or 8)
 *   MakeGammaTable          the table that moves a mean level to 165
 *   ConvertGamma            Convert200/300/600/NdpiGamma in one
 */
#ifndef LUMIVEX_THRESHOLD_GAMMA_H
#define LUMIVEX_THRESHOLD_GAMMA_H

#include <array>
#include <cstdint>

#include "lumivex/nidata.h"

namespace lv::threshold {

/* 2 below 250 dpi, 3 up to 499, 4 up to 899, 8 from 900. */
int BlockSizeForResolution(uint16_t xres);

/* T[i] = floor(pow(i / 255, ln(165/255) / ln(mean/255)) * 255 + 0.5); mean
 * 0 gives 255 throughout, mean 255 gives 0 below 255. */
std::array<uint8_t, 256> MakeGammaTable(uint8_t mean);

/*
 * ConvertGamma
 *   pImage    out: Pixel x Line bytes, rows Pixel apart
 *   pSrc      the page: 8-bit gray (BitsPerPixel below 24), 3-byte (24) or
 *             4-byte pixels (bytes 1..3 with ScanMode bit 0x10)
 *   pThumb    out: (Pixel / k) x (Line / k) block means
 *   meandata  in: the page mean; out: the dark level
 *   percent   the dark level's share, in hundredths of a percent
 *   k         block edge
 *   convertgamma  non-zero forces the gamma table
 * Notes
 *   1. The table is used when convertgamma is set or the mean is 165 or
 *      less; otherwise gray pages are copied and colour pages only turned
 *      to gray (OutImage.BW.ColorFilter picks the channel; 0 luminance).
 *   2. Every pixel of the page is toned, also those outside the block grid,
 *      so that the engines see the same paper there as elsewhere.
 *   3. The dark level is one more than the first cell level at which the
 *      cumulative cell count exceeds percent x Pixel x Line / 10000 (the
 *      plain gray path: Pixel x Line / 100, or / 200 when a cell is 0).
 */
void ConvertGamma(uint8_t *pImage, const uint8_t *pSrc, uint8_t *pThumb, const NIDATA *pNi, uint8_t *meandata,
                  uint32_t percent, int k, uint8_t convertgamma);

} // namespace lv::threshold

#endif /* LUMIVEX_THRESHOLD_GAMMA_H */
