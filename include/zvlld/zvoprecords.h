/*
 * zvoprecords.h - records of the driver's device operations: control and
 * raw data, flash RAM information, NVRAM, imprinter.
 *
 * Byte-packed, multi-byte fields in host (little-endian) order, like the
 * records of zvrecords.h. Sizes and the offsets the operations rely on are
 * checked at compile time.
 */
#ifndef ZVLLD_ZVOPRECORDS_H
#define ZVLLD_ZVOPRECORDS_H

#include <stddef.h>
#include <stdint.h>

#include "zvlld/zvrecords.h"

#pragma pack(push, 1)

/* Control record sent with ZVSendControlRawData. */
typedef struct CONTROLRAWDATA_VER200 {
    uint16_t Version; /* 200 */
    uint16_t Size;    /* 20 */
    /* The conversion to big-endian concerns only the copy that is sent: 0x1234 lies here as the
       bytes 34 12 and goes out as 12 34. */
    uint16_t Param;   /* sent big-endian */
    /* The array starts at record offset 6, so record byte 12, the colour mode, is Data[6] and not
       Data[12]. */
    uint8_t Data[14]; /* sent unchanged; byte 12 of the record is the colour mode */
} CONTROLRAWDATA_VER200;

/* Reply of ZVSendControlRawData. */
typedef struct CONTROLRAWDATARESULT_VER200 {
    uint16_t Version;  /* 200 */
    uint16_t Size;     /* 20 */
    /* Occupies offsets 4 to 13. Bit 15 is tested with the mask 0x8000, so a Value[1] of 0x8000 or
       more means packed raw data. */
    uint16_t Value[5]; /* Value[0] pixels per line, Value[1] bit 15 packed raw data */
    uint8_t Reserved[22];
} CONTROLRAWDATARESULT_VER200;

/* Raw-data control record kept by ZVSendRawDataControl. */
typedef struct RAWDATACONTROL_VER200 {
    uint16_t Version; /* 200 */
    uint16_t Size;
    uint16_t Pixels;
    /* Six separate bytes at offsets 6 to 11; being bytes, they have no byte order to convert,
       unlike Pixels before them. */
    uint8_t Setting[6];
    uint8_t Reserved1[8];
    uint8_t ColorMode;
    uint8_t Option;
    uint8_t Reserved2[14];
} RAWDATACONTROL_VER200;

/* Flash RAM information, filled by ZVReadFlashRAMInfo. */
typedef struct FLASHRAMINFO_VER200 {
    uint16_t Version; /* 200 */
    uint16_t Size;    /* 44 */
    uint8_t Type;     /* 1 */
    uint8_t Count;    /* 4 */
    uint8_t Reserved1[4];
    /* In memory the value reads CC BB AA 00 from offset 10. That offset is not a multiple of 4, so
       access goes through the packed type and not through a plain uint32_t pointer. */
    uint32_t Signature; /* 0x00AABBCC */
    uint32_t BytesPerLine;
    uint8_t Reserved2[26];
} FLASHRAMINFO_VER200;

/* Whole NVRAM record of a version-1 NVRAM. */
typedef struct NVMDATA_VER100 {
    uint16_t CtrlID;
    /* Lies at offset 2 in both NVRAM layouts, so it can be read first to choose the structure.
       Size cannot serve for that, since its width differs between the two. */
    uint8_t Version; /* 100 */
    /* One byte limits a reported length to 255, enough for the 132 bytes of this layout. */
    uint8_t Size;    /* record length the device reported */
    uint32_t PadScanCount;
    uint32_t ADFSingleModeScanCount;
    uint32_t ADFDuplexModeScanCount;
    uint32_t FlatbedScanCount;
    uint16_t LeadingEdgeFlatbed;
    uint16_t SideEdgeFlatbed;
    uint16_t LeadingEdgeADFFrontPage;
    uint16_t SideEdgeADFFrontPage;
    uint16_t LeadingEdgeADFRearPage;
    uint16_t SideEdgeADFRearPage;
    /* Both dates are stored as month, day, year, each in 16 bits, and not in an order that sorts
       by plain comparison. */
    uint16_t BornMonth;
    uint16_t BornDay;
    uint16_t BornYear;
    uint16_t FirstScanMonth;
    uint16_t FirstScanDay;
    uint16_t FirstScanYear;
    uint16_t VerticalMagnification;
    uint16_t HorizontalMagnification;
    uint8_t CCDType;
    uint8_t ScanSpeed;
    /* A fixed field of 24 bytes. The layout promises no terminating zero, so a reader has to bound
       the text by the array size, as with IdentifyInfo and FormalName. */
    char SN[24];
    uint16_t PowerSavingTime;
    uint8_t Reserved;
    uint32_t RollerCount;
    uint32_t MultifeedCount;
    uint32_t JamCount;
    uint8_t ReserveForFirmware;
    char IdentifyInfo[16];
    char FormalName[16];
    /* The name matches the offset in this layout only; in NVMDATA_VER200 the field of the same
       name lies at 123. */
    uint8_t byte122;
    uint8_t PreFeed;
    uint8_t PreFeedTime;
    uint8_t FunctionIndex;
    uint16_t PowerOffTime;
    uint32_t PowerOnTime;
} NVMDATA_VER100;

