/*
 * bgp_common.h - the background-processing module's shared vocabulary.
 *
 *   bgpGetRGBChannelSequence  byte positions of R, G, B (and a fourth
 *                             byte) in a pixel of a channel sequence
 *   bgpGetPosition            12-bit fixed-point tables that map the
 *                             pixels of a resampled image onto its source
 *   RGBToLCC, RGBToLCC_32s, LCCToRGB, LCCToRGB_32s
 *                             the LCC space: L = (R + G + B) / 3,
 *                             C1 = (R - B) >> 1 + 128,
 *                             C2 = (2G - R - B) >> 2 + 128
 *
 * Results of the bgp steps: 1 success, -2 wrong parameters, -4 format not
 * supported, -7 dynamic threshold failed, -9 memory exhausted.
 */
#ifndef LUMIVEX_COLOUR_BGP_COMMON_H
#define LUMIVEX_COLOUR_BGP_COMMON_H

#include <cstdint>

/* Guard entries before and after every position table. */
inline constexpr int BGP_POSITION_GUARDS = 8;
/* Fraction bits of the position tables. */
inline constexpr int BGP_POSITION_SHIFT = 12;

/*
 * Error lines of the bgp steps: the caller's file and line, the step's name
 * and the failure; each returns the step's result code (-2 wrong
 * parameters, -9 memory exhausted) so a caller can write
 * `return BGP_WRONG("step");`.
 */
int bgpWrongParameters(const char *file, int line, const char *function);
int bgpOutOfMemory(const char *file, int line, const char *function, uint64_t bytes);
#define BGP_WRONG(function) bgpWrongParameters(__FILE_NAME__, __LINE__, (function))
#define BGP_NO_MEMORY(function, bytes) bgpOutOfMemory(__FILE_NAME__, __LINE__, (function), (bytes))

/*
 * bgpForegroundThresholdSensitivity
 *   The dynamic threshold's sensitivity for a foreground sensitivity of
 *   0..20 (20 keeps the faintest foreground): three straight pieces that
 *   meet at 10 and 15.
 */
long bgpForegroundThresholdSensitivity(long foregroundSensitivity);

/*
 * bgpGetRGBChannelSequence
 *   channels  1, 3 or 4
 *   order     four entries: R, G, B and the fourth byte (1 channel: only
 *             entry 0, set to 0)
 * Return: 1, or -2 for another channel count, a missing table or a
 *   sequence above 5
 */
int bgpGetRGBChannelSequence(long channels, long sequence, int32_t *order);

/*
 * bgpGetPosition
 *   table    guards + targetCount + guards entries; entry i of the target
 *            is table[guards + i]
 * Return: 1, or -2 for a count or resolution below 1, negative guards or
 *   no table
 * Notes
 *   1. Equal sizes and resolutions give the identity; otherwise entry i is
 *      min((2^(shift-1) + i * floor(Rs * 2^shift / Rt)) >> shift, m - 1).
 *   2. The guards repeat the first and last entries.
 */
int bgpGetPosition(int32_t *table, long targetResolution, long sourceResolution, long targetCount, long sourceLength,
                   long guards, int shift);

/* Inline: the analysis grid converts every sample. */
inline void RGBToLCC_32s(const int32_t *rgb, int32_t *lcc)
{
    const int32_t r = rgb[0], g = rgb[1], b = rgb[2];
    // Arithmetic shifts: negative odd differences round down.
    lcc[0] = (r + g + b) / 3;
    lcc[1] = ((r - b) >> 1) + 128;
    lcc[2] = ((2 * g - r - b) >> 2) + 128;
}

inline void RGBToLCC(const uint8_t *rgb, uint8_t *lcc)
{
    const int32_t in[3] = {rgb[0], rgb[1], rgb[2]};
    int32_t out[3];
    RGBToLCC_32s(in, out);
    lcc[0] = static_cast<uint8_t>(out[0]);
    lcc[1] = static_cast<uint8_t>(out[1]);
    lcc[2] = static_cast<uint8_t>(out[2]);
}
/* Byte results keep their low 8 bits; nothing is clamped. */
void LCCToRGB(const uint8_t *lcc, uint8_t *rgb);
void LCCToRGB_32s(const int32_t *lcc, int32_t *rgb);

#endif /* LUMIVEX_COLOUR_BGP_COMMON_H */
