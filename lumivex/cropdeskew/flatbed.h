/*
 * flatbed.h - the flatbed path of the whole-page crop entries.
 */
#ifndef LUMIVEX_CROPDESKEW_FLATBED_H
#define LUMIVEX_CROPDESKEW_FLATBED_H

#include "frame/auto_crop.h"
#include "lumivex/nidata.h"

namespace lv::cdc {

/* Every document of a flatbed page cut out by the multi-document crop; the
 * first goes to *pDes (a buffer it held is freed), the status counts those
 * still waiting for GetMultipleImage, or is -1023 (SS_DOCUMENTLIST, result
 * 0) when two documents laid exactly in line may have come out as one
 * (the others then wait as well, GetMultipleImage ending with -1009).
 * `layout` places the page's region in
 * src (pNi->InImage for the caller's page), which the engine gets as
 * packed rows; `asked` is what pNi's AutoCrop word asks, as the entry's
 * record check read it. */
long deskewCropFlatbed(const char *name, const uint8_t *src, const LVINIMAGE &layout, void **pDes, NIDATA *pNi,
                       const lv::AutoCropFlags &asked, DOCUMENTINFO *pDocInfo, long *pStatus);

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_FLATBED_H */
