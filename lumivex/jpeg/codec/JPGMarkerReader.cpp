// JPGMarkerReader.cpp - the own codec's stream reader.
//
//   jpgReadJpegTag       next marker code
//   jpgReadJpegTagSize   next marker code and its segment length
//   jpgReadJFIFInfo      parses a stream into a JPGCODEC record
//
// Segments are walked by their length words; every field is read only
// when the segment's length covers it. Entropy-coded data are copied
// without byte stuffing into one node per restart interval, each node
// sized to its interval.
#include <cstring>

#include "frame/byte_order.h"
#include "JPGCodec.h"
#include "JPGHost.h"

namespace {
const char kSource[] = "JPGDecoder";

constexpr int kSOI = 0xD8, kEOI = 0xD9, kSOS = 0xDA, kDQT = 0xDB, kDNL = 0xDC, kDRI = 0xDD, kDHT = 0xC4, kAPP0 = 0xE0,
              kAPP1 = 0xE1, kAPP14 = 0xEE, kRST0 = 0xD0;

bool isRestart(int code) { return code >= kRST0 && code <= kRST0 + 7; }

// Markers that stand alone, without a length word.
bool hasNoSegment(int code) { return code == kSOI || code == kEOI || code == 0x01 || isRestart(code); }

int damagedHeader(const char *function, int line)
{
    jpgHostLog(kJpgLogError, "[%s:%d] %s Error!!Damaged Jpeg header data. MSGOut: %d\n", kSource, line, function,
               jpgcode::kMsgDamagedHeader);
    return jpgcode::kMsgDamagedHeader;
}
#define DAMAGED_HEADER() damagedHeader(__func__, __LINE__)

int unsupported(const char *function, int line, const char *what)
{
    jpgHostLog(kJpgLogError, "[%s:%d] %s Error!! %s MSGOut: %d\n", kSource, line, function, what,
               jpgcode::kMsgUnsupported);
    return jpgcode::kMsgUnsupported;
}
#define UNSUPPORTED(what) unsupported(__func__, __LINE__, what)

// The frame segment: geometry, sampling and quantisation slots.
int readFrame(JPGCODEC *r, int marker, const uint8_t *p, uint32_t length, bool libjpegHeader)
{
    if (length < 6)
        return DAMAGED_HEADER();
    if (marker != 0xC0 && !libjpegHeader) {
        JPG_LOG(kJpgLogError, kSource, "Error!! Zorvik JPEG only supports baseline Jpeg.\n");
        return jpgcode::kMsgUnsupported;
    }
    r->nSOFMarker = marker;
    r->nPrecision = p[0];
    r->nHeight = jpgGetWord(p + 1);
    r->nWidth = jpgGetWord(p + 3);
    r->nComponents = p[5];
    if (r->nPrecision != 8)
        return UNSUPPORTED("Sample precision other than 8 bits.");
    if (r->nComponents != 1 && r->nComponents != 3)
        return UNSUPPORTED("Component count.");
    if (length < 6u + 3u * r->nComponents)
        return DAMAGED_HEADER();
    for (int c = 0; c < r->nComponents; ++c) {
        const uint8_t *q = p + 6 + 3 * c;
        int h = q[1] >> 4, v = q[1] & 15;
        if (h < 1 || h > 2 || v < 1 || v > 2 || q[2] > 3)
            return UNSUPPORTED("Sampling or table slot.");
        // A single component is coded one block per MCU, whatever it declares.
        if (r->nComponents == 1)
            h = v = 1;
        r->cH[c] = static_cast<int8_t>(h);
        r->cV[c] = static_cast<int8_t>(v);
        r->cQuantSel[c] = q[2];
    }
    return jpgcode::kMsgSuccess;
}

int readHuffmanTables(JPGCODEC *r, const uint8_t *p, uint32_t length)
{
    uint32_t at = 0;
    while (at < length) {
        const int cls = p[at] >> 4, id = p[at] & 15;
        if (id > 3)
            return UNSUPPORTED("Huffman table id.");
        JPGHUFFTABLE *&slot = cls == 0 ? r->pDCTable[id] : r->pACTable[id];
        if (!slot) {
            slot = static_cast<JPGHUFFTABLE *>(jpgHostAllocateInternal(sizeof(JPGHUFFTABLE), true));
            if (!slot) {
                JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d, Allocate size: %d\n", jpgcode::kMsgNoMemory,
                        static_cast<int>(sizeof(JPGHUFFTABLE)));
                return jpgcode::kMsgNoMemory;
            }
        }
        std::memset(slot, 0, sizeof(*slot));
        if (length - at < 17)
            return DAMAGED_HEADER();
        std::memcpy(slot->bits, p + at + 1, 16);
        int count = 0;
        for (int i = 0; i < 16; ++i)
            count += slot->bits[i];
        at += 17;
        if (count > 256 || static_cast<uint32_t>(count) > length - at)
            return DAMAGED_HEADER();
        slot->count = count;
        std::memcpy(slot->values, p + at, count);
        at += count;
    }
    return jpgcode::kMsgSuccess;
}

