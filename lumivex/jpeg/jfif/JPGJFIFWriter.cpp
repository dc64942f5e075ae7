// JPGJFIFWriter.cpp: the JFIF strip writer (see jfif/JFIFWriter.h).
#include "jfif/JFIFWriter.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "JPGHost.h"
#include "codec/JPGCodec.h"
#include "codec/JPGCodecCodes.h"
#include "frame/byte_order.h"
#include "jfif/JFIFScanData.h"

namespace {

constexpr const char *kSrc = "JPGInfoSettings";
constexpr int64_t kReserved = 1024;
constexpr int64_t kMiB = 1024 * 1024;
constexpr int64_t kMaxBuffer = INT32_MAX;
constexpr char kComment[] = "Lumivex JPEG strip writer";

bool validSampling(int32_t s) { return s == 0 || s == 0x10 || s == 0x20 || s == 0x30; }

// What the header of a complete strip holds, found by walking its segments
// by their lengths.
struct StripHeader {
    uint64_t sosEnd = 0;    // just past the SOS segment: the data start
    uint64_t dataEnd = 0;   // the marker ending the first scan's data (or the strip end)
    uint64_t imageEnd = 0;  // past the image's own segments after it: a DNL, later scans
    bool endsImage = false; // a DNL or later scans: no strip can continue it
    bool haveFrame = false;
    int32_t bits = 0;
    int32_t sampling = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t mcuWidth = 8;
    int32_t mcuHeight = 8;
    int32_t interval = 0;     // the strip's own restart interval
    int64_t heightField = -1; // offset in the strip
    int64_t driField = -1;
    bool colorTransform = false;
    std::vector<std::pair<uint64_t, uint64_t>> kept; // offset, length (marker included)
};

int parseStrip(const uint8_t *strip, uint64_t size, StripHeader *h)
{
    uint64_t pos = 2; // past SOI
    for (;;) {
        while (pos + 1 < size && strip[pos] == 0xFF && strip[pos + 1] == 0xFF)
            ++pos; // fill bytes
        if (pos + 4 > size || strip[pos] != 0xFF)
            return jpgcode::kMsgUnsupported;
        const uint8_t marker = strip[pos + 1];
        const uint64_t length = jpgGetWord(strip + pos + 2);
        if (length < 2 || pos + 2 + length > size)
            return jpgcode::kMsgUnsupported;
        const uint8_t *body = strip + pos + 4;
        const uint64_t bodySize = length - 2;
        bool keep = true;
        if (marker == 0xC0) {
            if (bodySize < 6)
                return jpgcode::kMsgUnsupported;
            const int components = body[5];
            if ((components != 1 && components != 3) || bodySize < 6 + 3 * static_cast<uint64_t>(components))
                return jpgcode::kMsgUnsupported;
            h->haveFrame = true;
            h->bits = body[0] * components;
            h->height = jpgGetWord(body + 1);
            h->width = jpgGetWord(body + 3);
            h->heightField = static_cast<int64_t>(pos + 5);
            h->sampling = 0;
            h->mcuWidth = h->mcuHeight = 8;
            if (components == 3) {
                switch (body[7]) {
                case 0x11: h->sampling = 0; break;
                case 0x21:
                    h->sampling = 0x10;
                    h->mcuWidth = 16;
                    break;
                case 0x12:
                    h->sampling = 0x20;
                    h->mcuHeight = 16;
                    break;
                case 0x22:
                    h->sampling = 0x30;
                    h->mcuWidth = h->mcuHeight = 16;
                    break;
                default: return jpgcode::kMsgUnsupported;
                }
            }
        } else if (marker == 0xDD) {
            if (bodySize < 2)
                return jpgcode::kMsgUnsupported;
            h->driField = static_cast<int64_t>(pos + 4);
            h->interval = jpgGetWord(body);
        } else if (marker == 0xE0 || marker == 0xE1 || marker == 0xFE || marker == 0xEE) {
            // Replaced by the writer's own segments; an APP1 of any kind (EXIF,
            // XMP) is simply left out.
            keep = false;
            if (marker == 0xEE)
                h->colorTransform = true;
        }
        if (keep)
            h->kept.emplace_back(pos, length + 2);
        pos += 2 + length;
        if (marker == 0xDA)
            break;
    }
    h->sosEnd = pos;
    // The strip ends with its image, at its EOI: bytes after it (padding,
    // an image appended) are not joined, even where they hold the bytes of
    // another EOI. What the image holds after its first scan's data stays
    // with it: the DNL segment that gives its height, the later scans of a
    // progressive image.
    const JFIFImageData image = jpgJFIFImageData(strip, pos, size);
    h->dataEnd = image.firstScanEnd;
    h->imageEnd = image.dataEnd;
    h->endsImage = image.dnlLines >= 0 || image.scans > 1;
    if (h->haveFrame && h->height == 0 && image.dnlLines > 0)
        h->height = image.dnlLines;
    return jpgcode::kMsgSuccess;
}

// A strip no other may follow: one that ends its image (a DNL segment
// fixes its height, later scans build on its whole), or one that is not
// whole MCU rows or does not end on a restart interval.
bool endsRagged(const StripHeader &h)
{
    if (h.endsImage)
        return true;
    if (!h.haveFrame)
        return false;
    if (h.height % h.mcuHeight != 0)
        return true;
    const int64_t mcus = int64_t{(h.width + h.mcuWidth - 1) / h.mcuWidth} * (h.height / h.mcuHeight);
    return h.interval > 0 && mcus % h.interval != 0;
}

// The kept header with the frame height blanked: later strips must match.
std::vector<uint8_t> signatureOf(const uint8_t *strip, const StripHeader &h)
{
    std::vector<uint8_t> sig;
    for (const auto &[offset, length] : h.kept)
        sig.insert(sig.end(), strip + offset, strip + offset + length);
    if (h.heightField >= 0) {
        // Position of the height inside the signature.
        uint64_t at = 0;
        for (const auto &[offset, length] : h.kept) {
            if (static_cast<uint64_t>(h.heightField) >= offset &&
                static_cast<uint64_t>(h.heightField) < offset + length) {
                at += static_cast<uint64_t>(h.heightField) - offset;
                sig[at] = sig[at + 1] = 0;
                break;
            }
            at += length;
        }
    }
    return sig;
}

int ensureRoom(JFIF *r, int64_t more)
{
    const int64_t needed = static_cast<int64_t>(r->nJFIFSize) + more + 4; // + a marker and EOI
    if (needed < r->nJFIFMemSize)
        return jpgcode::kMsgSuccess;
    if (r->pJFIFMem == nullptr)
        return jpgcode::kMsgWrongSequence; // a caller's buffer does not grow
    const int64_t capacity = std::max<int64_t>(static_cast<int64_t>(r->nJFIFMemSize) + more + 2 * kMiB, needed + 1);
    if (capacity > kMaxBuffer)
        return jpgcode::kMsgNoMemory;
    auto *fresh = static_cast<uint8_t *>(jpgHostAllocateInternal(static_cast<uint64_t>(capacity), false));
    if (fresh == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %d", jpgcode::kMsgNoMemory,
                static_cast<int>(capacity));
        return jpgcode::kMsgNoMemory;
    }
    std::memcpy(fresh, r->pJFIFMem, static_cast<size_t>(r->nJFIFSize));
    jpgHostFreeInternal(r->pJFIFMem);
    r->pJFIFMem = fresh;
    r->pJFIF = fresh;
    r->nJFIFMemSize = static_cast<int32_t>(capacity);
    return jpgcode::kMsgSuccess;
}

