/*
 * doc_arrays.h - allocation and removal of documents in the
 * per-document arrays.
 *
 *   allocateBoxes       area_color and the four box arrays
 *   allocateGeometry    the arrays the edge partition fills
 *   removeBox           takes document r out of the box arrays
 *   removeDocument      takes document r out after the edge partition
 *                       (frame boxes, boxes, corners, angle; side lines
 *                       and labels keep their rows)
 */
#ifndef LUMIVEX_MULTIDOC_DOC_ARRAYS_H
#define LUMIVEX_MULTIDOC_DOC_ARRAYS_H

#include "multidoc/pipeline.h"

namespace lv::mcd {

bool allocateBoxes(DocArrays &d, int32_t n);
bool allocateGeometry(DocArrays &d, int32_t n);
void removeBox(DocArrays &d, int32_t r);
void removeDocument(DocArrays &d, int32_t r);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_DOC_ARRAYS_H */
