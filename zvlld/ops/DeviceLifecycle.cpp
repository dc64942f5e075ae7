// DeviceLifecycle.cpp - opening, restarting and closing a scanner item's
// use of its device, and the device-level calls around it.
#include "ops/DeviceLifecycle.h"

#include "device/CImprinter.h"
#include "device/CScanner.h"
#include "device/DeviceAbility.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "manager/CDeviceDescription.h"
#include "manager/CScannerManager.h"
#include "manager/CScannerManagerScannerItem.h"
#include "manager/ItemNvm.h"
#include "ops/DeviceSection.h"
#include "ops/GeneralOperation.h"
#include "ops/NvmOperations.h"
#include "support/ByteOrder.h"
#include "support/CLLDMemoryManager.h"
#include "support/Dbg.h"
#include "support/LocalClock.h"

#include <strings.h>

#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace zvlld {

namespace {

constexpr uint32_t kFeatureInquiryRetry = 41;

// The date and time record: two zero bytes, version 1, length 32, then year
// since 1900, month from 0, day, hours, minutes, seconds as big-endian words.
constexpr uint32_t kDateTimeRecordSize = 32;
constexpr uint16_t kDataTypeDateTime = 0x00A8;

// The reset of a second opening: write tag 0x4014 with a zeroed
// RESETPARAMETER given as 8 one-byte elements.
constexpr uint32_t kTagSendReset = 0x4014;
constexpr int32_t kElementTypeByte = 6;

// The manager's list lock for the whole of ZVInitializeDevice.
class ListLock {
public:
    explicit ListLock(CScannerManager *manager) : m_manager(manager)
    {
        if (m_manager)
            m_manager->LockListOperate();
    }
    ~ListLock() { unlock(); }
    ListLock(const ListLock &) = delete;
    ListLock &operator=(const ListLock &) = delete;
    void unlock()
    {
        if (m_manager)
            m_manager->UnlockListOperate();
        m_manager = nullptr;
    }

private:
    CScannerManager *m_manager;
};

} // namespace

// The open sequence of a device: inquiry, the date and time the device may
// ask for, the NVRAM it may offer, the gamma buffer and the imprinter probe.
// One device section around all of it.
long InternalInitializeScanner(CScannerManagerScannerItem &item)
{
    IoObject &io = *item.pIoObject;
    CScanner &scanner = *item.pScanner;
    if (!io.IoLockStart()) {
        item.lLastStatus = io.GetLastStatus() != 0 ? io.GetLastStatus() : -UVAR_SYSTEM_ERROR;
        return item.lLastStatus;
    }
    struct SectionEnd {
        IoObject &io;
        ~SectionEnd() { io.IoLockEnd(); }
    } sectionEnd{io};
    auto fail = [&item](int32_t status) -> long {
        item.lLastStatus = status != 0 ? status : -UVAR_UNKNOW_ERROR;
        return item.lLastStatus;
    };

    uint8_t inquiry[kInquiryDataSize] = {};
    uint8_t eat[kInquiryEatSize] = {};
    bool ok = io.Inquiry(inquiry, sizeof inquiry, eat, sizeof eat);
    if (!ok && scanner.GetFeature(kFeatureInquiryRetry))
        ok = io.Inquiry(inquiry, sizeof inquiry, eat, sizeof eat);
    if (!ok)
        return fail(io.GetLastStatus());
    if (!scanner.SetInquiryData(inquiry, eat))
        return fail(scanner.GetLastStatus());

    // The device keeps no clock of its own and asks for the host's.
    if (inquiry[Inq::Capability125] & Inq::Cap125WantsDateTime) {
        uint8_t record[kDateTimeRecordSize] = {};
        record[2] = 1;
        record[3] = static_cast<uint8_t>(kDateTimeRecordSize);
        const std::tm now = LocalNow();
        const int fields[6] = {now.tm_year, now.tm_mon, now.tm_mday, now.tm_hour, now.tm_min, now.tm_sec};
        for (int i = 0; i < 6; ++i)
            writeBE16(&record[4 + 2 * i], static_cast<uint16_t>(fields[i]));
        io.bPauseBeforeDataOut = 1;
        const bool sent = io.Send(record, sizeof record, kDataTypeDateTime);
        io.bPauseBeforeDataOut = 0;
        if (!sent)
            return fail(io.GetLastStatus());
    }

    if (inquiry[Inq::AsicProcessing] != 0 || inquiry[Inq::AsicProcessing + 1] != 0 ||
        inquiry[Inq::AsicProcessing + 2] != 0 || inquiry[Inq::AsicProcessing + 3] > Inq::AsicProcessingLastLimit) {
        DbgPrintf(2, "Support ASIC do image processing.");
        item.Session.bHasImageProcessUnit = 1;
    }

    if (inquiry[Inq::NvmAbilities] & Inq::NvmReadWhole) {
        uint8_t nvm[512] = {};
        uint8_t version = 0;
        uint16_t length = 0;
        if (const long rc = InternalReadNVMData_Full(&item, nvm, &version, &length); rc != 0)
            return fail(static_cast<int32_t>(rc));
        scanner.SetNVMData(nvm, version, length);
    }

    item.JobState.dwPageCounter = 0;
    item.JobState.dwEndedPages = 0;

    // Two heads of four tables; 512 bytes a table when the high nibble of
    // byte 120 is 1, else 256. Every table starts as the byte ramp.
    const uint32_t tableSize =
        (inquiry[Inq::Capability120] >> Inq::Cap120GammaShift) == Inq::Cap120GammaWide ? 512 : 256;
    const uint32_t total = tableSize * 4 * 2;
    std::unique_ptr<uint8_t[]> gamma(new (std::nothrow) uint8_t[total]);
    if (!gamma)
        return fail(-UVAR_ALLOCATE_MEMORY_FAILED);
    for (uint32_t i = 0; i < total; ++i)
        gamma[i] = static_cast<uint8_t>((i % tableSize) & 0xFF);
    item.Gamma.pBuffer = std::move(gamma);
    item.Gamma.wBytesPerHead = static_cast<uint16_t>(tableSize * 4);

    // An imprinter may sit on the device; one that is there must answer
    // with its information. The object stays with the item either way.
    if (inquiry[Inq::Accessories] & Inq::AccessoriesImprinterPort) {
        auto *imprinter = new (std::nothrow) CImprinter(&io);
        if (imprinter == nullptr)
            return fail(-UVAR_ALLOCATE_MEMORY_FAILED);
        item.pImprinter.reset(imprinter);
        imprinter->FindImprinter();
        imprinter->CheckImprinterHead();
        if (imprinter->IsFound() && !imprinter->GetImprinterInfo(nullptr))
            return fail(imprinter->GetLastStatus() != 0 ? imprinter->GetLastStatus() : io.GetLastStatus());
    }
    return UVAR_SUCCESS;
}

