/*
 * custom_dropout_export.cpp - the export AdvColorDrop3: the plain dropout
 * of one colour, the caller's list of up to three colours, or the
 * automatic dropout, as the dropout and colour-filter bytes of the output
 * kind choose.
 */
#include <algorithm>
#include <vector>

#include "colour/auto_dropout.h"
#include "colour/colour_dropout.h"
#include "colour/custom_dropout.h"
#include "colour/dropout_export.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"

namespace {

// Picks a dropout engine for a page and runs it inside the shared export wrapper. The wrapper gets
// a test that turns away settings for which no engine is chosen, and a callback that works out the
// engine again from the settings it is given. The automatic engine receives the listed colours as
// plain bytes, the plain engine receives no list, and the custom engine receives the caller's own
// structure once its pointers and count are checked.
constexpr const char *kInterface = "Interface.c";
constexpr const char *kName = "AdvColorDrop3";

void logChoice(const NIDATA &ni)
{
    const LVOUTIMAGE &o = ni.OutImage;
    // The filter logged is the BW one for OutMode 1 and the Gray one for any other mode.
    const int filter = o.OutMode == 1 ? o.BW.ColorFilter : o.Gray.ColorFilter;
    MDBG(LV_LOG_DETAIL, "", "",
         "[%s:%d] %s : IsFastMode = %d, mode = %d , BW.AdvDrop= %d , Gray.AdvDrop= %d ,OutImage.OutMode= %d, "
         "OutImage.BW.DropThreshold= %d, OutImage.Gray.DropThreshold= %d, \n pNi->InImage.BackgroundColor = %d, "
         "pNi->OutImage.AutoCrop = %d \n",
         kInterface, __LINE__, kName, 0, filter, o.BW.AdvDrop, o.Gray.AdvDrop, o.OutMode, o.BW.DropThreshold,
         o.Gray.DropThreshold, ni.InImage.BackgroundColor, o.AutoCrop);
}

} // namespace

extern "C" LUMIVEX_API long AdvColorDrop3(void *pSrc, void **pDes, pLNIDATA pNi, pLCustomColorStructure pCustom,
                                          long *pStatus)
{
    static const lvcolour::DropoutExportSetup setup{kName, "AdvColorDrop3_in.tif", "AdvColorDrop3_out.tif", true, true};
    const auto accepts = [](const NIDATA &ni) {
        return lvcolour::chooseDropEngine(ni, false) != lvcolour::DropEngine::Refused;
    };
    return lvcolour::runDropoutExport(
        setup, pSrc, pDes, pNi, pStatus, accepts,
        [pCustom](const uint8_t *source, void **des, NIDATA &ni, long &status) {
            const lvcolour::DropEngine engine = lvcolour::chooseDropEngine(ni, false);
            if (engine == lvcolour::DropEngine::Fast || engine == lvcolour::DropEngine::Quality) {
                // The structure's colours as a list ended by white (the
                // automatic modes read none of them).
                std::vector<uint8_t> colours;
                // A null structure is allowed here and adds no colours. The cap of 4 bounds the
                // read when DropNum is larger. Three bytes are copied from the address of Drop_R,
                // which relies on Drop_R, Drop_G and Drop_B lying next to each other in that
                // order.
                for (int i = 0;
                     pCustom != nullptr && pCustom->DropColor != nullptr && i < std::min<int>(pCustom->DropNum, 4); ++i)
                    colours.insert(colours.end(), &pCustom->DropColor[i].Drop_R, &pCustom->DropColor[i].Drop_R + 3);
                // The closing white is appended even when no colour was copied, so data() points
                // at a terminated list in either case.
                colours.insert(colours.end(), 3, 255);
                logChoice(ni);
                const bool fast = engine == lvcolour::DropEngine::Fast;
                const char *label =
                    fast ? "AdvColorDrop3-AutoColorDropout-Fast Mode" : "AdvColorDrop3-AutoColorDropout-Quality Mode";
                MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s in: \n", kInterface, __LINE__, label);
                const long r =
                    lvcolour::autodrop::runAutomatic(source, nullptr, colours.data(), fast, des, ni, &status);
                MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out: \n", kInterface, __LINE__, label);
                return r;
            }
            if (engine == lvcolour::DropEngine::Plain) {
                MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s in: \n", kInterface, __LINE__, "AdvColorDrop3-DoAdvColorDrop");
                const long r = DoAdvColorDrop(source, static_cast<uint8_t *>(*des), &ni, &status);
                MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out: \n", kInterface, __LINE__, "AdvColorDrop3-DoAdvColorDrop");
                return r;
            }
            // The list is the caller's; a count the engine cannot take, or
            // entries it cannot read, are refused before any pixel is read.
            if (pCustom == nullptr || (pCustom->DropNum != 0 && pCustom->DropColor == nullptr)) {
                status = SS_NULLPARAMETER;
                // The lambda declares no return type, so its returns must all have type long; the
                // cast keeps this one in line.
                return static_cast<long>(ERR_BADVALUE);
            }
            // compactDropList leaves such a count alone and the engine would then convert the page
            // without dropping anything, so the caller is told here. A count of 0 goes on and does
            // mean conversion without dropout.
            if (pCustom->DropNum > 3) {
                status = SS_ILLEGALDATA;
                return static_cast<long>(ERR_BADVALUE);
            }
            logChoice(ni);
            constexpr const char *label = "AdvColorDrop3-AutoColorDropout-Custom Mode";
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s in: \n", kInterface, __LINE__, label);
            // The engine may compact the list in place, so the caller can find fewer entries and a
            // lower DropNum afterwards.
            const long r = DoAdvColorDrop_CustomMode(source, des, pCustom, &ni, &status);
            MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s out: \n", kInterface, __LINE__, label);
            return r;
        });
}
