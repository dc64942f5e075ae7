// StageListLog.cpp - the stage-list log (see StageListLog.h).

#include "job/StageListLog.h"

#include "support/Dbg.h"

#include <array>

namespace zvlld {

namespace {

// Turns a list of image-processing stages into readable log lines. DumpImageProcessVariables walks
// the list, asks ImageProcessStageName for each stage's text and, when there is one, passes the
// untyped parameter record to LogFields. LogFields picks the record type from the stage id alone,
// so the id and the record of a stage must belong together. The name table and the switch are
// separate lists of the same ids and have to be extended together.
struct StageName {
    uint32_t id;
    const char *name;
};

// Rows are found by id, not by position, so their order is free except that STAGE_TABLE_END must
// stay last: the search stops there. A new stage needs a row before it, a larger array size and,
// if its record is to be logged, a case in LogFields.
constexpr std::array<StageName, 37> kStageNames = {{
    {1, "Color 48 to Color 24"},
    {2, "Color 48 to Gray 16"},
    {3, "Color 48 to Gray 8"},
    {4, "Color 24 to Color 48"},
    {5, "Color 24 to Gray 16"},
    {6, "Color 24 to Gray 8"},
    {7, "Gray 16 to Color 48"},
    {8, "Gray 16 to Color 24"},
    {9, "Gray 16 to Gray 8"},
    {10, "Gray 8 to Color 48"},
    {11, "Gray 8 to Color 24"},
    {12, "Gray 8 to Gray 16"},
    {13, "Gray 8 to Lineart"},
    {14, "Gray 8 to Halftone"},
    {15, "Gray 8 to Error Diffusion"},
    {16, "R2 YCC to Color 24"},
    {17, "Color 24 to R2 YCC"},
    {18, "Bittern Color Pack"},
    {19, "Bilinear Scale"},
    {20, "Nearest Scale"},
    {21, "High Quality Scale up"},
    {22, "Cut Image"},
    {23, "Line Difference"},
    {24, "Gadwall Duplex to Face Down"},
    {25, "Gadwall Duplex to Face Up"},
    {26, "Background Color Unpack"},
    {27, "R2 Shift bug"},
    {28, "Software gamma"},
    {29, "Pipit YCC422 to C24"},
    {30, "Pipit YCC422 to TrueGray"},
    {31, "Pipit Cis Pack"},
    {32, "Dunlin RGB Cis Pack"},
    {33, "Horizontal Mirror"},
    {34, "Left Right Padding"},
    {35, "Modify Width"},
    {STAGE_NO_PROCESSING, "No Processing"},
    {STAGE_TABLE_END, nullptr},
}};

// The cast trusts the id: a record of another type under that id would be read with the wrong
// layout. A stage without a record logs its name line only.
void LogFields(uint32_t level, uint32_t id, const void *record)
{
    if (record == nullptr)
        return;
    // Ids 24, 25, 27 and 28 have names but no case, so they reach the default and log no
    // parameters.
    switch (id) {
    case 1:
    case 4:
    case 7:
    case 8:
    case 9:
    case 10:
    case 11:
    case 12:
    case 15:
    case 18:
    case 26:
    case STAGE_NO_PROCESSING:
        // Stages in this group are logged through the plain pixel-count record. Error diffusion
        // (15) belongs here, unlike lineart (13) and halftone (14), whose records carry settings
        // of their own.
        DbgPrintf(level, " -> Pixel : %d", static_cast<const CImageProcess_Parameter_Pixel *>(record)->Pixel);
        break;
    case 2:
    case 3:
    case 5:
    case 6: {
        // The four colour-to-gray stages share one record, whatever their input and output depth;
        // it holds three weights and the filter choice.
        auto *p = static_cast<const CImageProcess_Parameter_ColorToGray *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> CofficientR : %.3f", p->CofficientR);
        DbgPrintf(level, " -> CofficientG : %.3f", p->CofficientG);
        DbgPrintf(level, " -> CofficientB : %.3f", p->CofficientB);
        DbgPrintf(level, " -> ColorFilter : %d", p->ColorFilter);
        break;
    }
    case 13: {
        auto *p = static_cast<const CImageProcess_Parameter_G8ToLineart *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> bThreshold : %d", p->bThreshold);
        break;
    }
    case 14: {
        // Both the custom-table flag and the table index are logged, whichever of them is in
        // effect.
        auto *p = static_cast<const CImageProcess_Parameter_G8ToHalftone *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> blCustomHalftoneTable : %d", p->blCustomHalftoneTable);
        DbgPrintf(level, " -> bTableIndex : %d", p->bTableIndex);
        break;
    }
    case 16:
    case 29: {
        // The two YCC-to-colour stages use the same record, so a change to its fields affects the
        // log of 16 and 29 alike.
        auto *p = static_cast<const CImageProcess_Parameter_YCCToC24 *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> fYCCRPart : %.3f", p->fYCCRPart);
        DbgPrintf(level, " -> fYCCGPart : %.3f", p->fYCCGPart);
        DbgPrintf(level, " -> fYCCBPart : %.3f", p->fYCCBPart);
        DbgPrintf(level, " -> blApplyGamma : %d", p->blApplyGamma);
        break;
    }
    case 17: {
        // The opposite direction of stage 16 has a record type of its own, without the gamma flag.
        auto *p = static_cast<const CImageProcess_Parameter_C24ToR2YCC *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> fYCCRPart : %.3f", p->fYCCRPart);
        DbgPrintf(level, " -> fYCCGPart : %.3f", p->fYCCGPart);
        DbgPrintf(level, " -> fYCCBPart : %.3f", p->fYCCBPart);
        break;
    }
    case 19:
    case 20:
    case 21: {
        // The three scalers differ in method, not in parameters. They have no Pixel field; the
        // size is given as width and length of source and destination.
        auto *p = static_cast<const CImageProcess_Parameter_Scale *>(record);
        DbgPrintf(level, " -> dwSrcWidth : %d", p->dwSrcWidth);
        DbgPrintf(level, " -> dwSrcLength : %d", p->dwSrcLength);
        DbgPrintf(level, " -> dwDestWidth : %d", p->dwDestWidth);
        DbgPrintf(level, " -> dwDestLength : %d", p->dwDestLength);
        // The vertical rate is kept as a pair of integers and logged unreduced: {2, 4} appears as
        // 2/4.
        DbgPrintf(level, " -> dwYRateFraction : %d/%d", p->dwYRateFraction[0], p->dwYRateFraction[1]);
        DbgPrintf(level, " -> dwBitsPerPixel : %d", p->dwBitsPerPixel);
        break;
    }
    case 22: {
        auto *p = static_cast<const CImageProcess_Parameter_CutImage *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> blColor : %d", p->blColor);
        DbgPrintf(level, " -> blDelayCutTop : %d", p->blDelayCutTop);
        DbgPrintf(level, " -> dwCutLeft : %d", p->dwCutLeft);
        DbgPrintf(level, " -> dwCutRight : %d", p->dwCutRight);
        DbgPrintf(level, " -> dwCutTop : %d", p->dwCutTop);
        break;
    }
    case 23: {
        auto *p = static_cast<const CImageProcess_Parameter_LineDifference *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        // The array has one skip count per index 0 to 2, each on a line of its own.
        for (int c = 0; c < 3; ++c)
            DbgPrintf(level, " -> dwSkipLines[%d] : %d", c, p->dwSkipLines[c]);
        break;
    }
    case 30: {
        // Unlike the colour conversion of stage 29, this record is logged with the gamma flag but
        // without YCC parts.
        auto *p = static_cast<const CImageProcess_Parameter_PipitYCC422ToTrueGray *>(record);
        DbgPrintf(level, " -> Pixel : %d", p->Pixel);
        DbgPrintf(level, " -> blApplyGamma : %d", p->blApplyGamma);
        break;
    }
    case 31: {
        // This record describes a window by left edge and pixel count, and has no Pixel field.
        auto *p = static_cast<const CImageProcess_Parameter_PipitCisPack *>(record);
        DbgPrintf(level, " -> dwLeft : %d", p->dwLeft);
        DbgPrintf(level, " -> dwPixels : %d", p->dwPixels);
        DbgPrintf(level, " -> dwPixelSize : %d", p->dwPixelSize);
        DbgPrintf(level, " -> dwResolution : %d", p->dwResolution);
        DbgPrintf(level, " -> blReverse : %d", p->blReverse);
        break;
    }
    case 32: {
        auto *p = static_cast<const CImageProcess_Parameter_DunlinRgbCisPack *>(record);
        DbgPrintf(level, " -> dwPixelsPerSection : %d", p->dwPixelsPerSection);
        DbgPrintf(level, " -> dwBytesPerPixel : %d", p->dwBytesPerPixel);
        DbgPrintf(level, " -> dwLeft : %d", p->dwLeft);
        DbgPrintf(level, " -> dwPixels : %d", p->dwPixels);
        DbgPrintf(level, " -> blReverse : %d", p->blReverse);
        DbgPrintf(level, " -> blNotReorderSection : %d", p->blNotReorderSection);
        DbgPrintf(level, " -> blNotCutUnUsedPixels : %d", p->blNotCutUnUsedPixels);
        for (int i = 0; i < 4; ++i)
            DbgPrintf(level, " -> bSectionOrder[%d] : %d", i, p->bSectionOrder[i]);
        // The record keeps the cuts as eight separate fields. Collecting them by section and side
        // lets one loop log them; the rows must stay in section order, because the loop index
        // becomes part of the logged name.
        const uint8_t cuts[4][2] = {{p->bCutSection0Left, p->bCutSection0Right},
                                    {p->bCutSection1Left, p->bCutSection1Right},
                                    {p->bCutSection2Left, p->bCutSection2Right},
                                    {p->bCutSection3Left, p->bCutSection3Right}};
        for (int i = 0; i < 4; ++i) {
            // The first %d completes the field name and the second is the value: i = 2 with a cut
            // of 5 logs bCutSection2Left : 5.
            DbgPrintf(level, " -> bCutSection%dLeft : %d", i, cuts[i][0]);
            DbgPrintf(level, " -> bCutSection%dRight : %d", i, cuts[i][1]);
        }
        break;
    }
    case 33: {
        auto *p = static_cast<const CImageProcess_Parameter_HorizontalMirror *>(record);
        DbgPrintf(level, " -> dwPixelPerLine : %d", p->dwPixelPerLine);
        DbgPrintf(level, " -> dwBytePerPixel : %d", p->dwBytePerPixel);
        break;
    }
    case 34: {
        // Widths and paddings are byte counts here, not pixels as in the mirror record above.
        auto *p = static_cast<const CImageProcess_Parameter_LeftRightPadding *>(record);
        DbgPrintf(level, " -> dwSourceBytesPerLine : %d", p->dwSourceBytesPerLine);
        DbgPrintf(level, " -> dwLeftPaddingBytes : %d", p->dwLeftPaddingBytes);
        DbgPrintf(level, " -> dwRightPaddingBytes : %d", p->dwRightPaddingBytes);
        DbgPrintf(level, " -> bPaddingValue : %d", p->bPaddingValue);
        break;
    }
    case 35: {
        // Source and destination widths are in bytes too; the padding value is logged even when
        // the line gets narrower.
        auto *p = static_cast<const CImageProcess_Parameter_ModifyWidth *>(record);
        DbgPrintf(level, " -> dwSrcBytesPerLine : %d", p->dwSrcBytesPerLine);
        DbgPrintf(level, " -> dwDstBytesPerLine : %d", p->dwDstBytesPerLine);
        DbgPrintf(level, " -> bPaddingValue : %d", p->bPaddingValue);
        break;
    }
    default: break;
    }
}

} // namespace

// A linear search that returns a string literal, so the pointer stays valid and must not be freed.
// For example 22 gives "Cut Image".
const char *ImageProcessStageName(uint32_t id)
{
    for (const StageName &row : kStageNames) {
        // Tested before the id comparison, so asking for STAGE_TABLE_END itself also ends in
        // nullptr.
        if (row.id == STAGE_TABLE_END)
            break;
        if (row.id == id)
            return row.name;
    }
    return nullptr;
}

// The list must hold at least count entries. A count of 0 logs nothing and does not touch the
// pointer.
void DumpImageProcessVariables(uint32_t level, uint32_t count, const CImageProcess_InitializeParameter *stages)
{
    for (uint32_t i = 0; i < count; ++i) {
        const char *name = ImageProcessStageName(stages[i].StageId);
        // The "?" stands in because passing a null pointer to %s is undefined.
        DbgPrintf(level, "ImageProcess Stage %d : %s", static_cast<int>(i), name != nullptr ? name : "?");
        // An id without a name has no known record type, so its parameter pointer is left unread.
        if (name != nullptr)
            LogFields(level, stages[i].StageId, stages[i].Parameter);
    }
}

} // namespace zvlld
