/*
 * multi_stream.cpp - MultiStreamCore: gray and bilevel renderings of one
 * page into the queue of extra output images.
 */
#include "colour/multi_stream.h"

#include "bilevel/g4.h"
#include "colour/gray_document.h"
#include "colour/multi_image_queue.h"
#include "colour/photo_gray.h"
#include "frame/convert.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/op_result.h"
#include "lumivex/lumivex.h"
#include "threshold/dynamic_threshold.h"

namespace {

constexpr const char *kName = "MultiStreamCore";

/* An image buffer of AllocateMemory that goes back unless it is queued. */
class Image {
public:
    Image() = default;
    /* Zero-filled lines x bytesPerLine bytes; false when they cannot be had. */
    bool allocate(uint64_t lines, uint64_t bytesPerLine)
    {
        const auto size = lv::checkedBufferSize(lines, bytesPerLine);
        if (!size)
            return false;
        bytes_ = *size;
        data_ = static_cast<uint8_t *>(AllocateMemory(nullptr, bytes_ == 0 ? 1 : bytes_, LV_ALLOC_ZERO));
        return data_ != nullptr;
    }
    Image(const Image &) = delete;
    Image &operator=(const Image &) = delete;
    ~Image()
    {
        if (data_ != nullptr)
            FreeMemory(data_);
    }
    uint8_t *data() const { return data_; }
    void **slot() { return reinterpret_cast<void **>(&data_); }
    uint32_t bytes() const { return bytes_; }
    void setBytes(uint32_t bytes) { bytes_ = bytes; }
    /* Hands the buffer to the queue. */
    void queue(uint32_t width, uint32_t height, uint8_t kind)
    {
        uint8_t *data = data_;
        data_ = nullptr;
        lvcolour::MultiImageQueueAdd(data, bytes_, width, height, kind);
    }

private:
    uint8_t *data_ = nullptr;
    uint32_t bytes_ = 0;
};

constexpr lv::OpResult kNoMemory{ERR_LOWMEMORY, SS_LOWMEMORY};

lv::OpResult failedStep(long result) { return {result, SS_EXCEPTION}; }

/* Colour rows to gray by Gray.ColorFilter, row by row so that a stride
 * longer than the pixels is honoured. */
void colourToGray(uint8_t *gray, const uint8_t *src, const NIDATA &ni)
{
    NIDATA row = ni;
    row.InImage.Line = 1;
    for (uint32_t y = 0; y < ni.InImage.Line; ++y)
        Color2Gray(gray + static_cast<uint64_t>(y) * ni.InImage.Pixel,
                   src + static_cast<uint64_t>(y) * ni.InImage.BytesPerLine, &row);
}

/* The fixed threshold of gray or colour rows into rows of b bytes. */
void fixedThreshold(uint8_t *bw, const uint8_t *src, uint64_t srcStride, uint32_t pixelBytes, const NIDATA &ni,
                    uint32_t b)
{
    const LVINIMAGE &in = ni.InImage;
    const LVBWSETTING &s = ni.OutImage.BW;
    const long rowBytes = static_cast<long>(pixelBytes) * in.Pixel;
    // Packed rows go in one call; others row by row, so that padding is
    // never taken for pixels.
    const bool packed = srcStride == static_cast<uint64_t>(rowBytes);
    const uint32_t rows = packed ? 1 : in.Line, linesPerCall = packed ? in.Line : 1;
    for (uint32_t y = 0; y < rows; ++y) {
        uint8_t *out = bw + static_cast<uint64_t>(y) * b;
        const uint8_t *row = src + y * srcStride;
        if (pixelBytes == 1)
            Gray2BW(out, row, linesPerCall, rowBytes, b, s.BWThreshold, s.BackgroundColor);
        else
            Color2BW(out, row, linesPerCall, rowBytes, b, s.BWThreshold, s.BackgroundColor, s.ColorFilter);
    }
}

/* The dynamic threshold on the gray image: the record describes that image
 * for the call and is restored on every path. */
long dynamicThresholdOnGray(uint8_t *bw, const uint8_t *gray, NIDATA *pNi)
{
    LVINIMAGE &in = pNi->InImage;
    const LVINIMAGE kept = in;
    in.BitsPerPixel = 8;
    in.ScanMode = 2;
    in.SamplePerPixel = 1;
    in.BytesPerLine = in.Pixel;
    long status = 0;
    long result;
    try {
        result = DoScanEye(bw, gray, pNi, in.Line, &status, 0);
    } catch (...) {
        in = kept;
        throw;
    }
    // The threshold writes the detected background level; only the fields
    // lent to it are put back.
    in.BitsPerPixel = kept.BitsPerPixel;
    in.ScanMode = kept.ScanMode;
    in.SamplePerPixel = kept.SamplePerPixel;
    in.BytesPerLine = kept.BytesPerLine;
    return result;
}

lv::OpResult grayImage(const uint8_t *src, NIDATA *pNi, Image &gray)
{
    const uint8_t mode = pNi->OutImage.Gray.Mode;
    if (!gray.allocate(pNi->InImage.Line, pNi->InImage.Pixel))
        return kNoMemory;
    if (mode == 0) {
        // The document rendering with its neutral settings.
        const long result = GrayDocument(src, gray.data(), pNi, 0, 100, 100, 100, 0);
        return result == LV_OK ? lv::OpResult{LV_OK, SS_OK} : failedStep(result);
    }
    colourToGray(gray.data(), src, *pNi);
    // The photo enhancement in place; a page it cannot enhance (no memory
    // for its working copy) stays the plain gray image.
    if (mode == 1)
        PhotoGray(gray.data(), gray.data(), pNi->InImage.Pixel, pNi->InImage.Line);
    return {LV_OK, SS_OK};
}

lv::OpResult bilevelImage(const uint8_t *src, const uint8_t *gray, NIDATA *pNi, Image &bw, uint32_t b)
{
    if (!bw.allocate(pNi->InImage.Line, b))
        return kNoMemory;
    const LVINIMAGE &in = pNi->InImage;
    const LVOUTIMAGE &out = pNi->OutImage;
    const bool fromGray = gray != nullptr && out.BW.ColorFilter == out.Gray.ColorFilter;
    const uint32_t srcPixelBytes = in.BitsPerPixel == 8 ? 1 : 3;
    long result = LV_OK;
    if (out.BW.Mode == 0) {
        if (fromGray)
            fixedThreshold(bw.data(), gray, in.Pixel, 1, *pNi, b);
        else
            fixedThreshold(bw.data(), src, in.BytesPerLine, srcPixelBytes, *pNi, b);
    } else {
        long status = 0;
        result = fromGray ? dynamicThresholdOnGray(bw.data(), gray, pNi)
                          : DoScanEye(bw.data(), src, pNi, in.Line, &status, 0);
    }
    return result == LV_OK ? lv::OpResult{LV_OK, SS_OK} : failedStep(result);
}

/* Group 4 in place of the bitmap (colour pages only). */
lv::OpResult compress(Image &bw, NIDATA *pNi, uint32_t b)
{
    LVOUTIMAGE &out = pNi->OutImage;
    out.ImageWidth = 8 * b;
    out.ImageHeight = pNi->InImage.Line;
    // Aligned copies: the record is packed.
    const uint32_t w = out.ImageWidth, h = out.ImageHeight;
    const long result = SaveBWToG4Tiff(bw.data(), &w, &h, static_cast<uint16_t>(b), pNi->InImage.XRes,
                                       pNi->InImage.YRes, pNi, bw.slot());
    if (result != LV_OK)
        return failedStep(result);
    bw.setBytes((uint32_t{out.BW.G4SizeHighByte} << 16) | (uint32_t{out.BW.G4SizeMedianByte} << 8) |
                out.BW.G4SizeLowByte);
    return {LV_OK, SS_OK};
}

} // namespace

