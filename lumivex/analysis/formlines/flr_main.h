/*
 * flr_main.h - FLRmain, the way into form-line removal.
 */
#ifndef LUMIVEX_ANALYSIS_FORMLINES_FLR_MAIN_H
#define LUMIVEX_ANALYSIS_FORMLINES_FLR_MAIN_H

#include <cstdint>

/*
 * FLRmain
 *   source         bilevel page, height rows of bytesPerRow bytes, MSB
 *                  first, a clear bit black; not modified
 *   resolution     dpi of both axes
 *   output         address of the output pointer: a null pointer gets a
 *                  new AllocateMemory block (release with FreeMemory); a
 *                  given block is used as it is and must hold height x
 *                  bytesPerRow bytes, except that a smaller block of this
 *                  library grows to that size (and may move)
 *   outBytesPerRow receives bytesPerRow (before any check)
 *   lineRequest    1 horizontal, 2 vertical, 3 both
 *   lengthAt300    -1, or the shortest line to remove in pixels at 300 dpi
 * Return: 0, -2 (QY_LOWMEMORY), -4 (QY_PARAERROR), -4000 or a step's code.
 * Notes
 *   1. Removed line pixels turn white; text touching the lines stays.
 *   2. The output has the input's geometry; bits past the width are set.
 *   3. Runs on the caller's thread; pages on different threads do not
 *      share state.
 */
int32_t FLRmain(const uint8_t *source, int32_t width, int32_t height, int32_t bytesPerRow, uint16_t resolution,
                uint8_t **output, uint16_t *outBytesPerRow, uint8_t lineRequest, int16_t lengthAt300);

#endif /* LUMIVEX_ANALYSIS_FORMLINES_FLR_MAIN_H */
