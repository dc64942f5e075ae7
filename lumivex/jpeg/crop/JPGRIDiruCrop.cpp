// JPGRIDiruCrop.cpp: streaming crop of one page. The page is read in
// 128-line strips (decoded when it is a JFIF stream; JPGCropStripInput),
// the document area is found from those strips when asked (JPGCropRange),
// and the output is written as raw rows or as one JFIF stream joined from
// separately encoded 128-line groups (JPGCropOutput), so memory stays
// bounded whatever the page length.
//
//   JPGRIDiruCrop        one page given whole (raw rows or a JFIF stream)
//   JPGRIDiruCropStrip   the page stored under a crop id, strip after strip
#include "JPGRIDiruCrop.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "JPGCropIds.h"
#include "JPGCropOutput.h"
#include "JPGCropRange.h"
#include "JPGCropStripInput.h"
#include "JPGHost.h"
#include "codec/JPGCodec.h"
#include "dispatch/JPGDispatch.h"
#include "frame/op_result.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSrc = "JPGJpeg";
constexpr int64_t kStrip = kJpgCropStrip;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kHeadroom = 4 * kMiB;
constexpr int64_t kMaxJpegWidth = 65535;
// 65520 is 4095 * 16, the greatest multiple of 16 that fits JPEG's 16-bit height field; the width
// limit is the field's full range.
constexpr int64_t kMaxJpegHeight = 65520;
constexpr int64_t kConvertQuality = 44; // level 12, sampling selector 2
// Rows the decode buffer holds: 2 * (128 + 16 + 1) = 290. holdLines keeps fewer than 128 lines
// when it decodes a further strip of up to 128, so it needs at most 255.
constexpr int64_t kDecodeRows = 2 * (kStrip + 16 + 1);

// An output allocated for the call (AllocateMemory), freed unless it was
// handed over.
struct OwnedOutput {
    uint8_t *p = nullptr;
    OwnedOutput() = default;
    // Copying is ruled out because two owners would free the same block twice.
    OwnedOutput(const OwnedOutput &) = delete;
    OwnedOutput &operator=(const OwnedOutput &) = delete;
    ~OwnedOutput() { jpgHostFree(p); }
    // Clears p before handing the pointer out, so the destructor no longer frees a buffer that now
    // belongs to the caller.
    uint8_t *release()
    {
        uint8_t *r = p;
        p = nullptr;
        return r;
    }
};

// Channel positions of the input and the output layouts; false when either
// order is unknown.
bool channelPositions(int64_t inCh, int64_t inSeq, int outCh, int64_t outSeq, JpgRowLayout *layout)
{
    layout->inCh = inCh;
    layout->outCh = outCh;
    // One input channel has no order to permute, so it counts as the same layout whatever the
    // sequences are.
    layout->same = inCh == 1 || (inSeq == outSeq && inCh == outCh);
    // Besides testing the orders, this fills inPos and outPos, which the row copies rely on;
    // outPos is left unfilled when the input order is already refused.
    return jpgGetRGBChannelSequence(int(inCh), int(inSeq), layout->inPos) >= 0 &&
           jpgGetRGBChannelSequence(outCh, int(outSeq), layout->outPos) >= 0;
}

// ---------------------------------------------------------------------------
// One page given whole.

class PageCrop {
public:
    // Keeps references into the request, which must outlive the object. lQuality packs two values:
    // bits 0 to 3 are the level used in prepareJpeg, bits 4 to 6 the sampling selector. For
    // example 0x2C gives level 12 and selector 2.
    explicit PageCrop(const JpgPageCropRequest &q)
        : q_(q), out_(q.output), jpegOut_(q.mode.bDoOutputJpeg), sampling_((q.mode.lQuality >> 4) & 7),
          fixed_(q.mode.bDoFixedSizeCrop), jpegIn_(q.mode.bDoInputJpeg), src_(q.source.pSrc),
          srcSize_(q.source.ulJpegSizeSrc)
    {}

    lv::OpResult run();
    // Writes the results into the request's output pointers.
    void deliver(const lv::OpResult &o);

private:
    lv::OpResult checkArguments();
    lv::OpResult moveSourceAside();
    lv::OpResult openSource();
    lv::OpResult layouts();
    lv::OpResult findRange();
    void outputGeometry();
    lv::OpResult prepareRaw();
    lv::OpResult prepareJpeg();
    // Source lines [first, first + lines) of a JFIF source in the decode
    // buffer; gives the first of them.
    const uint8_t *holdLines(int64_t first, int64_t lines, lv::OpResult *o);
    lv::OpResult writeStrips();

    const JpgPageCropRequest &q_;
    const JpgCropOutput &out_;
    const bool jpegOut_;
    const int64_t sampling_;
    // Not const, because the request can be overruled: run() clears fixed_ when the caller's fixed
    // size is unusable, and moveSourceAside() sets jpegIn_ when it turns a raw page into a JFIF
    // stream.
    bool fixed_, jpegIn_;
    // Asked once per page, so that the decoder and each encoded group work with the same choice.
    bool lib_ = jpgLibJPEGInUse();
    const uint8_t *src_;
    uint64_t srcSize_;
    uint64_t capacity_ = 0; // of a caller's output

    // The source's geometry.
    int64_t bits_ = 0, width_ = 0, height_ = 0, inStride_ = 0, xRes_ = 0, yRes_ = 0, inSeq_ = 0;
    int64_t inCh_ = 0, outSeq_ = 0;
    JpgRowLayout row_;
    // Half-open bounds in source pixels, so right - left is the width and bottom - top the height;
    // placeLeft is the output column where the image part begins.
    JpgPlacement area_;
    // The output.
    int64_t W_ = 0, H_ = 0, outStride_ = 0, stripStride_ = 0;
    uint64_t streamSize_ = 0;

    // src_ may point into privateSource_, and the decoder is given src_. Members are destroyed in
    // reverse order, so the decoder declared below goes before the bytes it was opened on.
    JpgInternalBuffer privateSource_, decode_, stripBuf_, padStrip_;
    std::optional<JpgStripDecoder> decoder_; // of a JFIF source
    JpgGroupStream stream_;
    OwnedOutput owned_;
    // The decode buffer holds source lines [heldTop_, heldTop_ + held_).
    int64_t held_ = 0, heldTop_ = 0;
};

