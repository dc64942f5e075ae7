// StageLists.cpp - the image and background stage lists of a job.
//
// The device often delivers something other than what the client asked for:
// wider (padded to the device's pixel boundary), at another resolution, in
// another form (colour or gray instead of gray, lineart or halftone; YCC
// instead of colour) or with another line length. The lists close that gap;
// both compare the device scan parameters D (NewScanParameter) with the
// client's A (APScanParameter) and are rebuilt once per job.
#include "device/CScanner.h"
#include "device/ScannerItemAccess.h"
#include "device/StageParameterArea.h"

namespace zvlld {

namespace {

constexpr uint32_t kOpenLength = 0xFFFFFFFF;
constexpr double kGrayWeightR = 0.212671;
constexpr double kGrayWeightG = 0.71516;
constexpr double kGrayWeightB = 0.072169;
constexpr uint8_t kLineartThreshold = 128;
constexpr uint32_t kDriverHalftonePatterns = 5;

class ListBuilder {
public:
    explicit ListBuilder(ImageStageList &list) : m_list(list) { m_list = {}; }
    void add(uint32_t id, void *record)
    {
        if (m_list.Count < kMaxStagesPerList)
            m_list.Entries[m_list.Count++] = {id, record};
    }

private:
    ImageStageList &m_list;
};

// Plain modes for comparing background formats: JPEG colour counts as
// colour, JPEG gray as gray; the JBIG variants (and on the device side the
// CCITT ones) as their image type.
uint32_t reducedDeviceMode(uint32_t mode)
{
    if (mode == 0x3000004 || mode == 0x4000004 || mode == 0x5000004)
        return 4;
    if (mode == 0x6000002)
        return 2;
    uint32_t h = mode >> 24;
    if (h == 7 || h == 11 || h == 12 || h == 13)
        return mode & 0xFF;
    return mode;
}

uint32_t reducedClientMode(uint32_t mode)
{
    if (mode == 0x3000004 || mode == 0x4000004 || mode == 0x5000004)
        return 4;
    if (mode == 0x6000002)
        return 2;
    if ((mode >> 24) == 7)
        return mode & 0xFF;
    return mode;
}

void fillColorToGray(CImageProcess_Parameter_ColorToGray &p, const SCANPARAMETER_UNION &a)
{
    p = {};
    p.Pixel = a.PixelNum;
    p.CofficientR = kGrayWeightR;
    p.CofficientG = kGrayWeightG;
    p.CofficientB = kGrayWeightB;
    p.ColorFilter = a.ColorFilter;
}

void fillR2YCC(CImageProcess_Parameter_C24ToR2YCC &p, const SCANPARAMETER_UNION &a, const YccWeights &w)
{
    p = {};
    p.Pixel = a.PixelNum;
    p.fYCCRPart = w.r;
    p.fYCCGPart = w.g;
    p.fYCCBPart = w.b;
}

} // namespace

/*
 * HalftoneTableIndex()
 *   Input:  ditherIndex  the client's DitherIndex
 *   Output: index        the halftone matrix for the driver's stage
 *   Return: false when the device offers fewer patterns than ditherIndex
 *   Notes:
 *     (1) Driver-halftoning models have five patterns, numbered from 1.
 *     (2) Otherwise the device's halftone list names the matrix (position 1
 *         is the first entry; position 0 reads the count); a list that is
 *         absent or lies outside the received inquiry bytes offers nothing,
 *         and entries of 16 and above select matrix 0.
 */
static bool HalftoneTableIndex(const CScanner &scanner, const InquiryView &inq, uint8_t ditherIndex, uint8_t *index)
{
    if (scanner.GetFeature(DF_DRIVER_HALFTONE)) {
        if (kDriverHalftonePatterns < ditherIndex)
            return false;
        *index = static_cast<uint8_t>(ditherIndex - 1);
        return true;
    }
    auto list = inq.listAt(Inq::HalftoneListOffset, 1);
    if (list.size() < ditherIndex)
        return false;
    uint8_t entry = ditherIndex == 0 ? static_cast<uint8_t>(list.size()) : list[ditherIndex - 1];
    *index = entry >= 16 ? 0 : entry;
    return true;
}

void CScanner::InitializeImageVariables(CScannerManagerScannerItem *item)
{
    StageRecords &r = StageParameters->Image;
    ListBuilder list(ImageStages);
    const SCANPARAMETER_UNION &D = NewScanParameter;
    const SCANPARAMETER_UNION &A = APScanParameter;
    uint32_t m = GetFeature(DF_JPEG_TRANSFER) ? (D.ScanMode & 0xFFFFFF) : D.ScanMode;
    uint32_t c = A.ScanMode;
    uint32_t d = D.BitsPerPixel;
    uint32_t a = A.BitsPerPixel;

    // 1. Cut the pixels the device scanned beyond the client's width.
    uint32_t width = D.PixelNum;
    if (CutLeftPixels != 0 || CutRightPixels != 0) {
        CImageProcess_Parameter_CutImage &p = r.CutImage;
        p = {};
        p.blColor = m == 4 ? 1 : 0;
        p.blDelayCutTop = 0;
        p.Pixel = D.PixelNum;
        p.dwCutLeft = CutLeftPixels;
        p.dwCutRight = CutRightPixels;
        p.dwCutTop = CutTopLines;
        if (d == 1) { // bilevel lines are cut in bytes
            p.Pixel /= 8;
            p.dwCutLeft /= 8;
            p.dwCutRight /= 8;
        }
        width = D.PixelNum - CutLeftPixels - CutRightPixels;
        list.add(STAGE_CUT_IMAGE, &p);
    }

    // 2. Scale to the client's resolution and width. The data are still in
    //    the device's format here, so the depth is the device's.
    if (ScaleRequired) {
        CImageProcess_Parameter_Scale &p = r.Scale;
        p = {};
        p.dwSrcWidth = width;
        p.dwDestWidth = A.PixelNum;
        p.dwBitsPerPixel = d;
        if (DeviceLineCount == kOpenLength) {
            p.blUseYRateFraction = 1;
            p.dwYRateFraction[0] = A.YRes;
            p.dwYRateFraction[1] = D.YRes;
        } else {
            p.dwSrcLength = DeviceLineCount - PaddingLineCount;
            p.dwDestLength = A.LineNum;
        }
        bool bilevel = m == 0 || m == 1 || m == 3 || m == 5;
        list.add(bilevel || QualityMode == 0 ? STAGE_NEAREST_SCALE : STAGE_BILINEAR_SCALE, &p);
    }

    // 3. Convert the device's form into the client's.
    if (c != m && a != d) {
        enum class Next {
            None,
            Colour,
            Gray
        } next = Next::None;
        if (m == 0x1000004 && d == 16) {
            YccWeights w = ItemYccWeights(item);
            CImageProcess_Parameter_YCCToC24 &p = r.PipitYCC422ToC24;
            p = {};
            p.Pixel = A.PixelNum;
            p.fYCCRPart = w.r;
            p.fYCCGPart = w.g;
            p.fYCCBPart = w.b;
            p.blApplyGamma = 0;
            list.add(STAGE_PIPIT_YCC422_TO_C24, &p);
            next = Next::Colour;
        } else if (m == 4 && d == 24) {
            next = Next::Colour;
        } else if (m == 2 && d == 8) {
            next = Next::Gray;
        }

        if (next == Next::Colour) {
            next = Next::None;
            if (c == 4 || a == 24) {
                // already what the client wants
            } else if (c == 2 && a == 16) {
                fillColorToGray(r.C24ToG16, A);
                list.add(STAGE_C24_TO_G16, &r.C24ToG16);
            } else if (A.Compression == 0x0102 && a == 12) {
                fillR2YCC(r.C24ToR2YCC, A, ItemYccWeights(item));
                list.add(STAGE_C24_TO_R2YCC, &r.C24ToR2YCC);
            } else {
                fillColorToGray(r.C24ToG8, A);
                list.add(STAGE_C24_TO_G8, &r.C24ToG8);
                if (c != 2 && a != 8)
                    next = Next::Gray;
            }
        }

        if (next == Next::Gray && c != 2 && a != 8) {
            if (c == 0 && a == 1) {
                r.G8ToLineart = {};
                r.G8ToLineart.Pixel = A.PixelNum;
                r.G8ToLineart.bThreshold = kLineartThreshold;
                list.add(STAGE_G8_TO_LINEART, &r.G8ToLineart);
            } else if (c == 1 && a == 1) {
                uint8_t index = 0;
                if (HalftoneTableIndex(*this, Inquiry(), A.DitherIndex, &index)) {
                    r.G8ToHalftone = {};
                    r.G8ToHalftone.Pixel = A.PixelNum;
                    r.G8ToHalftone.blCustomHalftoneTable = 0;
                    r.G8ToHalftone.bTableIndex = index;
                    list.add(STAGE_G8_TO_HALFTONE, &r.G8ToHalftone);
                }
            } else if (c == 5 && a == 1) {
                // Error diffusion scanned as gray (feature 38) is diffused
                // here; without the stage the client would get gray bytes
                // cut to the width of its bilevel lines.
                r.G8ToErrorDiffusion = {};
                r.G8ToErrorDiffusion.Pixel = A.PixelNum;
                list.add(STAGE_G8_TO_ERROR_DIFFUSION, &r.G8ToErrorDiffusion);
            }
        }
    }

    // 4. Give each line the byte length the client expects.
    uint32_t bytes = static_cast<uint32_t>(uint64_t{a} * A.PixelNum / 8);
    if (A.BytesPerLine != bytes) {
        r.ModifyWidth = {};
        r.ModifyWidth.dwSrcBytesPerLine = bytes;
        r.ModifyWidth.dwDstBytesPerLine = A.BytesPerLine;
        r.ModifyWidth.bPaddingValue = 0;
        list.add(STAGE_MODIFY_WIDTH, &r.ModifyWidth);
    }
}

/*
 * InitializeBackgroundVariables()
 *   Builds the list for the background lines some models scan before each
 *   page.
 *   Notes:
 *     (1) The background lines span the device scan width (feature 19) or
 *         the feeder's maximum width, rounded down to the device pixel
 *         boundary. The maximum width is in the device's base-resolution
 *         units, like every width of the inquiry data.
 */
void CScanner::InitializeBackgroundVariables(CScannerManagerScannerItem *item)
{
    StageRecords &r = StageParameters->Background;
    ListBuilder list(BackgroundStages);
    const SCANPARAMETER_UNION &D = NewScanParameter;
    const SCANPARAMETER_UNION &A = APScanParameter;
    uint32_t d = D.BitsPerPixel;
    uint32_t a = A.BitsPerPixel;
    InquiryView inq = Inquiry();

    // 1. Width.
    uint32_t g = PixelBoundaryFW(D);
    uint32_t width = 0;
    if (GetFeature(DF_BACKGROUND_DEVICE_WIDTH)) {
        width = D.PixelNum / g * g;
    } else {
        uint32_t baseRes = inq.be16(Inq::BaseRes);
        if (baseRes == 0)
            baseRes = 300;
        uint64_t pixels = uint64_t{inq.be24(Inq::ADFMaxWidth)} * D.XRes / baseRes;
        width = static_cast<uint32_t>(pixels / g * g);
    }
    if (width != A.PixelNum) {
        CImageProcess_Parameter_Scale &p = r.Scale;
        p = {};
        p.dwSrcWidth = width;
        p.dwDestWidth = A.PixelNum;
        p.dwSrcLength = D.byBackgroundLines;
        p.dwDestLength = D.byBackgroundLines;
        p.dwBitsPerPixel = d;
        p.blUseYRateFraction = 0;
        list.add(STAGE_NEAREST_SCALE, &p);
    }

    // 2. Compare plain modes.
    uint32_t rd = reducedDeviceMode(D.ScanMode);
    uint32_t rc = reducedClientMode(A.ScanMode);

    // 3. Convert.
    if (rd != rc && a != d) {
        bool bilevel = false;
        if (rd == 4 && d == 24) {
            if (rc == 4 && a == 48) {
                r.C24ToC48 = {};
                r.C24ToC48.Pixel = A.PixelNum;
                list.add(STAGE_C24_TO_C48, &r.C24ToC48);
            } else if (rc == 2 && a == 16) {
                fillColorToGray(r.C24ToG16, A);
                list.add(STAGE_C24_TO_G16, &r.C24ToG16);
            } else if (rc == 0x1000004 && a == 12 && A.Compression == 0) {
                fillR2YCC(r.C24ToR2YCC, A, ItemYccWeights(item));
                list.add(STAGE_C24_TO_R2YCC, &r.C24ToR2YCC);
            } else {
                fillColorToGray(r.C24ToG8, A);
                list.add(STAGE_C24_TO_G8, &r.C24ToG8);
                bilevel = rc != 2 && a != 8;
            }
        } else if (rd == 2 && d == 8) {
            bilevel = rc != 2 && a != 8;
        }
        if (bilevel && rc == 0 && a == 1) {
            r.G8ToLineart = {};
            r.G8ToLineart.Pixel = A.PixelNum;
            r.G8ToLineart.bThreshold = kLineartThreshold;
            list.add(STAGE_G8_TO_LINEART, &r.G8ToLineart);
        } else if (bilevel && rc == 1 && a == 1) {
            uint8_t index = 0;
            if (HalftoneTableIndex(*this, inq, A.DitherIndex, &index)) {
                r.G8ToHalftone = {};
                r.G8ToHalftone.Pixel = A.PixelNum;
                r.G8ToHalftone.blCustomHalftoneTable = 0;
                r.G8ToHalftone.bTableIndex = index;
                list.add(STAGE_G8_TO_HALFTONE, &r.G8ToHalftone);
            }
        } else if (bilevel && rc == 5 && a == 1) {
            r.G8ToErrorDiffusion = {};
            r.G8ToErrorDiffusion.Pixel = A.PixelNum;
            list.add(STAGE_G8_TO_ERROR_DIFFUSION, &r.G8ToErrorDiffusion);
        }
    }

    // 4. Colour background lines are handed on as planes.
    if (rc == 4 && a == 24) {
        r.BackgroundColorUnpack = {};
        r.BackgroundColorUnpack.Pixel = A.PixelNum;
        list.add(STAGE_BACKGROUND_COLOR_UNPACK, &r.BackgroundColorUnpack);
    }
}

} // namespace zvlld
