// zvapi_devices.cpp - the device table of the zvlld build.
#include "builds/BuildRegistration.h"
#include "builds/ProductIds.h"
#include "device/CHeron.h"

namespace zvlld {

namespace {

const CDeviceDescription DeviceConfigurationArray[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, kMerrowVendorId, kHeronProductId),
    CDeviceDescription(),
};

constexpr BuildProfile kProfile = {"zvlld", true, false, "1, 3, 0, 0"};

const BuildRegistration registration(DeviceConfigurationArray, &kProfile);

} // namespace

} // namespace zvlld
