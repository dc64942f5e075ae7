// LVCropPlacement.cpp - see LVCropPlacement.h.
#include "lvjpeg/LVCropPlacement.h"

#include "lvjpeg/LVEntrySupport.h"
#include "lvjpeg/LVMemory.h"

#include "crop/JPGLVJpegCropCommon.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

namespace {

// Hands the result back unchanged, so an entry can store its status and return in one statement. A
// caller that passes no status pointer still gets the result.
long Fail(long *plStatus, long status, long result)
{
    if (plStatus != nullptr)
        *plStatus = status;
    return result;
}

long Succeed(long *plStatus) { return Fail(plStatus, SS_OK, LV_OK); }

// The output size: the fixed size asked for, or the page's own.
bool TakeOutputSize(NIDATA &ni, const char *function)
{
    // The size is written back into the caller's NIDATA, which is how the caller learns it. A
    // fixed size needs both sides: 800 by 0 is refused, not completed from the page.
    LVOUTIMAGE &out = ni.OutImage;
    if (!lv::autoCropAsked(ni).fixedSize) {
        out.ImageWidth = ni.InImage.Pixel;
        out.ImageHeight = ni.InImage.Line;
        return true;
    }
    if (out.ImageWidth != 0 && out.ImageHeight != 0)
        return true;
    LV_ENTRY_LINE(function, "Error!!Wrong arugments.");
    return false;
}

// Byte offsets of the four moves of one pixel.
struct PixelLayout {
    // The moves run in index order and may share a byte, in which case the later one wins. In the
    // default layout moves 0 and 1 both land on byte 0, so move 1 decides it.
    int pos[4];
    int step;
};

// A position beyond the pixel (a mode that does not match the depth) is
// kept inside it, so no move reaches the next row or past the buffer.
PixelLayout Layout(bool gray, uint8_t scanMode, int step)
{
    PixelLayout l{{0, 0, 1, 2}, step};
    if (gray)
        l = {{0, 0, 0, 0}, step};
    else if (scanMode & 0x08)
        l = {{3, 0, 1, 2}, step};
    else if (scanMode & 0x10)
        l = {{0, 1, 2, 3}, step};
    // With mode bit 0x08 but 3-byte pixels, {3, 0, 1, 2} becomes {2, 0, 1, 2}, and move 3 then
    // overwrites what move 0 put in byte 2. The inner max keeps the offset from going negative
    // when the step is 0.
    for (int &p : l.pos)
        p = std::min(p, std::max(step - 1, 0));
    return l;
}

PixelLayout SourceLayout(const LVINIMAGE &in)
{
    return Layout((in.ScanMode & 0x02) != 0, in.ScanMode, (in.BitsPerPixel + 7) / 8);
}

PixelLayout OutputLayout(const NIDATA &ni)
{
    // Gray output takes one byte per pixel whatever the source has. Otherwise the same mode bits
    // that give Layout a fourth position make the pixel 4 bytes wide.
    if (ni.OutImage.OutMode & 0x02)
        return Layout(true, 0, 1);
    return Layout(false, ni.InImage.ScanMode, (ni.InImage.ScanMode & 0x18) ? 4 : 3);
}

} // namespace

