/*
 * image_operation.h - the opening and closing every image operation runs.
 *
 *   lv::ImageOperation     one call of an exported image operation: entry
 *                          log, the common checks, status and exit log
 *   lv::packedRowBytes     bytes of one source row up to the region's end
 *   lv::sourceBytes        bytes of the source from its first byte to the
 *                          region's last (64 bits)
 *   lv::checkRecordBounds  the sizes a record asks the engines to reach
 *   lv::checkRecord        checkRecordBounds, with what the record's
 *                          AutoCrop word asks (auto_crop.h) for the engines
 *   lv::regionStart        first byte of the region
 *   lv::logImageRequest    the request lines an operation logs at entry
 *
 * What a mode says of its pixels (lowMode, modePixelBytes and the rest of
 * the mode table) is in scan_modes.h, which comes with this header.
 *
 * The order of an operation: ImageOperation (logs "In"), checkCommon()
 * (pNi, region geometry, memory probe, source and output pointers), the
 * operation's own mode checks, the family entry, then finish() which
 * stores the status when pStatus is given and logs "Out".
 */
#ifndef LUMIVEX_FRAME_IMAGE_OPERATION_H
#define LUMIVEX_FRAME_IMAGE_OPERATION_H

#include <cstdint>

#include "frame/auto_crop.h"
#include "frame/op_result.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

namespace lv {

/* ((x + Pixel) * BitsPerPixel + 7) / 8, in 64 bits. */
uint64_t packedRowBytes(const LVINIMAGE &in);
/* packedRowBytes + (y + Line - 1) * BytesPerLine; 0 when Line is 0. */
uint64_t sourceBytes(const LVINIMAGE &in);
/* The largest image a record may describe, in bytes: engines index rows
 * with signed strides, and outputs come from a 32-bit allocator. */
inline constexpr uint64_t kMaxRecordBytes = 0x7FFFFFFF;

/*
 * checkRecordBounds
 * Return: -4003/-1007 when BytesPerLine, or the rows the region spans
 *   ((y + Line) x BytesPerLine, also what a whole-buffer copy reads), or
 *   the region's row ((x + Pixel) x BitsPerPixel) passes kMaxRecordBytes,
 *   or x + Pixel or y + Line passes INT32_MAX (the engines' sizes are
 *   ints); -4003/-1006 when the low 7 bits of ScanMode are not 0 and have
 *   no row in the mode table (scan_modes.h); -4003/-1008 when ScanMode and BitsPerPixel
 *   disagree (modeAgreesWithBits), or the mode's pixels are larger than
 *   the bits' and the rows too short for them (a record with bits and
 *   without the compressed flag); -4007/-1018 when a BytesPerLine that is
 *   given (not 0) is below a row of Pixel pixels by the mode or by the
 *   bits, whichever is longer (a record without the compressed flag); 0
 *   otherwise
 * Notes
 *   1. All arithmetic is 64-bit. A stride of 0x80000000 or 0xFFFFFFFF
 *      would turn negative or wrap in an engine's row arithmetic.
 *   2. Every export's entry runs it before any byte of the source is
 *      read (checkCommon, the colour entry, the crop, blank-page and
 *      bilevel entries); it cannot know the caller's buffer, only refuse
 *      records no buffer of this library's reach could back, and records
 *      whose pixels or rows are not the size their mode says, so that no
 *      engine behind any export reads them by the mode.
 */
OpResult checkRecordBounds(const LVINIMAGE &in);

/* A record as an export checked it: the bounds' outcome, and what its
 * AutoCrop word asks, read once here and handed to the engines, which
 * read the record and never the word. */
struct CheckedRecord {
    OpResult bounds;
    AutoCropFlags autoCrop;
};
CheckedRecord checkRecord(const NIDATA &ni);

/* pSrc + y * BytesPerLine + (x * BitsPerPixel + 7) / 8 (after checkCommon). */
const uint8_t *regionStart(const void *pSrc, const LVINIMAGE &in);
uint8_t *regionStart(void *pSrc, const LVINIMAGE &in);
/*
 * logImageRequest
 *   source, function  the "[source:line] function" of each line
 *   withOutMode       adds the OutImage.OutMode line
 * Logs at level 0x80000001: ScanType/ScanMode, CurPages/BackgroundColor/
 * BackgroundType, the region, depth/stride/resolutions of InImage.
 */
void logImageRequest(const char *source, const char *function, const NIDATA &ni, bool withOutMode);

class ImageOperation {
public:
    /*
     * source   source file name of the log lines ("Interface.c" style)
     * name     the operation's name
     * Logs "In" at level 0x80000001.
     */
    ImageOperation(const char *source, const char *name, long *pStatus);

    /*
     * checkCommon
     *   needsDes  the operation produces an image, so pDes must be given
     * Return: the first failure, in this order:
     *   pNi NULL                                  -4003 / -1013
     *   Pixel or Line 0                           -4003 / -1007
     *   BytesPerLine below the packed row         -4007 / -1018
     *   MemoryAllocationTest of the source        its result and status
     *   pSrc NULL, or pDes NULL when needsDes     -4007 / -1018
     *   a buffer of the caller's own in *pDes     -4003 / -1007
     *   when needsDes (checkOutput)
     * Notes
     *   1. Geometry is checked before any size is computed or any byte of
     *      the source is read; all sizes are 64-bit.
     *   2. What the record's AutoCrop word asks is kept for autoCrop().
     */
    OpResult checkCommon(const void *pSrc, void *const *pDes, const NIDATA *pNi, bool needsDes);

    /* What the record checkCommon took asks of the crop (nothing before). */
    const AutoCropFlags &autoCrop() const { return autoCrop_; }

    /* The output buffer rule (output_buffer.h) at the entry, logged with
     * "Error!!" when it refuses. */
    OpResult checkOutput(const void *pSrc, void *const *pDes);

    /* Logs a refusal with "Error!!" and returns it. */
    OpResult refuse(long result, long status, const char *what);

    /* Stores the status when pStatus is given, logs "Out: Msg=%d,
     * Status=%d" and returns the result. */
    long finish(OpResult outcome);

private:
    const char *source_;
    const char *name_;
    long *pStatus_;
    AutoCropFlags autoCrop_;
};

} // namespace lv

#endif /* LUMIVEX_FRAME_IMAGE_OPERATION_H */
