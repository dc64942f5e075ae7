// JPGCropInput.cpp: strips of a page gathered under a crop id.
//
// JFIF strips are joined without decoding: the first strip of a node keeps
// its header (with a restart interval of one strip), every later strip
// turns the node's end-of-image marker into the next restart marker and
// adds its entropy-coded data. Raw strips are stored as rows, or, for long
// pages (compact mode), encoded into JFIF strips of whole MCU rows with the
// codec JpegEncoder would take: the own codec codes the rows while they
// arrive (only the rows short of a whole group wait in a tail buffer);
// libjpeg-turbo, which must know a strip's height when it starts, takes
// the strip's rows from the tail buffer once the strip ends (or where they
// lie, when one call brings the whole strip).
#include <algorithm>
#include <atomic>
#include <cstring>
#include <vector>

#include "JPGCropIds.h"
#include "JPGHost.h"
#include "codec/JPGCodec.h"
#include "dispatch/JPGDispatch.h"
#include "dispatch/JPGEncodeChoice.h"
#include "frame/byte_order.h"
#include "frame/op_result.h"
#include "jfif/JFIFScanData.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSrc = "JPGLVJpegCrop";
constexpr uint32_t kLogArgs = 0x80000003u;
constexpr uint32_t kLogStep = 0x80000004u;
constexpr double kCompactInches = 32.0;
constexpr int64_t kJfifStripRoom = 64; // header bytes a join may add
constexpr int64_t kMaxMcus = 65535;    // restart interval field
constexpr int32_t kCompactDefaultQuality = 30;

// What a JFIF strip's header holds, found by walking its segments by their
// lengths up to the start of scan.
struct StripLayout {
    uint64_t sosPos = 0;      // SOS marker
    uint64_t sosEnd = 0;      // first entropy-coded byte
    uint64_t dataEnd = 0;     // the end of the scan's data (EOI, DNL or the strip end)
    int64_t heightField = -1; // frame height
    int64_t driField = -1;    // restart interval
    int32_t mcuHeight = 8;
    std::vector<uint8_t> signature; // DQT, DHT and SOF0 (height blanked)
};

bool parseStrip(const uint8_t *s, uint64_t size, StripLayout *out)
{
    if (size < 4 || s[0] != 0xFF || s[1] != 0xD8)
        return false;
    uint64_t pos = 2;
    bool frame = false;
    for (;;) {
        while (pos + 1 < size && s[pos] == 0xFF && s[pos + 1] == 0xFF)
            ++pos; // fill bytes
        if (pos + 4 > size || s[pos] != 0xFF)
            return false;
        const uint8_t marker = s[pos + 1];
        const uint64_t length = jpgGetWord(s + pos + 2);
        if (length < 2 || pos + 2 + length > size)
            return false;
        const uint8_t *body = s + pos + 4;
        if (marker == 0xC0) {
            if (length < 8 + 3 || (body[5] != 1 && body[5] != 3) || length < 8 + 3u * body[5])
                return false;
            frame = true;
            out->heightField = static_cast<int64_t>(pos + 5);
            out->mcuHeight = body[5] == 3 ? 8 * (body[7] & 0x0F) : 8;
            const size_t at = out->signature.size();
            out->signature.insert(out->signature.end(), s + pos, s + pos + 2 + length);
            out->signature[at + 5] = out->signature[at + 6] = 0;
        } else if ((marker >= 0xC1 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) ||
                   (marker >= 0xD0 && marker <= 0xD9)) {
            return false; // not baseline, or a marker that cannot stand in a header
        } else if (marker == 0xC4 || marker == 0xDB) {
            out->signature.insert(out->signature.end(), s + pos, s + pos + 2 + length);
        } else if (marker == 0xDD) {
            if (length < 4)
                return false;
            out->driField = static_cast<int64_t>(pos + 4);
        } else if (marker == 0xDA) {
            if (pos >= static_cast<uint64_t>(kJpgHeaderScan))
                return false;
            out->sosPos = pos;
            out->sosEnd = pos + 2 + length;
            break;
        }
        pos += 2 + length;
    }
    if (!frame || out->mcuHeight < 8)
        return false;
    // The strip's image is its first scan, as the decoder reads it and as
    // its reported height counts it. A DNL segment after the scan's data
    // gave a frame without a height the lines reported: the join writes
    // them into the frame header and leaves the segment out. What follows
    // the image (another frame) is not joined. An image of later scans (a
    // progressive one, or one coded component by component) needs them
    // all, and restart markers cannot join them to another strip: it is
    // not taken.
    const JFIFImageData image = jpgJFIFImageData(s, out->sosEnd, size);
    if (image.scans > 1)
        return false;
    out->dataEnd = image.firstScanEnd;
    return true;
}

JPGIMAGE *lastNode(JPGCROP &r)
{
    JPGIMAGE *node = r.pFirst;
    while (node != nullptr && node->pNext != nullptr)
        node = node->pNext;
    return node;
}

