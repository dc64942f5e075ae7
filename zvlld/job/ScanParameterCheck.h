// ScanParameterCheck.h - the checks of a client's scan parameters against
// the scanner's inquiry data and the model's features, before a job.
//
//   ScanParameterCheckInput   what the checks read
//   ScanParameterFailure      the first failed check's text, or null
#pragma once

#include "zvlld/zvrecords.h"

#include <cstdint>
#include <functional>

namespace zvlld {

struct ScanParameterCheckInput {
    const SCANPARAMETER_VER200 *scan = nullptr;
    const uint8_t *inquiry = nullptr;      // the stored inquiry record (at least 128 bytes)
    const uint8_t *eat = nullptr;          // the extended ability table, null when absent
    std::function<bool(uint32_t)> feature; // the model's feature list
};

/*
 * ScanParameterFailure()
 *   Runs the checks in order: scan mode, scan method, maximum and minimum
 *   resolution, X/Y difference, pixel boundary, line count, eject
 *   direction, colour filter.
 *   Return: null when every check passes; else the failure text of the
 *           first check that failed (the caller logs it and reports
 *           UVAR_PARAMETER_CHECK_ERROR)
 *   Notes:
 *     (1) A colour filter above 3 names no gamma table and is refused.
 */
const char *ScanParameterFailure(const ScanParameterCheckInput &in);

} // namespace zvlld