/* Whole NVRAM record of a version-2 NVRAM: Size is 16 bits wide, so the
 * shared fields sit one byte further on; the larger NVRAM's fields follow. */
typedef struct NVMDATA_VER200 {
    uint16_t CtrlID;
    uint8_t Version; /* 200 */
    /* Sixteen bits are needed because this record is 262 bytes long, more than a single byte can
       express. The extra byte moves PadScanCount from offset 4 to 5 and each shared field after it
       by one as well. */
    uint16_t Size;
    uint32_t PadScanCount;
    uint32_t ADFSingleModeScanCount;
    uint32_t ADFDuplexModeScanCount;
    uint32_t FlatbedScanCount;
    uint16_t LeadingEdgeFlatbed;
    uint16_t SideEdgeFlatbed;
    uint16_t LeadingEdgeADFFrontPage;
    uint16_t SideEdgeADFFrontPage;
    uint16_t LeadingEdgeADFRearPage;
    uint16_t SideEdgeADFRearPage;
    uint16_t BornMonth;
    uint16_t BornDay;
    uint16_t BornYear;
    uint16_t FirstScanMonth;
    uint16_t FirstScanDay;
    uint16_t FirstScanYear;
    uint16_t VerticalMagnification;
    uint16_t HorizontalMagnification;
    uint8_t CCDType;
    uint8_t ScanSpeed;
    char SN[24];
    uint16_t PowerSavingTime;
    uint8_t Reserved;
    uint32_t RollerCount;
    uint32_t MultifeedCount;
    uint32_t JamCount;
    uint8_t ReserveForFirmware;
    char IdentifyInfo[16];
    char FormalName[16];
    uint8_t byte122;
    uint8_t PreFeed;
    uint8_t PreFeedTime;
    uint8_t FunctionIndex;
    uint16_t PowerOffTime;
    uint32_t PowerOnTime;
    /* The additional fields start here, at offset 133. PowerOnTime, the last shared field, ends at
       132, whereas the version-1 record ends at 131. */
    uint32_t ReverseRollerCount;
    uint32_t PickupRollerCount;
    uint32_t PadLife;
    uint32_t ReverseRollerLife;
    uint32_t PickupRollerLife;
    uint16_t ERPSettingTime;
    uint32_t ADFRollerLife;
    uint32_t FrictionRollerCount;
    uint32_t FrictionRollerLife;
    uint8_t LowInkCartridgeWarning;
    uint32_t CleanCounter;
    /* Fills offsets 172 to 261. A field added in this space must shorten the array by its own size
       to keep the total at 262. */
    uint8_t Reserved2[90];
} NVMDATA_VER200;

