/*
 * boundary.h - exceptions stop at the library's exports.
 */
#ifndef LUMIVEX_FRAME_BOUNDARY_H
#define LUMIVEX_FRAME_BOUNDARY_H

#include "logger.h"

namespace lv {

/* Runs the body of an export; an exception is logged and becomes
 * `onException`, so none reaches a client. */
template <typename R, typename Body>
R guarded(const char *name, R onException, Body &&body) noexcept
{
    try {
        return body();
    } catch (...) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Exception!!\n", __FILE_NAME__, __LINE__, name);
        return onException;
    }
}

template <typename Body>
void guarded(const char *name, Body &&body) noexcept
{
    guarded(name, 0, [&] {
        body();
        return 0;
    });
}

} // namespace lv

#endif /* LUMIVEX_FRAME_BOUNDARY_H */
