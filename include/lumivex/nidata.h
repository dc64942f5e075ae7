/*
 * nidata.h - records that cross the image library's boundary.
 *
 *   NIDATA        269-byte image description of every image operation
 *   DOCUMENTINFO  260-byte document record (skew angle, bad pixels)
 *   EXIFINFO      512-byte EXIF texts of the JPEG EXIF entry points
 *   MULTIBANDIMAGE 76-byte band of a banded image
 *
 * All records are byte-packed, little-endian, with no padding anywhere;
 * pointer fields are 64-bit and stored unaligned. The sizes and offsets
 * are fixed: the SANE backend and the driver fill NIDATA and read its
 * output fields back, so both sides include this one declaration.
 */
#ifndef LUMIVEX_NIDATA_H
#define LUMIVEX_NIDATA_H

#include <stddef.h>
#include <stdint.h>

#pragma pack(push, 1)

/* Input image description (NIDATA bytes 28 to 63). */
typedef struct LVINIMAGE {
    uint8_t ScanType;          /* 0 flatbed, 1 feeder front, 2 feeder duplex, 3 feeder rear */
    uint8_t ScanMode;          /* low 7 bits: 1 BW, 2 gray, 4 colour, 8/16 32-bit colour */
    uint8_t BitsPerPixel;      /* 1, 8, 24 or 32 */
    uint8_t SamplePerPixel;    /* 1 BW and gray, 3 colour */
    uint16_t x;                /* left offset of the region, pixels */
    uint16_t y;                /* top offset of the region, lines */
    uint32_t Pixel;            /* region width, pixels */
    uint32_t Line;             /* region height, lines */
    uint16_t CurPages;         /* caller's page counter */
    uint16_t ScanTypeMaxWidth; /* widest scan width of the source, pixels */
    uint16_t XRes;             /* dpi */
    uint16_t YRes;             /* dpi */
    uint32_t BytesPerLine;     /* distance between two source line starts */
    uint8_t ColorFilter;
    uint8_t BackgroundColor;
    uint16_t EOPGap;
    uint8_t RefSkewAngle[2];
    uint8_t BackgroundType;
    uint8_t Reserved1[1];
} LVINIMAGE;

/* Black-and-white output settings (36 bytes from NIDATA byte 69). */
typedef struct LVBWSETTING {
    uint8_t Mode;
    uint8_t AdvDrop;
    uint8_t ColorFilter;
    uint8_t DropThreshold;
    uint16_t BytesPerLine;
    uint8_t BackgroundColor;
    uint8_t BWThreshold;
    uint8_t DyThreshold;
    uint8_t HalftoneSize[2];
    uint8_t BitsGTable;
    uint8_t *HalftoneTable;
    uint8_t *TableM;
    uint8_t Compression; /* 1 G4 in a single-strip TIFF, 2 raw G4, else none */
    uint8_t RDropValue;
    uint8_t GDropValue;
    uint8_t BDropValue;
    uint8_t DropTolerance;
    uint8_t G4SizeHighByte; /* the three bytes of the G4 size, high byte first */
    uint8_t G4SizeMedianByte;
    uint8_t G4SizeLowByte;
} LVBWSETTING;

/* Gray output settings (32 bytes from NIDATA byte 105). */
typedef struct LVGRAYSETTING {
    uint8_t Mode;
    uint8_t AdvDrop;
    uint8_t ColorFilter;
    uint8_t DropThreshold;
    uint8_t BackgroundLevel;
    uint8_t BackgroundColor;
    uint8_t Compression; /* 2 JPEG */
    uint8_t BitsGTable;
    uint8_t *TableM;
    uint8_t JPEGQuality;
    uint8_t RDropValue;
    uint8_t GDropValue;
    uint8_t BDropValue;
    uint8_t DropTolerance;
    uint8_t Reserved1[11];
} LVGRAYSETTING;