int readQuantTables(JPGCODEC *r, const uint8_t *p, uint32_t length)
{
    if (length % 65 != 0)
        return DAMAGED_HEADER();
    for (uint32_t at = 0; at < length; at += 65) {
        if (p[at] >> 4)
            return UNSUPPORTED("Quantisation table precision.");
        const int id = p[at] & 15;
        if (id > 3)
            return UNSUPPORTED("Quantisation table id.");
        JPGQUANTTABLE *&slot = r->pQuantTable[id];
        if (!slot) {
            slot = static_cast<JPGQUANTTABLE *>(jpgHostAllocateInternal(sizeof(JPGQUANTTABLE), true));
            if (!slot) {
                JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d, Allocate size: %d\n", jpgcode::kMsgNoMemory,
                        static_cast<int>(sizeof(JPGQUANTTABLE)));
                return jpgcode::kMsgNoMemory;
            }
        }
        std::memset(slot, 0, sizeof(*slot));
        for (int k = 0; k < 64; ++k)
            slot->values[pZz2Org[k]] = p[at + 1 + k];
    }
    return jpgcode::kMsgSuccess;
}

void readDensity(JPGCODEC *r, const uint8_t *p, uint32_t length)
{
    r->nEncoderColorTransform = 0;
    if (length < 12)
        return;
    const int unit = p[7];
    const int x = jpgGetWord(p + 8), y = jpgGetWord(p + 10);
    if (unit == 0 || unit == 1) {
        r->nResolutionX = x;
        r->nResolutionY = y;
    } else if (unit == 2) {
        r->nResolutionX = static_cast<int32_t>(x * 2.54 + 0.5);
        r->nResolutionY = static_cast<int32_t>(y * 2.54 + 0.5);
    }
}

// EXIF resolution tags of the first directory. Offsets and counts that
// lie outside the segment are damaged header data.
int readExifResolution(JPGCODEC *r, const uint8_t *p, uint32_t length)
{
    static const uint8_t kExif[4] = {'E', 'x', 'i', 'f'};
    if (length < 6 || std::memcmp(p, kExif, 4) != 0 || p[4] != 0 || (p[5] != 0 && p[5] != 0xFF))
        return jpgcode::kMsgSuccess; // another APP1 (XMP and the like) is skipped
    const uint8_t *tiff = p + 6;
    const uint32_t size = length - 6;
    if (size < 8)
        return DAMAGED_HEADER();
    bool bigEndian;
    if (tiff[0] == 0x4D && tiff[1] == 0x4D && tiff[2] == 0x00 && tiff[3] == 0x2A)
        bigEndian = true;
    else if (tiff[0] == 0x49 && tiff[1] == 0x49 && tiff[2] == 0x2A && tiff[3] == 0x00)
        bigEndian = false;
    else
        return DAMAGED_HEADER();
    const uint64_t ifd = jpgGetTiffDWord(tiff + 4, bigEndian);
    if (ifd + 2 > size)
        return DAMAGED_HEADER();
    const uint32_t entries = jpgGetTiffWord(tiff + ifd, bigEndian);
    if (ifd + 2 + 12ull * entries > size)
        return DAMAGED_HEADER();
    for (uint32_t e = 0; e < entries; ++e) {
        const uint8_t *entry = tiff + ifd + 2 + 12 * e;
        const uint16_t tag = jpgGetTiffWord(entry, bigEndian);
        if (tag != 0x011A && tag != 0x011B)
            continue;
        const uint64_t offset = jpgGetTiffDWord(entry + 8, bigEndian);
        if (offset + 8 > size)
            return DAMAGED_HEADER();
        const uint32_t numerator = jpgGetTiffDWord(tiff + offset, bigEndian);
        const uint32_t denominator = jpgGetTiffDWord(tiff + offset + 4, bigEndian);
        const auto value = static_cast<int32_t>(denominator ? numerator / denominator : numerator);
        (tag == 0x011A ? r->nResolutionX : r->nResolutionY) = value;
    }
    return jpgcode::kMsgSuccess;
}

