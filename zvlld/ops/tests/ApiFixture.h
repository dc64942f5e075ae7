// ApiFixture.h - the driver's exported calls over the scripted scanner.
//
// A test-only back end lists one USB scanner whose I/O object is a
// FakeScanner, and a device table row takes it, so driver initialisation,
// ZVInitializeDevice and every exported call run their real frames and
// command blocks against the script.
#pragma once

#include "device/CHeron.h"
#include "io/IoBackendTable.h"
#include "manager/CDeviceDescription.h"
#include "ops/tests/ItemFixture.h"

#include "zvlld/zvapi.h"

#include <cstring>
#include <functional>

namespace zvlld::testing {

inline FakeScanner *&CurrentFake()
{
    static FakeScanner *fake = nullptr;
    return fake;
}

inline bool ListOneScanner(ZvDrvDeviceInformation **list, uint32_t *count)
{
    auto *records = new ZvDrvDeviceInformation[1];
    std::memset(records, 0, sizeof *records);
    records[0].dwInterfaceType = ZV_INTERFACE_USB;
    records[0].Identifiers.usb.VID = 0x3A5D;
    records[0].Identifiers.usb.PID = 0x0101;
    std::strcpy(records[0].szVendorName, "MERROW");
    std::strcpy(records[0].szModelName, "Heron");
    *list = records;
    *count = 1;
    return true;
}

inline IoObject *CreateFake(ZvDrvDeviceInformation *info)
{
    auto *fake = new FakeScanner();
    fake->InitializeDevice(info);
    CurrentFake() = fake;
    return fake;
}

inline const CDeviceDescription *FakeTable()
{
    static const CDeviceDescription table[] = {
        CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
        CDeviceDescription(),
    };
    return table;
}

class ApiFixture : public ::testing::Test {
protected:
    static constexpr uint32_t kControlId = 0x1234;

    void SetUp() override
    {
        SetTimeSourceForTest(FixedNow);
        SetIoBackendsForTest({IoBackendEntry{ListOneScanner, CreateFake}});
        RegisterDeviceConfigurationArray(FakeTable());
    }
    void TearDown() override
    {
        ZVTerminateDriver(kControlId);
        RestoreIoBackends();
        RegisterDeviceConfigurationArray(nullptr);
        CurrentFake() = nullptr;
        SetTimeSourceForTest(nullptr);
    }

    // Initialises the driver and opens the scanner with this inquiry record;
    // `prepare` scripts what else the device open reads.
    void Open(const std::vector<uint8_t> &inquiry, const std::function<void(FakeScanner &)> &prepare = {})
    {
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        io = CurrentFake();
        ASSERT_NE(io, nullptr);
        io->ScriptInquiry(inquiry);
        if (prepare)
            prepare(*io);
        ASSERT_EQ(ZVInitializeDevice(kControlId, nullptr, &handle), 0);
        io->log.clear();
    }

    FakeScanner *io = nullptr;
    uint32_t handle = 0;
};

} // namespace zvlld::testing