/* Colour output settings (44 bytes from NIDATA byte 137). */
typedef struct LVCOLORSETTING {
    uint8_t Mode;
    uint8_t IccProfile;
    uint8_t BackgroundColorR;
    uint8_t BackgroundColorG;
    uint8_t BackgroundColorB;
    uint8_t Reserved[2];
    uint8_t BitsGTable;
    uint8_t *TableM;
    uint8_t *TableR;
    uint8_t *TableG;
    uint8_t *TableB;
    uint8_t Compression; /* 2 JPEG */
    uint8_t JPEGQuality;
    uint8_t Reserved1[2];
} LVCOLORSETTING;

typedef struct LVEDGE { /* margins in pixels of the scan resolution */
    uint16_t Left, Top, Right, Bottom;
} LVEDGE;

typedef struct LVADJCROP { /* signed crop adjustments */
    int16_t Left, Top, Right, Bottom;
} LVADJCROP;

typedef struct LVNOISE { /* removal of isolated dots */
    int8_t isZeroBlack;
    uint8_t ratio;
    uint8_t dotsNumber;
} LVNOISE;

typedef struct LVAOSETTING { /* automatic orientation */
    uint8_t AOMode;
    uint16_t AreaLeft, AreaTop, AreaRight, AreaBottom;
} LVAOSETTING;

typedef struct LVJPEGSTRIP { /* strip position and height of a JPEG decode */
    uint16_t JPEGDecodePosY;
    uint16_t JPEGDecodeLines;
} LVJPEGSTRIP;

typedef struct LVFORMLINEREMOVAL {
    uint8_t byteLineTypeBeRemoved;
    int16_t sLinePixelLengthIn300Dpi;
} LVFORMLINEREMOVAL;

/* Output settings and results (NIDATA bytes 64 to 268). */
typedef struct LVOUTIMAGE {
    uint16_t OutMode; /* low 7 bits as ScanMode; 0x80 JPEG; 0x2000 compact */
    uint8_t ACThreshold;
    uint16_t Option;
    LVBWSETTING BW;
    LVGRAYSETTING Gray;
    LVCOLORSETTING Color;
    uint8_t Merge2Side;
    uint8_t Despeckle;
    uint8_t AutoCrop;
    uint8_t Rotate;
    uint32_t ImageWidth;  /* written by the library */
    uint32_t ImageHeight; /* written by the library */
    uint32_t RefBlankSize;
    uint8_t BlankPageDetect;
    uint8_t BlankThreshold;
    uint8_t HoleRemoval;
    uint8_t InternalUse; /* JPEG decode or crop id carried between calls */
    uint8_t BackgroundSmooth;
    uint8_t Filter;
    uint8_t Mask;
    uint8_t EdgeCleanup;
    LVEDGE Edge;
    LVADJCROP AdjCrop;
    LVNOISE Noise;
    LVAOSETTING AO;
    LVJPEGSTRIP Jpeg;
    LVFORMLINEREMOVAL FormLineRemoval;
    uint8_t BadPixelRemoval;
    uint8_t Reserved[28];
} LVOUTIMAGE;

typedef struct NIDATA {
    uint32_t Size;  /* 269 or 0; not read by the library */
    char Model[24]; /* per-model settings key; empty: the matched scanner */
    LVINIMAGE InImage;
    LVOUTIMAGE OutImage;
} NIDATA, *pLNIDATA;

typedef struct DOCUMENTINFO {
    float fSkewedAngle; /* skew angle found, degrees */
    uint16_t wBadPixelsCount;
    uint8_t Reserved[254];
} DOCUMENTINFO, *pLDOCUMENTINFO;

typedef struct EXIFINFO {
    char Software[256]; /* EXIF tag 0x0131, NUL-terminated */
    char Artist[256];   /* EXIF tag 0x013B, NUL-terminated */
} EXIFINFO, *pLEXIFINFO;

/* One band of a banded image (MULTIBANDIMAGE arrays): all bands share
 * one line stride. */
typedef struct MULTIBANDIMAGE {
    uint8_t *pbyImage;    /* first line of the band */
    uint32_t ulLines;     /* lines in the band */
    uint8_t Reserved[64]; /* not read by the library */
} MULTIBANDIMAGE, *pLMULTIBANDIMAGE;

#pragma pack(pop)