// The order of the tests matters: the null tests come before the branches that read through
// plDesWidth, plDesHeight, pDes and pulJpegSizeDes. The dimensions tested for a JFIF source are
// only those the caller stated; openSource() tests the ones found in the stream. A raw stride must
// cover the pixels, for example at least 300 bytes for 100 pixels of 24 bits.
lv::OpResult PageCrop::checkArguments()
{
    const JpgCropSource &s = q_.source;
    const JpgCropOutput &d = out_;
    lv::OpResult o;
    if (q_.mode.lNumThreads < 1) {
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (d.pDes == nullptr || s.pSrc == nullptr || d.plDesWidth == nullptr || d.pulJpegSizeDes == nullptr ||
               d.plDesBytesPerLine == nullptr || d.plDesHeight == nullptr ||
               (fixed_ && q_.mode.plDesImagePadVal == nullptr)) {
        o = jpgCropFail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
    } else if (!jpegIn_ && s.lBitsPerPixel != 8 && s.lBitsPerPixel != 24 && s.lBitsPerPixel != 32) {
        o = jpgCropFail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Zorvik Jpeg unsupported");
    } else if (!jpegIn_ &&
               (s.lSrcHeight < 1 || s.lSrcWidth < 1 || s.lSrcBytesPerLine < s.lBitsPerPixel * s.lSrcWidth / 8)) {
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (jpegIn_ && (s.lSrcWidth > kMaxJpegWidth || s.ulJpegSizeSrc == 0 || s.lSrcHeight > kMaxJpegHeight)) {
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (jpegOut_ && fixed_ && (*d.plDesWidth > kMaxJpegWidth || *d.plDesHeight > kMaxJpegHeight)) {
        o = jpgCropFail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Zorvik Jpeg unsupported");
    } else if (*d.pDes != nullptr && *d.pulJpegSizeDes == 0) {
        // Without its capacity nothing could keep the output inside a buffer.
        o = jpgCropFail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal output buffer");
    }
    // pulJpegSizeDes is read as the capacity of the caller's buffer, for raw output too, and
    // deliver() later overwrites it with the stream size. A caller who reuses the variable has to
    // set it again.
    if (!o.failed())
        capacity_ = *d.pDes != nullptr ? *d.pulJpegSizeDes : 0;
    return o;
}

// Output in place of the source: the source is moved out of the way first
// (a long raw page as a JFIF stream, which needs far less memory).
lv::OpResult PageCrop::moveSourceAside()
{
    const JpgCropSource &s = q_.source;
    // In place means that both start addresses are equal. A null output pointer never matches
    // here, since checkArguments() has refused a null source.
    if (*out_.pDes != s.pSrc)
        return {};
    if (jpegIn_) {
        if (!privateSource_.allocate(int64_t(srcSize_) + kHeadroom))
            return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
        std::memcpy(privateSource_.p, s.pSrc, srcSize_);
        src_ = privateSource_.p;
        return {};
    }
    const int64_t rowBytes = (s.lSrcWidth * s.lBitsPerPixel + 7) / 8;
    // Lines divided by resolution decide. At a resolution of 300 a page of 9599 lines is short and
    // one of 9600 is not. A resolution below 1 counts as 1, which avoids a division by zero and
    // makes a page of 32 lines or more long.
    const bool shortPage = double(s.lSrcHeight) / double(std::max<int64_t>(s.lYResolution, 1)) < 32.0;
    if (shortPage && privateSource_.allocate(s.lSrcBytesPerLine * s.lSrcHeight)) {
        // Only the pixel bytes of each row are copied, so the padding behind them is not read; the
        // last row may end without any. The stride stays the same, so the geometry in the request
        // still describes the copy.
        for (int64_t y = 0; y < s.lSrcHeight; ++y)
            std::memcpy(privateSource_.p + y * s.lSrcBytesPerLine, s.pSrc + y * s.lSrcBytesPerLine, size_t(rowBytes));
        src_ = privateSource_.p;
        return {};
    }
    // A short page whose copy could not be allocated is not an error yet: it takes the same way as
    // a long one, at the price of a lossy JPEG round trip.
    if (shortPage)
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Memory allocated failed, convert to Jpeg.");
    JPG_LOG(kJpgLogError, kSrc, "Convert RAW image into Jpeg format.");
    uint8_t *stream = nullptr;
    uint64_t size = 0;
    lv::OpResult o;
    o.result = jpgEncoder({.pImage = s.pSrc,
                           .lQuality = kConvertQuality,
                           .lBitsPerPixel = s.lBitsPerPixel,
                           .lChannelSeq = s.lChannelSeq,
                           .lWidth = s.lSrcWidth,
                           .lHeight = s.lSrcHeight,
                           .lBytesPerLine = s.lSrcBytesPerLine,
                           .lXResolution = s.lXResolution,
                           .lYResolution = s.lYResolution},
                          &stream, &size, &o.status);
    // A success report without any bytes is turned into a failure, because the copy below needs a
    // real stream.
    if (!o.failed() && (stream == nullptr || size == 0))
        o = {ERR_UNKNOWN, SS_PROCESSFAILED};
    if (!o.failed() && !privateSource_.allocate(int64_t(size)))
        o = {ERR_LOWMEMORY, SS_LOWMEMORY};
    if (!o.failed()) {
        std::memcpy(privateSource_.p, stream, size);
        src_ = privateSource_.p;
        srcSize_ = size;
        // From here on the page is treated as a JFIF source: openSource() opens a decoder on the
        // private copy, and the raw stride and channel order of the request no longer apply.
        jpegIn_ = true;
    } else {
        // Called for its side effect only; o already carries the codes that are returned.
        jpgCropFail(o.result, o.status, "Zorvik Jpeg failed");
    }
    // Reached on success and failure alike, since the encoder's buffer is only an intermediate and
    // src_ points at the private copy.
    jpgHostFree(stream);
    return o;
}

// The source's geometry; a JFIF source is opened for strip reading.
lv::OpResult PageCrop::openSource()
{
    // The stated geometry is taken first and is final for a raw page. For a JFIF source, opening
    // the decoder replaces depth, size and resolution with those of the stream, so later steps
    // must use the members and not the request.
    const JpgCropSource &s = q_.source;
    bits_ = s.lBitsPerPixel;
    width_ = s.lSrcWidth;
    height_ = s.lSrcHeight;
    inStride_ = s.lSrcBytesPerLine;
    xRes_ = s.lXResolution;
    yRes_ = s.lYResolution;
    inSeq_ = s.lChannelSeq;
    if (!jpegIn_)
        return {};
    decoder_.emplace(src_, srcSize_, lib_);
    lv::OpResult o = decoder_->open(&bits_, &width_, &height_, &xRes_, &yRes_);
    if (o.failed())
        return o;
    // Tested before anything is sized from these values: the stride and the decode buffer below
    // are computed from the width and depth just read.
    if ((bits_ != 8 && bits_ != 24 && bits_ != 32) || width_ < 1 || width_ > 65535 || height_ < 1 || height_ > 65535) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Not supported mode: nBitsPerPixel=%d", static_cast<int>(bits_));
        return {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED};
    }
    // Decoded rows are packed without padding, for example 300 bytes for 100 pixels of 24 bits.
    // Their channel order is described as 0 for one channel and 1 otherwise, whatever order the
    // caller stated.
    inStride_ = width_ * bits_ / 8;
    inSeq_ = bits_ == 8 ? 0 : 1;
    if (!decode_.allocate(inStride_ * kDecodeRows))
        return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    return {};
}

lv::OpResult PageCrop::layouts()
{
    inCh_ = bits_ / 8;
    // A single channel has no order to choose, so the requested output sequence is ignored for it.
    outSeq_ = inCh_ == 1 ? 0 : q_.mode.lDesRGBChannelSeq;
    // The input order is checked for range before it is looked up in channelPositions().
    if (inSeq_ < 0 || inSeq_ > 5)
        return {ERR_NOTSUPPORT, SS_MODEUNSUPPORTED};
    if (!channelPositions(inCh_, inSeq_, jpgCropOutputChannels(inCh_, outSeq_), outSeq_, &row_))
        return jpgCropFail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Jpeg failed");
    return {};
}

// The document area from every strip of the page; a JFIF source is read
// once for it and opened again for the output.
lv::OpResult PageCrop::findRange()
{
    // The whole page is the answer when no cropping is asked for, and also the start value that
    // the found range replaces.
    area_ = {0, width_, 0, height_, 0};
    if (!q_.mode.bDoCrop)
        return {};
    JpgRangeFinder finder;
    lv::OpResult o = finder.start(width_, height_, xRes_, yRes_);
    // The last strip may be shorter: 300 lines are read as 128, 128 and 44. The strips go to the
    // finder in page order, each with the number of its first line.
    for (int64_t pos = 0; pos < height_ && !o.failed(); pos += kStrip) {
        const int64_t lines = std::min(kStrip, height_ - pos);
        const uint8_t *rows = src_ + pos * inStride_;
        if (jpegIn_) {
            // Every strip overwrites the start of the decode buffer. held_ and heldTop_ stay 0, so
            // holdLines() later finds an empty buffer, as it needs to.
            o = decoder_->read(decode_.p, lines, inStride_);
            rows = decode_.p;
        }
        if (!o.failed())
            o = finder.add(rows, inCh_, inSeq_, inStride_, pos, lines);
    }
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    if (!o.failed())
        o = finder.finish(&left, &right, &top, &bottom);
    if (o.failed())
        return o;
    area_ = {left, right, top, bottom, 0};
    // The search has read the decoder to the end of the page, while writeStrips() needs the lines
    // from the top again.
    return jpegIn_ ? decoder_->open(&bits_, &width_, &height_, &xRes_, &yRes_) : lv::OpResult{};
}

void PageCrop::outputGeometry()
{
    W_ = area_.right - area_.left;
    H_ = area_.bottom - area_.top;
    // The fit changes area_ itself, cutting it or setting placeLeft, so row_.copied has to be
    // taken from area_ after this block. The caller's plDesBytesPerLine is not used as a stride:
    // raw rows are packed at W_ * outCh, and deliver() reports that value.
    if (fixed_) {
        W_ = *out_.plDesWidth;
        H_ = *out_.plDesHeight;
        jpgFitFixedSize(area_, W_, H_);
    }
    outStride_ = jpegOut_ ? 0 : W_ * row_.outCh;
    row_.width = W_;
    row_.copied = area_.right - area_.left;
    if (fixed_)
        row_.setPad(q_.mode.plDesImagePadVal);
}

lv::OpResult PageCrop::prepareRaw()
{
    // For example 1000 x 2000 pixels in three channels need 6,000,000 bytes. An own buffer is
    // limited to INT32_MAX bytes, and an empty result still asks for one byte so that null can
    // only mean a failed allocation.
    const int64_t need = H_ * outStride_;
    if (*out_.pDes == nullptr) {
        if (need > INT32_MAX || (owned_.p = static_cast<uint8_t *>(
                                     jpgHostAllocate(uint64_t(std::max<int64_t>(need, 1)), false))) == nullptr)
            return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    } else if (uint64_t(need) > capacity_) {
        return jpgCropFail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Output buffer too small");
    }
    // The whole output is filled with pad first, one row built and then copied down. writeStrips()
    // lays only the image pixels over it, so everything beside and below the image keeps the pad
    // value.
    if (fixed_ && H_ > 0) {
        uint8_t *rows = owned_.p != nullptr ? owned_.p : *out_.pDes;
        row_.fillPad(rows);
        for (int64_t y = 1; y < H_; ++y)
            std::memcpy(rows + y * outStride_, rows, size_t(W_ * row_.outCh));
    }
    return {};
}

lv::OpResult PageCrop::prepareJpeg()
{
    // Tested here because the output size is known only once the range has been found and fitted.
    if (H_ > kMaxJpegHeight || W_ > kMaxJpegWidth)
        return jpgCropFail(ERR_NOTSUPPORT, SS_ILLEGALDATA, "Output image is too large. Zorvik Jpeg unsupported");
    const int64_t outCh = row_.outCh;
    const int64_t m = sampling_ == 3 ? 16 : 8;
    // A strip buffer row has to hold either a source row or a full output row with its pad,
    // whichever is longer.
    stripStride_ = std::max<int64_t>(inStride_, fixed_ ? W_ * outCh : 0);
    const int64_t own = (5 * (q_.mode.lQuality & 0x0F) + 25);
    if (*out_.pDes == nullptr) {
        // Worked example for level 12, three channels, 1000 x 2000: own is 85, 85 / 30 + 6 is 8 in
        // integers, 8 * 3 * 1000 / 8 is 3000 bytes a row, and with 1 MiB added the estimate is
        // 7,048,576 bytes.
        const int64_t estimate = ((own / 30 + 6) * outCh * W_ / 8) * H_ + kMiB;
        // The estimate is kept between 4 and 8 MiB, so the example's 7,048,576 stays as it is. The
        // block allocated is 4 MiB and 1024 bytes larger than the capacity told to the stream.
        capacity_ = uint64_t(estimate < kHeadroom ? kHeadroom : std::min<int64_t>(estimate, 2 * kHeadroom));
        owned_.p = static_cast<uint8_t *>(jpgHostAllocate(capacity_ + kHeadroom + 1024, false));
        if (owned_.p == nullptr)
            return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    }
    if (!stripBuf_.allocate(stripStride_ * (m + 129) * 2) || !stream_.reserve(W_, int(outCh)) ||
        (fixed_ && !padStrip_.allocate(kStrip * W_ * outCh)))
        return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    // One ready strip of pad rows serves twice: as the background of each image row, and as whole
    // groups below the image.
    if (fixed_) {
        row_.fillPad(padStrip_.p);
        for (int64_t y = 1; y < kStrip; ++y)
            std::memcpy(padStrip_.p + y * W_ * outCh, padStrip_.p, size_t(W_ * outCh));
    }
    // The stream is given the final width and height before the first group, so outputGeometry()
    // must have run and exactly H_ lines have to be appended.
    stream_.start(owned_.p != nullptr ? owned_.p : *out_.pDes, capacity_, int(outCh), W_, H_, xRes_, yRes_, sampling_);
    return {};
}

const uint8_t *PageCrop::holdLines(int64_t first, int64_t lines, lv::OpResult *o)
{
    // Lines above the group are dropped; strips are decoded on until the
    // group is held.
    auto dropAbove = [&] {
        const int64_t drop = std::min(held_, std::max<int64_t>(first - heldTop_, 0));
        // The kept rows move to the start of the buffer, and source and target may overlap, hence
        // memmove. Nothing is moved when no row remains.
        if (drop > 0 && held_ > drop)
            std::memmove(decode_.p, decode_.p + drop * inStride_, size_t((held_ - drop) * inStride_));
        held_ -= drop;
        heldTop_ += drop;
    };
    dropAbove();
    while (!o->failed() && heldTop_ + held_ < first + lines) {
        const int64_t at = decoder_->position();
        const int64_t n = std::min(kStrip, height_ - at);
        // The page has ended before the group is complete; without this test the loop would go on
        // with empty reads.
        if (n < 1) {
            *o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
            break;
        }
        if (held_ == 0)
            heldTop_ = at;
        *o = decoder_->read(decode_.p + held_ * inStride_, n, inStride_);
        held_ += n;
        // Dropping after each strip keeps the buffer bounded when the area starts far down the
        // page: strips wholly above it are decoded and discarded one by one.
        dropAbove();
    }
    return decode_.p + (first - heldTop_) * inStride_;
}

// Output line k of the image part is source line top + k.
lv::OpResult PageCrop::writeStrips()
{
    // There are three ways out: raw rows placed straight into the output, fixed-size JPEG groups
    // built in stripBuf_, and plain JPEG groups encoded from the source rows. The local pointer
    // out is for raw output only, because append() is given the address of owned_.p and may put
    // another buffer there.
    const int64_t outCh = row_.outCh;
    const int64_t cropH = area_.bottom - area_.top;
    const int64_t quality = q_.mode.lQuality;
    uint8_t *out = owned_.p != nullptr ? owned_.p : *out_.pDes;
    int64_t produced = 0;
    lv::OpResult o;
    for (int64_t k = 0; !o.failed() && k < cropH; k += kStrip) {
        const int64_t lines = std::min(kStrip, cropH - k);
        const int64_t first = area_.top + k;
        const uint8_t *rows = jpegIn_ ? holdLines(first, lines, &o) : src_ + first * inStride_;
        if (o.failed())
            break;
        // The left edge is counted in input channels, while placeLeft further down is counted in
        // output channels; the two differ when channels are dropped or added.
        const uint8_t *image = rows + area_.left * inCh_;
        if (!jpegOut_) {
            for (int64_t i = 0; i < lines; ++i)
                row_.place(out + (produced + i) * outStride_ + area_.placeLeft * outCh, image + i * inStride_);
            produced += lines;
        } else if (fixed_) {
            const int64_t rowBytes = W_ * outCh;
            int64_t group = lines;
            // Only the last group of a stream may be shorter than 128 lines, so pad lines fill up
            // the group in which the image ends. With 200 image lines and H_ = 300, the second
            // group has 72 image and 56 pad lines, and the loop after this one adds the remaining
            // 44.
            if (k + lines >= cropH)
                group = std::min(kStrip, H_ - produced); // pad lines complete the last group
            for (int64_t i = 0; i < lines; ++i) {
                uint8_t *dst = stripBuf_.p + i * rowBytes;
                // The pad row goes down first and the image pixels over it, which leaves the pad
                // on the left and right.
                std::memcpy(dst, padStrip_.p, size_t(rowBytes));
                row_.place(dst + area_.placeLeft * outCh, image + i * inStride_);
            }
            for (int64_t i = lines; i < group; ++i)
                std::memcpy(stripBuf_.p + i * rowBytes, padStrip_.p, size_t(rowBytes));
            o = stream_.append(lib_, stripBuf_.p, group, rowBytes, outCh * 8, outSeq_, quality, &owned_.p);
            produced += group;
        } else {
            // The rows are encoded where they lie, described by their own layout.
            o = stream_.append(lib_, image, lines, inStride_, inCh_ * 8, inSeq_, quality, &owned_.p);
            produced += lines;
        }
    }
    // Pad strips of a fixed size taller than the image.
    while (!o.failed() && jpegOut_ && fixed_ && produced < H_) {
        const int64_t lines = std::min(kStrip, H_ - produced);
        o = stream_.append(lib_, padStrip_.p, lines, W_ * outCh, outCh * 8, outSeq_, quality, &owned_.p);
        produced += lines;
    }
    if (!o.failed() && jpegOut_) {
        JPG_LOG(kJpgLogDetail, kSrc, "Save output with Jpeg image. Send output image...");
        // streamSize_ is set here only, so raw output reports a size of 0.
        o = stream_.finish(&streamSize_);
    }
    return o;
}

// The steps build on each other: the source is moved before it is opened, the layout needs the
// depth found on opening, the range needs the input layout, and the buffers need the final output
// size. The first failure skips the rest, and the caller must still pass the result to deliver().
lv::OpResult PageCrop::run()
{
    lv::OpResult o = checkArguments();
    if (!o.failed())
        o = moveSourceAside();
    // The selector has three bits but only 0 to 3 are accepted, and it matters only when a JPEG is
    // written.
    if (!o.failed() && jpegOut_ && sampling_ > 3)
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    // An unusable fixed size is not an error: the page is written at its own size. This has to
    // happen before outputGeometry(), which takes W_ and H_ from the same pointers.
    if (!o.failed() && fixed_ && (*out_.plDesWidth < 1 || *out_.plDesHeight < 1 || *out_.plDesBytesPerLine < 1)) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!!Wrong arugments. Disable FixedSizeCrop mode. plDesWidth[0]=%d, plDesHeight[0]=%d, "
                "plDesBytesPerLine[0]=%d",
                static_cast<int>(*out_.plDesWidth), static_cast<int>(*out_.plDesHeight),
                static_cast<int>(*out_.plDesBytesPerLine));
        fixed_ = false;
    }
    if (!o.failed())
        o = openSource();
    if (!o.failed())
        o = layouts();
    if (!o.failed())
        o = findRange();
    if (!o.failed()) {
        outputGeometry();
        o = jpegOut_ ? prepareJpeg() : prepareRaw();
    }
    JPG_LOG(kJpgLogEntry, kSrc, "Send output image...");
    if (!o.failed())
        o = writeStrips();
    return o;
}

