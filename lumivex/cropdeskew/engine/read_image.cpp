// The read facade: checks, destination, read-back, centred placement.
#include "cropdeskew/engine/read_image.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "cropdeskew/detection/private_random.h"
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
    for (int i = 0; i < 288; ++i)
        t[size_t(i)] = uint8_t(std::clamp(i - 16, 0, 255));
    return t;
}();

// A working buffer of the library's own allocator, given back on every way
// out with its log line.
class WorkBuffer {
public:
    explicit WorkBuffer(const char *name) : name_(name) {}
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
    static constexpr Row kFailures[] = {
        {-2, ERR_BADVALUE, SS_ILLEGALDATA},          {-3, ERR_EXCEPTION, SS_PROCESSFAILED},
        {-4, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED}, {-9, ERR_LOWMEMORY, SS_LOWMEMORY},
        {-10, ERR_BADVALUE, SS_NULLPARAMETER},
    };
    if (rb == 102 || rb == -102)
        return engineFilled ? Outcome{} : Outcome{ERR_FAIL, SS_PROCESSFAILED, false, true};
    if (rb == 2)
        return {LV_OK, SS_ORIENTATIONUNKNOWN, true, false};
    if (rb >= 0)
        return {};
    for (const Row &row : kFailures)
        if (row.readBack == rb)
            return {row.result, row.status, false, false};
    return {ERR_UNKNOWN, SS_ILLEGALDATA, false, true};
}

} // namespace