void addHeight(JPGCROP &r, int64_t lines)
{
    std::atomic_ref<int32_t>(r.nImageHeight).fetch_add(static_cast<int32_t>(lines));
}

bool sameSignature(const JPGIMAGE &node, const std::vector<uint8_t> &sig)
{
    return node.pSignature != nullptr && static_cast<size_t>(node.nSignatureSize) == sig.size() &&
           std::memcmp(node.pSignature, sig.data(), sig.size()) == 0;
}

// Room for `add` more bytes in a node. A node fills strip after strip, so
// its buffer at least doubles (within the 32-bit limit) rather than being
// copied into one a strip larger every time.
bool growNode(JPGIMAGE *node, int64_t add)
{
    const int64_t used = node->nImageSize;
    if (add <= int64_t{node->nMemorySize} - used)
        return jpgLVDoJpegResize(node, add) != 0;
    const int64_t limit = INT32_MAX - kJpgNodeSlack - used;
    return jpgLVDoJpegResize(node, std::max(add, std::min(used, limit))) != 0;
}

// Quality word of compact strips and the MCU height it gives.
int32_t compactQuality(int64_t lIsJpegOut, uint8_t byJpegQuality)
{
    return lIsJpegOut != 0 ? byJpegQuality : kCompactDefaultQuality;
}
int32_t compactMcuHeight(int64_t bits, int32_t quality)
{
    const int32_t selector = (quality >> 4) & 0x07;
    return bits != 8 && (selector == 2 || selector == 3) ? 16 : 8;
}

struct StripArgs {
    int64_t isRearSide;
    int64_t isCompactMode;
    int64_t isJpegOut;
    uint8_t quality;
};

// The rows of a compact strip, as their encoder sees them.
struct StripRows {
    int64_t bits, seq, width, stride, xRes, yRes;
};

// Appends a compact strip's stream of `lines` rows as a JFIF strip of the
// id, and frees it.
lv::OpResult appendStream(uint8_t *pbyId, const StripArgs &a, uint8_t *stream, uint64_t size, int64_t lines,
                          const StripRows &g)
{
    lv::OpResult o;
    o.result = jpgLVSetInput(pbyId,
                             {.lIsRearSide = a.isRearSide,
                              .lIsJpeg = 1,
                              .lDoDirectJpegOut = a.isJpegOut != 0,
                              .lIsCompactMode = a.isCompactMode,
                              .lIsJpegOut = a.isJpegOut,
                              .byJpegQuality = a.quality,
                              .pSrc = stream,
                              .ulSrcJFIFSize = size,
                              .lBitsPerPixel = g.bits,
                              .lChannelSeq = g.seq,
                              .lWidth = g.width,
                              .lHeight = lines,
                              .lWidthStep = g.stride,
                              .lResolutionX = g.xRes,
                              .lResolutionY = g.yRes},
                             &o.status);
    if (o.failed())
        JPG_LOG(kJpgLogError, kSrc, "Error!!Input failed: Out=%d, Status=%d", static_cast<int>(o.result),
                static_cast<int>(o.status));
    jpgHostFree(stream);
    return o;
}

lv::OpResult encoderFailed(lv::OpResult o)
{
    JPG_LOG(kJpgLogError, kSrc, "Error!!Jpeg encoder failed: Out=%d, Status=%d", static_cast<int>(o.result),
            static_cast<int>(o.status));
    return o;
}

// Encodes `lines` raw rows as JpegEncoder would (libjpeg-turbo or the own
// codec, as chosen for the strip) and appends the stream as a JFIF strip
// of the id.
lv::OpResult appendEncoded(uint8_t *pbyId, const StripArgs &a, const uint8_t *rows, int64_t lines, const StripRows &g,
                           bool useLibJpeg)
{
    uint8_t *stream = nullptr;
    uint64_t size = 0;
    lv::OpResult o;
    o.result = jpgEncodeChosen({.pImage = rows,
                                .lQuality = compactQuality(a.isJpegOut, a.quality),
                                .lBitsPerPixel = g.bits,
                                .lChannelSeq = g.seq,
                                .lWidth = g.width,
                                .lHeight = lines,
                                .lBytesPerLine = g.stride,
                                .lXResolution = g.xRes,
                                .lYResolution = g.yRes},
                               useLibJpeg, &stream, &size, &o.status);
    if (!o.failed() && (stream == nullptr || size == 0))
        o = {ERR_UNKNOWN, SS_PROCESSFAILED};
    if (o.failed()) {
        jpgHostFree(stream);
        return encoderFailed(o);
    }
    return appendStream(pbyId, a, stream, size, lines, g);
}

