/*
 * boundary.h - exceptions stop at the library's exports.
 *
 *   lv::guarded          runs the body of an export; an exception becomes
 *                        the export's answer, logged, never passed on;
 *                        blocks of megabytes freed meanwhile are kept
 *                        for the call's next buffers (kept_blocks.h)
 *   lv::ExceptionAnswer  what that answer is
 *   lv::fixedAnswer      an export without a status word: one value
 *   lv::operationAnswer  an image export: memory that ran out is -4001
 *                        with status -1012, any other exception the
 *                        export's own failure pair
 */
#ifndef LUMIVEX_FRAME_BOUNDARY_H
#define LUMIVEX_FRAME_BOUNDARY_H

#include <new>
#include <stdexcept>
#include <type_traits>

#include "kept_blocks.h"
#include "logger.h"
#include "lumivex/lvcodes.h"

namespace lv {

struct ExceptionAnswer {
    long result;     /* returned for an exception */
    long status;     /* stored with it in the status word */
    long *pStatus;   /* the export's status word (may be NULL) */
    bool statusPair; /* the answer is a pair: memory that ran out has
                        its own, and the pair is logged and stored */
};

/* Every exception answers `result`; no status is written. */
constexpr ExceptionAnswer fixedAnswer(long result) { return {result, 0, nullptr, false}; }

/* Memory that ran out (std::bad_alloc, std::length_error of a container
 * asked for more than it can hold) answers -4001 with status -1012, any
 * other exception `result` with `status`; by default the library's own
 * exception pair -4004/-1011. */
constexpr ExceptionAnswer operationAnswer(long *pStatus, long result = ERR_EXCEPTION, long status = SS_EXCEPTION)
{
    return {result, status, pStatus, true};
}

/*
 * guarded
 *   name    the export's name, for the log
 *   answer  what an exception answers
 *   body    the export's work; it may return nothing (the guard then
 *           returns 0)
 * Return: the body's result, or the answer for an exception, which is
 *   logged first. The status word is written only on that exit.
 */
template <typename Body>
long guarded(const char *name, const ExceptionAnswer &answer, Body &&body) noexcept
{
    long result = answer.result, status = answer.status;
    try {
        const KeepingScope keeping;
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            return 0;
        } else {
            return body();
        }
    } catch (const std::bad_alloc &) {
        if (answer.statusPair)
            result = ERR_LOWMEMORY, status = SS_LOWMEMORY;
    } catch (const std::length_error &) {
        if (answer.statusPair)
            result = ERR_LOWMEMORY, status = SS_LOWMEMORY;
    } catch (...) {
    }
    if (!answer.statusPair) {
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Exception!!\n", __FILE_NAME__, __LINE__, name);
        return result;
    }
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Exception!! Out: Msg=%ld, Status=%ld\n", __FILE_NAME__, __LINE__, name,
         result, status);
    if (answer.pStatus != nullptr)
        *answer.pStatus = status;
    return result;
}

} // namespace lv

#endif /* LUMIVEX_FRAME_BOUNDARY_H */