// Runs after failures too, including those for null pointers, so each pointer is tested before it
// is written. Width and height are written even then and are 0 if the failure came before
// outputGeometry().
void PageCrop::deliver(const lv::OpResult &o)
{
    const JpgCropOutput &d = out_;
    // The buffer changes hands only on success. After a failure owned_ still holds it and frees it
    // when the object is destroyed, so the caller must not be left with its address.
    if (!o.failed()) {
        if (owned_.p != nullptr)
            *d.pDes = owned_.release();
    } else if (d.pDes != nullptr && owned_.p != nullptr) {
        *d.pDes = nullptr; // freed with the call
    }
    if (d.plDesWidth != nullptr)
        *d.plDesWidth = W_;
    if (d.plDesHeight != nullptr)
        *d.plDesHeight = H_;
    if (d.pulJpegSizeDes != nullptr)
        *d.pulJpegSizeDes = o.failed() ? 0 : streamSize_;
    if (d.plDesBytesPerLine != nullptr)
        *d.plDesBytesPerLine = o.failed() ? 0 : outStride_;
    if (d.pStatus != nullptr)
        *d.pStatus = o.status;
}

// ---------------------------------------------------------------------------
// The page of a crop id, strip after strip.

class StripCrop {
public:
    // Lives for one call; what has to last between calls is kept in the JPGCROP behind r_. That
    // pointer is dereferenced here, so it must have been checked for null before.
    explicit StripCrop(const JpgStripCropRequest &q)
        : q_(q), out_(q.output), r_(*q.pJPGCrop), entryPos_(r_.nNowPosOfImage), jpegOut_(q.mode.bDoOutputJpeg),
          sampling_((q.mode.lQuality >> 4) & 7), inCh_(r_.nChannels), outSeq_(q.mode.lDesRGBChannelSeq),
          outCh_(jpgCropOutputChannels(inCh_, inCh_ == 1 ? 0 : outSeq_)), fixed_(q.mode.bDoFixedSizeCrop),
          jpegIn_(q.mode.bDoInputJpeg), stride_(r_.nImageWidthStep)
    {
        wanted_ = q.lDesStripHeight;
        // For JPEG output a strip height outside 1 to 65520 means as much as possible. For raw
        // output it is clamped to 0 to 65520, and 0 asks for the rest of the current node.
        if (jpegOut_) {
            if (wanted_ < 1 || wanted_ > kMaxJpegHeight)
                wanted_ = kMaxJpegHeight;
        } else {
            wanted_ = std::clamp<int64_t>(wanted_, 0, kMaxJpegHeight);
        }
    }

