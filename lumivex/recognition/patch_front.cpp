// The patch component's front ends: argument checks, the depth as bits
// per sample and channels, and the inner answers as results and statuses.
#include <optional>

#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition/patch_code.h"

namespace {

// Stands between the exported call and the inner reader and creator. Each front end checks its
// arguments, splits the pixel depth into bits per sample and channels, calls the inner step and
// translates its small integer answer into a result and a status. Once pStatus is known to be
// usable, every exit goes through finish, which stores the status and logs both values. The
// creator's front end also provides the sheet's memory and decides who keeps it afterwards.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "PCRPatchCode";
// The status of a page or sheet too small to carry a patch.
constexpr int64_t kTooSmall = -1024;

struct Outcome {
    int64_t result, status;
};

// An inner answer other than success.
Outcome failureOf(int answer)
{
    // Answer 2 is the one entry here that is not an error: the result stays LV_OK and only the
    // status says that the page or sheet was too small. Answers -10 and -2 share ERR_BADVALUE and
    // are told apart by their status.
    switch (answer) {
    case 2: return {LV_OK, kTooSmall};
    case -10: return {ERR_BADVALUE, SS_NULLPARAMETER};
    case -9: return {ERR_LOWMEMORY, SS_LOWMEMORY};
    case -4: return {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED};
    case -3: return {ERR_EXCEPTION, SS_PROCESSFAILED};
    case -2: return {ERR_BADVALUE, SS_ILLEGALDATA};
    default: return {ERR_UNKNOWN, SS_ILLEGALDATA};
    }
}

bool supportedDepth(int64_t bits) { return bits == 1 || bits == 8 || bits == 24 || bits == 32; }

lv::recog::PatchImage patchImage(const void *pixels, int64_t bits, int64_t seq, int64_t width, int64_t height,
                                 int64_t bytesPerLine, int64_t xres, int64_t yres)
{
    lv::recog::PatchImage im;
    // One structure serves both the page that is read and the sheet that is drawn, and its pointer
    // is writable, hence the cast from const.
    im.pixels = static_cast<uint8_t *>(const_cast<void *>(pixels));
    im.bitsPerSample = bits == 1 ? 1 : 8;
    // Depths 8, 24 and 32 become 1, 3 and 4 channels of 8 bits; the callers have already refused
    // other depths.
    im.channels = bits == 1 ? 1 : bits / 8;
    im.channelSeq = seq;
    im.width = width;
    im.height = height;
    im.bytesPerLine = bytesPerLine;
    // A resolution that is zero or negative is taken as 200. Small positive ones pass unchanged,
    // and the sheet creator refuses those below 50.
    im.xResolution = xres <= 0 ? 200 : xres;
    im.yResolution = yres <= 0 ? 200 : yres;
    return im;
}

int64_t finish(const char *name, Outcome o, int64_t *pStatus)
{
    *pStatus = o.status;
    MDBG(kLog, "", "", "[%s:%d] %s Out: *pStatus=%d\n", kSource, __LINE__, name, int(o.status));
    MDBG(kLog, "", "", "[%s:%d] %s MSGOut: %d\n", kSource, __LINE__, name, int(o.result));
    return o.result;
}

} // namespace

int64_t pcrPatchCodeReader(const void *pSrc, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                           int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                           int64_t *pStatus)
{
    const char *name = __func__;
    MDBG(kLog, "", "", "[%s:%d] %s In\n", kSource, __LINE__, name);
    MDBG(kLog, "", "",
         "[%s:%d] %s In: pSrc=%p, lBitsPerPixel=%d, lChannelSeq=%d, lWidth=%d, lHeight=%d, lBytesPerLine=%d, "
         "lXResolution=%d, lYResolution=%d, pStatus=%p\n",
         kSource, __LINE__, name, pSrc, int(lBitsPerPixel), int(lChannelSeq), int(lWidth), int(lHeight),
         int(lBytesPerLine), int(lXResolution), int(lYResolution), static_cast<void *>(pStatus));
    // Without a place for the status, finish cannot be used, since it writes through the pointer;
    // only the result is returned.
    if (pStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc == nullptr)
        return finish(name, {ERR_BADVALUE, SS_NULLPARAMETER}, pStatus);
    if (!supportedDepth(lBitsPerPixel))
        return finish(name, {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED}, pStatus);
    // A row must hold all its pixels, rounded up to whole bytes: 1700 pixels at 1 bit need 213
    // bytes.
    if (lHeight <= 0 || lWidth <= 0 || lBytesPerLine < (lWidth * lBitsPerPixel + 7) / 8)
        return finish(name, {ERR_BADVALUE, SS_ILLEGALDATA}, pStatus);
    if (lChannelSeq > 5)
        return finish(name, {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED}, pStatus);
    const lv::recog::PatchImage im =
        patchImage(pSrc, lBitsPerPixel, lChannelSeq, lWidth, lHeight, lBytesPerLine, lXResolution, lYResolution);
    // Starts at 0 so that an answer that leaves the code unwritten reads as no patch.
    int code = 0;
    const int answer = LVPCRPatchCodeReader(&code, im);
    if (answer == 1 || answer == 0)
        return finish(name, {LV_OK, lv::recog::patchTypeOf(code)}, pStatus);
    return finish(name, failureOf(answer), pStatus);
}