int readScanHeader(JPGCODEC *r, const uint8_t *p, uint32_t length)
{
    if (r->nSOFMarker == 0)
        return DAMAGED_HEADER();
    if (r->nSOFMarker != 0xC0) {
        JPG_LOG(kJpgLogError, kSource, "Error!! Zorvik JPEG only supports baseline Jpeg.\n");
        return jpgcode::kMsgUnsupported;
    }
    if (length < 1)
        return DAMAGED_HEADER();
    const int n = p[0];
    if (n != r->nComponents)
        return UNSUPPORTED("Scan component count.");
    if (length < 4u + 2u * n)
        return DAMAGED_HEADER();
    for (int c = 0; c < n; ++c) {
        const int dc = p[2 + 2 * c] >> 4, ac = p[2 + 2 * c] & 15;
        if (dc > 3 || ac > 3)
            return UNSUPPORTED("Huffman table slot.");
        r->cDCSel[c] = static_cast<uint8_t>(dc);
        r->cACSel[c] = static_cast<uint8_t>(ac);
    }
    const uint8_t *tail = p + 1 + 2 * n;
    if (tail[0] != 0 || tail[1] != 63 || tail[2] != 0)
        return UNSUPPORTED("Spectral selection.");
    return jpgcode::kMsgSuccess;
}

// End of one restart interval: the first marker from position on that is
// not a stuffed zero; other markers inside the data are kept as data.
// Returns the position of the marker (its first fill byte) or size.
uint64_t findIntervalEnd(const uint8_t *data, uint64_t position, uint64_t size, bool *foreign)
{
    while (position < size) {
        const void *hit = std::memchr(data + position, 0xFF, size - position);
        if (!hit)
            return size;
        uint64_t at = static_cast<const uint8_t *>(hit) - data;
        uint64_t code = at + 1;
        while (code < size && data[code] == 0xFF)
            ++code;
        if (code >= size)
            return at;
        const int marker = data[code];
        if (isRestart(marker) || marker == kEOI || marker == kDNL)
            return at;
        if (marker != 0)
            *foreign = true;
        position = code + 1;
    }
    return size;
}

// Bytes of data[at, end) once every zero that follows a 0xFF is dropped.
uint64_t unstuffedSize(const uint8_t *data, uint64_t at, uint64_t end)
{
    uint64_t dropped = 0;
    for (uint64_t i = at; i < end;) {
        const auto *ff = static_cast<const uint8_t *>(std::memchr(data + i, 0xFF, end - i));
        if (!ff)
            break;
        i = uint64_t(ff - data) + 1;
        if (i < end && data[i] == 0x00) {
            ++dropped;
            ++i;
        }
    }
    return end - at - dropped;
}

// A node over the stuffed bytes data[at, end) of the caller's stream.
JPGECS *inPlaceNode(JPGCODEC *r, const uint8_t *data, uint64_t at, uint64_t end)
{
    auto *node = static_cast<JPGECS *>(jpgHostAllocateInternal(sizeof(JPGECS), true));
    if (!node)
        return nullptr;
    node->data = const_cast<uint8_t *>(data + at); // read, never written
    node->inPlace = true;
    node->stuffedSize = static_cast<uint32_t>(end - at);
    node->size = static_cast<uint32_t>(unstuffedSize(data, at, end));
    ++r->nECSCount;
    return node;
}