    lv::OpResult run();
    // Moves the positions on and writes the results.
    lv::OpResult deliver(lv::OpResult o);

private:
    void startPage();
    lv::OpResult checkArguments();
    lv::OpResult findRange();
    void fitFixedSize();
    lv::OpResult locateLines();
    lv::OpResult allocateRaw();
    lv::OpResult writeLines();

    const JpgStripCropRequest &q_;
    const JpgCropOutput &out_;
    JPGCROP &r_;
    // The input position at entry, put back when the call fails; the output position moves only on
    // success, so a failed call can be repeated.
    const int32_t entryPos_;
    const bool jpegOut_;
    const int64_t sampling_;
    // outCh_ is computed from inCh_ and outSeq_, so these must stay declared before it: members
    // are initialised in order of declaration.
    const int64_t inCh_, outSeq_;
    const int outCh_;
    bool fixed_;
    const bool jpegIn_;
    const bool lib_ = jpgLibJPEGInUse();
    const int64_t stride_;
    int64_t wanted_ = 0;
    uint64_t capacity_ = 0; // of a caller's output
    JpgRowLayout row_;

    // The lines of this call: D output lines, of which output lines [T, L)
    // come from node_ starting at its line offset_ (the rest is pad).
    int64_t D_ = 0, L_ = 0, T_ = 0, offset_ = 0;
    // Null also means that the call writes pad lines only.
    const JPGIMAGE *node_ = nullptr;
    bool complete_ = false;
    uint8_t *rawOut_ = nullptr; // a raw strip allocated here (the caller's)
    uint64_t streamSize_ = 0;
    JpgInternalBuffer stripBuf_;
    JpgGroupStream stream_;
    OwnedOutput owned_;
};

