// IoObject.h - the command-block layer: every conversation with a scanner.
//
// Each device operation (inquiry, request sense, media check, reserve and
// release of the unit, set window, read, send) becomes one 12-byte command
// block and one command exchange: the block goes to the device, at most one
// data phase follows, and the device ends with a 3-byte status. The
// exchange itself, the device's lifetime and the push-button report belong
// to the back ends (USB, the direct network link, the relay service).
//
//   IoObject                    abstract base of every I/O back end
//   IoObject::IoLegs            the four legs a back end carries for DoIo
//   IoObject::RunCommandExchange  the protocol shared by every back end
//   IoObject::BackEndExchange     a back end's DoIo: log lines, readiness, exchange
//   IoObject::BackEndButtonRead   a back end's GetButtonStatus: log lines, status
//   IoOpcode                    byte 0 of each command block
//   ZVUSBIOTYPE                 phase type of the raw pass-through
//
// Every operation returns a success flag; on false the reason is the
// ZVObj last status (-UVAR_SYSTEM_ERROR for every transfer failure, a control ID that
// does not match or an undefined status byte; the decoded sense code for a
// check condition). Callers bracket their sequence of operations with
// IoLockStart ... IoLockEnd. The object has no lock: exchanges on one object
// must not overlap.
#pragma once

#include "io/DeviceInformation.h"
#include "io/ImageReadEvent.h"
#include "io/SenseDecoding.h"
#include "support/ZVObj.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <new>

namespace zvlld {

// Byte 0 of the eight command blocks.
enum IoOpcode : uint8_t {
    IO_OP_INQUIRY = 0xE2,
    IO_OP_REQUEST_SENSE = 0xE3,
    IO_OP_SET_WINDOW = 0xE4,
    IO_OP_RESERVE_UNIT = 0xE6,
    IO_OP_RELEASE_UNIT = 0xE7,
    IO_OP_MEDIA_CHECK = 0xE8,
    IO_OP_READ = 0xA8,
    IO_OP_SEND = 0xAA,
};

inline constexpr uint32_t kCommandBlockSize = 12;
inline constexpr uint32_t kStatusReplySize = 3;
inline constexpr uint32_t kSenseDataSize = 44;

// Status byte 2 of the reply.
inline constexpr uint8_t kIoStatusGood = 0;
inline constexpr uint8_t kIoStatusCheckCondition = 2;

// Phase type handed to the raw pass-through (2 control, 3/4 bulk in/out,
// 5 interrupt; the SCSI phases carry their own type).
typedef uint32_t ZVUSBIOTYPE;

using CommandBlock = std::array<uint8_t, kCommandBlockSize>;

class IoObject : public ZVObj {
public:
    IoObject();
    IoObject(const IoObject &) = delete;
    IoObject &operator=(const IoObject &) = delete;
    virtual ~IoObject();

    // Device lifetime; the back ends override these three.
    virtual bool InitializeDevice(ZvDrvDeviceInformation *info);
    virtual bool TerminateDevice();
    virtual bool CheckDevice();

    /*
     * RequestSense()
     *   Input:  flag  written into byte 11 (1 from ZVDeviceStatus, 0 otherwise)
     *   Return: false when the exchange failed (its status stays), else the
     *           result of ProcessSense
     */
    virtual bool RequestSense(uint8_t flag);

    // Decodes SenseData into the status and the image information.
    virtual bool ProcessSense();

    /*
     * MediaCheck()
     *   Input:  buffer, size  size (low 8 bits on the wire) bytes
     *           mode          2: the bytes go to the device; else they are read
     */
    virtual bool MediaCheck(uint8_t *buffer, uint32_t size, uint8_t mode);

    /*
     * Inquiry()
     *   Input:  buffer, size           inquiry data; size must exceed 4
     *           extended, extendedSize the extended ability table (<= 8 bytes)
     *           page                   byte 4 of the block (0 in the short form)
     *   Return: true; false with -UVAR_PARAMETER_CHECK_ERROR (size <= 4, nothing sent) or the
     *           exchange's status
     *   Notes:
     *     (1) Two steps: 5 bytes first, then min(size, announced length),
     *         which is also what bytes 9-10 of the second block ask for, so
     *         nothing the device announced stays unread.
     *     (2) LastInquiryLength() is the number of bytes of the second read.
     *     (3) The extended table is copied only when its offset (bytes
     *         126-127) and its bytes lie inside what was read.
     */
    virtual bool Inquiry(uint8_t *buffer, uint32_t size, uint8_t *extended, uint16_t extendedSize);
    virtual bool Inquiry(uint8_t *buffer, uint32_t size, uint8_t *extended, uint16_t extendedSize, uint8_t page);

