// JPGRIDiruCrop.cpp: streaming crop of one page. The page is read in
// 128-line strips (decoded when it is a JFIF stream), the document area is
// found from those strips when asked, and the output is written as raw
// rows or as one JFIF stream joined from separately encoded 128-line
// groups, so memory stays bounded whatever the page length.
#include "JPGRIDiruCrop.h"

#include "JPGCropIds.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>

#include "JPGDispatch.h"
#include "JPGHost.h"
#include "JPGJFIFWriter.h"
#include "JPGJpeg.h"
#include "JPGRangeHistogram.h"
#include "codec/JPGCodec.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char* kSrc = "JPGJpeg";
constexpr int64_t kStrip = 128;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kHeadroom = 4 * kMiB;
constexpr int64_t kMaxJpegWidth = 65535;
constexpr int64_t kMaxJpegHeight = 65520;
constexpr int64_t kConvertQuality = 44;  // level 12, sampling selector 2
constexpr int64_t kDecodeRows = 2 * (kStrip + 16 + 1);

struct Outcome {
  int64_t result = LV_OK;
  int64_t status = SS_OK;
  bool failed() const { return result < 0; }
};

Outcome fail(int64_t result, int64_t status, const char* what) {
  JPG_LOG(kJpgLogError, kSrc, "Error!!%s: Out=%d, Status=%d", what, static_cast<int>(result),
          static_cast<int>(status));
  return {result, status};
}

// A buffer of the internal allocator, freed by it.
struct InternalBuffer {
  uint8_t* p = nullptr;
  InternalBuffer() = default;
  InternalBuffer(const InternalBuffer&) = delete;
  InternalBuffer& operator=(const InternalBuffer&) = delete;
  ~InternalBuffer() { jpgHostFreeInternal(p); }
  bool allocate(int64_t bytes, bool zero = false) {
    jpgHostFreeInternal(p);
    p = bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t*>(jpgHostAllocateInternal(uint64_t(bytes), zero))
                                        : nullptr;
    return p != nullptr;
  }
};

bool useLibJpeg() { return jpgDoRunLibJPEG(0) != 0 && jpgLVIsLibJPEGLoaded() != 0; }

// A JFIF stream decoded strip after strip by the codec chosen for the call.
class StripDecoder {
 public:
  StripDecoder(const uint8_t* stream, uint64_t size, bool lib) : stream_(stream), size_(size), lib_(lib) {}
  ~StripDecoder() { close(); }
  StripDecoder(const StripDecoder&) = delete;
  StripDecoder& operator=(const StripDecoder&) = delete;

  Outcome open(int64_t* bits, int64_t* width, int64_t* height, int64_t* xRes, int64_t* yRes) {
    close();
    Outcome o;
    if (lib_) {
      o.result = jpgLibJPEGDecoderInitialize(&id_, stream_, size_, 1, bits, width, height, xRes, yRes, &o.status);
    } else {
      o.result = jpgGetJFIFImageInfo(stream_, size_, bits, width, height, xRes, yRes, nullptr, nullptr, nullptr,
                                     nullptr, nullptr, &o.status);
    }
    if (o.failed()) {
      JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d", id_,
              static_cast<int>(o.result), static_cast<int>(o.status));
      return o;
    }
    bits_ = *bits;
    height_ = *height;
    pos_ = 0;
    return {};
  }
  // The next `lines` lines (clipped to the image) into dst.
  Outcome read(uint8_t* dst, int64_t lines, int64_t stride) {
    lines = std::min(lines, height_ - pos_);
    Outcome o;
    if (lib_) {
      o.result = jpgLibJPEGDecoderReadStrip(&id_, &dst, lines, stride, &o.status);
    } else {
      int64_t b = 0, w = 0, h = 0, bpl = 0;
      o.result = jpgDecoder(&id_, stream_, &dst, size_, pos_, lines, bits_ == 8 ? 0 : 1, &b, &w, &h, &bpl, nullptr,
                            nullptr, &o.status);
      if (!o.failed() && bpl != stride) o = {ERR_FAIL, SS_PROCESSFAILED};
    }
    if (o.failed()) {
      JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d", id_,
              static_cast<int>(o.result), static_cast<int>(o.status));
      return o;
    }
    pos_ += lines;
    return {};
  }
  int64_t position() const { return pos_; }
  void close() {
    int64_t status = 0;
    if (lib_ && id_ != 0) jpgLibJPEGDecoderFinish(&id_, &status);
    if (id_ != 0) jpgReset(&id_, 0);
    id_ = 0;
  }

 private:
  const uint8_t* stream_;
  uint64_t size_;
  bool lib_;
  uint8_t id_ = 0;
  int64_t bits_ = 0, height_ = 0, pos_ = 0;
};

// Encodes rows into `out` (capacity in *size, stream length out).
Outcome encodeGroup(bool lib, const uint8_t* rows, int64_t lines, int64_t stride, int64_t bits, int64_t seq,
                    int64_t width, int64_t quality, int64_t xRes, int64_t yRes, uint8_t* out, uint64_t* size) {
  Outcome o;
  if (lib) {
    uint8_t id = 0;
    o.result = jpgLibJPEGEncoderInitialize(&id, quality, seq, bits, width, lines, xRes, yRes, &o.status);
    if (!o.failed()) o.result = jpgLibJPEGEncoderWriteStrip(&id, rows, lines, stride, &o.status);
    if (!o.failed()) o.result = jpgLibJPEGEncoderFinish(&id, &out, size, &o.status);
    if (id != 0) jpgReset(&id, 0);
  } else {
    o.result = jpgEncoder(rows, &out, 0, quality, bits, seq, width, lines, stride, xRes, yRes, size, &o.status);
  }
  if (!o.failed() && *size == 0) o = {ERR_UNKNOWN, SS_PROCESSFAILED};
  if (o.failed())
    JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d", 0, static_cast<int>(o.result),
            static_cast<int>(o.status));
  return o;
}

