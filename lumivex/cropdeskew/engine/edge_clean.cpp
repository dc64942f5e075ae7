// Edge clean of a cropped page and its facade.
#include "cropdeskew/engine/edge_clean.h"
#include "cropdeskew/detection/dark_border.h"
#include "cropdeskew/engine/image_facade.h"

#include <algorithm>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;
constexpr uint32_t kLogLib = 0x80000003;

double clampWidth(double inches) { return std::clamp(inches, 0.02, 0.5); }

// Infrared arguments agree: an image with rows of at least the width, or
// neither.
bool infraredConsistent(const uint8_t *ir, long bytesPerLine, long width)
{
    if (ir == nullptr)
        return bytesPerLine <= 0;
    return bytesPerLine > 0 && bytesPerLine >= width;
}

} // namespace

int LVEdgeClean(int nAdaptiveMode, int nDoStrongDetect, int nDoGetScannerBg, uint8_t byScannerBg, uint8_t *pImage,
                int nBitsPerChannel, double dWidthT, double dWidthL, double dWidthR, double dWidthB, int nChannels,
                int nChannelSeq, int32_t nWidth, int32_t nHeight, int32_t nBytesPerLine, int32_t nResolutionX,
                int32_t nResolutionY, const uint8_t *pIRImage, int32_t nIRBytesPerLine)
{
    LVLOG(kLogLib, "In\n");
    dWidthT = clampWidth(dWidthT);
    dWidthL = clampWidth(dWidthL);
    dWidthR = clampWidth(dWidthR);
    dWidthB = clampWidth(dWidthB);
    if (nWidth < 1 || nBytesPerLine < 1 || nHeight < 1 || pImage == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    if (!infraredConsistent(pIRImage, nIRBytesPerLine, nWidth)) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
        return -2;
    }
    if (nBitsPerChannel != 8 || nChannelSeq < 0 || nChannelSeq > 5 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4) || nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -4;
    }
    const int sides[4] = {1, 1, 1, 1};
    const int r = cdcErodeDarkBorder(
        {pImage, nWidth, nHeight, nBytesPerLine, 8 * nChannels, nChannelSeq, nResolutionX, nResolutionY},
        {.nAdaptiveMode = nAdaptiveMode != 0 ? 1 : 0,
         .nDoStrongDetect = nDoStrongDetect != 0 ? 1 : 0,
         .pnDoErodeSide = sides,
         .dWidthT = dWidthT,
         .dWidthL = dWidthL,
         .dWidthR = dWidthR,
         .dWidthB = dWidthB,
         .nHasIR = pIRImage != nullptr ? 1 : 0,
         .pLimitImage = pIRImage,
         .nLimitBytesPerLine = nIRBytesPerLine,
         .lDoGetScannerBg = nDoGetScannerBg,
         .byScannerBg = byScannerBg});
    LVLOG(kLogLib, "MSGOut: %d\n", r);
    return r;
}

long cdcEdgeClean(long lAdaptiveMode, long lDoStrongDetect, long lDoGetScannerBg, uint8_t byScannerBg,
                  const uint8_t *pSrc, uint8_t **pDst, double dEdgeFill_Top, double dEdgeFill_Bottom,
                  double dEdgeFill_Left, double dEdgeFill_Right, long lSrcBitsPerPixel, long lSrcChannelSeq,
                  long lDstChannelSeq, long lWidth, long lHeight, long lSrcBytesPerLine, long lDoSetDstBytesPerLine,
                  long lSetDstBytesPerLine, long lResolutionX, long lResolutionY, const uint8_t *pIRImage,
                  long lIRBytesPerLine, long *plStatus)
{
    LVLOG(kLogEntry, "In: lAdaptiveMode=%ld, lDoStrongDetect=%ld, lWidth=%ld, lHeight=%ld\n", lAdaptiveMode,
          lDoStrongDetect, lWidth, lHeight);
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc == nullptr || pDst == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    lv::cdc::ImageDescription d =
        lv::cdc::describeSource(pSrc, lSrcBitsPerPixel, lSrcChannelSeq, lDstChannelSeq, lWidth, lHeight,
                                lSrcBytesPerLine, lDoSetDstBytesPerLine, lSetDstBytesPerLine);
    d.resX = lResolutionX;
    d.resY = lResolutionY;
    d.checkResolution = true;
    lv::cdc::FacadeCode code;
    long dstBits = 0;
    // The infrared check sits between the size and the row-length checks.
    if (lSrcBitsPerPixel == 8 || lSrcBitsPerPixel == 24 || lSrcBitsPerPixel == 32) {
        if (lSrcChannelSeq >= 0 && lSrcChannelSeq <= 5 && lWidth >= 1 && lHeight >= 1 &&
            !infraredConsistent(pIRImage, lIRBytesPerLine, lWidth)) {
            LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
            *plStatus = SS_ILLEGALDATA;
            return ERR_BADVALUE;
        }
    }
    if (!lv::cdc::checkDescription(d, &dstBits, &code)) {
        *plStatus = code.status;
        return code.result;
    }
    lv::cdc::DestinationImage dst;
    if (!dst.build(pDst, d, dstBits, 0, 0, lWidth, lHeight, &code)) {
        *plStatus = code.status;
        return code.result;
    }
    const int r =
        LVEdgeClean(lAdaptiveMode != 0 ? 1 : 0, int(lDoStrongDetect), int(lDoGetScannerBg), byScannerBg, dst.data(), 8,
                    dEdgeFill_Top, dEdgeFill_Left, dEdgeFill_Right, dEdgeFill_Bottom, int(dst.channels()),
                    int(lDstChannelSeq), int32_t(lWidth), int32_t(lHeight), int32_t(dst.bytesPerLine()),
                    int32_t(lResolutionX), int32_t(lResolutionY), pIRImage, int32_t(lIRBytesPerLine));
    code = lv::cdc::facadeCodeOf(r);
    if (code.result < 0)
        dst.release();
    *plStatus = code.status;
    LVLOG(kLogEntry, "MSGOut: %ld\n", code.result);
    return code.result;
}
