// ScanParameters.cpp - job settings, the scan parameter record, gamma
// tables and the parameters reported to the frontend.
#include "ScanParameters.h"

#include "ScaleImage.h"

#include "Binding.h"
#include "Debug.h"

#include <algorithm>
#include <cmath>

namespace mrz {

// Rounding takes out the error of the fixed-point type: 215.9 mm is held as 14149222 / 65536 =
// 215.899994 and comes back as 215.9.
double RoundedMm(SANE_Word w) { return std::round(FixedToDouble(w) * 1000.0) / 1000.0; }

// The cut to 1/65536 mm imitates a trip through the fixed-point type, so an ability limit ends up
// on the same three decimals as an option value read by RoundedMm. 2550 dots at 300 per inch give
// 215.9.
double DotsToRoundedMm(uint32_t dots, double base)
{
    return std::round(std::trunc(dots * 25.4 / base * 65536) / 65536 * 1000) / 1000;
}

int64_t MmToDots(double mm, double res)
{
    // The edge the frontend set may lie this far beyond the value read: up
    // to half a thousandth of a millimetre of rounding, and one fixed-point
    // step of an area maximum cut below the scanner's edge.
    constexpr double kReachMm = 0.0005 + 1.0 / 65536;
    // The cast cuts, so the reach has to be added first. Dot 200 at 300 dpi lies at 16.9333 mm and
    // is read as 16.933, which alone gives 199.996 and would lose a dot; with the reach it is
    // 200.002 and gives 200.
    return static_cast<int64_t>((mm + kReachMm) * res / 25.4);
}

void LogEmptyArea(double tlx, double tly, double brx, double bry, int res)
{
    DBG(1, "the scan area is empty at %d dpi: %.3f to %.3f mm across, %.3f to %.3f mm down\n", res, tlx, brx, tly, bry);
}

uint8_t PixelBoundary(const Zorvik_Scanner *s)
{
    const DEVICEABILITY_VER200 &a = s->newAbility;
    const SCANNERABILITYEX &o = s->ability_ex;
    const uint8_t lineart = s->olderApi ? o.LineartPixelBound : a.LineartPixelBound;
    const uint8_t gray = s->olderApi ? o.GrayPixelBound : a.GrayPixelBound;
    const uint8_t colour = s->olderApi ? o.ColorPixelBound : a.ColorPixelBound;
    uint8_t bound;
    // jobSettings fills this mask from the colour mode and source. While it is non-zero it decides
    // alone: a bit in the upper half picks the colour bound, otherwise the gray one. The lineart
    // bound is used only while the mask is 0.
    const uint8_t mask = s->adv_setting.MultistreamInternal;
    if (mask != 0)
        bound = (mask & 0xF0) ? colour : gray;
    else if (s->c_mode == ZV_GRAYSCALE)
        bound = gray;
    else if (s->c_mode == ZV_THRESHOLDED)
        bound = lineart;
    else
        bound = colour;
    return bound == 0 ? 1 : bound; // a zero bound would divide by zero
}

int GetParameters(Zorvik_Scanner *s, SANE_Parameters *p)
{
    // During a page the stored values are returned untouched, so an option changed in the meantime
    // cannot alter the size of the page being read.
    if (!s->scanning.load()) {
        const int res = s->val[OPT_RESOLUTION].w;
        const double tlx = RoundedMm(s->val[OPT_TL_X].w), tly = RoundedMm(s->val[OPT_TL_Y].w);
        const double brx = RoundedMm(s->val[OPT_BR_X].w), bry = RoundedMm(s->val[OPT_BR_Y].w);
        const int64_t x0 = MmToDots(tlx, res), x1 = MmToDots(brx, res);
        const int64_t y0 = MmToDots(tly, res), y1 = MmToDots(bry, res);
        const int64_t bound = PixelBoundary(s);
        int64_t ppl = x1 - x0;
        // Cut down to a multiple of the bound: 2549 dots with a bound of 8 lose 5 and give 2544.
        // Crossed corners give 0, not a negative width.
        ppl = ppl > 0 ? ppl - ppl % bound : 0;
        SANE_Parameters q{};
        q.pixels_per_line = static_cast<SANE_Int>(ppl);
        // An empty area is still reported with a good status here; BuildNewScanParameter is what
        // refuses it when the job starts.
        q.lines = static_cast<SANE_Int>(std::max<int64_t>(0, y1 - y0));
        q.depth = 8;
        q.last_frame = SANE_TRUE;
        switch (s->c_mode) {
        case ZV_GRAYSCALE:
            q.format = SANE_FRAME_GRAY;
            q.bytes_per_line = q.pixels_per_line;
            break;
        case ZV_TRUECOLOR:
            q.format = SANE_FRAME_RGB;
            q.bytes_per_line = 3 * q.pixels_per_line;
            break;
        case ZV_THRESHOLDED:
            q.format = SANE_FRAME_GRAY;
            q.depth = 1;
            // Rounded up: the delivered lines hold every pixel.
            q.bytes_per_line = (q.pixels_per_line + 7) / 8;
            break;
        // Returns before anything is stored, so the parameters of the last valid call stay in
        // place.
        default: DBG(2, "sane_get_parameters : Invalid Mode = %d\n", s->c_mode); return SANE_STATUS_INVAL;
        }
        s->params = q;
        s->params_after_ip = q;
    }
    if (p)
        *p = s->params_after_ip;
    DBG(3, "format = %d\ndepth = %d\npixels_per_line = %d\nbytes_per_line = %d\nlines = %d\n",
        s->params_after_ip.format, s->params_after_ip.depth, s->params_after_ip.pixels_per_line,
        s->params_after_ip.bytes_per_line, s->params_after_ip.lines);
    return SANE_STATUS_GOOD;
}

// Needs jobSettings to have run: it reads the resolved source, the real resolution, the JPEG
// switch, the cache setting and the multistream mask. The record is built in a local copy and
// handed over only on success, so *param is unchanged after a failure, while *status is set either
// way.
bool BuildNewScanParameter(Zorvik_Scanner *s, SCANPARAMETER_VER200 *param, int *status)
{
    const DEVICEABILITY_VER200 &a = s->newAbility;
    const double B = a.BaseRes;
    const uint32_t bound = PixelBoundary(s);
    const bool flatbed = s->source_mode == ZV_NORMAL;
    const uint32_t maxWidth = flatbed ? a.FlatbedMaxWidth : a.ADFMaxWidth;
    const bool feeder = s->source_mode == ZV_ADF || s->source_mode == ZV_ADF_REAR || s->source_mode == ZV_ADF_DUPLEX;
    SCANPARAMETER_VER200 p{};
    p.Version = 200;
    p.Size = sizeof p;
    p.BaseRes = a.BaseRes;
    // The minimum is applied first and the cap of 600 last, so the cap wins. A 1200 dpi job is
    // scanned at 600, and SetParameterAndAllocBuffer then sizes the page for enlargement to
    // nRealRes.
    p.XRes = static_cast<uint16_t>(std::min<int>(std::max<int>(s->nRealRes, a.MinimumRes), 600));
    p.YRes = p.XRes;
    double tlx = RoundedMm(s->val[OPT_TL_X].w), tly = RoundedMm(s->val[OPT_TL_Y].w);
    double brx = RoundedMm(s->val[OPT_BR_X].w), bry = RoundedMm(s->val[OPT_BR_Y].w);
    // Taken before the automatic source can shorten the area below, because the feed length check
    // works from the height the user asked for.
    const double unclampedHeight = bry * B / 25.4 - tly * B / 25.4;
    // The option still says "Automatic" although source_mode already names the source in use. An
    // area too large for that source is replaced by the source's full extent starting at 0, not
    // trimmed at its far edge.
    if (s->val[OPT_SOURCE].s == "Automatic") {
        auto mm = [&](uint32_t d) { return DotsToRoundedMm(d, B); };
        const auto w = static_cast<uint32_t>(brx * B / 25.4 - tlx * B / 25.4);
        const auto h = static_cast<uint32_t>(bry * B / 25.4 - tly * B / 25.4);
        if (flatbed) {
            if (a.FlatbedMaxWidth < a.ADFMaxWidth && w > a.FlatbedMaxWidth) {
                tlx = 0;
                brx = mm(a.FlatbedMaxWidth);
            }
            if ((a.FlatbedMaxLength < a.ADFMaxLength || s->bEnableLongPage) && h > a.FlatbedMaxLength) {
                tly = 0;
                bry = mm(a.FlatbedMaxLength);
            }
        } else {
            if (a.ADFMaxWidth < a.FlatbedMaxWidth && w > a.ADFMaxWidth) {
                tlx = 0;
                brx = mm(a.ADFMaxWidth);
            }
            if (a.ADFMaxLength < a.FlatbedMaxLength && h > a.ADFMaxLength) {
                tly = 0;
                bry = mm(a.ADFMaxLength);
            }
        }
    }
    // An area whose corners are crossed is invalid, not a huge width.
    if (brx <= tlx || bry <= tly) {
        LogEmptyArea(tlx, tly, brx, bry, p.XRes);
        *status = SANE_STATUS_INVAL;
        return false;
    }
    const int64_t x0 = MmToDots(tlx, p.XRes), x1 = MmToDots(brx, p.XRes);
    const int64_t y0 = MmToDots(tly, p.YRes), y1 = MmToDots(bry, p.YRes);
    const int64_t d = x1 - x0;
    // Width is in base-resolution dots and comes from the uncut distance, while PixelNum is cut to
    // the bound. With 1275 dots at 150 dpi, a base of 300 and a bound of 8, Width is 2550 and
    // PixelNum 1272.
    p.Width = static_cast<uint32_t>(d * a.BaseRes / p.XRes);
    p.PixelNum = static_cast<uint32_t>(d > 0 ? d - d % bound : 0);
    p.LineNum = static_cast<uint32_t>(std::max<int64_t>(0, y1 - y0));
    p.Left = static_cast<uint32_t>(MmToDots(tlx, B));
    p.Top = static_cast<uint32_t>(MmToDots(tly, B));
    p.Length = static_cast<uint32_t>(uint64_t{p.LineNum} * a.BaseRes / p.XRes);
    // Replaces the left edge the user set by half of the unused width: 2592 available and 2550
    // wanted give 21. jobSettings never turns this on for the flatbed.
    if (s->bCenterAlignment)
        p.Left = static_cast<uint32_t>(std::fabs(static_cast<double>(maxWidth) - p.Width) * 0.5);
    const bool lengthDetection = s->val[OPT_ADDITIONAL_LENGTH_DETECTION].s == "Enable";
    // Elsewhere DetectFeedLength stays 0, which the multifeed step below takes as no length
    // detection. An extra length of 0 therefore still gives a non-zero value, one dot past the
    // page length.
    if (feeder && lengthDetection) {
        const double e = RoundedMm(s->val[OPT_ADDITIONAL_LENGTH_DETECTION_LENGTH].w);
        if (e == 0)
            p.DetectFeedLength = p.Length + 1;
        else
            p.DetectFeedLength =
                static_cast<uint32_t>((static_cast<uint32_t>(std::max(0.0, unclampedHeight)) / B + e) * B);
    }
    DBG(3, "c_mode = %d\n", s->c_mode);
    // An area with correct corners can still be too small: 5 dots across with a bound of 8 leave
    // PixelNum at 0.
    if (p.PixelNum == 0 || p.LineNum == 0 || p.Width == 0 || p.Length == 0) {
        LogEmptyArea(tlx, tly, brx, bry, p.XRes);
        *status = SANE_STATUS_INVAL;
        return false;
    }
    const bool jpeg = s->adv_setting.JpegTransfer.JpegScan != 0;
    if (s->c_mode == ZV_TRUECOLOR) {
        p.BitsPerPixel = 24;
        p.BytesPerLine = 3 * p.PixelNum;
        p.ScanMode = jpeg ? 0x5000004 : 4;
    } else if (s->c_mode == ZV_GRAYSCALE || s->c_mode == ZV_THRESHOLDED) {
        // Lineart is scanned as 8-bit gray too, although GetParameters reports one bit, so the
        // page buffer is sized from these wider lines.
        p.BitsPerPixel = 8;
        p.BytesPerLine = p.PixelNum;
        p.ScanMode = jpeg ? 0x6000002 : 2;
    } else {
        DBG(2, "Invalid mode. %d\n", s->c_mode);
        *status = SANE_STATUS_INVAL;
        return false;
    }
    p.Compression = jpeg ? 0x84 : 0;
    p.Highlight = 255;
    p.Threshold = 128;
    switch (s->source_mode) {
    case ZV_NORMAL: p.ScanMethod = 0; break;
    case ZV_ADF: p.ScanMethod = 1; break;
    case ZV_TRANSPARENT: p.ScanMethod = 2; break;
    case ZV_ADF_DUPLEX: p.ScanMethod = 4; break;
    case ZV_ADF_REAR: p.ScanMethod = 5; break;
    default: p.ScanMethod = 0; break;
    }
    if (s->val[OPT_PREVIEW].w || !s->val[OPT_ADF_AUTO_FEED].w)
        p.CtrlMode |= 0x0001;
    const AdvancedSetting &adv = s->adv_setting;
    // Both detections may call this, and the bits add up. Ultrasonic detection sets the LCD bit
    // only if the scanner reports it; length detection sets it without asking.
    auto multifeedBits = [&](bool lcdFromAbility) {
        if (s->val[OPT_STOP_SCANNING_AFTER_MULTIFEED].w) {
            if (adv.StopScanMultifeedMode == 0) {
                p.ExtParam0 |= 0x20;
            } else {
                p.ExtParam0 |= 0x10;
                if (!lcdFromAbility || (a.ShowSelectionsLCD & 0x8000))
                    p.ShowSelectionsLCD |= 0x8000;
            }
        }
    };
    if (s->val[OPT_ULTRASONIC].s == "Enable") {
        p.ExtParam0 |= 0x08;
        multifeedBits(true);
    }
    p.UltrasonicSensitivity = adv.UltrasonicSensitivity;
    if (lengthDetection && p.DetectFeedLength != 0)
        multifeedBits(false);
    p.CtrlMode |= 0x0002;
    if (feeder) {
        // Cache mode "None" scans page by page: the driver takes a sheet in
        // only for a page the reader starts. The other modes make the job a
        // batch, which the scanner feeds on (its first sheet still goes
        // page by page, see SetParameterAndAllocBuffer).
        if (adv.CacheMode.Mode == 0) {
            p.CtrlMode |= 0x0001;
        } else if (adv.CacheMode.Mode == 1) {
            p.CacheMode = 1;
            p.CacheSize = adv.CacheMode.PageNumber;
        } else if (adv.CacheMode.Mode == 2 && adv.CacheMode.MemorySize <= 4095) {
            // The limit of 4095 keeps the product within 32 bits: 4096 x 1048576 would wrap to 0.
            // A larger setting leaves CacheSize at 0.
            p.CacheSize = adv.CacheMode.MemorySize * 1048576u;
        }
    }
    if (s->val[OPT_EJECT_TO_OPPOSITE].w)
        p.ExtParam0 |= 0x0001;
    if (s->val[OPT_STOP_EJECT_AFTER_SCAN_LENGTH].w) {
        p.ExtParam0 |= 0x8000;
        // Forces page-by-page scanning whatever the cache mode chose above; FirstSheetByPage then
        // has nothing left to hold back.
        p.CtrlMode |= 0x0001;
    }
    if (s->val[OPT_LONG_PAPER_SCAN].w)
        p.ExtParam0 |= 0x0400;
    DBG(3, "PixelNum = %u\nLineNum = %u\nXRes = %u\nScanMode = 0x%X\nScanMethod = %u\n", p.PixelNum, p.LineNum, p.XRes,
        p.ScanMode, p.ScanMethod);
    *param = p;
    *status = SANE_STATUS_GOOD;
    return true;
}

// The table must have room for 256 entries. buildGamma makes two of these, one for the gamma and
// one for brightness and contrast, and looks up the second's result in the first.
void BuildGammaTable(uint8_t table[256], int brightness, int contrast, uint8_t highlight, uint8_t shadow,
                     uint16_t gamma)
{
    // The scale-image module builds its tone tables the same way.
    LocalBuildGammaTable(table, brightness, contrast, highlight, shadow, gamma, 0);
}

} // namespace mrz
