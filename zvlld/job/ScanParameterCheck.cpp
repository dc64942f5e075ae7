// ScanParameterCheck.cpp - scan parameter checks (see ScanParameterCheck.h).

#include "job/ScanParameterCheck.h"

#include "device/DeviceFeatures.h"
#include "device/InquiryData.h"
#include "support/ByteOrder.h"

namespace zvlld {

namespace {

// Any of these makes a model YCC-capable.
constexpr uint32_t kFeatureYcc[] = {DF_YCC_PASS_1, DF_YCC_PASS_2, DF_YCC_PASS_3, DF_YCC_PASS_4, DF_YCC_PASS_FIRST};

// Each check returns nullptr when the parameters pass, or a string literal naming the first thing
// that fails. The struct holds only references, so the input and its scan parameters must outlive
// it; ScanParameterFailure builds one on the stack for a single run. Checks change nothing, so
// they depend on each other only through the order in which they are run.
struct Check {
    const ScanParameterCheckInput &in;
    const SCANPARAMETER_VER200 &scan;

    bool has(size_t byte, uint8_t bits) const { return (in.inquiry[byte] & bits) != 0; }
    uint16_t word(size_t byte) const { return readBE16(in.inquiry + byte); }
    // True when at least one of the given bits is set, not only when all of them are; has() works
    // the same way on a single byte.
    bool wordHas(size_t byte, uint16_t bits) const { return (word(byte) & bits) != 0; }
    // Without a feature callback every feature counts as absent, so the checks fall back to the
    // limits in the inquiry data.
    bool feature(uint32_t n) const { return in.feature && in.feature(n); }

    // Matches the full 32-bit mode value, so a coding combined with an image type not listed here,
    // such as 0xB000002, ends as an unknown mode.
    const char *ScanMode() const
    {
        const uint32_t m = scan.ScanMode;
        switch (m) {
        case 0:
            return has(Inq::ImageType53, Inq::ImageType53Lineart) ? nullptr : "Not support Lineart (threshold control)";
        case 1: return has(Inq::ImageType53, Inq::ImageType53Halftone) ? nullptr : "Not support Halftone";
        case 2: return has(Inq::ImageType53, Inq::ImageType53Gray) ? nullptr : "Not support Gray";
        case 3:
            return has(Inq::ImageType52, Inq::ImageType52DynamicLineart) ? nullptr
                                                                         : "Not support Lineart (Dynamic threshold)";
        // Two inquiry bytes can announce colour, and either one is enough.
        case 4:
            return has(Inq::ImageType52, Inq::ImageType52Color) || has(Inq::ImageType53, Inq::ImageType53Color)
                       ? nullptr
                       : "Not support color";
        case 5: return has(Inq::ImageType53, Inq::ImageType53Diffusion) ? nullptr : "Not support Error Diffusion";
        case 6: return wordHas(Inq::ScanMethod, Inq::ScanMethodInfrared) ? nullptr : "Not support IR";
        case 7: return wordHas(Inq::ScanMethod, Inq::ScanMethodUltraviolet) ? nullptr : "Not support UV";
        case 0x1000004:
        case 0x2000004: {
            // YCC ability and the sampling format are tested separately. The 4:2:0 bit counts as
            // proof of YCC ability but the 4:2:2 bit does not: a model with only the 4:2:2 bit and
            // none of the features fails mode 0x1000004 here, before its sampling bit is looked
            // at.
            bool ycc = has(Inq::ImageType52, Inq::ImageType52Ycc) || has(Inq::YCbCr, Inq::YccSampling420);
            for (uint32_t f : kFeatureYcc)
                ycc = ycc || feature(f);
            if (!ycc)
                return "Not support YCC";
            if (m == 0x1000004 && !has(Inq::YCbCr, Inq::YccSampling422))
                return "Not support YCC422";
            if (m == 0x2000004 && !has(Inq::YCbCr, Inq::YccSampling420))
                return "Not support YCC420";
            return scan.Compression == 0 ? nullptr : "Not support YCC compression argument";
        }
        case 0x3000004:
        case 0x4000004:
        case 0x5000004:
        case 0x6000002: {
            if (feature(DF_JPEG_TRANSFER))
                return "Not supported JPEG";
            if (m != 0x6000002 && !has(Inq::ImageType52, Inq::ImageType52JpegColor) && scan.BitsPerPixel != 24)
                return "Not supported JPEG(Color mode)";
            if (m == 0x6000002 && !has(Inq::ImageType51, Inq::ImageType51JpegGray) && scan.BitsPerPixel != 8)
                return "Not supported JPEG(Gray mode)";
            const uint16_t c = scan.Compression;
            // Accepts 0 to 4 and 129 to 132, so 5 and 128 are both refused.
            return c <= 4 || (c >= 129 && c <= 132) ? nullptr : "Not support Jpeg compression argument";
        }
        case 0x7000000:
        case 0x7000003:
            return has(Inq::ImageType52, Inq::ImageType52JbigLineart) ? nullptr : "Not support JBIG Lineart";
        case 0x7000001:
            return has(Inq::ImageType52, Inq::ImageType52JbigHalftone) ? nullptr : "Not support JBIG Halftone";
        case 0x7000005:
            return has(Inq::ImageType52, Inq::ImageType52JbigDiffusion) ? nullptr : "Not support JBIG ErrorDiffusion";
        // Codings 0xB and 0xC share the Group 3 bits, and types 0 and 3 share the lineart bit, so
        // these four modes stand or fall together.
        case 0xB000000:
        case 0xB000003:
        case 0xC000000:
        case 0xC000003:
            return has(Inq::ImageType51, Inq::ImageType51G3Lineart) ? nullptr : "Not support CCITT Group 3 Lineart";
        case 0xB000001:
        case 0xC000001:
            return has(Inq::ImageType51, Inq::ImageType51G3Halftone) ? nullptr : "Not support CCITT Group 3 Halftone";
        case 0xB000005:
        case 0xC000005:
            return has(Inq::ImageType51, Inq::ImageType51G3Diffusion) ? nullptr
                                                                      : "Not support CCITT Group 3 ErrorDiffusion";
        case 0xD000000:
        case 0xD000003:
            return has(Inq::ImageType51, Inq::ImageType51G4Lineart) ? nullptr : "Not support CCITT Group 4 Lineart";
        case 0xD000001:
            return has(Inq::ImageType51, Inq::ImageType51G4Halftone) ? nullptr : "Not support CCITT Group 4 Halftone";
        case 0xD000005:
            return has(Inq::ImageType51, Inq::ImageType51G4Diffusion) ? nullptr
                                                                      : "Not support CCITT Group 4 ErrorDiffusion";
        default: return "Unknown scan mode";
        }
    }

