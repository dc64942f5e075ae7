/*
 * zvrecords.h - the versioned records that cross the driver's API.
 *
 * Byte-packed, no padding; multi-byte fields in host (little-endian) order.
 * Records with a version word accept only version 200 (ZV_RECORD_VERSION).
 * Every size and every offset the records are known by is checked below at
 * compile time, so a change of layout cannot go unnoticed by either side.
 */
#ifndef ZVLLD_ZVRECORDS_H
#define ZVLLD_ZVRECORDS_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
/* Fixes the binary layout of the structures that client and driver exchange, and supplies the
   macros that prove this layout during compilation. Packing removes the gaps a compiler would
   insert, so an offset is the plain sum of the sizes before it, and reserved arrays bring the
   records to their agreed totals. Some structures carry pointers to text or buffers, so their
   bytes alone do not hold the whole data, and their checked sizes hold only for 8-byte pointers.
   Changing a field means changing its check, and both sides have to be built with the same result. */
#define ZV_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
/* C before C23 has no static_assert keyword without assert.h, so the C branch uses the C11 keyword
   directly. */
#define ZV_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif
/* The text is built by joining literals: DEVLIST gives "DEVLIST" " size", so a failed check names
   its record. The semicolon comes from the place of use. */
#define ZV_CHECK_SIZE(type, size) ZV_STATIC_ASSERT(sizeof(type) == (size), #type " size")
/* The field may be a nested path such as u.Control.SetupPacket, which offsetof resolves here and
   which appears unchanged in the message. */
#define ZV_CHECK_OFFSET(type, field, off) ZV_STATIC_ASSERT(offsetof(type, field) == (off), #type "." #field " offset")

/* Applies to the API records. The NVRAM layout NVMDATA_VER100 carries 100 in its own version byte,
   so this constant is no test for it. */
#define ZV_RECORD_VERSION 200

#pragma pack(push, 1)

/* Scan parameters, given to ZVSetParameter. */
typedef struct SCANPARAMETER_VER200 {
    uint16_t Version;
    uint16_t Size;
    /* Separate from XRes and YRes. With a BaseRes of 300, a Width of 2550 is 8.5 inches, which
       covers 5100 pixels when XRes is 600. */
    uint16_t BaseRes; /* unit of the area fields, dpi */
    uint8_t Reserved[2];
    uint32_t Left;
    uint32_t Top;
    uint32_t Width;
    uint32_t Length;
    uint16_t XRes;
    uint16_t YRes;
    uint32_t PixelNum;
    uint32_t LineNum;
    uint32_t BytesPerLine;
    /* Two values share the word: ScanMode & 0xFF gives the image type and ScanMode >> 24 the
       coding. For 0x02000005 these are 5 and 2, so comparing the whole word with an image type
       fails once a coding is set. */
    uint32_t ScanMode;   /* image type in the low byte, coding in the top byte */
    uint16_t ScanMethod; /* 0 flatbed, 1 feeder front, 2/3 transparency, 4 duplex, 5 rear */
    uint16_t Compression;
    uint8_t BitsPerPixel;
    uint8_t SpeedMode;
    /* Contrast and Brightness are signed, from -128 to 127; read as unsigned, -1 would turn into
       255. */
    int8_t Contrast;
    int8_t Brightness;
    uint8_t DitherIndex;
    uint8_t Highlight;
    uint8_t Shadow;
    uint8_t ColorFilter;
    uint8_t Invert;
    /* Falls on offset 57 after a run of single bytes. Without packing, the compiler would insert a
       byte here and move the fields that follow. */
    uint16_t CtrlMode;
    uint8_t CacheMode;
    uint32_t CacheSize;
    uint32_t JobPages;
    uint32_t DetectFeedLength;
    uint8_t byBackgroundLines;
    uint8_t Threshold;
    /* The order is bottom, top, left, right. The crop margins of HWIMAGEPROCPARAMETER_VER200 go
       bottom, right, top, left, so the two groups cannot be copied as a block. */
    uint16_t TuneScanLengthBottom;
    uint16_t TuneScanLengthTop;
    uint16_t TuneScanLengthLeft;
    uint16_t TuneScanLengthRight;
    uint16_t ShowSelectionsLCD;
    uint8_t UltrasonicSensitivity;
    uint8_t ThinPaperMode;
    /* Ten bytes from offset 86 bring ExtParam0 to 96, a multiple of 4. */
    uint8_t Reserved1[10];
    uint32_t ExtParam0;
    uint32_t ExtParam1;
    uint32_t ExtParam2;
    uint32_t ExtParam3;
    uint32_t ExtParam4;
} SCANPARAMETER_VER200;

