// ScannerItemAccess.cpp - the manager's answers to what the model and I/O
// layers ask of it (device/ScannerItemAccess.h, io/DriverContext.h),
// registered when the driver is loaded, and an item's ability record.
#include "manager/ScannerItemAccess.h"

#include "device/CScanner.h"
#include "device/DeviceAbility.h"
#include "device/ScannerItemAccess.h"
#include "io/DriverContext.h"
#include "io/IoObject.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManager.h"
#include "manager/CScannerManagerScannerItem.h"
#include "support/CLLDMemoryManager.h"

#include <cstring>
#include <string_view>

namespace zvlld {

namespace {

// A text field of a fixed-size buffer, which need not hold a terminator.
template <std::size_t N>
std::string_view fieldText(const char (&field)[N])
{
    return {field, strnlen(field, N)};
}

CScanner *scannerOf(CScannerManagerScannerItem *item) { return item != nullptr ? item->pScanner.get() : nullptr; }

YccWeights yccWeightsOf(const CScannerManagerScannerItem *item)
{
    if (item == nullptr)
        return {0.0, 0.0, 0.0};
    return {item->ImageSettings.LuminanceWeights[0], item->ImageSettings.LuminanceWeights[1],
            item->ImageSettings.LuminanceWeights[2]};
}

uint32_t controlId() { return CScannerManager::GetCtrlID(); }

bool matchesDeviceTable(const ZvDrvDeviceInformation *info)
{
    return CDeviceDescription::MatchDefaultDeviceArray(info);
}

constexpr ItemAccess kItemAccess = {&scannerOf, &yccWeightsOf};
constexpr DriverContext kDriverContext = {&controlId, &matchesDeviceTable};

// Installs the answers when the driver is loaded, before any item or I/O
// object exists.
const struct Registration {
    Registration()
    {
        RegisterItemAccess(&kItemAccess);
        RegisterDriverContext(&kDriverContext);
    }
} registration;

} // namespace

int32_t Inquiry2ToScannerDeviceAbility200(CScannerManagerScannerItem *item, DEVICEABILITY_VER200 **record)
{
    if (item == nullptr || !item->pScanner || !item->pIoObject)
        return -UVAR_PARAMETER_CHECK_ERROR;
    const IoObject &io = *item->pIoObject;
    return Inquiry2ToScannerDeviceAbility200(*item->pScanner, fieldText(io.szPortType), fieldText(io.szPortAddress),
                                             ClientBufferRegistry(), record);
}

} // namespace zvlld