long MultiStreamCore(const uint8_t *pSrc, NIDATA *pNi, long *pStatus)
{
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In\n", __FILE_NAME__, __LINE__, kName);
    lvcolour::MultiImageQueueStart();
    const LVINIMAGE &in = pNi->InImage;
    LVOUTIMAGE &out = pNi->OutImage;
    // Bilevel rows hold the whole page width.
    if (out.BW.BytesPerLine == 0)
        out.BW.BytesPerLine = static_cast<uint16_t>((in.Pixel + 7) / 8);
    const uint32_t b = out.BW.BytesPerLine;
    long queued = 0;
    lv::OpResult outcome{LV_OK, SS_OK};
    if (in.BitsPerPixel == 8) {
        // A gray page gives its bilevel image, never compressed.
        Image bw;
        outcome = bilevelImage(pSrc, nullptr, pNi, bw, b);
        if (outcome.result == LV_OK) {
            bw.queue(8 * b, in.Line, lvcolour::kMultiImageBilevel);
            queued = 1;
        }
    } else {
        // Both images are queued once made (the gray one first), so that
        // nothing in the queue is still being read.
        Image gray;
        const bool wantGray = (out.OutMode & 0x2) != 0;
        bool grayMade = false;
        if (wantGray) {
            outcome = grayImage(pSrc, pNi, gray);
            grayMade = outcome.result == LV_OK;
        }
        Image bw;
        bool bilevelMade = false;
        if (outcome.result == LV_OK && (out.OutMode & 0x1) != 0) {
            outcome = bilevelImage(pSrc, grayMade ? gray.data() : nullptr, pNi, bw, b);
            if (outcome.result == LV_OK && (out.BW.Compression == 1 || out.BW.Compression == 2))
                outcome = compress(bw, pNi, b);
            bilevelMade = outcome.result == LV_OK;
        }
        if (grayMade) {
            gray.queue(in.Pixel, in.Line, lvcolour::kMultiImageGray);
            ++queued;
        }
        if (bilevelMade) {
            bw.queue(8 * b, in.Line, lvcolour::kMultiImageBilevel);
            ++queued;
        }
    }
    *pStatus = outcome.result == LV_OK ? queued : outcome.status;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: Msg=%ld, Status=%ld\n", __FILE_NAME__, __LINE__, kName, outcome.result,
         *pStatus);
    return outcome.result;
}
