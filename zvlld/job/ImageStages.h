// ImageStages.h - the steps of every line-image stage and the stage table
// that CImageProcess looks ids up in.
//
// Each stage has up to three steps that take its stage information: Init
// (prepare private state, check the record), Reset (start of a page) and Do
// (one block: Input/InputSize in, Output/OutputSize out). Private state is
// released with the stage, so no stage needs a separate termination step.
// A step that fails sets the stage's status and returns.
//
//   ImageStageRow, FindImageStageRow      the stage table
//   Init*/Reset*/Do*                      the steps, by family:
//     ImageStagesLayout.cpp   depth, channel and layout stages
//     ImageStagesBilevel.cpp  lineart, halftone, error diffusion
//     ImageStagesYcc.cpp      YCC block and line-pair stages
//     ImageStagesScale.cpp    nearest, bilinear and repeat scaling
//     ImageStagesSensor.cpp   cut, line difference, sensor reordering
#pragma once

#include "job/CImageProcess.h"

#include <cstdint>

namespace zvlld {

using ImageStageStep = void (*)(CImageProcess_StageInformation &);

struct ImageStageRow {
    uint32_t id;
    uint32_t recordSize;
    ImageStageStep init;  // may be null: nothing to prepare
    ImageStageStep reset; // may be null: no per-page state
    ImageStageStep process;
};

// The row of a stage id, or null when the processor has no such stage.
const ImageStageRow *FindImageStageRow(uint32_t id);

// Fails the stage with UVAR_PARAMETER_CHECK_ERROR when `ok` is false.
bool RequireStageRecord(CImageProcess_StageInformation &stage, bool ok);

namespace stages {

void DoC24ToC48(CImageProcess_StageInformation &s); // also G8ToG16
void InitColorToGray(CImageProcess_StageInformation &s);
void DoC24ToG8(CImageProcess_StageInformation &s);
void DoC24ToG16(CImageProcess_StageInformation &s);
void InitPixel(CImageProcess_StageInformation &s); // Pixel must be non-zero
void DoBitternColorPack(CImageProcess_StageInformation &s);
void DoBackgroundColorUnpack(CImageProcess_StageInformation &s);
void InitSWGamma(CImageProcess_StageInformation &s);
void DoSWGamma(CImageProcess_StageInformation &s);
void InitHorizontalMirror(CImageProcess_StageInformation &s);
void DoHorizontalMirror(CImageProcess_StageInformation &s);
void InitLeftRightPadding(CImageProcess_StageInformation &s);
void DoLeftRightPadding(CImageProcess_StageInformation &s);
void InitModifyWidth(CImageProcess_StageInformation &s);
void DoModifyWidth(CImageProcess_StageInformation &s);
void DoNoProcessing(CImageProcess_StageInformation &s);

void DoG8ToLineart(CImageProcess_StageInformation &s);
void InitG8ToHalftone(CImageProcess_StageInformation &s);
void ResetG8ToHalftone(CImageProcess_StageInformation &s);
void DoG8ToHalftone(CImageProcess_StageInformation &s);
void InitG8ToErrorDiffusion(CImageProcess_StageInformation &s);
void ResetG8ToErrorDiffusion(CImageProcess_StageInformation &s);
void DoG8ToErrorDiffusion(CImageProcess_StageInformation &s);
// The built-in 8 x 8 threshold matrix `index` (0 to 15).
const uint8_t *HalftoneMatrix(unsigned index);

void InitR2YCCToC24(CImageProcess_StageInformation &s);
void DoR2YCCToC24(CImageProcess_StageInformation &s);
void InitC24ToR2YCC(CImageProcess_StageInformation &s);
void DoC24ToR2YCC(CImageProcess_StageInformation &s);
void InitPipitYCC422ToC24(CImageProcess_StageInformation &s);
void DoPipitYCC422ToC24(CImageProcess_StageInformation &s);
void DoPipitYCC422ToTrueGray(CImageProcess_StageInformation &s);

void InitNearestScale(CImageProcess_StageInformation &s);
void ResetScale(CImageProcess_StageInformation &s);
void DoNearestScale(CImageProcess_StageInformation &s);
void InitBiLinearScale(CImageProcess_StageInformation &s);
void DoBiLinearScale(CImageProcess_StageInformation &s);
void InitHighQualityScaleUp(CImageProcess_StageInformation &s);
void DoHighQualityScaleUp(CImageProcess_StageInformation &s);

void InitCutImage(CImageProcess_StageInformation &s);
void ResetCutImage(CImageProcess_StageInformation &s);
void DoCutImage(CImageProcess_StageInformation &s);
void InitLineDifference(CImageProcess_StageInformation &s);
void ResetLineDifference(CImageProcess_StageInformation &s);
void DoLineDifference(CImageProcess_StageInformation &s);
void InitPipitCisPack(CImageProcess_StageInformation &s);
void DoPipitCisPack(CImageProcess_StageInformation &s);
void InitDunlinRgbCisPack(CImageProcess_StageInformation &s);
void DoDunlinRgbCisPack(CImageProcess_StageInformation &s);

} // namespace stages
} // namespace zvlld
