// FLRmain: the page widened into a label image, its lines found and
// relabelled by the object analysis, and packed back into a bilevel page.
#include "analysis/formlines/flr_main.h"

#include <memory>
#include <optional>

#include "analysis/formlines/analyse_objects.h"
#include "analysis/formlines/flr_alloc.h"
#include "analysis/formlines/flr_log.h"
#include "analysis/formlines/line_groups.h"
#include "analysis/formlines/parameters.h"
#include "analysis/formlines/stores.h"
#include "analysis/qy/debug_output.h"
#include "analysis/qy/gray_conversions.h"
#include "analysis/qy/tracked_alloc.h"
#include "frame/memory.h"

namespace {

using flr::kMainSource;

int32_t leave(int32_t result, QYOwnerTag owner)
{
    FLRLOG(kMainSource, "\n[%s:%d]\n FLRmain <== Out\n");
    return QYFreeOwned(1, result, owner);
}

int32_t failStep(int32_t result, QYOwnerTag owner)
{
    FLRLOG(kMainSource, "\n[%s:%d]\n Return ERROR = %d\n", result);
    return leave(result, owner);
}

} // namespace

int32_t FLRmain(const uint8_t *source, int32_t width, int32_t height, int32_t bytesPerRow, uint16_t resolution,
                uint8_t **output, uint16_t *outBytesPerRow, uint8_t lineRequest, int16_t lengthAt300)
{
    const QYOwnerTag owner = QYOwnerOf(&FLRmain);
    FLRLOG(kMainSource, "\n[%s:%d]\n FLRmain ==> In\n");
    if (outBytesPerRow)
        *outBytesPerRow = static_cast<uint16_t>(bytesPerRow);
    const FLRLineRequest request = FLRMakeLineRequest(lineRequest, lengthAt300, resolution);
    FLRParameters params;
    FLRInitParameters(&params, resolution);

    QYImage page{};
    page.cpData = const_cast<uint8_t *>(source); // read only: keepPolarity 1 never writes it
    page.iWidth = width;
    page.iHeight = height;
    page.sXResolution = page.sYResolution = static_cast<int16_t>(resolution);
    page.ucBitsPerPixel = 1;
    page.iBytesPerLine = bytesPerRow;
    QYImage work{};
    work.pfnOwner = owner;
    work.iAllocMode = 1;
    // The candidate store holds 100 records in itself: keep it off the stack.
    auto *store =
        static_cast<FLRCandidateStore *>(QY_ALLOC(1, nullptr, sizeof(FLRCandidateStore), QY_ZERO_FILL, owner));
    FLRStoreList stores{};
    FLRStoreList groups{};
    FLRInitStoreList(&stores, owner, 1);
    FLRInitLineGroupList(&groups, owner, 1);

    // A page whose rows do not hold its width, or no page at all, would be
    // read past its end.
    if (!output || !source || !outBytesPerRow || width < 1 || height < 1 || width > UINT16_MAX ||
        int64_t{bytesPerRow} < (int64_t{width} + 7) / 8 || bytesPerRow > UINT16_MAX) {
        FLRLOG(kMainSource, "\n[%s:%d]\n Return ERROR (QY_PARAERROR)!\n");
        return leave(QY_PARAERROR, owner);
    }
    if (!store) {
        FLRLOG(kMainSource, "\n[%s:%d]\n Return ERROR (QY_LOWMEMORY)!\n");
        return leave(QY_LOWMEMORY, owner);
    }
    FLRInitCandidateStore(store, owner, 1);
    // A given block is used as it is: it holds height x bytes-per-row bytes,
    // all the packing below writes. Only a block of this library that is
    // smaller grows to the page (and may move) rather than being written
    // past its end; a caller's own block cannot be measured.
    uint8_t *block = *output;
    if (block == nullptr) {
        // Room for twelve pages, zero-filled, as callers of this engine
        // have always had.
        const uint32_t bytes = flrBlockBytes(uint64_t(height) * uint64_t(bytesPerRow), 12);
        block = bytes ? static_cast<uint8_t *>(AllocateMemory(nullptr, bytes, LV_ALLOC_ZERO)) : nullptr;
    } else if (lv::isLibraryBlock(block)) {
        const std::optional<uint32_t> pageBytes = lv::checkedBufferSize(uint64_t(height), uint64_t(bytesPerRow));
        block = pageBytes ? static_cast<uint8_t *>(AllocateMemory(block, *pageBytes, 0)) : nullptr;
    }
    if (block == nullptr) {
        FLRLOG(kMainSource, "\n[%s:%d]\n Return ERROR (QY_LOWMEMORY)!\n");
        return leave(QY_LOWMEMORY, owner);
    }
    *output = block;
    if (int32_t r = QYBWTo2ValueGray(1, &page, &work, width, 1); r != 0)
        return failStep(r, owner);
    work.sXResolution = work.sYResolution = static_cast<int16_t>(resolution);
    if (int32_t r = FLRAnalyseObjects(&work, &params, &request, store); r != 0)
        return failStep(r, owner);
    if (int32_t r = FLRBuildLineGroups(&work, &stores, &groups); r != 0)
        return failStep(r, owner);
    if (int32_t r = FLRLocateGroupBars(&work, &groups); r != 0)
        return failStep(r, owner);
    if (int32_t r = FLRRestoreBarPixels(&work, &groups); r != 0)
        return failStep(r, owner);

    // The debug image: only with the debug word set, into the debug folder.
    char name[256];
    QYFormatText(name, sizeof name, "%s_Result.tif", "");
    uint8_t *copy = nullptr;
    QYDumpMarkedImage(1, 1, work.cpData, &copy, width, height, resolution, 64, 255, 500, 2, name, owner);

    if (int32_t r = QYGrayToBW_V2(1, work.cpData, width, height, static_cast<uint16_t>(width), *outBytesPerRow, 0, 32,
                                  output, 0, 1, owner);
        r != 0)
        return failStep(r, owner);
    return leave(QY_SUCCESS, owner);
}