bool lv::cdc::placeCentred(const Placement &p, uint32_t seed)
{
    const int ch = p.channels;
    uint8_t padPixel[4] = {0, 0, 0, 0};
    if (ch == 1)
        padPixel[0] = p.pad[0];
    else
        for (int k = 0; k < 3; ++k)
            padPixel[p.order[k]] = p.pad[k];
    const long copyW = std::min(p.engineW, p.targetW);
    const long crop = p.engineW > p.targetW ? (p.engineW - p.targetW) / 2 : 0;
    const long shift = p.targetW > p.engineW ? (p.targetW - p.engineW) / 2 : 0;
    const size_t targetLine = size_t(p.targetW) * size_t(ch), copyBytes = size_t(copyW) * size_t(ch);
    WorkBuffer padMem("pPadMem"), scratchMem("pnRGBMem");
    uint8_t *padLine = padMem.allocate(targetLine);
    uint8_t *scratch = scratchMem.allocate(copyBytes);
    if (padLine == nullptr || scratch == nullptr)
        return false;
    for (size_t i = 0; i < targetLine; i += size_t(ch))
        std::memcpy(padLine + i, padPixel, size_t(ch));

    // Each engine line goes through the scratch line, so an image that sits
    // at the start of the target buffer is rearranged in place.
    auto placeLine = [&](long y) {
        uint8_t *out = p.target + y * p.targetBpl;
        if (y >= p.engineH) {
            std::memcpy(out, padLine, targetLine);
            return;
        }
        std::memcpy(scratch, p.engine + y * p.engineBpl + crop * ch, copyBytes);
        std::memcpy(out, padLine, size_t(shift * ch));
        std::memcpy(out + shift * ch, scratch, copyBytes);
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

    if (!p.texture)
        return true;
    lv::cdc::PrivateRandom random(seed);
    const int colours = ch == 1 ? 1 : 3;
    auto noise = [&](uint8_t *px, long count) {
        for (long i = 0; i < count; ++i, px += ch)
            for (int k = 0; k < colours; ++k) {
                uint8_t &b = px[ch == 1 ? 0 : p.order[k]];
                b = kClamp[size_t(b + random.next() % 13 - 6 + 16)];
            }
    };
    for (long y = 0; y < p.targetH; ++y) {
        uint8_t *out = p.target + y * p.targetBpl;
        if (y >= p.engineH) {
            noise(out, p.targetW);
        } else {
            noise(out, shift);
            noise(out + (shift + copyW) * ch, p.targetW - shift - copyW);
        }
    }
    return true;
}

long lv::cdc::readImage2D(int side, const uint8_t *const *pSrc, const uint8_t *const *pSrcReq, uint8_t **pDst,
                          long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                          long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution,
                          long lYResolution, const uint8_t *pIRSrc, const uint8_t *pIRSrcReq, uint8_t **pIRDst,
                          long lIRSrcBytesPerLine, int nDoFixedSizeCrop, long *plDetectedDocType, long *plDstWidth,
                          long *plDstHeight, long *plStatus)
{
    LVLOG(kLogEntry, "In: pSrc=%p\n", static_cast<const void *>(pSrc));
    LVLOG(kLogEntry, "In: pSrcReq=%p\n", static_cast<const void *>(pSrcReq));
    LVLOG(kLogEntry, "In: pDst=%p\n", static_cast<void *>(pDst));
    LVLOG(kLogEntry, "In: lSrcBitsPerPixel=%ld\n", lSrcBitsPerPixel);
    LVLOG(kLogEntry, "In: lSrcChannelSeq=%ld\n", lSrcChannelSeq);
    LVLOG(kLogEntry, "In: lDstChannelSeq=%ld\n", lDstChannelSeq);
    LVLOG(kLogEntry, "In: lSrcWidth=%ld\n", lSrcWidth);
    LVLOG(kLogEntry, "In: lSrcHeight=%ld\n", lSrcHeight);
    LVLOG(kLogEntry, "In: lSrcHeightReq=%ld\n", lSrcHeightReq);
    LVLOG(kLogEntry, "In: lSrcBytesPerLine=%ld\n", lSrcBytesPerLine);
    LVLOG(kLogEntry, "In: lXResolution=%ld\n", lXResolution);
    LVLOG(kLogEntry, "In: lYResolution=%ld\n", lYResolution);
    LVLOG(kLogEntry, "In: pIRSrc=%p\n", static_cast<const void *>(pIRSrc));
    LVLOG(kLogEntry, "In: pIRSrcReq=%p\n", static_cast<const void *>(pIRSrcReq));
    LVLOG(kLogEntry, "In: pIRDst=%p\n", static_cast<void *>(pIRDst));
    LVLOG(kLogEntry, "In: lIRSrcBytesPerLine=%ld\n", lIRSrcBytesPerLine);
    LVLOG(kLogEntry, "In: nDoFixedSizeCrop=%d\n", nDoFixedSizeCrop);
    LVLOG(kLogEntry, "In: plDetectedDocType=%p\n", static_cast<void *>(plDetectedDocType));
    LVLOG(kLogEntry, "In: plDstWidth=%p\n", static_cast<void *>(plDstWidth));
    LVLOG(kLogEntry, "In: plDstHeight=%p\n", static_cast<void *>(plDstHeight));
    LVLOG(kLogEntry, "In: plStatus=%p\n", static_cast<void *>(plStatus));
    if (plStatus == nullptr)
        return ERR_BADVALUE;

    bool allocatedForCaller = false, allocatedIRForCaller = false;
    auto finish = [&](long result, long status, long width, long height, long docType) {
        if (result != LV_OK && allocatedForCaller) {
            LVLOG(kLogFree, "In: Free memory-*pDst=%p\n", static_cast<void *>(*pDst));
            FreeMemory(*pDst);
            *pDst = nullptr;
        }
        if (result != LV_OK && allocatedIRForCaller) {
            LVLOG(kLogFree, "In: Free memory-*pIRDst=%p\n", static_cast<void *>(*pIRDst));
            FreeMemory(*pIRDst);
            *pIRDst = nullptr;
        }
        if (plDetectedDocType != nullptr)
            *plDetectedDocType = docType;
        if (plDstWidth != nullptr)
            *plDstWidth = width;
        if (plDstHeight != nullptr)
            *plDstHeight = height;
        *plStatus = status;
        cdcSetSwitchBgMode(0);
        cdcSetPageMode(0);
        LVLOG(kLogEntry, "Out: *pDst=%p\n", pDst != nullptr ? static_cast<void *>(*pDst) : nullptr);
        LVLOG(kLogEntry, "Out: *pIRDst=%p\n", pIRDst != nullptr ? static_cast<void *>(*pIRDst) : nullptr);
        LVLOG(kLogEntry, "Out: *plDetectedDocType=%d\n", int(docType));
        LVLOG(kLogEntry, "Out: *plDstWidth=%d\n", int(width));
        LVLOG(kLogEntry, "Out: *plDstHeight=%d\n", int(height));
        LVLOG(kLogEntry, "Out: *plStatus=%d\n", int(status));
        LVLOG(kLogEntry, "MSGOut: %d\n", int(result));
        return result;
    };
    // A failed check before the read-back; all but the output format (and
    // memory) reset the engine.
    auto refuse = [&](long result, long status, bool reset, const char *text) {
        LVLOG(kLogError, "%s\n", text);
        if (reset)
            resetEngine();
        return finish(result, status, 0, 0, 0);
    };
    constexpr const char *kWrong = "Error!! Wrong parameters.";

    long engineW = 0, engineH = 0;
    cdcGetLastOutputSize(side, &engineW, &engineH);
    if (engineW < 1 || engineH < 1)
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true, kWrong);
    if (pDst == nullptr || pSrc == nullptr || plDstHeight == nullptr || plDstWidth == nullptr)
        return refuse(ERR_BADVALUE, SS_NULLPARAMETER, true, kWrong);
    if (lSrcBitsPerPixel != 8 && lSrcBitsPerPixel != 24 && lSrcBitsPerPixel != 32)
        return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, true, kWrong);
    if (lSrcHeight < 1 || lSrcWidth < 1 || lXResolution < 1 || lYResolution < 1 ||
        lSrcBytesPerLine < (lSrcBitsPerPixel * lSrcWidth + 7) / 8)
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true, kWrong);
    if ((lIRSrcBytesPerLine >= lSrcWidth && pIRSrc == nullptr) || (lIRSrcBytesPerLine < lSrcWidth && pIRSrc != nullptr))
        return refuse(ERR_BADVALUE, SS_ILLEGALDATA, true, "Error!! Wrong parameters - Bad pIRSrc.");
    if (lSrcHeightReq < 1 || pSrcReq == nullptr) {
        lSrcHeightReq = 0;
        pSrcReq = nullptr;
        pIRSrcReq = nullptr;
    }
    long targetW = engineW, targetH = engineH;
    const bool fixedSize = nDoFixedSizeCrop != 0;
    if (fixedSize) {
        targetW = *plDstWidth;
        targetH = *plDstHeight;
        LVLOG(kLogEntry, "In: FixedSizeCrop: nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
              nDoFixedSizeCrop, int(targetW), int(targetH));
        if (targetW < 1 || targetH < 1) {
            LVLOG(kLogError, "Error!! Wrong parameters. nDoFixedSizeCrop=%d, plDstWidth[0]=%d, plDstHeight[0]=%d\n",
                  nDoFixedSizeCrop, int(targetW), int(targetH));
            resetEngine();
            return finish(ERR_BADVALUE, SS_ILLEGALDATA, 0, 0, 0);
        }
    }
    // Output format: a colour source read with order 0 gives its luminance.
    const long outBits =
        lSrcBitsPerPixel != 8 && lDstChannelSeq == 0 ? 8 : lv::cdc::destinationBits(lSrcBitsPerPixel, lDstChannelSeq);
    if (outBits == 0)
        return refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, false, kWrong);
    const int outChannels = int(outBits / 8);
    const int64_t engineLine = int64_t(engineW) * outChannels, targetLine = int64_t(targetW) * outChannels;

    // The destination the read-back renders into: the caller's buffer (one
    // allocated here when the caller gave none), or an engine-size buffer
    // when the caller's is smaller than the engine's image. The infrared
    // output (one byte per pixel) is handled the same way, when the caller
    // asks for it and the strip has an infrared plane.
    WorkBuffer engineMem("pCDCDst"), engineIRMem("pCDCIRDst");
    const auto destination = [&](uint8_t **slot, int64_t eLine, int64_t tLine, WorkBuffer &temp, bool *allocated) {
        if (*slot == nullptr) {
            const auto size =
                lv::checkedBufferSize(uint64_t(std::max(engineH, targetH)), uint64_t(std::max(eLine, tLine)));
            if (size)
                *slot = static_cast<uint8_t *>(AllocateMemory(nullptr, *size, 0));
            if (*slot == nullptr) {
                LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", size ? unsigned(*size) : 0u);
                return static_cast<uint8_t *>(nullptr);
            }
            *allocated = true;
            return *slot;
        }
        if (targetW < engineW || targetH < engineH) {
            uint8_t *p = temp.allocate(uint64_t(engineH) * uint64_t(eLine));
            if (p == nullptr)
                LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(engineH * eLine));
            return p;
        }
        return *slot;
    };
    uint8_t *readInto = destination(pDst, engineLine, targetLine, engineMem, &allocatedForCaller);
    if (readInto == nullptr)
        return finish(ERR_LOWMEMORY, SS_LOWMEMORY, 0, 0, 0);
    const bool irWanted = pIRDst != nullptr && pIRSrc != nullptr;
    uint8_t *irInto = nullptr;
    if (irWanted) {
        irInto = destination(pIRDst, engineW, targetW, engineIRMem, &allocatedIRForCaller);
        if (irInto == nullptr)
            return finish(ERR_LOWMEMORY, SS_LOWMEMORY, 0, 0, 0);
    }
    lv::cdc::ReadTarget target;
    target.channels = outChannels;
    target.dst = readInto;
    target.dstBytesPerLine = engineLine;
    target.dstWidth = int32_t(engineW);
    target.dstHeight = int32_t(engineH);
    target.irDst = irInto;
    target.irDstBytesPerLine = irInto != nullptr ? engineW : 0;
    int rb = -4;
    if (lSrcChannelSeq < 0 || lSrcChannelSeq > 5 || lDstChannelSeq > 5 || lSrcWidth > INT32_MAX ||
        lSrcHeight > INT32_MAX || lSrcHeightReq > INT32_MAX || lIRSrcBytesPerLine > INT32_MAX) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
    } else {
        lv::cdc::SourceView view;
        view.stripRows = pSrc;
        view.lookAheadRows = pSrcReq;
        view.lookAheadLines = int32_t(lSrcHeightReq);
        view.bytesPerLine = lSrcBytesPerLine;
        view.width = int32_t(lSrcWidth);
        view.height = int32_t(lSrcHeight);
        view.channels = int32_t(lSrcBitsPerPixel / 8);
        view.sequence = int(lSrcChannelSeq);
        view.ir = pIRSrc;
        view.irLookAhead = pIRSrcReq;
        view.irBytesPerLine = pIRSrc != nullptr ? lIRSrcBytesPerLine : 0;
        cdcGetRGBChannelSequence(view.channels, unsigned(lSrcChannelSeq), view.order);
        cdcGetRGBChannelSequence(outChannels, unsigned(lDstChannelSeq), target.order);
        rb = lv::cdc::LVReadCDCImage(side, view, &target);
    }
    if (rb >= 0 || rb == -102) {
        engineW = target.width;
        engineH = target.height;
    }
    const Outcome o = outcomeOf(rb, rb >= 0 && engineW >= 1 && engineH >= 1);
    if (o.emptySize)
        cdcSetLastOutputSize(side, 0, 0);
    else if (rb >= 0)
        cdcSetLastOutputSize(side, engineW, engineH);
    if (!o.place) {
        if (rb <= 0)
            resetEngine();
        return finish(o.result, o.status, 0, 0, 0);
    }

    // Placement: centred across, top-aligned; nothing moves when the image
    // already sits in the caller's buffer at the target size.
    if (!fixedSize) {
        targetW = engineW;
        targetH = engineH;
    }
    const bool inPlace =
        readInto == *pDst && targetW == engineW && targetH == engineH && engineLine == int64_t(targetW) * outChannels;
    if (targetW >= 1 && targetH >= 1 && !inPlace) {
        lv::cdc::Placement pl;
        pl.engine = readInto;
        pl.engineBpl = engineLine;
        pl.engineW = engineW;
        pl.engineH = engineH;
        pl.target = *pDst;
        pl.targetBpl = int64_t(targetW) * outChannels;
        pl.targetW = targetW;
        pl.targetH = targetH;
        pl.channels = outChannels;
        std::memcpy(pl.order, target.order, sizeof pl.order);
        std::memcpy(pl.pad, target.fill, sizeof pl.pad);
        pl.texture = target.padTexture;
        if (!lv::cdc::placeCentred(pl, 1)) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(pl.targetBpl));
            return finish(ERR_LOWMEMORY, SS_LOWMEMORY, 0, 0, 0);
        }
    }
    // The infrared output: the same placement with its pad byte, no texture.
    const int64_t irEngineLine = engineLine / outChannels;
    if (irInto != nullptr && target.irWritten && targetW >= 1 && targetH >= 1 &&
        !(irInto == *pIRDst && targetW == engineW && targetH == engineH && irEngineLine == targetW)) {
        lv::cdc::Placement pl;
        pl.engine = irInto;
        pl.engineBpl = irEngineLine;
        pl.engineW = engineW;
        pl.engineH = engineH;
        pl.target = *pIRDst;
        pl.targetBpl = targetW;
        pl.targetW = targetW;
        pl.targetH = targetH;
        pl.channels = 1;
        pl.pad[0] = target.irFill;
        if (!lv::cdc::placeCentred(pl, 1)) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(targetW));
            return finish(ERR_LOWMEMORY, SS_LOWMEMORY, 0, 0, 0);
        }
    }
    if (rb <= 0)
        resetEngine();
    return finish(o.result, o.status, targetW, targetH, target.docType);
}