void appendBytes(JFIF *r, const uint8_t *bytes, uint64_t n)
{
    std::memcpy(r->pJFIF + r->nJFIFSize, bytes, n);
    r->nJFIFSize += static_cast<int32_t>(n);
}

// Appends entropy-coded data, numbering the restart markers in them on
// from those already written.
void appendData(JFIF *r, const uint8_t *data, uint64_t n)
{
    uint8_t *out = r->pJFIF + r->nJFIFSize;
    std::memcpy(out, data, n);
    // Markers are rare in entropy-coded data: the scan jumps from one 0xFF
    // to the next.
    if (r->nDRI != 0 && n > 1)
        for (uint8_t *p = out, *const last = out + n - 1;
             (p = static_cast<uint8_t *>(std::memchr(p, 0xFF, static_cast<size_t>(last - p)))) != nullptr;) {
            if (p[1] >= 0xD0 && p[1] <= 0xD7) {
                p[1] = static_cast<uint8_t>(0xD0 + (r->nRSTNext++ & 7));
                p += 2;
            } else {
                ++p;
            }
            if (p >= last)
                break;
        }
    r->nJFIFSize += static_cast<int32_t>(n);
}

// Turns the EOI that ends the data so far into the joining restart marker
// (or drops it when strips join without markers).
void openEnd(JFIF *r)
{
    if (r->nJFIFSize < kReserved + 2)
        return;
    uint8_t *end = r->pJFIF + r->nJFIFSize - 2;
    if (end[0] != 0xFF || end[1] != 0xD9)
        return;
    if (r->nRSTCount > 0 && r->nDRI != 0)
        end[1] = static_cast<uint8_t>(0xD0 + (r->nRSTNext++ & 7));
    else
        r->nJFIFSize -= 2;
}

