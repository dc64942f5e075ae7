// PLIODirectLink.cpp - listing, opening and the command exchange of a network
// scanner on the direct link.
#include "io/PLIODirectLink.h"

#include "io/PeloDeviceFile.h"
#include "io/ProductLine.h"
#include "io/IoBackendTable.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <cstdio>
#include <cstring>
#include <optional>
#include <new>

namespace zvlld {

namespace {

// Finds the scanner named in the device file, opens it and carries commands and button reads over
// a CPLClient_DIRECTLINK. GetDeviceList connects with a client of its own to read the USB
// descriptors, and FindLinkEndpoints turns these into the endpoint numbers of the device record.
// InitializeDevice makes a new connection from such a record and keeps it in m_client, which the
// other methods share. It refuses a record without both bulk endpoints, so these must be filled in
// before opening.
constexpr uint32_t kLogFlow = 2;
constexpr uint32_t kLogError = 1;

constexpr uint8_t kDescriptorInterface = 4;
constexpr uint8_t kDescriptorEndpoint = 5;
constexpr uint8_t kPrinterClass = 7;

using LinkLegs = IoObject::ClientLegs<CPLClient_DIRECTLINK, PLIO_CONTROL, PLIO_BULK_IN, PLIO_BULK_OUT>;

// The second row of the back-end table.
const IoBackendRegistration g_directLinkRow(IO_BACKEND_DIRECTLINK, &CPLIO_DIRECTLINK::GetDeviceList,
                                            &CPLIO_DIRECTLINK::Create);

} // namespace

// Two flags steer the walk: chosen says that a non-printer interface has been met, inChosen that
// the endpoints now passing belong to it. After a skipped class 7 interface, one of class 255 with
// bulk endpoints 0x81 and 0x02 gives bulkIn 1 and bulkOut 2. The next interface descriptor ends
// the walk, even an alternate setting of the same interface.
LinkEndpoints FindLinkEndpoints(const uint8_t *config, uint32_t length)
{
    LinkEndpoints found;
    bool inChosen = false;
    bool chosen = false;
    uint32_t pos = 0;
    while (pos + 2 <= length) {
        const uint8_t bLength = config[pos];
        const uint8_t type = config[pos + 1];
        // A length of 0 would keep the walk on the spot, and one past the end would let the field
        // reads below leave the buffer.
        if (bLength < 2 || pos + bLength > length)
            break;
        if (type == kDescriptorInterface && bLength >= 9) {
            if (chosen)
                break; // only the first interface that is not a printer counts
            inChosen = config[pos + 5] != kPrinterClass;
            chosen = inChosen;
        } else if (type == kDescriptorEndpoint && bLength >= 7 && inChosen) {
            const uint8_t address = config[pos + 2];
            const uint8_t attributes = config[pos + 3] & 0x03;
            const uint8_t number = address & 0x0F;
            const bool in = (address & 0x80) != 0;
            if (attributes == 2) {
                if (in)
                    found.bulkIn = number;
                else
                    found.bulkOut = number;
            } else if (attributes == 3 && in) {
                found.interruptIn = number;
            }
        }
        pos += bLength;
    }
    return found;
}

bool CPLIO_DIRECTLINK::GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count)
{
    if (list == nullptr || count == nullptr)
        return false;
    *list = nullptr;
    *count = 0;

    PeloDevice pelo;
    if (!ReadPeloDeviceFile(&pelo))
        return false;

    CPLClient_DIRECTLINK client(LinkWaitBudgetOf(CurrentProductLine()));
    if (!client.Connect(pelo.ipAddr.c_str(), pelo.port, pelo.vid, pelo.pid, pelo.serialNo.c_str(), kReceiveTimeout))
        return false;

    // The last two bytes of a setup packet hold the length asked for, low byte first, and must
    // agree with the length given to ReadDescriptor: 0x12 for the 18 bytes of device, 0x09 for the
    // head.
    static constexpr uint8_t kDeviceSetup[8] = {0x80, 0x06, 0x00, 0x01, 0x00, 0x00, 0x12, 0x00};
    static constexpr uint8_t kConfigHeadSetup[8] = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x09, 0x00};
    uint8_t device[18];
    uint8_t config[kMaxConfigurationBytes];
    if (!client.ReadDescriptor(1, kDeviceSetup, device, sizeof device) ||
        !client.ReadDescriptor(2, kConfigHeadSetup, config, 9)) {
        DbgPrintf(kLogError, " PL read descriptor fail");
        return false;
    }
    // The head holds the size of the whole set. It is checked before the third read, which writes
    // that many bytes into config, starting again at the head.
    const uint16_t total = readLE16(&config[2]);
    if (total < 9 || total > kMaxConfigurationBytes) {
        DbgPrintf(kLogError, " PL configuration length %d refused", total);
        return false;
    }
    uint8_t wholeSetup[8] = {0x80, 0x06, 0x00, 0x02, 0x00, 0x00, 0x00, 0x00};
    writeLE16(&wholeSetup[6], total);
    if (!client.ReadDescriptor(3, wholeSetup, config, total)) {
        DbgPrintf(kLogError, " PL read descriptor fail");
        return false;
    }
    const LinkEndpoints ep = FindLinkEndpoints(config, total);
    if (ep.bulkIn == 0 || ep.bulkOut == 0) {
        // A printer alone or a descriptor cut short: the exchange would run
        // on endpoint 0.
        DbgPrintf(kLogError, " PL no scanner interface in the configuration");
        return false;
    }

    auto *records = new (std::nothrow) ZvDrvDeviceInformation[1];
    if (records == nullptr)
        return false;
    ZvDrvDeviceInformation &info = records[0];
    FillPeloDeviceInformation(pelo, &info);
    // FillPeloDeviceInformation zeroes the whole record, so these fields must be set after it. A
    // missing interrupt endpoint stays 0 and is accepted.
    info.bBulkInEndpoint = ep.bulkIn;
    info.bBulkOutEndpoint = ep.bulkOut;
    info.bInterruptInEndpoint = ep.interruptIn;
    // Bulk reads are split at this size: with 131072, a 200000-byte read becomes requests of
    // 131072 and 68928 bytes.
    info.dwBulkMaxTransfer = pelo.deviceType == 1 ? 65536 : 131072;

    DbgPrintf(kLogFlow, " device USB ID=%04X:%04X", pelo.vid, pelo.pid);
    DbgPrintf(kLogFlow, " device info VendorName = %s", info.szVendorName);
    DbgPrintf(kLogFlow, " device info ModelName = %s", info.szModelName);
    DbgPrintf(kLogFlow, " device info SerialNumber = %s", info.szSerialNumber);
    DbgPrintf(kLogFlow, " device info PL Address = %s", info.szNetAddress);
    DbgPrintf(kLogFlow, " device info PL Port = %d", info.wNetPort);
    DbgPrintf(kLogFlow, " device info endpoint address bulk in = %d", info.bBulkInEndpoint);
    DbgPrintf(kLogFlow, " device info endpoint address bulk out = %d", info.bBulkOutEndpoint);
    DbgPrintf(kLogFlow, " device info endpoint address interrupt in = %d", info.bInterruptInEndpoint);
    DbgPrintf(kLogFlow, " device info bulk max transfer size = %d", static_cast<int>(info.dwBulkMaxTransfer));

    *list = records;
    *count = 1;
    return true;
}

