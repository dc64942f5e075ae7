// ZVJFIFWriter.cpp - the driver's edition of the JFIF writer (see
// jfif/JFIFWriter.h).
//
// JPEG pages go through the strip writer (JPGJFIFWriter.cpp); this edition
// adds its sampling codes, its message codes, its own restart-interval rule
// and the JBIG pages the strip writer does not know.
#include "jfif/JFIFWriter.h"

#include "JPGHost.h"
#include "codec/JPGCodec.h"
#include "codec/JPGCodecCodes.h"
#include "jfif/JFIFScanData.h"

#include <algorithm>
#include <cstring>

namespace zvlld {

namespace {

constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kMaxBuffer = INT32_MAX;
constexpr int kMaxSamplingCode = 3;

int ToDriverCode(int message)
{
    switch (message) {
    case jpgcode::kMsgSuccess: return kJFIFOk;
    case jpgcode::kMsgNoMemory: return kJFIFMemoryException;
    case jpgcode::kMsgUnsupported:
    case jpgcode::kMsgWrongSequence: return kJFIFWrongCallingSequence;
    default: return kJFIFWrongArg;
    }
}

int32_t ToComponentSampling(int32_t code) { return code * 0x10; }

int32_t ToDriverSampling(int32_t sampling) { return sampling / 0x10; }

void PutLong(uint8_t *at, uint32_t value)
{
    at[0] = static_cast<uint8_t>(value >> 24);
    at[1] = static_cast<uint8_t>(value >> 16);
    at[2] = static_cast<uint8_t>(value >> 8);
    at[3] = static_cast<uint8_t>(value);
}

// JBIG data are kept behind room for the bi-level image header.
int AppendJbig(JFIF *r, const uint8_t *data, int64_t size)
{
    if (r->pJFIF == nullptr) {
        const int64_t capacity = std::max<int64_t>(size + kJBIGHeaderSize + 2 * kMiB, 4 * kMiB);
        if (capacity > kMaxBuffer)
            return kJFIFMemoryException;
        r->pJFIFMem = static_cast<uint8_t *>(jpgHostAllocateInternal(static_cast<uint64_t>(capacity), false));
        if (r->pJFIFMem == nullptr)
            return kJFIFMemoryException;
        r->pJFIF = r->pJFIFMem;
        r->nJFIFMemSize = static_cast<int32_t>(capacity);
        r->nJFIFSize = kJBIGHeaderSize;
    }
    if (size == 0)
        return kJFIFOk;
    if (size + r->nJFIFSize + 1 >= r->nJFIFMemSize) {
        if (r->pJFIFMem == nullptr)
            return kJFIFWrongCallingSequence; // a caller's buffer does not grow
        const int64_t capacity =
            r->nJFIFMemSize + std::max<int64_t>(size + r->nJFIFSize - r->nJFIFMemSize + kMiB + 2, 2 * kMiB);
        if (capacity > kMaxBuffer)
            return kJFIFMemoryException;
        auto *grown = static_cast<uint8_t *>(jpgHostAllocateInternal(static_cast<uint64_t>(capacity), false));
        if (grown == nullptr)
            return kJFIFMemoryException;
        std::memcpy(grown, r->pJFIF, static_cast<size_t>(r->nJFIFSize));
        jpgHostFreeInternal(r->pJFIFMem);
        r->pJFIFMem = r->pJFIF = grown;
        r->nJFIFMemSize = static_cast<int32_t>(capacity);
    }
    std::memcpy(r->pJFIF + r->nJFIFSize, data, static_cast<size_t>(size));
    r->nJFIFSize += static_cast<int32_t>(size);
    return kJFIFOk;
}

// The 20-byte bi-level image header of ITU-T T.82 in front of the data.
int CompleteJbig(JFIF *r)
{
    if (r->pJFIF == nullptr || r->nJFIFSize <= kJBIGHeaderSize)
        return kJFIFWrongCallingSequence;
    uint8_t *h = r->pJFIF;
    h[0] = 0; // DL
    h[1] = 0; // D
    h[2] = 1; // P
    h[3] = 0; // reserved
    PutLong(h + 4, static_cast<uint32_t>(r->nWidth));
    PutLong(h + 8, static_cast<uint32_t>(r->nHeight));
    PutLong(h + 12, 128); // L0
    h[16] = 16;           // MX
    h[17] = 0;            // MY
    h[18] = 0;            // order
    h[19] = 0x40;         // options
    return kJFIFOk;
}

bool IsFrameMarker(uint8_t m) { return (m >= 0xC0 && m <= 0xC3) || (m >= 0xC9 && m <= 0xCB); }

// The line count of a complete strip's frame header; -1 for bare data or
// a strip without one. Segments are walked by their lengths.
int32_t FrameLines(const uint8_t *strip, int64_t size)
{
    if (size < 4 || strip[0] != 0xFF || strip[1] != 0xD8)
        return -1;
    int64_t pos = 2;
    while (pos + 4 <= size && strip[pos] == 0xFF) {
        const uint8_t marker = strip[pos + 1];
        const int64_t length = (strip[pos + 2] << 8) | strip[pos + 3];
        if (length < 2 || pos + 2 + length > size || marker == 0xDA)
            return -1;
        if (IsFrameMarker(marker) && length >= 7)
            return (strip[pos + 5] << 8) | strip[pos + 6];
        pos += 2 + length;
    }
    return -1;
}

// A page of complete strips is as high as the strips joined so far.
void RaiseHeight(JFIF *r, const uint8_t *data, int64_t size)
{
    const int32_t lines = FrameLines(data, size);
    if (lines < 0)
        return;
    const int64_t before = r->nJFIFSize == 0 ? 0 : static_cast<int64_t>(r->nHeightStrip) * r->nRSTCount;
    const int64_t height = before + lines;
    if (height > r->nHeight && height <= 65535)
        r->nHeight = static_cast<int32_t>(height);
}

int WriteJbig(JFIF *r, const uint8_t *data, int64_t size, int doWriteHeader)
{
    const int appended = AppendJbig(r, data, size);
    if (appended != kJFIFOk || doWriteHeader == 0)
        return appended;
    if (r->nWidth < 1 || r->nWidth > 65535 || r->nHeight < 0 || r->nHeight > 65535)
        return kJFIFWrongArg;
    return CompleteJbig(r);
}

} // namespace

int ZVJFIFWrite(JFIF *jfif, const uint8_t *data, int64_t size, int doWriteHeader)
{
    if (jfif == nullptr || doWriteHeader < 0 || size < 0 || (size > 0 && data == nullptr))
        return kJFIFWrongArg;
    if (jfif->nDRI < -1 || jfif->nDRI > 65535)
        return kJFIFInvalidMCUCount;
    if (jfif->nBitPerPixel == 1)
        return WriteJbig(jfif, data, size, doWriteHeader);
    if (jfif->nSampling < 0 || jfif->nSampling > kMaxSamplingCode)
        return kJFIFWrongArg;
    const bool hasData = jfif->nJFIFSize > 0 || size > 0;
    if (doWriteHeader != 0 && !hasData)
        return kJFIFWrongCallingSequence;
    if (jfif->nDRI == -1 && jfif->nHeightStrip > 0) {
        // A first strip that is not whole MCU rows, or that holds more MCUs
        // than one restart interval counts, can only be the page's single
        // strip (a scanner's whole page): it is kept without restart
        // markers, and joining a later strip to it is refused.
        int32_t dri = 0;
        const int found = ZVJFIFGetDRI(jfif->nSampling, jfif->nBitPerPixel, jfif->nWidth, jfif->nHeightStrip, &dri);
        jfif->nDRI = found == kJFIFOk ? dri : 0;
    }
    if (size > 0)
        RaiseHeight(jfif, data, size);
    jfif->nSampling = ToComponentSampling(jfif->nSampling);
    const int message = jpgJFIFWrite(jfif, data, size, doWriteHeader);
    jfif->nSampling = ToDriverSampling(jfif->nSampling);
    return ToDriverCode(message);
}

namespace {

// The end of the complete stream at `start` (just past its EOI), or `size`
// when it has none. Header segments are walked by their lengths; the
// stream ends with its image: a DNL segment and later scans are its own,
// any other marker after its data ends it.
int64_t StreamEnd(const uint8_t *data, int64_t start, int64_t size)
{
    int64_t pos = start + 2;
    while (pos + 4 <= size && data[pos] == 0xFF) {
        const uint8_t marker = data[pos + 1];
        if (marker == 0xD9)
            return pos + 2;
        const int64_t length = (data[pos + 2] << 8) | data[pos + 3];
        if (length < 2)
            return size;
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    if (pos >= size)
        return size;
    return static_cast<int64_t>(jpgJFIFImageData(data, static_cast<uint64_t>(pos), static_cast<uint64_t>(size)).end);
}

} // namespace

int ZVJFIFWriteStreams(JFIF *jfif, const uint8_t *data, int64_t size)
{
    if (jfif == nullptr || size < 0 || (size > 0 && data == nullptr))
        return kJFIFWrongArg;
    int written = 0;
    int64_t pos = 0;
    while (pos + 3 <= size) {
        if (data[pos] != 0xFF || data[pos + 1] != 0xD8 || data[pos + 2] != 0xFF) {
            ++pos;
            continue;
        }
        const int64_t end = StreamEnd(data, pos, size);
        const int result = ZVJFIFWrite(jfif, data + pos, end - pos, 0);
        if (result != kJFIFOk)
            return result;
        ++written;
        pos = end;
    }
    return written > 0 ? kJFIFOk : kJFIFWrongCallingSequence;
}

int32_t ZVJFIFSamplingOf(uint32_t scanMode)
{
    switch (scanMode) {
    case 0x3000004: return 3;
    case 0x4000004: return 1;
    default: return 0;
    }
}

void ZVJFIFFree(JFIF *jfif) { jpgJFIFFree(jfif); }

int ZVJFIFGetQuantTbLV(int level, uint8_t *luma, uint8_t *chroma)
{
    if (luma == nullptr || chroma == nullptr || level < 0 || level > 15)
        return kJFIFWrongArg;
    JPGQUANTTABLE lumaTable{};
    JPGQUANTTABLE chromaTable{};
    if (jpgInitBaselineDCTQuantTb(&lumaTable, &chromaTable, level * 78 / 15 + 20) != jpgcode::kMsgSuccess)
        return kJFIFWrongArg;
    std::memcpy(luma, lumaTable.values, 64);
    std::memcpy(chroma, chromaTable.values, 64);
    return kJFIFOk;
}

} // namespace zvlld