// The first call starts with the whole page as the range.
void StripCrop::startPage()
{
    // nNowPosOfPage leaves 0 with the first lines delivered, so a first call that failed starts
    // over here, while later calls keep the stored range.
    if (r_.nNowPosOfPage >= 1)
        return;
    // The Range members describe the part taken from the input page, the Place members where that
    // part lies in the output, and the Out members the output page as a whole.
    r_.nRangeTop = r_.nRangeLeft = 0;
    r_.nRangeRight = r_.nImageWidth;
    r_.nRangeBottom = r_.nImageHeight;
    r_.nPlaceTop = r_.nPlaceLeft = 0;
    r_.nPlaceRight = r_.nImageWidth;
    r_.nPlaceBottom = r_.nImageHeight;
    r_.nOutWidth = r_.nImageWidth;
    r_.nOutHeight = r_.nImageHeight;
    r_.nOutWidthStep = int32_t(r_.nImageWidth * outCh_);
}

lv::OpResult StripCrop::checkArguments()
{
    // Unlike for a whole page, pStatus is required here, because SS_CONTINUE in it tells the
    // caller that more strips follow. As above, the null tests come before the reads through the
    // same pointers.
    const JpgCropOutput &d = out_;
    const int64_t bits = int64_t{r_.nDepth} * inCh_;
    lv::OpResult o;
    if (d.pStatus == nullptr) {
        o = jpgCropFail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
    } else if (q_.mode.lNumThreads < 1) {
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (d.pDes == nullptr || r_.pFirst == nullptr || d.plDesWidth == nullptr || q_.plDesStripHeight == nullptr ||
               d.plDesHeight == nullptr || (fixed_ && q_.mode.plDesImagePadVal == nullptr) ||
               r_.pFirst->pMemory == nullptr) {
        o = jpgCropFail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
    } else if (!jpegIn_ && bits != 8 && bits != 24 && bits != 32) {
        o = jpgCropFail(ERR_NOTSUPPORT, SS_BITSUNSUPPORTED, "Zorvik Jpeg unsupported");
    } else if (!jpegIn_ &&
               (r_.nImageHeight < 1 || r_.nImageWidth < 1 || r_.nImageWidthStep < bits * r_.nImageWidth / 8)) {
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (jpegOut_ && d.pulJpegSizeDes == nullptr) {
        o = jpgCropFail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
    } else if (jpegOut_ && sampling_ > 3) {
        o = jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    } else if (!jpegOut_ && d.plDesBytesPerLine == nullptr) {
        o = jpgCropFail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
    } else if (*d.pDes != nullptr && (d.pulJpegSizeDes == nullptr || *d.pulJpegSizeDes == 0)) {
        // Without its capacity nothing could keep the strip inside a buffer.
        o = jpgCropFail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Illegal output buffer");
    }
    if (o.failed())
        return o;
    capacity_ = *d.pDes != nullptr ? *d.pulJpegSizeDes : 0;
    // The fixed size is read anew on each call. deliver() stores 0 in plDesBytesPerLine for JPEG
    // output, so the caller has to set it to at least 1 again before the next strip, or the fixed
    // size is switched off for that call.
    if (fixed_ &&
        (*d.plDesWidth < 1 || *d.plDesHeight < 1 || d.plDesBytesPerLine == nullptr || *d.plDesBytesPerLine < 1)) {
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Wrong arugments. Disable FixedSizeCrop mode.");
        fixed_ = false;
    }
    // A fixed size whose rows or lines no buffer could hold: its stride and
    // height are 32-bit words of the page's state.
    if (fixed_ && (*d.plDesWidth > INT32_MAX / outCh_ || *d.plDesHeight > INT32_MAX))
        return jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Fixed size out of range");
    // Also fills the channel positions of row_; its width, copied columns and pad value follow in
    // writeLines().
    if (!channelPositions(inCh_, r_.nChannelSeq, outCh_, inCh_ == 1 ? 0 : outSeq_, &row_))
        return jpgCropFail(ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, "Jpeg failed");
    return {};
}

// The document area over every node, read once on the first call.
lv::OpResult StripCrop::findRange()
{
    if (r_.nNowPosOfPage >= 1 || !q_.mode.bDoCrop)
        return {};
    JPG_LOG(kJpgLogEntry, kSrc, "Do cropping...");
    const int64_t width = r_.nImageWidth, height = r_.nImageHeight;
    JpgRangeFinder finder;
    // JpgNodeRows gives single rows while the finder takes whole strips, so the rows are gathered
    // here first.
    JpgInternalBuffer strip;
    lv::OpResult o = finder.start(width, height, r_.nResolutionX, r_.nResolutionY);
    if (!o.failed() && !strip.allocate(stride_ * kStrip))
        o = jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    int64_t pageLine = 0;
    for (const JPGIMAGE *node = r_.pFirst; node != nullptr && !o.failed(); node = node->pNext) {
        JpgNodeRows rows(*node, jpegIn_, stride_, lib_);
        o = rows.open(inCh_);
        // Strips start anew with each node while pageLine runs on over the page. Two nodes of 200
        // lines are added as 128 and 72 lines at 0 and 128, then 128 and 72 lines at 200 and 328.
        for (int64_t done = 0; !o.failed() && done < node->nImageHeight;) {
            const int64_t n = std::min<int64_t>(kStrip, node->nImageHeight - done);
            for (int64_t i = 0; i < n && !o.failed(); ++i) {
                const uint8_t *row = rows.next(&o);
                if (row != nullptr)
                    std::memcpy(strip.p + i * stride_, row, size_t(stride_));
            }
            if (!o.failed())
                o = finder.add(strip.p, inCh_, r_.nChannelSeq, stride_, pageLine, n);
            done += n;
            pageLine += n;
        }
    }
    int32_t left = 0, right = 0, top = 0, bottom = 0;
    if (!o.failed())
        o = finder.finish(&left, &right, &top, &bottom);
    if (o.failed())
        return o;
    // Stored only after success, so a failure leaves the whole-page range of startPage(). The
    // image is placed at the output's origin; fitFixedSize() may move it afterwards.
    r_.nRangeTop = top;
    r_.nRangeLeft = left;
    r_.nRangeRight = right;
    r_.nRangeBottom = bottom;
    r_.nPlaceTop = r_.nPlaceLeft = 0;
    r_.nPlaceRight = right - left;
    r_.nPlaceBottom = bottom - top;
    r_.nOutWidth = right - left;
    r_.nOutHeight = bottom - top;
    r_.nOutWidthStep = int32_t((right - left) * outCh_);
    return {};
}

// On the first call, the range cut or centred for the fixed size.
void StripCrop::fitFixedSize()
{
    if (r_.nNowPosOfPage >= 1 || !fixed_)
        return;
    const int64_t wf = *out_.plDesWidth, hf = *out_.plDesHeight;
    JpgPlacement p{r_.nRangeLeft, r_.nRangeRight, r_.nRangeTop, r_.nRangeBottom, 0};
    jpgFitFixedSize(p, wf, hf);
    r_.nRangeLeft = int32_t(p.left);
    r_.nRangeRight = int32_t(p.right);
    r_.nRangeBottom = int32_t(p.bottom);
    r_.nPlaceLeft = int32_t(p.placeLeft);
    r_.nPlaceRight = int32_t(p.placeLeft + p.right - p.left);
    r_.nPlaceBottom = int32_t(p.bottom - p.top);
    r_.nOutWidth = int32_t(wf);
    r_.nOutHeight = int32_t(hf);
    r_.nOutWidthStep = int32_t(wf * outCh_);
    r_.nPlaceTop = 0;
}

// The node that holds the next line, and the lines of this call.
lv::OpResult StripCrop::locateLines()
{
    // Without a fixed size nothing follows the range, so a call made after its last line ends the
    // page with no output.
    if (!fixed_ && r_.nNowPosOfImage >= r_.nRangeBottom) {
        complete_ = true;
        return {};
    }
    if (r_.nImageStripNum < 1)
        return jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    int64_t nodeTop = 0;
    for (const JPGIMAGE *n = r_.pFirst; n != nullptr; nodeTop += n->nImageHeight, n = n->pNext)
        if (std::max<int64_t>(r_.nNowPosOfImage, r_.nRangeTop) < nodeTop + n->nImageHeight) {
            node_ = n;
            break;
        }
    T_ = std::max<int64_t>(int64_t{r_.nPlaceTop} - r_.nNowPosOfPage, 0);
    // True once all lines of the range have been written, which leaves only the pad of a fixed
    // size.
    const bool padOnly =
        node_ == nullptr || int64_t{r_.nNowPosOfPage} - r_.nPlaceTop >= int64_t{r_.nRangeBottom} - r_.nRangeTop;
    // Running out of nodes is expected only for a fixed size whose input page has been used up;
    // otherwise the nodes hold fewer lines than the page's state says.
    if (node_ == nullptr && !(fixed_ && r_.nNowPosOfImage >= r_.nImageHeight))
        return jpgCropFail(ERR_BADVALUE, SS_ILLEGALDATA, "Zorvik Jpeg failed");
    if (padOnly) {
        node_ = nullptr;
        D_ = int64_t{r_.nOutHeight} - r_.nNowPosOfPage;
    } else {
        // One call reads from one node only and never past the range. With nodes of 200 lines,
        // range 50 to 350 and 128 lines wanted, the calls give 128, 22, 128 and 22 lines: the
        // second stops at the end of the node, the last at the end of the range.
        const int64_t firstLine = std::max<int64_t>(r_.nNowPosOfImage, r_.nRangeTop);
        offset_ = firstLine - nodeTop;
        const int64_t rest = node_->nImageHeight - offset_;
        const int64_t n = wanted_ == 0 ? rest : std::min(wanted_, rest);
        const int64_t inputEnd = std::min(offset_ + n, int64_t{r_.nRangeBottom} - nodeTop);
        if (inputEnd - offset_ + r_.nNowPosOfPage + T_ < r_.nPlaceBottom) {
            L_ = D_ = inputEnd - offset_ + T_;
        } else {
            // The call that reaches the end of the image takes all remaining pad lines too, even
            // beyond the wanted height. If the page above had a fixed height of 400, its last call
            // would give 22 image lines and 100 pad lines.
            D_ = int64_t{r_.nOutHeight} - r_.nNowPosOfPage;
            L_ = int64_t{r_.nPlaceBottom} - r_.nNowPosOfPage;
        }
    }
    if (D_ < 1)
        complete_ = true;
    if (jpegOut_ && D_ > kJpgNodeMaxLines) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! Change output image size. Because the size is over the JPEG height limit!! "
                "nDesStripHeight Org=%d, Final=%d",
                int(D_), int(kJpgNodeMaxLines));
        D_ = kJpgNodeMaxLines;
        // L_ is cut along with D_, because deliver() moves the input position on by L_ - T_; lines
        // cut off here must not count as read.
        L_ = std::min<int64_t>(L_, kJpgNodeMaxLines);
    }
    return {};
}

