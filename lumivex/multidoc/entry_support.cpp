// What the library's flatbed entries share around MultiCropDeskew: the
// option table, the request, the failure codes and the hand-out.
#include <cstdio>

#include "families/multidoc.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

int MCDCropOption(uint8_t autoCrop, uint8_t rotate)
{
    // Rotate 0..5 by AutoCrop zero / non-zero; other values give 0.
    static const int kTable[6][2] = {{0, 2}, {3, 0}, {6, 4}, {11, 9}, {15, 13}, {19, 17}};
    return rotate < 6 ? kTable[rotate][autoCrop != 0 ? 1 : 0] : 0;
}

MCDRequest MCDRequestFor(NIDATA *ni, const uint8_t *page, int option)
{
    MCDRequest rq;
    const LVINIMAGE &in = ni->InImage;
    const LVOUTIMAGE &out = ni->OutImage;
    rq.xsize = in.Pixel;
    rq.ysize = in.Line;
    rq.page = page;
    rq.mode = in.ScanMode & 0x7F;
    rq.resolutionX = in.XRes;
    rq.resolutionY = in.YRes;
    rq.upMm = rq.downMm = rq.leftMm = rq.rightMm = 2.0;
    rq.betweenDocMm = 12.7;
    rq.option = option;
    rq.backR = out.Color.BackgroundColorR;
    rq.backG = out.Color.BackgroundColorG;
    rq.backB = out.Color.BackgroundColorB;
    rq.backGray = out.Gray.BackgroundColor;
    rq.isAutoCrop = out.AutoCrop;
    rq.backgroundIn = in.BackgroundColor;
    rq.adjTop = out.AdjCrop.Top;
    rq.adjBottom = out.AdjCrop.Bottom;
    rq.adjLeft = out.AdjCrop.Left;
    rq.adjRight = out.AdjCrop.Right;
    rq.ni = ni;
    return rq;
}

void MCDFailureCodes(int answer, long *result, long *status)
{
    if (answer == 2)
        *result = ERR_LOWMEMORY, *status = SS_LOWMEMORY;
    else if (answer == 3)
        *result = ERR_NOTSUPPORT, *status = SS_FUNCTIONUNSPPORTED;
    else
        *result = ERR_UNKNOWN, *status = SS_PROCESSFAILED;
}

long MCDHandOutNext(MCDStore &s, void **pDes, NIDATA *ni, DOCUMENTINFO *info)
{
    const int index = s.nextIndex;
    if (s.pOutImage == nullptr || index < 0 || index >= s.DocOutNumber) {
        MCDReleaseStore(s);
        return -1;
    }
    // Only a block of this library is freed; the entries refuse a caller's
    // own buffer before they get here.
    if (*pDes != nullptr && lv::isLibraryBlock(*pDes))
        FreeMemory(*pDes);
    ni->OutImage.ImageWidth = uint32_t(s.pOutWidth[index]);
    ni->OutImage.ImageHeight = uint32_t(s.pOutHeight[index]);
    *pDes = MCDTakeImage(s, index);
    if (info != nullptr && s.MCD_pAngle != nullptr)
        info->fSkewedAngle = s.MCD_pAngle[index];
    s.nextIndex = index + 1;
    const long waiting = s.DocOutNumber - s.nextIndex;
    if (waiting == 0)
        MCDReleaseStore(s);
    return waiting;
}
