/*
 * flatbed.h - the flatbed path of the whole-page crop entries.
 */
#ifndef LUMIVEX_CROPDESKEW_FLATBED_H
#define LUMIVEX_CROPDESKEW_FLATBED_H

#include "lumivex/nidata.h"

namespace lv::cdc {

/* Every document of a flatbed page (packed rows of Pixel x Line) cut out
 * by the multi-document crop; the first goes to *pDes (a buffer it held
 * is freed), the status counts those still waiting for GetMultipleImage. */
long deskewCropFlatbed(const char *name, const uint8_t *page, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo,
                       long *pStatus);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_FLATBED_H */