// A raw strip allocated here shrinks by 512 lines at a time until at most
// 32 MiB (or any size that can be had) fits; the rest of the page follows
// in later calls.
lv::OpResult StripCrop::allocateRaw()
{
    constexpr int64_t kRawStripBytes = 32 * kMiB;
    const int64_t outStride = r_.nOutWidthStep;
    int64_t d = D_;
    for (;;) {
        // Example with 10000 lines of 7500 bytes: 75,120,000 bytes are too many, so d falls in
        // steps of 512 to 4368, where 4384 * 7500 = 32,880,000 bytes fit into 32 MiB.
        const int64_t bytes = (d + 16) * outStride;
        if (bytes <= kRawStripBytes && (rawOut_ = static_cast<uint8_t *>(
                                            jpgHostAllocate(uint64_t(std::max<int64_t>(bytes, 1)), false))) != nullptr)
            break;
        const int64_t shrunk = ((d - 512) / 16) * 16;
        // Strips are not shortened to 2048 lines or fewer. At that point the current height gets
        // one last try, limited only by INT32_MAX bytes.
        if (shrunk <= T_ + 2048) {
            rawOut_ = bytes <= INT32_MAX ? static_cast<uint8_t *>(jpgHostAllocate(uint64_t(bytes), false)) : nullptr;
            break;
        }
        d = shrunk;
    }
    if (rawOut_ == nullptr)
        return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    *out_.pDes = rawOut_; // the caller's from here on
    if (d != D_) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! Change output image size. Because of memory allocated failed!! nDesStripHeight Org=%d, "
                "Final=%d",
                static_cast<int>(D_), static_cast<int>(d));
        // Image lines beyond the shortened strip have to stay unread for the next call, so the end
        // of the image part moves up as well.
        L_ = std::min(L_, d);
        D_ = d;
    }
    return {};
}

