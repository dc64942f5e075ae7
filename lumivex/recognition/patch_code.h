/*
 * patch_code.h - the patch-code component: the sixteen patch types, the
 * reader, the sheet creator and the busy flag.
 *
 *   pcrRun, pcrBusy          the busy flag PatchCode holds while it runs
 *                            (pcrStop, pcrInitialize, pcrTerminate are the
 *                            seam's, families/recognition.h)
 *   lv::recog::patchCodeOf   type value (-1049..-1025) to 5-bit code
 *   lv::recog::patchTypeOf   5-bit code to type value (0 for none)
 *   pcrPatchCodeReader       the type of the patch sheet on a page
 *   pcrPatchCodeCreator      draws a patch sheet
 *   LVPCRPatchCodeReader, LVPCRPatchCodeCreator, pcrGetLineProjectData,
 *   pcrCheckPatchCode, pcrCheckKodakPatchCode   their inner steps
 *
 * A code's bits 3..0 are bars 1..4 from the sheet's top (set: wide);
 * bit 4 marks the Kodak family. Lengths in the run lists are samples at
 * 200 per inch down a column: positive runs dark, negative light.
 */
#ifndef LUMIVEX_RECOGNITION_PATCH_CODE_H
#define LUMIVEX_RECOGNITION_PATCH_CODE_H

#include <cstdint>

void pcrRun();
/* 1 between pcrRun and pcrStop. */
int pcrBusy();

namespace lv::recog {

/* The 5-bit code of a type value, 0 when the value names no type. */
int patchCodeOf(int64_t type);
/* The type value of a code, 0 when no type has that code. */
int64_t patchTypeOf(int code);

/* A page or sheet as the patch component reads and draws it. */
struct PatchImage {
    uint8_t *pixels = nullptr;
    int64_t bitsPerSample = 8, channels = 1, channelSeq = 0;
    int64_t width = 0, height = 0, bytesPerLine = 0;
    int64_t xResolution = 200, yResolution = 200;
};

/* How one column is profiled. */
struct ProfileRequest {
    int64_t count = 920; /* entries of the run list */
    int64_t lead = 120;  /* samples kept above the first edge */
    int64_t sampleResolution = 200;
    int64_t edgeStep = 24;  /* gray step that marks an edge */
    int64_t threshold = 80; /* below: dark */
    bool fromBottom = false; /* the column read upwards from its last row */
};

struct NumberedLimits {
    int64_t a = 200, narrowMin = 10, narrowMax = 15, pitchTolerance = 6, unitTolerance = 12;
};

struct KodakLimits {
    int64_t length = 160, wideMin = 32, wideLimit = 48, narrowMin = 13, narrowLimit = 20;
    int64_t gapMin = 10, gapLimit = 19, lengthTolerance = 13, split = 20;
};

} // namespace lv::recog

/*
 * pcrPatchCodeReader
 *   pSrc            first pixel of the region; rows lBytesPerLine apart
 *   lBitsPerPixel   1, 8, 24 or 32
 *   lChannelSeq     0..5 (see PatchCode)
 *   pStatus         receives the type found, 0 for none, -1024 when the
 *                   page is too small to read, or a failure status
 * Return: 0, or -4003/-4002/-4001/-4004/-4000 with the status of the
 *   failure (a bytes-per-line shorter than a row is -4003 / -1007)
 */
int64_t pcrPatchCodeReader(const void *pSrc, int64_t lBitsPerPixel, int64_t lChannelSeq, int64_t lWidth,
                           int64_t lHeight, int64_t lBytesPerLine, int64_t lXResolution, int64_t lYResolution,
                           int64_t *pStatus);

/*
 * pcrPatchCodeCreator
 *   lType           one of the sixteen type values
 *   pDst            the sheet pointer: NULL has the creator allocate
 *                   lHeight x bytes per line (AllocateMemory); otherwise
 *                   the caller's buffer of that size, never released
 *   plBytesPerLine  receives (lBitsPerPixel x lWidth + 7) / 8 (0 when the
 *                   checks fail before it is known)
 * Return: 0 with status 0 (drawn) or -1024 (sheet under 3.45 inches,
 *   handed back undrawn); a failure with its status, and a sheet this call
 *   allocated released and *pDst NULL
 */
int64_t pcrPatchCodeCreator(int64_t lType, void **pDst, int64_t *plBytesPerLine, int64_t lBitsPerPixel,
                            int64_t lChannelSeq, int64_t lWidth, int64_t lHeight, int64_t lXResolution,
                            int64_t lYResolution, int64_t *pStatus);

/* 1 scanned (code written), 2 too small (code 0), -10, -4, -2, -9. */
int LVPCRPatchCodeReader(int *code, const lv::recog::PatchImage &image);
/* 1 drawn, 2 too small, -10, -4, -2. */
int LVPCRPatchCodeCreator(int code, const lv::recog::PatchImage &sheet);
/* 1 ready, 601 no edge in an 8-bit column, -2 wrong parameters, -4 an
 * unsupported colour model. runs holds q.count entries. */
int pcrGetLineProjectData(int64_t x, int32_t *runs, const lv::recog::PatchImage &image,
                          const lv::recog::ProfileRequest &q);
/* 1 searched (code written, 0 for none), 2 too few data, -10 no code pointer. */
int pcrCheckPatchCode(int *code, const int32_t *runs, int64_t count, const lv::recog::NumberedLimits &l);
int pcrCheckKodakPatchCode(int *code, const int32_t *runs, int64_t count, const lv::recog::KodakLimits &l);

#endif /* LUMIVEX_RECOGNITION_PATCH_CODE_H */
