/*
 * mrd_debug.h - developer aids of the zone reader. They write only with
 * the debug word set, into the private debug folder, files of mode 0600;
 * nothing of a normal read calls them.
 *
 *   MRDWriteTemplateCode   glyph templates as source text ("Template.txt")
 *   MRDCutPatches          22 x 22 patches around character-sized regions
 */
#ifndef LUMIVEX_RECOGNITION_MRD_DEBUG_H
#define LUMIVEX_RECOGNITION_MRD_DEBUG_H

#include <cstdint>

/* Appends the glyph's templates of sizes 15 to 26; 0, or -4002 when the
 * debug word is 0 or the file cannot be opened. */
int32_t MRDWriteTemplateCode(const uint8_t *glyph, int32_t width, int32_t height, int32_t index);
/* The patches of a gray image into a scratch buffer; the region store's
 * result (0 or -4001), 0 when its own buffers are short. The number of
 * patches cut goes to *patches when given. */
int32_t MRDCutPatches(const uint8_t *gray, int32_t width, int32_t height, int32_t *patches = nullptr);

#endif /* LUMIVEX_RECOGNITION_MRD_DEBUG_H */
