// The character template table: built from the generated outline points
// on first use, released when the library's last client terminates.
#include "orientation/character_templates.h"

#include <cstring>
#include <mutex>

#include "families/orientation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lvcodes.h"

namespace {

// Detections on several threads may ask for the table at once, and
// termination may free it: a lock, not a busy flag, keeps them apart.
std::mutex tableLock;
AOTemplate *sharedTable = nullptr;

void fillRecord(const AOTemplateSource &source, AOTemplate &record)
{
    record.iVoteWeight = source.weight;
    std::strncpy(record.szName, source.name, sizeof record.szName - 1);
    if (source.hasOutline) {
        AOTemplateWindows(source.points, record.iWindow);
        return;
    }
    // No outline: point windows no point can enter, in both readings.
    for (int32_t j = 0; j < AO_WINDOW_COLUMNS; ++j)
        for (int32_t r = 0; r < 16; ++r)
            record.iWindow[r][j] = r % 8 < 4 ? (r < 8 ? -1 : 100) : (r % 2 == 0 ? -1 : 101);
}

} // namespace

int32_t AOBuildTemplateTable(AOTemplate **table)
{
    *table = static_cast<AOTemplate *>(AllocateMemoryInternal(nullptr, sizeof(AOTemplate) * AO_TEMPLATE_COUNT, 0x40));
    if (*table == nullptr) {
        MDBG(0x80000001u, "", "", "[%s:%d] Allocate memory failed.\n", "AOContourPositionRecognition", __LINE__);
        return ERR_LOWMEMORY;
    }
    for (int32_t i = 0; i < AO_TEMPLATE_COUNT; ++i)
        fillRecord(kAOTemplateSources[i], (*table)[i]);
    return 0;
}

void *AOGetTemplateTable(int op)
{
    const std::lock_guard<std::mutex> hold(tableLock);
    if (op == 0 && sharedTable == nullptr)
        AOBuildTemplateTable(&sharedTable);
    else if (op == 1 && sharedTable != nullptr)
        sharedTable = static_cast<AOTemplate *>(FreeMemoryInternal(sharedTable));
    return op == 1 ? nullptr : sharedTable;
}
