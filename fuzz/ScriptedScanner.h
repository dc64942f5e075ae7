// ScriptedScanner.h - the driver against a scanner whose replies come from a
// script: what the device-side parsers see when a scanner (or something
// posing as one) answers with bytes of its choosing.
//
// One session goes through the driver's exported calls: list, open (the
// open sequence: inquiry with its ability tables, date and NVRAM records),
// the device ability, the NVRAM reads, the device status, close. Each
// command's data phase and status byte come from a ReplySource; the status
// carries the control ID the driver expects, so the replies, not the
// framing, are what varies. A check condition brings the sense record the
// same way.
//
//   ReplySource      where the replies come from
//   kScriptedModels  the scanner models a session may open
//   RunSession()     one session
#pragma once

#include "device/CHeron.h"
#include "device/CMerlin.h"
#include "device/COsprey.h"
#include "device/CTern.h"
#include "device/CWren.h"
#include "io/IoObject.h"
#include "manager/CDeviceDescription.h"
#include "io/IoBackendTable.h"

#include "zvlld/zvapi.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>

namespace fuzzdevice {

using namespace zvlld;

class ReplySource {
public:
    virtual ~ReplySource() = default;
    virtual void command(const uint8_t *block) = 0;
    // The data phase to the host, `length` bytes; false: the transfer fails.
    virtual bool dataIn(uint8_t *data, uint32_t length) = 0;
    virtual bool dataOut(const uint8_t *data, uint32_t length) = 0;
    // Status byte 2 (0 good, 2 check condition, ...); false: the transfer fails.
    virtual bool status(uint8_t *statusByte) = 0;
};

inline constexpr uint32_t kControlId = 0x00001234;
inline constexpr uint16_t kVendorId = 0x3A5D;
inline constexpr char kSerial[] = "EMU00001";

// One row per model class; the product ID selects it.
inline const CDeviceDescription kScriptedModels[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, kVendorId, 0x0101),
    CDeviceDescription(ZV_INTERFACE_USB, "CWren_DynamicRes", &CWren_DynamicRes::Create, kVendorId, 0x0201),
    CDeviceDescription(ZV_INTERFACE_USB, "CWren", &CWren::Create, kVendorId, 0x0301),
    CDeviceDescription(ZV_INTERFACE_USB, "CTern", &CTern::Create, kVendorId, 0x0302),
    CDeviceDescription(ZV_INTERFACE_USB, "CMerlin", &CMerlin::Create, kVendorId, 0x0401),
    CDeviceDescription(ZV_INTERFACE_USB, "COsprey", &COsprey::Create, kVendorId, 0x0501),
    CDeviceDescription(),
};
inline constexpr uint16_t kScriptedProductIds[] = {0x0101, 0x0201, 0x0301, 0x0302, 0x0401, 0x0501};

namespace detail {

inline ReplySource *g_source = nullptr;
inline uint16_t g_productId = 0x0101;

class ScriptedIo final : public IoObject {
public:
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override
    {
        Legs legs(*this);
        return RunCommandExchange(command, data, readLength, writeLength, legs);
    }
    bool GetButtonStatus(uint8_t *report) override
    {
        std::memset(report, 0, 7);
        return true;
    }

private:
    class Legs final : public IoLegs {
    public:
        explicit Legs(ScriptedIo &io) : m_io(io) {}
        bool SendCommand(const uint8_t *command) override
        {
            g_source->command(command);
            return true;
        }
        bool ReadData(uint8_t *data, uint32_t length) override { return g_source->dataIn(data, length); }
        bool WriteData(const uint8_t *data, uint32_t length) override { return g_source->dataOut(data, length); }
        bool ReadStatus(uint8_t *status) override
        {
            status[0] = static_cast<uint8_t>(m_io.wCtrlID >> 8);
            status[1] = static_cast<uint8_t>(m_io.wCtrlID);
            return g_source->status(&status[2]);
        }

    private:
        ScriptedIo &m_io;
    };
};

inline bool listDevices(ZvDrvDeviceInformation **list, uint32_t *count)
{
    auto *records = new (std::nothrow) ZvDrvDeviceInformation[1];
    if (records == nullptr)
        return false;
    std::memset(records, 0, sizeof *records);
    records->dwInterfaceType = ZV_INTERFACE_USB;
    records->Identifiers.usb.VID = kVendorId;
    records->Identifiers.usb.PID = g_productId;
    std::snprintf(records->szVendorName, sizeof records->szVendorName, "MERROW");
    std::snprintf(records->szModelName, sizeof records->szModelName, "Scripted");
    std::snprintf(records->szSerialNumber, sizeof records->szSerialNumber, "%s", kSerial);
    std::memcpy(records->szDeviceSerialNumber, records->szSerialNumber, sizeof records->szSerialNumber);
    *list = records;
    *count = 1;
    return true;
}

inline IoObject *create(ZvDrvDeviceInformation *info) { return CreateOpenedIo<ScriptedIo>(info); }

} // namespace detail

// One session of the scanner with `productId` (one of kScriptedProductIds)
// answering from `source`.
inline void RunSession(uint16_t productId, ReplySource &source)
{
    detail::g_source = &source;
    detail::g_productId = productId;
    RegisterDeviceConfigurationArray(kScriptedModels);
    SetIoBackendsForTest({IoBackendEntry{&detail::listDevices, &detail::create}});

    if (ZVInitializeDriver(kControlId) == 0) {
        char id[64];
        std::snprintf(id, sizeof id, "usb:0x%04X:0x%04X:%s", kVendorId, productId, kSerial);
        uint32_t handle = 0;
        if (ZVInitializeDevice(kControlId, id, &handle) == 0) {
            void *ability = nullptr;
            if (ZVGetDeviceAbility(kControlId, &handle, &ability) == 0 && ability != nullptr)
                ZVMemFree(kControlId, ability);
            for (int64_t tag : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}) {
                void *nvm = nullptr;
                if (ZVReadNVMData(kControlId, &handle, &nvm, tag, nullptr) == 0 && nvm != nullptr)
                    ZVMemFree(kControlId, nvm);
            }
            ZVDeviceStatus(kControlId, &handle);
            ZVTerminateDevice(kControlId, &handle);
        }
    }
    ZVTerminateDriver(kControlId);
    RestoreIoBackends();
    RegisterDeviceConfigurationArray(nullptr);
    detail::g_source = nullptr;
}

} // namespace fuzzdevice
