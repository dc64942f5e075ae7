// The read facade: checks, destination, read-back, centred placement.
#include "cropdeskew/engine/read_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cropdeskew/detection/private_random.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/source_view.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/image_facade.h"
#include "cropdeskew/engine/strip_driver.h"
#include "families/cropdeskew.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;
constexpr uint32_t kLogFree = 0x80000009;

// v + noise for v + noise in -16..271, clamped to a byte.
constexpr std::array<uint8_t, 288> kClamp = [] {
    std::array<uint8_t, 288> t{};
    // Entry i holds i - 16 held to 0..255, so entry 12 gives 0, entry 116 gives 100 and entry 272
    // gives 255. The 16 entries on either side of the byte range are what let placeCentred add its
    // noise without testing for a value out of range.
    for (int i = 0; i < 288; ++i)
        t[size_t(i)] = uint8_t(std::clamp(i - 16, 0, 255));
    return t;
}();

// A working buffer of the library's own allocator, given back on every way
// out with its log line.
class WorkBuffer {
public:
    explicit WorkBuffer(const char *name) : name_(name) {}
    // The object is the single owner of its block; a copy would free the same block a second time.
    WorkBuffer(const WorkBuffer &) = delete;
    WorkBuffer &operator=(const WorkBuffer &) = delete;
    ~WorkBuffer()
    {
        if (p_ != nullptr) {
            LVLOG(kLogFree, "In: Free memory-%s=%p\n", name_, static_cast<void *>(p_));
            FreeMemoryInternal(p_);
        }
    }
    uint8_t *allocate(uint64_t size)
    {
        // A size above 32 bits leaves the pointer null, so the caller sees it as a failed
        // allocation and not as a block cut short. A size of 0 is raised to one byte, so null
        // stands for failure alone. Call this once per object: a second call would lose the first
        // block.
        if (size <= UINT32_MAX)
            p_ = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(std::max<uint64_t>(size, 1)), 0));
        return p_;
    }

private:
    const char *name_;
    uint8_t *p_ = nullptr;
};

// After a failed read the engine starts its records afresh.
void resetEngine()
{
    LVLOG(kLogEntry, "Reset CDC function.\n");
    cdcResetCDC();
}

// The default values are a plain success: the image is placed and the stored output size is not
// zeroed.
struct Outcome {
    long result = LV_OK, status = SS_OK;
    bool place = true;      // continue to the placement
    bool emptySize = false; // the engine's last output size becomes 0
};

// The read-back's result as the facade's; engineFilled: the engine size
// after the read-back is at least 1 by 1.
Outcome outcomeOf(int rb, bool engineFilled)
{
    struct Row {
        int readBack;
        long result, status;
    };
    // Codes found here stop the read before placement but leave emptySize false, so readImage2D
    // does not store a size of 0 by 0 for them.
    static constexpr Row kFailures[] = {
        {lv::cdc::kCdcBadValue, ERR_BADVALUE, SS_ILLEGALDATA},
        {lv::cdc::kCdcException, ERR_EXCEPTION, SS_PROCESSFAILED},
        {lv::cdc::kCdcNotSupported, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {lv::cdc::kCdcLowMemory, ERR_LOWMEMORY, SS_LOWMEMORY},
        {lv::cdc::kCdcNullParameter, ERR_BADVALUE, SS_NULLPARAMETER},
    };
    // These two codes count as a success only when the read-back still delivered an image.
    // Otherwise the read fails and the side's stored size becomes 0 by 0.
    if (rb == lv::cdc::kCdcNoEdge || rb == lv::cdc::kCdcNoOutput)
        return engineFilled ? Outcome{} : Outcome{ERR_FAIL, SS_PROCESSFAILED, false, true};
    // This code and the next two are successes with news for the caller: the image is placed as
    // usual and only the status differs. They are tested ahead of the general rb >= 0, which would
    // hide that status.
    if (rb == lv::cdc::kCdcTooSmall)
        return {LV_OK, SS_ORIENTATIONUNKNOWN, true, false};
    if (rb == lv::cdc::kCdcRunsOn)
        return {LV_OK, SS_CONTINUE, true, false};
    if (rb == lv::cdc::kCdcSeveralDocuments)
        return {LV_OK, SS_DOCUMENTLIST, true, false};
    if (rb >= 0)
        return {};
    for (const Row &row : kFailures)
        if (row.readBack == rb)
            return {row.result, row.status, false, false};
    // A negative code that has no row in the table ends here, with the stored size emptied as
    // well.
    return {ERR_UNKNOWN, SS_ILLEGALDATA, false, true};
}

} // namespace