long lv::cdc::readImageFlat(int side, const uint8_t *pSrc, const uint8_t *pSrcReq, uint8_t **pDst,
                            long lSrcBitsPerPixel, long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth,
                            long lSrcHeight, long lSrcHeightReq, long lSrcBytesPerLine, long lXResolution,
                            long lYResolution, const uint8_t *pIRSrc, const uint8_t *pIRSrcReq, uint8_t **pIRDst,
                            long lIRSrcBytesPerLine, int nDoFixedSizeCrop, long *plDetectedDocType, long *plDstWidth,
                            long *plDstHeight, long *plStatus)
{
    if (lSrcHeight < 1 || pSrc == nullptr || lSrcBytesPerLine < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        if (plStatus != nullptr)
            *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    const bool withReq = lSrcHeightReq >= 1 && pSrcReq != nullptr;
    if (!withReq && (lSrcHeightReq >= 1 || pSrcReq != nullptr))
        LVLOG(kLogError, "Warning!! Wrong bottom image, set null image.\n");
    // Row addresses of the strip and of the requested rows.
    WorkBuffer rowMem("ppSrc"), reqMem("ppSrcReq");
    auto rowsOf = [](WorkBuffer &mem, const uint8_t *base, long lines, long bpl) -> const uint8_t *const * {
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
    const uint8_t *const *rows = rowsOf(rowMem, pSrc, lSrcHeight, lSrcBytesPerLine);
    const uint8_t *const *reqRows = withReq ? rowsOf(reqMem, pSrcReq, lSrcHeightReq, lSrcBytesPerLine) : nullptr;
    if (rows == nullptr || (withReq && reqRows == nullptr)) {
        if (plStatus != nullptr)
            *plStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    return readImage2D(side, rows, reqRows, pDst, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                       lSrcHeight, withReq ? lSrcHeightReq : 0, lSrcBytesPerLine, lXResolution, lYResolution, pIRSrc,
                       withReq ? pIRSrcReq : nullptr, pIRDst, lIRSrcBytesPerLine, nDoFixedSizeCrop, plDetectedDocType,
                       plDstWidth, plDstHeight, plStatus);
}

long cdcReadImage_2D(const uint8_t *const *pSrc, const uint8_t *const *pSrcReq, uint8_t **pDst, long lSrcBitsPerPixel,
                     long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                     long lSrcBytesPerLine, long lXResolution, long lYResolution, const uint8_t *pIRSrc,
                     const uint8_t *pIRSrcReq, uint8_t **pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                     long *plDetectedDocType, long *plDstWidth, long *plDstHeight, long *plStatus)
{
    return lv::cdc::readImage2D(lv::cdc::lastStripSide(), pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq,
                                lDstChannelSeq, lSrcWidth, lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution,
                                lYResolution, pIRSrc, pIRSrcReq, pIRDst, lIRSrcBytesPerLine, nDoFixedSizeCrop,
                                plDetectedDocType, plDstWidth, plDstHeight, plStatus);
}

long cdcReadImage(const uint8_t *pSrc, const uint8_t *pSrcReq, uint8_t **pDst, long lSrcBitsPerPixel,
                  long lSrcChannelSeq, long lDstChannelSeq, long lSrcWidth, long lSrcHeight, long lSrcHeightReq,
                  long lSrcBytesPerLine, long lXResolution, long lYResolution, const uint8_t *pIRSrc,
                  const uint8_t *pIRSrcReq, uint8_t **pIRDst, long lIRSrcBytesPerLine, int nDoFixedSizeCrop,
                  long *plDetectedDocType, long *plDstWidth, long *plDstHeight, long *plStatus)
{
    return lv::cdc::readImageFlat(lv::cdc::lastStripSide(), pSrc, pSrcReq, pDst, lSrcBitsPerPixel, lSrcChannelSeq,
                                  lDstChannelSeq, lSrcWidth, lSrcHeight, lSrcHeightReq, lSrcBytesPerLine, lXResolution,
                                  lYResolution, pIRSrc, pIRSrcReq, pIRDst, lIRSrcBytesPerLine, nDoFixedSizeCrop,
                                  plDetectedDocType, plDstWidth, plDstHeight, plStatus);
}
