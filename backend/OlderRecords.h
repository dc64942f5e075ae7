// OlderRecords.h - the records of the older, unprefixed driver interface
// (a driver that does not export ZVInitializeDriver).
//
// No driver of this project offers that interface; the backend fixes only
// what it builds, passes and reads. The records travel in memory between
// the backend and a driver loaded into the same process, so they are packed
// host-order structures whose sizes and offsets are checked here.
//
//   SCANPARAMETER        the 69-byte scan parameters (SetScanParameter)
//   IO_STATUS2           one step of a JPEG page read (ReadScanEx2)
//   SCANNERABILITYEX     the extended ability record (GetScannerAbilityEx)
//   BatchScanParameter   the cache settings (SetBatchScanParameter)
//   SCANNERABILITY       the device's texts (GetScannerAbility)
//   NVMDATA              the NVRAM record (ReadNVMData)
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrz {

#pragma pack(push, 1)
struct SCANPARAMETER {
    uint16_t Left;
    uint16_t Top;
    uint16_t Width;
    uint16_t Length; // low word of the length in 1/300 inch
    uint16_t PixelNum;
    uint16_t LineNum; // low word of the line count
    uint8_t ScanMode;
    uint8_t ScanMethod;
    uint8_t BitsPerPixel;
    uint8_t ScanSpeed;
    int8_t Contrast;
    int8_t Brightness;
    uint8_t HTPatternNo;
    uint8_t Highlight;
    uint8_t Shadow;
    uint8_t ColorFilter;
    uint8_t Invert;
    uint8_t IntelligentMultiFeedStyle;
    uint16_t ExtScanParam;
    uint16_t RExposure;
    uint16_t GExposure;
    uint16_t BExposure;
    uint16_t XRes;
    uint16_t YRes;
    uint16_t RGain;
    uint16_t GGain;
    uint16_t BGain;
    int16_t lensPosition;
    uint8_t byBackgroundLines;
    uint8_t byTotalpages;
    uint8_t CompressionArgument;
    uint16_t HiWordLength;
    uint16_t HiWordLineNum;
    int8_t UltraSonicIntension;
    uint32_t ExtScanParam2;
    uint8_t Reserved[6];
    uint8_t EnableBatchScan;
    uint16_t wPaperLength; // expected paper length in 1/1200 inch
    uint16_t ExtIndex;
    uint16_t ExtSize;
};
#pragma pack(pop)
static_assert(sizeof(SCANPARAMETER) == 69, "SCANPARAMETER is 69 bytes");
static_assert(offsetof(SCANPARAMETER, ScanMode) == 12 && offsetof(SCANPARAMETER, ExtScanParam) == 24 &&
                  offsetof(SCANPARAMETER, XRes) == 32 && offsetof(SCANPARAMETER, lensPosition) == 42 &&
                  offsetof(SCANPARAMETER, byTotalpages) == 45 && offsetof(SCANPARAMETER, HiWordLength) == 47 &&
                  offsetof(SCANPARAMETER, UltraSonicIntension) == 51 && offsetof(SCANPARAMETER, ExtScanParam2) == 52 &&
                  offsetof(SCANPARAMETER, EnableBatchScan) == 62 && offsetof(SCANPARAMETER, wPaperLength) == 63 &&
                  offsetof(SCANPARAMETER, ExtSize) == 67,
              "SCANPARAMETER field offsets");

// ExtScanParam flags.
inline constexpr uint16_t kExtScanBase = 0x9000;
inline constexpr uint16_t kExtScanPreview = 0x4000;
inline constexpr uint16_t kExtScanUltrasonic = 0x0010;
inline constexpr uint16_t kExtScanStopOnMultifeed = 0x0008;
inline constexpr uint16_t kExtScanContinueOnMultifeed = 0x0400;

struct IO_STATUS2 {
    uint32_t dwSize;
    uint32_t dwFlags;
    void *pBuffer;
    void *pBufferRear;
    uint32_t dwBufferSize;
    uint32_t dwReturnSize;
    uint32_t dwEffectiveSize; // bytes delivered by this step
    uint32_t dwEffectiveOffset;
    void (*status_func)();
    uint8_t bStatus[4];      // bit 1 of the first byte: end of page
    uint32_t dwResultLength; // lines delivered by this step
    uint16_t wJPEGDRI;
    uint16_t wResultWidth;
    uint8_t Reserved[20];
};
static_assert(sizeof(IO_STATUS2) == 80, "IO_STATUS2 is 80 bytes");
inline constexpr uint32_t kIoStatus2Flags = 0x50000000u;

// The extended ability record. Only the fields the backend reads are fixed;
// widths and lengths in 1/300 inch.
#pragma pack(push, 1)
struct SCANNERABILITYEX {
    uint32_t Size;
    uint16_t ScanMethod; // 0x80/0x20 flatbed, 0x04 duplex, 0x10/0x40 front, 0x08 transparency
    uint16_t OpticalRes;
    uint16_t FlatbedMaxWidth;
    uint16_t FlatbedMaxLength;
    uint16_t ADFMaxWidth;
    uint16_t ADFMaxLength;
    uint8_t LineartPixelBound;
    uint8_t GrayPixelBound;
    uint8_t ColorPixelBound;
    uint8_t YCbCrCapability; // bit 3: JPEG transfer
    uint32_t ScannerCapability;
    uint32_t ScannerCapability2;
    uint32_t ScannerCapability3;
    uint32_t DriverFunctionSupport2;
    uint8_t Reserved[68];
};
#pragma pack(pop)
static_assert(sizeof(SCANNERABILITYEX) == 104, "SCANNERABILITYEX layout");

// The basic ability record: the device's texts.
#pragma pack(push, 1)
struct SCANNERABILITY {
    uint32_t Size;
    char ModelName[20];
    char FirmwareVersion[8];
    uint8_t Reserved[32];
};
#pragma pack(pop)
static_assert(sizeof(SCANNERABILITY) == 64, "SCANNERABILITY layout");

// The NVRAM record: the 128 bytes a version-200 record holds from its
// offset 5 (PadScanCount to PowerOnTime), field for field.
#pragma pack(push, 1)
struct NVMDATA {
    uint32_t PadScanCount;
    uint32_t ADFSingleModeScanCount;
    uint32_t ADFDuplexModeScanCount;
    uint32_t FlatbedScanCount;
    uint16_t LeadingEdgeFlatbed, SideEdgeFlatbed, LeadingEdgeADFFrontPage, SideEdgeADFFrontPage, LeadingEdgeADFRearPage,
        SideEdgeADFRearPage;
    uint16_t BornMonth, BornDay, BornYear;
    uint16_t FirstScanMonth, FirstScanDay, FirstScanYear;
    uint16_t VerticalMagnification, HorizontalMagnification;
    uint8_t CCDType;
    uint8_t ScanSpeed;
    char SN[24];
    uint16_t PowerSavingTime;
    uint8_t AutoFeed;
    uint32_t RollerCount;
    uint32_t MultifeedCount;
    uint32_t JamCount;
    uint8_t ReserveForFirmware;
    char IdentifyInfo[16];
    char FormalName[16];
    uint8_t FunctionCode;
    uint8_t PreFeed;
    uint8_t PreFeedTime;
    uint8_t ButtonNumber;
    uint16_t PowerOffTime;
    int32_t PrintOutCount;
};
#pragma pack(pop)
static_assert(sizeof(NVMDATA) == 128, "NVMDATA is 128 bytes");
static_assert(offsetof(NVMDATA, SN) == 46 && offsetof(NVMDATA, RollerCount) == 73 &&
                  offsetof(NVMDATA, PowerOffTime) == 122,
              "NVMDATA field offsets");

struct BatchScanParameter {
    uint32_t dwReferencePageCount;
    uint32_t dwMaximumCachePage;
    uint32_t dwMaximumCacheSize;
    uint32_t dwMaximumCacheSizeHighDWORD;
    uint8_t Reserved[16];
};
static_assert(sizeof(BatchScanParameter) == 32, "BatchScanParameter is 32 bytes");

} // namespace mrz
