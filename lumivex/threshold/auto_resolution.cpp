// auto_resolution.cpp - resolution by page length and resampling.
#include "threshold/auto_resolution.h"

#include <cstring>
#include <memory>

#include "frame/convert.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "primitives/scaling.h"

namespace {

// Frees with FreeMemory because the blocks it holds come from AllocateMemory or LVScaling, not
// from new.
struct FreeDeleter {
    void operator()(uint8_t *p) const { FreeMemory(p); }
};
using Buffer = std::unique_ptr<uint8_t, FreeDeleter>;

constexpr int kBilinear = 3;

// The caller's output grown (or allocated) to lines x bytesPerLine.
bool reserveOutput(uint8_t **ppDst, uint64_t lines, uint64_t bytesPerLine)
{
    // An empty size is treated like a failed allocation, so the caller sees false for both.
    const auto size = lv::checkedBufferSize(lines, bytesPerLine);
    if (!size)
        return false;
    // Only a first allocation asks for zeroed memory. *ppDst is replaced after the null check, so
    // on failure the caller's pointer stays as it was.
    void *grown = AllocateMemory(*ppDst, *size, *ppDst == nullptr ? LV_ALLOC_ZERO : 0);
    if (grown == nullptr)
        return false;
    *ppDst = static_cast<uint8_t *>(grown);
    return true;
}

// A packed gray copy of a three-byte colour page.
Buffer grayCopy(const uint8_t *src, int width, int height, uint64_t stride, pLNIDATA pNi, int &result)
{
    // Each failure path sets result and returns null, so callers test the buffer and pass result
    // on.
    const auto size = lv::checkedBufferSize(static_cast<uint64_t>(height), static_cast<uint64_t>(width));
    Buffer gray(size ? static_cast<uint8_t *>(AllocateMemory(nullptr, *size, LV_ALLOC_ZERO)) : nullptr);
    if (!gray) {
        result = ERR_LOWMEMORY;
        return nullptr;
    }
    // Color2Gray reads packed pixels; a padded page is packed first.
    const uint64_t packed = static_cast<uint64_t>(width) * 3;
    // Declared outside the branch so that the packed rows live until Color2Gray has read them
    // through pixels.
    Buffer unpadded;
    const uint8_t *pixels = src;
    if (stride != packed) {
        const auto bytes = lv::checkedBufferSize(static_cast<uint64_t>(height), packed);
        unpadded.reset(bytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, *bytes, 0)) : nullptr);
        if (!unpadded) {
            result = ERR_LOWMEMORY;
            return nullptr;
        }
        // Drops the padding of each row: at width 10 a row has 30 packed bytes, so with a stride
        // of 32 two bytes are skipped per line.
        for (int y = 0; y < height; ++y)
            std::memcpy(unpadded.get() + y * packed, src + static_cast<uint64_t>(y) * stride, packed);
        pixels = unpadded.get();
    }
    // Works on a copy, so the size set here for Color2Gray does not reach the caller's pNi; the
    // other settings are carried over.
    NIDATA ni = *pNi;
    ni.InImage.Pixel = static_cast<uint32_t>(width);
    ni.InImage.Line = static_cast<uint32_t>(height);
    result = static_cast<int>(Color2Gray(gray.get(), pixels, &ni));
    if (result != 0)
        return nullptr;
    return gray;
}

} // namespace