// Sets the record up for compact strips of `width` pixels and allocates
// the tail buffer of their rows.
lv::OpResult prepareTail(JPGCROP &r, const StripArgs &a, int64_t bits, int64_t seq, int64_t width, int64_t tailStride,
                         int64_t xRes, int64_t yRes)
{
    r.nChannels = bits == 8 ? 1 : 3;
    r.nDepth = 8;
    r.nChannelSeq = bits == 8 ? 0 : 1;
    r.nResolutionX = static_cast<int32_t>(xRes);
    r.nResolutionY = static_cast<int32_t>(yRes);
    r.nTailHeight = 0;
    jpgRowEncoderRelease(&r.nTailCoderId);
    r.nTailCoded = 0;
    r.nTailLibJpeg = 0;
    r.nImageWidth = static_cast<int32_t>(width);
    r.nTailWidthStep = static_cast<int32_t>(tailStride);
    r.nTailBits = static_cast<int32_t>(bits);
    r.nTailChannelSeq = static_cast<int32_t>(bits == 8 ? 0 : (seq == 0 ? 1 : seq));
    // At most 65,535 MCUs of 8 x 8 pixels per strip, in whole MCU rows.
    const int32_t mcuHeight = compactMcuHeight(bits, compactQuality(a.isJpegOut, a.quality));
    int32_t lines = static_cast<int32_t>((kMaxMcus / ((width + 7) / 8)) * 8);
    lines -= lines % mcuHeight;
    r.nHeightStripNow = lines;
    const int64_t bytes = tailStride * (int64_t{lines} + 16);
    r.pTailMemory = bytes <= INT32_MAX ? jpgCropTakeWorkArea(static_cast<uint64_t>(bytes)) : nullptr;
    r.nTailCapacity = r.pTailMemory != nullptr ? bytes : 0;
    if (r.pTailMemory == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Low memory. Size = %ld.", static_cast<long>(bytes));
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    }
    JPG_LOG(kLogStep, kSrc, "AllocateMemory. pPtr=%p, Size=%lu.", static_cast<void *>(r.pTailMemory),
            static_cast<unsigned long>(bytes));
    return {};
}

// Rows the codec takes at a time before a strip's last rows.
constexpr int64_t kCodeGroup = 16;
// Lines an encode can have at most.
constexpr int64_t kMaxCodedLines = 65535;

StripRows tailRows(const JPGCROP &r, int64_t stride)
{
    return {r.nTailBits, r.nTailChannelSeq, r.nImageWidth, stride, r.nResolutionX, r.nResolutionY};
}

// Begins the encode of the current strip where none is open.
lv::OpResult beginStrip(JPGCROP &r, const StripArgs &a, int64_t stride)
{
    lv::OpResult o;
    if (r.nTailCoderId != 0)
        return o;
    o.result = jpgRowEncoderBegin({.lQuality = compactQuality(a.isJpegOut, a.quality),
                                   .lBitsPerPixel = r.nTailBits,
                                   .lChannelSeq = r.nTailChannelSeq,
                                   .lWidth = r.nImageWidth,
                                   .lHeight = std::min<int64_t>(r.nHeightStripNow, kMaxCodedLines),
                                   .lBytesPerLine = stride,
                                   .lXResolution = r.nResolutionX,
                                   .lYResolution = r.nResolutionY},
                                  &r.nTailCoderId, &o.status);
    return o.failed() ? encoderFailed(o) : o;
}

// Codes `lines` rows of the current strip at once.
lv::OpResult codeRows(JPGCROP &r, const StripArgs &a, const uint8_t *rows, int64_t lines, int64_t stride)
{
    lv::OpResult o = beginStrip(r, a, stride);
    if (o.failed())
        return o;
    o.result = jpgRowEncoderAdd(&r.nTailCoderId, rows, lines, stride, &o.status);
    if (o.failed())
        return encoderFailed(o);
    r.nTailCoded += static_cast<int32_t>(lines);
    return o;
}

// Takes n more rows of the current strip (not past its end), choosing the
// strip's codec with its first row. Own codec: whole groups of rows are
// coded where they lie, the rows that end the strip whatever their number;
// only the rest waits in the tail buffer, so the rows are coded while they
// arrive rather than collected first. libjpeg: every row waits in the tail.
lv::OpResult takeRows(JPGCROP &r, const StripArgs &a, const uint8_t *src, int64_t n, int64_t srcStride)
{
    const int64_t rowBytes = (int64_t{r.nTailBits} * r.nImageWidth + 7) / 8;
    const int64_t tailStride = r.nTailWidthStep;
    auto keep = [&](const uint8_t *rows, int64_t count, int64_t at) {
        if (srcStride == tailStride && tailStride == rowBytes) {
            std::memcpy(r.pTailMemory + at * tailStride, rows, static_cast<size_t>(count * tailStride));
            return;
        }
        for (int64_t i = 0; i < count; ++i)
            std::memcpy(r.pTailMemory + (at + i) * tailStride, rows + i * srcStride, static_cast<size_t>(rowBytes));
    };
    if (r.nTailHeight == 0 && r.nTailCoderId == 0)
        r.nTailLibJpeg = jpgLibJPEGInUse() ? 1 : 0;
    if (r.nTailLibJpeg != 0) {
        keep(src, n, r.nTailHeight);
        r.nTailHeight += static_cast<int32_t>(n);
        return {};
    }
    const bool endsStrip = r.nTailHeight + n == r.nHeightStripNow;
    int64_t pending = r.nTailHeight - r.nTailCoded;
    int64_t used = 0;
    lv::OpResult o;
    if (pending > 0) {
        // Waiting rows first: completed to a whole group where the new rows
        // allow, then coded from the tail.
        used = std::min(n, kCodeGroup - pending % kCodeGroup);
        keep(src, used, pending);
        pending += used;
        const int64_t ready = endsStrip && used == n ? pending : pending / kCodeGroup * kCodeGroup;
        if (ready > 0) {
            o = codeRows(r, a, r.pTailMemory, ready, tailStride);
            if (o.failed())
                return o;
            std::memmove(r.pTailMemory, r.pTailMemory + ready * tailStride,
                         static_cast<size_t>((pending - ready) * tailStride));
        }
    }
    const int64_t left = n - used;
    if (left > 0) {
        const int64_t direct = endsStrip ? left : left / kCodeGroup * kCodeGroup;
        if (direct > 0) {
            o = codeRows(r, a, src + used * srcStride, direct, srcStride);
            if (o.failed())
                return o;
        }
        keep(src + (used + direct) * srcStride, left - direct, 0);
    }
    r.nTailHeight += static_cast<int32_t>(n);
    return o;
}