bool lv::cdc::placeCentred(const Placement &p, uint32_t seed)
{
    const int ch = p.channels;
    // The pad is held as R, G, B while order gives the byte position of each colour: order 2, 1, 0
    // with pad 200, 150, 100 makes the pixel bytes 100, 150, 200. A fourth byte that no colour
    // uses stays 0. Each position must be below the channel count, or the colour falls outside the
    // pixel that is copied.
    uint8_t padPixel[4] = {0, 0, 0, 0};
    if (ch == 1)
        padPixel[0] = p.pad[0];
    else
        for (int k = 0; k < 3; ++k)
            padPixel[p.order[k]] = p.pad[k];
    // At most one of crop and shift is above 0. An odd difference leaves the extra pixel on the
    // right: an engine width of 100 in a target of 61 skips 19 pixels on the left and drops 20 on
    // the right; a width of 100 in a target of 105 gets 2 pad pixels on the left and 3 on the
    // right.
    const long copyW = std::min(p.engineW, p.targetW);
    const long crop = p.engineW > p.targetW ? (p.engineW - p.targetW) / 2 : 0;
    const long shift = p.targetW > p.engineW ? (p.targetW - p.engineW) / 2 : 0;
    const size_t targetLine = size_t(p.targetW) * size_t(ch), copyBytes = size_t(copyW) * size_t(ch);
    WorkBuffer padMem("pPadMem"), scratchMem("pnRGBMem");
    uint8_t *padLine = padMem.allocate(targetLine);
    uint8_t *scratch = scratchMem.allocate(copyBytes);
    if (padLine == nullptr || scratch == nullptr)
        return false;
    // The line length is a whole number of pixels, so the last copy ends exactly at the end of the
    // pad line.
    for (size_t i = 0; i < targetLine; i += size_t(ch))
        std::memcpy(padLine + i, padPixel, size_t(ch));

    // Each engine line goes through the scratch line, so an image that sits
    // at the start of the target buffer is rearranged in place.
    auto placeLine = [&](long y) {
        uint8_t *out = p.target + y * p.targetBpl;
        // Below the engine's image there is no line to read, so the whole target line is padding.
        // When the target is shorter than the image, the engine lines past targetH are simply not
        // visited.
        if (y >= p.engineH) {
            std::memcpy(out, padLine, targetLine);
            return;
        }
        // The scratch copy has to come before the left padding: in place, that padding may cover
        // the very bytes still to be read. It also keeps source and destination apart, as memcpy
        // requires.
        std::memcpy(scratch, p.engine + y * p.engineBpl + crop * ch, copyBytes);
        std::memcpy(out, padLine, size_t(shift * ch));
        std::memcpy(out + shift * ch, scratch, copyBytes);
        // The right padding takes what is left of the line. With 3 channels, 7 engine pixels and
        // 10 target pixels, the shift is 1: 3 bytes on the left, 21 copied, 30 - 3 - 21 = 6 on the
        // right. With a cropped image both paddings are 0 bytes long.
        std::memcpy(out + shift * ch + long(copyBytes), padLine, targetLine - size_t(shift * ch) - copyBytes);
    };
    // Longer target lines move every line down the buffer: from the last
    // line up, no engine line is overwritten before it has been read.
    if (p.targetBpl > p.engineBpl)
        for (long y = p.targetH - 1; y >= 0; --y)
            placeLine(y);
    else
        for (long y = 0; y < p.targetH; ++y)
            placeLine(y);

    // The noise is a second pass over finished lines and touches the padding alone; copied pixels
    // keep their values.
    if (!p.texture)
        return true;
    lv::cdc::PrivateRandom random(seed);
    const int colours = ch == 1 ? 1 : 3;
    // Each colour of a pad pixel gets its own draw, and a fourth byte gets none. The draws are
    // taken in sequence, so changing the order or number of pixels visited changes the texture
    // everywhere after that point.
    auto noise = [&](uint8_t *px, long count) {
        for (long i = 0; i < count; ++i, px += ch)
            for (int k = 0; k < colours; ++k) {
                uint8_t &b = px[ch == 1 ? 0 : p.order[k]];
                // The remainder 0..12 less 6 is a noise of -6..6, and 16 is the table's offset. A
                // byte of 250 with remainder 12 reads entry 272, which is 255; a byte of 2 with
                // remainder 0 reads entry 12, which is 0. The index stays within 10..277, inside
                // the table's 288 entries.
                b = kClamp[size_t(b + random.next() % 13 - 6 + 16)];
            }
    };
    for (long y = 0; y < p.targetH; ++y) {
        uint8_t *out = p.target + y * p.targetBpl;
        if (y >= p.engineH) {
            noise(out, p.targetW);
        } else {
            noise(out, shift);
            // The count is 0 when the image fills the target's width, and the loop then does
            // nothing.
            noise(out + (shift + copyW) * ch, p.targetW - shift - copyW);
        }
    }
    return true;
}

