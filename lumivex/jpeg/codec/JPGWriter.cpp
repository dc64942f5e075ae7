// JPGWriter.cpp - the own encoder's stream header and the EXIF segment.
//
//   jpgWriteJFIFHeader  markers, tables and headers up to the coded data
//   jpgWriteEXIFAPP1    APP1 with the Software and Artist texts
#include <cstring>

#include "frame/byte_order.h"
#include "JPGCodec.h"

namespace {
const char kComment[] = "Lumivex baseline JPEG codec";
static_assert(sizeof(kComment) - 1 <= 64, "kJpgHeaderBound holds a comment of up to 64 bytes");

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
 *  jpgWriteJFIFHeader()
 *    Input:  record  frame, sampling and tables of the encode
 *            buffer  room for kJpgHeaderBound bytes from *position
 *    Output: position  advanced past the scan header
 *    Return: 1; -2 no record, buffer or frame marker
 *    Notes:
 *      (1) The stream has one scan and no restart intervals; the coded
 *          data follow the scan header directly.
 */
int jpgWriteJFIFHeader(const JPGCODEC *record, uint8_t *buffer, uint64_t *position)
{
    if (!record || !buffer || !position || record->nSOFMarker == 0)
        return jpgcode::kMsgWrongParameters;
    Out o{buffer, *position};
    writeHeader(o, record);
    *position = o.at;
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