// Ends the current strip at `lines` rows (its rows still waiting in the
// tail are coded last, or all of them by libjpeg) and appends its stream
// as a JFIF strip of the id.
lv::OpResult endStrip(uint8_t *pbyId, const StripArgs &a, int64_t lines)
{
    JPGCROP *r = jpgCropRecord(*pbyId);
    const int64_t tailStride = r->nTailWidthStep;
    if (r->nTailLibJpeg != 0) {
        r->nTailLibJpeg = 0;
        return appendEncoded(pbyId, a, r->pTailMemory, lines, tailRows(*r, tailStride), true);
    }
    lv::OpResult o = beginStrip(*r, a, tailStride);
    if (o.failed())
        return o;
    const int64_t pending = lines - r->nTailCoded;
    r->nTailCoded = 0;
    uint8_t *stream = nullptr;
    uint64_t size = 0;
    o.result =
        jpgRowEncoderEnd(&r->nTailCoderId, {lines, r->pTailMemory, pending, tailStride}, &stream, &size, &o.status);
    if (!o.failed() && (stream == nullptr || size == 0))
        o = {ERR_UNKNOWN, SS_PROCESSFAILED};
    if (o.failed()) {
        jpgHostFree(stream);
        return encoderFailed(o);
    }
    return appendStream(pbyId, a, stream, size, lines, tailRows(*r, tailStride));
}

// Raw rows of compact strips: every strip of nHeightStripNow rows becomes
// one JFIF strip.
lv::OpResult tailRoute(uint8_t *pbyId, const StripArgs &a, const uint8_t *src, int64_t bits, int64_t seq, int64_t width,
                       int64_t height, int64_t srcStride, int64_t xRes, int64_t yRes)
{
    JPGCROP *r = jpgCropRecord(*pbyId);
    const int64_t rowBytes = (bits * width + 7) / 8;
    if (r->pTailMemory == nullptr) {
        if (r->pFirst != nullptr && (width != r->nImageWidth || (bits == 8) != (r->nChannels == 1))) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
            return {ERR_BADVALUE, SS_ILLEGALDATA};
        }
        const lv::OpResult o = prepareTail(*r, a, bits, seq, width, rowBytes, xRes, yRes);
        if (o.failed())
            return o;
    } else if (width != r->nImageWidth || bits != r->nTailBits) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    }
    for (int64_t done = 0; done < height;) {
        const int64_t n = std::min<int64_t>(height - done, r->nHeightStripNow - r->nTailHeight);
        lv::OpResult o;
        if (n == r->nHeightStripNow && r->nTailCoderId == 0 && jpgLibJPEGInUse()) {
            // A whole strip in one call: libjpeg takes its rows where they lie.
            o = appendEncoded(pbyId, a, src + done * srcStride, n, tailRows(*r, srcStride), true);
            if (o.failed())
                return o;
            done += n;
            continue;
        }
        o = takeRows(*r, a, src + done * srcStride, n, srcStride);
        if (o.failed())
            return o;
        done += n;
        if (r->nTailHeight < r->nHeightStripNow)
            break;
        const int64_t lines = r->nTailHeight;
        r->nTailHeight = 0;
        o = endStrip(pbyId, a, lines);
        if (o.failed())
            return o;
        JPG_LOG(kLogStep, kSrc, "Do convert to Jpeg. Now strip: byId=%d, jpgCrop[byId].nTailHeight=%d", *pbyId,
                r->nTailHeight);
    }
    return {};
}