namespace {

void logReadCall(const uint8_t *const *pSrc, const uint8_t *const *pSrcReq, const lv::cdc::ReadImageRequest &q,
                 const lv::cdc::ReadImageOutputs &o)
{
    // The pointers are printed and not followed, so this can run before any of them has been
    // checked for null.
    LVLOG(kLogEntry, "In: pSrc=%p\n", static_cast<const void *>(pSrc));
    LVLOG(kLogEntry, "In: pSrcReq=%p\n", static_cast<const void *>(pSrcReq));
    LVLOG(kLogEntry, "In: pDst=%p\n", static_cast<void *>(o.pDst));
    LVLOG(kLogEntry, "In: lSrcBitsPerPixel=%ld\n", q.lSrcBitsPerPixel);
    LVLOG(kLogEntry, "In: lSrcChannelSeq=%ld\n", q.lSrcChannelSeq);
    LVLOG(kLogEntry, "In: lDstChannelSeq=%ld\n", q.lDstChannelSeq);
    LVLOG(kLogEntry, "In: lSrcWidth=%ld\n", q.lSrcWidth);
    LVLOG(kLogEntry, "In: lSrcHeight=%ld\n", q.lSrcHeight);
    LVLOG(kLogEntry, "In: lSrcHeightReq=%ld\n", q.lSrcHeightReq);
    LVLOG(kLogEntry, "In: lSrcBytesPerLine=%ld\n", q.lSrcBytesPerLine);
    LVLOG(kLogEntry, "In: lXResolution=%ld\n", q.lXResolution);
    LVLOG(kLogEntry, "In: lYResolution=%ld\n", q.lYResolution);
    LVLOG(kLogEntry, "In: pIRSrc=%p\n", static_cast<const void *>(q.pIRSrc));
    LVLOG(kLogEntry, "In: pIRSrcReq=%p\n", static_cast<const void *>(q.pIRSrcReq));
    LVLOG(kLogEntry, "In: pIRDst=%p\n", static_cast<void *>(o.pIRDst));
    LVLOG(kLogEntry, "In: lIRSrcBytesPerLine=%ld\n", q.lIRSrcBytesPerLine);
    LVLOG(kLogEntry, "In: nDoFixedSizeCrop=%d\n", q.nDoFixedSizeCrop);
    LVLOG(kLogEntry, "In: plDetectedDocType=%p\n", static_cast<void *>(o.plDetectedDocType));
    LVLOG(kLogEntry, "In: plDstWidth=%p\n", static_cast<void *>(o.plDstWidth));
    LVLOG(kLogEntry, "In: plDstHeight=%p\n", static_cast<void *>(o.plDstHeight));
    LVLOG(kLogEntry, "In: plStatus=%p\n", static_cast<void *>(o.plStatus));
}

// There is no line end here because refuse adds it.
constexpr const char *kWrong = "Error!! Wrong parameters.";

// One read, step to step: its request and outputs, the sizes and the
// buffers the read-back renders into.
struct ReadCall {
    // The request is copied because checkRead edits it. The outputs are held by reference and must
    // outlive this object.
    ReadCall(int s, const lv::cdc::ReadImageRequest &request, const lv::cdc::ReadImageOutputs &outputs)
        : side(s), q(request), o(outputs)
    {}
    int side;
    lv::cdc::ReadImageRequest q; // the rows below the strip dropped when not all given
    const lv::cdc::ReadImageOutputs &o;
    const uint8_t *const *rows = nullptr;
    const uint8_t *const *reqRows = nullptr;
    // Set only when destination put a new buffer into the caller's empty slot, so finish frees
    // that one and leaves a buffer the caller brought alone.
    bool allocatedForCaller = false, allocatedIRForCaller = false;
    // First the side's stored output size, which sizes the buffers; after the read-back, the size
    // really delivered, which can be smaller once margins are trimmed.
    long engineW = 0, engineH = 0; // the engine's image
    long targetW = 0, targetH = 0; // the delivered image
    bool fixedSize = false;
    int outChannels = 1;
    // Fixed in checkRead from the first engine width and not changed when engineW shrinks, because
    // it is the distance between the lines the read-back wrote. With a stored width of 1000, 3
    // channels and a delivered width of 980, the lines stay 3000 bytes apart though only 2940 are
    // used.
    int64_t engineLine = 0;
    // These live as long as the call's state, so an image read into them is still there when
    // placeOutputs copies it out.
    WorkBuffer engineMem{"pCDCDst"}, engineIRMem{"pCDCIRDst"};
    uint8_t *readInto = nullptr, *irInto = nullptr;
    lv::cdc::ReadTarget target;

