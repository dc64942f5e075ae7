// JPGLVJpegCropCommon.h: what the whole-page crop and the strip-wise output
// of a crop id share.
//
//   JpgOutcome          result and status of one step
//   JPG_FAIL            logs an error line and gives its outcome
//   jpgIsLongPage       the 42-inch rule of the whole-image path
//   jpgRunEdgeCleanup   the host's edge clean-up on finished raw output
#pragma once

#include <cstdint>

#include "JPGHost.h"
#include "lumivex/nidata.h"

inline constexpr uint32_t kJpgLogAlloc = 0x80000007u;
inline constexpr uint32_t kJpgLogCheck = 0x80000009u;

struct JpgOutcome {
  int64_t result = 0;
  int64_t status = 0;
  bool failed() const { return result < 0; }
};

#define JPG_FAIL(result, status, source, format, ...) \
  (JPG_LOG(kJpgLogError, (source), format __VA_OPT__(, ) __VA_ARGS__), JpgOutcome{(result), (status)})

// True when `lines` at `yRes` dpi make 42 inches or more (always without a
// resolution).
bool jpgIsLongPage(int64_t lines, int64_t yRes);

/*!
 *  jpgRunEdgeCleanup()
 *    Input:  pDes        the finished raw output, cleaned in place
 *            ni          the caller's record: background colours, edges,
 *                        AutoCrop, OutMode and the output size
 *                        (OutImage.ImageWidth/Height)
 *            outBits, outOrder  layout of the output rows
 *            value       EdgeCleanup value for the call
 *    Return: the host entry's outcome; on success a size it reports
 *            replaces OutImage.ImageWidth/Height
 */
JpgOutcome jpgRunEdgeCleanup(uint8_t** pDes, NIDATA& ni, int64_t outBits, int64_t outOrder, uint8_t value);
