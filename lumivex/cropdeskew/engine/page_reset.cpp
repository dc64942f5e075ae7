// The page reset: the strip handed through in the destination's channel
// order, the side's next-strip rows dropped, the strip's data freed.
#include "cropdeskew/engine/page_reset.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/top_extension.h"
#include "cropdeskew/engine/engine_state.h"
#include "cropdeskew/engine/info_records.h"
#include "cropdeskew/engine/side_records.h"
#include "frame/logger.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;

// Pixels of the strip in another channel order, from the last row up and
// the last pixel leftwards, each pixel read whole before it is written, so
// that the destination may be the source itself.
void reorder(const uint8_t *const *rows, int32_t width, int32_t height, int srcCh, const int *so, uint8_t *dst,
             int32_t dstBpl, int dstCh, const int *dOrder)
{
    for (int32_t y = height - 1; y >= 0; --y) {
        const uint8_t *s = rows[y];
        uint8_t *d = dst + int64_t(y) * dstBpl;
        for (int32_t x = width - 1; x >= 0; --x) {
            const uint8_t *p = s + int64_t(x) * srcCh;
            const uint8_t r = p[so[0]], g = p[so[1]], b = p[so[2]];
            const uint8_t fourth = so[3] < srcCh ? p[so[3]] : 0;
            uint8_t *q = d + int64_t(x) * dstCh;
            // The fourth byte first: in a 3-byte pixel its place is one of
            // R, G and B, which are written after it.
            if (dOrder[3] < dstCh)
                q[dOrder[3]] = fourth;
            q[dOrder[0]] = r;
            q[dOrder[1]] = g;
            q[dOrder[2]] = b;
        }
    }
}

} // namespace