void closeEnd(JFIF *r)
{
    const uint8_t *end = r->pJFIF + r->nJFIFSize - 2;
    if (r->nJFIFSize < kReserved + 2 || end[0] != 0xFF || end[1] != 0xD9) {
        static constexpr uint8_t kEOI[2] = {0xFF, 0xD9};
        appendBytes(r, kEOI, 2);
    }
    if (r->nDRI != 0)
        ++r->nRSTCount;
}

// Header writing goes backwards from `at` towards the buffer start.
struct BackWriter {
    uint8_t *base;
    int64_t at;
    void put(const uint8_t *bytes, int64_t n)
    {
        at -= n;
        std::memcpy(base + at, bytes, static_cast<size_t>(n));
    }
    void put(std::initializer_list<uint8_t> bytes)
    {
        std::vector<uint8_t> v(bytes);
        put(v.data(), static_cast<int64_t>(v.size()));
    }
};

void putWord(std::vector<uint8_t> &v, uint32_t w)
{
    v.push_back(static_cast<uint8_t>(w >> 8));
    v.push_back(static_cast<uint8_t>(w));
}

void putFront(JFIF *r, BackWriter &w)
{
    std::vector<uint8_t> com{0xFF, 0xFE};
    putWord(com, static_cast<uint32_t>(sizeof(kComment) - 1 + 2));
    com.insert(com.end(), kComment, kComment + sizeof(kComment) - 1);
    w.put(com.data(), static_cast<int64_t>(com.size()));
    if (r->nEncoderColorTransform == 1) {
        w.put({0xFF, 0xEE, 0x00, 0x0E, 'A', 'd', 'o', 'b', 'e', 0, 0, 0, 0, 0, 0, 0});
    } else {
        std::vector<uint8_t> app0{0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0, 1, 0, 1};
        putWord(app0, static_cast<uint32_t>(r->nResolutionX));
        putWord(app0, static_cast<uint32_t>(r->nResolutionY));
        app0.push_back(0);
        app0.push_back(0);
        w.put(app0.data(), static_cast<int64_t>(app0.size()));
    }
    w.put({0xFF, 0xD8});
}

// The interval for a join of several strips; a negative nDRI asks for it.
int recomputeDRI(JFIF *r)
{
    if (r->nHeightStrip <= 0)
        return jpgcode::kMsgSuccess;
    int32_t dri = 0;
    const int msg = jpgJFIFGetDRI(r->nSampling, r->nBitPerPixel, r->nWidth, r->nHeightStrip, &dri);
    if (msg > 0 && dri > 0)
        r->nDRI = dri;
    if (msg < 0 && r->nDRI < 0)
        return msg;
    return jpgcode::kMsgSuccess;
}

void finishPlacement(JFIF *r, int64_t start)
{
    const int64_t total = r->nJFIFSize - start;
    if (r->pJFIFMem != nullptr) {
        r->pJFIF += start;
    } else {
        std::memmove(r->pJFIF, r->pJFIF + start, static_cast<size_t>(total));
    }
    r->nJFIFSize = static_cast<int32_t>(total);
}

// The restart interval segment of the joined stream, its interval
// recomputed first.
int putDRI(JFIF *r, BackWriter &w)
{
    const int msg = recomputeDRI(r);
    if (msg < 0)
        return msg;
    std::vector<uint8_t> dri{0xFF, 0xDD, 0x00, 0x04};
    putWord(dri, static_cast<uint32_t>(r->nDRI));
    w.put(dri.data(), static_cast<int64_t>(dri.size()));
    return jpgcode::kMsgSuccess;
}

