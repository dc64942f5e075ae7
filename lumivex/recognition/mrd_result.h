/*
 * mrd_result.h - the caller's result of a zone read: one item per
 * reading of every field, all texts in one buffer, the slots pointing at
 * them.
 *
 *   MRDResultSize, MRDBuildResult, kMostWordReadings
 */
#ifndef LUMIVEX_RECOGNITION_MRD_RESULT_H
#define LUMIVEX_RECOGNITION_MRD_RESULT_H

#include <cstdint>

#include "recognition/mrd_records.h"

namespace lv::recog::mrd {
/* A name word gives at most this many readings (combinations of its
 * positions' candidates, the first varying fastest). */
inline constexpr uint64_t kMostWordReadings = 256;
} // namespace lv::recog::mrd

/* Stores the text size and item count of the stored form's result; 0. */
int32_t MRDResultSize(lv::recog::mrd::MRDWORKDATA *work);
/* 0, or -4001 with the record cleared as MRDDataTerminal leaves it. */
int32_t MRDBuildResult(MRDRESULT *result, lv::recog::mrd::MRDWORKDATA *work);

#endif /* LUMIVEX_RECOGNITION_MRD_RESULT_H */
