// OlderDevice.cpp - opening a device through the older driver interface:
// its initialisation, its two ability records and its NVRAM record, carried
// into the records the option table and the counters read.
#include "OlderInterface.h"

#include "Debug.h"
#include "Scanner.h"

#include <cstdio>
#include <cstring>

namespace mrz {

DEVICEABILITY_VER200 AbilityFromOlder(const SCANNERABILITYEX &ex)
{
    DEVICEABILITY_VER200 a{};
    a.BaseRes = 300; // the older record's sizes are in 1/300 inch
    a.OpticalRes = ex.OpticalRes;
    a.FlatbedMaxWidth = ex.FlatbedMaxWidth;
    a.FlatbedMaxLength = ex.FlatbedMaxLength;
    a.ADFMaxWidth = ex.ADFMaxWidth;
    a.ADFMaxLength = ex.ADFMaxLength;
    a.LineartPixelBound = ex.LineartPixelBound;
    a.GrayPixelBound = ex.GrayPixelBound;
    a.ColorPixelBound = ex.ColorPixelBound;
    if (ex.ScannerCapability2 & 0x04000000u)
        a.ScannerCapability0 |= 0x01; // ultrasonic multifeed detection
    if (ex.ScannerCapability & 0x4000u)
        a.ScannerCapability1 |= 0x20; // power saving
    if ((ex.ScannerCapability3 & 0xA00u) == 0xA00u)
        a.ScannerCapability1 |= 0x40; // power off
    if (ex.ScannerCapability2 & 0x40000000u)
        a.ScannerCapability1 |= 0x02; // calibration
    if (ex.ScannerCapability3 & 0x08u)
        a.ScannerCapability1 |= 0x1000; // pre-feed
    if (ex.DriverFunctionSupport2 & (1u << 7))
        a.ScannerCapability1 |= 1u << 20; // vertical overscan
    if (ex.ScannerCapability2 & (1u << 22))
        a.ScannerCapability1 |= 1u << 19; // horizontal overscan
    // Sources: the older ScanMethod M as the bits the source list reads.
    const uint16_t m = ex.ScanMethod;
    const bool duplex = m & 0x04;
    const bool front = (m & 0x50) || (m & 0x104) == 0x04;
    const bool rear = (m & 0x204) == 0x04;
    a.DeviceType = static_cast<uint8_t>((m & 0xA0) | (duplex ? 0x04 : 0) | (front || rear ? 0x10 : 0) | (m & 0x08));
    a.ScanMethod = static_cast<uint16_t>((duplex ? 0x40 : 0) | (front ? 0x10 : 0) | (rear ? 0x20 : 0));
    return a;
}

int OpenOlderDevice(Zorvik_Scanner *s, bool *driverUp, bool *deviceUp)
{
    if (auto *select = OlderEntry<SelectDeviceProc>(kSelectDevice);
        select && s->vid != 0 && s->pid != 0 && !s->serial.empty()) {
        char identity[64];
        std::snprintf(identity, sizeof identity, "usb:0x%04x:0x%04x:%s", s->vid, s->pid, s->serial.c_str());
        DBG(2, "DeviceIdentify = %s\n", identity);
        if (!select(identity))
            return OlderFailure();
    }
    if (auto *init = OlderEntry<VoidBoolProc>(kInitializeDriver)) {
        const int r = init();
        DBG(3, "<=InitializeDriver(), ret = %d\n", r);
        if (!r)
            return OlderFailure();
        *driverUp = true;
    }
    if (auto *init = OlderEntry<VoidBoolProc>(kInitializeScanner)) {
        const int r = init();
        DBG(3, "<=InitializeScanner(), ret = %d\n", r);
        if (!r)
            return OlderFailure();
        *deviceUp = true;
    }
    if (auto *get = OlderEntry<GetScannerAbilityProc>(kGetScannerAbility); get && !get(&s->ability))
        return OlderFailure();
    if (auto *get = OlderEntry<GetScannerAbilityExProc>(kGetScannerAbilityEx); get && !get(&s->ability_ex))
        return OlderFailure();
    const SCANNERABILITYEX &ex = s->ability_ex;
    DBG(3, "ScannerAbility ScanMethod = %u\nScannerAbility OpticalRes = %u\n", ex.ScanMethod, ex.OpticalRes);
    DBG(3, "ScannerAbility FlatbedMaxWidth = %u\nScannerAbility FlatbedMaxLength = %u\n", ex.FlatbedMaxWidth,
        ex.FlatbedMaxLength);
    DBG(3, "ScannerAbility ADFMaxWidth = %u\nScannerAbility ADFMaxLength = %u\n", ex.ADFMaxWidth, ex.ADFMaxLength);
    DBG(3, "ScannerAbility ScannerCapability = 0x%X\nScannerAbility ScannerCapability2 = 0x%X\n", ex.ScannerCapability,
        ex.ScannerCapability2);
    DBG(3, "ScannerAbility ScannerCapability3 = 0x%X\nScannerAbility DriverFunctionSupport2 = 0x%X\n",
        ex.ScannerCapability3, ex.DriverFunctionSupport2);
    s->olderApi = true;
    s->newAbility = AbilityFromOlder(ex);
    // The texts are bounded by their fields, terminated or not.
    s->modelText.assign(s->ability.ModelName, strnlen(s->ability.ModelName, 19));
    return SANE_STATUS_GOOD;
}

bool ReadOlderNVRAM(Zorvik_Scanner *s, int *status)
{
    *status = SANE_STATUS_GOOD;
    auto *read = OlderEntry<ReadNVMDataProc>(kReadNVMData);
    if (!read)
        return true;
    DBG(3, "=>ReadNVMData()\n");
    const int r = read(&s->nvmdata);
    DBG(3, "<=ReadNVMData(), ret = %d\n", r);
    if (!r) {
        *status = OlderFailure();
        return false;
    }
    // The option table and the counters read the version-200 copy, whose
    // bytes from offset 5 are this record field for field.
    NVMDATA_VER200 copy{};
    copy.Version = 200;
    copy.Size = sizeof copy;
    std::memcpy(reinterpret_cast<uint8_t *>(&copy) + 5, &s->nvmdata, sizeof s->nvmdata);
    s->newNvmdata200 = copy;
    const NVMDATA &n = s->nvmdata;
    DBG(3, "NVMData PadScanCount = %u\nNVMData RollerCount = %u\n", n.PadScanCount, n.RollerCount);
    DBG(3, "NVMData SN = %.24s\nNVMData AutoFeed = %d\nNVMData FunctionCode = %d\n", n.SN, n.AutoFeed, n.FunctionCode);
    DBG(3, "NVMData ButtonNumber = %d\nNVMData PrintOutCount = %d\n", n.ButtonNumber, n.PrintOutCount);
    return true;
}

} // namespace mrz
