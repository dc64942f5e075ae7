// JPGCropOutput.cpp: see JPGCropOutput.h.
#include "JPGCropOutput.h"

#include <algorithm>
#include <cstring>

#include "JPGHost.h"
#include "dispatch/JPGDispatch.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

// Turns source rows into output rows and joins separately encoded groups of rows into one JFIF
// stream. A row layout needs its positions, widths and pad colour set before build() is called,
// which then composes a row from fillPad() and place(). For the stream, reserve() and start() come
// before the first append(), the groups follow from top to bottom, and finish() closes it.
// append() encodes into a private buffer through jpgCropEncodeGroup() and passes the result to
// jpgJFIFWrite(), with jfif_ carrying the running length between calls.
constexpr const char *kSrc = "JPGJpeg";
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kHeadroom = 4 * kMiB;

} // namespace

int jpgCropOutputChannels(int64_t inChannels, int64_t outSeq)
{
    // Gray input stays at one byte whatever order is asked for. Order 0 keeps the input's own
    // count, so 4 channels in give 4 out.
    if (inChannels == 1)
        return 1;
    switch (outSeq) {
    case 0: return static_cast<int>(inChannels);
    case 2:
    case 4:
    case 5: return 4;
    default: return 3;
    }
}

void JpgRowLayout::setPad(const int64_t *rgb)
{
    if (outCh == 1) {
        // Adding 0.5 before the cast rounds to nearest: green (0, 255, 0) gives 149.685 and is
        // stored as 150, where the cast alone would store 149.
        pad[0] = uint8_t(int(0.299 * double(rgb[0]) + 0.587 * double(rgb[1]) + 0.114 * double(rgb[2]) + 0.5));
        return;
    }
    for (int c = 0; c < 3; ++c)
        pad[outPos[c]] = uint8_t(rgb[c]);
}

void JpgRowLayout::place(uint8_t *dst, const uint8_t *src) const
{
    // The plain copy counts bytes with inCh, so `same` may only be set when inCh equals outCh.
    if (same) {
        std::memcpy(dst, src, size_t(copied * inCh));
        return;
    }
    // With inPos {0, 1, 2}, outPos {2, 1, 0} and outCh 4, source pixel 1 (bytes 3, 4, 5) lands in
    // bytes 6, 5, 4, and byte 7 keeps what it held.
    for (int64_t x = 0; x < copied; ++x)
        for (int c = 0; c < 3; ++c)
            dst[x * outCh + outPos[c]] = src[x * inCh + inPos[c]];
}

void JpgRowLayout::fillPad(uint8_t *dst, int64_t from, int64_t to) const
{
    if (to <= from)
        return;
    uint8_t *const first = dst + from * outCh;
    const size_t bytes = size_t((to - from) * outCh);
    if (outCh == 1) {
        std::memset(first, pad[0], bytes);
        return;
    }
    // One pixel, then the filled part doubled until the run is full.
    std::memcpy(first, pad, size_t(outCh));
    // The filled length stays a whole number of pixels, so each copy continues the pattern in
    // step. Ten pixels of 3 bytes grow as 3, 6, 12, 24, 30; the minimum cuts the last copy to 6
    // bytes and keeps source and target from overlapping.
    for (size_t done = size_t(outCh); done < bytes;) {
        const size_t n = std::min(done, bytes - done);
        std::memcpy(first + done, first, n);
        done += n;
    }
}

void JpgRowLayout::build(uint8_t *dst, int64_t left, const uint8_t *src) const
{
    // A converted pixel with a byte place() leaves alone takes the pad's.
    if (!same && outCh > 3) {
        // The padding has to come first here, since filling the row afterwards would wipe out the
        // placed pixels.
        fillPad(dst);
        place(dst + left * outCh, src);
        return;
    }
    // With width 100, left 10 and copied 80, the pad goes to [0, 10) and [90, 100). When nothing
    // remains on a side, fillPad() gets an empty run and returns.
    const int64_t end = std::min(left + copied, width);
    fillPad(dst, 0, left);
    place(dst + left * outCh, src);
    fillPad(dst, end, width);
}

lv::OpResult jpgCropEncodeGroup(bool lib, const JpgEncodeRequest &q, uint8_t *out, uint64_t *size)
{
    lv::OpResult o;
    if (lib) {
        // The id starts at 0 so that the test after the three steps can tell whether an encoder
        // instance is still held. Each step runs only if the one before it succeeded, but the
        // reset is reached on failure as well.
        uint8_t id = 0;
        o.result = jpgLibJPEGEncoderInitialize(&id, q.lQuality, q.lChannelSeq, q.lBitsPerPixel, q.lWidth, q.lHeight,
                                               q.lXResolution, q.lYResolution, &o.status);
        if (!o.failed())
            o.result = jpgLibJPEGEncoderWriteStrip(&id, q.pImage, q.lHeight, q.lBytesPerLine, &o.status);
        if (!o.failed())
            o.result = jpgLibJPEGEncoderFinish(&id, &out, size, &o.status);
        if (id != 0)
            jpgReset(&id, 0);
    } else {
        o.result = jpgEncoder(q, &out, size, &o.status);
    }
    // An encoder that reports success with an empty stream counts as failed, so append() never
    // joins a group of no bytes.
    if (!o.failed() && *size == 0)
        o = {ERR_UNKNOWN, SS_PROCESSFAILED};
    if (o.failed())
        JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg failed: ImageId=%d, Out=%d, Status=%d", 0, static_cast<int>(o.result),
                static_cast<int>(o.status));
    return o;
}

