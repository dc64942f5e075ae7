/*
 * zvability.h - the device ability record returned by ZVGetDeviceAbility.
 *
 * Byte-packed, host (little-endian) order, 242 bytes. The five text
 * pointers point to buffers of ZV_ABILITY_TEXT_SIZE bytes each, allocated
 * with the record; the client returns the record and the texts with
 * ZVMemFree.
 */
#ifndef ZVLLD_ZVABILITY_H
#define ZVLLD_ZVABILITY_H

#include <stdint.h>

#include "zvlld/zvrecords.h"

/* Lays out the fixed memory image through which a client learns what a scanner can do. Five
   pointers near the front lead to texts stored elsewhere, so copying the structure copies
   addresses and not strings; the numbers, counts and capability words follow them. Packing leaves
   many 16- and 32-bit fields off their natural alignment, and the compile-time checks at the end
   pin the result for 8-byte pointers. A new field therefore has to be carved out of a reserved
   array, or the later offsets and the total size move. */
#define ZV_ABILITY_TEXT_SIZE 256

#pragma pack(push, 1)
typedef struct DEVICEABILITY_VER200 {
    uint16_t Version; /* 200 */
    uint16_t Size;    /* 242 */
    /* The five pointers take 8 bytes each from offset 4, which puts BaseRes at 4 + 5 * 8 = 44. A
       build with 4-byte pointers stops at the offset checks below. */
    char *pVendorName;
    char *pModelName;
    char *pFWVersion;
    char *pPortType;
    char *pPortAddress;
    /* Read as dots per inch, a BaseRes of 300 makes a FlatbedMaxWidth of 2550 equal to 8.5 inches. */
    uint16_t BaseRes; /* unit of every width and length */
    uint32_t FlatbedMaxWidth;
    uint32_t FlatbedMaxLength;
    uint32_t ADFMaxWidth;
    uint32_t ADFMaxLength;
    uint32_t XPAMaxWidth;
    uint32_t XPAMaxLength;
    /* Minimums are 16 bits wide and maximums 32, so a width/length pair takes 4 bytes here from
       offset 70 but 8 bytes above from offset 46. */
    uint16_t FlatbedMinWidth;
    uint16_t FlatbedMinLength;
    uint16_t ADFMinWidth;
    uint16_t ADFMinLength;
    uint16_t XPAMinWidth;
    uint16_t XPAMinLength;
    /* The digits in the reserved names do not follow the layout: the order is Reserved, Reserved3,
       Reserved2, Reserved0, Reserved1. */
    uint8_t Reserved[2];
    uint8_t LongPageLengthIndex;
    uint8_t Reserved3[3];
    uint32_t ImageType;
    uint32_t DeviceType;
    uint32_t ScanMethod;
    uint16_t OpticalRes;
    uint16_t ADFMotorRes;
    uint16_t FlatbedMotorRes;
    uint8_t ResolutionIndex;
    uint8_t HalftoneNum;
    /* Only eight slots exist, although the count byte before them can express up to 255; a reader
       has to stop at eight. The same holds for DiffusionIndex. */
    uint8_t HalftoneIndex[8];
    uint8_t ErrorDiffusionNum;
    uint8_t DiffusionIndex[8];
    uint8_t LineartPixelBound;
    uint8_t GrayPixelBound;
    uint8_t ColorPixelBound;
    uint8_t HalftonePixelBound;
    uint8_t DiffusionPixelBound;
    uint8_t Gray4bitsPixelBound;
    uint8_t ButtonFunctionNumber;
    uint8_t UltraSonicSensorCount;
    uint8_t Reserved2[2];
    uint8_t YCbCrCapability;
    uint16_t MinimumRes;
    /* Nine single bytes, offsets 138 to 146, form three R, G, B triples. The checks pin only the
       first one and the field after the last, so a swap inside the block still compiles. */
    uint8_t FrontADFBackground_R;
    uint8_t FrontADFBackground_G;
    uint8_t FrontADFBackground_B;
    uint8_t RearADFBackground_R;
    uint8_t RearADFBackground_G;
    uint8_t RearADFBackground_B;
    uint8_t FlatbedBackground_R;
    uint8_t FlatbedBackground_G;
    uint8_t FlatbedBackground_B;
    uint8_t ApplyLearningData;
    uint8_t Reserved0[10];
    uint32_t ScannerCapability0;
    uint32_t ScannerCapability1;
    uint32_t ScannerCapability2;
    uint32_t ScannerCapability3;
    uint32_t ScannerCapability4;
    uint16_t ShowSelectionsLCD;
    uint16_t Consumables;
    uint16_t SlaveOpticalRes;
    uint8_t SlaveResolutionIndex;
    /* Fills offsets 185 to 241 and so brings the record to 242 bytes. */
    uint8_t Reserved1[57];
} DEVICEABILITY_VER200;
#pragma pack(pop)

ZV_CHECK_SIZE(DEVICEABILITY_VER200, 242);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, pVendorName, 4);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, pModelName, 12);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, pFWVersion, 20);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, pPortType, 28);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, pPortAddress, 36);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, BaseRes, 44);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, FlatbedMaxWidth, 46);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ADFMaxWidth, 54);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, XPAMaxLength, 66);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, FlatbedMinWidth, 70);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, XPAMinLength, 80);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, LongPageLengthIndex, 84);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ImageType, 88);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, DeviceType, 92);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ScanMethod, 96);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, OpticalRes, 100);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, FlatbedMotorRes, 104);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ResolutionIndex, 106);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, HalftoneNum, 107);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, HalftoneIndex, 108);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ErrorDiffusionNum, 116);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, DiffusionIndex, 117);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, LineartPixelBound, 125);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, Gray4bitsPixelBound, 130);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ButtonFunctionNumber, 131);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, Reserved2, 133);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, YCbCrCapability, 135);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, MinimumRes, 136);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, FrontADFBackground_R, 138);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ApplyLearningData, 147);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, Reserved0, 148);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ScannerCapability0, 158);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ScannerCapability3, 170);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ScannerCapability4, 174);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, ShowSelectionsLCD, 178);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, Consumables, 180);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, SlaveOpticalRes, 182);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, SlaveResolutionIndex, 184);
ZV_CHECK_OFFSET(DEVICEABILITY_VER200, Reserved1, 185);

#endif /* ZVLLD_ZVABILITY_H */
