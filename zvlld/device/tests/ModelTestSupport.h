// ModelTestSupport.h - synthetic inquiry records and scan parameters for the
// model-layer tests, written from the record layouts.
#pragma once

#include "device/CScanner.h"
#include "device/InquiryData.h"
#include "support/ByteOrder.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>

namespace zvlld::test {

// A field of a packed record, by value: the test macros bind references,
// which must not point at unaligned fields.
template <typename T>
T V(T field)
{
    return field;
}

// A version-2 inquiry record, built field by field at the positions the
// device places them.
class InquiryBuilder {
public:
    explicit InquiryBuilder(uint16_t length = kInquiryDataSize)
    {
        bytes[Inq::Version] = kInquiryVersion;
        be16(Inq::Length, length);
    }

    InquiryBuilder &u8(std::size_t pos, uint8_t v)
    {
        bytes[pos] = v;
        return *this;
    }
    InquiryBuilder &be16(std::size_t pos, uint16_t v)
    {
        writeBE16(bytes.data() + pos, v);
        return *this;
    }
    InquiryBuilder &be24(std::size_t pos, uint32_t v)
    {
        writeBE24(bytes.data() + pos, v);
        return *this;
    }
    // A NUL-terminated text at `at`, its offset stored at `offsetPos`.
    InquiryBuilder &text(std::size_t offsetPos, uint16_t at, const std::string &t)
    {
        be16(offsetPos, at);
        std::memcpy(bytes.data() + at, t.c_str(), t.size() + 1);
        return *this;
    }
    // A count byte and one byte per entry at `at`, its offset at `offsetPos`.
    InquiryBuilder &list(std::size_t offsetPos, uint16_t at, std::initializer_list<uint8_t> entries)
    {
        be16(offsetPos, at);
        bytes[at] = static_cast<uint8_t>(entries.size());
        std::size_t i = 1;
        for (uint8_t e : entries)
            bytes[at + i++] = e;
        return *this;
    }
    // A resolution-pair table at `at` (count, then X and Y big-endian).
    InquiryBuilder &pairs(uint16_t at, std::initializer_list<std::pair<uint16_t, uint16_t>> entries)
    {
        bytes[at] = static_cast<uint8_t>(entries.size());
        std::size_t p = at + 1;
        for (auto [x, y] : entries) {
            writeBE16(bytes.data() + p, x);
            writeBE16(bytes.data() + p + 2, y);
            p += 4;
        }
        return *this;
    }
    // The six device pixel boundaries (bytes 70-75) and eight line
    // granularities (bytes 112-119).
    InquiryBuilder &pixelBounds(uint8_t lineart, uint8_t gray, uint8_t colour, uint8_t halftone, uint8_t diffusion,
                                uint8_t gray4)
    {
        const uint8_t v[] = {lineart, gray, colour, halftone, diffusion, gray4};
        std::memcpy(bytes.data() + Inq::PixelBoundLineart, v, sizeof v);
        return *this;
    }
    InquiryBuilder &lineBounds(std::initializer_list<uint8_t> v)
    {
        std::size_t p = Inq::LineBoundLineart;
        for (uint8_t b : v)
            bytes[p++] = b;
        return *this;
    }

    std::array<uint8_t, kInquiryDataSize + 64> bytes{}; // room for an over-long announcement
};

// A typical feeder scanner: base resolution 300, feeder 8.5 x 14 inches,
// resolutions 50 to 600, pixel boundary 8 everywhere, line granularity 1,
// JPEG gray and colour.
inline InquiryBuilder TypicalInquiry()
{
    InquiryBuilder b;
    b.be16(Inq::BaseRes, 300)
        .be24(Inq::ADFMaxWidth, 2550)
        .be24(Inq::ADFMaxLength, 4200)
        .be16(Inq::OpticalRes, 600)
        .be16(Inq::ADFMotorRes, 600)
        .be16(Inq::FlatbedMotorRes, 600)
        .be16(Inq::MinimumRes, 50)
        .u8(Inq::ImageType, Inq::ImageType51JpegGray)
        .u8(Inq::ImageType + 1, Inq::ImageType52JpegColor | 0x03)
        .u8(Inq::ImageType + 2, 0xBF)
        .pixelBounds(8, 8, 8, 8, 8, 8)
        .lineBounds({1, 1, 1, 1, 1, 1, 1, 1});
    return b;
}

// Scan parameters of a request; widths and lengths in 1/300 inch.
inline SCANPARAMETER_VER200 ScanRequest(uint32_t scanMode, uint8_t bitsPerPixel, uint16_t res, uint32_t width = 2400,
                                        uint32_t length = 3300, uint16_t scanMethod = 1)
{
    SCANPARAMETER_VER200 s{};
    s.Version = 200;
    s.Size = sizeof s;
    s.BaseRes = 300;
    s.Width = width;
    s.Length = length;
    s.XRes = res;
    s.YRes = res;
    s.PixelNum = static_cast<uint32_t>(uint64_t{res} * width / 300);
    s.LineNum = static_cast<uint32_t>(uint64_t{res} * length / 300);
    s.BytesPerLine = static_cast<uint32_t>((uint64_t{s.PixelNum} * bitsPerPixel + 7) / 8);
    s.ScanMode = scanMode;
    s.ScanMethod = scanMethod;
    s.BitsPerPixel = bitsPerPixel;
    s.byBackgroundLines = 10;
    return s;
}

// A model object with the inquiry data stored (no extended table unless given).
inline std::unique_ptr<CScanner> MakeScanner(CScanner::Factory factory, const InquiryBuilder &inquiry,
                                             const ZV_InquiryData_VER2_EAT &eat = {})
{
    std::unique_ptr<CScanner> s(factory());
    if (!s->SetInquiryData(inquiry.bytes.data(), eat.Bytes))
        return nullptr;
    return s;
}

} // namespace zvlld::test