IoObject *CPLIO_DIRECTLINK::Create(ZvDrvDeviceInformation *info) { return CreateOpenedIo<CPLIO_DIRECTLINK>(info); }

CPLIO_DIRECTLINK::CPLIO_DIRECTLINK() = default;

// Terminates while m_client still exists. After an earlier TerminateDevice, Disconnect finds no
// open socket and does not pause again.
CPLIO_DIRECTLINK::~CPLIO_DIRECTLINK()
{
    CPLIO_DIRECTLINK::TerminateDevice();
    m_client.reset();
}

// The client is built aside and moved into m_client only once it has connected and knows its
// endpoints and transfer size. The base class comes last and decides the result. Each failure, a
// null record included, sets the same last status.
bool CPLIO_DIRECTLINK::InitializeDevice(ZvDrvDeviceInformation *info)
{
    DbgPrintf(kLogFlow, "=>CPLIO_DIRECTLINK::InitializeDevice");
    bool ok = false;
    if (info != nullptr && (info->bBulkInEndpoint == 0 || info->bBulkOutEndpoint == 0)) {
        DbgPrintf(kLogError, " PL no bulk endpoints in the device record");
    } else if (info != nullptr) {
        auto client = std::make_unique<CPLClient_DIRECTLINK>(LinkWaitBudgetOf(CurrentProductLine()));
        // The copies are one byte longer than the record fields and start zeroed, so a field
        // filled to its last byte still ends in a NUL.
        char address[sizeof info->szNetAddress + 1] = {};
        std::memcpy(address, info->szNetAddress, sizeof info->szNetAddress);
        char serial[sizeof info->szSerialNumber + 1] = {};
        std::memcpy(serial, info->szSerialNumber, sizeof info->szSerialNumber);
        if (client->Connect(address, info->wNetPort, info->Identifiers.usb.VID, info->Identifiers.usb.PID, serial,
                            kReceiveTimeout)) {
            client->SetEndpointAddress(info->bBulkInEndpoint, info->bBulkOutEndpoint, info->bInterruptInEndpoint);
            client->SetBulkMaxTransfer(info->dwBulkMaxTransfer);
            m_client = std::move(client);
            m_connected = 1;
            ok = IoObject::InitializeDevice(info);
        }
        // A client that did not connect is destroyed here.
    }
    if (!ok)
        SetLastStatus(-UVAR_SYSTEM_ERROR);
    DbgPrintf(kLogFlow, "<=CPLIO_DIRECTLINK::InitializeDevice");
    return ok;
}

