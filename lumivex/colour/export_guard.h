/*
 * export_guard.h - the boundary of the colour family's exports.
 *
 *   lvcolour::guardedOperation  runs an export's body; an exception is
 *                               logged and reported as -4004 with status
 *                               -1011, never passed to the client
 */
#ifndef LUMIVEX_COLOUR_EXPORT_GUARD_H
#define LUMIVEX_COLOUR_EXPORT_GUARD_H

#include "frame/boundary.h"
#include "lumivex/lvcodes.h"

namespace lvcolour {

template <typename Body>
long guardedOperation(const char *name, long *pStatus, Body &&body) noexcept
{
    bool completed = false;
    const long result = lv::guarded(name, static_cast<long>(ERR_EXCEPTION), [&] {
        const long r = body();
        completed = true;
        return r;
    });
    if (!completed && pStatus != nullptr)
        *pStatus = SS_EXCEPTION;
    return result;
}

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_EXPORT_GUARD_H */
