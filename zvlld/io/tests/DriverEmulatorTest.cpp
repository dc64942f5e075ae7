// The driver's exported calls over the direct network link, end to end
// against the scanner emulator: listing, opening, the ability record,
// device status, closing, and faults with the recovery after them.
#include "device/CHeron.h"
#include "device/DeviceAbility.h"
#include "io/PLIODirectLink.h"
#include "io/tests/EmulatorProcess.h"
#include "manager/CDeviceDescription.h"
#include "support/ByteOrder.h"

#include "zvlld/zvability.h"
#include "zvlld/zvapi.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

using namespace zvlld;
using zvlld::test::EmulatorProcess;
using zvlld::test::ScopedHome;

namespace {

constexpr uint32_t kControlId = 0x5A5A1234; // the driver keeps 0x1234
constexpr const char *kDeviceId = "virtual:0x3A5D:0x0101:EMU00001";

// The Heron build's device table: one USB row that also takes the network
// scanner presenting the same identity.
const CDeviceDescription kHeronTable[] = {
    CDeviceDescription(ZV_INTERFACE_USB, "CHeron", &CHeron::Create, 0x3A5D, 0x0101),
    CDeviceDescription(),
};

class DriverOverEmulator : public testing::Test {
protected:
    void SetUp() override
    {
        RegisterDeviceConfigurationArray(kHeronTable);
        ASSERT_TRUE(emu.running());
    }
    void TearDown() override
    {
        ZVTerminateDriver(kControlId);
        RegisterDeviceConfigurationArray(nullptr);
    }

    // The inquiry data as the emulator gives them to any host.
    std::vector<uint8_t> inquiryFromDevice(std::vector<uint8_t> *eat)
    {
        ZvDrvDeviceInformation *list = nullptr;
        uint32_t count = 0;
        std::vector<uint8_t> data(1157, 0);
        eat->assign(8, 0);
        if (CPLIO_DIRECTLINK::GetDeviceList(&list, &count) && count == 1) {
            std::unique_ptr<IoObject> io(CPLIO_DIRECTLINK::Create(&list[0]));
            if (io && io->IoLockStart()) {
                io->Inquiry(data.data(), 1157, eat->data(), 8);
                io->IoLockEnd();
            }
        }
        delete[] list;
        return data;
    }

    EmulatorProcess emu;
    ScopedHome home{emu.home()};
};

} // namespace

TEST_F(DriverOverEmulator, ListsOpensReadsAbilityAndCloses)
{
    std::vector<uint8_t> eat;
    const std::vector<uint8_t> inquiry = inquiryFromDevice(&eat);
    const size_t exchangeStart = emu.logLines().size();

    // Listing without an initialised driver.
    DEVLIST *devices = nullptr;
    int64_t count = 0;
    ASSERT_EQ(ZVGetDeviceList(kControlId, &devices, &count), 0);
    ASSERT_EQ(count, 1);
    const DEVNODE *node = devices->Device; // a packed record: copy the pointer out
    ASSERT_NE(node, nullptr);
    EXPECT_STREQ(node->DeviceName, kDeviceId);
    EXPECT_STREQ(node->Interface, "virtual");
    EXPECT_STREQ(node->SerialNumber, "EMU00001");
    EXPECT_EQ(node->VID, 0x3A5Du);
    EXPECT_EQ(node->PID, 0x0101u);
    EXPECT_EQ(node->next, nullptr);

    const size_t driverStart = emu.logLines().size();
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    uint32_t handle = 0;
    ASSERT_EQ(ZVInitializeDevice(kControlId, "VIRTUAL:0X3A5D:0X0101:EMU00001", &handle), 0);
    EXPECT_EQ(handle, 1u);

    // The open on the wire: inquiry of 5 bytes, inquiry of what the device
    // announced, the date and time when the device asks (inquiry byte 125
    // bit 0x04), the NVRAM when it offers the whole record (byte 89 bit 0x10).
    std::vector<std::string> commands;
    std::vector<std::string> sent;
    {
        const std::vector<std::string> lines = emu.logLines();
        for (size_t i = exchangeStart; i < lines.size(); ++i) {
            if (lines[i].rfind("RX CMD ", 0) == 0)
                commands.push_back(lines[i].substr(7));
            if (lines[i].rfind("RX DATA ", 0) == 0)
                sent.push_back(lines[i].substr(8));
        }
    }
    // Commands of the listing driver start and of the open.
    const uint16_t announced = readBE16(&inquiry[3]);
    char second[32];
    std::snprintf(second, sizeof second, "E21234000000000000%04X00", std::min<unsigned>(announced, 1157));
    ASSERT_GE(commands.size(), 2u);
    EXPECT_EQ(commands[0], "E21234000000000000000500");
    EXPECT_EQ(commands[1], second);
    size_t next = 2;
    if (inquiry[125] & 0x04) {
        ASSERT_GT(commands.size(), next);
        EXPECT_EQ(commands[next], "AA123400A800000000002000");
        ++next;
        ASSERT_FALSE(sent.empty());
        // Two zero bytes, version 1, length 32, then the date as six words.
        EXPECT_EQ(sent[0].substr(0, 8), "00000120");
        EXPECT_EQ(sent[0].size(), 64u);
    }
    if (inquiry[89] & 0x10) {
        ASSERT_GT(commands.size(), next);
        EXPECT_EQ(commands[next].substr(0, 10), "A812340069"); // NVRAM record
    }

    // The ability record matches the emulator's inquiry.
    void *record = nullptr;
    ASSERT_EQ(ZVGetDeviceAbility(kControlId, &handle, &record), 0);
    ASSERT_NE(record, nullptr);
    const auto *ability = static_cast<const DEVICEABILITY_VER200 *>(record);
    EXPECT_EQ(ability->Version, 200);
    EXPECT_EQ(ability->Size, 242);
    EXPECT_STREQ(ability->pVendorName, "MERROW");
    EXPECT_STREQ(ability->pFWVersion, "1.00");
    std::unique_ptr<CScanner> model(CHeron::Create());
    ASSERT_TRUE(model->SetInquiryData(inquiry.data(), eat.data()));
    DEVICEABILITY_VER200 expected{};
    FillDeviceAbility(*model, expected);
    constexpr size_t kAfterTexts = offsetof(DEVICEABILITY_VER200, BaseRes);
    EXPECT_EQ(0, std::memcmp(reinterpret_cast<const uint8_t *>(ability) + kAfterTexts,
                             reinterpret_cast<const uint8_t *>(&expected) + kAfterTexts,
                             sizeof(DEVICEABILITY_VER200) - kAfterTexts));
    EXPECT_EQ(ZVMemFree(kControlId, record), 0);

    EXPECT_EQ(ZVDeviceStatus(kControlId, &handle), 0);
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);

    // A second open of the same device restarts it through the level-0
    // reset: the open sequence again, then the reset record (data type 0x00FF).
    const size_t reopenStart = emu.logLines().size();
    ASSERT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
    {
        std::vector<std::string> again;
        const std::vector<std::string> lines = emu.logLines();
        for (size_t i = reopenStart; i < lines.size(); ++i)
            if (lines[i].rfind("RX CMD ", 0) == 0)
                again.push_back(lines[i].substr(7));
        ASSERT_GE(again.size(), 3u);
        EXPECT_EQ(again.front(), "E21234000000000000000500");
        EXPECT_EQ(again.back(), "AA123400FF00000000000C00"); // 12-byte reset record
    }
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);
    EXPECT_EQ(ZVTerminateDriver(kControlId), 0);
    EXPECT_EQ(ZVMemFree(kControlId, devices), 0);

    // Every command block of the driver carried its control ID, and every
    // status echoed it.
    const std::vector<std::string> lines = emu.logLines();
    for (size_t i = driverStart; i < lines.size(); ++i) {
        const std::string &l = lines[i];
        if (l.rfind("RX CMD ", 0) == 0) {
            EXPECT_EQ(l.substr(7 + 2, 4), "1234") << l; // bytes 1-2 of the block
        }
        if (l.rfind("TX STATUS ", 0) == 0) {
            EXPECT_EQ(l.substr(10, 4), "1234") << l; // bytes 0-1 of the status
        }
    }
}

