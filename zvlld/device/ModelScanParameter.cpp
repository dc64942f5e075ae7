// ModelScanParameter.cpp - how the model classes turn the client's scan
// parameters into what the device really scans: the resolution it scans at
// (a fixed table per model line, or the device's own resolution-pair
// table), driver halftoning, JPEG transfer, the device line width and the
// pixels later cut or scaled away.
#include "device/CScanner.h"
#include "device/ScanRealRawSetting.h"
#include "support/Dbg.h"

#include <array>

namespace zvlld {

namespace {

constexpr uint16_t kJpegCompression = 132;

enum class SnapOutcome {
    Kept,
    Replaced,
    Refused
};

struct Resolution {
    uint16_t x;
    uint16_t y;
};

// The fixed snapping tables: the resolutions kept as asked, and what any
// other request becomes.
Resolution snapFixedResolution(ResolutionSnap rule, uint16_t x, bool *kept)
{
    using Snap = ResolutionSnap;
    *kept = false;
    switch (rule) {
    case Snap::Wren:
        if (x == 200 || x == 300 || x == 600)
            break;
        return x > 300 ? Resolution{600, 600} : x > 200 ? Resolution{300, 300} : Resolution{200, 200};
    case Snap::Finch:
        if (x == 300 || x == 600)
            break;
        return x > 300 ? Resolution{600, 600} : x > 200 ? Resolution{300, 300} : Resolution{200, 200};
    case Snap::Dpi200With300X200:
        if (x == 300 || x == 600 || x == 1200)
            break;
        return x > 600   ? Resolution{1200, 1200}
               : x > 300 ? Resolution{600, 600}
               : x > 200 ? Resolution{300, 300}
                         : Resolution{300, 200};
    case Snap::Dpi200With300X300:
        if (x == 300 || x == 600 || x == 1200)
            break;
        return x > 600 ? Resolution{1200, 1200} : x > 300 ? Resolution{600, 600} : Resolution{300, 300};
    case Snap::Dpi300With300X200:
        if (x == 600 || x == 1200)
            break;
        return x > 600 ? Resolution{1200, 1200} : x > 300 ? Resolution{600, 600} : Resolution{300, 200};
    case Snap::Dpi300With200X200:
        if (x == 200 || x == 600)
            break;
        return x > 300 ? Resolution{600, 600} : Resolution{200, 200};
    case Snap::Tern:
        if (x == 300 || x == 600)
            break;
        return x > 300 ? Resolution{600, 600} : Resolution{300, 300};
    case Snap::DynamicRes: break;
    }
    *kept = true;
    return {x, 0};
}

SnapOutcome snapFixed(ResolutionSnap rule, SCANPARAMETER_UNION &s)
{
    bool kept = false;
    Resolution r = snapFixedResolution(rule, s.XRes, &kept);
    if (kept)
        return SnapOutcome::Kept;
    s.XRes = r.x;
    s.YRes = r.y;
    return SnapOutcome::Replaced;
}

/*
 * walkResolutionPairs()
 *   Chooses the device resolution from the device's resolution-pair table.
 *   Input:  pairs     the table's entries (4 bytes each: X, Y big-endian)
 *           min, max  the device's minimum and largest motor resolution
 *   In/out: s         XRes and YRes: the request, then the choice
 *   Return: Kept when a pair matches the request exactly, Replaced when
 *           another pair (or the largest resolution) was chosen, Refused
 *           when nothing fits
 *   Notes:
 *     (1) A pair below the minimum is skipped; a pair above the largest
 *         resolution ends the walk and, if nothing was chosen yet, the
 *         largest resolution is chosen.
 *     (2) A pair with the requested X wins over an earlier choice; an
 *         exact match ends the walk.
 *     (3) Otherwise the first pair above the request (with enough Y) is
 *         chosen, and if the table ends below the request, its last pair.
 */
SnapOutcome walkResolutionPairs(std::span<const uint8_t> pairs, uint16_t min, uint16_t max, SCANPARAMETER_UNION &s)
{
    const uint16_t reqX = s.XRes;
    const uint16_t reqY = s.YRes;
    std::size_t count = pairs.size() / 4;
    bool chosen = false;
    bool replaced = false;
    Resolution choice{0, 0};
    for (std::size_t i = 0; i < count; ++i) {
        uint16_t x = readBE16(pairs.data() + 4 * i);
        uint16_t y = readBE16(pairs.data() + 4 * i + 2);
        if (x < min || y < min)
            continue;
        if (x > max || y > max) {
            if (!chosen) {
                choice = {max, max};
                chosen = true;
                replaced = max != reqX || max != reqY;
            }
            break;
        }
        if (x == reqX && reqX >= min) {
            choice = {x, y};
            chosen = true;
            if (y == reqY) {
                replaced = false;
                break;
            }
            replaced = true;
            continue;
        }
        if (x > reqX && !chosen && y >= reqY) {
            choice = {x, y};
            chosen = true;
            replaced = true;
            continue;
        }
        if (i + 1 == count && !chosen && x < reqX) {
            choice = {x, y};
            chosen = true;
            replaced = true;
        }
    }
    if (!chosen)
        return SnapOutcome::Refused;
    s.XRes = choice.x;
    s.YRes = choice.y;
    return replaced ? SnapOutcome::Replaced : SnapOutcome::Kept;
}

} // namespace

/*
 * DeriveDeviceScanParameter()
 *   The model classes' InitializeNewScanParameter.
 *   Input:  rules  the model line's snapping, JPEG, rounding and padding rules
 *   Return: true; false with -UVAR_PARAMETER_CHECK_ERROR when the device's resolution-pair table
 *           offers nothing for the request
 *   Notes:
 *     (1) A replaced resolution sets ScaleRequired: the image stage list
 *         scales the device image to the client's size.
 *     (2) The device width is recomputed when the resolution or the mode
 *         changed, or when a pixel-alignment model's width is off the
 *         boundary; pixels added on a kept resolution are cut again later.
 *     (3) A scan of open length keeps its 0xFFFFFFFF line count.
 */
bool CScanner::DeriveDeviceScanParameter(const ModelRules &rules)
{
    CopyClientParameters();
    ApplyBackgroundLineRule();
    SCANPARAMETER_UNION &s = NewScanParameter;
    InquiryView inq = Inquiry();
    bool changed = false;

    // Resolution.
    SnapOutcome snap = SnapOutcome::Kept;
    if (rules.snap == ResolutionSnap::DynamicRes) {
        bool flatbed = s.ScanMethod == 0;
        uint16_t min = inq.be16(Inq::MinimumRes);
        uint16_t max = inq.be16(flatbed ? Inq::FlatbedMotorRes : Inq::ADFMotorRes);
        std::size_t offset =
            flatbed ? readBE16(InquiryDataEAT.Bytes + Eat::FlatbedResPairsOffset) : inq.be16(Inq::ADFResPairsOffset);
        auto pairs = inq.listAtOffset(offset, 4);
        if (pairs.empty())
            snap = snapFixed(ResolutionSnap::Dpi200With300X200, s);
        else
            snap = walkResolutionPairs(pairs, min, max, s);
    } else {
        snap = snapFixed(rules.snap, s);
    }
    if (snap == SnapOutcome::Refused) {
        DbgPrintf(1, "No device resolution for %d x %d", s.XRes, s.YRes);
        SetLastStatus(-UVAR_PARAMETER_CHECK_ERROR);
        return false;
    }
    if (snap == SnapOutcome::Replaced) {
        ScaleRequired = 1;
        changed = true;
    }

    // Halftone and error diffusion done by the driver from 8-bit gray.
    if ((s.ScanMode == 1 && GetFeature(DF_DRIVER_HALFTONE)) ||
        (s.ScanMode == 5 && GetFeature(DF_DRIVER_ERROR_DIFFUSION))) {
        s.ScanMode = 2;
        s.BitsPerPixel = 8;
        s.DitherIndex = 0;
        changed = true;
    }

    // Colour and gray travel as JPEG when the device can send it.
    if (rules.jpegColourMode != 0 && GetFeature(DF_JPEG_TRANSFER) && !ScanRealRawRequested()) {
        if (s.ScanMode == 4 && (inq.u8(Inq::ImageType + 1) & Inq::ImageType52JpegColor)) {
            s.ScanMode = rules.jpegColourMode;
            s.BitsPerPixel = 24;
            s.Compression = kJpegCompression;
            changed = true;
        } else if (s.ScanMode == 2 && (inq.u8(Inq::ImageType) & Inq::ImageType51JpegGray)) {
            s.ScanMode = 0x6000002;
            s.BitsPerPixel = 8;
            s.Compression = kJpegCompression;
            changed = true;
        }
    }

    // Device line width.
    uint32_t mode = s.ScanMode & 0xFFFFFF;
    uint32_t g = mode > 7 ? 1 : DevicePixelBoundary(mode, s.BitsPerPixel);
    if ((GetFeature(DF_PIXEL_ALIGNMENT) && s.PixelNum % g != 0) || changed) {
        uint32_t exact = static_cast<uint32_t>(uint64_t{s.XRes} * s.Width / 300);
        uint32_t padded = rules.roundWidthDown ? exact / g * g : (exact + g - 1) / g * g;
        uint32_t &padSide = (rules.pad != PadSide::Right && s.ScanMethod != 0) ? CutLeftPixels : CutRightPixels;
        if (!ScaleRequired) {
            if (padded < s.PixelNum)
                ScaleRequired = 1;
            else
                padSide += padded - s.PixelNum;
        } else if (rules.pad == PadSide::RobinFeederLeft && padded > exact) {
            padSide += padded - exact;
        }
        s.PixelNum = padded;
        s.BytesPerLine = static_cast<uint32_t>(uint64_t{padded} * s.BitsPerPixel / 8);
        if (!IsOpenLength())
            DeviceLineCount = static_cast<uint32_t>(uint64_t{s.YRes} * DeviceLength / 300);
    }

    AlignLineCount();
    return true;
}

} // namespace zvlld
