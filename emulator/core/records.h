// records.h - byte layouts the emulated scanner exchanges with the host.
//
// Contents: command-block opcodes and byte positions, SenseRecord,
//           WindowRecord, InquiryHead, ExtendedAbilityTable, LinkHeader,
//           and the sizes of the fixed device records.
//
// Each layout is declared once, as a packed struct of byte arrays, with its
// size and the positions the host relies on checked at compile time. Fields
// are read and written only through the helpers of byteorder.h.
#pragma once

#include <cstddef>
#include <cstdint>

namespace mrz::emu {

// ---- Command blocks: 12 bytes on the control endpoint ---------------------

inline constexpr size_t kCommandLength = 12;

enum Opcode : uint8_t {
    kOpInquiry = 0xE2,
    kOpRequestSense = 0xE3,
    kOpSetWindow = 0xE4,
    kOpReserveUnit = 0xE6,
    kOpReleaseUnit = 0xE7,
    kOpMediaCheck = 0xE8,
    kOpRead = 0xA8,
    kOpSend = 0xAA,
};

// Byte positions inside a command block (see the table in devicecore.cpp).
inline constexpr size_t kCmdCtrlId = 1;       // bytes 1-2, control ID
inline constexpr size_t kCmdDataType = 3;     // bytes 3-4, read/send data type
inline constexpr size_t kCmdInquiryPage = 4;  // byte 4, inquiry page
inline constexpr size_t kCmdLength32 = 7;     // bytes 7-10, read/send length
inline constexpr size_t kCmdWindowLength = 8; // bytes 8-10, set-window length
inline constexpr size_t kCmdMediaMode = 9;    // byte 9, media-check mode
inline constexpr size_t kCmdAllocLength = 9;  // bytes 9-10, inquiry length
inline constexpr size_t kCmdMediaLength = 10; // byte 10, media-check length
inline constexpr size_t kCmdLastByte = 11;    // byte 11: sense flag, unit mode, control link

// Status byte values of the 3-byte status reply.
inline constexpr uint8_t kStatusGood = 0;
inline constexpr uint8_t kStatusCheckCondition = 2;
inline constexpr size_t kStatusLength = 3;

// ---- Sense record: 44 bytes -------------------------------------------------

struct __attribute__((packed)) SenseRecord {
    uint8_t reserved0[4];
    uint8_t errorCode; // 0x70: a current condition
    uint8_t senseKey;  // low 4 bits
    uint8_t reserved6;
    uint8_t asc;
    uint8_t ascq;
    uint8_t information[4]; // valid bytes of the transfer that ended a page
    uint8_t reserved13[6];
    uint8_t imageWidth[4];
    uint8_t imageHeight[4];
    uint8_t imageSize[4];
    uint8_t jpegRestartInterval[2];
    uint8_t bytesPerLine[4];
    uint8_t imageScanMode[4];
    uint8_t reserved41[3];
};
static_assert(sizeof(SenseRecord) == 44);
static_assert(offsetof(SenseRecord, errorCode) == 4);
static_assert(offsetof(SenseRecord, senseKey) == 5);
static_assert(offsetof(SenseRecord, asc) == 7);
static_assert(offsetof(SenseRecord, ascq) == 8);
static_assert(offsetof(SenseRecord, information) == 9);
static_assert(offsetof(SenseRecord, imageWidth) == 19);
static_assert(offsetof(SenseRecord, imageHeight) == 23);
static_assert(offsetof(SenseRecord, imageSize) == 27);
static_assert(offsetof(SenseRecord, jpegRestartInterval) == 31);
static_assert(offsetof(SenseRecord, bytesPerLine) == 33);
static_assert(offsetof(SenseRecord, imageScanMode) == 37);

// ---- Set-window record: 96 bytes, host to device ----------------------------

struct __attribute__((packed)) WindowRecord {
    uint8_t ctrlId[2];
    uint8_t version;
    uint8_t length[2];
    uint8_t baseUnit[2];
    uint8_t left[4];
    uint8_t top[4];
    uint8_t width[4];
    uint8_t lengthInUnits[4];
    uint8_t xRes[2];
    uint8_t yRes[2];
    uint8_t pixelNum[4];
    uint8_t lineNum[4];
    uint8_t bytesPerLine[4];
    uint8_t imageMode[4];
    uint8_t scanMethod[2];
    uint8_t compression;
    uint8_t compressionVariant;
    uint8_t jpegQuality;
    uint8_t reserved48[11];
    uint8_t backgroundLines;
    uint8_t reserved60[2];
    uint8_t feederFlags[3];
    uint8_t reserved65[31];
};
static_assert(sizeof(WindowRecord) == 96);
static_assert(offsetof(WindowRecord, xRes) == 23);
static_assert(offsetof(WindowRecord, pixelNum) == 27);
static_assert(offsetof(WindowRecord, lineNum) == 31);
static_assert(offsetof(WindowRecord, bytesPerLine) == 35);
static_assert(offsetof(WindowRecord, imageMode) == 39);
static_assert(offsetof(WindowRecord, scanMethod) == 43);
static_assert(offsetof(WindowRecord, compression) == 45);
static_assert(offsetof(WindowRecord, jpegQuality) == 47);
static_assert(offsetof(WindowRecord, backgroundLines) == 59);
static_assert(offsetof(WindowRecord, feederFlags) == 62);

// First feeder flag byte, bits 3 and 2 together: on a multifeed, stop the
// scan and eject the page; a sequential duplex sheet then ends each side
// with an end of file.
inline constexpr uint8_t kFeederStopAndEject = 0x0C;
// First feeder flag byte, bit 0: a continuous scan (the feeder goes on from
// sheet to sheet without a release between the pages).
inline constexpr uint8_t kFeederContinuous = 0x01;
// Second feeder flag byte, bit 0: a batch scan (neither one page per start
// nor continuous): the feeder picks the next sheet while the host reads one.
inline constexpr uint8_t kFeederBatch = 0x01;

// Image-mode bits of the window record.
inline constexpr uint32_t kModeLineart = 0x0001;
inline constexpr uint32_t kModeHalftone = 0x0002;
inline constexpr uint32_t kModeErrorDiffusion = 0x0004;
inline constexpr uint32_t kModeGray4 = 0x0008;
inline constexpr uint32_t kModeGray8 = 0x0010;
inline constexpr uint32_t kModeGray16 = 0x0020;
inline constexpr uint32_t kModeColour8 = 0x0040;
inline constexpr uint32_t kModeColour24 = 0x0080;
inline constexpr uint32_t kModeColour32 = 0x0100;
inline constexpr uint32_t kModeColour48 = 0x0200;
inline constexpr uint32_t kModeInfrared = 0x0400;
inline constexpr uint32_t kModeUltraviolet = 0x0800;

// Compression codes of the window record (byte 45): 3 and 4 ask for JPEG.
inline constexpr uint8_t kCompressionJpeg = 3;
inline constexpr uint8_t kCompressionJpegFixed = 4;
inline constexpr uint8_t kJpegVariantGray = 4;

// Scan methods.
inline constexpr uint16_t kMethodFlatbed = 0;
inline constexpr uint16_t kMethodFeederFront = 1;
inline constexpr uint16_t kMethodFeederDuplex = 4;
inline constexpr uint16_t kMethodFeederRear = 5;

// ---- Inquiry record, version 2: the fixed head of 128 bytes -----------------

struct __attribute__((packed)) InquiryHead {
    uint8_t reserved0[2];
    uint8_t version;
    uint8_t totalLength[2];
    uint8_t reserved5[3];
    uint8_t vendorOffset[2];
    uint8_t modelOffset[2];
    uint8_t firmwareOffset[2];
    uint8_t reserved14[2];
    uint8_t baseResolution[2];
    uint8_t flatbedMaxWidth[3];
    uint8_t flatbedMaxLength[3];
    uint8_t feederMaxWidth[3];
    uint8_t feederMaxLength[3];
    uint8_t transparencyMaxWidth[3];
    uint8_t transparencyMaxLength[3];
    uint8_t minimumSizes[12]; // width and length of flatbed, feeder, transparency unit
    uint8_t longPageOffset[2];
    uint8_t reserved50;
    uint8_t imageTypes[3];
    uint8_t deviceType[2];
    uint8_t scanMethods[2];
    uint8_t opticalResolution[2];
    uint8_t feederMotorResolution[2];
    uint8_t flatbedMotorResolution[2];
    uint8_t feederResolutionPairOffset[2];
    uint8_t halftoneOffset[2];
    uint8_t errorDiffusionOffset[2];
    uint8_t pixelBoundary[6];
    uint8_t buttonFunctions;
    uint8_t ultrasonicSensors;
    uint8_t reserved78[2];
    uint8_t overscanWords[8];
    uint8_t capability88[5];
    uint8_t yccCapability;
    uint8_t minimumResolution[2];
    uint8_t capability96[7];
    uint8_t backgroundColours[9];
    uint8_t lineBoundary[8];
    uint8_t capability120;
    uint8_t displayWords[4];
    uint8_t capability125;
    uint8_t extendedTableOffset[2];
};
static_assert(sizeof(InquiryHead) == 128);
static_assert(offsetof(InquiryHead, vendorOffset) == 8);
static_assert(offsetof(InquiryHead, baseResolution) == 16);
static_assert(offsetof(InquiryHead, feederMaxWidth) == 24);
static_assert(offsetof(InquiryHead, minimumSizes) == 36);
static_assert(offsetof(InquiryHead, longPageOffset) == 48);
static_assert(offsetof(InquiryHead, imageTypes) == 51);
static_assert(offsetof(InquiryHead, deviceType) == 54);
static_assert(offsetof(InquiryHead, opticalResolution) == 58);
static_assert(offsetof(InquiryHead, feederResolutionPairOffset) == 64);
static_assert(offsetof(InquiryHead, pixelBoundary) == 70);
static_assert(offsetof(InquiryHead, buttonFunctions) == 76);
static_assert(offsetof(InquiryHead, overscanWords) == 80);
static_assert(offsetof(InquiryHead, capability88) == 88);
static_assert(offsetof(InquiryHead, minimumResolution) == 94);
static_assert(offsetof(InquiryHead, capability96) == 96);
static_assert(offsetof(InquiryHead, backgroundColours) == 103);
static_assert(offsetof(InquiryHead, lineBoundary) == 112);
static_assert(offsetof(InquiryHead, capability120) == 120);
static_assert(offsetof(InquiryHead, capability125) == 125);
static_assert(offsetof(InquiryHead, extendedTableOffset) == 126);

// Bits of inquiry byte 125.
inline constexpr uint8_t kInq125ExtendedTable = 0x80;
inline constexpr uint8_t kInq125BulkButtons = 0x20;
inline constexpr uint8_t kInq125WantsDateTime = 0x04;
// Bits of inquiry byte 89: NVRAM abilities.
inline constexpr uint8_t kInq89PowerSaving = 0x80; // power saving, its time an NVRAM item
inline constexpr uint8_t kInq89Ultrasonic = 0x01;  // an ultrasonic multifeed sensor
inline constexpr uint8_t kInq89ReadWhole = 0x10;
inline constexpr uint8_t kInq89ReadTag = 0x08;
inline constexpr uint8_t kInq89WriteWhole = 0x04;
inline constexpr uint8_t kInq89WriteTag = 0x02;
// Inquiry byte 97 bit 0x04: the device may carry an imprinter.
inline constexpr uint8_t kInq97Imprinter = 0x04;
// Inquiry byte 120 bit 0x01: reset level 1 is offered.
inline constexpr uint8_t kInq120ResetLevel1 = 0x01;
// Inquiry byte 92 bit 0x10: paper can be caught after ejecting.
inline constexpr uint8_t kInq92CatchPaper = 0x10;

// Extended ability table, 8 bytes; its own length word is little-endian.
struct __attribute__((packed)) ExtendedAbilityTable {
    uint8_t length[2];
    uint8_t secondOpticalResolution[2];
    uint8_t flatbedResolutionPairOffset[2];
    uint8_t capability;
    uint8_t internalStorage;
};
static_assert(sizeof(ExtendedAbilityTable) == 8);

// ---- Direct network link: 52-byte transfer header --------------------------

struct __attribute__((packed)) LinkHeader {
    uint8_t command[4]; // 1 request, 3 reply
    uint8_t seqnum[4];
    uint8_t devid[4];
    uint8_t direction[4]; // 0 out, 1 in
    uint8_t ep[4];
    uint8_t kind[2]; // transfer kind word
    uint8_t reserved22[2];
    uint8_t flagsOrStatus[4];
    uint8_t length[4]; // transfer_buffer_length / actual_length
    uint8_t startFrame[4];
    uint8_t packets[4];
    uint8_t intervalOrErrors[4];
    uint8_t setup[8];
};
static_assert(sizeof(LinkHeader) == 52);
static_assert(offsetof(LinkHeader, kind) == 20);
static_assert(offsetof(LinkHeader, flagsOrStatus) == 24);
static_assert(offsetof(LinkHeader, length) == 28);
static_assert(offsetof(LinkHeader, setup) == 44);

inline constexpr uint32_t kLinkRequest = 1;
inline constexpr uint32_t kLinkReply = 3;
inline constexpr uint16_t kKindControl = 0x0017;
inline constexpr uint16_t kKindBulk = 0x0009;
inline constexpr uint16_t kKindDescriptor = 0x000B;

// The identity greeting is 27 bytes of text, zero-padded.
inline constexpr size_t kGreetingLength = 27;

// ---- Device records of fixed size -----------------------------------------

inline constexpr size_t kDateTimeRecordLength = 32;
inline constexpr size_t kNvramRecordLength = 262; // whole record, version 2
inline constexpr size_t kNvramWriteLength = 263;  // write record, version 2
inline constexpr size_t kImprinterRecordLength = 71;

} // namespace mrz::emu