#ifdef __cplusplus
#define LV_RECORD_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define LV_RECORD_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

LV_RECORD_ASSERT(sizeof(NIDATA) == 269, "NIDATA is 269 bytes");
LV_RECORD_ASSERT(sizeof(LVINIMAGE) == 36, "InImage is 36 bytes");
LV_RECORD_ASSERT(sizeof(LVBWSETTING) == 36, "BW is 36 bytes");
LV_RECORD_ASSERT(sizeof(LVGRAYSETTING) == 32, "Gray is 32 bytes");
LV_RECORD_ASSERT(sizeof(LVCOLORSETTING) == 44, "Color is 44 bytes");
LV_RECORD_ASSERT(sizeof(DOCUMENTINFO) == 260, "DOCUMENTINFO is 260 bytes");
LV_RECORD_ASSERT(sizeof(EXIFINFO) == 512, "EXIFINFO is 512 bytes");

LV_RECORD_ASSERT(offsetof(NIDATA, Model) == 4, "Model");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage) == 28, "InImage");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.x) == 32, "x");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.Pixel) == 36, "Pixel");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.Line) == 40, "Line");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.CurPages) == 44, "CurPages");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.XRes) == 48, "XRes");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.BytesPerLine) == 52, "BytesPerLine");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.EOPGap) == 58, "EOPGap");
LV_RECORD_ASSERT(offsetof(NIDATA, InImage.BackgroundType) == 62, "BackgroundType");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage) == 64, "OutImage");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Option) == 67, "Option");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BW) == 69, "BW");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BW.BytesPerLine) == 73, "BW.BytesPerLine");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BW.HalftoneTable) == 81, "BW.HalftoneTable");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BW.TableM) == 89, "BW.TableM");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BW.Compression) == 97, "BW.Compression");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BW.G4SizeHighByte) == 102, "BW.G4SizeHighByte");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Gray) == 105, "Gray");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Gray.TableM) == 113, "Gray.TableM");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Gray.JPEGQuality) == 121, "Gray.JPEGQuality");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Color) == 137, "Color");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Color.BitsGTable) == 144, "Color.BitsGTable");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Color.TableM) == 145, "Color.TableM");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Color.TableB) == 169, "Color.TableB");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Color.Compression) == 177, "Color.Compression");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Merge2Side) == 181, "Merge2Side");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Rotate) == 184, "Rotate");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.ImageWidth) == 185, "ImageWidth");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.ImageHeight) == 189, "ImageHeight");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.RefBlankSize) == 193, "RefBlankSize");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.InternalUse) == 200, "InternalUse");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.EdgeCleanup) == 204, "EdgeCleanup");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Edge) == 205, "Edge");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.AdjCrop) == 213, "AdjCrop");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Noise) == 221, "Noise");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.AO) == 224, "AO");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.AO.AreaBottom) == 231, "AO.AreaBottom");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Jpeg) == 233, "Jpeg");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Jpeg.JPEGDecodeLines) == 235, "JPEGDecodeLines");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.FormLineRemoval) == 237, "FormLineRemoval");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.FormLineRemoval.sLinePixelLengthIn300Dpi) == 238, "sLinePixelLength");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.BadPixelRemoval) == 240, "BadPixelRemoval");
LV_RECORD_ASSERT(offsetof(NIDATA, OutImage.Reserved) == 241, "Reserved");
LV_RECORD_ASSERT(offsetof(DOCUMENTINFO, wBadPixelsCount) == 4, "wBadPixelsCount");
LV_RECORD_ASSERT(offsetof(DOCUMENTINFO, Reserved) == 6, "DOCUMENTINFO.Reserved");
LV_RECORD_ASSERT(offsetof(EXIFINFO, Artist) == 256, "Artist");
LV_RECORD_ASSERT(sizeof(MULTIBANDIMAGE) == 76, "MULTIBANDIMAGE is 76 bytes");
LV_RECORD_ASSERT(offsetof(MULTIBANDIMAGE, ulLines) == 8, "ulLines");

#undef LV_RECORD_ASSERT

#endif /* LUMIVEX_NIDATA_H */