int outputChannels(int64_t inChannels, int64_t outSeq) {
  if (inChannels == 1) return 1;
  switch (outSeq) {
    case 0: return static_cast<int>(inChannels);
    case 2: case 4: case 5: return 4;
    default: return 3;
  }
}

// Everything one call holds; released on every path.
struct CropCall {
  bool lib = false;
  InternalBuffer privateSource, decode, hist, stripBuf, padStrip, encoded;
  JFIF jfif{};
  bool jfifInUse = false;
  uint8_t* owned = nullptr;  // output allocated here until it is handed over
  ~CropCall() {
    if (jfifInUse) jpgJFIFFree(&jfif);
    jpgHostFree(owned);
  }
};


// Consecutive rows of one stored node: raw rows where they lie, or a JFIF
// node decoded 128 lines at a time.
class NodeRows {
 public:
  NodeRows(const JPGIMAGE& node, bool jfif, int64_t stride, bool lib)
      : node_(node), jfif_(jfif), stride_(stride), decoder_(node.pMemory, uint64_t(node.nImageSize), lib) {}
  Outcome open(int64_t channels) {
    if (!jfif_) return {};
    int64_t bits = 0, w = 0, h = 0, xr = 0, yr = 0;
    Outcome o = decoder_.open(&bits, &w, &h, &xr, &yr);
    if (!o.failed() && (bits / 8 != channels || w * bits / 8 != stride_ || h != node_.nImageHeight))
      o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    if (!o.failed() && !buffer_.allocate(stride_ * (kStrip + 16))) o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    return o;
  }
  // The next row; null after a failure (then `outcome` says why).
  const uint8_t* next() {
    if (!jfif_) return line_ < node_.nImageHeight ? node_.pMemory + line_++ * stride_ : nullptr;
    if (have_ == used_) {
      const int64_t n = std::min<int64_t>(kStrip, node_.nImageHeight - decoder_.position());
      if (n < 1) return nullptr;
      outcome = decoder_.read(buffer_.p, n, stride_);
      if (outcome.failed()) return nullptr;
      have_ = n;
      used_ = 0;
    }
    return buffer_.p + used_++ * stride_;
  }
  Outcome outcome;

 private:
  const JPGIMAGE& node_;
  bool jfif_;
  int64_t stride_;
  StripDecoder decoder_;
  InternalBuffer buffer_;
  int64_t line_ = 0, have_ = 0, used_ = 0;
};

// The pad colour (R, G, B) as one output pixel: its luminance for gray
// output, else the three components at the output order's positions.
void makePadPixel(const int64_t* pad, int64_t outCh, const int* outPos, uint8_t* pixel) {
  if (outCh == 1) {
    pixel[0] = uint8_t(int(0.299 * double(pad[0]) + 0.587 * double(pad[1]) + 0.114 * double(pad[2]) + 0.5));
    return;
  }
  for (int c = 0; c < 3; ++c) pixel[outPos[c]] = uint8_t(pad[c]);
}

}  // namespace

