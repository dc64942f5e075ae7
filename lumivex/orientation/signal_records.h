/*
 * signal_records.h - the signal records of the orientation analysis and
 * their initialisers.
 *
 *   AOInitSignal   fills a ranged signal (QYSignal: values, scale, range,
 *                  normalisation flags)
 *   AOInitBuffer   fills a plain signal (QYBuffer: values and count only)
 *
 * One name set: the analysis sub-library's records and field names. The
 * plain signal is its QYBuffer, the ranged signal its QYSignal, so the
 * orientation analysis hands its records to the QY writers unchanged.
 * QYSignalInit and QYRangedSignalInit are the same two stores under the
 * names the stroke and shape code use.
 *
 * Both are plain field stores: they allocate, check and release nothing.
 * The first QY writer into a record allocates its block, in QY pool 0
 * under the owner tag when the mode is QY_ALLOC_TRACKED, through
 * AllocateMemory otherwise; QYFreeOwned of the tag releases tracked blocks
 * when the owning operation ends.
 */
#ifndef LUMIVEX_ORIENTATION_SIGNAL_RECORDS_H
#define LUMIVEX_ORIENTATION_SIGNAL_RECORDS_H

#include <cstdint>

#include "analysis/qy/qy_types.h"

/* The three doubles are read through their pointers; the argument order
 * (range and flags ahead of owner and mode) is the callers'. */
void AOInitSignal(QYSignal *record, void *values, int32_t capacityBytes, int32_t count, const double *scale,
                  const double *rangeLow, const double *rangeHigh, int32_t normFlags, QYOwnerTag owner,
                  int32_t allocMode);
void AOInitBuffer(QYBuffer *record, void *values, int32_t capacityBytes, int32_t count, QYOwnerTag owner,
                  int32_t allocMode);

inline constexpr auto &QYRangedSignalInit = AOInitSignal;
inline constexpr auto &QYSignalInit = AOInitBuffer;

#endif /* LUMIVEX_ORIENTATION_SIGNAL_RECORDS_H */
