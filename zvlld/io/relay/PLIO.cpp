// PLIO.cpp - listing, opening and the command exchange through the relay service.
#include "io/relay/PLIO.h"

#include "io/PeloDeviceFile.h"
#include "manager/CDeviceDescription.h"
#include "support/Dbg.h"

#include <cstdio>
#include <cstring>
#include <new>

namespace zvlld {

namespace {

constexpr uint32_t kLogFlow = 2;
constexpr uint32_t kLogError = 1;

using RelayLegs = IoObject::ClientLegs<CPLClient, PL_MSG_CONTROL_OUT, PL_MSG_BULK_IN, PL_MSG_BULK_OUT>;

} // namespace

bool CPLIO::GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count)
{
    if (list == nullptr || count == nullptr)
        return false;
    *list = nullptr;
    *count = 0;
    DbgPrintf(kLogFlow, "=>CPLIO::GetDeviceList");
    bool ok = false;
    PeloDevice pelo;
    if (ReadPeloDeviceFile(&pelo)) {
        auto *records = new (std::nothrow) ZvDrvDeviceInformation[1];
        if (records != nullptr) {
            ZvDrvDeviceInformation &info = records[0];
            FillPeloDeviceInformation(pelo, &info);
            DbgPrintf(kLogFlow, " device USB ID=%04X:%04X", pelo.vid, pelo.pid);
            if (CDeviceDescription::MatchDefaultDeviceArray(&info)) {
                std::snprintf(info.szLockName, sizeof info.szLockName, "/private/tmp/.lockfile_%04X%04X%s",
                              pelo.vid, pelo.pid, info.szSerialNumber);
                DbgPrintf(kLogFlow, " device info VendorName = %s", info.szVendorName);
                DbgPrintf(kLogFlow, " device info ModelName = %s", info.szModelName);
                DbgPrintf(kLogFlow, " device info SerialNumber = %s", info.szSerialNumber);
                DbgPrintf(kLogFlow, " device info PL Address = %s", info.szNetAddress);
                DbgPrintf(kLogFlow, " device info PL Port = %d", info.wNetPort);
                DbgPrintf(kLogFlow, " device info LockName = %s", info.szLockName);
                *list = records;
                *count = 1;
                ok = true;
            } else {
                delete[] records;
            }
        }
    }
    DbgPrintf(kLogFlow, "<=CPLIO::GetDeviceList");
    return ok;
}

IoObject *CPLIO::Create(ZvDrvDeviceInformation *info)
{
    return CreateOpenedIo<CPLIO>(info);
}

CPLIO::CPLIO() = default;

CPLIO::~CPLIO() { CPLIO::TerminateDevice(); }

bool CPLIO::InitializeDevice(ZvDrvDeviceInformation *info)
{
    DbgPrintf(kLogFlow, "=>CPLIO::InitializeDevice");
    bool ok = false;
    if (info != nullptr) {
        auto client = std::make_unique<CPLClient>();
        if (client->InitMsgQueue() && client->InitSharedMemory()) {
            m_client = std::move(client);
            ok = IoObject::InitializeDevice(info);
            if (!ok)
                m_client.reset();
        }
        // A client that did not open is destroyed here, releasing what it opened.
    }
    if (!ok)
        SetLastStatus(ZV_SYSTEM_ERROR);
    DbgPrintf(kLogFlow, "<=CPLIO::InitializeDevice = %d", ok ? 1 : 0);
    return ok;
}

bool CPLIO::TerminateDevice()
{
    DbgPrintf(kLogFlow, "=>CPLIO::TerminateDevice");
    m_client.reset();
    DbgPrintf(kLogFlow, "<=CPLIO::TerminateDevice");
    return IoObject::TerminateDevice();
}

bool CPLIO::CheckDevice() { return m_client != nullptr; }

bool CPLIO::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    DbgPrintf(kLogFlow, "=>CPLIO::DoIo  cmd=0x%02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X",
              command[0], command[1], command[2], command[3], command[4], command[5], command[6], command[7],
              command[8], command[9], command[10], command[11]);
    bool ok = false;
    if (!m_client) {
        DbgPrintf(kLogError, " relay client not open");
        SetLastStatus(ZV_SYSTEM_ERROR);
    } else {
        m_client->SetIOTimeout(dwIOTimeout);
        RelayLegs legs(*m_client);
        ok = RunCommandExchange(command, data, readLength, writeLength, legs);
    }
    DbgPrintf(kLogFlow, "<=CPLIO::DoIo ret=%d", ok ? 1 : 0);
    return ok;
}

bool CPLIO::GetButtonStatus(uint8_t *report)
{
    DbgPrintf(kLogFlow, "=>CPLIO::GetButtonStatus");
    bool ok = false;
    if (report != nullptr) {
        std::memset(report, 0, kButtonReportSize);
        if (m_client) {
            m_client->SetIOTimeout(dwIOTimeout);
            ok = m_client->InterruptIn(true, 1, report, kButtonReportSize);
        }
    }
    if (!ok)
        SetLastStatus(ZV_SYSTEM_ERROR);
    DbgPrintf(kLogFlow, "<=CPLIO::GetButtonStatus");
    return ok;
}

} // namespace zvlld