// Picks the target resolution and size first, then handles one output form per branch: gray is
// made before resampling, and bilevel is cut from the resampled gray.
int AutoResolutionCore(const lv::ImageView &page, uint16_t outMode, uint8_t **ppDst, pLNIDATA pNi,
                       AutoResolutionResult &out)
{
    if (pNi->OutImage.Option != 0)
        pNi->OutImage.Option = 0;
    const uint8_t *src = page.pixels;
    const int width = static_cast<int>(page.width), height = static_cast<int>(page.height);
    const uint16_t res = static_cast<uint16_t>(page.xResolution);
    const int bits = page.bitsPerPixel;
    // Bytes per pixel select the branches below: 8 bits give 1, 24 give 3, 32 give 4.
    const int B = bits / 8;
    const int stride = static_cast<int>(page.stride);
    const int scanMode = page.channelOrder;
    uint32_t *outWidth = &out.width, *outHeight = &out.height;
    int64_t *resolution = &out.resolution;
    int result = 0;
    Buffer gray;
    // Runs before the output size is set, so a failure here leaves out untouched.
    if (outMode == 1 && B == 3) {
        gray = grayCopy(src, width, height, page.stride, pNi, result);
        if (!gray)
            return result;
    }
    // The test asks whether the page is at least 157 mm long, without dividing. At 300 dpi the
    // limit is 47100: 1854 lines give 47091.6 and keep 300, 1855 lines give 47117 and select 200.
    const int64_t chosen = height * 25.4 >= static_cast<double>(res * 157) ? 200 : 300;
    *resolution = chosen;
    // Both axes are scaled by the horizontal resolution, in 64 bits and rounded down: 2480 pixels
    // at 300 dpi become 1653 at 200.
    const int64_t w = static_cast<int64_t>(width) * chosen / res;
    const int64_t h = static_cast<int64_t>(height) * chosen / res;
    *outWidth = static_cast<uint32_t>(w);
    *outHeight = static_cast<uint32_t>(h);

    if (outMode == 1) {
        if (B != 1 && B != 3)
            return ERR_NOTSUPPORT;
        uint8_t *resampled = nullptr;
        // The gray copy has rows of width bytes, while a page that is already gray is read with
        // its own stride.
        result = gray ? LVScaling(gray.get(), width, height, width, scanMode, &resampled, static_cast<int>(w),
                                  static_cast<int>(h), static_cast<int>(w), 2, 8, kBilinear)
                      : LVScaling(src, width, height, stride, scanMode, &resampled, static_cast<int>(w),
                                  static_cast<int>(h), static_cast<int>(w), 2, 8, kBilinear);
        // Takes ownership before result is checked, so a buffer left by a failed call is freed
        // too.
        Buffer page(resampled);
        if (result != 0)
            return result;
        // The gray copy is no longer needed; releasing it before the output is reserved lowers the
        // peak memory use.
        gray.reset();
        // Rounds up to whole bytes: 1653 pixels need 207.
        const uint64_t bpl = (static_cast<uint64_t>(w) + 7) >> 3;
        if (!reserveOutput(ppDst, static_cast<uint64_t>(h), bpl))
            return ERR_LOWMEMORY;
        result = static_cast<int>(
            Gray2BW(*ppDst, page.get(), static_cast<long>(h), static_cast<long>(w), static_cast<long>(bpl), 128, 255));
        if (result != 0)
            return result;
        // Set only after the conversion succeeded, so an earlier failure leaves the caller's value
        // alone.
        pNi->OutImage.BW.BytesPerLine = static_cast<uint16_t>(bpl);
        return 0;
    }
    // Input and output have the same pixel size here, so the page is resampled straight into the
    // caller's buffer.
    if ((outMode == 4 && B == 3) || (outMode == 2 && B == 1)) {
        if (!reserveOutput(ppDst, static_cast<uint64_t>(h), static_cast<uint64_t>(w) * B))
            return ERR_LOWMEMORY;
        return LVScaling(src, width, height, stride, scanMode, ppDst, static_cast<int>(w), static_cast<int>(h),
                         static_cast<int>(w * B), outMode, bits, kBilinear);
    }
    if (outMode == 2 && B == 3) {
        gray = grayCopy(src, width, height, page.stride, pNi, result);
        if (!gray)
            return result;
        if (!reserveOutput(ppDst, static_cast<uint64_t>(h), static_cast<uint64_t>(w)))
            return ERR_LOWMEMORY;
        return LVScaling(gray.get(), width, height, width, scanMode, ppDst, static_cast<int>(w), static_cast<int>(h),
                         static_cast<int>(w), 2, 8, kBilinear);
    }
    // The size and resolution computed above are overwritten to describe the copy. The caller gets
    // ERR_NOTSUPPORT although the output holds a page.
    if (outMode == 4 && B == 1) {
        // A gray page cannot be made colour: it is handed back unchanged.
        *outWidth = static_cast<uint32_t>(width);
        *outHeight = static_cast<uint32_t>(height);
        *resolution = 300;
        if (!reserveOutput(ppDst, static_cast<uint64_t>(height), static_cast<uint64_t>(width)))
            return ERR_LOWMEMORY;
        for (int y = 0; y < height; ++y)
            std::memcpy(*ppDst + static_cast<uint64_t>(y) * width, src + static_cast<uint64_t>(y) * stride,
                        static_cast<size_t>(width));
        return ERR_NOTSUPPORT;
    }
    // 32-bit pages asked for as gray or colour end here, with out already filled in but no output
    // reserved.
    return ERR_NOTSUPPORT;
}
