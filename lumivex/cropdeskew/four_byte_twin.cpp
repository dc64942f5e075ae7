// The three-byte twin of a four-byte flatbed page (see four_byte_twin.h).
#include "cropdeskew/four_byte_twin.h"

#include "frame/image_operation.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/packed_pixels.h"

namespace {

using Conversion = int (*)(uint8_t *, int32_t, int32_t, uint8_t **);

// The page's pixels to three bytes and back: mode 8 keeps its colour in
// bytes 0 to 2, mode 16 in bytes 1 to 3.
Conversion toTwinOf(uint8_t mode) { return mode == 16 ? XRGBToRGB : RGBXToRGB; }
Conversion toPageOf(uint8_t mode) { return mode == 16 ? RGBToXRGB : RGBToRGBX; }

// The conversions read their source only when they write elsewhere.
uint8_t *readOnly(const uint8_t *pixels) { return const_cast<uint8_t *>(pixels); }

} // namespace

namespace lv::cdc {

bool hasFourBytePixels(const LVINIMAGE &in) { return lv::modePixelBytes(lv::lowMode(in.ScanMode)) == 4; }

FourByteTwin::FourByteTwin(const MCDPackedPage &page, const NIDATA &ni)
    : record_(ni), pageMode_(lv::lowMode(ni.InImage.ScanMode))
{
    LVINIMAGE &in = record_.InImage;
    in.ScanMode = uint8_t((in.ScanMode & 0x80) | 4);
    in.BitsPerPixel = 24;
    in.SamplePerPixel = 3;
    in.x = in.y = 0;
    in.BytesPerLine = in.Pixel * 3;
    uint16_t &outMode = record_.OutImage.OutMode;
    const uint8_t asked = lv::lowMode(outMode);
    if (asked != 0)
        outMode = uint16_t((outMode & ~0x7F) | (asked == pageMode_ ? 4 : pageMode_));

    const Conversion toTwin = toTwinOf(pageMode_);
    if (page.page() != nullptr) {
        if (toTwin(readOnly(page.page()), int32_t(in.Pixel), int32_t(in.Line), &pixels_) != 0)
            pixels_ = nullptr;
        return;
    }
    if (page.bands() == nullptr)
        return;
    // Bands keep their lines: the engine treats a band list apart from a
    // page, and the twin is to be cut as the three-byte bands would be.
    const auto size = lv::checkedBufferSize(in.Line, uint64_t(in.Pixel) * 3);
    pixels_ = size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr;
    if (pixels_ == nullptr)
        return;
    bands_.resize(size_t(page.bandCount()));
    uint64_t line = 0;
    for (size_t k = 0; k < bands_.size(); ++k) {
        const MULTIBANDIMAGE &band = page.bands()[k];
        uint8_t *rows = pixels_ + line * in.BytesPerLine;
        toTwin(readOnly(band.pbyImage), int32_t(in.Pixel), int32_t(band.ulLines), &rows);
        bands_[k] = MULTIBANDIMAGE{};
        bands_[k].pbyImage = rows;
        bands_[k].ulLines = band.ulLines;
        line += band.ulLines;
    }
}

FourByteTwin::~FourByteTwin() { FreeMemory(pixels_); }

void FourByteTwin::returnRecord(NIDATA &ni) const
{
    ni.InImage.BackgroundColor = record_.InImage.BackgroundColor;
    if (lv::lowMode(ni.OutImage.OutMode) == 0 && lv::lowMode(record_.OutImage.OutMode) != 0)
        ni.OutImage.OutMode = pageMode_;
}

bool FourByteTwin::toPageLayout(const uint8_t *rgb, uint64_t width, uint64_t height, uint8_t **out) const
{
    return toPageOf(pageMode_)(readOnly(rgb), int32_t(width), int32_t(height), out) == 0;
}

bool FourByteTwin::toPageLayout(MCDStore &store) const
{
    if (store.pOutImage == nullptr)
        return true;
    for (int32_t i = 0; i < store.DocOutNumber; ++i) {
        if (store.pOutImage[i] == nullptr)
            continue;
        uint8_t *page = nullptr;
        if (!toPageLayout(store.pOutImage[i], store.pOutWidth[i], store.pOutHeight[i], &page))
            return false;
        FreeMemory(store.pOutImage[i]);
        store.pOutImage[i] = page;
    }
    store.pixelMode = pageMode_;
    return true;
}

} // namespace lv::cdc
