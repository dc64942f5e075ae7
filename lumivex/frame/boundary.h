/*
 * boundary.h - exceptions stop at the library's exports.
 *
 *   lv::guarded           any export: an exception becomes a fixed answer
 *   lv::guardedOperation  an image export: memory that ran out is -4001
 *                         with status -1012, any other exception the
 *                         export's own failure pair
 */
#ifndef LUMIVEX_FRAME_BOUNDARY_H
#define LUMIVEX_FRAME_BOUNDARY_H

#include <new>
#include <stdexcept>

#include "logger.h"
#include "lumivex/lvcodes.h"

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

/*
 * guardedOperation
 *   name         the export's name, for the log
 *   pStatus      the export's status word (may be NULL)
 *   onException, onExceptionStatus  what any exception but a failed
 *                allocation answers
 * Return: the body's result; -4001 with status -1012 when an allocation
 *   inside failed (std::bad_alloc, std::length_error of a container asked
 *   for more than it can hold); onException with onExceptionStatus for
 *   any other exception. The status is stored only on those two exits.
 */
template <typename Body>
long guardedOperation(const char *name, long *pStatus, long onException, long onExceptionStatus, Body &&body) noexcept
{
    long result = onException, status = onExceptionStatus;
    try {
        return body();
    } catch (const std::bad_alloc &) {
        result = ERR_LOWMEMORY, status = SS_LOWMEMORY;
    } catch (const std::length_error &) {
        result = ERR_LOWMEMORY, status = SS_LOWMEMORY;
    } catch (...) {
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Exception!! Out: Msg=%ld, Status=%ld\n", __FILE_NAME__, __LINE__, name,
         result, status);
    if (pStatus != nullptr)
        *pStatus = status;
    return result;
}

} // namespace lv

#endif /* LUMIVEX_FRAME_BOUNDARY_H */
