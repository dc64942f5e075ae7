/*
 * arg_checks.h - the argument checks the edge detectors and editors share:
 * an image is a non-null buffer of at least one row and column whose rows
 * are at least as long as its width; anything else is refused with -2 and
 * the library's wrong-parameters line.
 */
#ifndef LUMIVEX_CROPDESKEW_ARG_CHECKS_H
#define LUMIVEX_CROPDESKEW_ARG_CHECKS_H

#include <cstdint>

#include "cropdeskew/detection/result_codes.h"
#include "frame/logger.h"

namespace lv::cdc {

inline bool validImage(const void *p, int32_t w, int32_t h, int32_t stride)
{
    return p != nullptr && w >= 1 && h >= 1 && stride >= w;
}

inline int wrongParameters()
{
    LVLOG(0x80000001, "Error!! Wrong parameters.\n");
    return kCdcBadValue;
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_ARG_CHECKS_H */