    // The exit: buffers allocated for the caller given back after a
    // failure, the outputs written, the one-shot modes cleared.
    long finish(long result, long status, long width, long height, long docType)
    {
        // The flag is tested before *o.pDst is touched, which matters because a call can be
        // refused for a null pDst. The slot is set back to null so that the caller does not keep a
        // pointer to freed memory.
        if (result != LV_OK && allocatedForCaller) {
            LVLOG(kLogFree, "In: Free memory-*pDst=%p\n", static_cast<void *>(*o.pDst));
            FreeMemory(*o.pDst);
            *o.pDst = nullptr;
        }
        if (result != LV_OK && allocatedIRForCaller) {
            LVLOG(kLogFree, "In: Free memory-*pIRDst=%p\n", static_cast<void *>(*o.pIRDst));
            FreeMemory(*o.pIRDst);
            *o.pIRDst = nullptr;
        }
        // The outputs are written after a failure too, as the zeros the failing paths pass in.
        // Only plStatus is used without a null test: readImage2D has returned already when it is
        // null.
        if (o.plDetectedDocType != nullptr)
            *o.plDetectedDocType = docType;
        if (o.plDstWidth != nullptr)
            *o.plDstWidth = width;
        if (o.plDstHeight != nullptr)
            *o.plDstHeight = height;
        *o.plStatus = status;
        cdcSetSwitchBgMode(0);
        cdcSetPageMode(0);
        LVLOG(kLogEntry, "Out: *pDst=%p\n", o.pDst != nullptr ? static_cast<void *>(*o.pDst) : nullptr);
        LVLOG(kLogEntry, "Out: *pIRDst=%p\n", o.pIRDst != nullptr ? static_cast<void *>(*o.pIRDst) : nullptr);
        LVLOG(kLogEntry, "Out: *plDetectedDocType=%d\n", int(docType));
        LVLOG(kLogEntry, "Out: *plDstWidth=%d\n", int(width));
        LVLOG(kLogEntry, "Out: *plDstHeight=%d\n", int(height));
        LVLOG(kLogEntry, "Out: *plStatus=%d\n", int(status));
        LVLOG(kLogEntry, "MSGOut: %d\n", int(result));
        return result;
    }
    // A failed check before the read-back; all but the output format (and
    // memory) reset the engine.
    long refuse(long result, long status, bool reset, const char *text)
    {
        LVLOG(kLogError, "%s\n", text);
        if (reset)
            resetEngine();
        return finish(result, status, 0, 0, 0);
    }
};

/* The call's checks, the target size and the output format. Returns false
 * with *result set when the call is refused. */
bool checkRead(ReadCall &c, long *result)
{
    lv::cdc::ReadImageRequest &q = c.q;
    const lv::cdc::ReadImageOutputs &o = c.o;
    // The read has no size of its own and relies on the one stored for this side. A stored size
    // below 1, such as the 0 by 0 kept after some failed reads, is refused here. In the returns
    // below, refuse runs first and fills *result, then the comma expression yields false.
    cdcGetLastOutputSize(c.side, &c.engineW, &c.engineH);
    if (c.engineW < 1 || c.engineH < 1)
        return *result = c.refuse(ERR_BADVALUE, SS_ILLEGALDATA, true, kWrong), false;
    if (o.pDst == nullptr || c.rows == nullptr || o.plDstHeight == nullptr || o.plDstWidth == nullptr)
        return *result = c.refuse(ERR_BADVALUE, SS_NULLPARAMETER, true, kWrong), false;
    if (q.lSrcBitsPerPixel != 8 && q.lSrcBitsPerPixel != 24 && q.lSrcBitsPerPixel != 32)
        return *result = c.refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true, kWrong), false;
    // The line must hold the whole row: 24 bits at a width of 100 need (2400 + 7) / 8 = 300 bytes.
    if (q.lSrcHeight < 1 || q.lSrcWidth < 1 || q.lXResolution < 1 || q.lYResolution < 1 ||
        q.lSrcBytesPerLine < (q.lSrcBitsPerPixel * q.lSrcWidth + 7) / 8)
        return *result = c.refuse(ERR_BADVALUE, SS_ILLEGALDATA, true, kWrong), false;
    // The infrared pointer and its line length must agree. A null pointer with a line shorter than
    // the width means no infrared plane and passes; either one without the other is refused.
    if ((q.lIRSrcBytesPerLine >= q.lSrcWidth && q.pIRSrc == nullptr) ||
        (q.lIRSrcBytesPerLine < q.lSrcWidth && q.pIRSrc != nullptr))
        return *result = c.refuse(ERR_BADVALUE, SS_ILLEGALDATA, true, "Error!! Wrong parameters - Bad pIRSrc."), false;
    // A missing part of the rows below the strip is no error: count, rows and infrared rows are
    // dropped together, so that later code cannot see a count without its rows.
    if (q.lSrcHeightReq < 1 || c.reqRows == nullptr) {
        q.lSrcHeightReq = 0;
        c.reqRows = nullptr;
        q.pIRSrcReq = nullptr;
    }
    c.targetW = c.engineW;
    c.targetH = c.engineH;
    c.fixedSize = q.nDoFixedSizeCrop != 0;
    // For a fixed-size read plDstWidth and plDstHeight are inputs as well: the wanted size is read
    // here, before finish writes the delivered size over it.
    if (c.fixedSize) {
        c.targetW = *o.plDstWidth;
        c.targetH = *o.plDstHeight;
        LVLOG(kLogEntry, "In: FixedSizeCrop: nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
              q.nDoFixedSizeCrop, int(c.targetW), int(c.targetH));
        if (c.targetW < 1 || c.targetH < 1) {
            LVLOG(kLogError, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
                  q.nDoFixedSizeCrop, int(c.targetW), int(c.targetH));
            resetEngine();
            return *result = c.finish(ERR_BADVALUE, SS_ILLEGALDATA, 0, 0, 0), false;
        }
    }
    // Output format: a colour source read with order 0 gives its luminance.
    const long outBits = q.lSrcBitsPerPixel != 8 && q.lDstChannelSeq == 0
                             ? 8
                             : lv::cdc::destinationBits(q.lSrcBitsPerPixel, q.lDstChannelSeq);
    // An output format that cannot be made leaves the engine as it is, so the strip is still
    // waiting to be read.
    if (outBits == 0)
        return *result = c.refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false, kWrong), false;
    c.outChannels = int(outBits / 8);
    c.engineLine = int64_t(c.engineW) * c.outChannels;
    return true;
}

