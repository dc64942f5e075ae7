/*
 * turns.h - what the option paths share: the turn copies, the orientation
 * hook's reading, the cut of one document, the deskew of one document and
 * of the whole page.
 */
#ifndef LUMIVEX_MULTIDOC_TURNS_H
#define LUMIVEX_MULTIDOC_TURNS_H

#include <cstdint>

#include "multidoc/pipeline.h"
#include "multidoc/primitives.h"

namespace lv::mcd {

enum class Turn {
    None,
    Left,
    Right,
    Half
};

/* Copies w x h pixels of bytes each with the turn into dst (w * h * bytes);
 * *ow, *oh get the turned size. */
void turnCopy(const uint8_t *src, uint64_t w, uint64_t h, int bytes, Turn turn, uint8_t *dst, uint64_t *ow,
              uint64_t *oh);
/* The turn of an exact reading in 1/128 degree (90, 180 or 270 degrees). */
Turn turnOfReading(int64_t reading);
/* The orientation hook's reading of an image, 0 without a hook. */
int64_t orientationReading(const Page &pg, const uint8_t *img, uint64_t w, uint64_t h, long angleType, long aoMode);
/* The deskew cut of document i: its extent and angle on the page, with
 * the request's background. */
DeskewCut documentCut(Page &pg, int32_t i);
/* Document i deskewed into a new image; false when memory is short. */
bool deskewDocument(Page &pg, int32_t i, Block<uint8_t> *img, uint64_t *w, uint64_t *h);
/* Document i's box cut out as it lies (4-byte pages with the 4 bytes they
 * hold); false when memory is short. */
bool cropDocument(Page &pg, int32_t i, Block<uint8_t> *img, uint64_t *w, uint64_t *h);
/* The whole page turned upright by document 0's angle on a background
 * canvas (the single-document paths). */
bool deskewWholePage(Page &pg, Block<uint8_t> *img, uint64_t *w, uint64_t *h);
/* The single-document shortcut: the page itself as the only result. */
int pageAsItIs(Page &pg);
/* Results from one image per document, turned; ends in the closing step. */
int storeTurned(Page &pg, Block<uint8_t> *images, const uint64_t *w, const uint64_t *h, const Turn *turns);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_TURNS_H */