    virtual bool ReserveUnit(uint8_t mode);
    // Sets bImageReadPending whatever the exchange returned.
    virtual bool ReleaseUnit(uint8_t mode);
    // Sends the window record; sets bMultifeedContinue and bImageReadPending.
    virtual bool SetWindow(uint8_t *window, uint32_t length);

    /*
     * Read()
     *   Input:  buffer, size  bytes to read
     *           dataType      what is read; 0 is image data
     *   Notes:
     *     (1) A read of image data while a multifeed is stored and the window
     *         lets the scan go on returns false with -UVAR_MULTI_FEED; the data are valid.
     */
    virtual bool Read(uint8_t *buffer, uint32_t size, uint16_t dataType);
    // Read with byte 11 = link; byte 11 goes back to 0 afterwards.
    virtual bool ReadWithControlLink(uint8_t *buffer, uint32_t size, uint16_t dataType, uint8_t link);

    /*
     * ReadImage()
     *   Input:  item          not used
     *           front, rear   one block of size bytes per side given
     *           dataType      0 for scan data, 0x9A for raw data
     *   Output: received      valid bytes per side (0 when a side failed)
     *   Return: true; or false with -UVAR_END_OF_PAGE end of page, -UVAR_END_OF_FILE end of file,
     *           -UVAR_END_OF_SCAN end of scan, -UVAR_EOP_MULTI_FEED end of page with multifeed, -UVAR_MULTI_FEED
     *           multifeed (data valid), or the failing read's status
     */
    virtual bool ReadImage(void *item, uint8_t *front, uint8_t *rear, uint32_t size, uint16_t dataType,
                           uint32_t *received);

    /*
     * ReadImageEvent()
     *   The read of ReadImage as an event: data, end of page (blank, or with
     *   a multifeed the scan goes on with), end of file, end of scan (on
     *   either side, with the block's valid bytes), or a fault with its
     *   status. The last status is left as ReadImage leaves it.
     */
    ImageReadEvent ReadImageEvent(uint8_t *front, uint8_t *rear, uint32_t size, uint16_t dataType);

    virtual bool Send(uint8_t *buffer, uint32_t size, uint16_t dataType);

    /*
     * DoIo()
     *   One command exchange: the 12 command bytes, then readLength bytes
     *   into data or writeLength bytes from data, then the 3-byte status.
     *   Back ends implement it with RunCommandExchange.
     */
    virtual bool DoIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength) = 0;

    // Raw pass-through of the SCSI and USB bypass calls: transfers nothing.
    virtual bool DoIoPass(ZVUSBIOTYPE kind, uint8_t *data, uint32_t length, uint32_t extra);

    virtual void FilterBeforeIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength);
    // Stores a multifeed met before the first image read of a page.
    virtual void FilterAfterIo(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength,
                               bool *handled);

    // The back end's push-button report (USB 7 bytes, network links 8 bytes).
    virtual bool GetButtonStatus(uint8_t *report) = 0;

    // Called from another thread (a cancel): an exchange that waits for the
    // device fails at once, and so does every later one until the next
    // device section reconnects. Back ends that cannot break a wait keep
    // this default, which does nothing.
    virtual void AbortExchange() {}

    virtual bool PrepareReadImage();
    virtual bool FinishReadImage();

    /*
     * IoLockStart()
     *   Begins a device section: clears the status and asks CheckDevice.
     *   A device reported lost is closed and reopened from DeviceInformation
     *   once; false when that fails. Takes no lock.
     */
    virtual bool IoLockStart();
    virtual bool IoLockEnd();

    bool GetCtrlID(uint16_t *out) const;
    void SetIOTimeout(uint32_t timeout);

    // Bytes read by the second step of the last successful inquiry.
    uint32_t LastInquiryLength() const { return m_lastInquiryLength; }

    // Class-wide inquiry block; driver initialisation writes the control ID
    // into bytes 1-2 (most significant first).
    static uint8_t bInquiryCommand[kCommandBlockSize];

    // ---- state read by the scan job, the ability record and the back ends
    ZvDrvDeviceInformation DeviceInformation;
    uint8_t bMultifeedContinue = 0;
    uint8_t bMultifeedStored = 0;
    uint8_t bImageReadPending = 0;
    uint32_t dwIOTimeout = 0;
    uint8_t bPauseBeforeDataOut = 0;
    uint8_t SenseData[kSenseDataSize];

    uint32_t dwSenseInfo = 0;
    uint32_t dwImageWidth = 0;
    uint32_t dwImageHeight = 0;
    uint32_t dwImageSize = 0;
    uint32_t dwBytesPerLine = 0;
    uint32_t dwImageScanMode = 0;
    uint16_t wImageJPEGDRI = 0;

    char szPortType[16];
    char szPortAddress[16];

    // The four legs of one exchange over a back end's transport. Each
    // returns false on a transfer failure.
    class IoLegs {
    public:
        virtual bool SendCommand(const uint8_t *command) = 0;
        virtual bool ReadData(uint8_t *data, uint32_t length) = 0;
        virtual bool WriteData(const uint8_t *data, uint32_t length) = 0;
        virtual bool ReadStatus(uint8_t *status) = 0;

    protected:
        ~IoLegs() = default;
    };

    // The legs over a client of framed transfers, Io(channel, data,
    // length), as both network back ends have: the command block on the
    // control channel, data and status on the bulk channels.
    template <class Client, auto kControl, auto kBulkIn, auto kBulkOut>
    class ClientLegs final : public IoLegs {
    public:
        explicit ClientLegs(Client &client) : m_client(client) {}
        bool SendCommand(const uint8_t *command) override
        {
            uint8_t block[kCommandBlockSize];
            std::memcpy(block, command, sizeof block);
            return m_client.Io(kControl, block, kCommandBlockSize);
        }
        bool ReadData(uint8_t *data, uint32_t length) override { return m_client.Io(kBulkIn, data, length); }
        bool WriteData(const uint8_t *data, uint32_t length) override
        {
            return m_client.Io(kBulkOut, const_cast<uint8_t *>(data), length);
        }
        bool ReadStatus(uint8_t *status) override { return m_client.Io(kBulkIn, status, kStatusReplySize); }

    private:
        Client &m_client;
    };

