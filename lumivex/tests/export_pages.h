/*
 * export_pages.h - the small page and record the whole-library tests hand
 * every image export: light paper with a dark bar and a red patch, on a
 * black backing band at the top and bottom as a sheet-fed scan shows it.
 */
#ifndef LUMIVEX_TESTS_EXPORT_PAGES_H
#define LUMIVEX_TESTS_EXPORT_PAGES_H

#include <cstdint>
#include <vector>

#include "export_table.h"

namespace lvtest {

constexpr uint32_t kPageWidth = 160, kPageHeight = 120;

inline std::vector<uint8_t> exportPage(PageKind kind)
{
    const uint32_t channels = kind == PageKind::Colour ? 3 : 1;
    std::vector<uint8_t> px(channels * kPageWidth * kPageHeight, 0);
    auto paint = [&](uint32_t x0, uint32_t y0, uint32_t w, uint32_t h, uint8_t r, uint8_t g, uint8_t b) {
        for (uint32_t y = y0; y < y0 + h; ++y)
            for (uint32_t x = x0; x < x0 + w; ++x) {
                uint8_t *p = &px[channels * (y * kPageWidth + x)];
                if (channels == 1) {
                    p[0] = static_cast<uint8_t>((3 * r + 6 * g + b) / 10);
                } else {
                    p[0] = r;
                    p[1] = g;
                    p[2] = b;
                }
            }
    };
    paint(10, 10, 140, 100, 235, 235, 235); // the sheet
    paint(20, 50, 120, 4, 0, 0, 0);         // a bar of ink
    paint(30, 20, 40, 20, 220, 30, 30);     // a red patch
    if (kind != PageKind::Bilevel)
        return px;
    std::vector<uint8_t> bw((kPageWidth + 7) / 8 * kPageHeight, 0);
    for (uint32_t y = 0; y < kPageHeight; ++y)
        for (uint32_t x = 0; x < kPageWidth; ++x)
            if (px[y * kPageWidth + x] >= 128)
                bw[y * ((kPageWidth + 7) / 8) + x / 8] |= static_cast<uint8_t>(0x80 >> (x % 8));
    return bw;
}

inline NIDATA exportRecord(PageKind kind)
{
    NIDATA ni{};
    ni.Size = sizeof(NIDATA);
    LVINIMAGE &in = ni.InImage;
    in.ScanType = 1;
    const bool colour = kind == PageKind::Colour, bilevel = kind == PageKind::Bilevel;
    in.ScanMode = colour ? 4 : bilevel ? 1 : 2;
    in.BitsPerPixel = colour ? 24 : bilevel ? 1 : 8;
    in.SamplePerPixel = colour ? 3 : 1;
    in.Pixel = kPageWidth;
    in.Line = kPageHeight;
    in.BytesPerLine = bilevel ? (kPageWidth + 7) / 8 : (colour ? 3 : 1) * kPageWidth;
    in.XRes = in.YRes = 100;
    in.ScanTypeMaxWidth = kPageWidth;
    ni.OutImage.OutMode = 2;
    ni.OutImage.ACThreshold = 40;
    ni.OutImage.BW.BWThreshold = 128;
    ni.OutImage.Gray.Mode = 2;
    ni.OutImage.Filter = 1;
    ni.OutImage.Mask = 3;
    ni.OutImage.AutoCrop = 1;
    return ni;
}

} // namespace lvtest

#endif /* LUMIVEX_TESTS_EXPORT_PAGES_H */