int completeWithHeader(JFIF *r)
{
    if (r->nJFIFSize < kReserved)
        return jpgcode::kMsgWrongSequence;
    if (r->nHeight > 0 && r->nHeightPos > 0)
        jpgPutWord(r->pJFIF + r->nHeightPos, static_cast<uint32_t>(r->nHeight));
    // A frame that leaves its height to a DNL segment that is missing, cut
    // short or says 0, with no height from the caller either, is an image
    // of no lines: no stream is made of it.
    if (r->nHeightPos > 0 && jpgGetWord(r->pJFIF + r->nHeightPos) == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!The image has no lines: frame height 0 and no DNL height.");
        return jpgcode::kMsgUnsupported;
    }
    BackWriter w{r->pJFIF, kReserved};
    if (r->nDRI != 0 && r->nRSTCount > 1) {
        if (r->nDRINumPos <= 0) {
            const int msg = putDRI(r, w);
            if (msg < 0)
                return msg;
        } else if (jpgGetWord(r->pJFIF + r->nDRINumPos) == 0) {
            const int msg = recomputeDRI(r);
            if (msg < 0)
                return msg;
            jpgPutWord(r->pJFIF + r->nDRINumPos, static_cast<uint32_t>(r->nDRI));
        }
    }
    putFront(r, w);
    finishPlacement(r, w.at);
    return jpgcode::kMsgSuccess;
}

int completeBare(JFIF *r)
{
    if (r->nJFIFSize < kReserved)
        return jpgcode::kMsgWrongSequence;
    if (r->pLumaTable == nullptr)
        return jpgcode::kMsgWrongParameters;
    const bool colour = r->nBitPerPixel == 24;
    BackWriter w{r->pJFIF, kReserved};
    if (colour)
        w.put({0xFF, 0xDA, 0x00, 0x0C, 0x03, 0x01, 0x00, 0x02, 0x11, 0x03, 0x11, 0x00, 0x3F, 0x00});
    else
        w.put({0xFF, 0xDA, 0x00, 0x08, 0x01, 0x01, 0x00, 0x00, 0x3F, 0x00});
    if (r->nDRI != 0) {
        const int msg = putDRI(r, w);
        if (msg < 0)
            return msg;
    }
    // The Huffman tables of the standard's Annex K, luminance pair first.
    JPGHUFFTABLE dcL{}, dcC{}, acL{}, acC{};
    jpgInitBaselineDCTHuffmanTb(&dcL, &dcC, &acL, &acC);
    std::vector<uint8_t> dht;
    const JPGHUFFTABLE *tables[4] = {&dcL, &acL, &dcC, &acC};
    const uint8_t classes[4] = {0x00, 0x10, 0x01, 0x11};
    for (int k = 0; k < (colour ? 4 : 2); ++k) {
        dht.push_back(0xFF);
        dht.push_back(0xC4);
        putWord(dht, static_cast<uint32_t>(2 + 1 + 16 + tables[k]->count));
        dht.push_back(classes[k]);
        dht.insert(dht.end(), tables[k]->bits, tables[k]->bits + 16);
        dht.insert(dht.end(), tables[k]->values, tables[k]->values + tables[k]->count);
    }
    w.put(dht.data(), static_cast<int64_t>(dht.size()));
    std::vector<uint8_t> sof{0xFF, 0xC0};
    putWord(sof, colour ? 0x11 : 0x0B);
    sof.push_back(0x08);
    putWord(sof, static_cast<uint32_t>(r->nHeight));
    putWord(sof, static_cast<uint32_t>(r->nWidth));
    if (colour) {
        const uint8_t s = r->nSampling == 0x10   ? 0x21
                          : r->nSampling == 0x20 ? 0x12
                          : r->nSampling == 0x30 ? 0x22
                                                 : 0x11;
        sof.insert(sof.end(), {0x03, 0x01, s, 0x00, 0x02, 0x11, 0x01, 0x03, 0x11, 0x01});
    } else {
        sof.insert(sof.end(), {0x01, 0x01, 0x11, 0x00});
    }
    w.put(sof.data(), static_cast<int64_t>(sof.size()));
    auto dqt = [&](const uint8_t *table, uint8_t id) {
        std::vector<uint8_t> seg{0xFF, 0xDB, 0x00, 0x43, id};
        for (int k = 0; k < 64; ++k)
            seg.push_back(r->nIsZigzagSorted == 1 ? table[k] : table[pZz2Org[k]]);
        w.put(seg.data(), static_cast<int64_t>(seg.size()));
    };
    dqt(r->pLumaTable, 0);
    if (colour && r->pChromaTable != nullptr)
        dqt(r->pChromaTable, 1);
    putFront(r, w);
    finishPlacement(r, w.at);
    return jpgcode::kMsgSuccess;
}

