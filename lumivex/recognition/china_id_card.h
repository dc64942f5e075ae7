/*
 * china_id_card.h - front or rear side of a Chinese identity card.
 *
 *   DetectChinaIDCardMain  card or not card, on a working image of about
 *                          500 pixels on its longer side
 *   DQColor2Gray           three-byte pixels to one gray byte
 *   lv::recog::chinaCardWorkSize  the working size of an input size
 */
#ifndef LUMIVEX_RECOGNITION_CHINA_ID_CARD_H
#define LUMIVEX_RECOGNITION_CHINA_ID_CARD_H

#include <cstdint>

#include "lumivex/nidata.h"

/*
 * DetectChinaIDCardMain
 *   image       packed rows of width x channels bytes (BytesPerLine is
 *               not used): InImage.ScanMode 2 gray, 4 colour (R, G, B)
 *   resolution  used for the debug pictures only
 *   status      never written
 * Return: 1 a card side was recognised (upright or turned by 180
 *   degrees), 0 not a card, -4003 a null image or record or a negative
 *   size, -4002 another ScanMode, -4001 memory, or the resampler's code
 * Notes
 *   1. A working image too small to hold every rectangle of the sides is
 *      not a card (0): the rectangles would lie outside it.
 */
long DetectChinaIDCardMain(const void *image, long width, long height, long resolution, long *status, const NIDATA *ni);

/*
 * DQColor2Gray
 *   dst, src      lines rows of pixels gray bytes / three-byte pixels
 *   a, b, c       weights of bytes 0, 1 and 2 (filter 0)
 *   depth         8 copies src unchanged (pixels x lines bytes)
 *   filter        1, 2, 3 take byte 0, 1, 2; 0 weighs the three
 * Return: 0; weights that are all 0 write nothing
 */
int DQColor2Gray(uint8_t *dst, const uint8_t *src, int a, int b, int c, int depth, int filter, long pixels, long lines);

namespace lv::recog {

struct WorkSize {
    int32_t width = 0, height = 0;
};
/* The longer side L > 500 gives c = L / 500 (10 when above 20), else 1. */
WorkSize chinaCardWorkSize(int64_t width, int64_t height);

enum class CardSide {
    none,
    front,
    rear
};
/* DetectChinaIDCardMain, telling also which side it found (none when
 * the answer is not 1). */
long detectChinaCardSide(const void *image, long width, long height, long resolution, const NIDATA *ni, CardSide *side);

} // namespace lv::recog

#endif /* LUMIVEX_RECOGNITION_CHINA_ID_CARD_H */
