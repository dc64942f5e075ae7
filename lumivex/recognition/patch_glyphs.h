/*
 * patch_glyphs.h - the label font of the patch sheets: 20-row cells at
 * 100 glyph pixels per inch, ink in rows 2..13.
 *
 *   lv::recog::patchLabelInk  ink of a label at glyph pixel (gx, gy)
 */
#ifndef LUMIVEX_RECOGNITION_PATCH_GLYPHS_H
#define LUMIVEX_RECOGNITION_PATCH_GLYPHS_H

namespace lv::recog {

/* The label of a code ("Kodak Patch T", "Patch 10", ...) at glyph column
 * gx and row gy: the word Kodak (48 columns, Kodak family only), the
 * word Patch (56), then one or two 8-column characters. */
bool patchLabelInk(int code, int gx, int gy);

} // namespace lv::recog

#endif /* LUMIVEX_RECOGNITION_PATCH_GLYPHS_H */
