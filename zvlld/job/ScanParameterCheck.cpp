// ScanParameterCheck.cpp - scan parameter checks (see ScanParameterCheck.h).

#include "job/ScanParameterCheck.h"

#include "device/DeviceFeatures.h"
#include "device/InquiryData.h"
#include "support/ByteOrder.h"

namespace zvlld {

namespace {

// Any of these makes a model YCC-capable.
constexpr uint32_t kFeatureYcc[] = {DF_YCC_PASS_1, DF_YCC_PASS_2, DF_YCC_PASS_3, DF_YCC_PASS_4, DF_YCC_PASS_FIRST};

struct Check {
    const ScanParameterCheckInput &in;
    const SCANPARAMETER_VER200 &scan;

    bool bit(size_t byte, unsigned b) const { return (in.inquiry[byte] >> b) & 1; }
    uint16_t word(size_t byte) const { return readBE16(in.inquiry + byte); }
    bool wordBit(size_t byte, unsigned b) const { return (word(byte) >> b) & 1; }
    bool feature(uint32_t n) const { return in.feature && in.feature(n); }

    const char *ScanMode() const
    {
        const uint32_t m = scan.ScanMode;
        switch (m) {
        case 0: return bit(53, 0) ? nullptr : "Not support Lineart (threshold control)";
        case 1: return bit(53, 1) ? nullptr : "Not support Halftone";
        case 2: return bit(53, 3) || bit(53, 4) || bit(53, 5) ? nullptr : "Not support Gray";
        case 3: return bit(52, 3) ? nullptr : "Not support Lineart (Dynamic threshold)";
        case 4: return bit(52, 0) || bit(52, 1) || bit(53, 7) ? nullptr : "Not support color";
        case 5: return bit(53, 2) ? nullptr : "Not support Error Diffusion";
        case 6: return wordBit(56, 12) ? nullptr : "Not support IR";
        case 7: return wordBit(56, 13) ? nullptr : "Not support UV";
        case 0x1000004:
        case 0x2000004: {
            bool ycc = bit(52, 2) || bit(93, 7);
            for (uint32_t f : kFeatureYcc)
                ycc = ycc || feature(f);
            if (!ycc)
                return "Not support YCC";
            if (m == 0x1000004 && !bit(93, 6))
                return "Not support YCC422";
            if (m == 0x2000004 && !bit(93, 7))
                return "Not support YCC420";
            return scan.Compression == 0 ? nullptr : "Not support YCC compression argument";
        }
        case 0x3000004:
        case 0x4000004:
        case 0x5000004:
        case 0x6000002: {
            if (feature(DF_JPEG_TRANSFER))
                return "Not supported JPEG";
            if (m != 0x6000002 && !bit(52, 4) && scan.BitsPerPixel != 24)
                return "Not supported JPEG(Color mode)";
            if (m == 0x6000002 && !bit(51, 0) && scan.BitsPerPixel != 8)
                return "Not supported JPEG(Gray mode)";
            const uint16_t c = scan.Compression;
            return c <= 4 || (c >= 129 && c <= 132) ? nullptr : "Not support Jpeg compression argument";
        }
        case 0x7000000:
        case 0x7000003: return bit(52, 5) ? nullptr : "Not support JBIG Lineart";
        case 0x7000001: return bit(52, 6) ? nullptr : "Not support JBIG Halftone";
        case 0x7000005: return bit(52, 7) ? nullptr : "Not support JBIG ErrorDiffusion";
        case 0xB000000:
        case 0xB000003:
        case 0xC000000:
        case 0xC000003: return bit(51, 1) ? nullptr : "Not support CCITT Group 3 Lineart";
        case 0xB000001:
        case 0xC000001: return bit(51, 2) ? nullptr : "Not support CCITT Group 3 Halftone";
        case 0xB000005:
        case 0xC000005: return bit(51, 3) ? nullptr : "Not support CCITT Group 3 ErrorDiffusion";
        case 0xD000000:
        case 0xD000003: return bit(51, 4) ? nullptr : "Not support CCITT Group 4 Lineart";
        case 0xD000001: return bit(51, 5) ? nullptr : "Not support CCITT Group 4 Halftone";
        case 0xD000005: return bit(51, 6) ? nullptr : "Not support CCITT Group 4 ErrorDiffusion";
        default: return "Unknown scan mode";
        }
    }

