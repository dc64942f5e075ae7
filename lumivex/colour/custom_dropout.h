/*
 * custom_dropout.h - dropout of a caller's list of up to three colours,
 * each with its own tolerance and paper level, into a gray or bilevel
 * page. Each colour is dropped by its own pass; the passes are merged
 * pixel by pixel (the lightest gray, or every paper bit).
 *
 *   DoAdvColorDrop_CustomMode  the engine
 *   MultiDropOutGray           one colour's gray pass
 *   MultiDropOutBW             one colour's fixed-threshold bilevel pass
 *   ConvertRGBToHSV            hue 0..1535, saturation and value 0..255
 *   MakeHsvRange               one colour's window in that space
 *   lvcolour::inHsvRange       a pixel against a window
 *   lvcolour::compactDropList  empty entries out, the rest to the front
 */
#ifndef LUMIVEX_COLOUR_CUSTOM_DROPOUT_H
#define LUMIVEX_COLOUR_CUSTOM_DROPOUT_H

#include <cstdint>

#include "lumivex/lumivex.h"

struct HsvRange {
    uint16_t wHueStart = 0, wHueEnd = 0; // 0..1535
    uint8_t bySatStart = 0, bySatEnd = 0;
    uint8_t byValueStart = 0, byValueEnd = 0;
};

void ConvertRGBToHSV(uint8_t r, uint8_t g, uint8_t b, int32_t *hue, int32_t *saturation, int32_t *value);

/* Hue window of tolerance x 0.54 degree either side (all hues but about
 * two degrees for a neutral colour), value window of tolerance x 0.5 %
 * (0.333 % for a neutral colour), saturation from a floor up. A zero
 * tolerance gives an empty hue window. */
void MakeHsvRange(uint8_t r, uint8_t g, uint8_t b, int tolerance, HsvRange *range);

/*
 * MultiDropOutGray / MultiDropOutBW
 *   src    colour page (layout of DoAdvColorDrop)
 *   dst    Pixel x rows bytes (gray) or BW.BytesPerLine x rows (bilevel);
 *          rows from OutImage.ImageHeight
 *   entry  the colour: under colour filter 4 a pixel in its window becomes
 *          the entry's BackgroundLevel (gray) or paper (bilevel); the
 *          gray pass stretches the rest to the entry's BackgroundLevel;
 *          filters 0 to 3 work as DropOutGray / DropOutBW
 * Return: 0; -4001 (bilevel) when its plane cannot be had.
 */
long MultiDropOutGray(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, const DropColor &entry);
long MultiDropOutBW(const uint8_t *src, uint8_t *dst, pLNIDATA pNi, const DropColor &entry);

/*
 * DoAdvColorDrop_CustomMode
 *   src      24- or 32-bit colour page
 *   pDes     address of the caller's output buffer (sizes of DoAdvColorDrop)
 *   list     the colours; empty entries are removed from the caller's
 *            array and DropNum lowered (the compacted list stays)
 * Dropout byte bit 0 (Gray.AdvDrop or BW.AdvDrop) runs the passes; with
 * it clear, or no colour left, the page is converted without dropout. The
 * gray result is rendered by Gray.Mode as DoAdvColorDrop does.
 * Return: 0; -4001 no output or no memory; -4004 from the dynamic
 *   threshold; -4005 the photo rendering failed. Status as DoAdvColorDrop.
 */
long DoAdvColorDrop_CustomMode(const uint8_t *src, void **pDes, CustomColorStructure *list, pLNIDATA pNi,
                               long *pStatus);

namespace lvcolour {

bool inHsvRange(const HsvRange &range, int hue, int saturation, int value);

/* Moves the non-empty entries of the first DropNum (1 to 3) to the front
 * and clears the rest (five members each; bytes 5 on stay); DropNum becomes
 * the count kept. Other counts are left alone. Return: the count to use. */
int compactDropList(CustomColorStructure &list);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_CUSTOM_DROPOUT_H */
