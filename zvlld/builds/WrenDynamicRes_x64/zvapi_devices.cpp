// zvapi_devices.cpp - the device table of the WrenDynamicRes_x64 build.
#include "builds/BuildRegistration.h"
#include "builds/ProductIds.h"
#include "device/CWren.h"

namespace zvlld {

namespace {

// Lets the driver core make a CWren_DynamicRes for this line's USB identity. Only the table's
// address is handed over, so the default-constructed last row has to stay as its end mark.
const CDeviceDescription DeviceConfigurationArray[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CWren_DynamicRes", &CWren_DynamicRes::Create, kMerrowVendorId,
                       kWrenDynamicResProductId),
    CDeviceDescription(),
};

constexpr BuildProfile kProfile = {"WrenDynamicRes_x64", true, true, "1, 3, 7, 0"};

const BuildRegistration registration(DeviceConfigurationArray, &kProfile);

} // namespace

} // namespace zvlld
