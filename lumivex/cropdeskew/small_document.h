/*
 * small_document.h - turning a cropped card upright.
 *
 *   lv::orientSmallDocument   after a whole-page crop: a document of at
 *                             most four inches each way is turned upright
 *                             in place by AutoOrientation when the caller
 *                             asks for automatic orientation
 */
#ifndef LUMIVEX_CROPDESKEW_SMALL_DOCUMENT_H
#define LUMIVEX_CROPDESKEW_SMALL_DOCUMENT_H

#include "frame/auto_crop.h"
#include "lumivex/lumivex.h"

namespace lv {

/*
 * orientSmallDocument
 *   operation  the caller's name, for the log
 *   pDes       the cropped output (turned in place)
 *   pNi        the caller's record; ImageWidth and ImageHeight follow the turn
 *   asked      what its AutoCrop word asks, as the entry's record check read it
 *   result, status  the crop's; replaced by AutoOrientation's when it runs
 * Notes
 *   1. Nothing happens for a blank page, a fixed-size crop, a record that
 *      asks for no orientation (Rotate other than 2 and 6, or AOMode 6),
 *      no resolution, or a document larger than four inches either way.
 *   2. The card is turned also when the caller asked only to detect.
 */
void orientSmallDocument(const char *operation, void **pDes, NIDATA *pNi, const AutoCropFlags &asked, long *result,
                         long *status);

} // namespace lv

#endif /* LUMIVEX_CROPDESKEW_SMALL_DOCUMENT_H */
