// PLIO.cpp - listing, opening and the command exchange through the relay service.
#include "io/relay/PLIO.h"

#include "io/PeloDeviceFile.h"
#include "io/DriverContext.h"
#include "support/Dbg.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <new>

namespace zvlld {

namespace {

// Lists the scanner named by the Pelo device file and carries command exchanges and button polls
// through a CPLClient, which m_client holds only while the device is open. InitializeDevice must
// put a client there before DoIo or GetButtonStatus can transfer anything. A cancel marks that
// client for good, so CheckDevice then reports false until a new one replaces it. The owner's
// thread reads m_client without m_clientLock because it alone changes the pointer; the lock keeps
// a cancel from another thread apart from such a change.
constexpr uint32_t kLogFlow = 2;

using RelayLegs = IoObject::ClientLegs<CPLClient, PL_MSG_CONTROL_OUT, PL_MSG_BULK_IN, PL_MSG_BULK_OUT>;

} // namespace

bool CPLIO::GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count)
{
    // Past this check, every failure leaves a null list and a zero count.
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
            if (MatchesDeviceTable(&info)) {
                // VID 3A5D, PID 0101 and serial EMU00001 give
                // "/private/tmp/.lockfile_3A5D0101EMU00001"; a name too long for the field is cut.
                std::snprintf(info.szLockName, sizeof info.szLockName, "/private/tmp/.lockfile_%04X%04X%s", pelo.vid,
                              pelo.pid, info.szSerialNumber);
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

IoObject *CPLIO::Create(ZvDrvDeviceInformation *info) { return CreateOpenedIo<CPLIO>(info); }

CPLIO::CPLIO() = default;

CPLIO::~CPLIO() { CPLIO::TerminateDevice(); }

bool CPLIO::InitializeDevice(ZvDrvDeviceInformation *info)
{
    DbgPrintf(kLogFlow, "=>CPLIO::InitializeDevice");
    bool ok = false;
    if (info != nullptr) {
        auto client = std::make_unique<CPLClient>();
        // Opened through a local pointer, so a cancel never meets a half-open client, and the
        // areas are tried only once both queues are open.
        if (client->InitMsgQueue() && client->InitSharedMemory()) {
            {
                // This block ends before the base class opens, because the failure branch below
                // locks the same non-recursive mutex again.
                std::lock_guard<std::mutex> guard(m_clientLock);
                m_client = std::move(client);
            }
            ok = IoObject::InitializeDevice(info);
            if (!ok) {
                std::lock_guard<std::mutex> guard(m_clientLock);
                m_client.reset();
            }
        }
        // A client that did not open is destroyed here, releasing what it opened.
    }
    if (!ok)
        SetLastStatus(-UVAR_SYSTEM_ERROR);
    DbgPrintf(kLogFlow, "<=CPLIO::InitializeDevice = %d", ok ? 1 : 0);
    return ok;
}

bool CPLIO::TerminateDevice()
{
    DbgPrintf(kLogFlow, "=>CPLIO::TerminateDevice");
    {
        std::lock_guard<std::mutex> guard(m_clientLock);
        m_client.reset();
    }
    DbgPrintf(kLogFlow, "<=CPLIO::TerminateDevice");
    return IoObject::TerminateDevice();
}

bool CPLIO::CheckDevice() { return m_client != nullptr && !m_client->Aborted(); }

void CPLIO::AbortExchange()
{
    std::lock_guard<std::mutex> guard(m_clientLock);
    if (m_client)
        m_client->Abort();
}

bool CPLIO::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    std::optional<RelayLegs> legs;
    if (m_client) {
        // Set before each exchange, so a reopened client also gets the current time-out; 0 selects
        // the 30-second default.
        m_client->SetIOTimeout(dwIOTimeout);
        legs.emplace(*m_client);
    }
    return BackEndExchange("CPLIO", legs ? &*legs : nullptr, " relay client not open", command, data, readLength,
                           writeLength);
}

bool CPLIO::GetButtonStatus(uint8_t *report)
{
    return BackEndButtonRead("CPLIO", report, [this](uint8_t *out) {
        // InterruptIn also returns true on a time-out or a pending reply, and these zeros are then
        // the report.
        std::memset(out, 0, kButtonReportSize);
        if (!m_client)
            return false;
        m_client->SetIOTimeout(dwIOTimeout);
        // Waits at most one second; an unanswered request stays outstanding, and the next poll
        // collects its reply instead of sending another.
        return m_client->InterruptIn(true, 1, out, kButtonReportSize);
    });
}

} // namespace zvlld