// Compact mode starting late: the raw nodes stored so far become JFIF
// strips under a fresh id; the last node's rest waits in the tail.
lv::OpResult convertStoredRows(uint8_t *pbyId, const StripArgs &a)
{
    JPGCROP saved = *jpgCropRecord(*pbyId);
    JPGCROP *r = jpgCropRecord(*pbyId);
    r->pFirst = nullptr;
    r->pTailMemory = nullptr;
    jpgLVReset(pbyId, 0);
    lv::OpResult o;
    o.result = jpgLVAssignedImageId(pbyId, &o.status);
    JPGIMAGE *node = saved.pFirst;
    if (!o.failed()) {
        r = jpgCropRecord(*pbyId);
        const int64_t bits = int64_t{saved.nChannels} * 8;
        const int64_t stride = saved.nImageWidthStep;
        o = prepareTail(*r, a, bits, saved.nChannelSeq, saved.nImageWidth, stride, saved.nResolutionX,
                        saved.nResolutionY);
        while (!o.failed() && node != nullptr) {
            if (node->pMemory == nullptr || node->nImageHeight < 1 || stride < 1) {
                JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
                o = {ERR_FAIL, SS_NODATA};
                break;
            }
            for (int64_t top = 0; top < node->nImageHeight && !o.failed();) {
                const int64_t lines = std::min<int64_t>(node->nImageHeight - top, r->nHeightStripNow);
                const uint8_t *rows = node->pMemory + top * stride;
                if (lines < r->nHeightStripNow && node->pNext == nullptr) {
                    // The strip the new rows complete: its codec is chosen here.
                    std::memcpy(r->pTailMemory, rows, static_cast<size_t>(lines * stride));
                    r->nTailHeight = static_cast<int32_t>(lines);
                    r->nTailLibJpeg = jpgLibJPEGInUse() ? 1 : 0;
                } else {
                    o = appendEncoded(
                        pbyId, a, rows, lines,
                        {bits, r->nTailChannelSeq, saved.nImageWidth, stride, saved.nResolutionX, saved.nResolutionY},
                        jpgLibJPEGInUse());
                    r = jpgCropRecord(*pbyId);
                    JPG_LOG(kLogStep, kSrc, "Do convert to Jpeg. Previous strips: byId=%d, nHeightStripNow=%d", *pbyId,
                            r != nullptr ? r->nHeightStripNow : 0);
                }
                top += lines;
            }
            JPGIMAGE *next = node->pNext;
            jpgHostFreeInternal(node->pMemory);
            jpgHostFreeInternal(node->pSignature);
            jpgHostFreeInternal(node);
            node = next;
        }
    }
    for (; node != nullptr;) {
        JPGIMAGE *next = node->pNext;
        jpgHostFreeInternal(node->pMemory);
        jpgHostFreeInternal(node->pSignature);
        jpgHostFreeInternal(node);
        node = next;
    }
    jpgCropKeepWorkArea(saved.pTailMemory, static_cast<uint64_t>(saved.nTailCapacity));
    return o;
}

// Stores raw rows (the geometry already checked).
lv::OpResult storeRaw(uint8_t id, JPGCROP &r, const uint8_t *src, int64_t bits, int64_t seq, int64_t width,
                      int64_t height, int64_t stride, int64_t xRes, int64_t yRes)
{
    const bool first = r.pFirst == nullptr;
    if (first) {
        r.nIsJpeg = 0;
        r.nChannels = static_cast<int32_t>(bits / 8);
        r.nDepth = 8;
        r.nChannelSeq = static_cast<int32_t>(seq);
        r.nResolutionX = static_cast<int32_t>(xRes);
        r.nResolutionY = static_cast<int32_t>(yRes);
        r.nImageWidth = static_cast<int32_t>(width);
        r.nImageWidthStep = static_cast<int32_t>(stride);
    } else if (r.nIsJpeg != 0 || width != r.nImageWidth || bits != int64_t{r.nChannels} * 8) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    }
    const int64_t idStride = r.nImageWidthStep;
    JPGIMAGE *node = lastNode(r);
    bool fresh = node == nullptr || node->nIsClosed != 0;
    if (!fresh && height > node->nImageHeight / std::max(node->nStripCount, 1)) {
        node->nIsClosed = 1;
        fresh = true;
    }
    if (!fresh && node->nImageHeight + height > kJpgNodeMaxLines) {
        node->nIsClosed = 1;
        fresh = true;
    }
    const int64_t room = idStride * height;
    if (fresh) {
        node = room <= INT32_MAX ? jpgLVCreateImage(id, room, nullptr) : nullptr;
    } else if (node->nImageHeight != 0 && height != node->nImageHeight / node->nStripCount) {
        if (jpgLVDoJpegResize(node, room) == 0)
            node = nullptr;
        else
            node->nIsClosed = 1;
    } else if (!growNode(node, room)) {
        node = nullptr;
    }
    if (node == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Low memory. Size = %ld.", static_cast<long>(room));
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    }
    const int64_t rowBytes = (bits * width + 7) / 8;
    uint8_t *at = node->pMemory + int64_t{node->nImageHeight} * idStride;
    for (int64_t i = 0; i < height; ++i)
        std::memcpy(at + i * idStride, src + i * stride, static_cast<size_t>(rowBytes));
    node->nImageSize += static_cast<int32_t>(room);
    if (node->nStripCount == 0)
        node->nFirstStripHeight = static_cast<int32_t>(height);
    node->nImageHeight += static_cast<int32_t>(height);
    ++node->nStripCount;
    if (fresh)
        ++r.nImageStripNum;
    addHeight(r, height);
    return {};
}