/* Imprinter settings given to ZVSetImprinterParameter; bytes 0-3 are not read. */
typedef struct IMPRINTERPARAMETER {
    /* The record has no version or size word, so a caller built with another layout cannot be
       recognised from its contents; the compile-time checks are what hold the layout. */
    uint8_t Reserved0[4];
    uint8_t EnableCounter;
    uint8_t EnablePrintImage;
    uint8_t CounterLength;
    uint8_t DigitNumberDirection;
    uint8_t DigitGlyphCode[10];
    /* Ten entries parallel to DigitGlyphCode. A size of 12 stands for 24 bytes of glyph data, and
       the largest value, 255, for 510 bytes. The glyph bytes themselves are not in the record;
       ZVSetImprinterParameter takes them as separate arguments. */
    uint8_t DigitGlyphSize[10]; /* in 16-bit units */
    uint32_t dwCounterStartValue;
    uint32_t dwCounterYPosition;
    uint32_t dwPrintImageYPosition;
    uint32_t dwPrintImageSize;
    uint8_t DateTimeType; /* 0 none, 1 to 6 */
    uint8_t DateTimeSeparateSymbolDirection;
    uint8_t DateTimeGlyphCode[6];
    /* Six entries parallel to DateTimeGlyphCode, converted like the digit sizes: multiply by 2 to
       get bytes. */
    uint8_t DateTimeGlyphSize[6]; /* in 16-bit units */
    uint32_t dwDateTimeYPosition;
    uint8_t EnableMultiPagesSetting;
    /* Follows a single byte and so lies at offset 63, which makes this 32-bit field unaligned. */
    uint32_t dwMultiPagesSettingSize;
    uint8_t CounterControl;
    uint8_t Reserved1[28];
} IMPRINTERPARAMETER;

/* Imprinter ability, returned by ZVGetImprinterAbility. */
typedef struct IMPRINTERABILITY_VER200 {
    uint16_t Version; /* 200 */
    uint16_t Size;    /* 121 */
    uint8_t Reserved0;
    /* Identity1 and Identity2 continue each other in the inquiry data, bytes 18 to 33, and also
       here, offsets 5 to 20. */
    uint8_t Identity1[8]; /* imprinter inquiry bytes 18-25 */
    uint8_t Identity2[8]; /* imprinter inquiry bytes 26-33 */
    uint8_t Reserved1[16];
    /* Comes before the identity bytes in the inquiry data but after them here, so the 20 inquiry
       bytes 14 to 33 cannot be copied as one block. */
    uint8_t Capability[4]; /* imprinter inquiry bytes 14-17 */
    uint8_t Reserved2[4];
    /* Entry i belongs to the word at 7 + 4 * i of the information record and lies here at 45 + 4 *
       i; for i = 2 these are 15 and 53. */
    uint32_t Info[4]; /* the information record's words at 7, 11, 15, 19 */
    uint8_t Reserved3[60];
} IMPRINTERABILITY_VER200;

#pragma pack(pop)

/* The checks from here on fail the build when a field is added, removed or resized without an
   equal change in a reserved array. Two neighbours of equal size that have no check of their own
   can still trade places unnoticed. */
ZV_CHECK_SIZE(CONTROLRAWDATA_VER200, 20);
ZV_CHECK_OFFSET(CONTROLRAWDATA_VER200, Param, 4);
ZV_CHECK_SIZE(CONTROLRAWDATARESULT_VER200, 36);
ZV_CHECK_OFFSET(CONTROLRAWDATARESULT_VER200, Value, 4);
ZV_CHECK_OFFSET(CONTROLRAWDATARESULT_VER200, Reserved, 14);
ZV_CHECK_SIZE(RAWDATACONTROL_VER200, 36);
ZV_CHECK_OFFSET(RAWDATACONTROL_VER200, Pixels, 4);
ZV_CHECK_OFFSET(RAWDATACONTROL_VER200, Setting, 6);
ZV_CHECK_OFFSET(RAWDATACONTROL_VER200, ColorMode, 20);
ZV_CHECK_OFFSET(RAWDATACONTROL_VER200, Option, 21);
ZV_CHECK_SIZE(FLASHRAMINFO_VER200, 44);
ZV_CHECK_OFFSET(FLASHRAMINFO_VER200, Signature, 10);
ZV_CHECK_OFFSET(FLASHRAMINFO_VER200, BytesPerLine, 14);

/* The sums assume byte packing: FunctionIndex at 125 puts PowerOffTime at 126 and PowerOnTime at
   128, and its 4 bytes end the record at 132. */
