// ItemNvm.cpp - the whole NVRAM record read for one scanner item.

#include "manager/ItemNvm.h"

#include "device/NvmAccess.h"
#include "io/IoObject.h"
#include "manager/CScannerManagerScannerItem.h"

#include "zvlld/zvstatus.h"

#include <span>

namespace zvlld {

long InternalReadNVMData_Full(CScannerManagerScannerItem *item, uint8_t *buffer, uint8_t *version, uint16_t *length)
{
    const long rc = NvmReadFull(*item->pIoObject, std::span<uint8_t, kNvmReadBufferSize>(buffer, kNvmReadBufferSize),
                                version, length);
    if (rc != UVAR_SUCCESS)
        item->lLastStatus = static_cast<int32_t>(rc);
    return rc;
}

} // namespace zvlld
