// OlderScanParameter.cpp - the scan parameters of a job for a driver of the
// older interface: the 69-byte record, in 1/300 inch, at most 600 dpi.
#include "OlderInterface.h"

#include "Debug.h"
#include "ScanParameters.h"

#include <algorithm>
#include <cmath>

namespace mrz {

namespace {

constexpr double kUnit = 300.0; // the record's and the ability's dots per inch

// Serves the log only; the record carries the number from methodOf.
const char *methodName(int source)
{
    switch (source) {
    case ZV_NORMAL: return "Flatbed";
    case ZV_ADF_DUPLEX: return "ADF Duplex";
    case ZV_ADF: return "ADF Front";
    case ZV_ADF_REAR: return "ADF Back";
    case ZV_TRANSPARENT: return "Transparence";
    default: return "Automatic";
    }
}

// ZV_NORMAL has no case of its own: the flatbed, like a source not listed here, is sent as 0.
uint8_t methodOf(int source)
{
    switch (source) {
    case ZV_ADF: return 1;
    case ZV_TRANSPARENT: return 2;
    case ZV_ADF_DUPLEX: return 4;
    case ZV_ADF_REAR: return 5;
    default: return 0;
    }
}

void logRecord(const SCANPARAMETER &p)
{
    DBG(3, "Left = %d\nTop = %d\nWidth = %d\nLength = %d\nPixelNum = %d\nLineNum = %d\n", p.Left, p.Top, p.Width,
        p.Length, p.PixelNum, p.LineNum);
    DBG(3, "ScanMode = %d\nScanMethod = %d\nBitsPerPixel = %d\nScanSpeed = %d\nContrast = %d\nBrightness = %d\n",
        p.ScanMode, p.ScanMethod, p.BitsPerPixel, p.ScanSpeed, p.Contrast, p.Brightness);
    DBG(3, "HTPatternNo = %d\nHighlight = %d\nShadow = %d\nColorFilter = %d\nInvert = %d\n", p.HTPatternNo, p.Highlight,
        p.Shadow, p.ColorFilter, p.Invert);
    DBG(3, "IntelligentMultiFeedStyle = %d\nExtScanParam = 0x%X\nRExposure = %d\nGExposure = %d\nBExposure = %d\n",
        p.IntelligentMultiFeedStyle, p.ExtScanParam, p.RExposure, p.GExposure, p.BExposure);
    DBG(3, "XRes = %d\nYRes = %d\nRGain = %d\nGGain = %d\nBGain = %d\nlensPosition = %d\n", p.XRes, p.YRes, p.RGain,
        p.GGain, p.BGain, p.lensPosition);
    DBG(3, "byBackgroundLines = %d\nbyTotalpages = %d\nCompressionArgument = %d\nHiWordLength = %d\n",
        p.byBackgroundLines, p.byTotalpages, p.CompressionArgument, p.HiWordLength);
    DBG(3, "HiWordLineNum = %d\nUltraSonicIntension = %d\nExtScanParam2 = 0x%X\nEnableBatchScan = %d\n",
        p.HiWordLineNum, p.UltraSonicIntension, p.ExtScanParam2, p.EnableBatchScan);
    DBG(3, "wPaperLength = %d\nExtIndex = %d\nExtSize = %d\n", p.wPaperLength, p.ExtIndex, p.ExtSize);
}

} // namespace

// Builds the record in a local variable and writes *param only at the end; on false, *status is
// SANE_STATUS_INVAL and *param keeps its old contents.
bool BuildScanParameter(Zorvik_Scanner *s, SCANPARAMETER *param, int mode, int *status)
{
    DBG(3, "=>BuildScanParameter()\n");
    const SCANNERABILITYEX &a = s->ability_ex;
    // PixelNum is rounded down to a multiple of this, and it is a divisor, so it must not be 0.
    const uint32_t bound = PixelBoundary(s);
    // Zeroed first: fields not set below, such as Contrast, Brightness and Shadow, reach the
    // driver as 0.
    SCANPARAMETER p{};
    const bool flatbed = s->source_mode == ZV_NORMAL;
    const uint32_t maxWidth = flatbed ? a.FlatbedMaxWidth : a.ADFMaxWidth;
    DBG(3, "Max_Width = %d\n", maxWidth);
    DBG(3, "Max_Length = %d\n", flatbed ? a.FlatbedMaxLength : a.ADFMaxLength);
    // 1200 dpi becomes 600 here; zero or less is refused because r is a divisor below.
    const int r = std::min<int>(s->val[OPT_RESOLUTION].w, 600);
    if (r <= 0) {
        *status = SANE_STATUS_INVAL;
        return false;
    }
    p.XRes = p.YRes = static_cast<uint16_t>(r);
    double tlx = RoundedMm(s->val[OPT_TL_X].w), tly = RoundedMm(s->val[OPT_TL_Y].w);
    double brx = RoundedMm(s->val[OPT_BR_X].w), bry = RoundedMm(s->val[OPT_BR_Y].w);
    // The length detection further down measures the area as requested, so the edges are kept
    // before any clamping.
    const double unclampedTop = tly, unclampedBottom = bry;
    // An area whose corners are crossed is invalid, not a huge width.
    if (brx <= tlx || bry <= tly) {
        LogEmptyArea(tlx, tly, brx, bry, r);
        *status = SANE_STATUS_INVAL;
        return false;
    }
    // Compares the area with the limits of the source in use, both in 1/300 inch: 254 mm is about
    // 3000 dots.
    if (s->val[OPT_SOURCE].s == "Automatic") {
        const auto w = static_cast<uint32_t>((brx - tlx) * kUnit / 25.4);
        const auto h = static_cast<uint32_t>((bry - tly) * kUnit / 25.4);
        if (flatbed) {
            // UpdateGeometryRanges offers an automatic source the larger of both maxima, so a side
            // needs this clamp only if its own maximum is the smaller one.
            if (a.FlatbedMaxWidth < a.ADFMaxWidth && a.FlatbedMaxWidth < w) {
                DBG(3, "dwCurrentWidth > s->ability_ex.FlatbedMaxWidth\n");
                // The clamped area spans the full width from 0, so the requested offset is given
                // up.
                brx = DotsToRoundedMm(a.FlatbedMaxWidth, kUnit);
                tlx = 0;
            }
            // Long paper can raise the y range above both normal maxima, so the flatbed length is
            // then checked even if it is not the smaller one.
            if ((a.FlatbedMaxLength < a.ADFMaxLength || s->val[OPT_LONG_PAPER_SCAN].w) && a.FlatbedMaxLength < h) {
                DBG(3, "dwCurrentHeight > s->ability_ex.FlatbedMaxLength\n");
                bry = DotsToRoundedMm(a.FlatbedMaxLength, kUnit);
                tly = 0;
            }
        } else {
            if (a.ADFMaxWidth < a.FlatbedMaxWidth && a.ADFMaxWidth < w) {
                brx = DotsToRoundedMm(a.ADFMaxWidth, kUnit);
                tlx = 0;
            }
            if (a.ADFMaxLength < a.FlatbedMaxLength && a.ADFMaxLength < h) {
                bry = DotsToRoundedMm(a.ADFMaxLength, kUnit);
                tly = 0;
            }
        }
    }
    // The top edge follows the (possibly clamped) area, so an automatic
    // source that needs no clamp keeps its offset.
    p.Top = static_cast<uint16_t>(MmToDots(tly, kUnit));
    const int64_t x0 = MmToDots(tlx, r), x1 = MmToDots(brx, r);
    const int64_t y0 = MmToDots(tly, r), y1 = MmToDots(bry, r);
    p.Left = static_cast<uint16_t>(MmToDots(tlx, kUnit));
    // Multiplied before dividing to keep the fraction: 1700 pixels at 200 dpi give 2550, where
    // 1700 / 200 * 300 would give 2400.
    p.Width = static_cast<uint16_t>((x1 - x0) * 300 / r);
    const auto n = static_cast<uint16_t>(x1 - x0);
    // With a bound of 8, 1701 pixels become 1696; Width keeps the unrounded size.
    p.PixelNum = static_cast<uint16_t>(n - n % bound);
    const auto lines = static_cast<uint32_t>(std::max<int64_t>(0, y1 - y0));
    // The count is split over two 16-bit fields: 70000 lines are stored as 4464 with a high word
    // of 1.
    p.LineNum = static_cast<uint16_t>(lines & 0xFFFF);
    p.HiWordLineNum = static_cast<uint16_t>(lines >> 16);
    const auto length = static_cast<uint32_t>(uint64_t{lines} * 300 / static_cast<uint64_t>(r));
    p.Length = static_cast<uint16_t>(length & 0xFFFF);
    p.HiWordLength = static_cast<uint16_t>(length >> 16);
    if (s->bCenterAlignment) {
        DBG(3, "center image turn on\n");
        // Replaces the Left set above and needs Width to be final: a maximum of 2600 and a width
        // of 2400 give 100.
        p.Left = static_cast<uint16_t>(std::fabs(static_cast<double>(maxWidth) - p.Width) * 0.5);
    }
    if (!flatbed && s->val[OPT_ADDITIONAL_LENGTH_DETECTION].s != "Disable") {
        const auto heightDots = static_cast<uint32_t>(unclampedBottom * kUnit / 25.4 - unclampedTop * kUnit / 25.4);
        const double inches = heightDots / kUnit;
        const double extra = RoundedMm(s->val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w); // inches
        // In 1/1200 inch: an 11 inch area gives 13201 without an extra length and 13800 with 0.5
        // inch. The next line caps it to fit 16 bits.
        const double paper = extra == 0 ? inches * 1200 + 1 : (inches + extra) * 1200;
        p.wPaperLength = static_cast<uint16_t>(std::min(paper, 65535.0));
    }
    // Corners in the right order can still round to nothing: 5 pixels with a bound of 8 leave
    // PixelNum at 0.
    if (p.PixelNum == 0 || lines == 0 || p.Width == 0 || length == 0) {
        LogEmptyArea(tlx, tly, brx, bry, r);
        *status = SANE_STATUS_INVAL;
        return false;
    }
    const bool jpeg = s->adv_setting.JpegTransfer.JpegScan != 0;
    switch (mode) {
    case ZV_GRAYSCALE:
        p.BitsPerPixel = 8;
        p.ScanMode = jpeg ? 11 : 2;
        break;
    // JPEG has no 1-bit samples, so with JPEG transfer this mode is requested exactly like
    // grayscale.
    case ZV_THRESHOLDED:
        p.BitsPerPixel = jpeg ? 8 : 1;
        p.ScanMode = jpeg ? 11 : 0;
        break;
    case ZV_TRUECOLOR:
        p.BitsPerPixel = 24;
        p.ScanMode = jpeg ? 8 : 4;
        break;
    default:
        DBG(2, "Invalid mode. %d\n", mode);
        *status = SANE_STATUS_INVAL;
        return false;
    }
    p.CompressionArgument = jpeg ? 0x80 : 0;
    p.HTPatternNo = 1;
    p.Highlight = 255;
    p.ExtScanParam = kExtScanBase;
    p.RExposure = p.GExposure = p.BExposure = 100;
    p.EnableBatchScan = 1;
    // These calls reach the driver, so they come after the last check that can refuse the request.
    if (auto *tune = OlderEntry<TuneScanLengthProc>(kTuneScanLength)) {
        if (s->bSupportVertOverScan) {
            tune(1, 0, 1);
            tune(1, 0, 0);
        }
        if (s->bSupportHorzOverScan) {
            tune(1, 0, 2);
            tune(1, 0, 3);
        }
    }
    p.ScanMethod = methodOf(s->source_mode);
    DBG(3, "ScanMethod is %s\n", methodName(s->source_mode));
    // One sheet per start: its sides are the pages.
    const uint8_t sheetPages = s->source_mode == ZV_ADF_DUPLEX ? 2 : 1;
    // Batch scanning starts enabled with a page total of 0; preview, auto feed off or cache mode 0
    // each turn it off and limit the job to one sheet.
    if (s->val[OPT_PREVIEW].w) {
        DBG(3, "preview scan\n");
        p.EnableBatchScan = 0;
        p.ExtScanParam |= kExtScanPreview;
        p.byTotalpages = sheetPages;
    }
    if (!s->val[OPT_ADF_AUTO_FEED].w) {
        DBG(3, "autofeed off\n");
        p.EnableBatchScan = 0;
        p.byTotalpages = sheetPages;
    }
    const uint16_t onMultifeed =
        s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED].w ? kExtScanStopOnMultifeed : kExtScanContinueOnMultifeed;
    if (s->val[OPT_ULTRASONIC].s == "Enable") {
        DBG(3, onMultifeed == kExtScanStopOnMultifeed ? "Stop scan if multiple feed\n"
                                                      : "Continue Scan if multiple feed\n");
        p.ExtScanParam |= onMultifeed;
        DBG(3, "enable ultrasonic\n");
        p.ExtScanParam |= kExtScanUltrasonic;
    }
    // wPaperLength is still 0 for the flatbed, which skipped the calculation above, so no
    // multifeed flag is added for it.
    if (s->val[OPT_ADDITIONAL_LENGTH_DETECTION].s == "Enable" && p.wPaperLength != 0) {
        DBG(3, "enable paper length detection\n");
        p.ExtScanParam |= onMultifeed;
    }
    if (s->adv_setting.CacheMode.Mode == 0) {
        p.EnableBatchScan = 0;
        p.byTotalpages = sheetPages;
    }
    logRecord(p);
    *param = p;
    *status = SANE_STATUS_GOOD;
    return true;
}

} // namespace mrz