ZV_CHECK_SIZE(NVMDATA_VER100, 132);
ZV_CHECK_OFFSET(NVMDATA_VER100, PadScanCount, 4);
ZV_CHECK_OFFSET(NVMDATA_VER100, LeadingEdgeFlatbed, 20);
ZV_CHECK_OFFSET(NVMDATA_VER100, BornMonth, 32);
ZV_CHECK_OFFSET(NVMDATA_VER100, FirstScanMonth, 38);
ZV_CHECK_OFFSET(NVMDATA_VER100, CCDType, 48);
ZV_CHECK_OFFSET(NVMDATA_VER100, SN, 50);
ZV_CHECK_OFFSET(NVMDATA_VER100, PowerSavingTime, 74);
ZV_CHECK_OFFSET(NVMDATA_VER100, RollerCount, 77);
ZV_CHECK_OFFSET(NVMDATA_VER100, ReserveForFirmware, 89);
ZV_CHECK_OFFSET(NVMDATA_VER100, IdentifyInfo, 90);
ZV_CHECK_OFFSET(NVMDATA_VER100, FormalName, 106);
ZV_CHECK_OFFSET(NVMDATA_VER100, FunctionIndex, 125);
ZV_CHECK_OFFSET(NVMDATA_VER100, PowerOffTime, 126);
ZV_CHECK_OFFSET(NVMDATA_VER100, PowerOnTime, 128);

/* Compared with the version-1 checks, each shared field stands one higher: SN at 51 instead of 50,
   RollerCount at 78 instead of 77. */
ZV_CHECK_SIZE(NVMDATA_VER200, 262);
ZV_CHECK_OFFSET(NVMDATA_VER200, PadScanCount, 5);
ZV_CHECK_OFFSET(NVMDATA_VER200, LeadingEdgeFlatbed, 21);
ZV_CHECK_OFFSET(NVMDATA_VER200, BornMonth, 33);
ZV_CHECK_OFFSET(NVMDATA_VER200, VerticalMagnification, 45);
ZV_CHECK_OFFSET(NVMDATA_VER200, CCDType, 49);
ZV_CHECK_OFFSET(NVMDATA_VER200, SN, 51);
ZV_CHECK_OFFSET(NVMDATA_VER200, PowerSavingTime, 75);
ZV_CHECK_OFFSET(NVMDATA_VER200, RollerCount, 78);
ZV_CHECK_OFFSET(NVMDATA_VER200, ReserveForFirmware, 90);
ZV_CHECK_OFFSET(NVMDATA_VER200, IdentifyInfo, 91);
ZV_CHECK_OFFSET(NVMDATA_VER200, FormalName, 107);
ZV_CHECK_OFFSET(NVMDATA_VER200, byte122, 123);
ZV_CHECK_OFFSET(NVMDATA_VER200, FunctionIndex, 126);
ZV_CHECK_OFFSET(NVMDATA_VER200, PowerOffTime, 127);
ZV_CHECK_OFFSET(NVMDATA_VER200, PowerOnTime, 129);
ZV_CHECK_OFFSET(NVMDATA_VER200, ReverseRollerCount, 133);
ZV_CHECK_OFFSET(NVMDATA_VER200, ERPSettingTime, 153);
ZV_CHECK_OFFSET(NVMDATA_VER200, ADFRollerLife, 155);
ZV_CHECK_OFFSET(NVMDATA_VER200, LowInkCartridgeWarning, 167);
ZV_CHECK_OFFSET(NVMDATA_VER200, CleanCounter, 168);
ZV_CHECK_OFFSET(NVMDATA_VER200, Reserved2, 172);

ZV_CHECK_SIZE(IMPRINTERPARAMETER, 96);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, EnableCounter, 4);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, DigitGlyphCode, 8);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, DigitGlyphSize, 18);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, dwCounterStartValue, 28);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, dwCounterYPosition, 32);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, dwPrintImageYPosition, 36);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, dwPrintImageSize, 40);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, DateTimeType, 44);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, DateTimeGlyphCode, 46);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, DateTimeGlyphSize, 52);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, dwDateTimeYPosition, 58);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, EnableMultiPagesSetting, 62);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, dwMultiPagesSettingSize, 63);
ZV_CHECK_OFFSET(IMPRINTERPARAMETER, CounterControl, 67);

ZV_CHECK_SIZE(IMPRINTERABILITY_VER200, 121);
ZV_CHECK_OFFSET(IMPRINTERABILITY_VER200, Identity1, 5);
ZV_CHECK_OFFSET(IMPRINTERABILITY_VER200, Identity2, 13);
ZV_CHECK_OFFSET(IMPRINTERABILITY_VER200, Capability, 37);
ZV_CHECK_OFFSET(IMPRINTERABILITY_VER200, Info, 45);

#endif /* ZVLLD_ZVOPRECORDS_H */
