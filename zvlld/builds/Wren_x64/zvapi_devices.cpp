// zvapi_devices.cpp - the device table of the Wren_x64 build.
#include "builds/BuildRegistration.h"
#include "builds/ProductIds.h"
#include "device/CWren.h"

namespace zvlld {

namespace {

// Gives two USB product IDs the same factory, so either one makes the same model class. Table and
// profile are handed over by address.
const CDeviceDescription DeviceConfigurationArray[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CWren_DPI200with300X300", &CWren_DPI200with300X300::Create, kMerrowVendorId,
                       kWrenProductIdA),
    CDeviceDescription(ZV_INTERFACE_USB, "CWren_DPI200with300X300", &CWren_DPI200with300X300::Create, kMerrowVendorId,
                       kWrenProductIdB),
    CDeviceDescription(),
};

constexpr BuildProfile kProfile = {"Wren_x64", false, false, "1, 2, 233, 0"};

// Declared after the table, because objects in one file are constructed in order.
const BuildRegistration registration(DeviceConfigurationArray, &kProfile);

} // namespace

} // namespace zvlld
