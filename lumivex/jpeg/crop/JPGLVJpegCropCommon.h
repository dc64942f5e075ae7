// JPGLVJpegCropCommon.h: what the whole-page crop and the strip-wise output
// of a crop id share.
//
//   JPG_FAIL            logs an error line and gives its outcome
//   jpgKeepFixedSizeOnly  clears every AutoCrop bit but the fixed size
//   jpgAsksProcessing   AutoCrop or Rotate asks for more than a copy
//   jpgCheckCropEntry   the checks both crop calls make first, and the
//                       one read of the record's AutoCrop word the crops
//                       go by
//   jpgCheckOutputCapacity  a caller's output must state its capacity
//   jpgIsLongPage       the 42-inch rule of the whole-image path
//   jpgRunEdgeCleanup   the host's edge clean-up on finished raw output
#pragma once

#include <cstdint>

#include "JPGHost.h"
#include "frame/auto_crop.h"
#include "frame/op_result.h"
#include "lumivex/nidata.h"

inline constexpr uint32_t kJpgLogAlloc = 0x80000007u;
inline constexpr uint32_t kJpgLogCheck = 0x80000009u;

#define JPG_FAIL(result, status, source, format, ...)                                                                  \
    (JPG_LOG(kJpgLogError, (source), format __VA_OPT__(, ) __VA_ARGS__), lv::OpResult{(result), (status)})

// The driver's crop entries crop nothing themselves: only the fixed size
// stays asked during a call.
inline void jpgKeepFixedSizeOnly(NIDATA &ni)
{
    ni.OutImage.AutoCrop = lv::autoCropOnly(ni.OutImage.AutoCrop, lv::kAutoCropFixedSize);
}
inline bool jpgAsksProcessing(const lv::AutoCropFlags &asked, uint8_t rotate)
{
    return asked.crop || asked.fixedSize || asked.multiDocument || rotate != 0;
}

/*!
 *  jpgCheckCropEntry()
 *    Input:  pNi        the caller's record, crop id in OutImage.InternalUse
 *            pDes       the caller's output address
 *            other, otherName  the other pointer the call cannot do without
 *                       (the source, or the strip height), and its name
 *    Output: asked      what the record's AutoCrop word asks (once the
 *                       record and its crop id passed)
 *    Return: ERR_BADVALUE/SS_NULLPARAMETER without a record;
 *            ERR_UNKNOWN/SS_PROCESSFAILED for an id above kJpgCropMaxId;
 *            ERR_ILLEGALINPUTBUFFER/SS_ILLEGALINPUTBUFFER when pDes or
 *            `other` is null; else success
 *    Notes:  (1) Logs the crop id and the request (AutoCrop, Rotate,
 *                EdgeCleanup and a fixed size) before the buffers are
 *                checked.
 */
lv::OpResult jpgCheckCropEntry(const NIDATA *pNi, uint8_t **pDes, const void *other, const char *otherName,
                               lv::AutoCropFlags *asked);

// A caller's output states its capacity: nothing could be kept inside a
// buffer of unknown size. Fails with ERR_ILLEGALINPUTBUFFER when `des` is
// given without a non-zero size.
lv::OpResult jpgCheckOutputCapacity(uint8_t *des, const uint64_t *desSize);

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
lv::OpResult jpgRunEdgeCleanup(uint8_t **pDes, NIDATA &ni, int64_t outBits, int64_t outOrder, uint8_t value);
