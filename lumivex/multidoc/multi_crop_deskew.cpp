// MultiCropDeskew: the checks, the working images, the background marking
// and the detection, then the option path that makes the outputs.
#include <cmath>
#include <cstring>

#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "multidoc/detection.h"
#include "multidoc/options.h"
#include "multidoc/pipeline.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MultiCropDeskew";
// The lightest lid (declared level) the crops take, and the lightest the
// detection alone takes.
constexpr int kLightestCropLid = 150, kLightestDetectLid = 215;

void logArguments(const MCDRequest &rq, const NIDATA &ni)
{
    MDBG(1, "", "", "\n=>In %s <MultiCropDeskew>\n[%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    MDBG(1, "", "", "\nnDebugLevel= %d\n", int(debugWord()));
    MDBG(
        1, "", "",
        "\n[%s:%d] \n%s\nxsize: %d\nysize: %d\nmode: %d\nresolution_X: %d\nresolution_Y: %d\noption: %d\nback_R: "
        "%d\nback_G: %d\nback_B: %d\nback_gray_out: %d\nIsAutoCrop: %d\nbackground_in: %d\nup_reduce_mm: "
        "%f\ndown_reduce_mm: %f\nleft_reduce_mm: %f\nright_reduce_mm: %f\nbetween_two_doc_dist_mm: %f\n AdjCrop_Top=%d "
        "\n AdjCrop_Bottom=%d \n AdjCrop_Left=%d \n AdjCrop_Right=%d \n%s\n",
        __FILE_NAME__, __LINE__, "<Iuput variable (start)>", int(rq.xsize), int(rq.ysize), rq.mode, int(rq.resolutionX),
        int(rq.resolutionY), rq.option, rq.backR, rq.backG, rq.backB, rq.backGray, ni.OutImage.AutoCrop,
        rq.backgroundIn, rq.upMm, rq.downMm, rq.leftMm, rq.rightMm, rq.betweenDocMm, rq.adjTop, rq.adjBottom,
        rq.adjLeft, rq.adjRight, "<Iuput variable (end)>");
    MDBG(1, "", "", "\n IsIDCard= %d\n", rq.isIDCard);
    MDBG(1, "", "", "\nBandNum= %d\n", int(rq.bandNum));
    MDBG(1, "", "", "[%s:%d] pNi->InImage.BackgroundColor(Input) = %d\n", __FILE_NAME__, __LINE__,
         ni.InImage.BackgroundColor);
}

// The request's checks and defaults; kOk to go on, else the call's result.
int checkRequest(Page &pg)
{
    const MCDRequest &rq = pg.rq;
    NIDATA &ni = pg.ni;
    if (ni.InImage.BackgroundColor < 61)
        ni.InImage.BackgroundColor = 0;
    MDBG(1, "", "", "[%s:%d] pNi->InImage.BackgroundColor(Modify) = %d\n", __FILE_NAME__, __LINE__,
         ni.InImage.BackgroundColor);
    const lv::AutoCropFlags &asked = rq.autoCrop;
    pg.singleDoc = asked.multiDocument ? asked.oneDocument : true;
    pg.cardFlag = rq.option == 20 && (asked.multiDocument || rq.isIDCard == 1);
    pg.fixedSize = rq.option != 20 && asked.fixedSize;
    const int scanMode = ni.InImage.ScanMode & 0x7F;
    if (ni.OutImage.OutMode == 0)
        ni.OutImage.OutMode = uint16_t(scanMode);
    if (ni.InImage.XRes == 0 || ni.InImage.YRes == 0)
        return kRefused;
    pg.wi.at300 = rq.bandNum == 0 ? rq.resolutionX >= 601 : rq.resolutionX >= 301;
    if (ni.OutImage.OutMode != scanMode)
        return kRefused;
    if (rq.bandNum > 30) {
        logMessage(pg, "(Not support) error!(BandNum>30)", false);
        return kRefused;
    }
    pg.Q = int(lv::modePixelBytes(ni.OutImage.OutMode));
    // Every path but the detect-only one cuts from the page itself, so a
    // band list without a page is only good for option 20.
    const bool noPage = rq.page == nullptr && (rq.bandNum < 2 || rq.option != 20);
    if (rq.xsize == 0 || rq.ysize == 0 || noPage || rq.xsize > INT32_MAX || rq.ysize > INT32_MAX) {
        logMessage(pg, "Input variable error!");
        return kRefused;
    }
    pg.store.DocOutNumber = 0;
    // Gray pages are worked on in one channel, every colour layout in three.
    const uint32_t mode = uint32_t(rq.mode);
    pg.P = lv::isColourMode(mode) ? 3 : lv::modeBitsPerPixel(mode) == 8 ? 1 : 0;
    // The page is read with the pixel size of its mode: a page mode that
    // disagrees with the output mode would be read past its end.
    if (pg.P == 0 || int(lv::modePixelBytes(uint32_t(rq.mode))) != pg.Q) {
        logMessage(pg, "This mode not support!");
        return kRefused;
    }
    // A lid is read as gray up to a level that leaves white paper above its
    // band (the band reaches 8 to 24 above the lid's level, 20 where the
    // histogram shows no valley); above it paper cannot be told from the
    // lid by its level. The detection alone measures up to that level, the
    // crops only up to 150.
    if (rq.backgroundIn > (rq.option == 20 ? kLightestDetectLid : kLightestCropLid)) {
        logMessage(pg, "Not black background not support!");
        return kRefused;
    }
    if (rq.page != nullptr)
        MDBG_IMG(0, rq.page, long(rq.xsize), long(rq.ysize), long(lv::modeRowBytes(mode, rq.xsize)), rq.mode,
                 rq.resolutionX, rq.resolutionY, "MCD_in_raw_image.tif");
    return kOk;
}

// Page coordinates of a 300-dpi run: every x-like value times ratio X,
// every y-like value times ratio Y, truncated.
void rescaleFrom300(Page &pg)
{
    DocArrays &d = pg.docs;
    const double rx = pg.wi.ratio300X, ry = pg.wi.ratio300Y;
    for (int32_t i = 0; i < d.count; ++i) {
        d.min_x[i] = int32_t(d.min_x[i] * rx);
        d.max_x[i] = int32_t(d.max_x[i] * rx);
        d.str_x[i] = int32_t(d.str_x[i] * rx);
        d.end_x[i] = int32_t(d.end_x[i] * rx);
        d.min_y[i] = int32_t(d.min_y[i] * ry);
        d.max_y[i] = int32_t(d.max_y[i] * ry);
        d.str_y[i] = int32_t(d.str_y[i] * ry);
        d.end_y[i] = int32_t(d.end_y[i] * ry);
        for (int k = 0; k < 4; ++k) {
            d.point_x[4 * i + k] = std::trunc(d.point_x[4 * i + k] * rx);
            d.point_y[4 * i + k] = std::trunc(d.point_y[4 * i + k] * ry);
        }
    }
}

void logDocuments(const Page &pg, int result)
{
    const DocArrays &d = pg.docs;
    MDBG(
        1, "", "",
        "\n[%s:%d] \nBoundary_return_value: %d\nBoundary_parameter: DocOutNumber =  %d\nlabel_width =  %d\nlabel_height "
        "=  %d\n",
        __FILE_NAME__, __LINE__, result, d.count, int(pg.wi.reduceWidth + 2), int(pg.wi.reduceHeight + 2));
    if (debugWord() == 0)
        return;
    for (int32_t i = 0; i < d.count; ++i) {
        MDBG(
            1, "", "",
            "\n[%s:%d] \nBoundary_parameter: str_x[%d] =  %d\nBoundary_parameter: str_y[%d] =  %d\nBoundary_parameter: "
            "end_x[%d] =  %d\nBoundary_parameter: end_y[%d] =  %d\n",
            __FILE_NAME__, __LINE__, i, d.str_x[i], i, d.str_y[i], i, d.end_x[i], i, d.end_y[i]);
        MDBG(1, "", "", "\n[%s:%d] \nBoundary_parameter: angle[%d] =  %f\n", __FILE_NAME__, __LINE__, i, d.angle[i]);
    }
}

// Working images, marking, detection. kOk with the
// documents in pg.docs, or a fallback's or failure's result in *result.
bool detectDocuments(Page &pg, int *result)
{
    int r = buildWorkingImages(pg);
    if (r == kOk)
        r = lowerLightBacking(pg);
    if (r != kOk) {
        *result = r;
        return false;
    }
    const int marked = markBackground(pg);
    if (marked < 0) {
        *result = kNoMemory;
        return false;
    }
    if (marked != 0) {
        *result = pageFallback(pg, "Return original image(may be not black background)!");
        return false;
    }
    if (bordersFilled(pg)) {
        *result = pageFallback(pg, "Return original image(document may be filled all image)! ");
        return false;
    }
    if ((r = closeMarkedArea(pg)) != kOk) {
        *result = r;
        return false;
    }
    r = boundaryFollowing(pg);
    pg.wi.scale.reset();
    if (r == kNoMemory || r == kRefused) {
        *result = r == kNoMemory ? failMemory(pg, nullptr) : r;
        return false;
    }
    if (r == kOk && pg.wi.at300)
        rescaleFrom300(pg);
    logDocuments(pg, r);
    MDBG_IMG(1, pg.wi.testArea.get(), long(pg.wi.reduceWidth + 2), long(pg.wi.reduceHeight + 2),
             long(pg.wi.reduceWidth + 2), 2, pg.rq.resolutionX > 99 ? 100 : pg.rq.resolutionX,
             pg.rq.resolutionX > 99 ? 100 : pg.rq.resolutionY, "MCD_label_image.tif");
    pg.wi.mark.reset();
    pg.wi.erosion.reset();
    pg.wi.grayOwned.reset();
    pg.wi.gray = nullptr;
    if (r == 1) {
        *result = pageFallback(pg, "Didn't find out any document !");
        return false;
    }
    const int32_t n = pg.docs.count;
    Block<float> angles;
    if (!angles.allocate(uint64_t(n))) {
        *result = failMemory(pg, nullptr);
        return false;
    }
    for (int32_t i = 0; i < n; ++i)
        angles[i] = float(pg.docs.angle[i] * 180.0 / M_PI);
    pg.store.MCD_pAngle = angles.release();
    pg.store.DocOutNumber = n;
    pg.store.documentsFound = n;
    if (pg.rq.autoCrop.cropAlone)
        pg.store.DocOutNumber = 1;
    return true;
}

} // namespace

