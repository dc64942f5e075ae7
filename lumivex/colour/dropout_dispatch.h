/*
 * dropout_dispatch.h - the dispatch by output kind that the dropout
 * engines share: gray output (rendered afterwards as a document or a
 * photograph when the engine asks), bilevel output by the dynamic
 * threshold over a rendered gray page, or bilevel output by the engine's
 * fixed-threshold fill.
 *
 *   lvcolour::DropoutEngine  the engine's name and its two fills
 *   lvcolour::runDropout     one page through the dispatch
 *   lvcolour::plainGrayRows  Color2Gray row by row (no dropout)
 */
#ifndef LUMIVEX_COLOUR_DROPOUT_DISPATCH_H
#define LUMIVEX_COLOUR_DROPOUT_DISPATCH_H

#include <cstdint>
#include <functional>

#include "lumivex/nidata.h"

namespace lvcolour {

struct DropoutEngine {
    const char *name = "";
    /* Gray of the page into Pixel x Line bytes (OutImage.ImageWidth and
     * ImageHeight describe it); advDrop is the dropout byte of the kind
     * asked for (Gray.AdvDrop, or BW.AdvDrop on the dynamic-threshold
     * path, where the bilevel settings are lent to the gray group). */
    std::function<long(const uint8_t *src, uint8_t *dst, NIDATA &ni, uint8_t advDrop)> gray;
    /* Bilevel page with a fixed threshold into BW.BytesPerLine x Line. */
    std::function<long(const uint8_t *src, uint8_t *dst, NIDATA &ni)> bilevel;
    /* Gray output rendered afterwards by Gray.Mode (0 document, 1 photo). */
    bool renderGray = false;
};

/*
 * runDropout
 *   src, dst  colour page; output of Pixel x Line (gray, OutMode bit 2)
 *             or BW.BytesPerLine x Line bytes (bilevel, bit 1)
 * Return: 0; -4001 no destination or no memory; -4004 from the dynamic
 *   threshold; -4005 the photo rendering failed. The status is -1013 for
 *   no destination, -1012 for no memory, -1011 or 0 to match. Every field
 *   lent during the call is given back.
 */
long runDropout(const uint8_t *src, uint8_t *dst, NIDATA *pNi, long *pStatus, const DropoutEngine &engine);

/* Color2Gray one row at a time (rows BytesPerLine apart, 4-byte pixels
 * gathered first) into Pixel x Line bytes. */
void plainGrayRows(uint8_t *dst, const uint8_t *src, NIDATA &ni);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_DROPOUT_DISPATCH_H */
