// JPGTables.cpp - quantisation and Huffman tables of the own codec.
//
//   pZz2Org, jpgAANScale          zig-zag order and AAN scale factors
//   jpgInitBaselineDCTQuantTb     quantisation tables from a quality value
//   jpgInitBaselineDCTHuffmanTb   the standard Huffman tables
//   jpgBuildQuantTb               decoder multipliers or encoder reciprocals
//   jpgBuildHuffTb                canonical codes and look-up forms
#include <algorithm>
#include <cstring>

#include "JPGCodec.h"
#include "JPGHost.h"
#include "JPGQuantBases.h"

namespace {
const char kSource[] = "JPGInfoSettings";

struct StandardHuffman {
    uint8_t bits[16];
    uint8_t count;
    uint8_t values[162];
};

constexpr StandardHuffman kDCLuminance = {
    {0, 1, 5, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0}, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr StandardHuffman kDCChrominance = {
    {0, 3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0}, 12, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}};
constexpr StandardHuffman kACLuminance = {
    {0, 2, 1, 3, 3, 2, 4, 3, 5, 5, 4, 4, 0, 0, 1, 0x7d},
    162,
    {0x01, 0x02, 0x03, 0x00, 0x04, 0x11, 0x05, 0x12, 0x21, 0x31, 0x41, 0x06, 0x13, 0x51, 0x61, 0x07, 0x22, 0x71,
     0x14, 0x32, 0x81, 0x91, 0xa1, 0x08, 0x23, 0x42, 0xb1, 0xc1, 0x15, 0x52, 0xd1, 0xf0, 0x24, 0x33, 0x62, 0x72,
     0x82, 0x09, 0x0a, 0x16, 0x17, 0x18, 0x19, 0x1a, 0x25, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x34, 0x35, 0x36, 0x37,
     0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59,
     0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a, 0x83,
     0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a, 0xa2, 0xa3,
     0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba, 0xc2, 0xc3,
     0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda, 0xe1, 0xe2,
     0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf1, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};
constexpr StandardHuffman kACChrominance = {
    {0, 2, 1, 2, 4, 4, 3, 4, 7, 5, 4, 4, 0, 1, 2, 0x77},
    162,
    {0x00, 0x01, 0x02, 0x03, 0x11, 0x04, 0x05, 0x21, 0x31, 0x06, 0x12, 0x41, 0x51, 0x07, 0x61, 0x71, 0x13, 0x22,
     0x32, 0x81, 0x08, 0x14, 0x42, 0x91, 0xa1, 0xb1, 0xc1, 0x09, 0x23, 0x33, 0x52, 0xf0, 0x15, 0x62, 0x72, 0xd1,
     0x0a, 0x16, 0x24, 0x34, 0xe1, 0x25, 0xf1, 0x17, 0x18, 0x19, 0x1a, 0x26, 0x27, 0x28, 0x29, 0x2a, 0x35, 0x36,
     0x37, 0x38, 0x39, 0x3a, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0x4a, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58,
     0x59, 0x5a, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0x6a, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7a,
     0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x8a, 0x92, 0x93, 0x94, 0x95, 0x96, 0x97, 0x98, 0x99, 0x9a,
     0xa2, 0xa3, 0xa4, 0xa5, 0xa6, 0xa7, 0xa8, 0xa9, 0xaa, 0xb2, 0xb3, 0xb4, 0xb5, 0xb6, 0xb7, 0xb8, 0xb9, 0xba,
     0xc2, 0xc3, 0xc4, 0xc5, 0xc6, 0xc7, 0xc8, 0xc9, 0xca, 0xd2, 0xd3, 0xd4, 0xd5, 0xd6, 0xd7, 0xd8, 0xd9, 0xda,
     0xe2, 0xe3, 0xe4, 0xe5, 0xe6, 0xe7, 0xe8, 0xe9, 0xea, 0xf2, 0xf3, 0xf4, 0xf5, 0xf6, 0xf7, 0xf8, 0xf9, 0xfa}};

// Scale of the quality curve; single precision, evaluated left to right.
float qualityScale(int quality)
{
    int p = quality + 1;
    if (p > 128)
        p = 128;
    const float q = static_cast<float>(quality);
    const float pf = static_cast<float>(p);
    if (p < 0)
        return pf;
    if (p <= 50) {
        float t = pf * 0.021f / 50.0f * 50.0f;
        return t * t;
    }
    if (p <= 75)
        return (q - 49.0f) * 0.045f / 25.0f * 32.0f + 1.0f;
    if (p <= 90)
        return (q - 74.0f) * 1.5f / 15.0f * 20.0f + 1.44f;
    return (pf - 90.0f) * 6.0f / 10.0f * 12.0f + 31.44f;
}

void fillQuantTable(JPGQUANTTABLE *table, const uint8_t *base, int quality)
{
    const float scale = qualityScale(quality);
    const float offset = scale > 1.0f ? static_cast<float>(static_cast<int>(scale) - 1) : 0.0f;
    const float inverse = 1.0f / scale;
    std::memset(table, 0, sizeof(*table));
    for (int i = 0; i < 64; ++i) {
        float product = (offset + static_cast<float>(base[i])) * inverse;
        // An infinite product (scale 0) ends at the upper limit below.
        int v = product >= 65536.0f ? 65536 : static_cast<int>(product);
        if (pZz2Org[i] <= 6)
            v = static_cast<int>(static_cast<float>(v) * 0.9f + 0.5f);
        else if (pZz2Org[i] <= 15)
            v = static_cast<int>(static_cast<float>(v) * 0.95f + 0.5f);
        if (v > 255)
            v = 255;
        if (v < 1)
            v = 1;
        table->values[i] = static_cast<uint8_t>(v);
    }
}

void fillHuffTable(JPGHUFFTABLE *table, const StandardHuffman &standard)
{
    std::memset(table, 0, sizeof(*table));
    std::memcpy(table->bits, standard.bits, 16);
    table->count = standard.count;
    std::memcpy(table->values, standard.values, standard.count);
    for (int j = 0; j < standard.count; ++j)
        table->index[table->values[j]] = static_cast<uint8_t>(j);
}

// Folded AC entries of the code at fast-table prefixes first.. (length
// bits): where the code and its value bits fit the prefix, the value
// (the size's bits, below 2^(size-1) negative) is taken from the prefix.
// Runs of 16 zeros and sizes above 10 stay on the general path.
void foldValueBits(JPGHUFFTABLE *table, uint32_t first, int length, int symbol)
{
    const int run = symbol >> 4, size = symbol & 15;
    const int free = kJpgFastBits - length;
    if (size == 0 && run != 15) {
        for (uint32_t k = 0; k < (1u << free); ++k)
            table->folded[first + k] = kJpgFoldedEnd | length;
        return;
    }
    if (size == 0 || size > 10 || size > free)
        return;
    for (uint32_t k = 0; k < (1u << free); ++k) {
        const auto bits = static_cast<int32_t>(k >> (free - size));
        const int32_t value = bits < (1 << (size - 1)) ? bits + 1 - (1 << size) : bits;
        table->folded[first + k] =
            static_cast<int32_t>(static_cast<uint32_t>(value) << 16) | run << 8 | (length + size);
    }
}
} // namespace

const uint8_t pZz2Org[64] = {0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
                             41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
                             30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

const int32_t jpgAANScale[64] = {
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520, 22725, 31521, 29692, 26722, 22725, 17855, 12299, 6270,
    21407, 29692, 27969, 25172, 21407, 16819, 11585, 5906, 19266, 26722, 25172, 22654, 19266, 15137, 10426, 5315,
    16384, 22725, 21407, 19266, 16384, 12873, 8867,  4520, 12873, 17855, 16819, 15137, 12873, 10114, 6967,  3552,
    8867,  12299, 11585, 10426, 8867,  6967,  4799,  2446, 4520,  6270,  5906,  5315,  4520,  3552,  2446,  1247};

/*!
 *  jpgInitBaselineDCTQuantTb()
 *    Input:  luminance, chrominance  table slots (either may be null)
 *            quality                 0..100
 *    Return: 1, or -2 when both slots are missing
 *    Notes:
 *      (1) The codec's own quality curve scales the standard tables;
 *          quality 50 gives a luminance DC value of 14.
 */
int jpgInitBaselineDCTQuantTb(JPGQUANTTABLE *luminance, JPGQUANTTABLE *chrominance, int quality)
{
    if (!luminance && !chrominance) {
        JPG_LOG(kJpgLogError, "JPGEncoder", "Error!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    if (luminance)
        fillQuantTable(luminance, kJpgBaseLuminance, quality);
    if (chrominance)
        fillQuantTable(chrominance, kJpgBaseChrominance, quality);
    return jpgcode::kMsgSuccess;
}

int jpgInitBaselineDCTHuffmanTb(JPGHUFFTABLE *dcLuminance, JPGHUFFTABLE *dcChrominance, JPGHUFFTABLE *acLuminance,
                                JPGHUFFTABLE *acChrominance)
{
    if ((!dcLuminance && !dcChrominance) || (!acLuminance && !acChrominance)) {
        JPG_LOG(kJpgLogError, "JPGEncoder", "Error!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    if (dcLuminance)
        fillHuffTable(dcLuminance, kDCLuminance);
    if (dcChrominance)
        fillHuffTable(dcChrominance, kDCChrominance);
    if (acLuminance)
        fillHuffTable(acLuminance, kACLuminance);
    if (acChrominance)
        fillHuffTable(acChrominance, kACChrominance);
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgBuildQuantTb()
 *    Input:  use    decoding or encoding
 *            table  with its values filled
 *    Return: 1, or -2 for a missing table
 *    Notes:
 *      (1) Decoding: the multipliers are the values (the accurate inverse
 *          transform takes the plain quantiser values).
 *      (2) Encoding: the AAN forward transform of the doubled samples
 *          gives each coefficient times 16 x AAN scale / 2^14, so it is
 *          divided by the product Q = value x AAN scale over 2^10. Without
 *          the doubling that divisor is a fraction (down to 0.61) for the
 *          small values of high qualities, which a whole divisor cannot
 *          express (a value of 1 at the scale 1247 rounded to 1, 64 % too
 *          large); the reciprocal form of the table (JPGQUANTTABLE) keeps
 *          16 significant bits of 1 / divisor, a relative error below
 *          2^-15.
 */
int jpgBuildQuantTb(JpgQuantUse use, JPGQUANTTABLE *table)
{
    if (!table) {
        JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    for (int i = 0; i < 64; ++i) {
        table->multipliers[i] = table->values[i];
        if (use == JpgQuantUse::Decoding)
            continue;
        // Q >= 1247 (value 1 or more), so the shift is at least 1.
        const uint64_t q = uint64_t{std::max<uint8_t>(table->values[i], 1)} * static_cast<uint32_t>(jpgAANScale[i]);
        int bits = 0;
        while ((uint64_t{1} << bits) < q)
            ++bits;
        const int shift = bits - 10;
        table->reciprocal[i] = static_cast<uint16_t>((uint64_t{1} << (25 + shift)) / q);
        table->half[i] = static_cast<uint16_t>(1u << (shift - 1));
        table->scale[i] = static_cast<uint16_t>(1u << (16 - shift));
        table->shift[i] = static_cast<uint16_t>(shift);
    }
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgBuildHuffTb()
 *    Input:  table with count, bits and values filled
 *    Return: 1; -302 when the code counts do not fit the code space;
 *            -2 for a missing table
 *    Notes:
 *      (1) Codes are assigned canonically: consecutive within a length,
 *          the first of a length is the last of the previous plus one,
 *          shifted by the length difference.
 *      (2) The lookahead gives the code index for each 8-bit prefix of a
 *          code of 8 bits or less; the decoder's fast table the length and
 *          symbol for each kJpgFastBits-bit prefix; longer codes are found
 *          through the largest code of each length.
 *      (3) The encoder's form gives each symbol the code of its code index
 *          (index, filled with the symbols).
 */
int jpgBuildHuffTb(JPGHUFFTABLE *table)
{
    if (!table) {
        JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    uint32_t code = 0;
    int j = 0;
    std::memset(table->lookahead, 0xFF, sizeof(table->lookahead));
    std::memset(table->fast, 0, sizeof(table->fast));
    std::memset(table->folded, 0, sizeof(table->folded));
    for (int length = 1; length <= 16; ++length) {
        const int n = table->bits[length - 1];
        if (n == 0) {
            table->maxCode[length] = -1;
        } else {
            if (j + n > table->count || code + n > (1u << length)) {
                JPG_LOG(kJpgLogError, kSource, "Error!!Over-subscribed Huffman table. MSGOut: %d\n",
                        jpgcode::kMsgDamagedHeader);
                return jpgcode::kMsgDamagedHeader;
            }
            table->valueOffset[length] = j - static_cast<int32_t>(code);
            for (int k = 0; k < n; ++k, ++j, ++code) {
                table->codes[j] = static_cast<uint16_t>(code);
                table->sizes[j] = static_cast<uint8_t>(length);
                if (length <= 8) {
                    const uint32_t first = code << (8 - length);
                    std::memset(table->lookahead + first, j, size_t{1} << (8 - length));
                    table->shortCount = j + 1;
                }
                if (length <= kJpgFastBits) {
                    const uint32_t first = code << (kJpgFastBits - length);
                    for (uint32_t k = 0; k < (1u << (kJpgFastBits - length)); ++k)
                        table->fast[first + k] = static_cast<uint16_t>(length << 8 | table->values[j]);
                    foldValueBits(table, first, length, table->values[j]);
                }
            }
            table->maxCode[length] = static_cast<int32_t>(code) - 1;
        }
        code <<= 1;
    }
    for (int symbol = 0; symbol < 256; ++symbol) {
        const int k = table->index[symbol];
        table->encoded[symbol] = uint32_t{table->codes[k]} << 8 | table->sizes[k];
    }
    return jpgcode::kMsgSuccess;
}