int32_t cdcResetCDCPage_2D(const uint8_t *const *ppSrc, uint8_t *pDst, const lv::cdc::PageResetLayout &layout,
                           const lv::cdc::PageResetInfrared &ir)
{
    const int nBits = layout.nBits, nChannels = layout.nChannels;
    const int lSrcChannelSeq = layout.lSrcChannelSeq, lDstChannelSeq = layout.lDstChannelSeq;
    const int32_t lSrcWidth = layout.lSrcWidth, lSrcHeight = layout.lSrcHeight;
    const int32_t lSrcBytesPerLine = layout.lSrcBytesPerLine, lDstBytesPerLine = layout.lDstBytesPerLine;
    const uint8_t *pIRSrc = ir.pIRSrc;
    uint8_t *pIRDst = ir.pIRDst;
    const int32_t lIRSrcBytesPerLine = ir.lIRSrcBytesPerLine, lIRDstBytesPerLine = ir.lIRDstBytesPerLine;
    const bool rows = lSrcWidth >= 1 && ppSrc != nullptr && lSrcBytesPerLine >= 1 && lSrcHeight >= 1;
    const int32_t height = rows ? lSrcHeight : 0;
    const auto wrong = [](int32_t code) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return code;
    };
    if (lDstBytesPerLine <= 0 || pDst == nullptr)
        return wrong(lv::cdc::kCdcBadValue);
    if (nBits != 8)
        return wrong(lv::cdc::kCdcNotSupported);
    if (nChannels != 1 && nChannels != 3 && nChannels != 4)
        return wrong(lv::cdc::kCdcBadValue);
    if ((pIRDst != nullptr) != (lIRDstBytesPerLine > 0))
        return wrong(lv::cdc::kCdcBadValue);
    if (pIRDst != nullptr && (lIRSrcBytesPerLine <= 0 || pIRSrc == nullptr))
        return wrong(lv::cdc::kCdcBadValue);
    // Order 5 keeps blue in a fourth byte: three-byte pixels cannot hold it.
    if (lSrcChannelSeq < 0 || lSrcChannelSeq > 5 || (nChannels == 3 && lSrcChannelSeq == 5))
        return wrong(lv::cdc::kCdcNotSupported);

    std::lock_guard<std::mutex> hold(lv::cdc::sideRecordsLock());
    CDCRecordSet &rs = lv::cdc::selectedRecords();
    const int side = rs.in.nIsRearSide != 0 ? 1 : 0;
    lv::cdc::SideRecord &rec = lv::cdc::sideRecord(side);
    if (!rec.readPending) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return lv::cdc::kCdcWrongProcedure;
    }
    rec.readPending = false;
    // Nothing of this page follows on the side.
    cdcSetTopImageNext(&rs.in, nullptr, 0, 0, nullptr, 0);

    if (lSrcChannelSeq == lDstChannelSeq || nChannels == 1) {
        // A line's pixels, no more: a row may start at the region's offset
        // within the caller's line, so a whole stride from it runs past the
        // line (and past the page on its last row).
        const size_t n = size_t(std::min<int64_t>({lSrcBytesPerLine, lDstBytesPerLine, int64_t(lSrcWidth) * nChannels}));
        for (int32_t y = 0; y < height; ++y)
            if (ppSrc[y] != pDst + int64_t(y) * lDstBytesPerLine)
                std::memmove(pDst + int64_t(y) * lDstBytesPerLine, ppSrc[y], n);
    } else {
        int dstCh = 0;
        if (lDstChannelSeq == 2 || lDstChannelSeq == 4 || lDstChannelSeq == 5)
            dstCh = 4;
        else if (lDstChannelSeq == 1 || lDstChannelSeq == 3)
            dstCh = 3;
        else
            return wrong(lv::cdc::kCdcNotSupported);
        int so[4] = {0, 0, 0, 0}, dOrder[4] = {0, 0, 0, 0};
        if (const int r = cdcGetRGBChannelSequence(nChannels, unsigned(lSrcChannelSeq), so); r != 1)
            return r;
        if (const int r = cdcGetRGBChannelSequence(dstCh, unsigned(lDstChannelSeq), dOrder); r != 1)
            return r;
        // A destination line must hold its pixels.
        if (rows && int64_t(lDstBytesPerLine) < int64_t(lSrcWidth) * dstCh)
            return wrong(lv::cdc::kCdcBadValue);
        if (rows && int64_t(lSrcBytesPerLine) < int64_t(lSrcWidth) * nChannels)
            return wrong(lv::cdc::kCdcBadValue);
        reorder(ppSrc, rows ? lSrcWidth : 0, height, nChannels, so, pDst, lDstBytesPerLine, dstCh, dOrder);
    }
    if (pIRSrc != nullptr && pIRDst != nullptr && lIRSrcBytesPerLine > 0 && lIRDstBytesPerLine > 0) {
        const size_t n = size_t(std::min(lIRSrcBytesPerLine, lIRDstBytesPerLine));
        for (int32_t y = 0; y < height; ++y)
            std::memmove(pIRDst + int64_t(y) * lIRDstBytesPerLine, pIRSrc + int64_t(y) * lIRSrcBytesPerLine, n);
    }
    cdcDeleteInputInfo(&rs.in);
    cdcDeleteCDCInfo(&rs.info);
    cdcDeleteDocInfo(&rs.doc);
    cdcDeleteOutputInfo(&rs.out);
    return lv::cdc::kCdcDone;
}

int32_t cdcResetCDCPage(const uint8_t *pSrc, uint8_t *pDst, const lv::cdc::PageResetLayout &layout,
                        const lv::cdc::PageResetInfrared &ir)
{
    const int32_t lSrcHeight = layout.lSrcHeight, lSrcBytesPerLine = layout.lSrcBytesPerLine;
    if (lSrcHeight <= 0 || pSrc == nullptr || lSrcBytesPerLine <= 0) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    std::vector<const uint8_t *> rows;
    try {
        rows.resize(size_t(lSrcHeight));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              unsigned(size_t(lSrcHeight) * sizeof(const uint8_t *)));
        return lv::cdc::kCdcLowMemory;
    }
    for (int32_t y = 0; y < lSrcHeight; ++y)
        rows[size_t(y)] = pSrc + int64_t(y) * lSrcBytesPerLine;
    return cdcResetCDCPage_2D(rows.data(), pDst, layout, ir);
}