int64_t pcrPatchCodeCreator(int64_t lType, void **pDst, int64_t *plBytesPerLine, int64_t lBitsPerPixel,
                            int64_t lChannelSeq, int64_t lWidth, int64_t lHeight, int64_t lXResolution,
                            int64_t lYResolution, int64_t *pStatus)
{
    const char *name = __func__;
    MDBG(kLog, "", "", "[%s:%d] %s In\n", kSource, __LINE__, name);
    MDBG(kLog, "", "",
         "[%s:%d] %s In: lType=%d, pDst=%p, plBytesPerLine=%p, lBitsPerPixel=%d, lChannelSeq=%d, lWidth=%d, "
         "lHeight=%d, lXResolution=%d, lYResolution=%d, pStatus=%p\n",
         kSource, __LINE__, name, int(lType), static_cast<void *>(pDst), static_cast<void *>(plBytesPerLine),
         int(lBitsPerPixel), int(lChannelSeq), int(lWidth), int(lHeight), int(lXResolution), int(lYResolution),
         static_cast<void *>(pStatus));
    // Cleared ahead of the checks, so a call that fails early does not leave the caller with an
    // old row size.
    if (plBytesPerLine != nullptr)
        *plBytesPerLine = 0;
    if (pStatus == nullptr)
        return ERR_BADVALUE;
    if (plBytesPerLine == nullptr || pDst == nullptr)
        return finish(name, {ERR_BADVALUE, SS_NULLPARAMETER}, pStatus);
    if (!supportedDepth(lBitsPerPixel))
        return finish(name, {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED}, pStatus);
    // Code 0 means that the value names no type, and it is refused together with an empty sheet
    // size.
    const int code = lv::recog::patchCodeOf(lType);
    if (code == 0 || lWidth <= 0 || lHeight <= 0)
        return finish(name, {ERR_BADVALUE, SS_ILLEGALDATA}, pStatus);
    if (lChannelSeq > 5)
        return finish(name, {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED}, pStatus);
    // The sheet's rows are packed without padding to a wider boundary: 1700 pixels at 24 bits take
    // 5100 bytes.
    const int64_t bytesPerLine = (lBitsPerPixel * lWidth + 7) / 8;
    *plBytesPerLine = bytesPerLine;
    // No value means that the sheet's size was not accepted; the call then ends as low memory
    // without asking for a block.
    const std::optional<uint32_t> size = lv::checkedBufferSize(uint64_t(lHeight), uint64_t(bytesPerLine));
    // Recorded now because *pDst is overwritten with the prepared block below, after which nothing
    // would tell whether the caller passed a sheet in.
    const bool ours = *pDst == nullptr;
    // Zeroed: a sheet too small to draw is handed out undrawn, and must
    // not carry whatever the allocator's memory held. A block of this
    // library is grown to the sheet; a buffer of the caller's own, whose
    // size the library cannot know, is refused (the output buffer rule).
    const lv::PreparedOutput prepared =
        size ? lv::prepareOutput(*pDst, *size, LV_ALLOC_ZERO, lv::CallerBuffer::Refused)
             : lv::PreparedOutput{nullptr, {ERR_LOWMEMORY, SS_LOWMEMORY}};
    if (prepared.outcome.failed())
        return finish(name, {prepared.outcome.result, prepared.outcome.status}, pStatus);
    *pDst = prepared.block;
    const lv::recog::PatchImage sheet =
        patchImage(*pDst, lBitsPerPixel, lChannelSeq, lWidth, lHeight, bytesPerLine, lXResolution, lYResolution);
    const int answer = LVPCRPatchCodeCreator(code, sheet);
    MDBG(kLog, "", "", "[%s:%d] %s Out: *plBytesPerLine=%d\n", kSource, __LINE__, name, int(bytesPerLine));
    if (answer == 1)
        return finish(name, {LV_OK, SS_OK}, pStatus);
    // Only a sheet that started as a null pointer is released; one the caller passed in stays the
    // caller's even when drawing fails. Answer 2 keeps the new sheet too, since a sheet that is
    // too small is handed back blank with a good result.
    if (answer != 2 && ours) {
        // Clearing the pointer after the release keeps the caller from using or freeing the block
        // again.
        FreeMemory(*pDst);
        *pDst = nullptr;
        MDBG(kLog, "", "", "[%s:%d] %s Out: *pDst=%p\n", kSource, __LINE__, name, *pDst);
    }
    return finish(name, failureOf(answer), pStatus);
}
