// Laminator fixed size: the document rectangle and the cut-out facade.
#include "cropdeskew/engine/laminator.h"
#include "cropdeskew/detection/result_codes.h"
#include "cropdeskew/detection/fixed_size.h"
#include "cropdeskew/detection/id_card.h"
#include "cropdeskew/engine/image_facade.h"

#include <algorithm>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

// Finds the rectangle of a document in a scan and either cuts it out or just reports where it is.
// Both facades first have checkSource pass the source description, then call findDocument, which
// turns lType into an engine mode, runs LVLaminatorFixedSize and sorts its result code into
// failure, gave up, whole image or document. The cutting facade then bounds the rectangle, may
// widen or narrow it to a set size and builds the destination from it; the reporting facade writes
// the numbers to the caller. No state is kept between calls.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000002;
constexpr uint32_t kLogLib = 0x80000003;

struct Rect {
    int64_t x = 0, y = 0, w = 0, h = 0;
};

// The facades' checks of their source, which must come with a resolution
// of at least 1 each way: false with *plStatus and *result set when one
// fails; *dstBits the destination depth otherwise.
bool checkSource(lv::cdc::ImageDescription &d, long resX, long resY, long *dstBits, long *plStatus, long *result)
{
    // The resolution and the flag go into the description before checkDescription runs, as the
    // check reads them from there.
    d.resX = resX;
    d.resY = resY;
    d.checkResolution = true;
    lv::cdc::FacadeCode code;
    if (lv::cdc::checkDescription(d, dstBits, &code))
        return true;
    *plStatus = code.status;
    *result = code.result;
    return false;
}

// The document search as both facades run it (pClip as the engine takes
// it). Below 0 (res): the engine's failure, nothing found. Otherwise r is
// the rectangle the search found (document), or the whole image when
// nothing was cut out: with status SS_ORIENTATIONUNKNOWN when the search
// gave up (unprocessed), SS_OK for a document that is the whole image.
struct Found {
    // A failure is told by res below 0 alone; with both flags false and res not negative the
    // engine answered 106.
    int res = 0;
    int64_t got = 0;
    Rect r;
    long status = SS_OK;
    bool document = false, unprocessed = false;
};

Found findDocument(const lv::ImageView &src, const lv::cdc::DocumentSize &doc, const int *pClip, long lType)
{
    Found f;
    // Only the two low bits of lType count, and a 2 there falls back to the size search: 5 & 3 is
    // 1 and gives mode 1, 7 gives mode 3, 4 and 6 give mode 0. The engine's mode 2 is therefore
    // not reachable from the facades.
    const int mode = (lType & 3) == 1 ? 1 : ((lType & 3) == 3 ? 3 : 0);
    lv::cdc::LaminatorRect found;
    f.res = LVLaminatorFixedSize(src, doc, pClip, mode, &found);
    f.got = found.DoGetDoc;
    f.r = {found.X, found.Y, found.SizeX, found.SizeY};
    if (f.res < 0) {
        // The engine puts the whole image into the rectangle when its search fails, so it is
        // zeroed here to keep a failure from passing for a result.
        f.got = 0;
        f.r = {};
    } else if (f.res == lv::cdc::kCdcTooSmall || f.res == lv::cdc::kCdcNoEdge || f.r.w < 1 || f.r.h < 1) {
        // Tested ahead of 106, so an empty rectangle counts as giving up whatever non-negative
        // code came with it.
        f.unprocessed = true;
        f.r = {0, 0, src.width, src.height};
        f.status = SS_ORIENTATIONUNKNOWN;
    } else if (f.res == 106) {
        f.r = {0, 0, src.width, src.height};
    } else {
        // Only this case lets the callers bound the rectangle; the others already hold the whole
        // image or nothing.
        f.document = true;
    }
    return f;
}

} // namespace

