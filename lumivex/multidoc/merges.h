/*
 * merges.h - pieces of one document joined, areas inside others dropped.
 *
 *   firstContainmentMerge   label-image boxes inside others
 *   singleDocumentMerge     the page as one document (IsSingleFull 1)
 *   sameDocumentMerge       pieces aligned in a column or row, after the
 *                           edge partition (gray-image pixels)
 *   secondContainmentMerge  frame boxes inside others
 */
#ifndef LUMIVEX_MULTIDOC_MERGES_H
#define LUMIVEX_MULTIDOC_MERGES_H

#include "multidoc/pipeline.h"

namespace lv::mcd {

void firstContainmentMerge(DocArrays &d);
void singleDocumentMerge(DocArrays &d, bool idCard);
void sameDocumentMerge(DocArrays &d, double betweenMm, int resX, int resY);
void secondContainmentMerge(DocArrays &d);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_MERGES_H */
