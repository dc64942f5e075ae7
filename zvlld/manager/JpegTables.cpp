// JpegTables.cpp - the example tables of the JPEG standard, Annex K.
#include "manager/JpegTables.h"

#include "codec/JPGCodec.h"
#include "codec/JPGQuantBases.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace zvlld {

namespace {

// The tables come from the compiled-in JPEG codec, the one copy of the
// standard's tables in the driver.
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
    std::memcpy(t.LuminanceQuant, kJpgBaseLuminance, 64);
    std::memcpy(t.ChrominanceQuant, kJpgBaseChrominance, 64);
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