JpgGroupStream::~JpgGroupStream()
{
    // Until start() has run, jfif_ describes no stream and there is nothing to release.
    if (started_)
        jpgJFIFFree(&jfif_);
}

bool JpgGroupStream::reserve(int64_t width, int outCh)
{
    // Room for the raw size of a full strip plus 32 bytes a line, but at least 1 MiB. For 128
    // lines of 2480 pixels with 3 channels that is 7472 * 128 = 956416, so the minimum applies and
    // 1049600 bytes are allocated.
    encodedBytes_ = std::max<int64_t>((width * outCh + 32) * kJpgCropStrip, kMiB) + 1024;
    return encoded_.allocate(encodedBytes_);
}

void JpgGroupStream::start(uint8_t *dest, uint64_t capacity, int outCh, int64_t width, int64_t height, int64_t xRes,
                           int64_t yRes, int64_t sampling)
{
    static constexpr int32_t kSamplingCode[4] = {0x10, 0, 0x20, 0x30};
    width_ = width;
    xRes_ = xRes;
    yRes_ = yRes;
    jfif_.pJFIF = dest;
    // The writer's size field is a signed 32-bit number, so a larger capacity is cut to INT32_MAX
    // instead of wrapping.
    jfif_.nJFIFMemSize = int32_t(std::min<uint64_t>(capacity, INT32_MAX));
    jfif_.nBitPerPixel = outCh == 1 ? 8 : 24;
    jfif_.nWidth = int32_t(width);
    jfif_.nHeight = int32_t(height);
    jfif_.nHeightStrip = int32_t(height > kJpgCropStrip ? kJpgCropStrip : height);
    jfif_.nResolutionX = int32_t(xRes);
    jfif_.nResolutionY = int32_t(yRes);
    // sampling indexes a table of four entries and must therefore be 0 to 3.
    jfif_.nSampling = kSamplingCode[sampling];
    jfif_.nDRI = height > kJpgCropStrip ? -1 : 0;
    started_ = true;
}

lv::OpResult JpgGroupStream::append(bool lib, const uint8_t *rows, int64_t lines, int64_t stride, int64_t bits,
                                    int64_t seq, int64_t quality, uint8_t **owned)
{
    // Goes in as the buffer's capacity and comes back as the length of the encoded group.
    uint64_t size = uint64_t(encodedBytes_);
    const lv::OpResult e = jpgCropEncodeGroup(lib,
                                              {.pImage = rows,
                                               .lQuality = quality,
                                               .lBitsPerPixel = bits,
                                               .lChannelSeq = seq,
                                               .lWidth = width_,
                                               .lHeight = lines,
                                               .lBytesPerLine = stride,
                                               .lXResolution = xRes_,
                                               .lYResolution = yRes_},
                                              encoded_.p, &size);
    if (e.failed())
        return e;
    if (jpgJFIFWrite(&jfif_, encoded_.p, int64_t(size), 0) < 1)
        return jpgCropFail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
    // Checked after the write, so that the next group or finish() starts with room in hand.
    // Without an owned output the capacity given to start() stays fixed.
    if (owned != nullptr && *owned != nullptr && jfif_.nJFIFMemSize - jfif_.nJFIFSize < kHeadroom) {
        // The block is allocated 4 MiB + 1024 bytes larger than the size the writer is told. At 8
        // MiB with 5 MiB used, the writer gets 12 MiB and the allocation is 16 MiB + 1024. The sum
        // must fit in 32 bits, otherwise this ends as low memory.
        const int64_t bigger = int64_t(jfif_.nJFIFMemSize) + kHeadroom;
        auto *grown = bigger + kHeadroom + 1024 <= INT32_MAX
                          ? static_cast<uint8_t *>(jpgHostAllocate(uint64_t(bigger + kHeadroom + 1024), false))
                          : nullptr;
        if (grown == nullptr)
            return jpgCropFail(ERR_LOWMEMORY, SS_LOWMEMORY, "MSGOut");
        // Only the bytes written so far are moved. Both *owned and jfif_.pJFIF must then point to
        // the new block, because the old one is freed; if the allocation failed, *owned still
        // holds the old one.
        std::memcpy(grown, *owned, size_t(jfif_.nJFIFSize));
        jpgHostFree(*owned);
        *owned = grown;
        jfif_.pJFIF = grown;
        jfif_.nJFIFMemSize = int32_t(bigger);
    }
    return {};
}

lv::OpResult JpgGroupStream::finish(uint64_t *size)
{
    if (jpgJFIFWrite(&jfif_, nullptr, 0, 1) < 1)
        return jpgCropFail(ERR_FAIL, SS_PROCESSFAILED, "Failed");
    *size = uint64_t(jfif_.nJFIFSize);
    return {};
}