// Checks the image, fills the report with the whole image as a default, lets the search for the
// mode overwrite it, then clips. The refusals at the top return before the report is written, so
// the caller's values stay as they were.
int LVLaminatorFixedSize(const lv::ImageView &image, const lv::cdc::DocumentSize &doc, const int *pClip, int nMode,
                         lv::cdc::LaminatorRect *found)
{
    const uint8_t *pImage = image.pixels;
    // Whole bytes per pixel count as 8 bits per channel: 24 gives 8 bits and 3 channels. A depth
    // of 1 stays 1 and is refused below, and 16 passes this test but fails on its 2 channels.
    const int nBitsPerChannel = image.bitsPerPixel % 8 == 0 ? 8 : image.bitsPerPixel;
    const int nChannels = image.bitsPerPixel / 8, nChannelSeq = image.channelOrder;
    const int32_t nWidth = int32_t(image.width), nHeight = int32_t(image.height);
    const int32_t nBytesPerLine = int32_t(image.stride);
    const int32_t nResolutionX = image.xResolution, nResolutionY = image.yResolution;
    LVLOG(kLogLib, "In: nMode=%d\n", nMode);
    if (nBitsPerChannel != 8 || nChannelSeq < 0 || nChannelSeq > 5) {
        LVLOG(kLogError, "Wrong parameters.\n");
        return lv::cdc::kCdcNotSupported;
    }
    if (nChannels != 1 && nChannels != 3 && nChannels != 4) {
        LVLOG(kLogError, "Error!! Not support.\n");
        return lv::cdc::kCdcNotSupported;
    }
    if (nWidth < 1 || nBytesPerLine < 1 || nHeight < 1 || pImage == nullptr || found == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    if (nResolutionX < 50 || nResolutionY < 50) {
        LVLOG(kLogError, "Error!! Not support.\n");
        return lv::cdc::kCdcNotSupported;
    }
    if (nMode < 0 || nMode > 3) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return lv::cdc::kCdcBadValue;
    }
    // These pointers keep the caller's report within reach in the mode 0 branch, where a local of
    // the same name hides the parameter.
    int64_t *DoGetDoc = &found->DoGetDoc, *DocType = &found->DocType, *X = &found->X, *Y = &found->Y;
    int64_t *SizeX = &found->SizeX, *SizeY = &found->SizeY;
    *DoGetDoc = 0;
    *DocType = 0;
    *X = *Y = 0;
    *SizeX = nWidth;
    *SizeY = nHeight;
    // Mode 2 runs no search, so it returns this 1 with DoGetDoc 0 and the whole image.
    int result = 1;
    if (nMode == 0) {
        FoundDocument found;
        result = cdcBoundaryRemoveFixedSize(
            {pImage, nWidth, nHeight, nBytesPerLine, 8 * nChannels, nChannelSeq, nResolutionX, nResolutionY},
            {0, doc.dDocLong, doc.dDocShort, doc.dDetectBorderL, doc.dDetectBorderS}, &found);
        *DoGetDoc = found.DoGetDoc;
        *X = found.X;
        *Y = found.Y;
        *SizeX = found.SizeX;
        *SizeY = found.SizeY;
    } else if (nMode != 2) {
        // Mode 3 grows the card by a tenth of an inch on every side.
        int32_t got = 0, type = 0, x = 0, y = 0, sx = nWidth, sy = nHeight;
        // The card search writes 32-bit values, so it gets locals that are widened into the 64-bit
        // report afterwards. They start as the whole image, like the report.
        result = cdcTaiwanIDCard(
            {pImage, nWidth, nHeight, nBytesPerLine, 8 * nChannels, nChannelSeq, nResolutionX, nResolutionY},
            nMode == 3 ? 1 : 0, &got, &type, &x, &y, &sx, &sy);
        *DoGetDoc = got;
        *DocType = type;
        *X = x;
        *Y = y;
        *SizeX = sx;
        *SizeY = sy;
    }
    // pClip is only compared with null; what it points to is not read. Without it an ID card's
    // rectangle may reach past the image, which a card grown in mode 3 near the border can do.
    if (result == 1 && (pClip != nullptr || nMode == 0)) {
        const int64_t x = std::clamp<int64_t>(*X, 0, nWidth - 1);
        // right and bottom are the last pixels inside, hence the - 1 here and the + 1 when the
        // size is rebuilt. In an image 1000 wide, X = -20 with SizeX = 500 gives x = 0, right =
        // 479 and a size of 480.
        const int64_t right = std::clamp<int64_t>(*X + *SizeX - 1, 0, nWidth - 1);
        const int64_t y = std::clamp<int64_t>(*Y, 0, nHeight - 1);
        const int64_t bottom = std::clamp<int64_t>(*Y + *SizeY - 1, 0, nHeight - 1);
        // A size of 0 ends up here: X = 100 with SizeX = 0 gives right = 99, left of x.
        if (right < x || bottom < y) {
            LVLOG(kLogError, "Warning!!Wrong image size, msg=%d\n", 106);
            result = 106;
        } else {
            *X = x;
            *Y = y;
            *SizeX = right - x + 1;
            *SizeY = bottom - y + 1;
        }
    }
    if (result != 1) {
        *X = *Y = 0;
        *SizeX = nWidth;
        *SizeY = nHeight;
    }
    LVLOG(kLogLib, "Out: DoGetDoc=%d\n", int(*DoGetDoc));
    LVLOG(kLogLib, "Out: DocType=%d\n", int(*DocType));
    LVLOG(kLogLib, "Out: X=%d\n", int(*X));
    LVLOG(kLogLib, "Out: Y=%d\n", int(*Y));
    LVLOG(kLogLib, "Out: SizeX=%d\n", int(*SizeX));
    LVLOG(kLogLib, "Out: SizeY=%d\n", int(*SizeY));
    return result;
}