    // Methods 2 and 3 need the same device bit, as do 4 and 5; a value above 5 is refused whatever
    // the device reports.
    const char *ScanMethod() const
    {
        const uint16_t w = word(Inq::DeviceType);
        bool ok = false;
        switch (scan.ScanMethod) {
        case 0: ok = (w & (Inq::DeviceTypeFlatbed | Inq::DeviceTypeFlatbedSecondOptics)) != 0; break;
        case 1: ok = (w & Inq::DeviceTypeFeederFront) != 0; break;
        case 2:
        case 3: ok = (w & Inq::DeviceTypeTransparency) != 0; break;
        case 4:
        case 5: ok = (w & Inq::DeviceTypeFeederDuplex) != 0; break;
        default: ok = false; break;
        }
        return ok ? nullptr : "Device does not support this scan method";
    }

    const char *MaximumResolution() const
    {
        uint32_t x = word(Inq::OpticalRes), y;
        // Method 0 takes its vertical limit from the flatbed motor, the other methods from the
        // feeder motor. A nonzero second-optics resolution replaces the horizontal limit; a null
        // eat or a stored 0 keeps the inquiry value, since a limit of 0 would refuse every nonzero
        // resolution.
        if (scan.ScanMethod == 0) {
            if (in.eat != nullptr && wordHas(Inq::DeviceType, Inq::DeviceTypeFlatbedSecondOptics) &&
                readBE16(in.eat + Eat::SlaveOpticalRes) != 0)
                x = readBE16(in.eat + Eat::SlaveOpticalRes);
            y = word(Inq::FlatbedMotorRes);
        } else {
            // The feature lifts both the X and Y limits, but only for methods other than 0.
            if (feature(DF_NO_MAX_RES_CHECK))
                return nullptr;
            y = word(Inq::ADFMotorRes);
        }
        // The limits are inclusive and separate per axis: with x = 600 and y = 1200, 600 by 1200
        // passes and 601 by 600 fails.
        return scan.XRes > x || scan.YRes > y ? "Resolution exceed device's Maxmum resolution" : nullptr;
    }

    const char *MinimumResolution() const
    {
        // The feature replaces the inquiry's minimum, even when that is lower than 75.
        const uint32_t minimum = feature(DF_MIN_RES_75) ? 75 : word(Inq::MinimumRes);
        return scan.XRes < minimum || scan.YRes < minimum ? "Resolution exceed device's Minimum resolution" : nullptr;
    }