// An unstuffed copy of data[at, end).
JPGECS *copiedNode(JPGCODEC *r, const uint8_t *data, uint64_t at, uint64_t end)
{
    JPGECS *node = jpgAllocateFirstECS(&r->nECSCount, static_cast<uint32_t>(end - at), 0);
    if (!node)
        return nullptr;
    // Runs up to each 0xFF are copied whole; a stuffed zero after it
    // is dropped.
    uint32_t used = 0;
    for (uint64_t i = at; i < end;) {
        const auto *ff = static_cast<const uint8_t *>(std::memchr(data + i, 0xFF, end - i));
        const uint64_t stop = ff ? uint64_t(ff - data) + 1 : end;
        std::memcpy(node->data + used, data + i, stop - i);
        used += static_cast<uint32_t>(stop - i);
        i = stop;
        if (ff && i < end && data[i] == 0x00)
            ++i;
    }
    // The bit reader looks up to eight bytes past the data: they
    // read as zeros.
    std::memset(node->data + used, 0, kJpgEcsSlack);
    node->size = used;
    return node;
}

// Takes the entropy-coded data that start at *position into nodes, one
// per restart interval (or only counts the intervals for a header-only
// parse). The position ends on the marker that ended the data (EOI or
// DNL) or at the data end.
int takeEntropyData(JPGCODEC *r, const uint8_t *data, uint64_t *position, uint64_t size, JpgStreamUse use)
{
    JPGECS *last = nullptr;
    uint64_t at = *position;
    int nextRestart = kRST0;
    for (;;) {
        bool foreign = false;
        const uint64_t end = findIntervalEnd(data, at, size, &foreign);
        if (foreign) {
            JPG_LOG(kJpgLogError, kSource, "Error!!Damaged Jpeg data\n");
            r->nDataDamaged = 1;
        }
        if (end > at) {
            if (end - at > UINT32_MAX - kJpgEcsSlack)
                return jpgcode::kMsgNoMemory;
            if (use == JpgStreamUse::HeaderOnly) {
                ++r->nECSCount;
            } else {
                JPGECS *node =
                    use == JpgStreamUse::InPlace ? inPlaceNode(r, data, at, end) : copiedNode(r, data, at, end);
                if (!node) {
                    JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d, Allocate ECS\n", jpgcode::kMsgNoMemory);
                    return jpgcode::kMsgNoMemory;
                }
                (last ? last->next : r->pECSFirst) = node;
                last = node;
            }
        }
        uint64_t marker = end;
        while (marker < size && data[marker] == 0xFF)
            ++marker;
        // The stream ends without its end-of-image marker. Whether the data
        // hold the whole image only the decoder can tell: it fails where an
        // MCU reaches past them, and an image whose last MCU ends them is a
        // whole image without the marker.
        if (marker >= size) {
            JPG_LOG(kJpgLogDetail, kSource, "Jpeg data end without EOI\n");
            *position = size;
            return jpgcode::kMsgSuccess;
        }
        const int code = data[marker];
        if (!isRestart(code)) {
            *position = end;
            return jpgcode::kMsgSuccess;
        }
        // Restart markers count 0..7 over and over: another one means an
        // interval lost or a marker made from data.
        if (code != nextRestart) {
            JPG_LOG(kJpgLogError, kSource, "Error!!Damaged Jpeg data. RST%d after %d intervals\n", code - kRST0,
                    r->nECSCount);
            r->nDataDamaged = 1;
        }
        nextRestart = kRST0 + (code - kRST0 + 1) % 8;
        at = marker + 1;
    }
}

// The frame's height when its header left it 0: the DNL segment that
// ends the first scan's data. A DNL anywhere else, or one for a frame
// that gave its height, is not read: the frame header's height is the
// image's, as for libjpeg, which ignores DNL segments.
int readLineCount(JPGCODEC *r, const uint8_t *data, uint64_t position, uint64_t size)
{
    if (r->nHeight != 0)
        return jpgcode::kMsgSuccess;
    if (jpgReadJpegTag(data, &position, size) != kDNL || size - position < 2)
        return DAMAGED_HEADER(); // no height anywhere
    const uint32_t length = jpgGetWord(data + position);
    if (length < 4 || position + length > size)
        return DAMAGED_HEADER();
    r->nHeight = jpgGetWord(data + position + 2);
    return jpgcode::kMsgSuccess;
}

