// JPGWriter.cpp - the own encoder's stream writer and the EXIF segment.
//
//   jpgWriteJFIFInfo    markers, tables, headers, stuffed data, EOI
//   jpgWriteEXIFAPP1    APP1 with the Software and Artist texts
#include <cstring>

#include "frame/byte_order.h"
#include "JPGCodec.h"
#include "JPGHost.h"

namespace {
const char kSource[] = "JPGEncoder";
const char kComment[] = "Lumivex baseline JPEG codec";
// Everything ahead of the data fits in this: APP0, COM, four DQT, SOF,
// eight DHT of at most 256 symbols, DRI and SOS.
constexpr uint64_t kHeaderBound = 20 + 4 + sizeof(kComment) + 4 * 69 + 19 + 8 * (21 + 256) + 6 + 14;

struct Out {
    uint8_t *p;
    uint64_t at = 0;
    void byte(uint32_t v) { p[at++] = static_cast<uint8_t>(v); }
    void word(uint32_t v)
    {
        jpgPutWord(p + at, v);
        at += 2;
    }
    void bytes(const void *data, size_t n)
    {
        std::memcpy(p + at, data, n);
        at += n;
    }
    void marker(int code)
    {
        byte(0xFF);
        byte(code);
    }
};

uint64_t countFF(const uint8_t *data, uint64_t size)
{
    uint64_t n = 0;
    for (const uint8_t *p = data; (p = static_cast<const uint8_t *>(std::memchr(p, 0xFF, data + size - p))); ++p)
        ++n;
    return n;
}

void writeHeader(Out &o, const JPGCODEC *r)
{
    o.marker(0xD8);
    if (r->nEncoderColorTransform == 0) {
        o.marker(0xE0);
        o.word(16);
        o.bytes("JFIF", 5);
        o.byte(1);
        o.byte(0);
        o.byte(1); // dots per inch
        o.word(static_cast<uint32_t>(r->nResolutionX));
        o.word(static_cast<uint32_t>(r->nResolutionY));
        o.byte(0);
        o.byte(0);
    } else {
        // Components stored without colour transform.
        o.marker(0xEE);
        o.word(14);
        o.bytes("Adobe", 5);
        for (int i = 0; i < 7; ++i)
            o.byte(0);
    }
    o.marker(0xFE);
    o.word(sizeof(kComment) - 1 + 2);
    o.bytes(kComment, sizeof(kComment) - 1);
    for (int slot = 0; slot < kJpgSlots; ++slot) {
        if (!r->pQuantTable[slot])
            continue;
        o.marker(0xDB);
        o.word(67);
        o.byte(slot);
        for (int k = 0; k < 64; ++k)
            o.byte(r->pQuantTable[slot]->values[pZz2Org[k]]);
    }
    o.marker(r->nSOFMarker);
    o.word(8 + 3 * r->nComponents);
    o.byte(r->nPrecision);
    o.word(static_cast<uint32_t>(r->nHeight));
    o.word(static_cast<uint32_t>(r->nWidth));
    o.byte(r->nComponents);
    for (int c = 0; c < r->nComponents; ++c) {
        o.byte(c + 1);
        o.byte(r->cH[c] * 16 + r->cV[c]);
        o.byte(r->cQuantSel[c]);
    }
    for (int ac = 0; ac < 2; ++ac) {
        for (int slot = 0; slot < kJpgSlots; ++slot) {
            const JPGHUFFTABLE *t = ac ? r->pACTable[slot] : r->pDCTable[slot];
            if (!t)
                continue;
            o.marker(0xC4);
            o.word(t->count + 19);
            o.byte(ac ? 0x10 + slot : slot);
            o.bytes(t->bits, 16);
            o.bytes(t->values, t->count);
        }
    }
    if (r->nECSCount > 1 && r->nDRI > 0) {
        o.marker(0xDD);
        o.word(4);
        o.word(static_cast<uint32_t>(r->nDRI));
    }
    o.marker(0xDA);
    o.word(6 + 2 * r->nComponents);
    o.byte(r->nComponents);
    for (int c = 0; c < r->nComponents; ++c) {
        o.byte(c + 1);
        o.byte(r->cDCSel[c] * 16 + r->cACSel[c]);
    }
    o.byte(0);
    o.byte(63);
    o.byte(0);
}
} // namespace

/*!
 *  jpgWriteJFIFInfo()
 *    Input:  record  with its coded segments (closed nodes)
 *    Output: pJFIF, nJFIFSize of the record: the complete stream
 *    Return: 1; -2 no record or no frame marker; -6 no coded data;
 *            -9 no memory (the coded data stay)
 *    Notes:
 *      (1) The output is sized exactly from the nodes (their data, one
 *          stuffed zero per 0xFF, a restart marker between nodes), so the
 *          copy cannot pass its end.
 */