    const char *XYDifference() const
    {
        return scan.XRes != scan.YRes && !(in.inquiry[Inq::Capability88] & Inq::Cap88IndependentXY)
                   ? "Device does not support X/Y resolution different"
                   : nullptr;
    }

    // The pixel boundary of the scan mode; 0 means no check.
    uint32_t PixelBoundary() const
    {
        const uint32_t m = scan.ScanMode;
        // Splits the mode into coding (top byte) and image type (low byte): 0xC000003 gives coding
        // 0xC and type 3, which is treated as lineart below.
        const uint32_t coding = m >> 24, type = m & 0xFF;
        const bool group34 = coding >= 0xB && coding <= 0xD;
        const bool jpegColour = m == 0x3000004 || m == 0x4000004 || m == 0x5000004;
        // With this feature the boundary is fixed by the mode and the inquiry's boundary bytes are
        // ignored. Bilevel modes need multiples of 8 and 4-bit gray multiples of 2, which fills
        // whole bytes; the remaining modes are not checked.
        if (feature(DF_PIXEL_ALIGNMENT)) {
            if (m == 0 || m == 1 || m == 3 || m == 5 || group34)
                return 8;
            if (((m == 2 || m == 6 || m == 7) || m == 0x6000002) && scan.BitsPerPixel == 4)
                return 2;
            return 0;
        }
        if (m == 0 || m == 3 || (group34 && (type == 0 || type == 3)))
            return in.inquiry[Inq::PixelBoundLineart];
        if (m == 1 || (group34 && type == 1))
            return in.inquiry[Inq::PixelBoundHalftone];
        // Must stay ahead of the general gray case, which would otherwise also catch 4-bit scans.
        // Mode 0x6000002 is not included, so it uses the general gray boundary even at 4 bits.
        if ((m == 2 || m == 6 || m == 7) && scan.BitsPerPixel == 4)
            return in.inquiry[Inq::PixelBoundGray4];
        if (m == 2 || m == 6 || m == 7 || m == 0x6000002)
            return in.inquiry[Inq::PixelBoundGray];
        if (m == 4 || jpegColour)
            return in.inquiry[Inq::PixelBoundColor];
        if (m == 5 || (group34 && type == 5))
            return in.inquiry[Inq::PixelBoundDiffusion];
        // JBIG and YCC modes end here, so their width is not checked.
        return 0;
    }

    const char *Boundary() const
    {
        const uint32_t b = PixelBoundary();
        // The zero test also prevents a division by zero. With a boundary of 8, a width of 2552
        // passes, while 2550 leaves 6 and fails.
        return b != 0 && scan.PixelNum % b != 0 ? "Pixel boundary is error" : nullptr;
    }

    const char *LineCount() const
    {
        // For method 4, counts from 0x80000000 up are refused except 0xFFFFFFFF, which is let
        // through as a special value.
        return scan.ScanMethod == 4 && (scan.LineNum & 0x80000000u) && scan.LineNum != 0xFFFFFFFFu
                   ? "Line count is too large"
                   : nullptr;
    }

    const char *EjectDirection() const
    {
        // Only the low three bits select the direction: 0x0A gives 2. Direction 0 needs no device
        // support and passes.
        const uint32_t d = scan.ExtParam0 & 7;
        return d != 0 && !has(Inq::EjectDirections, Inq::EjectDirectionBit(d))
                   ? "FW not support this direction of paper eject"
                   : nullptr;
    }

    const char *ColorFilter() const { return scan.ColorFilter > 3 ? "Color filter out of range" : nullptr; }
};

} // namespace

// Returns the message of the first failed check, or nullptr when all pass. The text is a literal,
// so the caller must not free it. in.scan is dereferenced without a test and must not be null.
const char *ScanParameterFailure(const ScanParameterCheckInput &in)
{
    const Check check{in, *in.scan};
    using Step = const char *(Check::*)() const;
    // The order decides which message is returned when several checks fail: an unknown mode with
    // too high a resolution is reported as the unknown mode. Having ScanMode first also means
    // PixelBoundary only sees modes listed there. A new check takes effect only once it is added
    // to this table.
    static constexpr Step kSteps[] = {&Check::ScanMode,          &Check::ScanMethod,     &Check::MaximumResolution,
                                      &Check::MinimumResolution, &Check::XYDifference,   &Check::Boundary,
                                      &Check::LineCount,         &Check::EjectDirection, &Check::ColorFilter};
    for (Step step : kSteps)
        if (const char *failure = (check.*step)())
            return failure;
    return nullptr;
}

} // namespace zvlld