int64_t JPGRIDiruCrop(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                      const uint8_t* pSrc, uint64_t ulJpegSizeSrc, int64_t lBitsPerPixel, int64_t lChannelSeq,
                      int64_t lSrcWidth, int64_t lSrcHeight, int64_t lSrcBytesPerLine, int64_t lXResolution,
                      int64_t lYResolution, int64_t lDoOutputJpeg, int64_t lQuality, uint8_t** pDes,
                      uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq, const int64_t* plDesImagePadVal,
                      int64_t* plDesWidth, int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus) {
  JPG_LOG(kJpgLogEntry, kSrc, "In");
  JPG_LOG(kJpgLogEntry, kSrc, "In: lNumThreads=%d, lDoCrop=%d, lDoFixedSizeCrop=%d, lDoInputJpeg=%d",
          static_cast<int>(lNumThreads), static_cast<int>(lDoCrop), static_cast<int>(lDoFixedSizeCrop),
          static_cast<int>(lDoInputJpeg));
  CropCall call;
  call.lib = useLibJpeg();
  Outcome o;
  int64_t W = 0, H = 0, outStride = 0;
  uint64_t streamSize = 0;
  const bool jpegOut = lDoOutputJpeg != 0;
  const int64_t m = !jpegOut ? 1 : (((lQuality >> 4) & 7) == 3 ? 16 : 8);
  const int64_t sampling = (lQuality >> 4) & 7;
  bool fixed = lDoFixedSizeCrop != 0;
  bool jpegIn = lDoInputJpeg != 0;
  const uint8_t* src = pSrc;
  uint64_t srcSize = ulJpegSizeSrc;
  uint64_t capacity = 0;  // of a caller's output

  // Argument checks.
  if (lNumThreads < 1) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (pDes == nullptr || pSrc == nullptr || plDesWidth == nullptr || pulJpegSizeDes == nullptr ||
             plDesBytesPerLine == nullptr || plDesHeight == nullptr || (fixed && plDesImagePadVal == nullptr)) {
    o = fail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
  } else if (!jpegIn && lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
    o = fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Zorvik Jpeg unsupported");
  } else if (!jpegIn && (lSrcHeight < 1 || lSrcWidth < 1 || lSrcBytesPerLine < lBitsPerPixel * lSrcWidth / 8)) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (jpegIn && (lSrcWidth > kMaxJpegWidth || ulJpegSizeSrc == 0 || lSrcHeight > kMaxJpegHeight)) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (jpegOut && fixed && (*plDesWidth > kMaxJpegWidth || *plDesHeight > kMaxJpegHeight)) {
    o = fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Zorvik Jpeg unsupported");
  } else if (*pDes != nullptr && *pulJpegSizeDes == 0) {
    // Without its capacity nothing could keep the output inside a buffer.
    o = fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal output buffer");
  }
  if (!o.failed()) capacity = *pDes != nullptr ? *pulJpegSizeDes : 0;

  // Output in place of the source: move the source out of the way first.
  if (!o.failed() && *pDes == pSrc) {
    if (jpegIn) {
      if (!call.privateSource.allocate(int64_t(srcSize) + kHeadroom)) {
        o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
      } else {
        std::memcpy(call.privateSource.p, pSrc, srcSize);
        src = call.privateSource.p;
      }
    } else {
      const int64_t rowBytes = (lSrcWidth * lBitsPerPixel + 7) / 8;
      const bool shortPage = double(lSrcHeight) / double(std::max<int64_t>(lYResolution, 1)) < 32.0;
      if (shortPage && call.privateSource.allocate(lSrcBytesPerLine * lSrcHeight)) {
        for (int64_t y = 0; y < lSrcHeight; ++y)
          std::memcpy(call.privateSource.p + y * lSrcBytesPerLine, pSrc + y * lSrcBytesPerLine, size_t(rowBytes));
        src = call.privateSource.p;
      } else {
        if (shortPage) JPG_LOG(kJpgLogError, kSrc, "Warning!!Memory allocated failed, convert to Jpeg.");
        JPG_LOG(kJpgLogError, kSrc, "Convert RAW image into Jpeg format.");
        uint8_t* stream = nullptr;
        uint64_t size = 0;
        o.result = jpgEncoder(pSrc, &stream, 0, kConvertQuality, lBitsPerPixel, lChannelSeq, lSrcWidth, lSrcHeight,
                              lSrcBytesPerLine, lXResolution, lYResolution, &size, &o.status);
        if (!o.failed() && (stream == nullptr || size == 0)) o = {ERR_UNKNOWN, SS_PROCESSFAILED};
        if (!o.failed() && !call.privateSource.allocate(int64_t(size))) o = {ERR_LOWMEMORY, SS_LOWMEMORY};
        if (!o.failed()) {
          std::memcpy(call.privateSource.p, stream, size);
          src = call.privateSource.p;
          srcSize = size;
          jpegIn = true;
        } else {
          fail(o.result, o.status, "Zorvik Jpeg failed");
        }
        jpgHostFree(stream);
      }
    }
  }
  if (!o.failed() && jpegOut && sampling > 3) o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  if (!o.failed() && fixed && (*plDesWidth < 1 || *plDesHeight < 1 || *plDesBytesPerLine < 1)) {
    JPG_LOG(kJpgLogError, kSrc,
            "Warning!!Wrong arugments. Disable FixedSizeCrop mode. plDesWidth[0]=%d, plDesHeight[0]=%d, "
            "plDesBytesPerLine[0]=%d",
            static_cast<int>(*plDesWidth), static_cast<int>(*plDesHeight), static_cast<int>(*plDesBytesPerLine));
    fixed = false;
  }

  // The source's geometry.
  int64_t bits = lBitsPerPixel, width = lSrcWidth, height = lSrcHeight, inStride = lSrcBytesPerLine;
  int64_t xRes = lXResolution, yRes = lYResolution, inSeq = lChannelSeq;
  StripDecoder decoder(src, srcSize, call.lib);
  if (!o.failed() && jpegIn) {
    o = decoder.open(&bits, &width, &height, &xRes, &yRes);
    if (!o.failed() && ((bits != 8 && bits != 24 && bits != 32) || width < 1 || width > 65535 || height < 1 ||
                        height > 65535)) {
      JPG_LOG(kJpgLogError, kSrc, "Error!!Not supported mode: nBitsPerPixel=%d", static_cast<int>(bits));
      o = {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED};
    }
    if (!o.failed()) {
      inStride = width * bits / 8;
      inSeq = bits == 8 ? 0 : 1;
      if (!call.decode.allocate(inStride * kDecodeRows)) o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    }
  }

  // Channel layouts.
  const int64_t inCh = bits / 8;
  int64_t outSeq = inCh == 1 ? 0 : lDesRGBChannelSeq;
  int outCh = 0;
  int inPos[4] = {}, outPos[4] = {};
  if (!o.failed()) {
    if (inSeq < 0 || inSeq > 5) {
      o = {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED};
    } else {
      outCh = outputChannels(inCh, outSeq);
      if (jpgGetRGBChannelSequence(int(inCh), int(inSeq), inPos) < 0 ||
          jpgGetRGBChannelSequence(outCh, int(outSeq), outPos) < 0)
        o = fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Jpeg failed");
    }
  }

  // Crop range.
  int32_t left = 0, right = int32_t(width), top = 0, bottom = int32_t(height);
  if (!o.failed() && lDoCrop != 0) {
    const int32_t window = yRes <= 150 ? 1 : yRes <= 400 ? 3 : 5;
    const double factor = yRes <= 150 ? 0.8 : yRes <= 400 ? 2.4 : 4.0;
    if (!call.hist.allocate((height + 2 * width + 96) * 4, true)) {
      o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    } else {
      auto* column = reinterpret_cast<uint32_t*>(call.hist.p) + 16;
      uint32_t* line = column + width + 32;
      auto* background = reinterpret_cast<int32_t*>(line + height + 32);
      for (int64_t pos = 0; pos < height && !o.failed(); pos += kStrip) {
        const int64_t lines = std::min(kStrip, height - pos);
        const uint8_t* rows = src + pos * inStride;
        if (jpegIn) {
          o = decoder.read(call.decode.p, lines, inStride);
          rows = call.decode.p;
        }
        if (!o.failed() && jpgPositionHistogram(rows, 8, int32_t(inCh), int32_t(inSeq), int32_t(width),
                                                int32_t(height), inStride, int32_t(xRes), int32_t(yRes),
                                                int32_t(pos), int32_t(lines), window, column, line, background) < 1)
          o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
      }
      if (!o.failed() &&
          (jpgGetPosition(column, int32_t(width), window, int32_t(std::lround(double(xRes) * factor)), int32_t(xRes),
                          &left, &right) < 1 ||
           jpgGetPosition(line, int32_t(height), window, int32_t(std::lround(double(yRes) * factor)), int32_t(yRes),
                          &top, &bottom) < 1))
        o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
      if (!o.failed() && jpegIn) o = decoder.open(&bits, &width, &height, &xRes, &yRes);
    }
  }

  // Output geometry.
  const int64_t cropW = right - left;
  int64_t cropH = bottom - top;
  int64_t placeLeft = 0;
  if (!o.failed()) {
    W = cropW;
    H = cropH;
    if (fixed) {
      const int64_t wf = *plDesWidth, hf = *plDesHeight;
      if (wf < cropW) {
        left += int32_t((cropW - wf) / 2);
        right = int32_t(left + wf);
      } else {
        placeLeft = (wf - cropW) / 2;
      }
      if (hf < cropH) bottom = int32_t(top + hf);
      W = wf;
      H = hf;
    }
    cropH = bottom - top;
    outStride = jpegOut ? 0 : W * outCh;
  }
  const int64_t imageW = right - left;  // columns of the image in the output

  // Output buffers.
  uint8_t padPixel[4] = {};
  if (!o.failed() && fixed) makePadPixel(plDesImagePadVal, outCh, outPos, padPixel);
  auto fillPadRows = [&](uint8_t* rows, int64_t count, int64_t stride) {
    for (int64_t x = 0; x < W; ++x) std::memcpy(rows + x * outCh, padPixel, size_t(outCh));
    for (int64_t y = 1; y < count; ++y) std::memcpy(rows + y * stride, rows, size_t(W * outCh));
  };
  const int64_t quality = lQuality;
  int64_t stripStride = 0;
  if (!o.failed() && !jpegOut) {
    const int64_t need = H * outStride;
    if (*pDes == nullptr) {
      if (need > INT32_MAX || (call.owned = static_cast<uint8_t*>(jpgHostAllocate(uint64_t(std::max<int64_t>(need, 1)), false))) == nullptr)
        o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    } else if (uint64_t(need) > capacity) {
      o = fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Output buffer too small");
    }
    if (!o.failed() && fixed && H > 0) fillPadRows(call.owned != nullptr ? call.owned : *pDes, H, outStride);
  } else if (!o.failed()) {
    if (H > kMaxJpegHeight || W > kMaxJpegWidth) {
      o = fail(ERR_NOTSUPPORT, SS_ILLEGALDATA, "Output image is too large. Zorvik Jpeg unsupported");
    } else {
      stripStride = std::max<int64_t>(inStride, fixed ? W * outCh : 0);
      const int64_t own = (5 * (quality & 0x0F) + 25);
      if (*pDes == nullptr) {
        const int64_t estimate = ((own / 30 + 6) * outCh * W / 8) * H + kMiB;
        capacity = uint64_t(estimate < kHeadroom ? kHeadroom : std::min<int64_t>(estimate, 2 * kHeadroom));
        call.owned = static_cast<uint8_t*>(jpgHostAllocate(capacity + kHeadroom + 1024, false));
        if (call.owned == nullptr) o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
      }
      const int64_t encodedBytes = std::max<int64_t>((W * outCh + 32) * kStrip, kMiB) + 1024;
      if (!o.failed() && (!call.stripBuf.allocate(stripStride * (m + 129) * 2) || !call.encoded.allocate(encodedBytes) ||
                          (fixed && !call.padStrip.allocate(kStrip * W * outCh))))
        o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
      if (!o.failed() && fixed) fillPadRows(call.padStrip.p, kStrip, W * outCh);
      if (!o.failed()) {
        call.jfif.pJFIF = call.owned != nullptr ? call.owned : *pDes;
        call.jfif.nJFIFMemSize = int32_t(std::min<uint64_t>(capacity, INT32_MAX));
        call.jfif.nBitPerPixel = outCh == 1 ? 8 : 24;
        call.jfif.nWidth = int32_t(W);
        call.jfif.nHeight = int32_t(H);
        call.jfif.nHeightStrip = int32_t(H > kStrip ? kStrip : H);
        call.jfif.nResolutionX = int32_t(xRes);
        call.jfif.nResolutionY = int32_t(yRes);
        static constexpr int32_t kSamplingCode[4] = {0x10, 0, 0x20, 0x30};
        call.jfif.nSampling = kSamplingCode[sampling];
        call.jfif.nDRI = H > kStrip ? -1 : 0;
        call.jfifInUse = true;
      }
    }
  }
  JPG_LOG(kJpgLogEntry, kSrc, "Send output image...");

  // Appends one encoded group to the stream, growing an owned output.
  auto appendGroup = [&](const uint8_t* rows, int64_t lines, int64_t stride, int64_t encBits, int64_t encSeq) {
    uint64_t size = uint64_t(std::max<int64_t>((W * outCh + 32) * kStrip, kMiB) + 1024);
    Outcome e = encodeGroup(call.lib, rows, lines, stride, encBits, encSeq, W, quality, xRes, yRes, call.encoded.p, &size);
    if (e.failed()) return e;
    if (jpgJFIFWrite(&call.jfif, call.encoded.p, int64_t(size), 0) < 1) return fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
    if (call.owned != nullptr && call.jfif.nJFIFMemSize - call.jfif.nJFIFSize < kHeadroom) {
      const int64_t bigger = int64_t(call.jfif.nJFIFMemSize) + kHeadroom;
      auto* grown = bigger + kHeadroom + 1024 <= INT32_MAX
                        ? static_cast<uint8_t*>(jpgHostAllocate(uint64_t(bigger + kHeadroom + 1024), false))
                        : nullptr;
      if (grown == nullptr) return fail(ERR_LOWMEMORY, SS_LOWMEMORY, "MSGOut");
      std::memcpy(grown, call.owned, size_t(call.jfif.nJFIFSize));
      jpgHostFree(call.owned);
      call.owned = grown;
      call.jfif.pJFIF = grown;
      call.jfif.nJFIFMemSize = int32_t(bigger);
    }
    return Outcome{};
  };

  // Strip loop: output line k of the image part is source line top + k.
  int64_t held = 0, heldTop = 0;  // decode buffer holds source lines [heldTop, heldTop + held)
  int64_t produced = 0;
  uint8_t* out = call.owned != nullptr ? call.owned : (pDes != nullptr ? *pDes : nullptr);
  for (int64_t k = 0; !o.failed() && k < cropH; k += kStrip) {
    const int64_t lines = std::min(kStrip, cropH - k);
    const int64_t first = top + k;
    const uint8_t* rows = src + first * inStride;
    if (jpegIn) {
      // Lines above the group are dropped; strips are decoded on until
      // the group is held.
      auto dropAbove = [&] {
        const int64_t drop = std::min(held, std::max<int64_t>(first - heldTop, 0));
        if (drop > 0 && held > drop)
          std::memmove(call.decode.p, call.decode.p + drop * inStride, size_t((held - drop) * inStride));
        held -= drop;
        heldTop += drop;
      };
      dropAbove();
      while (!o.failed() && heldTop + held < first + lines) {
        const int64_t at = decoder.position();
        const int64_t n = std::min(kStrip, height - at);
        if (n < 1) {
          o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
          break;
        }
        if (held == 0) heldTop = at;
        o = decoder.read(call.decode.p + held * inStride, n, inStride);
        held += n;
        dropAbove();
      }
      rows = call.decode.p + (first - heldTop) * inStride;
    }
    if (o.failed()) break;
    const uint8_t* image = rows + left * inCh;
    const bool sameLayout = inCh == 1 || (inSeq == outSeq && inCh == outCh);
    auto placeRow = [&](uint8_t* dst, const uint8_t* s) {
      if (sameLayout) {
        std::memcpy(dst, s, size_t(imageW * inCh));
        return;
      }
      for (int64_t x = 0; x < imageW; ++x)
        for (int c = 0; c < 3; ++c) dst[x * outCh + outPos[c]] = s[x * inCh + inPos[c]];
    };
    if (!jpegOut) {
      for (int64_t i = 0; i < lines; ++i)
        placeRow(out + (produced + i) * outStride + placeLeft * outCh, image + i * inStride);
      produced += lines;
    } else if (fixed) {
      const int64_t rowBytes = W * outCh;
      int64_t group = lines;
      if (k + lines >= cropH) group = std::min(kStrip, H - produced);  // pad lines complete the last group
      for (int64_t i = 0; i < lines; ++i) {
        uint8_t* dst = call.stripBuf.p + i * rowBytes;
        std::memcpy(dst, call.padStrip.p, size_t(rowBytes));
        placeRow(dst + placeLeft * outCh, image + i * inStride);
      }
      for (int64_t i = lines; i < group; ++i) std::memcpy(call.stripBuf.p + i * rowBytes, call.padStrip.p, size_t(rowBytes));
      o = appendGroup(call.stripBuf.p, group, rowBytes, int64_t(outCh) * 8, outSeq);
      produced += group;
    } else {
      // The rows are encoded where they lie, described by their own layout.
      o = appendGroup(image, lines, inStride, inCh * 8, inSeq);
      produced += lines;
    }
  }
  // Pad strips of a fixed size taller than the image.
  while (!o.failed() && jpegOut && fixed && produced < H) {
    const int64_t lines = std::min(kStrip, H - produced);
    o = appendGroup(call.padStrip.p, lines, W * outCh, int64_t(outCh) * 8, outSeq);
    produced += lines;
  }
  if (!o.failed() && jpegOut) {
    JPG_LOG(kJpgLogDetail, kSrc, "Save output with Jpeg image. Send output image...");
    if (jpgJFIFWrite(&call.jfif, nullptr, 0, 1) < 1) {
      o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
    } else {
      streamSize = uint64_t(call.jfif.nJFIFSize);
    }
  }

  // Results.
  if (!o.failed()) {
    if (call.owned != nullptr) {
      *pDes = call.owned;
      call.owned = nullptr;
    }
  } else if (pDes != nullptr && call.owned != nullptr) {
    *pDes = nullptr;  // freed with the call
  }
  if (plDesWidth != nullptr) *plDesWidth = o.failed() && W == 0 ? 0 : W;
  if (plDesHeight != nullptr) *plDesHeight = o.failed() && H == 0 ? 0 : H;
  if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = o.failed() ? 0 : streamSize;
  if (plDesBytesPerLine != nullptr) *plDesBytesPerLine = o.failed() ? 0 : outStride;
  if (pStatus != nullptr) *pStatus = o.status;
  JPG_LOG(kJpgLogEntry, kSrc, "Out: *pStatus=%d", static_cast<int>(o.status));
  JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(o.result));
  return o.result;
}