// Searches without pClip, so an ID card's rectangle may arrive unclipped and is bounded here
// before the destination is built. An image in which nothing was found is still delivered whole
// with LV_OK, and only *plStatus tells the difference.
long cdcLaminatorFixedSize(const lv::ImageView &src, uint8_t **pDst, const lv::cdc::LaminatorRequest &request,
                           long *plDstWidth, long *plDstHeight, long *plStatus)
{
    const uint8_t *pSrc = src.pixels;
    const long lSrcWidth = long(src.width), lSrcHeight = long(src.height);
    const long lType = request.lType, lSetWidth = request.lSetWidth, lSetHeight = request.lSetHeight;
    LVLOG(kLogEntry, "In: lType=%ld, lSrcWidth=%ld, lSrcHeight=%ld\n", lType, lSrcWidth, lSrcHeight);
    // Tested on its own and first, because the failures after it report through plStatus.
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc == nullptr || pDst == nullptr || plDstWidth == nullptr || plDstHeight == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    lv::cdc::ImageDescription d =
        lv::cdc::describeSource(pSrc, src.bitsPerPixel, src.channelOrder, request.lDstChannelSeq, lSrcWidth, lSrcHeight,
                                long(src.stride), request.lDoSetDstBytesPerLine, request.lSetDstBytesPerLine);
    long dstBits = 0, refused = 0;
    if (!checkSource(d, src.xResolution, src.yResolution, &dstBits, plStatus, &refused))
        return refused;
    lv::cdc::FacadeCode code;
    bool setSize = request.lDoSetSize != 0;
    // A set size that is empty or larger than the source is dropped with a warning, and the call
    // goes on with the size found.
    if (setSize && (lSetWidth < 1 || lSetHeight < 1 || lSetWidth > lSrcWidth || lSetHeight > lSrcHeight)) {
        LVLOG(kLogError, "Warning!! Wrong size. Disable the mode to set size.\n");
        setSize = false;
    }
    const Found f = findDocument(src, request.doc, nullptr, lType);
    // Leaves before the destination is built, so pDst has not been used yet; the output size is
    // zeroed to match.
    if (f.res < 0) {
        code = lv::cdc::facadeCodeOf(f.res);
        *plDstWidth = *plDstHeight = 0;
        *plStatus = code.status;
        return code.result;
    }
    if (f.unprocessed)
        LVLOG(kLogError, "Warning!! Unprocessed\n");
    const long status = f.status;
    Rect r = f.r;
    if (f.document) {
        r.x = std::max<int64_t>(r.x, 0);
        r.y = std::max<int64_t>(r.y, 0);
    }
    // right and bottom lie one past the last pixel here, unlike in the engine. With x = 900, w =
    // 200 and a source 1000 wide, right is 1000 and w becomes 100.
    const int64_t right = std::min<int64_t>(r.x + r.w, lSrcWidth), bottom = std::min<int64_t>(r.y + r.h, lSrcHeight);
    r.w = right - r.x;
    r.h = bottom - r.y;
    if (setSize) {
        // Half the size difference goes to each side, stopping at the left border: x = 300, w =
        // 400 and a set width of 600 give nx = 200, while x = 50 gives 0. A set width below w
        // makes the difference negative and moves nx inwards, so the middle of the document is
        // kept.
        const int64_t nx = std::max<int64_t>(0, r.x - (lSetWidth - r.w) / 2);
        // The same sum as for nx in another form: taking off at most r.y keeps ny from going below
        // 0.
        const int64_t ny = r.y - std::min<int64_t>(r.y, (lSetHeight - r.h) / 2);
        // A window that would cross the right or bottom border is not shifted back; the set size
        // is given up and the found rectangle stays. With nx = 500, a set width of 600 ends at
        // 1100 and fails in a source 1000 wide.
        if (nx + lSetWidth > lSrcWidth || ny + lSetHeight > lSrcHeight)
            LVLOG(kLogError, "Warning!! Wrong size. Disable the mode to set size.\n");
        else
            r = {nx, ny, lSetWidth, lSetHeight};
    }
    lv::cdc::DestinationImage dst;
    if (!dst.build(pDst, d, dstBits, long(r.x), long(r.y), long(r.w), long(r.h), &code)) {
        *plDstWidth = *plDstHeight = 0;
        *plStatus = code.status;
        return code.result;
    }
    *plDstWidth = long(r.w);
    *plDstHeight = long(r.h);
    *plStatus = status;
    LVLOG(kLogEntry, "Out: *plDstWidth=%ld, *plDstHeight=%ld, MSGOut: %d\n", *plDstWidth, *plDstHeight, 0);
    return LV_OK;
}

