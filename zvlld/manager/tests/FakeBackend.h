// A scripted I/O back end for the manager and API tests: the "connected"
// devices are records the test sets; each opened device is a FakeIo whose
// device-section, inquiry and sense answers the test chooses.
#pragma once

#include "device/CScanner.h"
#include "io/IoObject.h"
#include "manager/CDeviceDescription.h"
#include "io/IoBackendTable.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace fake {

using namespace zvlld;

struct Script {
    bool lockStartFails = false;
    int32_t lockStartStatus = 0;
    bool inquiryFails = false;
    bool senseFails = false;
    int32_t senseStatus = 0;
    int inquiries = 0;
    int senses = 0;
    int sections = 0;
};

inline Script &script()
{
    static Script s;
    return s;
}

class FakeIo : public IoObject {
public:
    bool InitializeDevice(ZvDrvDeviceInformation *info) override
    {
        DeviceInformation = *info;
        std::snprintf(szPortType, sizeof szPortType, "%s", "USB");
        return true;
    }
    bool TerminateDevice() override { return true; }
    bool CheckDevice() override { return true; }
    bool IoLockStart() override
    {
        ++script().sections;
        ClearLastStatus();
        if (script().lockStartFails) {
            SetLastStatus(script().lockStartStatus);
            return false;
        }
        return true;
    }
    bool IoLockEnd() override { return true; }
    bool Inquiry(uint8_t *buffer, uint32_t size, uint8_t *extended, uint16_t extendedSize) override
    {
        ++script().inquiries;
        if (script().inquiryFails) {
            SetLastStatus(-UVAR_SYSTEM_ERROR);
            return false;
        }
        std::memset(buffer, 0, size);
        std::memset(extended, 0, extendedSize);
        buffer[2] = 2;    // version
        buffer[3] = 0x04; // length 1157, big-endian
        buffer[4] = 0x85;
        return true;
    }
    bool RequestSense(uint8_t) override
    {
        ++script().senses;
        if (script().senseFails) {
            SetLastStatus(script().senseStatus);
            return false;
        }
        return true;
    }
    bool DoIo(uint8_t *, uint8_t *, uint32_t, uint32_t) override { return false; }
    bool GetButtonStatus(uint8_t *) override { return false; }
};

// The devices a listing finds, per back-end slot.
inline std::vector<ZvDrvDeviceInformation> &connected(unsigned slot)
{
    static std::vector<ZvDrvDeviceInformation> devices[2];
    return devices[slot];
}

template <unsigned Slot>
bool List(ZvDrvDeviceInformation **list, uint32_t *count)
{
    const auto &devices = connected(Slot);
    *count = static_cast<uint32_t>(devices.size());
    *list = nullptr;
    if (devices.empty())
        return false;
    *list = new ZvDrvDeviceInformation[devices.size()];
    for (std::size_t i = 0; i < devices.size(); ++i)
        (*list)[i] = devices[i];
    return true;
}

// Opening fails for a device whose serial is "NOOPEN".
inline IoObject *Create(ZvDrvDeviceInformation *info)
{
    if (std::strcmp(info->szSerialNumber, "NOOPEN") == 0)
        return nullptr;
    auto *io = new FakeIo;
    io->InitializeDevice(info);
    return io;
}

inline CScanner *MakeScanner() { return new CScanner(); }

inline ZvDrvDeviceInformation Usb(uint16_t pid, const char *serial = "", uint32_t type = ZV_INTERFACE_USB)
{
    ZvDrvDeviceInformation info{};
    info.dwInterfaceType = type;
    info.Identifiers.usb.VID = 0x3A5D;
    info.Identifiers.usb.PID = pid;
    std::snprintf(info.szVendorName, sizeof info.szVendorName, "%s", "Merrow");
    std::snprintf(info.szModelName, sizeof info.szModelName, "RZ-%04X", pid);
    std::snprintf(info.szSerialNumber, sizeof info.szSerialNumber, "%s", serial);
    return info;
}

// Device table of the tests: two product IDs of the line, rows ended by the
// empty row.
inline const CDeviceDescription *Table()
{
    static const CDeviceDescription rows[] = {
        CDeviceDescription(ZV_INTERFACE_USB, "CScanner", &MakeScanner, 0x3A5D, 0x0101),
        CDeviceDescription(ZV_INTERFACE_USB, "CScanner", &MakeScanner, 0x3A5D, 0x0102),
        CDeviceDescription(ZV_INTERFACE_USB, "NoModel", nullptr, 0x3A5D, 0x0103),
        CDeviceDescription(),
    };
    return rows;
}

// Installs the table and the two fake back ends; removes them at the end.
class Environment {
public:
    Environment()
    {
        script() = Script{};
        connected(0).clear();
        connected(1).clear();
        RegisterDeviceConfigurationArray(Table());
        SetIoBackendsForTest({IoBackendEntry{&List<0>, &Create}, IoBackendEntry{&List<1>, &Create}});
    }
    ~Environment()
    {
        RestoreIoBackends();
        RegisterDeviceConfigurationArray(nullptr);
        connected(0).clear();
        connected(1).clear();
    }
};

} // namespace fake