/* Hardware image processing of one side, given to ZVSetHWProcess. */
typedef struct HWIMAGEPROCPARAMETER_VER200 {
    uint16_t Version;
    uint16_t Size;
    uint8_t AutoColor;
    uint8_t BlurLevel;
    uint8_t SharpenLevel;
    uint8_t RemoveBG;
    uint8_t BlankDetect;
    uint8_t Hori_MagSwitch;
    uint8_t Ver_MagSwitch;
    uint8_t WatermarkSwitch;
    uint8_t ImageMode;
    uint8_t AutoOrientation;
    uint8_t CropDeskew;
    /* Four unaligned 16-bit values at offsets 15, 17, 19 and 21. Rotate, a single byte at 23, then
       brings ImageWidthResize back to a multiple of 4. */
    uint16_t CropDeskewMarginBottom;
    uint16_t CropDeskewMarginRight;
    uint16_t CropDeskewMarginTop;
    uint16_t CropDeskewMarginLeft;
    uint8_t Rotate;
    uint32_t ImageWidthResize;
    uint32_t ImageHeightResize;
    uint8_t CropBgPaddingR;
    uint8_t CropBgPaddingG;
    uint8_t CropBgPaddingB;
    uint8_t EraseVerticalLine;
    uint8_t Descreen;
    uint8_t ColorMatrix;
    uint8_t CropCarrierSheetMode;
    /* Takes up offsets 39 to 131, which is 93 bytes; a new option uses space here and leaves the
       total at 132. */
    uint8_t Reserved[93];
} HWIMAGEPROCPARAMETER_VER200;

/* Description of an image the client sends for processing (ZVSendImageInfo). */
typedef struct SENDIMAGEINFORMATION_VER200 {
    uint16_t Version;
    uint16_t Size;
    uint32_t ImageMode;   /* 0..5 */
    uint32_t ImageWidth;  /* pixels */
    uint32_t ImageHeight; /* lines */
    uint8_t BitsPerPixel;
    /* Pads from offset 17 to the fixed size of 40 bytes. */
    uint8_t Reserved[23];
} SENDIMAGEINFORMATION_VER200;

/* Geometry of the last page, returned by ZVRequestImageInfo. */
typedef struct IMAGEINFORMATION_VER200 {
    uint16_t Version;
    uint16_t Size;
    uint32_t Width;
    uint32_t Height;
    /* The 32-bit width limits a size to 4294967295 bytes, just under 4 GiB. */
    uint32_t ImageSize;
    uint32_t BytesPerLine;
    /* Uses the image type numbers that the scan parameters keep in the low byte of their own
       ScanMode. */
    uint32_t ScanMode; /* 0..7 as in SCANPARAMETER_VER200 */
    uint16_t JPEGDRI;
    uint8_t Reserved[38];
} IMAGEINFORMATION_VER200;

/* Status list handed to the scan callback; compound codes already expanded. */
#define ZV_STATUSLIST_CODES 6
/* The callback receives a pointer to this record. Its codes are 64 bits wide, like ZVSTATUS, so
   negative values keep their sign without conversion. */
typedef struct STATUSLIST_VER200 {
    uint16_t Version;
    uint16_t Size;
    /* Brings Status to offset 8, a multiple of its element size; six codes of 8 bytes then end at
       56, where lReserved begins. */
    uint8_t bReserved[4];
    int64_t Status[ZV_STATUSLIST_CODES];
    int64_t lReserved[4];
} STATUSLIST_VER200;