/* The destination the read-back renders into: the caller's buffer (one
 * allocated here when the caller gave none), or an engine-size buffer when
 * the caller's is smaller than the engine's image. Null when memory runs
 * out. */
uint8_t *destination(ReadCall &c, uint8_t **slot, int64_t eLine, int64_t tLine, WorkBuffer &temp, bool *allocated)
{
    if (*slot == nullptr) {
        // The new buffer first takes the engine's image and then the rearranged target, so it
        // needs the larger of both heights and both line lengths. A gray engine image of 1000 by
        // 1400 with a target of 900 by 1500 takes 1500 lines of 1000 bytes.
        const auto size =
            lv::checkedBufferSize(uint64_t(std::max(c.engineH, c.targetH)), uint64_t(std::max(eLine, tLine)));
        if (size)
            *slot = static_cast<uint8_t *>(AllocateMemory(nullptr, *size, 0));
        if (*slot == nullptr) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", size ? unsigned(*size) : 0u);
            return nullptr;
        }
        *allocated = true;
        // A buffer made here holds either layout, so it never needs the separate engine-size one.
        return *slot;
    }
    // One smaller dimension is enough to need the detour: a target of 850 by 500 cannot take an
    // engine image of 800 by 600. When neither is smaller, the image fits at the start of the
    // caller's buffer and is spread out in place later. The caller's buffer must hold targetH
    // lines of the packed target length.
    if (c.targetW < c.engineW || c.targetH < c.engineH) {
        uint8_t *p = temp.allocate(uint64_t(c.engineH) * uint64_t(eLine));
        if (p == nullptr)
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(c.engineH * eLine));
        return p;
    }
    return *slot;
}

