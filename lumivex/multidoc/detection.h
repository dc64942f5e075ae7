/*
 * detection.h - the documents of a page from its marked test area.
 *
 *   boundaryFollowing       black (or gray) background
 *   boundaryFollowingWhite  white background (detect-only)
 *
 * Both fill pg.docs: 0 with documents, 1 none, 2 out of memory, 3 when
 * the step is not available.
 */
#ifndef LUMIVEX_MULTIDOC_DETECTION_H
#define LUMIVEX_MULTIDOC_DETECTION_H

#include "multidoc/pipeline.h"

namespace lv::mcd {

int boundaryFollowing(Page &pg);
int boundaryFollowingWhite(Page &pg);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_DETECTION_H */
