// Edge clean of a cropped page and its facade.
#include "cropdeskew/engine/edge_clean.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/dark_border.h"
#include "cropdeskew/engine/image_facade.h"

#include <algorithm>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Cleans the dark borders of a page on a converted copy or in the caller's own buffer.
// cdcEdgeClean checks the source and the infrared plane, has DestinationImage bring the pixels
// into the wanted channel order and runs LVEdgeClean on the result, whose code then becomes a
// library result and status. LVEdgeClean clamps the band widths, makes its own checks because it
// can also be called directly, and leaves the erosion to cdcErodeDarkBorder.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;
constexpr uint32_t kLogLib = 0x80000003;

// A fill of 0 or less does not switch an edge off: it becomes 0.02 inch, 6 pixels at 300 dpi, and
// 2.0 comes down to 0.5 inch.
double clampWidth(double inches) { return std::clamp(inches, 0.02, 0.5); }

// Infrared arguments agree: an image with rows of at least the width, or
// neither.
bool infraredConsistent(const uint8_t *ir, long bytesPerLine, long width)
{
    // A line length without an image counts as a contradiction: null with 640 is refused, while
    // null with 0 means no infrared plane.
    if (ir == nullptr)
        return bytesPerLine <= 0;
    return bytesPerLine > 0 && bytesPerLine >= width;
}

} // namespace

int LVEdgeClean(const lv::cdc::EdgeCleanRequest &request, const lv::MutableImageView &image,
                const lv::cdc::InfraredPlane &ir)
{
    uint8_t *pImage = image.pixels;
    // A total of 24 bits gives 8 per channel and 3 channels. A total such as 12 is kept as 12, so
    // the test for 8 bits below refuses it; 16 passes that test but falls at the channel count of
    // 2.
    const int nBitsPerChannel = image.bitsPerPixel % 8 == 0 ? 8 : image.bitsPerPixel;
    const int nChannels = image.bitsPerPixel / 8, nChannelSeq = image.channelOrder;
    const int32_t nWidth = int32_t(image.width), nHeight = int32_t(image.height);
    const int32_t nBytesPerLine = int32_t(image.stride);
    const int32_t nResolutionX = image.xResolution, nResolutionY = image.yResolution;
    const uint8_t *pIRImage = ir.pIRImage;
    const int32_t nIRBytesPerLine = int32_t(ir.lIRBytesPerLine);
    const int nAdaptiveMode = request.lAdaptiveMode != 0 ? 1 : 0, nDoStrongDetect = int(request.lDoStrongDetect);
    const int nDoGetScannerBg = int(request.lDoGetScannerBg);
    double dWidthT = request.dEdgeFill_Top, dWidthL = request.dEdgeFill_Left;
    double dWidthR = request.dEdgeFill_Right, dWidthB = request.dEdgeFill_Bottom;
    LVLOG(kLogLib, "In\n");
    dWidthT = clampWidth(dWidthT);
    dWidthL = clampWidth(dWidthL);
    dWidthR = clampWidth(dWidthR);
    dWidthB = clampWidth(dWidthB);
    if (nWidth < 1 || nBytesPerLine < 1 || nHeight < 1 || pImage == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    if (!infraredConsistent(pIRImage, nIRBytesPerLine, nWidth)) {
        LVLOG(kLogError, "Error!! Wrong parameters - Bad pIRImage.\n");
        return lv::cdc::kCdcBadValue;
    }
    // The facade lets resolutions from 1 dpi through, so a 30 dpi page is refused only here, after
    // its destination has been built.
    if (nBitsPerChannel != 8 || nChannelSeq < 0 || nChannelSeq > 5 ||
        (nChannels != 1 && nChannels != 3 && nChannels != 4) || nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcNotSupported;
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
         .byScannerBg = request.byScannerBg});
    LVLOG(kLogLib, "MSGOut: %d\n", r);
    return r;
}

long cdcEdgeClean(const lv::ImageView &src, const lv::cdc::EdgeCleanRequest &request,
                  const lv::cdc::DestinationFormat &format, const lv::cdc::InfraredPlane &ir, uint8_t **pDst,
                  long *plStatus)
{
    const uint8_t *pSrc = src.pixels;
    const long lWidth = long(src.width), lHeight = long(src.height);
    const long lSrcBitsPerPixel = src.bitsPerPixel, lSrcChannelSeq = src.channelOrder;
    LVLOG(kLogEntry, "In: lAdaptiveMode=%ld, lDoStrongDetect=%ld, lWidth=%ld, lHeight=%ld\n", request.lAdaptiveMode,
          request.lDoStrongDetect, lWidth, lHeight);
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc == nullptr || pDst == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    lv::cdc::ImageDescription d =
        lv::cdc::describeSource(pSrc, lSrcBitsPerPixel, lSrcChannelSeq, format.lDstChannelSeq, lWidth, lHeight,
                                long(src.stride), format.lDoSetDstBytesPerLine, format.lSetDstBytesPerLine);
    d.resX = src.xResolution;
    d.resY = src.yResolution;
    d.checkResolution = true;
    lv::cdc::FacadeCode code;
    long dstBits = 0;
    // The infrared check sits between the size and the row-length checks.
    if (lSrcBitsPerPixel == 8 || lSrcBitsPerPixel == 24 || lSrcBitsPerPixel == 32) {
        // These conditions leave an unsupported depth or an order code out of range for
        // checkDescription to report: 24 bits with order 9 and a bad infrared plane ends as an
        // unsupported mode, not as illegal data.
        if (lSrcChannelSeq >= 0 && lSrcChannelSeq <= 5 && lWidth >= 1 && lHeight >= 1 &&
            !infraredConsistent(ir.pIRImage, ir.lIRBytesPerLine, lWidth)) {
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
    // When *pDst is the source itself, with the same format and line length, no copy exists and
    // the cleaning changes the source.
    const lv::MutableImageView out = dst.view(lWidth, lHeight, format.lDstChannelSeq, src);
    const int r = LVEdgeClean(request, out, ir);
    code = lv::cdc::facadeCodeOf(r);
    // The test is on the library result, not on r: code 2 maps to success, and the unchanged page
    // stays with the caller. A buffer the caller brought is not freed on failure.
    if (code.result < 0)
        dst.release();
    *plStatus = code.status;
    LVLOG(kLogEntry, "MSGOut: %ld\n", code.result);
    return code.result;
}