/* The destinations of the image and, when the caller asks for it and the
 * strip has an infrared plane, of the infrared output (one byte per
 * pixel); false when memory runs out. */
bool prepareDestinations(ReadCall &c)
{
    const int64_t targetLine = int64_t(c.targetW) * c.outChannels;
    c.readInto = destination(c, c.o.pDst, c.engineLine, targetLine, c.engineMem, &c.allocatedForCaller);
    if (c.readInto == nullptr)
        return false;
    // When this second allocation fails, an image buffer already made for the caller is given back
    // by finish.
    if (c.o.pIRDst != nullptr && c.q.pIRSrc != nullptr) {
        c.irInto = destination(c, c.o.pIRDst, c.engineW, c.targetW, c.engineIRMem, &c.allocatedIRForCaller);
        if (c.irInto == nullptr)
            return false;
    }
    c.target.channels = c.outChannels;
    c.target.dst = c.readInto;
    // The read-back writes with the engine's line length, not the target's; placeOutputs changes
    // the layout afterwards. The width and height below let the read-back refuse a window larger
    // than the buffer was sized for.
    c.target.dstBytesPerLine = c.engineLine;
    c.target.dstWidth = int32_t(c.engineW);
    c.target.dstHeight = int32_t(c.engineH);
    c.target.irDst = c.irInto;
    c.target.irDstBytesPerLine = c.irInto != nullptr ? c.engineW : 0;
    return true;
}

// The read-back of the side's kept result into the destinations; its code.
int readBack(ReadCall &c)
{
    const lv::cdc::ReadImageRequest &q = c.q;
    // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
    if (q.lSrcChannelSeq < 0 || q.lSrcChannelSeq > 5 || q.lDstChannelSeq > 5 || q.lSrcWidth > INT32_MAX ||
        (q.lSrcBitsPerPixel == 24 && q.lSrcChannelSeq == 5) || q.lSrcHeight > INT32_MAX ||
        q.lSrcHeightReq > INT32_MAX || q.lIRSrcBytesPerLine > INT32_MAX) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcNotSupported;
    }
    // The checks above keep the sizes within 32 bits, so the narrowing casts below lose nothing.
    lv::cdc::SourceView view;
    view.stripRows = c.rows;
    view.lookAheadRows = c.reqRows;
    view.lookAheadLines = int32_t(q.lSrcHeightReq);
    view.bytesPerLine = q.lSrcBytesPerLine;
    view.width = int32_t(q.lSrcWidth);
    view.height = int32_t(q.lSrcHeight);
    view.channels = int32_t(q.lSrcBitsPerPixel / 8);
    view.sequence = int(q.lSrcChannelSeq);
    view.ir = q.pIRSrc;
    view.irLookAhead = q.pIRSrcReq;
    view.irBytesPerLine = q.pIRSrc != nullptr ? q.lIRSrcBytesPerLine : 0;
    cdcGetRGBChannelSequence(view.channels, unsigned(q.lSrcChannelSeq), view.order);
    // This order serves twice: the read-back writes its pixels with it, and placeOutputs hands it
    // to the placement so that the padding has the same layout.
    cdcGetRGBChannelSequence(c.outChannels, unsigned(q.lDstChannelSeq), c.target.order);
    return lv::cdc::LVReadCDCImage(c.side, view, &c.target);
}