// Once the source has passed its checks the report is written in every case, also when the search
// fails. A source refused earlier leaves the rectangle outputs untouched.
long cdcGetLaminatorFixedSize(const lv::ImageView &src, const lv::cdc::DocumentSize &doc, const int *pClipToImage,
                              long lType, const lv::cdc::LaminatorReport &report, long *plStatus)
{
    const uint8_t *pSrc = src.pixels;
    const long lSrcWidth = long(src.width), lSrcHeight = long(src.height);
    const long lSrcBitsPerPixel = src.bitsPerPixel;
    long *plDstX = report.plDstX, *plDstSizeX = report.plDstSizeX, *plDstSizeY = report.plDstSizeY;
    LVLOG(kLogEntry, "In: lType=%ld, lSrcWidth=%ld, lSrcHeight=%ld\n", lType, lSrcWidth, lSrcHeight);
    if (plStatus == nullptr)
        return ERR_BADVALUE;
    if (pSrc == nullptr || plDstX == nullptr || plDstSizeX == nullptr || plDstSizeY == nullptr) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        *plStatus = SS_NULLPARAMETER;
        return ERR_BADVALUE;
    }
    // No destination is made: the source's own order stands in for it.
    const long seq = lSrcBitsPerPixel == 8 ? 0 : lSrcBitsPerPixel == 24 ? 1 : 2;
    lv::cdc::ImageDescription d = lv::cdc::describeSource(pSrc, lSrcBitsPerPixel, src.channelOrder, seq, lSrcWidth,
                                                          lSrcHeight, long(src.stride), 0, 0);
    long dstBits = 0, refused = 0;
    if (!checkSource(d, src.xResolution, src.yResolution, &dstBits, plStatus, &refused))
        return refused;
    lv::cdc::FacadeCode code;
    const Found f = findDocument(src, doc, pClipToImage, lType);
    long result = LV_OK, status = f.status;
    const int64_t got = f.got;
    Rect r = f.r;
    // No early return: findDocument has already zeroed the rectangle and got, and they go out with
    // the negative result.
    if (f.res < 0) {
        code = lv::cdc::facadeCodeOf(f.res);
        result = code.result;
        status = code.status;
    } else if (f.unprocessed) {
        LVLOG(kLogError, "Warning!! Unprocessed\n");
    } else if (f.document && pClipToImage != nullptr) {
        // Without pClipToImage this is skipped, and an ID card's rectangle is reported as found,
        // possibly with a negative position or an end past the image.
        r.x = std::max<int64_t>(r.x, 0);
        r.y = std::max<int64_t>(r.y, 0);
        r.w = std::min<int64_t>(r.x + r.w, lSrcWidth) - r.x;
        r.h = std::min<int64_t>(r.y + r.h, lSrcHeight) - r.y;
    }
    if (report.plDoGetDoc != nullptr)
        *report.plDoGetDoc = got != 0 ? 1 : 0;
    *plDstX = long(r.x);
    if (report.plDstY != nullptr)
        *report.plDstY = long(r.y);
    *plDstSizeX = long(r.w);
    *plDstSizeY = long(r.h);
    *plStatus = status;
    LVLOG(kLogEntry, "Out: X=%ld, Y=%ld, SizeX=%ld, SizeY=%ld, MSGOut: %ld\n", *plDstX, long(r.y), *plDstSizeX,
          *plDstSizeY, result);
    return result;
}