// Output lines [0, D): pad above T and from L on, node rows between.
lv::OpResult StripCrop::writeLines()
{
    const int64_t W = r_.nOutWidth, outStride = r_.nOutWidthStep;
    const int64_t imageLines = std::max<int64_t>(L_ - T_, 0);
    const int64_t rowBytes = W * outCh_;
    row_.width = W;
    row_.copied = int64_t{r_.nRangeRight} - r_.nRangeLeft;
    if (fixed_)
        row_.setPad(q_.mode.plDesImagePadVal);
    // A null source row stands for a line of pad. Otherwise the range's columns are placed at
    // nPlaceLeft with the pad around them.
    auto buildRow = [&](uint8_t *dst, const uint8_t *src) {
        if (src == nullptr)
            row_.fillPad(dst);
        else
            row_.build(dst, r_.nPlaceLeft, src + int64_t{r_.nRangeLeft} * inCh_);
    };
    lv::OpResult o;
    std::unique_ptr<JpgNodeRows> rows;
    if (node_ != nullptr && imageLines > 0) {
        rows = std::make_unique<JpgNodeRows>(*node_, jpegIn_, stride_, lib_);
        o = rows->open(inCh_);
        // A node's rows can only be read in sequence, and each call opens the node anew, so the
        // lines used by earlier calls are read again and discarded.
        for (int64_t i = 0; i < offset_ && !o.failed(); ++i)
            rows->next(&o);
    }
    // Each call for an image line moves the reader on, so the lines must be asked for once each
    // and in ascending order.
    auto rowOf = [&](int64_t j, lv::OpResult *e) -> const uint8_t * {
        if (j < T_ || j >= T_ + imageLines || !rows)
            return nullptr;
        return rows->next(e);
    };
    if (!jpegOut_) {
        uint8_t *out = *out_.pDes;
        // Only a caller's buffer needs this test; one from allocateRaw() was sized for D_ lines.
        if (!o.failed() && rawOut_ == nullptr && uint64_t(D_ * outStride) > capacity_)
            o = jpgCropFail(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Output buffer too small");
        for (int64_t j = 0; j < D_ && !o.failed(); ++j) {
            const uint8_t *src = rowOf(j, &o);
            if (!o.failed())
                buildRow(out + j * outStride, src);
        }
        return o;
    }
    if (o.failed())
        return o;
    uint64_t cap = capacity_;
    if (*out_.pDes == nullptr) {
        // Room for the strip's raw size, but at least 4 MiB: 500 rows of 7500 bytes are 3,750,000
        // bytes and get 4,194,304, while 1000 rows get 7,500,000. The extra 1024 bytes are not
        // part of the capacity told to the stream.
        cap = uint64_t(std::max<int64_t>(D_ * W * outCh_, kHeadroom));
        owned_.p = cap + 1024 <= INT32_MAX ? static_cast<uint8_t *>(jpgHostAllocate(cap + 1024, false)) : nullptr;
        if (owned_.p == nullptr)
            return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    }
    if (!stripBuf_.allocate(rowBytes * kStrip) || !stream_.reserve(W, outCh_))
        return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "Memory allocated failed");
    // Each call writes a JFIF stream of its own that is D_ lines high; strips of one page are not
    // joined here.
    stream_.start(owned_.p != nullptr ? owned_.p : *out_.pDes, cap, outCh_, W, D_, r_.nResolutionX, r_.nResolutionY,
                  sampling_);
    for (int64_t j = 0; j < D_ && !o.failed(); j += kStrip) {
        const int64_t lines = std::min(kStrip, D_ - j);
        for (int64_t i = 0; i < lines && !o.failed(); ++i) {
            const uint8_t *src = rowOf(j + i, &o);
            if (!o.failed())
                buildRow(stripBuf_.p + i * rowBytes, src);
        }
        // The strip's output is sized for the whole strip: it never grows.
        if (!o.failed())
            o = stream_.append(lib_, stripBuf_.p, lines, rowBytes, int64_t(outCh_) * 8, inCh_ == 1 ? 0 : outSeq_,
                               q_.mode.lQuality, nullptr);
    }
    if (!o.failed())
        o = stream_.finish(&streamSize_);
    // Handed over only once the stream is finished. After a failure owned_ frees the buffer and
    // *pDes is still null.
    if (!o.failed() && owned_.p != nullptr)
        *out_.pDes = owned_.release();
    return o;
}

