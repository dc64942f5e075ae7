// PLIO.h - CPLIO, the I/O back end of a network scanner reached through the
// local relay service.
//
//   CPLIO::GetDeviceList   the scanner named in Pelo.json (no connection)
//   CPLIO::Create          an opened back end, or null
//
// The command exchange carries the command block as a control-out transfer,
// data and the 3-byte status as bulk transfers, all through the relay
// client (PLClient.h). The back end is in no build's back-end table; a
// table row {CPLIO::GetDeviceList, CPLIO::Create} enables it.
#pragma once

#include "io/IoObject.h"
#include "io/relay/PLClient.h"

#include <cstdint>
#include <memory>
#include <mutex>

namespace zvlld {

class CPLIO : public IoObject {
public:
    static constexpr uint32_t kButtonReportSize = 8;

    /*
     * GetDeviceList()
     *
     *   Output: list    an array of *count records, allocated with new[];
     *                   the caller releases it with delete[]
     *           count   1 when Pelo.json names a scanner the build's device
     *                   table knows, else 0
     *   Return: true when a record is handed out
     */
    static bool GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count);

    // Makes the back end and opens it; null when opening fails.
    static IoObject *Create(ZvDrvDeviceInformation *info);

    CPLIO();
    ~CPLIO() override;

    /*
     * InitializeDevice()
     *   Opens the queues and the areas of the relay service.
     *   Return: true; false with -UVAR_SYSTEM_ERROR when the service's queues or areas
     *           are missing or not this user's.
     */
    bool InitializeDevice(ZvDrvDeviceInformation *info) override;
    // Releases the client: its mappings, descriptors and lock files (never
    // the service's areas or queues). The next device section reopens.
    bool TerminateDevice() override;
    // False once terminated or cancelled, so IoLockStart reopens the client.
    bool CheckDevice() override;
    // A cancel from another thread: the transfer waiting for the service
    // gives up at once, and so does every later one until the client is
    // reopened.
    void AbortExchange() override;
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    /*
     * GetButtonStatus()
     *   Output: report  8 bytes, zeros when no report came within 1 s or the
     *                   service answered pending
     *   Return: false with -UVAR_SYSTEM_ERROR on a failed interrupt transfer
     */
    bool GetButtonStatus(uint8_t *report) override;

    // Tests look at the client's outstanding interrupt request.
    const CPLClient *Client() const { return m_client.get(); }

private:
    // Replaced by the owner only, under m_clientLock, so that a cancel never
    // reaches a client that is being destroyed.
    std::unique_ptr<CPLClient> m_client;
    std::mutex m_clientLock;
};

} // namespace zvlld
