// The page reset: the strip handed through in the destination's channel
// order, the side's next-strip rows dropped, the strip's data freed.
#include "cropdeskew/engine/page_reset.h"

#include <algorithm>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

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

int32_t cdcResetCDCPage_2D(const uint8_t *const *ppSrc, uint8_t *pDst, int nBits, int nChannels, int lSrcChannelSeq,
                           int lDstChannelSeq, int32_t lSrcWidth, int32_t lSrcHeight, int32_t lSrcBytesPerLine,
                           int32_t lDstBytesPerLine, const uint8_t *pIRSrc, uint8_t *pIRDst, int32_t lIRSrcBytesPerLine,
                           int32_t lIRDstBytesPerLine)
{
    const bool rows = lSrcWidth >= 1 && ppSrc != nullptr && lSrcBytesPerLine >= 1 && lSrcHeight >= 1;
    const int32_t height = rows ? lSrcHeight : 0;
    const auto wrong = [](int32_t code) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return code;
    };
    if (lDstBytesPerLine <= 0 || pDst == nullptr)
        return wrong(-2);
    if (nBits != 8)
        return wrong(-4);
    if (nChannels != 1 && nChannels != 3 && nChannels != 4)
        return wrong(-2);
    if ((pIRDst != nullptr) != (lIRDstBytesPerLine > 0))
        return wrong(-2);
    if (pIRDst != nullptr && (lIRSrcBytesPerLine <= 0 || pIRSrc == nullptr))
        return wrong(-2);
    if (lSrcChannelSeq < 0 || lSrcChannelSeq > 5)
        return wrong(-4);

    std::lock_guard<std::mutex> hold(lv::cdc::sideRecordsLock());
    CDCRecordSet &rs = lv::cdc::selectedRecords();
    const int side = rs.in.nIsRearSide != 0 ? 1 : 0;
    lv::cdc::SideRecord &rec = lv::cdc::sideRecord(side);
    if (!rec.readPending) {
        LVLOG(kLogError, "Error!! Wrong calling procedure.\n");
        return -6;
    }
    rec.readPending = false;
    // Nothing of this page follows on the side.
    cdcSetTopImageNext(&rs.in, nullptr, 0, 0, nullptr, 0);

    if (lSrcChannelSeq == lDstChannelSeq || nChannels == 1) {
        const size_t n = size_t(std::min(lSrcBytesPerLine, lDstBytesPerLine));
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
            return wrong(-4);
        int so[4] = {0, 0, 0, 0}, dOrder[4] = {0, 0, 0, 0};
        if (const int r = cdcGetRGBChannelSequence(nChannels, unsigned(lSrcChannelSeq), so); r != 1)
            return r;
        if (const int r = cdcGetRGBChannelSequence(dstCh, unsigned(lDstChannelSeq), dOrder); r != 1)
            return r;
        // A destination line must hold its pixels.
        if (rows && int64_t(lDstBytesPerLine) < int64_t(lSrcWidth) * dstCh)
            return wrong(-2);
        if (rows && int64_t(lSrcBytesPerLine) < int64_t(lSrcWidth) * nChannels)
            return wrong(-2);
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
    return 1;
}

int32_t cdcResetCDCPage(const uint8_t *pSrc, uint8_t *pDst, int nBits, int nChannels, int lSrcChannelSeq,
                        int lDstChannelSeq, int32_t lSrcWidth, int32_t lSrcHeight, int32_t lSrcBytesPerLine,
                        int32_t lDstBytesPerLine, const uint8_t *pIRSrc, uint8_t *pIRDst, int32_t lIRSrcBytesPerLine,
                        int32_t lIRDstBytesPerLine)
{
    if (lSrcHeight <= 0 || pSrc == nullptr || lSrcBytesPerLine <= 0) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    std::vector<const uint8_t *> rows;
    try {
        rows.resize(size_t(lSrcHeight));
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n",
              unsigned(size_t(lSrcHeight) * sizeof(const uint8_t *)));
        return -9;
    }
    for (int32_t y = 0; y < lSrcHeight; ++y)
        rows[size_t(y)] = pSrc + int64_t(y) * lSrcBytesPerLine;
    return cdcResetCDCPage_2D(rows.data(), pDst, nBits, nChannels, lSrcChannelSeq, lDstChannelSeq, lSrcWidth,
                              lSrcHeight, lSrcBytesPerLine, lDstBytesPerLine, pIRSrc, pIRDst, lIRSrcBytesPerLine,
                              lIRDstBytesPerLine);
}