// m_client and m_connected are kept; it is the closed socket that makes CheckDevice return false
// afterwards.
bool CPLIO_DIRECTLINK::TerminateDevice()
{
    DbgPrintf(kLogFlow, "=>CPLIO_DIRECTLINK::TerminateDevice");
    if (m_client)
        m_client->Disconnect();
    DbgPrintf(kLogFlow, "<=CPLIO_DIRECTLINK::TerminateDevice");
    return IoObject::TerminateDevice();
}

bool CPLIO_DIRECTLINK::CheckDevice() { return m_connected && m_client && m_client->IsConnected(); }

// m_client stays in place because another thread may be inside a transfer on it; that thread
// closes the socket when the transfer fails.
void CPLIO_DIRECTLINK::AbortExchange()
{
    if (m_client)
        m_client->Abort();
}

// A missing connection is passed to BackEndExchange as a null legs pointer. The time-out is set
// anew for each exchange, so a changed dwIOTimeout counts from the next command; 0 leaves the
// build's wait budget in force.
bool CPLIO_DIRECTLINK::DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength)
{
    std::optional<LinkLegs> legs;
    if (CheckDevice()) {
        m_client->SetIOTimeout(dwIOTimeout);
        legs.emplace(*m_client);
    }
    return BackEndExchange("CPLIO_DIRECTLINK", legs ? &*legs : nullptr, "Not connected.", command, data, readLength,
                           writeLength);
}

bool CPLIO_DIRECTLINK::GetButtonStatus(uint8_t *report)
{
    return BackEndButtonRead("CPLIO_DIRECTLINK", report, [this](uint8_t *out) {
        // Cleared before the connection is checked, so a failed read leaves eight zero bytes in
        // out.
        std::memset(out, 0, 8);
        if (!m_client || !m_client->IsConnected())
            return false;
        uint8_t buffer[20] = {};
        m_client->SetIOTimeout(dwIOTimeout);
        if (!m_client->Io(PLIO_BULK_IN, buffer, sizeof buffer))
            return false;
        std::memcpy(out, buffer + 4, 8);
        return true;
    });
}

} // namespace zvlld
