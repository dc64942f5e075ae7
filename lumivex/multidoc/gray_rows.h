/*
 * gray_rows.h - the inner loop of rgbToGray (working_images.h) in a
 * portable, an SSSE3 and an AVX2 build; all give the same bytes.
 *
 * A pixel's gray is its brightest channel, lifted by 20 where that is 39
 * or less and the channels differ by 26 or more (dark coloured ink kept
 * off a black backing). On a gray lid a coloured pixel (channels 26 or more apart) whose channels'
 * midpoint, (brightest + darkest + 1) / 2, lies below the lid's level is
 * its darkest channel: a lid scans neutral, and the channel farther from
 * its level keeps a strong colour off it, where the brightest channel of
 * a blue band can fall on it.
 * The portable loop works on blocks of 32 pixels without a branch, which
 * the compiler vectorises; the other builds split three-byte pixels into
 * their channels with byte shuffles written out, and compile the same
 * block loop for four-byte ones where those shuffles are there.
 */
#ifndef LUMIVEX_MULTIDOC_GRAY_ROWS_H
#define LUMIVEX_MULTIDOC_GRAY_ROWS_H

#include <cstdint>

namespace lv::mcd {

/* Which backing the gray is for: the level of the lid (0 for black, where
 * the lid rule never applies). */
struct GrayRule {
    uint8_t lid = 0;
};

/* n pixels of step bytes (3 or 4), red at byte first (0 or 1), into n
 * gray bytes; other layouts are not handled (see grayRowsGeneric). */
using GrayRows = void (*)(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule, uint8_t *dst);

/* Any step and first, pixel by pixel: the rule the builds follow. */
void grayRowsGeneric(const uint8_t *src, uint64_t n, int step, int first, GrayRule rule, uint8_t *dst);

GrayRows portableGrayRows();
/* Null when the processor (or the target) has no SSSE3, or no AVX2, or
 * the portable kernels were asked for (primitives/processor_kernels.h). */
GrayRows ssse3GrayRows();
GrayRows avx2GrayRows();
/* The fastest of them this processor runs. */
GrayRows fastestGrayRows();

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_GRAY_ROWS_H */