    const char *ScanMethod() const
    {
        const uint16_t w = word(Inq::DeviceType);
        bool ok = false;
        switch (scan.ScanMethod) {
        case 0: ok = (w >> 5 & 1) || (w >> 7 & 1); break;
        case 1: ok = (w >> 4 & 7) != 0; break;
        case 2:
        case 3: ok = (w >> 3) & 1; break;
        case 4:
        case 5: ok = (w >> 2) & 1; break;
        default: ok = false; break;
        }
        return ok ? nullptr : "Device does not support this scan method";
    }

    const char *MaximumResolution() const
    {
        uint32_t x = word(Inq::OpticalRes), y;
        if (scan.ScanMethod == 0) {
            if (in.eat != nullptr && wordBit(54, 5) && readBE16(in.eat + 2) != 0)
                x = readBE16(in.eat + 2);
            y = word(Inq::FlatbedMotorRes);
        } else {
            if (feature(DF_NO_MAX_RES_CHECK))
                return nullptr;
            y = word(Inq::ADFMotorRes);
        }
        return scan.XRes > x || scan.YRes > y ? "Resolution exceed device's Maxmum resolution" : nullptr;
    }

    const char *MinimumResolution() const
    {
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
        const uint32_t coding = m >> 24, type = m & 0xFF;
        const bool group34 = coding >= 0xB && coding <= 0xD;
        const bool jpegColour = m == 0x3000004 || m == 0x4000004 || m == 0x5000004;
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
        if ((m == 2 || m == 6 || m == 7) && scan.BitsPerPixel == 4)
            return in.inquiry[Inq::PixelBoundGray4];
        if (m == 2 || m == 6 || m == 7 || m == 0x6000002)
            return in.inquiry[Inq::PixelBoundGray];
        if (m == 4 || jpegColour)
            return in.inquiry[Inq::PixelBoundColor];
        if (m == 5 || (group34 && type == 5))
            return in.inquiry[Inq::PixelBoundDiffusion];
        return 0;
    }

    const char *Boundary() const
    {
        const uint32_t b = PixelBoundary();
        return b != 0 && scan.PixelNum % b != 0 ? "Pixel boundary is error" : nullptr;
    }

    const char *LineCount() const
    {
        return scan.ScanMethod == 4 && (scan.LineNum & 0x80000000u) && scan.LineNum != 0xFFFFFFFFu
                   ? "Line count is too large"
                   : nullptr;
    }

    const char *EjectDirection() const
    {
        const uint32_t d = scan.ExtParam0 & 7;
        return d != 0 && !bit(92, d - 1) ? "FW not support this direction of paper eject" : nullptr;
    }

    const char *ColorFilter() const { return scan.ColorFilter > 3 ? "Color filter out of range" : nullptr; }
};

} // namespace

const char *ScanParameterFailure(const ScanParameterCheckInput &in)
{
    const Check check{in, *in.scan};
    using Step = const char *(Check::*)() const;
    static constexpr Step kSteps[] = {&Check::ScanMode,          &Check::ScanMethod,     &Check::MaximumResolution,
                                      &Check::MinimumResolution, &Check::XYDifference,   &Check::Boundary,
                                      &Check::LineCount,         &Check::EjectDirection, &Check::ColorFilter};
    for (Step step : kSteps)
        if (const char *failure = (check.*step)())
            return failure;
    return nullptr;
}

} // namespace zvlld
