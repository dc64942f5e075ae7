// Shared parts of the whole-image facades: description checks, the
// destination image and the result table.
#include "cropdeskew/engine/image_facade.h"
#include "cropdeskew/engine/engine_state.h"

#include <cstring>
#include <new>
#include <vector>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cdc {

namespace {

// Carries a whole-image facade from description to result. checkDescription refuses what cannot be
// handled and yields the destination's depth, which DestinationImage::build needs to allocate or
// adopt a buffer and fill it with the cropped, reordered pixels. The facade then works on that
// buffer and turns the engine's code into a library result through facadeCodeOf. When a later step
// fails, release undoes the allocation.
constexpr uint32_t kLogError = 0x80000001;

FacadeCode refuse(long result, long status, const char *text = "Error!! Wrong parameters.")
{
    LVLOG(kLogError, "%s\n", text);
    return {result, status};
}

} // namespace

// A result of 0 means that the pair is not offered. A gray source goes only to order 0 and a
// colour source never does: 24 bits to order 4 gives 32, to order 0 gives 0.
long destinationBits(long srcBits, long dstSeq)
{
    if (srcBits == 8)
        return dstSeq == 0 ? 8 : 0;
    switch (dstSeq) {
    case 1:
    case 3: return 24;
    case 2:
    case 4:
    case 5: return 32;
    default: return 0;
    }
}

FacadeCode facadeCodeOf(int r)
{
    struct Row {
        int engine;
        long result, status;
    };
    static constexpr Row kTable[] = {
        {2, LV_OK, SS_ORIENTATIONUNKNOWN},     {102, LV_OK, SS_ORIENTATIONUNKNOWN},
        {-102, LV_OK, SS_ORIENTATIONUNKNOWN},  {-10, ERR_BADVALUE, SS_NULLPARAMETER},
        {-9, ERR_LOWMEMORY, SS_LOWMEMORY},     {-4, ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED},
        {-3, ERR_EXCEPTION, SS_PROCESSFAILED}, {-2, ERR_BADVALUE, SS_ILLEGALDATA},
    };
    for (const Row &row : kTable)
        if (row.engine == r)
            return {row.result, row.status};
    // Codes outside the table are judged by sign: 1 becomes plain success, -6 an unknown error
    // with illegal data as its status.
    return r < 0 ? FacadeCode{ERR_UNKNOWN, SS_ILLEGALDATA} : FacadeCode{LV_OK, SS_OK};
}

