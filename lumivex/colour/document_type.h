/*
 * document_type.h - what kind of page an image is.
 *
 *   dtDTDocumentType          from the colour groups of colour detection:
 *                             0 plain, 1 dark text page, 2 photo, 3 mixed,
 *                             4 card-size (not analysed)
 *   dtDTDocumentType_Tessaly  the brand variant: 2 photo or 0, from the
 *                             luminance of a 0.1-inch frame of the page
 *
 * Both return 0 or a library result code and write the type (0 after a
 * failure) and a status.
 */
#ifndef LUMIVEX_COLOUR_DOCUMENT_TYPE_H
#define LUMIVEX_COLOUR_DOCUMENT_TYPE_H

#include <cstdint>

#include "frame/image_view.h"

/* page: 8, 24 or 32 bits per pixel, channel order 0..5; a resolution below
 * 1 counts as 200 dpi. */
long dtDTDocumentType(const lv::ImageView &page, long *plDocType, long *plStatus);

long dtDTDocumentType_Tessaly(const lv::ImageView &page, long lPhotoThreshold, long *plDocType, long *plStatus);

/* One colour group as the classifier reads it. */
struct DTColourGroup {
    uint8_t rgb[3];
    int32_t share; /* lRegionSizeRatio */
    int32_t c1c2;  /* lC1C2Ratio */
};

/* The classification rules over the groups (smallPage chooses the limits). */
long dtClassifyGroups(const DTColourGroup *groups, long count, bool smallPage);

/*
 * dtCheckPhoto
 *   histogram  256 bins of the frame's luminance; count its total
 *   isPhoto    1 when the frame's main level is darker than the threshold
 *              or less than 68 % of the frame lies within 15 levels of it
 */
long dtCheckPhoto(const uint64_t *histogram, long bins, uint64_t count, long photoThreshold, int32_t *isPhoto,
                  long *plStatus);

#endif /* LUMIVEX_COLOUR_DOCUMENT_TYPE_H */
