// ImageProcessStages.h - stage ids and parameter records of the line-image
// stage processor.
//
// The scanner model decides which stages a job needs (CScanner's image and
// background stage lists); the job's stage processor CImageProcess runs
// them. Both sides use the declarations below, so a stage id or a record
// layout exists exactly once.
//
//   ImageProcessStageId                 stage ids (the processor's table and
//                                        the ids that only have a log name)
//   CImageProcess_InitializeParameter   one list entry: id + record pointer
//   CImageProcess_Parameter_*           one parameter record per stage kind
//
// The records are in-memory records (host layout), not wire records: the
// processor copies them by their size when it builds its chain.
#pragma once

#include <cstdint>

namespace zvlld {

enum ImageProcessStageId : uint32_t {
    STAGE_C48_TO_C24 = 1,
    STAGE_C48_TO_G16 = 2,
    STAGE_C48_TO_G8 = 3,
    STAGE_C24_TO_C48 = 4,
    STAGE_C24_TO_G16 = 5,
    STAGE_C24_TO_G8 = 6,
    STAGE_G16_TO_C48 = 7,
    STAGE_G16_TO_C24 = 8,
    STAGE_G16_TO_G8 = 9,
    STAGE_G8_TO_C48 = 10,
    STAGE_G8_TO_C24 = 11,
    STAGE_G8_TO_G16 = 12,
    STAGE_G8_TO_LINEART = 13,
    STAGE_G8_TO_HALFTONE = 14,
    STAGE_G8_TO_ERROR_DIFFUSION = 15,
    STAGE_R2YCC_TO_C24 = 16,
    STAGE_C24_TO_R2YCC = 17,
    STAGE_BITTERN_COLOR_PACK = 18,
    STAGE_BILINEAR_SCALE = 19,
    STAGE_NEAREST_SCALE = 20,
    STAGE_HIGH_QUALITY_SCALE_UP = 21,
    STAGE_CUT_IMAGE = 22,
    STAGE_LINE_DIFFERENCE = 23,
    STAGE_GADWALL_DUPLEX_TO_FACE_DOWN = 24,
    STAGE_GADWALL_DUPLEX_TO_FACE_UP = 25,
    STAGE_BACKGROUND_COLOR_UNPACK = 26,
    STAGE_R2_SHIFT_BUG = 27,
    STAGE_SW_GAMMA = 28,
    STAGE_PIPIT_YCC422_TO_C24 = 29,
    STAGE_PIPIT_YCC422_TO_TRUE_GRAY = 30,
    STAGE_PIPIT_CIS_PACK = 31,
    STAGE_DUNLIN_RGB_CIS_PACK = 32,
    STAGE_HORIZONTAL_MIRROR = 33,
    STAGE_LEFT_RIGHT_PADDING = 34,
    STAGE_MODIFY_WIDTH = 35,
    STAGE_NO_PROCESSING = 0xFFFE,
    STAGE_TABLE_END = 0xFFFF,
};

// One entry of a stage list. The record stays owned by whoever built the
// list (the scanner model) and must stay valid while the list is used.
struct CImageProcess_InitializeParameter {
    uint32_t StageId;
    void *Parameter;
};

// Upper bound of every stage list the model builds.
inline constexpr uint32_t kMaxStagesPerList = 8;

struct CImageProcess_Parameter_Pixel {
    uint32_t Pixel; // pixels per line
};

struct CImageProcess_Parameter_ColorToGray {
    uint32_t Pixel;
    double CofficientR;
    double CofficientG;
    double CofficientB;
    uint8_t ColorFilter; // 0 weighted sum, 1 red, 2 green, 3 blue
};

struct CImageProcess_Parameter_G8ToLineart {
    uint32_t Pixel;
    uint8_t bThreshold;
};

struct CImageProcess_Parameter_G8ToHalftone {
    uint32_t Pixel;
    uint8_t blCustomHalftoneTable;
    uint8_t bTableIndex; // built-in matrix; 16 and above select matrix 0
    uint8_t bHalftoneTable[64];
};

struct CImageProcess_Parameter_YCCToC24 {
    uint32_t Pixel;
    double fYCCRPart; // luma weights Kr, Kg, Kb
    double fYCCGPart;
    double fYCCBPart;
    uint8_t blApplyGamma;
    uint8_t bGammaTable[4][256]; // row 0 unused; rows 1-3 red, green, blue
};

struct CImageProcess_Parameter_C24ToR2YCC {
    uint32_t Pixel;
    double fYCCRPart;
    double fYCCGPart;
    double fYCCBPart;
};

struct CImageProcess_Parameter_Scale {
    uint32_t dwSrcWidth; // pixels and lines of the whole page
    uint32_t dwSrcLength;
    uint32_t dwDestWidth;
    uint32_t dwDestLength;
    uint32_t dwYRateFraction[2]; // numerator, denominator: output per input line
    uint32_t dwBitsPerPixel;
    uint8_t blUseYRateFraction; // open length: take the vertical ratio from the fraction
};

struct CImageProcess_Parameter_CutImage {
    uint8_t blColor; // three bytes per pixel
    uint8_t blDelayCutTop;
    uint32_t Pixel;     // at 1 bit per pixel: bytes
    uint32_t dwCutLeft; // pixels, or bytes at 1 bit per pixel
    uint32_t dwCutRight;
    uint32_t dwCutTop; // lines
};

struct CImageProcess_Parameter_LineDifference {
    uint32_t Pixel;
    uint32_t dwSkipLines[3]; // red, green, blue
};

struct CImageProcess_Parameter_SWGamma {
    uint32_t dwBytesPerPixel; // 1 to 3
    uint32_t dwPixels;
    uint8_t bGammaTable[3][256];
};

struct CImageProcess_Parameter_PipitYCC422ToTrueGray {
    uint32_t Pixel;
    uint8_t blApplyGamma;
    uint8_t bGammaTable[256];
};

struct CImageProcess_Parameter_PipitCisPack {
    uint32_t dwResolution; // 600 selects the long sensor layout
    uint32_t dwPixelSize;  // bytes per pixel
    uint32_t dwLeft;
    uint32_t dwPixels;
    uint8_t blReverse;
};

struct CImageProcess_Parameter_DunlinRgbCisPack {
    uint32_t dwPixelsPerSection;
    uint32_t dwBytesPerPixel;
    uint32_t dwLeft;
    uint32_t dwPixels;
    uint8_t blReverse;
    uint8_t blNotReorderSection;
    uint8_t blNotCutUnUsedPixels;
    uint8_t bCutSection0Left;
    uint8_t bCutSection0Right;
    uint8_t bCutSection1Left;
    uint8_t bCutSection1Right;
    uint8_t bCutSection2Left;
    uint8_t bCutSection2Right;
    uint8_t bCutSection3Left;
    uint8_t bCutSection3Right;
    uint8_t bSectionOrder[4];
};

struct CImageProcess_Parameter_HorizontalMirror {
    uint32_t dwPixelPerLine;
    uint32_t dwBytePerPixel;
};

struct CImageProcess_Parameter_LeftRightPadding {
    uint32_t dwSourceBytesPerLine;
    uint32_t dwLeftPaddingBytes;
    uint32_t dwRightPaddingBytes;
    uint8_t bPaddingValue;
};

struct CImageProcess_Parameter_ModifyWidth {
    uint32_t dwSrcBytesPerLine;
    uint32_t dwDstBytesPerLine;
    uint8_t bPaddingValue;
};

} // namespace zvlld
