// PLIODirectLink.h - CPLIO_DIRECTLINK, the I/O back end of a network scanner
// reached directly over TCP.
//
//   CPLIO_DIRECTLINK::GetDeviceList   the scanner named in Pelo.json
//   CPLIO_DIRECTLINK::Create          an opened back end, or null
//   FindLinkEndpoints()               endpoint numbers from a configuration
//
// The command exchange carries the command block as a control transfer,
// data and the 3-byte status as bulk transfers. A failed transfer closes the
// connection; the exchange fails with -UVAR_SYSTEM_ERROR, and the next device section
// (IoLockStart) finds the device gone and connects again.
#pragma once

#include "io/IoObject.h"
#include "io/PLClientDirectLink.h"

#include <cstdint>
#include <memory>

namespace zvlld {

struct LinkEndpoints {
    uint8_t bulkIn = 0;
    uint8_t bulkOut = 0;
    uint8_t interruptIn = 0;
};

/*
 * FindLinkEndpoints()
 *
 *   Input:  config, length   a whole configuration descriptor set
 *   Return: the endpoint numbers of the first interface that is not a
 *           printer interface (class 7); numbers not found stay 0
 *
 *   Notes:
 *     (1) Descriptors are walked by their own length fields and only inside
 *         the given bytes; a descriptor shorter than 2 bytes or running past
 *         the end stops the walk.
 */
LinkEndpoints FindLinkEndpoints(const uint8_t *config, uint32_t length);

class CPLIO_DIRECTLINK : public IoObject {
public:
    static constexpr uint32_t kReceiveTimeout = 3;
    static constexpr uint32_t kMaxConfigurationBytes = 796;

    /*
     * GetDeviceList()
     *
     *   Output: list    an array of *count records, allocated with new[];
     *                   the caller releases it with delete[]
     *           count   1 when the scanner of Pelo.json answered, else 0
     *   Return: true when a record is handed out
     *
     *   Notes:
     *     (1) Connects once (greeting check, three descriptor reads) and
     *         disconnects again.
     */
    static bool GetDeviceList(ZvDrvDeviceInformation **list, uint32_t *count);

    // Makes the back end and opens it; null when opening fails.
    static IoObject *Create(ZvDrvDeviceInformation *info);

    CPLIO_DIRECTLINK();
    ~CPLIO_DIRECTLINK() override;

    bool InitializeDevice(ZvDrvDeviceInformation *info) override;
    bool TerminateDevice() override;
    // False while the connection is broken, so the next section reconnects.
    bool CheckDevice() override;
    // Shuts the connection down; the next section connects again.
    void AbortExchange() override;
    bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) override;
    // The 8-byte report: bytes 4 to 11 of a bare 20-byte bulk-in read.
    bool GetButtonStatus(uint8_t *report) override;

private:
    std::unique_ptr<CPLClient_DIRECTLINK> m_client;
    uint8_t m_connected = 0;
};

} // namespace zvlld