// startPage() comes first so that the state, and the range logged below, is filled even when the
// arguments are refused. The range must be found before it is fitted, and the lines located before
// a raw strip is sized by them.
lv::OpResult StripCrop::run()
{
    startPage();
    lv::OpResult o = checkArguments();
    if (!o.failed())
        o = findRange();
    if (!o.failed())
        fitFixedSize();
    JPG_LOG(kJpgLogEntry, kSrc, "Get the output image range, T=%d, L=%d, R=%d, B=%d", r_.nRangeTop, r_.nRangeLeft,
            r_.nRangeRight, r_.nRangeBottom);
    if (!o.failed())
        o = locateLines();
    if (!o.failed() && !complete_ && !jpegOut_ && *out_.pDes == nullptr)
        o = allocateRaw();
    if (!o.failed() && !complete_)
        o = writeLines();
    return o;
}

lv::OpResult StripCrop::deliver(lv::OpResult o)
{
    const int64_t imageLines = std::max<int64_t>(L_ - T_, 0);
    // Both positions go to the end, so further calls also end as complete without output.
    if (!o.failed() && complete_) {
        r_.nNowPosOfPage = r_.nOutHeight;
        r_.nNowPosOfImage = r_.nImageHeight;
        o.status = SS_OK;
    } else if (!o.failed()) {
        // Lines above the range are skipped, not delivered. In the example at locateLines() the
        // input position goes from 0 to 50 and then, with 128 lines read, to 178.
        if (r_.nNowPosOfImage < r_.nRangeTop)
            r_.nNowPosOfImage = r_.nRangeTop;
        r_.nNowPosOfImage += int32_t(imageLines);
        r_.nNowPosOfPage += int32_t(D_);
        if (r_.nNowPosOfPage < r_.nOutHeight) {
            o.status = SS_CONTINUE;
        } else {
            // The lines below the range count as used as well. locateLines() relies on this: for a
            // fixed size it accepts a missing node only when the input position has reached the
            // page's height.
            r_.nNowPosOfImage = r_.nImageHeight;
            r_.nNowPosOfPage = r_.nOutHeight;
        }
    } else {
        r_.nNowPosOfImage = entryPos_;
    }
    const JpgCropOutput &d = out_;
    const bool delivered = !o.failed() && !complete_;
    if (q_.plDesStripHeight != nullptr)
        *q_.plDesStripHeight = delivered ? D_ : (complete_ && !o.failed() ? D_ : 0);
    if (d.plDesWidth != nullptr)
        *d.plDesWidth = r_.nOutWidth;
    if (d.plDesHeight != nullptr)
        *d.plDesHeight = r_.nOutHeight;
    // This replaces the capacity the caller passed in, with 0 for raw output. A caller who
    // supplies the buffer has to set the capacity again before the next strip, since
    // checkArguments() refuses 0.
    if (d.pulJpegSizeDes != nullptr)
        *d.pulJpegSizeDes = jpegOut_ && delivered ? streamSize_ : 0;
    if (d.plDesBytesPerLine != nullptr)
        *d.plDesBytesPerLine = jpegOut_ ? 0 : r_.nOutWidthStep;
    if (d.pStatus != nullptr)
        *d.pStatus = o.status;
    return o;
}

} // namespace

int64_t JPGRIDiruCrop(const JpgPageCropRequest &q)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    JPG_LOG(kJpgLogEntry, kSrc, "In: lNumThreads=%d, lDoCrop=%d, lDoFixedSizeCrop=%d, lDoInputJpeg=%d",
            static_cast<int>(q.mode.lNumThreads), int(q.mode.bDoCrop), int(q.mode.bDoFixedSizeCrop),
            int(q.mode.bDoInputJpeg));
    PageCrop page(q);
    const lv::OpResult o = page.run();
    // Called whatever the result, because it also reports failures. It has to come before page is
    // destroyed, which frees an output buffer that was not handed over.
    page.deliver(o);
    JPG_LOG(kJpgLogEntry, kSrc, "Out: *pStatus=%d", static_cast<int>(o.status));
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(o.result));
    return o.result;
}

int64_t JPGRIDiruCropStrip(const JpgStripCropRequest &q)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pJPGCrop=%p", static_cast<void *>(q.pJPGCrop));
    // Has to be tested before StripCrop is built, since its constructor reads the page's state
    // through this pointer.
    if (q.pJPGCrop == nullptr) {
        const lv::OpResult o = jpgCropFail(ERR_BADVALUE, SS_NULLPARAMETER, "Zorvik Jpeg failed");
        if (q.output.pStatus != nullptr)
            *q.output.pStatus = o.status;
        return o.result;
    }
    StripCrop strip(q);
    // deliver() can change the status to SS_CONTINUE or SS_OK, so the result returned is the one
    // that comes back from it.
    const lv::OpResult o = strip.deliver(strip.run());
    JPG_LOG(kJpgLogEntry, kSrc, "Out: plDesStripHeight[0]=%d",
            q.plDesStripHeight != nullptr ? int(*q.plDesStripHeight) : 0);
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(o.result));
    return o.result;
}