TEST_F(DriverOverEmulator, UnknownIdsAndDeviceFaults)
{
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    uint32_t handle = 77;
    EXPECT_EQ(ZVInitializeDevice(kControlId, "virtual:0x3A5D:0x0102:EMU00001", &handle), -UVAR_NOT_FOUND_SCANNER);
    EXPECT_EQ(handle, 77u);

    // Faults on the NVRAM read of the open: the open fails with the fault's
    // status and leaves the device closed, so the next open starts afresh.
    struct Case {
        const char *fault;
        int64_t status;
    };
    const Case openCases[] = {
        {"jam@op:A8", -UVAR_PAPER_JAM},           {"cover@op:A8", -UVAR_ADF_COVER_OPEN},
        {"nopaper@op:A8", -UVAR_NO_PAPER_IN_ADF}, {"multifeed@op:A8", -UVAR_MULTI_FEED},
        {"ctrlid@op:A8", -UVAR_SYSTEM_ERROR},     {"ctrlid-data@op:A8", -UVAR_SYSTEM_ERROR},
        {"status@op:A8", -UVAR_SYSTEM_ERROR},     {"drop@op:A8", -UVAR_SYSTEM_ERROR},
        {"seqnum@op:A8", -UVAR_SYSTEM_ERROR},     {"slow:300@op:A8", 0},
    };
    for (const Case &c : openCases) {
        SCOPED_TRACE(c.fault);
        emu.arm(c.fault);
        handle = 0;
        EXPECT_EQ(ZVInitializeDevice(kControlId, nullptr, &handle), c.status);
        EXPECT_EQ(handle, 1u);
    }

    // Link faults on the status request, and the recovery after each.
    const Case statusCases[] = {
        {"ctrlid@op:E3", -UVAR_SYSTEM_ERROR},
        {"status@op:E3", -UVAR_SYSTEM_ERROR},
        {"drop@op:E3", -UVAR_SYSTEM_ERROR},
        {"short-reply@op:E3", -UVAR_SYSTEM_ERROR},
    };
    for (const Case &c : statusCases) {
        SCOPED_TRACE(c.fault);
        emu.arm(c.fault);
        EXPECT_EQ(ZVDeviceStatus(kControlId, &handle), c.status);
        EXPECT_EQ(ZVDeviceStatus(kControlId, &handle), 0);
    }
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);
}

TEST_F(DriverOverEmulator, RefusingGreetingLeavesNoDevice)
{
    for (const char *fault : {"greet-busy", "greet-nodevice"}) {
        SCOPED_TRACE(fault);
        emu.arm(fault);
        ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
        uint32_t handle = 0;
        EXPECT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), -UVAR_NOT_FOUND_SCANNER);
        EXPECT_EQ(ZVTerminateDriver(kControlId), 0);
    }
    // The next driver start finds the scanner again.
    ASSERT_EQ(ZVInitializeDriver(kControlId), 0);
    uint32_t handle = 0;
    EXPECT_EQ(ZVInitializeDevice(kControlId, kDeviceId, &handle), 0);
    EXPECT_EQ(ZVTerminateDevice(kControlId, &handle), 0);
}