int writeStrip(JFIF *r, const uint8_t *strip, int64_t size, int32_t finish)
{
    if (r == nullptr || finish < 0 || size < 0 || (size > 0 && strip == nullptr) || r->nWidth < 1 ||
        r->nWidth > 65535 || r->nHeight < 0 || r->nHeight > 65535 || r->nDRI < -1 || r->nDRI > 65535 ||
        (r->nBitPerPixel != 8 && r->nBitPerPixel != 24) || !validSampling(r->nSampling))
        return jpgcode::kMsgWrongParameters;
    if (r->pJFIFMem == nullptr && r->pJFIF == nullptr) {
        int64_t capacity = 0;
        if (size < 1) {
            capacity = 6 * kMiB + size;
        } else {
            const int64_t rows = (r->nHeight >= 32 && r->nHeight <= 65535) ? (r->nHeight + 7) / 8 : 256;
            capacity = size * (rows * ((r->nWidth + 7) / 8) / 135000 + 1) + 2 * kMiB;
            capacity = std::max<int64_t>(capacity, 4 * kMiB);
        }
        if (capacity > kMaxBuffer)
            return jpgcode::kMsgNoMemory;
        r->pJFIFMem = static_cast<uint8_t *>(jpgHostAllocateInternal(static_cast<uint64_t>(capacity), false));
        if (r->pJFIFMem == nullptr) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %d", jpgcode::kMsgNoMemory,
                    static_cast<int>(capacity));
            return jpgcode::kMsgNoMemory;
        }
        r->pJFIF = r->pJFIFMem;
        r->nJFIFMemSize = static_cast<int32_t>(capacity);
    }
    if (size > 0) {
        const bool complete = size >= 3 && strip[0] == 0xFF && strip[1] == 0xD8 && strip[2] == 0xFF;
        StripHeader h;
        if (complete) {
            const int msg = parseStrip(strip, static_cast<uint64_t>(size), &h);
            if (msg < 0)
                return msg;
        }
        if (r->nJFIFSize == 0) {
            if (r->nJFIFMemSize <= kReserved)
                return jpgcode::kMsgWrongSequence;
            JPG_LOG(kJpgLogDetail, kSrc, "Reset pJFIF->pJFIF buffer...");
            std::memset(r->pJFIF, 0, kReserved);
            r->nJFIFSize = static_cast<int32_t>(kReserved);
            if (complete) {
                r->nHasHeader = 1;
                if (h.haveFrame) {
                    r->nBitPerPixel = h.bits;
                    r->nSampling = h.sampling;
                    r->nWidth = h.width;
                    r->nHeightStrip = h.height;
                    if (r->nDRI == 0)
                        r->nHeight = h.height;
                    r->nLastStripRagged = endsRagged(h);
                }
                if (h.colorTransform)
                    r->nEncoderColorTransform = 1;
                const std::vector<uint8_t> sig = signatureOf(strip, h);
                r->pHeaderSignature =
                    static_cast<uint8_t *>(jpgHostAllocateInternal(std::max<size_t>(sig.size(), 1), false));
                if (r->pHeaderSignature == nullptr)
                    return jpgcode::kMsgNoMemory;
                std::memcpy(r->pHeaderSignature, sig.data(), sig.size());
                r->nHeaderSignatureSize = static_cast<int32_t>(sig.size());
                int msg = ensureRoom(r, size);
                if (msg < 0)
                    return msg;
                JPG_LOG(kJpgLogDetail, kSrc, "Copy Jpeg data into output JFIF buffer...");
                for (const auto &[offset, length] : h.kept) {
                    if (static_cast<int64_t>(offset) == h.heightField - 5)
                        r->nHeightPos = r->nJFIFSize + 5;
                    if (static_cast<int64_t>(offset) == h.driField - 4)
                        r->nDRINumPos = r->nJFIFSize + 4;
                    appendBytes(r, strip + offset, length);
                }
                // A frame header that leaves its height to the DNL segment
                // gets it: every decoder then reads the image's lines.
                if (r->nHeightPos > 0 && h.height > 0)
                    jpgPutWord(r->pJFIF + r->nHeightPos, static_cast<uint32_t>(h.height));
                appendData(r, strip + h.sosEnd, h.dataEnd - h.sosEnd);
                // The image's segments after its first scan go as they are:
                // a later scan numbers its restart markers from RST0 again.
                appendBytes(r, strip + h.dataEnd, h.imageEnd - h.dataEnd);
                closeEnd(r);
            } else {
                int msg = ensureRoom(r, size);
                if (msg < 0)
                    return msg;
                JPG_LOG(kJpgLogDetail, kSrc, "Copy Jpeg data into output JFIF buffer...");
                appendData(r, strip, static_cast<uint64_t>(size));
                closeEnd(r);
            }
        } else {
            const uint8_t *data = strip;
            uint64_t dataSize = static_cast<uint64_t>(size);
            if (complete) {
                // Joining needs restart markers, and the strip must continue the
                // first one: same frame (but its height), tables and interval,
                // after a strip of whole MCU rows.
                if (r->nLastStripRagged || h.endsImage)
                    return jpgcode::kMsgUnsupported;
                if (r->nDRI == 0)
                    return jpgcode::kMsgWrongSequence;
                if (r->nHasHeader == 1) {
                    const std::vector<uint8_t> sig = signatureOf(strip, h);
                    if (static_cast<int32_t>(sig.size()) != r->nHeaderSignatureSize ||
                        std::memcmp(sig.data(), r->pHeaderSignature, sig.size()) != 0)
                        return jpgcode::kMsgUnsupported;
                }
                r->nLastStripRagged = endsRagged(h);
                data = strip + h.sosEnd;
                dataSize = h.dataEnd - h.sosEnd;
            } else if (r->nLastStripRagged) {
                return jpgcode::kMsgUnsupported;
            }
            int msg = ensureRoom(r, static_cast<int64_t>(dataSize));
            if (msg < 0)
                return msg;
            JPG_LOG(kJpgLogDetail, kSrc, "Copy Jpeg data into output JFIF buffer...");
            openEnd(r);
            appendData(r, data, dataSize);
            closeEnd(r);
        }
    }
    if (finish == 0)
        return jpgcode::kMsgSuccess;
    JPG_LOG(kJpgLogDetail, kSrc, "Write JFIF header...");
    return r->nHasHeader == 1 ? completeWithHeader(r) : completeBare(r);
}

} // namespace