/* Placement: centred across, top-aligned; nothing moves when the image
 * already sits in the caller's buffer at the target size. The infrared
 * output gets the same placement with its pad byte and no texture. False
 * when memory runs out. */
bool placeOutputs(ReadCall &c)
{
    const long targetW = c.targetW, targetH = c.targetH, engineW = c.engineW, engineH = c.engineH;
    const int outChannels = c.outChannels;
    const lv::cdc::ReadTarget &target = c.target;
    // The line length is compared as well as the size: a trimmed image can match the target's size
    // while its lines still lie further apart, and then they must be closed up. In the example of
    // 3000-byte lines and a width of 980, the placement packs them to 2940.
    const bool inPlace = c.readInto == *c.o.pDst && targetW == engineW && targetH == engineH &&
                         c.engineLine == int64_t(targetW) * outChannels;
    // With nothing delivered and no fixed size, the target is 0 by 0 and there is nothing to
    // place.
    if (targetW >= 1 && targetH >= 1 && !inPlace) {
        lv::cdc::Placement pl;
        pl.engine = c.readInto;
        pl.engineBpl = c.engineLine;
        pl.engineW = engineW;
        pl.engineH = engineH;
        pl.target = *c.o.pDst;
        pl.targetBpl = int64_t(targetW) * outChannels;
        pl.targetW = targetW;
        pl.targetH = targetH;
        pl.channels = outChannels;
        std::memcpy(pl.order, target.order, sizeof pl.order);
        // The pad is taken after the read-back, which may have replaced its first colour with the
        // document's.
        std::memcpy(pl.pad, target.fill, sizeof pl.pad);
        pl.texture = target.padTexture;
        if (!lv::cdc::placeCentred(pl, 1)) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(pl.targetBpl));
            return false;
        }
    }
    // One byte per pixel at the engine's first width, the line length prepareDestinations gave the
    // read-back. engineW cannot be used here, as it may have shrunk since: 3000 / 3 gives 1000,
    // not 980.
    const int64_t irEngineLine = c.engineLine / outChannels;
    // Without irWritten the infrared buffer holds no result, so nothing is rearranged.
    if (c.irInto != nullptr && target.irWritten && targetW >= 1 && targetH >= 1 &&
        !(c.irInto == *c.o.pIRDst && targetW == engineW && targetH == engineH && irEngineLine == targetW)) {
        lv::cdc::Placement pl;
        pl.engine = c.irInto;
        pl.engineBpl = irEngineLine;
        pl.engineW = engineW;
        pl.engineH = engineH;
        pl.target = *c.o.pIRDst;
        pl.targetBpl = targetW;
        pl.targetW = targetW;
        pl.targetH = targetH;
        pl.channels = 1;
        pl.pad[0] = target.irFill;
        if (!lv::cdc::placeCentred(pl, 1)) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(targetW));
            return false;
        }
    }
    return true;
}

} // namespace

long lv::cdc::readImage2D(int side, const uint8_t *const *pSrc, const uint8_t *const *pSrcReq,
                          const ReadImageRequest &request, const ReadImageOutputs &outputs)
{
    logReadCall(pSrc, pSrcReq, request, outputs);
    // This return goes round finish, which writes the status without testing the pointer.
    if (outputs.plStatus == nullptr)
        return ERR_BADVALUE;
    ReadCall c(side, request, outputs);
    c.rows = pSrc;
    c.reqRows = pSrcReq;
    if (long refused = 0; !checkRead(c, &refused))
        return refused;
    if (!prepareDestinations(c))
        return c.finish(ERR_LOWMEMORY, SS_LOWMEMORY, 0, 0, 0);
    const int rb = readBack(c);
    // After other negative codes the read-back may have returned before it set a size, so the
    // stored one is kept.
    if (rb >= 0 || rb == kCdcNoOutput) {
        c.engineW = c.target.width;
        c.engineH = c.target.height;
    }
    // A negative code never counts as filled, whatever size is at hand.
    const Outcome o = outcomeOf(rb, rb >= 0 && c.engineW >= 1 && c.engineH >= 1);
    if (o.emptySize)
        cdcSetLastOutputSize(side, 0, 0);
    else if (rb >= 0)
        cdcSetLastOutputSize(side, c.engineW, c.engineH);
    // A positive code must not reset the engine: its records hold the rows kept for the side's
    // next strip.
    if (!o.place) {
        if (rb <= 0)
            resetEngine();
        return c.finish(o.result, o.status, 0, 0, 0);
    }
    // Without a fixed size the target follows the delivered size, so the placement only closes up
    // the lines and adds no padding.
    if (!c.fixedSize) {
        c.targetW = c.engineW;
        c.targetH = c.engineH;
    }
    if (!placeOutputs(c))
        return c.finish(ERR_LOWMEMORY, SS_LOWMEMORY, 0, 0, 0);
    // The reset waits until the image has been placed, and is done for a code of 0 or below even
    // though the call goes on to report its result.
    if (rb <= 0)
        resetEngine();
    return c.finish(o.result, o.status, c.targetW, c.targetH, c.target.docType);
}