int buildDecodingTables(JPGCODEC *r)
{
    for (int c = 0; c < r->nComponents; ++c) {
        if (r->cQuantSel[c] > 3 || !r->pQuantTable[r->cQuantSel[c]] || r->cDCSel[c] > 3 || !r->pDCTable[r->cDCSel[c]] ||
            r->cACSel[c] > 3 || !r->pACTable[r->cACSel[c]]) {
            JPG_LOG(kJpgLogError, kSource, "Error!!Table selected but not defined. MSGOut: %d\n",
                    jpgcode::kMsgDamagedHeader);
            return jpgcode::kMsgDamagedHeader;
        }
    }
    for (int i = 0; i < kJpgSlots; ++i) {
        int result = jpgcode::kMsgSuccess;
        if (r->pQuantTable[i])
            result = jpgBuildQuantTb(JpgQuantUse::Decoding, r->pQuantTable[i]);
        if (result >= 1 && r->pDCTable[i])
            result = jpgBuildHuffTb(r->pDCTable[i]);
        if (result >= 1 && r->pACTable[i])
            result = jpgBuildHuffTb(r->pACTable[i]);
        if (result < 1)
            return result;
    }
    return jpgcode::kMsgSuccess;
}
} // namespace

int jpgReadJpegTag(const uint8_t *data, uint64_t *position, uint64_t size)
{
    uint64_t at = *position;
    while (at < size) {
        if (data[at] != 0xFF) {
            ++at;
            continue;
        }
        while (at + 1 < size && data[at + 1] == 0xFF)
            ++at;
        if (at + 1 >= size)
            break;
        *position = at + 2;
        return data[at + 1];
    }
    *position = size;
    return -1;
}

int jpgReadJpegTagSize(const uint8_t *data, uint64_t *position, uint32_t *segmentSize, uint64_t size)
{
    if (!data || !position || !segmentSize || size == 0)
        return -1;
    const int code = jpgReadJpegTag(data, position, size);
    if (code < 0)
        return -1;
    if (code == kSOI || code == kEOI) {
        *segmentSize = 0;
        return code;
    }
    if (size - *position <= 2)
        return -1;
    *segmentSize = jpgGetWord(data + *position);
    return code;
}

/*!
 *  jpgReadJFIFInfo()
 *    Input:  record      a reset JPGCODEC
 *            data, size  one JPEG stream
 *            use         frame information only, or the entropy-coded
 *                        data copied or read in place
 *    Return: 1; -2 missing arguments; -4 a stream this codec cannot
 *            decode (not baseline, not 8-bit, not 1 or 3 components);
 *            -9 no memory; -302 damaged header data
 *    Notes:
 *      (1) Header-only parsing while the libjpeg path is in use accepts
 *          every frame type and skips the tables and the data (the data
 *          only when the frame gives its height).
 *      (2) Data that end before EOI are kept as far as they go; the
 *          decoder reports what is missing.
 *      (3) Tables that a component selects but the stream never defined,
 *          and Huffman tables that over-subscribe their code space, are
 *          damaged header data.
 *      (4) The image is the first frame and its first scan, whatever the
 *          use: every use gives the same geometry, and the decoder writes
 *          the lines reported here. A second frame header before that
 *          scan is damaged header data; segments after its data are not
 *          read. The height is the frame header's; only a frame that
 *          gives 0 takes it from the DNL segment right after the data.
 */
