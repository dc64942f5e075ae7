// JpegTables.h - the JPEG tables an item starts with: the example tables of
// the JPEG standard (ITU-T T.81 Annex K).
//
// Layout (1216 bytes): luminance and chrominance quantisation tables in
// natural order (64 bytes each), then the DC luminance, DC chrominance, AC
// luminance and AC chrominance Huffman tables, each 16 code counts and 256
// value bytes (values beyond the table's own padded with zeros).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvlld {

#pragma pack(push, 1)
struct JpegHuffmanTable {
    uint8_t Bits[16];
    uint8_t Values[256];
};

struct ItemJpegTables {
    uint8_t LuminanceQuant[64];
    uint8_t ChrominanceQuant[64];
    JpegHuffmanTable DcLuminance;
    JpegHuffmanTable DcChrominance;
    JpegHuffmanTable AcLuminance;
    JpegHuffmanTable AcChrominance;
};
#pragma pack(pop)

static_assert(sizeof(ItemJpegTables) == 1216);
static_assert(offsetof(ItemJpegTables, DcLuminance) == 128);

// The Annex K example tables in the layout above.
const ItemJpegTables &DefaultJpegTables();

} // namespace zvlld
