/*
 * export_guard.h - the boundary of the colour family's exports.
 *
 *   lvcolour::guardedOperation  runs an export's body; memory that ran
 *                               out is -4001 with status -1012, another
 *                               exception -4004 with status -1011, none
 *                               passed to the client
 */
#ifndef LUMIVEX_COLOUR_EXPORT_GUARD_H
#define LUMIVEX_COLOUR_EXPORT_GUARD_H

#include "frame/boundary.h"
#include "lumivex/lvcodes.h"

namespace lvcolour {

template <typename Body>
long guardedOperation(const char *name, long *pStatus, Body &&body) noexcept
{
    return lv::guardedOperation(name, pStatus, ERR_EXCEPTION, SS_EXCEPTION, body);
}

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_EXPORT_GUARD_H */