// Moves no pixels: it tests the source, clears the document info and settles the output size.
// INT_GetDeskewCropContImage does the placing.
long INT_DeskewCropCont(void *pSrc, void **, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *plStatus)
{
    if (pNi != nullptr) {
        long status = 0;
        const long r = MemoryAllocationTest(pSrc, 1, LVRawSourceBytes(pNi->InImage), &status);
        if (r < 0)
            return Fail(plStatus, status, r);
    }
    // Cleared even when pNi is null, but not when the memory test has already failed.
    if (pDocInfo != nullptr)
        std::memset(pDocInfo, 0, sizeof *pDocInfo);
    if (pNi == nullptr || !TakeOutputSize(*pNi, "INT_DeskewCropCont"))
        return Fail(plStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    return Succeed(plStatus);
}

// Fills the output with the background, then copies the overlapping part of the page onto it.
// pBuffer is only tested for size here; the pixels come from pSrc.
long INT_GetDeskewCropContImage(void *pSrc, void **ppDes, NIDATA *pNi, void *pBuffer, long *plStatus, long lLines)
{
    if (pNi == nullptr)
        return Fail(plStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    NIDATA &ni = *pNi;
    const LVINIMAGE &in = ni.InImage;
    long status = 0;
    long r = MemoryAllocationTest(pSrc, 1, LVRawSourceBytes(in), &status);
    // The last line needs only its used bytes, not a full stride: 10 lines of 100 bytes with 90
    // 8-bit pixels from x = 0 need 9 * 100 + 90 = 990 bytes.
    if (r >= 0 && lLines > 0)
        r = MemoryAllocationTest(pBuffer, 1,
                                 static_cast<uint64_t>(lLines - 1) * in.BytesPerLine +
                                     (static_cast<uint64_t>(in.x + in.Pixel) * in.BitsPerPixel + 7) / 8,
                                 &status);
    if (r < 0)
        return Fail(plStatus, status, r);
    if (!TakeOutputSize(ni, "INT_GetDeskewCropContImage"))
        return Fail(plStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    const uint32_t width = ni.OutImage.ImageWidth, height = ni.OutImage.ImageHeight;
    // Nothing to place counts as success. *ppDes stays untouched, but the output size is already
    // in NIDATA.
    if (ppDes == nullptr || pSrc == nullptr || in.Pixel == 0 || in.Line == 0 || width == 0 || height == 0 ||
        in.BitsPerPixel == 0)
        return Succeed(plStatus);

    // Rows are rounded up to whole bytes and not padded further: 101 pixels of 24 bits take 303
    // bytes.
    const uint64_t outStride = (static_cast<uint64_t>(in.BitsPerPixel) * width + 7) / 8;
    const uint64_t outBytes = outStride * height;
    const uint64_t srcBytes = static_cast<uint64_t>(in.Line) * in.BytesPerLine;
    // The allocators take 32-bit sizes, so a larger total would be cut short by the casts below.
    if (outBytes > UINT32_MAX || srcBytes > UINT32_MAX)
        return Fail(plStatus, SS_LOWMEMORY, ERR_LOWMEMORY);
    const PixelLayout s = SourceLayout(in);
    // The steps are checked against the row lengths next. An 8-bit page 800 wide has 800-byte
    // rows, so colour output at 3 bytes per pixel would need 2400 and is refused.
    const PixelLayout d = OutputLayout(ni);
    // Pixels wider than the depth says would run past the rows.
    if (static_cast<uint64_t>(d.step) * width > outStride || static_cast<uint64_t>(s.step) * in.Pixel > in.BytesPerLine)
        return Fail(plStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    const uint8_t *src = static_cast<const uint8_t *>(pSrc);
    uint8_t *copy = nullptr;
    // When the page is placed over itself, the background fill would wipe it before it is read, so
    // the pixels are taken from a copy.
    if (*ppDes == pSrc) {
        copy = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, static_cast<uint32_t>(srcBytes), 0));
        if (copy == nullptr) {
            LV_ENTRY_LINE("INT_GetDeskewCropContImage", "Error!!Low memory.");
            return Fail(plStatus, SS_LOWMEMORY, ERR_LOWMEMORY);
        }
        std::memcpy(copy, src, srcBytes);
        src = copy;
    }
    // A buffer passed in by the caller must hold outBytes. No copy exists in this branch, because
    // pSrc is not null here, so the early return leaves nothing to free.
    if (*ppDes == nullptr) {
        *ppDes = AllocateMemory(nullptr, static_cast<uint32_t>(outBytes), 0);
        if (*ppDes == nullptr) {
            LV_ENTRY_LINE("INT_GetDeskewCropContImage", "Error!!Low memory.");
            return Fail(plStatus, SS_LOWMEMORY, ERR_LOWMEMORY);
        }
    }
    auto *des = static_cast<uint8_t *>(*ppDes);

    // The background row, then copied to every row.
    if (in.BitsPerPixel <= 8) {
        std::memset(des, ni.OutImage.Gray.BackgroundColor, outStride);
    } else {
        // Same order as the moves: the unused fourth byte first, then red, green and blue. Where
        // moves 0 and 1 share a byte, red replaces the 0.
        const uint8_t colour[4] = {0, ni.OutImage.Color.BackgroundColorR, ni.OutImage.Color.BackgroundColorG,
                                   ni.OutImage.Color.BackgroundColorB};
        for (uint32_t x = 0; x < width; ++x)
            for (int k = 0; k < 4; ++k) {
                const uint64_t at = static_cast<uint64_t>(x) * d.step + d.pos[k];
                if (at < outStride)
                    des[at] = colour[k];
            }
    }
    for (uint32_t y = 1; y < height; ++y)
        std::memcpy(des + y * outStride, des, outStride);

    // The page is centred only across; it starts at the top row. A taller output keeps background
    // below it, a shorter one cuts its last rows.
    const uint32_t rows = std::min(height, in.Line);
    const uint32_t pixels = std::min(width, in.Pixel);
    // An 800-pixel page in a 1000-pixel output starts at column 100; a 1000-pixel page in 800
    // loses 100 on each side. At most one of the two offsets is nonzero, and an odd pixel falls on
    // the right.
    const uint32_t outColumn = in.Pixel < width ? (width - in.Pixel) / 2 : 0;
    const uint32_t srcColumn = in.Pixel < width ? 0 : (in.Pixel - width) / 2;
    for (uint32_t y = 0; y < rows; ++y) {
        const uint8_t *srow = src + static_cast<uint64_t>(y) * in.BytesPerLine;
        uint8_t *drow = des + y * outStride;
        for (uint32_t x = 0; x < pixels; ++x) {
            const uint8_t *sp = srow + static_cast<uint64_t>(srcColumn + x) * s.step;
            uint8_t *dp = drow + static_cast<uint64_t>(outColumn + x) * d.step;
            for (int k = 0; k < 4; ++k)
                dp[d.pos[k]] = sp[s.pos[k]];
        }
    }
    FreeMemoryInternal(copy);
    return Succeed(plStatus);
}

long INT_DeskewCrop(void *pSrc, void **ppDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *plStatus)
{
    const long r = INT_DeskewCropCont(pSrc, ppDes, pNi, pDocInfo, plStatus);
    if (r < 0)
        return r;
    // No strip is involved, so 0 lines skips the buffer test. This call also sets the final
    // status.
    return INT_GetDeskewCropContImage(pSrc, ppDes, pNi, nullptr, plStatus, 0);
}

// Copies the page at its own size and drops the padding at the end of each source row.
long INT_EdgeCleanup(void *pSrc, void **ppDes, NIDATA *pNi, void *, long *plStatus)
{
    if (pNi == nullptr)
        return Fail(plStatus, SS_ILLEGALDATA, ERR_BADVALUE);
    const LVINIMAGE &in = pNi->InImage;
    pNi->OutImage.ImageWidth = in.Pixel;
    pNi->OutImage.ImageHeight = in.Line;
    if (ppDes == nullptr || pSrc == nullptr || in.Pixel == 0 || in.Line == 0 || in.BitsPerPixel == 0)
        return Succeed(plStatus);
    const uint64_t stride = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    if (stride * in.Line > UINT32_MAX)
        return Fail(plStatus, SS_LOWMEMORY, ERR_LOWMEMORY);
    if (*ppDes == nullptr) {
        *ppDes = AllocateMemory(nullptr, static_cast<uint32_t>(stride * in.Line), 0);
        if (*ppDes == nullptr) {
            LV_ENTRY_LINE("INT_EdgeCleanup", "Error!!Low memory.");
            return Fail(plStatus, SS_LOWMEMORY, ERR_LOWMEMORY);
        }
    }
    // When output and source are the same buffer nothing moves, and the rows keep their
    // BytesPerLine spacing.
    if (*ppDes != pSrc)
        for (uint32_t y = 0; y < in.Line; ++y)
            std::memmove(static_cast<uint8_t *>(*ppDes) + y * stride,
                         static_cast<const uint8_t *>(pSrc) + static_cast<uint64_t>(y) * in.BytesPerLine, stride);
    return Succeed(plStatus);
}

} // namespace zvlld