lv::OpResult storeJfif(uint8_t id, JPGCROP &r, const uint8_t *src, uint64_t size, int64_t lDoDirectJpegOut,
                       int64_t lIsCompactMode)
{
    JPGJFIFINFO info{};
    lv::OpResult o;
    o.result = jpgGetJFIFImageInfo(src, size, &info, &o.status);
    const int64_t bits = info.bitsPerPixel, width = info.width, height = info.height;
    const int64_t xRes = info.xResolution, yRes = info.yResolution;
    const int64_t mcus = info.lMCUCount, interval = info.lStripMCUCount, mcuH = info.lMCUHeight;
    if (o.failed()) {
        JPG_LOG(kJpgLogError, kSrc, "Error!! Out=%d, Status=%d", static_cast<int>(o.result),
                static_cast<int>(o.status));
        return o;
    }
    if (bits != 8 && bits != 24 && bits != 32) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: BitsPerPixel=%d", static_cast<int>(bits));
        return {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED};
    }
    if (width < 1 || height < 1 || xRes < 1 || yRes < 1) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    }
    JPG_LOG(kLogArgs, kSrc, "Detect tag of JFIF");
    StripLayout layout;
    if (!parseStrip(src, size, &layout)) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupport Jpeg image format.");
        return {ERR_NOTSUPPORT, SS_ILLEGALDATA};
    }
    const bool first = r.pFirst == nullptr;
    if (!first && (r.nIsJpeg == 0 || width != r.nImageWidth || bits / 8 != r.nChannels)) {
        // Another page geometry cannot share the id.
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    }
    if (mcuH > 0)
        layout.mcuHeight = static_cast<int32_t>(mcuH);
    const int64_t ownIntervals = interval > 0 ? (mcus + interval - 1) / interval : 1;
    const bool whole = height % layout.mcuHeight == 0;
    JPG_LOG(kLogArgs, kSrc, "Check if need to create a new image...");
    JPGIMAGE *node = lastNode(r);
    bool fresh = first || node == nullptr || mcus > kMaxMcus || node->nIsClosed != 0;
    if (!fresh && (!sameSignature(*node, layout.signature) || ownIntervals > 1)) {
        node->nIsClosed = 1;
        fresh = true;
    }
    if (!fresh && height > node->nImageHeight / std::max(node->nStripCount, 1)) {
        node->nIsClosed = 1;
        fresh = true;
    }
    if (!fresh && node->nImageHeight + height > kJpgNodeMaxLines) {
        node->nIsClosed = 1;
        fresh = true;
    }
    if (first) {
        r.nIsJpeg = 1;
        r.nDoDirectJpegOut = (lDoDirectJpegOut != 0 || lIsCompactMode != 0) ? 1 : 0;
        r.nChannels = static_cast<int32_t>(bits / 8);
        r.nDepth = 8;
        r.nChannelSeq = bits == 8 ? 0 : 1;
        r.nResolutionX = static_cast<int32_t>(xRes);
        r.nResolutionY = static_cast<int32_t>(yRes);
        r.nImageWidth = static_cast<int32_t>(width);
        r.nImageWidthStep = static_cast<int32_t>(bits * width / 8);
    }
    const int64_t room = static_cast<int64_t>(size) + kJfifStripRoom;
    const bool closesAfter = mcus == 0 || mcus > kMaxMcus || ownIntervals > 1 || !whole ||
                             (!fresh && height != node->nImageHeight / std::max(node->nStripCount, 1));
    if (fresh) {
        node = jpgLVCreateImage(id, room, nullptr);
        if (node != nullptr && !layout.signature.empty()) {
            node->pSignature = static_cast<uint8_t *>(jpgHostAllocateInternal(layout.signature.size(), false));
            if (node->pSignature == nullptr) {
                node = nullptr; // freed with the id
            } else {
                std::memcpy(node->pSignature, layout.signature.data(), layout.signature.size());
                node->nSignatureSize = static_cast<int32_t>(layout.signature.size());
                node->nMCUHeight = layout.mcuHeight;
            }
        }
    } else if (!growNode(node, room)) {
        node = nullptr;
    }
    if (node == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Low memory. Size = %ld.", static_cast<long>(room));
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    }
    uint8_t *out = node->pMemory;
    int64_t used = node->nImageSize;
    const bool oneInterval = mcus >= 1 && mcus <= kMaxMcus && ownIntervals <= 1;
    if (node->nStripCount == 0) {
        if (layout.driField < 0) {
            std::memcpy(out, src, layout.sosPos);
            used = static_cast<int64_t>(layout.sosPos);
            if (oneInterval) {
                const uint8_t dri[6] = {
                    0xFF, 0xDD, 0x00, 0x04, static_cast<uint8_t>(mcus >> 8), static_cast<uint8_t>(mcus)};
                std::memcpy(out + used, dri, sizeof dri);
                used += sizeof dri;
            }
            std::memcpy(out + used, src + layout.sosPos, layout.sosEnd - layout.sosPos);
            used += static_cast<int64_t>(layout.sosEnd - layout.sosPos);
        } else {
            std::memcpy(out, src, layout.sosEnd);
            used = static_cast<int64_t>(layout.sosEnd);
            if (oneInterval)
                jpgPutWord(out + layout.driField, static_cast<uint32_t>(mcus));
        }
        node->nSOFHeightPos = static_cast<int32_t>(layout.heightField);
    } else {
        // The node's end-of-image marker becomes the next restart marker.
        out[used - 1] = static_cast<uint8_t>(0xD0 + ((node->nStripCount - 1) % 8));
    }
    const uint64_t dataBytes = layout.dataEnd - layout.sosEnd;
    std::memcpy(out + used, src + layout.sosEnd, dataBytes);
    used += static_cast<int64_t>(dataBytes);
    out[used++] = 0xFF;
    out[used++] = 0xD9;
    node->nImageSize = static_cast<int32_t>(used);
    if (node->nStripCount == 0)
        node->nFirstStripHeight = static_cast<int32_t>(height);
    node->nImageHeight += static_cast<int32_t>(height);
    jpgPutWord(out + node->nSOFHeightPos, static_cast<uint32_t>(node->nImageHeight));
    ++node->nStripCount;
    if (closesAfter)
        node->nIsClosed = 1;
    if (fresh)
        ++r.nImageStripNum;
    addHeight(r, height);
    return {};
}