/* One found device; nodes lie in one array, linked in array order. */
#define ZV_DEVNODE_NAME_SIZE 256
/* The name, vendor, model, serial and interface sizes add up to 256 + 64 + 64 + 128 + 10 = 522
   bytes of text for each device. */
#define ZV_DEVNODE_VENDOR_SIZE 64
#define ZV_DEVNODE_MODEL_SIZE 64
#define ZV_DEVNODE_SERIAL_SIZE 128
/* The longest listed names, "dualusb" and "virtual", need 8 bytes with their terminating zero. */
#define ZV_DEVNODE_INTERFACE_SIZE 10
typedef struct devicelist {
    char *DeviceName;   /* 256 bytes: the device id string */
    char *VendorName;   /* 64 bytes */
    char *ModelName;    /* 64 bytes */
    char *SerialNumber; /* 128 bytes */
    char *Interface;    /* 10 bytes: "usb", "scsi", "dualusb", "tcpip", "virtual", "???" */
    uint32_t VID;
    uint32_t PID;
    void *Address; /* always 0 */
    /* Refers to the tag devicelist because the name DEVNODE does not exist until the declaration
       ends. As the nodes share one array, a single node is not an allocation of its own and cannot
       be freed by itself. */
    struct devicelist *next;
} DEVNODE;

typedef struct DEVLIST {
    uint16_t Version;
    /* Sits at offset 2 directly after the version word, so the pointer is unaligned and the
       structure takes 10 bytes, not 16. Test it for 0 before following it. */
    DEVNODE *Device; /* first node, 0 when no device was found */
} DEVLIST;

/* Push-button status, returned by ZVReadPushButton. */
typedef struct PUSHBUTTONSTATUS_VER200 {
    uint16_t Version;
    uint16_t Size;
    uint8_t PressStatus;
    /* Five bytes at offsets 5 to 9; FuncNum follows at 10. */
    uint8_t ButtonIndex[5];
    uint8_t FuncNum;
    uint8_t Reserved[9];
} PUSHBUTTONSTATUS_VER200;

/* Data of the reset general operation. */
typedef struct RESETPARAMETER {
    /* This record begins with its data, without version and size words, so Level is byte 0 of the
       8. */
    uint8_t Level;
    uint8_t Reserved[7];
} RESETPARAMETER;

/* Driver settings: save path, cache path and granted device descriptors. */
typedef struct DRIVERSETTING_VER200 {
    uint16_t Version;
    /* A lower bound and not an exact match: a caller may state a larger record, while the fields
       known here stay within the first 282 bytes. */
    uint16_t Size; /* at least 282 */
    char *SavePath;
    char *CachePath;
    uint32_t GrantDevCount;
    /* Points to an array outside the record; GrantDevCount tells how many descriptors it holds, so
       the two have to be set together. */
    int32_t *GrantDevFd;
    uint8_t Reserved[250];
} DRIVERSETTING_VER200;

/* Pass-through SCSI command: command, data and status phases. */
typedef struct SCSICOMMANDPARAMETER {
    /* ZVSCSICommand takes this structure by value. A change to a length or pointer inside the call
       stays in the copy, while bytes written through the buffer pointers reach the caller. */
    uint8_t *CommandBuffer;
    /* One byte wide, unlike the data and status lengths, so it can state at most 255 command
       bytes. */
    uint8_t CommandLength;
    uint32_t CommandIoType;
    uint8_t *DataBuffer;
    uint32_t DataLength;
    uint32_t DataIoType;
    uint8_t *StatusBuffer;
    uint32_t StatusLength;
    uint32_t StatusIoType;
} SCSICOMMANDPARAMETER;