long Page::elapsedMs() const
{
    uint64_t now = 0;
    MGetTickCount(&now);
    return long(now - startTick);
}

void logMessage(const Page &pg, const char *text, bool withTime)
{
    if (text != nullptr)
        MDBG(1, "", "", "\n[%s:%d]\n%s\n", kName, __LINE__, text);
    MDBG(1, "", "", "\n<=Out %s <MultiCropDeskew>\n[%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    if (withTime)
        MDBG(0x80000000, "", "", "\n[%s:%d] Time=%ld ms\n", kName, __LINE__, pg.elapsedMs());
}

int failMemory(Page &pg, const char *text)
{
    logMessage(pg, text);
    MCDReleaseStore(pg.store);
    pg.docs.reset();
    return kNoMemory;
}

} // namespace lv::mcd

int MultiCropDeskew(const MCDRequest &request, MCDStore &store)
{
    using namespace lv::mcd;
    if (request.ni == nullptr)
        return kRefused;
    // A store still holding an earlier page is emptied, never reused with
    // lists too short for this one.
    const int32_t handOut = store.nextIndex;
    MCDReleaseStore(store);
    store.nextIndex = handOut;
    Page pg(request, store);
    MGetTickCount(&pg.startTick);
    logArguments(request, pg.ni);
    int result = checkRequest(pg);
    if (result != kOk)
        return result;
    if (detectDocuments(pg, &result))
        result = runOption(pg);
    if (result != kOk)
        MCDReleaseStore(store);
    else // every result has the output mode's pixels, which the page's are
        store.pixelMode = lv::lowMode(pg.ni.OutImage.OutMode);
    store.nextIndex = handOut;
    return result;
}