void setStatus(int64_t *pStatus, int64_t status)
{
    if (pStatus != nullptr)
        *pStatus = status;
}

// The end of both input calls: a failure releases the id (nothing half
// stored stays behind), then status and the exit line.
int64_t finishCall(uint8_t *pbyId, int64_t lIsRearSide, const lv::OpResult &o, int64_t *pStatus)
{
    if (o.failed()) {
        JPG_LOG(kJpgLogError, kSrc, "Reset JpegCrop: IsRearSide=%d, msg=%d, lStatus=%d", static_cast<int>(lIsRearSide),
                static_cast<int>(o.result), static_cast<int>(o.status));
        jpgLVReset(pbyId, 0);
    }
    setStatus(pStatus, o.status);
    JPG_LOG(kLogArgs, kSrc, "Out: msg=%d, lStatus=%d", static_cast<int>(o.result), static_cast<int>(o.status));
    return o.result;
}

} // namespace

int64_t jpgLVSetInput(uint8_t *pbyId, const JpgCropInput &in, int64_t *pStatus)
{
    const int64_t lIsRearSide = in.lIsRearSide, lIsJpeg = in.lIsJpeg, lIsCompactMode = in.lIsCompactMode;
    const uint8_t *pSrc = in.pSrc;
    const uint64_t ulSrcJFIFSize = in.ulSrcJFIFSize;
    const int64_t lBitsPerPixel = in.lBitsPerPixel, lChannelSeq = in.lChannelSeq;
    const int64_t lWidth = in.lWidth, lHeight = in.lHeight, lWidthStep = in.lWidthStep;
    const int64_t lResolutionX = in.lResolutionX, lResolutionY = in.lResolutionY;
    JPG_LOG(kLogArgs, kSrc, "In: pbyId=%p, lIsRearSide=%ld, lIsJpeg=%ld, lDoDirectJpegOut=%ld, lIsCompactMode=%ld",
            static_cast<void *>(pbyId), static_cast<long>(lIsRearSide), static_cast<long>(lIsJpeg),
            static_cast<long>(in.lDoDirectJpegOut), static_cast<long>(lIsCompactMode));
    JPG_LOG(kLogArgs, kSrc, "In: pSrc=%p, ulSrcJFIFSize=%lu, lBitsPerPixel=%ld, lWidth=%ld, lHeight=%ld",
            static_cast<const void *>(pSrc), static_cast<unsigned long>(ulSrcJFIFSize),
            static_cast<long>(lBitsPerPixel), static_cast<long>(lWidth), static_cast<long>(lHeight));
    if (pbyId == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id address: pbyId=%p", static_cast<void *>(pbyId));
        setStatus(pStatus, SS_PROCESSFAILED);
        return ERR_UNKNOWN;
    }
    if (*pbyId > kJpgCropMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", *pbyId);
        setStatus(pStatus, SS_PROCESSFAILED);
        return ERR_UNKNOWN;
    }
    lv::OpResult o;
    if (pSrc == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%u", nullptr, 0u);
        o = {ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER};
    } else if (*pbyId == 0) {
        // Strips are stored under an assigned id only.
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", *pbyId);
        setStatus(pStatus, SS_PROCESSFAILED);
        return ERR_UNKNOWN;
    } else if (lIsJpeg != 0) {
        if (ulSrcJFIFSize < static_cast<uint64_t>(kJpgMinJfifStrip)) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input buffer: pSrc=%p, ulSrcJFIFSize=%lu",
                    static_cast<const void *>(pSrc), static_cast<unsigned long>(ulSrcJFIFSize));
            o = {ERR_BADVALUE, SS_ILLEGALDATA};
        } else {
            o = storeJfif(*pbyId, *jpgCropRecord(*pbyId), pSrc, ulSrcJFIFSize, in.lDoDirectJpegOut, lIsCompactMode);
        }
    } else if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: BitsPerPixel=0x%d", static_cast<int>(lBitsPerPixel));
        o = {ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED};
    } else if (lHeight < 1 || lWidth < 1 || lWidth > 65535 || lResolutionX < 1 || lResolutionY < 1 ||
               lWidthStep < lBitsPerPixel * lWidth / 8 || lChannelSeq < 0 || lChannelSeq > 5) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
        o = {ERR_BADVALUE, SS_ILLEGALDATA};
    } else {
        JPGCROP &r = *jpgCropRecord(*pbyId);
        const StripArgs a{lIsRearSide, lIsCompactMode, in.lIsJpegOut, in.byJpegQuality};
        const bool first = r.pFirst == nullptr;
        const int64_t seq = lBitsPerPixel == 8 ? 0 : lChannelSeq;
        if (r.nIsJpeg != 0 || r.pTailMemory != nullptr) {
            JPG_LOG(kLogStep, kSrc, "Do convert to Jpeg. Now strip.");
            o = tailRoute(pbyId, a, pSrc, lBitsPerPixel, seq, lWidth, lHeight, lWidthStep, lResolutionX, lResolutionY);
        } else if (lIsCompactMode != 0 ||
                   static_cast<double>(int64_t{r.nImageHeight} + lHeight) / static_cast<double>(lResolutionY) >=
                       kCompactInches) {
            JPG_LOG(kLogStep, kSrc, "Compact Mode! nIsFirst=%d", first ? 1 : 0);
            if (!first) {
                JPG_LOG(kLogStep, kSrc, "Do convert to Jpeg. Previous strips.");
                if (lWidth != r.nImageWidth || lBitsPerPixel != int64_t{r.nChannels} * 8) {
                    JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal input parameters.");
                    o = {ERR_BADVALUE, SS_ILLEGALDATA};
                } else {
                    o = convertStoredRows(pbyId, a);
                }
            }
            if (!o.failed())
                o = tailRoute(pbyId, a, pSrc, lBitsPerPixel, seq, lWidth, lHeight, lWidthStep, lResolutionX,
                              lResolutionY);
        } else {
            o = storeRaw(*pbyId, r, pSrc, lBitsPerPixel, seq, lWidth, lHeight, lWidthStep, lResolutionX, lResolutionY);
        }
    }
    return finishCall(pbyId, lIsRearSide, o, pStatus);
}