int jpgReadJFIFInfo(JPGCODEC *record, const uint8_t *data, uint64_t size, JpgStreamUse use)
{
    JPG_LOG(kJpgLogDetail, kSource, "In\n");
    if (!record || !data || size == 0) {
        JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    const bool headerOnly = use == JpgStreamUse::HeaderOnly;
    const bool libjpegHeader = headerOnly && jpgLibJPEGEnabled();
    JPGCODEC *r = record;
    uint64_t position = 0;
    bool frameSeen = false;
    for (;;) {
        const int code = jpgReadJpegTag(data, &position, size);
        if (code < 0) {
            JPG_LOG(kJpgLogError, kSource, "Error!!Damaged Jpeg data. MSGOut: %d\n", jpgcode::kMsgDamagedHeader);
            return jpgcode::kMsgDamagedHeader;
        }
        if (code == kEOI)
            break;
        if (hasNoSegment(code) || code == 0)
            continue;
        if (size - position < 2)
            return DAMAGED_HEADER();
        const uint32_t length = jpgGetWord(data + position);
        if (length < 2 || position + length > size)
            return DAMAGED_HEADER();
        const uint8_t *p = data + position + 2;
        const uint32_t n = length - 2;
        position += length;
        int result = jpgcode::kMsgSuccess;
        if (code >= 0xC0 && code <= 0xCF && code != kDHT && code != 0xC8 && code != 0xCC) {
            if (code > 0xC3 && !libjpegHeader)
                return UNSUPPORTED("Frame type.");
            // One frame per image: a second header before its scan leaves
            // the geometry in doubt, and libjpeg refuses it too.
            if (frameSeen)
                return DAMAGED_HEADER();
            frameSeen = true;
            result = readFrame(r, code, p, n, libjpegHeader);
        } else if (code == kDHT) {
            if (!libjpegHeader)
                result = readHuffmanTables(r, p, n);
        } else if (code == kDQT) {
            if (!libjpegHeader)
                result = readQuantTables(r, p, n);
        } else if (code == kDRI) {
            if (n < 2)
                return DAMAGED_HEADER();
            r->nDRI = jpgGetWord(p);
        } else if (code == kAPP0) {
            readDensity(r, p, n);
        } else if (code == kAPP1) {
            result = readExifResolution(r, p, n);
        } else if (code == kAPP14) {
            if (n >= 12)
                r->nEncoderColorTransform = jpgGetWord(p + 10) == 0 ? 1 : 0;
        } else if (code == kSOS) {
            // The first scan holds the whole baseline image: what follows
            // its data is not read, as libjpeg delivers the image before it
            // meets a later frame or scan. Only a frame without its height
            // needs the data walked for the DNL segment behind them.
            if (libjpegHeader && r->nHeight != 0)
                break;
            if (!libjpegHeader)
                result = readScanHeader(r, p, n);
            if (result >= 1)
                result = takeEntropyData(r, data, &position, size, use);
            if (result >= 1)
                result = readLineCount(r, data, position, size);
            if (result < 1)
                return result;
            break;
        }
        if (result < 1)
            return result;
    }

    if (r->nComponents < 1 || r->nPrecision < 8 || r->nWidth < 1 || r->nHeight < 1)
        return DAMAGED_HEADER();
    int maxH = 1, maxV = 1;
    for (int c = 0; c < r->nComponents; ++c) {
        if (r->cH[c] > maxH)
            maxH = r->cH[c];
        if (r->cV[c] > maxV)
            maxV = r->cV[c];
    }
    r->nMCUWidth = 8 * maxH;
    r->nMCUHeight = 8 * maxV;
    if (libjpegHeader)
        return jpgcode::kMsgSuccess;
    if (r->nECSCount < 1) {
        JPG_LOG(kJpgLogError, kSource, "Error!!Damaged Jpeg header data. No ECS data. MSGOut: %d\n",
                jpgcode::kMsgDamagedHeader);
        return jpgcode::kMsgDamagedHeader;
    }
    if (headerOnly)
        return jpgcode::kMsgSuccess;
    for (int c = 0; c < r->nComponents; ++c) {
        r->cHRepeat[c] = static_cast<int8_t>(maxH / r->cH[c]);
        r->cVRepeat[c] = static_cast<int8_t>(maxV / r->cV[c]);
    }
    const int result = buildDecodingTables(r);
    if (result >= 1)
        r->pECSNow = r->pECSFirst;
    JPG_LOG(kJpgLogDetail, kSource, "MSGOut: %d\n", result);
    return result;
}
