/*
 * strip_rotation.h - what Rotate asks of one strip of the strip-wise crop.
 *
 *   lv::cdc::stripRotationOf   deskewing, the turn handed to the engine and
 *                              whether the rear's deskew follows the front,
 *                              the automatic orientation asked of the
 *                              library's orientation entry
 *
 * Rotate: 0 no deskew; 1 deskew; 2 deskew and automatic orientation; 3, 4,
 * 5 deskew and turn by 90, 270, 180 degrees; 6 automatic orientation
 * without deskew; any other value as 0.
 */
#ifndef LUMIVEX_CROPDESKEW_STRIP_ROTATION_H
#define LUMIVEX_CROPDESKEW_STRIP_ROTATION_H

#include "lumivex/nidata.h"

namespace lv::cdc {

struct StripRotation {
    int nDoDeskewing = 0;
    int nDoDeskewReferFront = 0;
    long lOrientationAngle = 0; // degrees, the engine snaps it to quarter turns
};

/*
 * stripRotationOf
 *   pSrc             the strip's first byte (no region offset): the page
 *                    the detector reads with Rotate 2 and 6
 *   ni               InImage describes pSrc; OutImage.Rotate and AO
 *   cropReferFront   whether the rear side takes its crop from the front
 * Notes
 *   1. With Rotate 2 and 6 the detector runs on every call; its turn back
 *      upright (0 to -359 degrees) becomes lOrientationAngle, and a page it
 *      cannot read, or no installed entry, gives 0.
 *   2. The rear's deskew follows the front's only where the crop does and
 *      the strip is deskewed at all.
 */
StripRotation stripRotationOf(const void *pSrc, const NIDATA &ni, bool cropReferFront);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_STRIP_ROTATION_H */
