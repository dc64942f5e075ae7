// WindowDataSet.h - the set-window record sent to the device before a scan.
//
// 96 bytes, every multi-byte number big-endian. The fields are byte arrays
// so they are only ever written through the byte-order helpers.
#pragma once

#include "zvlld/zvrecords.h"

#include <cstddef>
#include <cstdint>

namespace zvlld {

#pragma pack(push, 1)
struct ZV_WindowDataSet_VER2 {
    uint8_t CtrlID[2];   // low 16 bits of the driver's control ID
    uint8_t Version;     // 2
    uint8_t Length[2];   // 96
    uint8_t BaseUnit[2]; // 300: positions and sizes in 1/300 inch
    uint8_t Left[4];
    uint8_t Top[4];
    uint8_t Width[4];
    uint8_t Length_[4];
    uint8_t XRes[2];
    uint8_t YRes[2];
    uint8_t PixelNum[4];
    uint8_t LineNum[4];
    uint8_t BytesPerLine[4];
    uint8_t ImageModeBits[4];
    uint8_t ScanMethod[2];
    uint8_t CompressionCode;
    uint8_t CompressionVariant;
    uint8_t JpegQuality;
    uint8_t Reserved48[2];
    uint8_t Contrast;   // + 128
    uint8_t Brightness; // + 128
    uint8_t DitherIndex;
    uint8_t Highlight;
    uint8_t Shadow;
    uint8_t ToneFlags; // speed, colour filter, invert
    uint8_t Threshold;
    uint8_t PageCount[2];
    uint8_t BackgroundLines;
    uint8_t FeedLengthDelta[2];
    uint8_t FeederFlags[3];
    uint8_t ThinPaper;
    uint8_t ShowSelectionsLCD[2];
    uint8_t UltrasonicSensitivity;
    uint8_t Reserved69;
    uint8_t DynamicThreshold;
    uint8_t Reserved71[25];
};
#pragma pack(pop)

inline constexpr std::size_t kWindowDataSetSize = 96;
static_assert(sizeof(ZV_WindowDataSet_VER2) == kWindowDataSetSize);
static_assert(offsetof(ZV_WindowDataSet_VER2, Version) == 2);
static_assert(offsetof(ZV_WindowDataSet_VER2, BaseUnit) == 5);
static_assert(offsetof(ZV_WindowDataSet_VER2, Left) == 7);
static_assert(offsetof(ZV_WindowDataSet_VER2, Top) == 11);
static_assert(offsetof(ZV_WindowDataSet_VER2, Width) == 15);
static_assert(offsetof(ZV_WindowDataSet_VER2, Length_) == 19);
static_assert(offsetof(ZV_WindowDataSet_VER2, XRes) == 23);
static_assert(offsetof(ZV_WindowDataSet_VER2, YRes) == 25);
static_assert(offsetof(ZV_WindowDataSet_VER2, PixelNum) == 27);
static_assert(offsetof(ZV_WindowDataSet_VER2, LineNum) == 31);
static_assert(offsetof(ZV_WindowDataSet_VER2, BytesPerLine) == 35);
static_assert(offsetof(ZV_WindowDataSet_VER2, ImageModeBits) == 39);
static_assert(offsetof(ZV_WindowDataSet_VER2, ScanMethod) == 43);
static_assert(offsetof(ZV_WindowDataSet_VER2, CompressionCode) == 45);
static_assert(offsetof(ZV_WindowDataSet_VER2, CompressionVariant) == 46);
static_assert(offsetof(ZV_WindowDataSet_VER2, JpegQuality) == 47);
static_assert(offsetof(ZV_WindowDataSet_VER2, Contrast) == 50);
static_assert(offsetof(ZV_WindowDataSet_VER2, Brightness) == 51);
static_assert(offsetof(ZV_WindowDataSet_VER2, DitherIndex) == 52);
static_assert(offsetof(ZV_WindowDataSet_VER2, Highlight) == 53);
static_assert(offsetof(ZV_WindowDataSet_VER2, Shadow) == 54);
static_assert(offsetof(ZV_WindowDataSet_VER2, ToneFlags) == 55);
static_assert(offsetof(ZV_WindowDataSet_VER2, Threshold) == 56);
static_assert(offsetof(ZV_WindowDataSet_VER2, PageCount) == 57);
static_assert(offsetof(ZV_WindowDataSet_VER2, BackgroundLines) == 59);
static_assert(offsetof(ZV_WindowDataSet_VER2, FeedLengthDelta) == 60);
static_assert(offsetof(ZV_WindowDataSet_VER2, FeederFlags) == 62);
static_assert(offsetof(ZV_WindowDataSet_VER2, ThinPaper) == 65);
static_assert(offsetof(ZV_WindowDataSet_VER2, ShowSelectionsLCD) == 66);
static_assert(offsetof(ZV_WindowDataSet_VER2, UltrasonicSensitivity) == 68);
static_assert(offsetof(ZV_WindowDataSet_VER2, DynamicThreshold) == 70);

/*
 * BuildWindowDataSet()
 *   Input:  scan     scan parameters (host order)
 *           ctrlId   the driver's control ID; its low 16 bits lead the record
 *   Output: out      all 96 bytes
 *   Notes:
 *     (1) Every byte the record does not name is 0.
 *     (2) Numbers are computed in host order and stored big-endian last;
 *         the duplex page count is halved before that.
 */
void BuildWindowDataSet(const SCANPARAMETER_VER200 &scan, uint32_t ctrlId, ZV_WindowDataSet_VER2 &out);

} // namespace zvlld
