/*
 * merges.h - pieces of one document joined, areas inside others dropped.
 *
 *   firstContainmentMerge   label-image boxes inside others
 *   singleDocumentMerge     the page as one document (IsSingleFull 1)
 *   sameDocumentMerge       pieces aligned in a column or row, after the
 *                           edge partition (gray-image pixels); two
 *                           close documents with the lid between them
 *                           stay two; true when a pair was joined only
 *                           because its sides run on as one outline's
 *                           (two documents may have become one)
 *   secondContainmentMerge  frame boxes inside others
 */
#ifndef LUMIVEX_MULTIDOC_MERGES_H
#define LUMIVEX_MULTIDOC_MERGES_H

#include "multidoc/pipeline.h"

namespace lv::mcd {

void firstContainmentMerge(DocArrays &d);
void singleDocumentMerge(DocArrays &d, bool idCard);
/* The page's gray image (grayWidth bytes a row), on which the gap between
 * two documents in line is read. */
struct GrayPlane {
    const uint8_t *px = nullptr;
    int64_t width = 0, height = 0;
};
bool sameDocumentMerge(DocArrays &d, double betweenMm, int resX, int resY, const GrayPlane &gray);
void secondContainmentMerge(DocArrays &d);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_MERGES_H */