/* Pass-through USB transfer; the layout after PipeType depends on it. */
typedef struct USBBYPASSPARAMETER {
    uint8_t PipeType; /* 0 control, 1 and 2 bulk/interrupt */
    union {
        struct {
            /* Holds the eight bytes of a USB setup packet in raw form, so its 16-bit values are
               little-endian as USB defines them and are not separate fields here. */
            uint8_t SetupPacket[8];
            uint32_t dwDataSize;
            uint32_t dwTimeOut;
        } Control;
        struct {
            uint32_t Direct;
            uint32_t dwDataSize;
            uint32_t dwTimeOut;
            /* Evens out the two arms: 8 + 4 + 4 bytes for Control and 4 + 4 + 4 + 4 for Pipe, 16
               each. PipeType adds one, which gives the 17 checked below. */
            uint8_t Reserved[4];
        } Pipe;
    } u;
} USBBYPASSPARAMETER;

#pragma pack(pop)

/* The sizes from here on are sums of packed fields. In this record ExtParam4 begins at 112 and its
   4 bytes end at 116. */
ZV_CHECK_SIZE(SCANPARAMETER_VER200, 116);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, BaseRes, 4);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Left, 8);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Top, 12);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Width, 16);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Length, 20);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, XRes, 24);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, YRes, 26);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, PixelNum, 28);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, LineNum, 32);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, BytesPerLine, 36);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ScanMode, 40);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ScanMethod, 44);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Compression, 46);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, BitsPerPixel, 48);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, SpeedMode, 49);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Contrast, 50);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Brightness, 51);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, DitherIndex, 52);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Highlight, 53);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Shadow, 54);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ColorFilter, 55);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Invert, 56);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, CtrlMode, 57);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, CacheMode, 59);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, CacheSize, 60);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, JobPages, 64);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, DetectFeedLength, 68);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, byBackgroundLines, 72);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Threshold, 73);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, TuneScanLengthBottom, 74);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, TuneScanLengthTop, 76);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, TuneScanLengthLeft, 78);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, TuneScanLengthRight, 80);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ShowSelectionsLCD, 82);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, UltrasonicSensitivity, 84);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ThinPaperMode, 85);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, Reserved1, 86);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ExtParam0, 96);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ExtParam1, 100);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ExtParam2, 104);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ExtParam3, 108);
ZV_CHECK_OFFSET(SCANPARAMETER_VER200, ExtParam4, 112);

ZV_CHECK_SIZE(HWIMAGEPROCPARAMETER_VER200, 132);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, AutoColor, 4);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, BlurLevel, 5);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, SharpenLevel, 6);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, RemoveBG, 7);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, BlankDetect, 8);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, Hori_MagSwitch, 9);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, Ver_MagSwitch, 10);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, WatermarkSwitch, 11);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, ImageMode, 12);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, AutoOrientation, 13);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropDeskew, 14);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginBottom, 15);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginRight, 17);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginTop, 19);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropDeskewMarginLeft, 21);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, Rotate, 23);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, ImageWidthResize, 24);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, ImageHeightResize, 28);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropBgPaddingR, 32);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropBgPaddingG, 33);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropBgPaddingB, 34);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, EraseVerticalLine, 35);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, Descreen, 36);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, ColorMatrix, 37);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, CropCarrierSheetMode, 38);
ZV_CHECK_OFFSET(HWIMAGEPROCPARAMETER_VER200, Reserved, 39);

ZV_CHECK_SIZE(SENDIMAGEINFORMATION_VER200, 40);
ZV_CHECK_OFFSET(SENDIMAGEINFORMATION_VER200, ImageMode, 4);
ZV_CHECK_OFFSET(SENDIMAGEINFORMATION_VER200, ImageWidth, 8);
ZV_CHECK_OFFSET(SENDIMAGEINFORMATION_VER200, ImageHeight, 12);
ZV_CHECK_OFFSET(SENDIMAGEINFORMATION_VER200, BitsPerPixel, 16);
ZV_CHECK_OFFSET(SENDIMAGEINFORMATION_VER200, Reserved, 17);

