// The crop/deskew engine is not built yet: it has no state to set up or
// reset, and its entries refuse the work rather than pretend to crop.
#include "families/cropdeskew.h"

#include "frame/logger.h"
#include "lumivex/lvcodes.h"

namespace {

long notBuilt(const char *entry, long *pStatus)
{
    LVLOG(LV_LOG_ENTRY, "Error!!Unsupport: %s, the crop and deskew engine is not built.\n", entry);
    if (pStatus != nullptr)
        *pStatus = SS_FUNCTIONUNSPPORTED;
    return ERR_NOTSUPPORT;
}

} // namespace

void cdcInitialize() {}
void cdcTerminate() {}
void cdcResetCDC() {}
void cdcResetPageInProgress(int) {}
void cdcStop() {}

long INT_DeskewCrop(void *, void **, NIDATA *, DOCUMENTINFO *, long *pStatus)
{
    return notBuilt("INT_DeskewCrop", pStatus);
}

long INT_DeskewCropCont(void *, void **, NIDATA *, DOCUMENTINFO *, long *pStatus, long *plSrcRequestLines)
{
    if (plSrcRequestLines != nullptr)
        *plSrcRequestLines = 0;
    return notBuilt("INT_DeskewCropCont", pStatus);
}

long INT_GetDeskewCropContImage(void *, void **, NIDATA *, void *, long *pStatus, long)
{
    return notBuilt("INT_GetDeskewCropContImage", pStatus);
}

long INT_EdgeCleanup(void *, void **, NIDATA *, void *, long *pStatus) { return notBuilt("INT_EdgeCleanup", pStatus); }
