// JPGExif.cpp - the EXIF texts of a stream: reading them and writing a
// copy of the stream with a new EXIF segment.
//
//   LVJPGReadEXIFImageInfo, LVJPGWriteEXIFImageInfo
//
// Segments are walked by their length words, up to the first scan.
#include <cstring>
#include <memory>

#include "frame/byte_order.h"
#include "JPGHost.h"
#include "JPGJpegLib.h"

namespace {
const char kSource[] = "./JPGJpegLib";
constexpr int kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kAPP0 = 0xE0, kAPP1 = 0xE1, kAPP14 = 0xEE;

struct Segment {
    int code = -1;
    uint64_t start = 0; // the 0xFF of the marker
    uint64_t end = 0;   // first byte after the segment
};

// Position just after the SOI marker, or 0 when there is none.
uint64_t findStart(const uint8_t *data, uint64_t size)
{
    uint64_t position = 0;
    for (;;) {
        const int code = jpgReadJpegTag(data, &position, size);
        if (code < 0)
            return 0;
        if (code == kSOI)
            return position;
    }
}

// Next header segment from position; code -1 at a scan, EOI, the data end
// or a segment that does not fit the data.
Segment nextSegment(const uint8_t *data, uint64_t position, uint64_t size)
{
    Segment s;
    uint32_t length = 0;
    for (;;) {
        const int code = jpgReadJpegTagSize(data, &position, &length, size);
        if (code < 0 || code == kEOI || code == kSOS)
            return s;
        if (code == kSOI || (code >= 0xD0 && code <= 0xD7) || code == 0x01 || code == 0)
            continue;
        if (length < 2 || position + length > size)
            return s;
        s.code = code;
        s.start = position - 2;
        s.end = position + length;
        return s;
    }
}

// First segment of one of the two codes from position on.
Segment findSegment(const uint8_t *data, uint64_t position, uint64_t size, int a, int b)
{
    for (;;) {
        Segment s = nextSegment(data, position, size);
        if (s.code < 0 || s.code == a || s.code == b)
            return s;
        position = s.end;
    }
}

// The TIFF block of an EXIF APP1, or null.
const uint8_t *exifTiff(const uint8_t *data, const Segment &s, uint64_t *tiffSize, bool *bigEndian)
{
    const uint8_t *p = data + s.start + 4;
    const uint64_t n = s.end - s.start - 4;
    if (n < 14 || std::memcmp(p, "Exif\0\0", 6) != 0)
        return nullptr;
    const uint8_t *tiff = p + 6;
    if (std::memcmp(tiff, "MM\0\x2A", 4) == 0)
        *bigEndian = true;
    else if (std::memcmp(tiff, "II\x2A\0", 4) == 0)
        *bigEndian = false;
    else
        return nullptr;
    *tiffSize = n - 6;
    return tiff;
}

int failed(int result)
{
    JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", result);
    return result;
}
} // namespace

/*!
 *  LVJPGReadEXIFImageInfo()
 *    Input:  pJFIF, ulJFIFSize   the stream
 *    Output: pEXIFImageInfo      Software and Artist of the first EXIF APP1
 *    Return: 1 (also without EXIF data: the record is then untouched);
 *            -2 missing arguments; -302 no SOI, or an entry or text that
 *            lies outside the segment
 *    Notes:
 *      (1) Texts of 4 bytes or less are read from the entry itself,
 *          longer ones from their offset; each is cut to 256 bytes.
 */