long lv::cdc::readImageFlat(int side, const uint8_t *pSrc, const uint8_t *pSrcReq, const ReadImageRequest &request,
                            const ReadImageOutputs &outputs)
{
    const ReadImageRequest &q = request;
    // The height and line length are checked here because the row table is built from them before
    // readImage2D makes its own checks.
    if (q.lSrcHeight < 1 || pSrc == nullptr || q.lSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        if (outputs.plStatus != nullptr)
            *outputs.plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    // The rows below the strip count only when both their number and their address are given; half
    // a pair is logged and dropped.
    const bool withReq = q.lSrcHeightReq >= 1 && pSrcReq != nullptr;
    if (!withReq && (q.lSrcHeightReq >= 1 || pSrcReq != nullptr))
        LVLOG(kLogError, "Warning!! Wrong bottom image, set null image.\n");
    // Row addresses of the strip and of the requested rows.
    WorkBuffer rowMem("ppSrc"), reqMem("ppSrcReq");
    auto rowsOf = [](WorkBuffer &mem, const uint8_t *base, long lines, long bpl) -> const uint8_t *const * {
        // A table whose byte size does not fit in 32 bits comes back null and is reported as low
        // memory. The tables belong to rowMem and reqMem, which live until readImage2D has
        // returned.
        auto *rows = reinterpret_cast<const uint8_t **>(mem.allocate(uint64_t(lines) * sizeof(const uint8_t *)));
        if (rows == nullptr) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
                  unsigned(uint64_t(lines) * sizeof(const uint8_t *)));
            return nullptr;
        }
        for (long y = 0; y < lines; ++y)
            rows[y] = base + y * bpl;
        return rows;
    };
    const uint8_t *const *rows = rowsOf(rowMem, pSrc, q.lSrcHeight, q.lSrcBytesPerLine);
    // The rows below the strip share the strip's line length; the request has no separate one for
    // them.
    const uint8_t *const *reqRows = withReq ? rowsOf(reqMem, pSrcReq, q.lSrcHeightReq, q.lSrcBytesPerLine) : nullptr;
    if (rows == nullptr || (withReq && reqRows == nullptr)) {
        if (outputs.plStatus != nullptr)
            *outputs.plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    // The caller's request is const, so the dropped rows are cleared in a copy, the infrared ones
    // with them.
    ReadImageRequest rowsRequest = q;
    rowsRequest.lSrcHeightReq = withReq ? q.lSrcHeightReq : 0;
    rowsRequest.pIRSrcReq = withReq ? q.pIRSrcReq : nullptr;
    return readImage2D(side, rows, reqRows, rowsRequest, outputs);
}

long cdcReadImage_2D(const uint8_t *const *pSrc, const uint8_t *const *pSrcReq,
                     const lv::cdc::ReadImageRequest &request, const lv::cdc::ReadImageOutputs &outputs)
{
    // The side is that of the last strip call. When both sides' strips have been run before
    // reading, the other side has to be named through readImage2D.
    return lv::cdc::readImage2D(lv::cdc::lastStripSide(), pSrc, pSrcReq, request, outputs);
}

long cdcReadImage(const uint8_t *pSrc, const uint8_t *pSrcReq, const lv::cdc::ReadImageRequest &request,
                  const lv::cdc::ReadImageOutputs &outputs)
{
    return lv::cdc::readImageFlat(lv::cdc::lastStripSide(), pSrc, pSrcReq, request, outputs);
}