bool checkDescription(const ImageDescription &d, long *dstBits, FacadeCode *fail)
{
    if (d.srcBits != 8 && d.srcBits != 24 && d.srcBits != 32) {
        *fail = refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
        return false;
    }
    // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
    if (d.srcSeq < 0 || d.srcSeq > 5 || (d.srcBits == 24 && d.srcSeq == 5)) {
        *fail = refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
        return false;
    }
    if (d.width < 1 || d.height < 1 || d.srcBytesPerLine < (d.srcBits * d.width + 7) / 8 ||
        (d.checkResolution && (d.resX < 1 || d.resY < 1))) {
        *fail = refuse(ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    const long bits = destinationBits(d.srcBits, d.dstSeq);
    // The row length is tested before an unsupported order is refused, using the source's depth in
    // that case: 24 bits, width 100, order 9 and 200 bytes per line fails as a bad value, since
    // 200 is below 300.
    if (d.doSetDstBytesPerLine != 0 && d.setDstBytesPerLine < d.width * (bits != 0 ? bits : d.srcBits) / 8) {
        *fail = refuse(ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    if (bits == 0) {
        *fail = refuse(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED);
        return false;
    }
    *dstBits = bits;
    return true;
}

bool DestinationImage::build(uint8_t **pDst, const ImageDescription &d, long dstBits, long x, long y, long w, long h,
                             FacadeCode *fail)
{
    slot_ = pDst;
    channels_ = dstBits / 8;
    const long srcChannels = d.srcBits / 8;
    // Without a set length the rows are packed with no padding: 101 pixels of 3 bytes take 303
    // bytes.
    bpl_ = d.doSetDstBytesPerLine != 0 ? d.setDstBytesPerLine : w * channels_;
    const auto size = lv::checkedBufferSize(uint64_t(h), uint64_t(bpl_));
    if (!size) {
        *fail = refuse(ERR_LOWMEMORY, SS_LOWMEMORY, "Error!! - Memory allocated.");
        return false;
    }
    // A buffer the caller brings must hold h * bpl_ bytes; its size is not known here.
    if (*pDst == nullptr) {
        *pDst = static_cast<uint8_t *>(AllocateMemory(nullptr, *size, 0));
        if (*pDst == nullptr) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(*size));
            *fail = {ERR_LOWMEMORY, SS_LOWMEMORY};
            return false;
        }
        allocated_ = true;
    }
    dst_ = *pDst;
    auto srcRow = [&](long r) {
        const uint8_t *base = d.rows != nullptr ? d.rows[y + r] : d.src + (y + r) * d.srcBytesPerLine;
        return base + x * srcChannels;
    };
    const bool sameFormat = d.srcBits == dstBits && (d.srcBits == 8 || d.srcSeq == d.dstSeq);
    // A row table rules the shortcut out, since a matching first row says nothing about where the
    // others lie.
    if (dst_ == srcRow(0) && sameFormat && bpl_ == d.srcBytesPerLine && d.rows == nullptr)
        return true; // already in place
    // A destination that shares memory with the source reads a copy of it.
    bool overlaps = false;
    for (long r = 0; r < h && !overlaps; ++r) {
        const uint8_t *s = srcRow(r);
        // Two half-open ranges meet when each begins before the other ends. Without the copy,
        // widening 3-byte pixels to 4 in place would overwrite the second source pixel while
        // writing the first.
        overlaps = dst_ < s + w * srcChannels && s < dst_ + *size;
    }
    std::vector<uint8_t> copy;
    const long copyBpl = w * srcChannels;
    if (overlaps) {
        try {
            copy.resize(size_t(h) * size_t(copyBpl));
        } catch (const std::bad_alloc &) {
            release();
            *fail = refuse(ERR_LOWMEMORY, SS_LOWMEMORY, "Error!! - Memory allocated.");
            return false;
        }
        for (long r = 0; r < h; ++r)
            std::memcpy(&copy[size_t(r * copyBpl)], srcRow(r), size_t(copyBpl));
    }
    auto row = [&](long r) { return overlaps ? &copy[size_t(r * copyBpl)] : srcRow(r); };
    if (sameFormat) {
        for (long r = 0; r < h; ++r)
            if (dst_ + r * bpl_ != row(r))
                std::memcpy(dst_ + r * bpl_, row(r), size_t(w * channels_));
        return true;
    }
    int so[4] = {0, 0, 0, 0}, dof[4] = {0, 0, 0, 0};
    if (cdcGetRGBChannelSequence(int(srcChannels), unsigned(d.srcSeq), so) != 1 ||
        cdcGetRGBChannelSequence(int(channels_), unsigned(d.dstSeq), dof) != 1) {
        release();
        *fail = refuse(ERR_BADVALUE, SS_ILLEGALDATA);
        return false;
    }
    // Orders 2 and 4 name a fourth byte that a three-byte pixel lacks: it
    // is 0 then, never the next pixel's first byte.
    const bool fourth = srcChannels == 4;
    for (long r = 0; r < h; ++r) {
        const uint8_t *s = row(r);
        uint8_t *o = dst_ + r * bpl_;
        for (long i = 0; i < w; ++i, s += srcChannels, o += channels_) {
            // The fourth byte has to be written first. In a three-byte destination its position is
            // 0, the place of red in order 1 and of blue in order 3, and the colour written
            // afterwards replaces it. Written last, it would wipe that colour.
            o[dof[3]] = fourth ? s[so[3]] : 0;
            o[dof[0]] = s[so[0]];
            o[dof[1]] = s[so[1]];
            o[dof[2]] = s[so[2]];
        }
    }
    return true;
}

// Frees only what build allocated and nulls the caller's slot, so no freed pointer is left there.
// A second call finds nothing to free.
void DestinationImage::release()
{
    if (allocated_ && slot_ != nullptr) {
        LVLOG(0x80000009, "In: Free memory-pDst[0]=%p\n", static_cast<void *>(*slot_));
        FreeMemory(*slot_);
        *slot_ = nullptr;
        allocated_ = false;
    }
    dst_ = nullptr;
}

} // namespace lv::cdc