int LVJPGReadEXIFImageInfo(EXIFIMAGEINFO *pEXIFImageInfo, const uint8_t *pJFIF, unsigned long ulJFIFSize)
{
    if (!pEXIFImageInfo || !pJFIF || ulJFIFSize == 0)
        return failed(jpgcode::kMsgWrongParameters);
    const uint64_t start = findStart(pJFIF, ulJFIFSize);
    if (start == 0)
        return failed(jpgcode::kMsgDamagedHeader);
    const Segment app1 = findSegment(pJFIF, start, ulJFIFSize, kAPP1, kAPP1);
    if (app1.code < 0)
        return jpgcode::kMsgSuccess;
    uint64_t size = 0;
    bool bigEndian = true;
    const uint8_t *tiff = exifTiff(pJFIF, app1, &size, &bigEndian);
    if (!tiff)
        return jpgcode::kMsgSuccess;
    const uint64_t ifd = jpgGetTiffDWord(tiff + 4, bigEndian);
    if (ifd + 2 > size)
        return failed(jpgcode::kMsgDamagedHeader);
    const uint32_t entries = jpgGetTiffWord(tiff + ifd, bigEndian);
    for (uint32_t e = 0; e < entries; ++e) {
        const uint64_t at = ifd + 2 + 12ull * e;
        if (at + 12 > size)
            return failed(jpgcode::kMsgDamagedHeader);
        const uint8_t *entry = tiff + at;
        const uint16_t tag = jpgGetTiffWord(entry, bigEndian);
        if (tag != 0x0131 && tag != 0x013B)
            continue;
        char *field = tag == 0x0131 ? pEXIFImageInfo->Software : pEXIFImageInfo->Artist;
        std::memset(field, 0, 256);
        const uint32_t count = jpgGetTiffDWord(entry + 4, bigEndian);
        const uint8_t *text = entry + 8;
        if (count > 4) {
            const uint64_t offset = jpgGetTiffDWord(entry + 8, bigEndian);
            if (offset + count > size)
                return failed(jpgcode::kMsgDamagedHeader);
            text = tiff + offset;
        }
        std::memcpy(field, text, count < 256 ? count : 256);
    }
    return jpgcode::kMsgSuccess;
}

int LVJPGWriteEXIFImageInfo(const EXIFIMAGEINFO *pEXIFImageInfo, const uint8_t *pJFIFSrc, unsigned long ulJFIFSizeSrc,
                            uint8_t *pJFIFDst, unsigned long *pulJFIFSizeDst)
{
    if (ulJFIFSizeSrc == 0 || !pJFIFSrc || !pJFIFDst || !pulJFIFSizeDst)
        return failed(jpgcode::kMsgWrongParameters);
    const uint64_t capacity = *pulJFIFSizeDst;
    const uint64_t size = ulJFIFSizeSrc;
    struct Free {
        void operator()(uint8_t *p) const { jpgHostFreeInternal(p); }
    };
    std::unique_ptr<uint8_t, Free> copy;
    const uint8_t *src = pJFIFSrc;
    // The destination may overlap the source: work from a copy then.
    if (pJFIFDst < pJFIFSrc + size && pJFIFSrc < pJFIFDst + capacity) {
        copy.reset(jpgAllocateRetry(size));
        if (!copy) {
            JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d, Allocate size: %lu\n", jpgcode::kMsgNoMemory,
                    ulJFIFSizeSrc);
            return jpgcode::kMsgNoMemory;
        }
        std::memcpy(copy.get(), pJFIFSrc, size);
        src = copy.get();
    }
    const uint64_t start = findStart(src, size);
    if (start == 0)
        return failed(jpgcode::kMsgDamagedHeader);
    // The new segment follows the first APP0 or APP14, else the SOI; the
    // first EXIF APP1 after that point is replaced.
    const Segment app = findSegment(src, start, size, kAPP0, kAPP14);
    const uint64_t insertAt = app.code < 0 ? start : app.end;
    uint64_t skipStart = insertAt, skipEnd = insertAt;
    uint8_t segment[kJpgExifSegmentMax];
    uint64_t segmentSize = 0;
    if (pEXIFImageInfo) {
        const Segment old = findSegment(src, insertAt, size, kAPP1, kAPP1);
        uint64_t tiffSize;
        bool bigEndian;
        if (old.code >= 0 && exifTiff(src, old, &tiffSize, &bigEndian)) {
            skipStart = old.start;
            skipEnd = old.end;
        }
        const int result = jpgWriteEXIFAPP1(pEXIFImageInfo, segment, &segmentSize);
        if (result < 1)
            return failed(result);
    }
    const uint64_t total = size - (skipEnd - skipStart) + segmentSize;
    if (total > capacity)
        return failed(jpgcode::kMsgWrongParameters);
    uint8_t *d = pJFIFDst;
    std::memmove(d, src, insertAt);
    d += insertAt;
    std::memcpy(d, segment, segmentSize);
    d += segmentSize;
    std::memmove(d, src + insertAt, skipStart - insertAt);
    d += skipStart - insertAt;
    std::memmove(d, src + skipEnd, size - skipEnd);
    *pulJFIFSizeDst = static_cast<unsigned long>(total);
    JPG_LOG(kJpgLogEntry, kSource, "Out: pulJFIFSizeDst[0]=%lu\n", *pulJFIFSizeDst);
    return jpgcode::kMsgSuccess;
}