int64_t jpgLVFinishInput(uint8_t *pbyId, int64_t lIsRearSide, int64_t lIsJpegOut, uint8_t byJpegQuality,
                         int64_t *pStatus)
{
    JPG_LOG(kLogArgs, kSrc, "In: pbyId=%p, lIsRearSide=%ld, lIsJpegOut=%ld, byJpegQuality=%d",
            static_cast<void *>(pbyId), static_cast<long>(lIsRearSide), static_cast<long>(lIsJpegOut), byJpegQuality);
    if (pbyId == nullptr || *pbyId > kJpgCropMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", pbyId != nullptr ? *pbyId : -1);
        setStatus(pStatus, SS_PROCESSFAILED);
        return ERR_UNKNOWN;
    }
    lv::OpResult o;
    JPGCROP *r = jpgCropRecord(*pbyId);
    if (r != nullptr && r->pTailMemory != nullptr && r->nTailHeight > 0) {
        const StripArgs a{lIsRearSide, 1, lIsJpegOut, byJpegQuality};
        const int64_t lines = r->nTailHeight;
        r->nTailHeight = 0;
        o = endStrip(pbyId, a, lines);
    }
    r = jpgCropRecord(*pbyId);
    if (r != nullptr) {
        jpgCropKeepWorkArea(r->pTailMemory, static_cast<uint64_t>(r->nTailCapacity));
        r->pTailMemory = nullptr;
        r->nTailCapacity = 0;
        r->nTailHeight = 0;
        r->nHeightStripNow = 0;
        jpgRowEncoderRelease(&r->nTailCoderId);
        r->nTailCoded = 0;
        r->nTailLibJpeg = 0;
    }
    return finishCall(pbyId, lIsRearSide, o, pStatus);
}
