// JpegTables.cpp - the example tables of the JPEG standard, Annex K.
#include "manager/JpegTables.h"

#include "codec/JPGCodec.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zvlld {

namespace {

constexpr uint8_t kLuminanceQuant[64] = {
    16, 11,  10,  16, 24, 40, 51, 61, 12,  12,  14,  19,  26, 58, 60, 55,  14,  13,  16,  24, 40, 57,
    69, 56,  14,  17, 22, 29, 51, 87, 80,  62,  18,  22,  37, 56, 68, 109, 103, 77,  24,  35, 55, 64,
    81, 104, 113, 92, 49, 64, 78, 87, 103, 121, 120, 101, 72, 92, 95, 98,  112, 100, 103, 99,
};

constexpr uint8_t kChrominanceQuant[64] = {
    17, 18, 24, 47, 99, 99, 99, 99, 18, 21, 26, 66, 99, 99, 99, 99, 24, 26, 56, 99, 99, 99,
    99, 99, 47, 66, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
    99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99, 99,
};

// The Huffman tables come from the compiled-in JPEG codec, the one copy of
// the standard's tables in the driver.
JpegHuffmanTable ItemTable(const JPGHUFFTABLE &codec)
{
    JpegHuffmanTable t{};
    std::copy(std::begin(codec.bits), std::end(codec.bits), t.Bits);
    std::copy(codec.values, codec.values + codec.count, t.Values);
    return t;
}

ItemJpegTables Build()
{
    ItemJpegTables t{};
    std::memcpy(t.LuminanceQuant, kLuminanceQuant, 64);
    std::memcpy(t.ChrominanceQuant, kChrominanceQuant, 64);
    JPGHUFFTABLE dcLuminance{}, dcChrominance{}, acLuminance{}, acChrominance{};
    jpgInitBaselineDCTHuffmanTb(&dcLuminance, &dcChrominance, &acLuminance, &acChrominance);
    t.DcLuminance = ItemTable(dcLuminance);
    t.DcChrominance = ItemTable(dcChrominance);
    t.AcLuminance = ItemTable(acLuminance);
    t.AcChrominance = ItemTable(acChrominance);
    return t;
}

} // namespace

const ItemJpegTables &DefaultJpegTables()
{
    static const ItemJpegTables tables = Build();
    return tables;
}

} // namespace zvlld