ZV_CHECK_SIZE(IMAGEINFORMATION_VER200, 64);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, Width, 4);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, Height, 8);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, ImageSize, 12);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, BytesPerLine, 16);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, ScanMode, 20);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, JPEGDRI, 24);
ZV_CHECK_OFFSET(IMAGEINFORMATION_VER200, Reserved, 26);

ZV_CHECK_SIZE(STATUSLIST_VER200, 88);
ZV_CHECK_OFFSET(STATUSLIST_VER200, bReserved, 4);
ZV_CHECK_OFFSET(STATUSLIST_VER200, Status, 8);
ZV_CHECK_OFFSET(STATUSLIST_VER200, lReserved, 56);

/* Five text pointers take 40 bytes, VID and PID 8 more, Address and next 16, which gives 64. A
   step through the node array is therefore 64 bytes. */
ZV_CHECK_SIZE(DEVNODE, 64);
ZV_CHECK_OFFSET(DEVNODE, VID, 40);
ZV_CHECK_OFFSET(DEVNODE, PID, 44);
ZV_CHECK_OFFSET(DEVNODE, next, 56);
ZV_CHECK_SIZE(DEVLIST, 10);
ZV_CHECK_OFFSET(DEVLIST, Device, 2);

ZV_CHECK_SIZE(PUSHBUTTONSTATUS_VER200, 20);
ZV_CHECK_OFFSET(PUSHBUTTONSTATUS_VER200, PressStatus, 4);
ZV_CHECK_OFFSET(PUSHBUTTONSTATUS_VER200, ButtonIndex, 5);
ZV_CHECK_OFFSET(PUSHBUTTONSTATUS_VER200, FuncNum, 10);
ZV_CHECK_OFFSET(PUSHBUTTONSTATUS_VER200, Reserved, 11);

ZV_CHECK_SIZE(RESETPARAMETER, 8);

ZV_CHECK_SIZE(DRIVERSETTING_VER200, 282);
ZV_CHECK_OFFSET(DRIVERSETTING_VER200, SavePath, 4);
ZV_CHECK_OFFSET(DRIVERSETTING_VER200, CachePath, 12);
ZV_CHECK_OFFSET(DRIVERSETTING_VER200, GrantDevCount, 20);
ZV_CHECK_OFFSET(DRIVERSETTING_VER200, GrantDevFd, 24);
ZV_CHECK_OFFSET(DRIVERSETTING_VER200, Reserved, 32);

/* 8 + 1 + 4 bytes for the command, then 8 + 4 + 4 each for data and status, make 45. DataBuffer
   thus starts at 13 and StatusBuffer at 29. */
ZV_CHECK_SIZE(SCSICOMMANDPARAMETER, 45);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, CommandLength, 8);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, CommandIoType, 9);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, DataBuffer, 13);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, DataLength, 21);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, DataIoType, 25);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, StatusBuffer, 29);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, StatusLength, 37);
ZV_CHECK_OFFSET(SCSICOMMANDPARAMETER, StatusIoType, 41);

ZV_CHECK_SIZE(USBBYPASSPARAMETER, 17);
ZV_CHECK_OFFSET(USBBYPASSPARAMETER, u.Control.SetupPacket, 1);
/* The size lies at 9 in the Control arm but at 5 in the Pipe arm, so PipeType has to be examined
   first. Read through the wrong arm, offset 5 yields bytes 4 to 7 of the setup packet as a length. */
ZV_CHECK_OFFSET(USBBYPASSPARAMETER, u.Control.dwDataSize, 9);
ZV_CHECK_OFFSET(USBBYPASSPARAMETER, u.Control.dwTimeOut, 13);
ZV_CHECK_OFFSET(USBBYPASSPARAMETER, u.Pipe.Direct, 1);
ZV_CHECK_OFFSET(USBBYPASSPARAMETER, u.Pipe.dwDataSize, 5);
ZV_CHECK_OFFSET(USBBYPASSPARAMETER, u.Pipe.dwTimeOut, 9);

#endif /* ZVLLD_ZVRECORDS_H */
