// The network device file's checker on arbitrary text: every value that
// passes must fit the device record it is copied into.
#include "io/DeviceInformation.h"
#include "io/PeloDeviceFile.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size > zvlld::kPeloFileMaxBytes)
        return 0; // the reader refuses such a file before parsing
    zvlld::PeloDevice device;
    if (!zvlld::ParsePeloDevice(std::string(reinterpret_cast<const char *>(data), size), &device))
        return 0;
    zvlld::ZvDrvDeviceInformation info;
    zvlld::FillPeloDeviceInformation(device, &info);
    // What passed is copied whole: nothing was cut to fit.
    if (std::strlen(info.szSerialNumber) != device.serialNo.size() ||
        std::strlen(info.szNetAddress) != device.ipAddr.size())
        std::abort();
    return 0;
}