long InternalTerminateScanner(CScannerManagerScannerItem &item)
{
    if (!item.pImprinter)
        return UVAR_SUCCESS;
    IoObject &io = *item.pIoObject;
    if (!io.IoLockStart())
        return ops::FailFromIo(item);
    item.pImprinter.reset();
    io.IoLockEnd();
    return UVAR_SUCCESS;
}

namespace ops {

long InitializeDevice(CScannerManager *manager, uint32_t controlId, const char *deviceId, uint32_t *handle)
{
    long result = UVAR_SUCCESS;
    ListLock listLock(manager);
    uint32_t found = 0;
    CScannerManagerScannerItem *item = nullptr;
    if (!handle || (deviceId && !IsAcceptableDeviceId(deviceId)))
        return -UVAR_PARAMETER_CHECK_ERROR;
    if (deviceId && strncasecmp(deviceId, "tcpip:", 6) == 0)
        AddInIPAddressList(deviceId);
    if (!manager || !manager->FindDeviceHandle(deviceId, &found) || !(item = manager->GetTargetScannerItem(found)))
        return -UVAR_NOT_FOUND_SCANNER;
    *handle = found;
    DbgPrintf(1, " *******> Get Device Handle = %d", static_cast<int>(found));
    if (item->Session.bInitialized) {
        // A second opening restarts the device through the level-0 reset;
        // the open succeeds whatever it gives.
        RESETPARAMETER reset{};
        uint32_t h = found;
        GeneralSend(controlId, &h, *item, kTagSendReset, kElementTypeByte, sizeof reset, &reset);
    } else if (const long rc = InternalInitializeScanner(*item); rc != UVAR_SUCCESS) {
        result = rc;
        listLock.unlock();
        uint32_t h = found;
        TerminateDevice(manager, &h);
    }
    if (result == UVAR_SUCCESS)
        item->Session.bInitialized = 1;
    return result;
}

long TerminateDevice(CScannerManager *manager, uint32_t *handle)
{
    DbgPrintf(1, "=> ZVTerminateDevice -------> HDevice = %d", handle ? static_cast<int>(*handle) : 0);
    long result = UVAR_SUCCESS;
    if (manager) {
        CScannerManagerScannerItem *item = handle ? manager->GetTargetScannerItem(*handle) : nullptr;
        if (!handle)
            result = -UVAR_PARAMETER_CHECK_ERROR;
        else if (!item)
            result = -UVAR_NOT_FOUND_SCANNER;
        else
            result = InternalTerminateScanner(*item);
    }
    DbgPrintf(1, "<= ZVTerminateDevice ret=%d", static_cast<int>(result));
    return result;
}

long DeviceStatus(CScannerManagerScannerItem &item)
{
    if (item.JobState.dwRunning)
        return -UVAR_SCANNER_BUSY;
    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    if (!item.pIoObject->RequestSense(1))
        return FailFromIo(item);
    return UVAR_SUCCESS;
}

long GetDeviceAbility(CScannerManagerScannerItem &item, void **record)
{
    if (!record)
        return -UVAR_PARAMETER_CHECK_ERROR;
    IoObject &io = *item.pIoObject;
    return Inquiry2ToScannerDeviceAbility200(*item.pScanner, io.szPortType, io.szPortAddress, ClientBufferRegistry(),
                                             reinterpret_cast<DEVICEABILITY_VER200 **>(record));
}

} // namespace ops
} // namespace zvlld