int jpgJFIFWrite(JFIF *pJFIF, const uint8_t *pStrip, int64_t lStripSize, int32_t nFinish)
{
    const int msg = writeStrip(pJFIF, pStrip, lStripSize, nFinish);
    if (msg == jpgcode::kMsgWrongParameters)
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong parameters.");
    if (msg == jpgcode::kMsgWrongSequence)
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong calling sequence.");
    JPG_LOG(kJpgLogEntry, kSrc, "Out: Msg=%d", msg);
    return msg;
}

int jpgJFIFGetDRI(int32_t nSampling, int32_t nBitPerPixel, int32_t nWidth, int32_t nHeightStrip, int32_t *pnDRI)
{
    int msg = jpgcode::kMsgSuccess;
    if (nBitPerPixel == 1) {
        msg = jpgcode::kMsgUnsupported;
    } else if ((nBitPerPixel != 8 && nBitPerPixel != 24) || nWidth <= 0 || nHeightStrip <= 0 || pnDRI == nullptr ||
               nHeightStrip % 16 != 0 || !validSampling(nSampling)) {
        msg = jpgcode::kMsgWrongParameters;
    } else {
        const int64_t w8 = (nWidth + 7) / 8, w16 = (nWidth + 15) / 16;
        const int64_t h8 = (nHeightStrip + 7) / 8, h16 = (nHeightStrip + 15) / 16;
        int64_t count = w8 * h8;
        if (nBitPerPixel == 24) {
            if (nSampling == 0x10)
                count = w16 * h8;
            if (nSampling == 0x20)
                count = w8 * h16;
            if (nSampling == 0x30)
                count = w16 * h16;
        }
        *pnDRI = static_cast<int32_t>(count);
        if (count >= 65536)
            msg = jpgcode::kMsgWrongParameters;
    }
    if (msg == jpgcode::kMsgWrongParameters)
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong parameters.");
    JPG_LOG(kJpgLogEntry, kSrc, "Out: Msg=%d", msg);
    return msg;
}

void jpgJFIFFree(JFIF *pJFIF)
{
    if (pJFIF == nullptr)
        return;
    jpgHostFreeInternal(pJFIF->pJFIFMem);
    jpgHostFreeInternal(pJFIF->pHeaderSignature);
    std::memset(pJFIF, 0, sizeof(*pJFIF));
}