int jpgWriteJFIFInfo(JPGCODEC *record)
{
    if (!record || record->nSOFMarker == 0)
        return jpgcode::kMsgWrongParameters;
    if (record->nECSCount < 1 || !record->pECSFirst)
        return jpgcode::kMsgWrongSequence;
    jpgHostFreeInternal(record->pJFIF);
    record->pJFIF = nullptr;
    record->nJFIFSize = 0;
    uint64_t total = kHeaderBound + 2;
    int nodes = 0;
    for (const JPGECS *n = record->pECSFirst; n && nodes < record->nECSCount; n = n->next, ++nodes)
        if (n->data && n->size)
            total += n->size + countFF(n->data, n->size) + 2;
    uint8_t *out = total > UINT32_MAX ? nullptr : jpgAllocateRetry(total);
    if (!out) {
        JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d, Allocate ECS\n", jpgcode::kMsgNoMemory);
        return jpgcode::kMsgNoMemory;
    }
    Out o{out};
    writeHeader(o, record);
    int written = 0, index = 0;
    for (const JPGECS *n = record->pECSFirst; n && index < record->nECSCount; n = n->next, ++index) {
        if (index > 0 && (!n->data || !n->size))
            continue;
        if (written > 0)
            o.marker(0xD0 + (written - 1) % 8);
        // Runs up to each 0xFF are copied whole, the stuffed zero after it.
        const uint8_t *d = n->data;
        const uint8_t *const e = d + n->size;
        while (d < e) {
            const auto *ff = static_cast<const uint8_t *>(std::memchr(d, 0xFF, size_t(e - d)));
            const uint8_t *stop = ff ? ff + 1 : e;
            o.bytes(d, size_t(stop - d));
            if (ff)
                o.byte(0);
            d = stop;
        }
        ++written;
    }
    o.marker(0xD9);
    record->pJFIF = out;
    record->nJFIFSize = static_cast<uint32_t>(o.at);
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgWriteEXIFAPP1()
 *    Input:  texts     Software and Artist (empty texts are left out)
 *            buffer    room for kJpgExifSegmentMax bytes from *position
 *    Output: position  advanced past the segment
 *    Return: 1, or -2 for a missing argument
 *    Notes:
 *      (1) Big-endian TIFF with one directory. A text of 4 bytes or less
 *          (with its NUL) sits in the entry's value field; longer texts
 *          follow the directory. Texts are cut to 256 characters.
 */
int jpgWriteEXIFAPP1(const EXIFIMAGEINFO *texts, uint8_t *buffer, uint64_t *position)
{
    if (!texts || !buffer || !position)
        return jpgcode::kMsgWrongParameters;
    const char *values[2] = {texts->Software, texts->Artist};
    static constexpr uint16_t kTags[2] = {0x0131, 0x013B};
    uint32_t counts[2];
    int entries = 0;
    for (int i = 0; i < 2; ++i) {
        counts[i] = static_cast<uint32_t>(strnlen(values[i], 256));
        if (counts[i])
            ++counts[i], ++entries;
    }
    uint32_t dataOffset = 8 + 2 + 12 * entries + 4; // from the TIFF header
    uint32_t outside = 0;
    for (int i = 0; i < 2; ++i)
        if (counts[i] > 4)
            outside += counts[i];
    Out o{buffer, *position};
    o.marker(0xE1);
    o.word(2 + 6 + dataOffset + outside);
    o.bytes("Exif\0", 6);
    o.bytes("MM\0\x2A", 4);
    uint8_t dword[4];
    jpgPutDWord(dword, 8);
    o.bytes(dword, 4);
    o.word(entries);
    for (int i = 0; i < 2; ++i) {
        if (!counts[i])
            continue;
        o.word(kTags[i]);
        o.word(2); // ASCII
        jpgPutDWord(dword, counts[i]);
        o.bytes(dword, 4);
        if (counts[i] <= 4) {
            uint8_t inline_[4] = {0, 0, 0, 0};
            std::memcpy(inline_, values[i], counts[i] - 1);
            o.bytes(inline_, 4);
        } else {
            jpgPutDWord(dword, dataOffset);
            o.bytes(dword, 4);
            dataOffset += counts[i];
        }
    }
    jpgPutDWord(dword, 0);
    o.bytes(dword, 4);
    for (int i = 0; i < 2; ++i) {
        if (counts[i] <= 4)
            continue;
        o.bytes(values[i], counts[i] - 1);
        o.byte(0);
    }
    *position = o.at;
    return jpgcode::kMsgSuccess;
}
