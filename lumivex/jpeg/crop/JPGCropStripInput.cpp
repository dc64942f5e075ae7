// JPGCropStripInput.cpp: see JPGCropStripInput.h.
#include "JPGCropStripInput.h"

#include <algorithm>

#include "JPGHost.h"
#include "dispatch/JPGDispatch.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {
// Supplies source rows from a JPEG stream or from plain memory, a strip at a time. JpgStripDecoder
// hides which of two decoders is in use and keeps the page position, while JpgNodeRows buffers its
// strips and hands out single rows. open() must succeed before rows are taken from a JPEG node,
// since it checks the geometry and allocates the strip buffer. Failures are logged where they
// arise and returned as result and status.
constexpr const char *kSrc = "JPGJpeg";
} // namespace

lv::OpResult jpgCropFail(int64_t result, int64_t status, const char *what)
{
    JPG_LOG(kJpgLogError, kSrc, "Error!!%s: Out=%d, Status=%d", what, static_cast<int>(result),
            static_cast<int>(status));
    return {result, status};
}

JpgInternalBuffer::~JpgInternalBuffer() { jpgHostFreeInternal(p); }

bool JpgInternalBuffer::allocate(int64_t bytes, bool zero)
{
    // The old block goes first, so its contents are lost even if the new allocation fails. A size
    // of zero or less, or above INT32_MAX, leaves p null and returns false.
    jpgHostFreeInternal(p);
    p = bytes > 0 && bytes <= INT32_MAX ? static_cast<uint8_t *>(jpgHostAllocateInternal(uint64_t(bytes), zero))
                                        : nullptr;
    return p != nullptr;
}

lv::OpResult JpgStripDecoder::open(int64_t *bits, int64_t *width, int64_t *height, int64_t *xRes, int64_t *yRes)
{
    // Releases the decoder of an earlier open() before its id is reused.
    close();
    lv::OpResult o;
    if (lib_) {
        // The geometry starts from the caller's values: a stream without a
        // density unit leaves the resolution as it was.
        JpgDecodeGeometry g{*bits, *width, *height, 0, *xRes, *yRes};
        o.result = jpgLibJPEGDecoderInitialize(request(nullptr, 0, 1), &g, &o.status);
        *bits = g.bits;
        *width = g.width;
        *height = g.height;
        *xRes = g.xRes;
        *yRes = g.yRes;
    } else {
        JPGJFIFINFO info{};
        o.result = jpgGetJFIFImageInfo(stream_, size_, &info, &o.status);
        *bits = info.bitsPerPixel;
        *width = info.width;
        *height = info.height;
        *xRes = info.xResolution;
        *yRes = info.yResolution;
    }
    if (o.failed()) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d", id_,
                static_cast<int>(o.result), static_cast<int>(o.status));
        return o;
    }
    // Kept for read(): the depth selects the channel order and the height limits the last strip.
    bits_ = *bits;
    height_ = *height;
    pos_ = 0;
    return {};
}

lv::OpResult JpgStripDecoder::read(uint8_t *dst, int64_t lines, int64_t stride)
{
    // With height 300 and position 256, a request for 128 lines is cut to the remaining 44.
    lines = std::min(lines, height_ - pos_);
    lv::OpResult o;
    if (lib_) {
        o.result = jpgLibJPEGDecoderReadStrip(&id_, &dst, lines, stride, &o.status);
    } else {
        JpgDecodeGeometry g;
        o.result = jpgDecoder(request(&dst, lines, bits_ == 8 ? 0 : 1), &g, &o.status);
        // The caller steps through the rows by its own stride, so a decoder that wrote another
        // line length is treated as a failure.
        if (!o.failed() && g.bytesPerLine != stride)
            o = {ERR_FAIL, SS_PROCESSFAILED};
    }
    if (o.failed()) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d", id_,
                static_cast<int>(o.result), static_cast<int>(o.status));
        return o;
    }
    // Moves on only after success, so position() counts just the lines delivered.
    pos_ += lines;
    return {};
}

JpgDecodeRequest JpgStripDecoder::request(uint8_t **dst, int64_t lines, int64_t seq)
{
    JpgDecodeRequest q;
    // The request holds addresses, not copies: the decoder can store its id in id_, and dst may
    // point to a parameter of read(), so the request must not outlive the call it is built for.
    q.pbyImageId = &id_;
    q.pJFIF = stream_;
    q.ulJFIFSize = size_;
    q.pImage = dst;
    q.lPosY = pos_;
    q.lStripLines = lines;
    q.lRGBChannelSeq = seq;
    return q;
}

void JpgStripDecoder::close()
{
    int64_t status = 0;
    if (lib_ && id_ != 0)
        jpgLibJPEGDecoderFinish(&id_, &status);
    // Tested again because the finish call above receives the address of id_ and can change it.
    if (id_ != 0)
        jpgReset(&id_, 0);
    id_ = 0;
}

lv::OpResult JpgNodeRows::open(int64_t channels)
{
    if (!jfif_)
        return {};
    int64_t bits = 0, w = 0, h = 0, xr = 0, yr = 0;
    lv::OpResult o = decoder_.open(&bits, &w, &h, &xr, &yr);
    // next() advances by the node's stride, so the stream must match it exactly: 1000 pixels at 24
    // bits need a stride of 3000, with no padding at the row end.
    if (!o.failed() && (bits / 8 != channels || w * bits / 8 != stride_ || h != node_.nImageHeight))
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    if (!o.failed() && !buffer_.allocate(stride_ * (kJpgCropStrip + 16)))
        o = jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    return o;
}

const uint8_t *JpgNodeRows::next()
{
    // Plain rows are returned in place, without a copy.
    if (!jfif_)
        return line_ < node_.nImageHeight ? node_.pMemory + line_++ * stride_ : nullptr;
    // Refills once the buffered rows are used up; 300 lines in strips of 128 are read as 128, 128
    // and 44. A returned row is overwritten by the next refill, so it must be used before then.
    if (have_ == used_) {
        const int64_t n = std::min<int64_t>(kJpgCropStrip, node_.nImageHeight - decoder_.position());
        if (n < 1)
            return nullptr;
        outcome = decoder_.read(buffer_.p, n, stride_);
        if (outcome.failed())
            return nullptr;
        have_ = n;
        used_ = 0;
    }
    return buffer_.p + used_++ * stride_;
}

const uint8_t *JpgNodeRows::next(lv::OpResult *failure)
{
    const uint8_t *row = next();
    // Null with a good outcome means the rows ran out, which is an error for a caller that still
    // expects one. A decoder failure is passed on as it is, having been logged already.
    if (row == nullptr)
        *failure = outcome.failed() ? outcome : jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    return row;
}
