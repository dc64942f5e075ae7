/*
 * engine.h - the continuous form-paper engine: strips of one side in,
 * pages out.
 *
 *   LVCFPContFormPaper  one strip (or a flush call): at most one page
 *   LVCFPReset          frees a side's buffer and zeroes its record
 *   LVCFPCheckImage     1 while a side holds a document
 *   cfpImageShift       moves a side's rows up (positive) or down
 *   lv::cfp::sideImage  a side's record (tests)
 *
 * The side records are process-wide and unlocked: callers hold the
 * form-paper runner flag (form_paper.h).
 *
 * The page goes to *pDes, which is grown with the library's allocator
 * (AllocateMemory) to the page's size: a caller's buffer must come from
 * AllocateMemory, as every page this engine hands out does.
 *
 * Results: 1 normal; 2 no page detected, the whole image returned; -2 bad
 * argument or a failed step; -4 unsupported format; -9 out of memory.
 */
#ifndef LUMIVEX_CARRIER_FORM_PAPER_ENGINE_H
#define LUMIVEX_CARRIER_FORM_PAPER_ENGINE_H

#include <cstdint>

struct CFPInfo {
    int32_t nSide;
    int32_t nIsFinished;
    int32_t nPaperLength;
    int32_t nDoDetectHoles, nHolesNum;
    int32_t nOverlappedT, nOverlappedB;
    int32_t nDoSetBackground, nBackgroundLum, nBackgroundLumDiff;
    int32_t nDoCrop;
    int32_t nCutMode;
};

struct CFPImage {
    int32_t nImageStatus;
    int32_t nCurrentPage;
    int32_t nHaveCropTop;
    int32_t nDoGetCropEOP, nCropEOP;
    int32_t nDoGetBackground, nBackgroundLum, nBackgroundLumDiff;
    uint8_t *pBuffer; // owned (AllocateMemoryInternal)
    uint8_t *pData;   // row 0, pixel 0
    int32_t nChannels, nColorSeq;
    int32_t nWidth;
    int32_t nPad;
    int32_t nWidthStep;
    int32_t nHeightTop;
    int32_t nHeight;
    int32_t nHeightMax;
    int32_t nRowsAbove; // rows of the buffer above row 0 (top margin and overlap rows)
};

/* One strip as it arrives. */
struct CFPStrip {
    const uint8_t *pSrc = nullptr; // null: a flush call
    int32_t nDepth = 8, nChannels = 1, nColorSeq = 0;
    int32_t nWidth = 0, nHeight = 0, nWidthStep = 0;
    int32_t nResolutionX = 0, nResolutionY = 0;
    int32_t nColorSeqDes = 0;
};

struct CFPPage {
    int32_t nIsOutputFinished = 0;
    int32_t nDoGetDesImage = 0;
    int32_t nDesWidth = 0, nDesHeight = 0, nDesWidthStep = 0;
};

int32_t LVCFPContFormPaper(CFPInfo *pInfo, const CFPStrip &strip, uint8_t **pDes, CFPPage *pPage);
int32_t LVCFPReset(int32_t nSide);
int32_t LVCFPCheckImage(int32_t nSide);
int32_t cfpImageShift(CFPImage *pImage, const CFPInfo *pInfo, int32_t rows);

namespace lv::cfp {
CFPImage &sideImage(int side);
} // namespace lv::cfp

#endif /* LUMIVEX_CARRIER_FORM_PAPER_ENGINE_H */
