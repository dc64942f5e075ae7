// CropPageFixture.h: what the tests of the whole-page crop and of the
// strip-wise output of a crop id share: the engine double reset, the
// image library's allocation count checked at the end of every test, and
// small builders of pages and records.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "EngineDouble.h"
#include "JPGTestCorpus.h"
#include "crop/JPGCropIds.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "lumivex/nidata.h"

namespace croptest {

using Bytes = std::vector<uint8_t>;

class CropPage : public ::testing::Test {
protected:
    void SetUp() override
    {
        enginedouble::reset();
        lv::setDebugWord(LV_DEBUG_TRACKING);
        MemoryUsage_Reset();
        MemoryUsage_Initialize();
    }
    void TearDown() override
    {
        jpgLVReset(nullptr, 1);
        // Every buffer of the library went back: those the calls kept for
        // themselves and those the tests received and released.
        EXPECT_EQ(MemoryUsage_Current(), 0u);
        MemoryUsage_Reset();
        lv::setDebugWord(0);
        enginedouble::reset();
    }
};

// A raw page record: ScanMode (JFIF bit clear), bits, size, stride.
inline NIDATA rawPage(uint8_t scanMode, uint8_t bits, uint32_t width, uint32_t height, uint32_t stride,
                      uint16_t outMode, uint16_t dpi = 200)
{
    NIDATA ni{};
    ni.Size = sizeof(NIDATA);
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = scanMode;
    ni.InImage.BitsPerPixel = bits;
    ni.InImage.SamplePerPixel = uint8_t(bits / 8);
    ni.InImage.Pixel = width;
    ni.InImage.Line = height;
    ni.InImage.BytesPerLine = stride;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.OutImage.OutMode = outMode;
    return ni;
}

// Pixels that differ from pixel to pixel and from byte to byte.
inline Bytes pattern(size_t bytes, unsigned seed = 7)
{
    Bytes b(bytes);
    for (size_t i = 0; i < bytes; ++i)
        b[i] = uint8_t((i * 31 + seed * 17 + i / 97) & 0xFF);
    return b;
}

// Rows [top, top + h) and columns [left, left + w) of a packed image with
// `channels` bytes per pixel.
inline corpus::Image cut(const corpus::Image &img, int left, int top, int w, int h)
{
    corpus::Image out{w, h, img.channels, {}};
    for (int y = 0; y < h; ++y) {
        const auto *row = &img.pixels[(size_t(top + y) * img.width + left) * img.channels];
        out.pixels.insert(out.pixels.end(), row, row + size_t(w) * img.channels);
    }
    return out;
}

} // namespace croptest
