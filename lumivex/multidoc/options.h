/*
 * options.h - the option paths of MultiCropDeskew, run after the
 * documents are found; each ends in the closing step.
 */
#ifndef LUMIVEX_MULTIDOC_OPTIONS_H
#define LUMIVEX_MULTIDOC_OPTIONS_H

#include "multidoc/pipeline.h"

namespace lv::mcd {

/* The path of pg.rq.option for the store's DocOutNumber documents. */
int runOption(Page &pg);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_OPTIONS_H */