int64_t JPGRIDiruCropStrip(int64_t lNumThreads, int64_t lDoCrop, int64_t lDoFixedSizeCrop, int64_t lDoInputJpeg,
                           JPGCROP* pJPGCrop, int64_t lDoOutputJpeg, int64_t lDesStripHeight, int64_t lQuality,
                           uint8_t** pDes, uint64_t* pulJpegSizeDes, int64_t lDesRGBChannelSeq,
                           const int64_t* plDesImagePadVal, int64_t* plDesStripHeight, int64_t* plDesWidth,
                           int64_t* plDesHeight, int64_t* plDesBytesPerLine, int64_t* pStatus) {
  JPG_LOG(kJpgLogEntry, kSrc, "In: pJPGCrop=%p", static_cast<void*>(pJPGCrop));
  if (pJPGCrop == nullptr) {
    const Outcome o = fail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
    if (pStatus != nullptr) *pStatus = o.status;
    return o.result;
  }
  JPGCROP& r = *pJPGCrop;
  const int32_t entryPos = r.nNowPosOfImage;
  const bool jpegOut = lDoOutputJpeg != 0;
  if (jpegOut) {
    if (lDesStripHeight < 1 || lDesStripHeight > kMaxJpegHeight) lDesStripHeight = kMaxJpegHeight;
  } else {
    lDesStripHeight = std::clamp<int64_t>(lDesStripHeight, 0, kMaxJpegHeight);
  }
  const int64_t sampling = (lQuality >> 4) & 7;
  const int64_t inCh = r.nChannels;
  const int64_t outSeq = lDesRGBChannelSeq;
  const int outCh = outputChannels(inCh, inCh == 1 ? 0 : outSeq);
  bool fixed = lDoFixedSizeCrop != 0;
  const bool jpegIn = lDoInputJpeg != 0;
  CropCall call;
  call.lib = useLibJpeg();
  Outcome o;
  if (r.nNowPosOfPage < 1) {
    r.nRangeTop = r.nRangeLeft = 0;
    r.nRangeRight = r.nImageWidth;
    r.nRangeBottom = r.nImageHeight;
    r.nPlaceTop = r.nPlaceLeft = 0;
    r.nPlaceRight = r.nImageWidth;
    r.nPlaceBottom = r.nImageHeight;
    r.nOutWidth = r.nImageWidth;
    r.nOutHeight = r.nImageHeight;
    r.nOutWidthStep = int32_t(r.nImageWidth * outCh);
  }
  const int64_t bits = int64_t{r.nDepth} * inCh;
  if (pStatus == nullptr) {
    o = fail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
  } else if (lNumThreads < 1) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (pDes == nullptr || r.pFirst == nullptr || plDesWidth == nullptr || plDesStripHeight == nullptr ||
             plDesHeight == nullptr || (fixed && plDesImagePadVal == nullptr) || r.pFirst->pMemory == nullptr) {
    o = fail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
  } else if (!jpegIn && bits != 8 && bits != 24 && bits != 32) {
    o = fail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Zorvik Jpeg unsupported");
  } else if (!jpegIn && (r.nImageHeight < 1 || r.nImageWidth < 1 || r.nImageWidthStep < bits * r.nImageWidth / 8)) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (jpegOut && pulJpegSizeDes == nullptr) {
    o = fail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
  } else if (jpegOut && sampling > 3) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (!jpegOut && plDesBytesPerLine == nullptr) {
    o = fail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
  } else if (*pDes != nullptr && (pulJpegSizeDes == nullptr || *pulJpegSizeDes == 0)) {
    // Without its capacity nothing could keep the strip inside a buffer.
    o = fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal output buffer");
  }
  const uint64_t capacity = !o.failed() && *pDes != nullptr ? *pulJpegSizeDes : 0;
  if (!o.failed() && fixed && (*plDesWidth < 1 || *plDesHeight < 1 || plDesBytesPerLine == nullptr ||
                               *plDesBytesPerLine < 1)) {
    JPG_LOG(kJpgLogError, kSrc, "Warning!!Wrong arugments. Disable FixedSizeCrop mode.");
    fixed = false;
  }
  int inPos[4] = {}, outPos[4] = {};
  if (!o.failed() && (jpgGetRGBChannelSequence(int(inCh), int(r.nChannelSeq), inPos) < 0 ||
                      jpgGetRGBChannelSequence(outCh, int(inCh == 1 ? 0 : outSeq), outPos) < 0))
    o = fail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Jpeg failed");

  // First call: the document area over every node.
  const int64_t stride = r.nImageWidthStep;
  if (!o.failed() && r.nNowPosOfPage < 1 && lDoCrop != 0) {
    JPG_LOG(kJpgLogEntry, kSrc, "Do cropping...");
    const int64_t width = r.nImageWidth, height = r.nImageHeight, xRes = r.nResolutionX, yRes = r.nResolutionY;
    const int32_t window = yRes <= 150 ? 1 : yRes <= 400 ? 3 : 5;
    const double factor = yRes <= 150 ? 0.8 : yRes <= 400 ? 2.4 : 4.0;
    if (!call.hist.allocate((height + 2 * width + 96) * 4, true) || !call.decode.allocate(stride * kStrip)) {
      o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    } else {
      auto* column = reinterpret_cast<uint32_t*>(call.hist.p) + 16;
      uint32_t* line = column + width + 32;
      auto* background = reinterpret_cast<int32_t*>(line + height + 32);
      int64_t pageLine = 0;
      for (const JPGIMAGE* node = r.pFirst; node != nullptr && !o.failed(); node = node->pNext) {
        NodeRows rows(*node, jpegIn, stride, call.lib);
        o = rows.open(inCh);
        for (int64_t done = 0; !o.failed() && done < node->nImageHeight;) {
          const int64_t n = std::min<int64_t>(kStrip, node->nImageHeight - done);
          for (int64_t i = 0; i < n && !o.failed(); ++i) {
            const uint8_t* row = rows.next();
            if (row == nullptr) o = rows.outcome.failed() ? rows.outcome : fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
            else std::memcpy(call.decode.p + i * stride, row, size_t(stride));
          }
          if (!o.failed() && jpgPositionHistogram(call.decode.p, 8, int32_t(inCh), r.nChannelSeq, int32_t(width),
                                                  int32_t(height), stride, int32_t(xRes), int32_t(yRes),
                                                  int32_t(pageLine), int32_t(n), window, column, line, background) < 1)
            o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
          done += n;
          pageLine += n;
        }
      }
      int32_t left = 0, right = 0, top = 0, bottom = 0;
      if (!o.failed() &&
          (jpgGetPosition(column, int32_t(width), window, int32_t(std::lround(double(xRes) * factor)), int32_t(xRes),
                          &left, &right) < 1 ||
           jpgGetPosition(line, int32_t(height), window, int32_t(std::lround(double(yRes) * factor)), int32_t(yRes),
                          &top, &bottom) < 1))
        o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
      if (!o.failed()) {
        r.nRangeTop = top;
        r.nRangeLeft = left;
        r.nRangeRight = right;
        r.nRangeBottom = bottom;
        r.nPlaceTop = r.nPlaceLeft = 0;
        r.nPlaceRight = right - left;
        r.nPlaceBottom = bottom - top;
        r.nOutWidth = right - left;
        r.nOutHeight = bottom - top;
        r.nOutWidthStep = int32_t((right - left) * outCh);
      }
    }
  }
  if (!o.failed() && r.nNowPosOfPage < 1 && fixed) {
    const int64_t wf = *plDesWidth, hf = *plDesHeight;
    const int64_t rangeW = r.nRangeRight - r.nRangeLeft, rangeH = r.nRangeBottom - r.nRangeTop;
    if (wf < rangeW) {
      r.nRangeLeft += int32_t((rangeW - wf) / 2);
      r.nRangeRight = int32_t(r.nRangeLeft + wf);
      r.nPlaceLeft = 0;
      r.nPlaceRight = int32_t(wf);
    } else {
      r.nPlaceLeft = int32_t((wf - rangeW) / 2);
      r.nPlaceRight = int32_t(r.nPlaceLeft + rangeW);
    }
    if (hf < rangeH) {
      r.nRangeBottom = int32_t(r.nRangeTop + hf);
      r.nPlaceBottom = int32_t(hf);
    } else {
      r.nPlaceBottom = int32_t(rangeH);
    }
    r.nOutWidth = int32_t(wf);
    r.nOutHeight = int32_t(hf);
    r.nOutWidthStep = int32_t(wf * outCh);
    r.nPlaceTop = 0;
  }
  JPG_LOG(kJpgLogEntry, kSrc, "Get the output image range, T=%d, L=%d, R=%d, B=%d", r.nRangeTop, r.nRangeLeft,
          r.nRangeRight, r.nRangeBottom);

  // The node that holds the next line, and the lines of this call.
  int64_t D = 0, L = 0, T = 0, offset = 0;
  const JPGIMAGE* node = nullptr;
  bool complete = false;
  if (!o.failed() && !fixed && r.nNowPosOfImage >= r.nRangeBottom) {
    complete = true;
  } else if (!o.failed() && r.nImageStripNum < 1) {
    o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
  } else if (!o.failed()) {
    int64_t nodeTop = 0;
    for (const JPGIMAGE* n = r.pFirst; n != nullptr; nodeTop += n->nImageHeight, n = n->pNext)
      if (std::max<int64_t>(r.nNowPosOfImage, r.nRangeTop) < nodeTop + n->nImageHeight) {
        node = n;
        break;
      }
    T = std::max<int64_t>(int64_t{r.nPlaceTop} - r.nNowPosOfPage, 0);
    const bool padOnly = node == nullptr ||
                         int64_t{r.nNowPosOfPage} - r.nPlaceTop >= int64_t{r.nRangeBottom} - r.nRangeTop;
    if (node == nullptr && !(fixed && r.nNowPosOfImage >= r.nImageHeight)) {
      o = fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (padOnly) {
      node = nullptr;
      D = int64_t{r.nOutHeight} - r.nNowPosOfPage;
    } else {
      const int64_t firstLine = std::max<int64_t>(r.nNowPosOfImage, r.nRangeTop);
      offset = firstLine - nodeTop;
      const int64_t rest = node->nImageHeight - offset;
      const int64_t n = lDesStripHeight == 0 ? rest : std::min(lDesStripHeight, rest);
      const int64_t inputEnd = std::min(offset + n, int64_t{r.nRangeBottom} - nodeTop);
      if (inputEnd - offset + r.nNowPosOfPage + T < r.nPlaceBottom) {
        L = D = inputEnd - offset + T;
      } else {
        D = int64_t{r.nOutHeight} - r.nNowPosOfPage;
        L = int64_t{r.nPlaceBottom} - r.nNowPosOfPage;
      }
    }
    if (!o.failed() && D < 1) complete = true;
  }
  if (!o.failed() && jpegOut && D > kJpgNodeMaxLines) {
    JPG_LOG(kJpgLogError, kSrc, "Warning!! Change output image size. Because the size is over the JPEG height limit!! "
            "nDesStripHeight Org=%d, Final=%d", int(D), int(kJpgNodeMaxLines));
    D = kJpgNodeMaxLines;
    L = std::min<int64_t>(L, kJpgNodeMaxLines);
  }

  // Output of this strip. A raw strip allocated here shrinks by 512 lines
  // at a time until at most 32 MiB (or any size that can be had) fits; the
  // rest of the page follows in later calls.
  const int64_t W = r.nOutWidth, outStride = r.nOutWidthStep;
  uint8_t* rawOut = nullptr;
  if (!o.failed() && !complete && !jpegOut && *pDes == nullptr) {
    constexpr int64_t kRawStripBytes = 32 * kMiB;
    int64_t d = D;
    for (;;) {
      const int64_t bytes = (d + 16) * outStride;
      if (bytes <= kRawStripBytes &&
          (rawOut = static_cast<uint8_t*>(jpgHostAllocate(uint64_t(std::max<int64_t>(bytes, 1)), false))) != nullptr)
        break;
      const int64_t shrunk = ((d - 512) / 16) * 16;
      if (shrunk <= T + 2048) {
        rawOut = bytes <= INT32_MAX ? static_cast<uint8_t*>(jpgHostAllocate(uint64_t(bytes), false)) : nullptr;
        break;
      }
      d = shrunk;
    }
    if (rawOut == nullptr) {
      o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    } else {
      *pDes = rawOut;  // the caller's from here on
      if (d != D) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! Change output image size. Because of memory allocated failed!! nDesStripHeight Org=%d, "
                "Final=%d",
                static_cast<int>(D), static_cast<int>(d));
        L = std::min(L, d);
        D = d;
      }
    }
  }
  const int64_t imageLines = std::max<int64_t>(L - T, 0);
  uint64_t streamSize = 0;
  uint8_t padPixel[4] = {};
  if (fixed) makePadPixel(plDesImagePadVal, outCh, outPos, padPixel);
  const int64_t rowBytes = W * outCh;
  const int64_t imageW = int64_t{r.nRangeRight} - r.nRangeLeft;
  const bool sameLayout = inCh == 1 || (r.nChannelSeq == outSeq && inCh == outCh);
  auto buildRow = [&](uint8_t* dst, const uint8_t* src) {
    for (int64_t x = 0; x < W; ++x) std::memcpy(dst + x * outCh, padPixel, size_t(outCh));
    if (src == nullptr) return;
    const uint8_t* s = src + int64_t{r.nRangeLeft} * inCh;
    uint8_t* d = dst + int64_t{r.nPlaceLeft} * outCh;
    if (sameLayout) {
      std::memcpy(d, s, size_t(imageW * inCh));
      return;
    }
    for (int64_t x = 0; x < imageW; ++x)
      for (int c = 0; c < 3; ++c) d[x * outCh + outPos[c]] = s[x * inCh + inPos[c]];
  };
  if (!o.failed() && !complete) {
    std::unique_ptr<NodeRows> rows;
    if (node != nullptr && imageLines > 0) {
      rows = std::make_unique<NodeRows>(*node, jpegIn, stride, call.lib);
      o = rows->open(inCh);
      for (int64_t i = 0; i < offset && !o.failed(); ++i)
        if (rows->next() == nullptr) o = rows->outcome.failed() ? rows->outcome : fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    }
    auto rowOf = [&](int64_t j, Outcome* e) -> const uint8_t* {
      if (j < T || j >= T + imageLines || !rows) return nullptr;
      const uint8_t* row = rows->next();
      if (row == nullptr) *e = rows->outcome.failed() ? rows->outcome : fail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
      return row;
    };
    if (!jpegOut && !o.failed()) {
      uint8_t* out = *pDes;
      if (rawOut == nullptr && uint64_t(D * outStride) > capacity)
        o = fail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Output buffer too small");
      for (int64_t j = 0; j < D && !o.failed(); ++j) {
        const uint8_t* src = rowOf(j, &o);
        if (!o.failed()) buildRow(out + j * outStride, src);
      }
    } else if (!o.failed()) {
      uint64_t cap = capacity;
      if (*pDes == nullptr) {
        cap = uint64_t(std::max<int64_t>(D * W * outCh, kHeadroom));
        call.owned = cap + 1024 <= INT32_MAX ? static_cast<uint8_t*>(jpgHostAllocate(cap + 1024, false)) : nullptr;
        if (call.owned == nullptr) o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
      }
      const int64_t encodedBytes = std::max<int64_t>((W * outCh + 32) * kStrip, kMiB) + 1024;
      if (!o.failed() && (!call.stripBuf.allocate(rowBytes * kStrip) || !call.encoded.allocate(encodedBytes)))
        o = fail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
      if (!o.failed()) {
        call.jfif.pJFIF = call.owned != nullptr ? call.owned : *pDes;
        call.jfif.nJFIFMemSize = int32_t(std::min<uint64_t>(cap, INT32_MAX));
        call.jfif.nBitPerPixel = outCh == 1 ? 8 : 24;
        call.jfif.nWidth = int32_t(W);
        call.jfif.nHeight = int32_t(D);
        call.jfif.nHeightStrip = int32_t(D > kStrip ? kStrip : D);
        call.jfif.nResolutionX = r.nResolutionX;
        call.jfif.nResolutionY = r.nResolutionY;
        static constexpr int32_t kSamplingCode[4] = {0x10, 0, 0x20, 0x30};
        call.jfif.nSampling = kSamplingCode[sampling];
        call.jfif.nDRI = D > kStrip ? -1 : 0;
        call.jfifInUse = true;
      }
      for (int64_t j = 0; j < D && !o.failed(); j += kStrip) {
        const int64_t lines = std::min(kStrip, D - j);
        for (int64_t i = 0; i < lines && !o.failed(); ++i) {
          const uint8_t* src = rowOf(j + i, &o);
          if (!o.failed()) buildRow(call.stripBuf.p + i * rowBytes, src);
        }
        uint64_t size = uint64_t(encodedBytes);
        if (!o.failed())
          o = encodeGroup(call.lib, call.stripBuf.p, lines, rowBytes, int64_t(outCh) * 8, inCh == 1 ? 0 : outSeq, W,
                          lQuality, r.nResolutionX, r.nResolutionY, call.encoded.p, &size);
        if (!o.failed() && jpgJFIFWrite(&call.jfif, call.encoded.p, int64_t(size), 0) < 1)
          o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
      }
      if (!o.failed() && jpgJFIFWrite(&call.jfif, nullptr, 0, 1) < 1) o = fail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
      if (!o.failed()) {
        streamSize = uint64_t(call.jfif.nJFIFSize);
        if (call.owned != nullptr) {
          *pDes = call.owned;
          call.owned = nullptr;
        }
      }
    }
  }

  // Positions.
  if (!o.failed() && complete) {
    r.nNowPosOfPage = r.nOutHeight;
    r.nNowPosOfImage = r.nImageHeight;
    o.status = SS_OK;
  } else if (!o.failed()) {
    if (r.nNowPosOfImage < r.nRangeTop) r.nNowPosOfImage = r.nRangeTop;
    r.nNowPosOfImage += int32_t(imageLines);
    r.nNowPosOfPage += int32_t(D);
    if (r.nNowPosOfPage < r.nOutHeight) {
      o.status = SS_CONTINUE;
    } else {
      r.nNowPosOfImage = r.nImageHeight;
      r.nNowPosOfPage = r.nOutHeight;
    }
  } else {
    r.nNowPosOfImage = entryPos;
  }
  const bool delivered = !o.failed() && !complete;
  if (plDesStripHeight != nullptr) *plDesStripHeight = delivered ? D : (complete && !o.failed() ? D : 0);
  if (plDesWidth != nullptr) *plDesWidth = r.nOutWidth;
  if (plDesHeight != nullptr) *plDesHeight = r.nOutHeight;
  if (pulJpegSizeDes != nullptr) *pulJpegSizeDes = jpegOut && delivered ? streamSize : 0;
  if (plDesBytesPerLine != nullptr) *plDesBytesPerLine = jpegOut ? 0 : r.nOutWidthStep;
  if (pStatus != nullptr) *pStatus = o.status;
  JPG_LOG(kJpgLogEntry, kSrc, "Out: plDesStripHeight[0]=%d", plDesStripHeight != nullptr ? int(*plDesStripHeight) : 0);
  JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(o.result));
  return o.result;
}