protected:
    /*
     * RunCommandExchange()
     *   The protocol every back end follows: command, at most one data phase
     *   (readLength first), status; control-ID checks on the data (unless the
     *   block's bytes 3-4 are 0x0000, 0x009A or 0x009B) and on the status;
     *   status byte 2 = check condition fetches the sense (RequestSense(0))
     *   except for a request sense itself.
     *   Return: true, or false with -UVAR_SYSTEM_ERROR or the decoded sense status.
     *   Notes:
     *     (1) A check condition whose sense cannot be fetched (the request
     *         sense fails or itself ends in check condition) or decoded (the
     *         record's error code is not valid) fails with -UVAR_UNKNOW_ERROR,
     *         never as a success.
     */
    bool RunCommandExchange(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength, IoLegs &legs);

    /*
     * BackEndExchange()
     *   The DoIo of every back end around RunCommandExchange.
     *   Input:  backEnd    class name for the entry and exit log lines
     *           legs       the back end's transport; null when it is not open
     *           notReady   the error line logged when legs is null
     *   Return: true, or false with -UVAR_PARAMETER_CHECK_ERROR (no command
     *           block), -UVAR_SYSTEM_ERROR (transport not open) or the
     *           exchange's status.
     */
    bool BackEndExchange(const char *backEnd, IoLegs *legs, const char *notReady, uint8_t *command, uint8_t *data,
                         uint32_t readLength, uint32_t writeLength);

    /*
     * BackEndButtonRead()
     *   The GetButtonStatus of every back end: entry and exit log lines,
     *   `read` only for a report buffer, -UVAR_SYSTEM_ERROR when no report
     *   came.
     */
    template <typename Read>
    bool BackEndButtonRead(const char *backEnd, uint8_t *report, Read &&read)
    {
        logButtonRead(backEnd, true);
        const bool ok = report != nullptr && read(report);
        if (!ok)
            SetLastStatus(-UVAR_SYSTEM_ERROR);
        logButtonRead(backEnd, false);
        return ok;
    }

    uint16_t wCtrlID = 0;

private:
    static void logButtonRead(const char *backEnd, bool entry);
    void ApplySenseResult(const SenseDecodeResult &r);
    bool AcceptReadImageSide(bool front, uint32_t size, uint32_t *valid, bool *eop, bool *eof, bool *eos,
                             bool *multifeed, int32_t *code);

    CommandBlock m_inquiry{};
    CommandBlock m_requestSense{};
    CommandBlock m_setWindow{};
    CommandBlock m_reserveUnit{};
    CommandBlock m_releaseUnit{};
    CommandBlock m_mediaCheck{};
    CommandBlock m_read{};
    CommandBlock m_send{};
    uint32_t m_lastInquiryLength = 0;
    bool m_senseOfCheckCondition = false; // the sense being fetched follows a check condition
    bool m_senseDecoded = false;          // ProcessSense ran on the fetched record
};

// The Create entry of every back end: a new back end of type T, opened on
// the device; null when it cannot be made or the device does not open.
template <class T>
IoObject *CreateOpenedIo(ZvDrvDeviceInformation *info)
{
    auto *io = new (std::nothrow) T();
    if (io == nullptr)
        return nullptr;
    if (!io->InitializeDevice(info)) {
        delete io;
        return nullptr;
    }
    return io;
}

} // namespace zvlld
