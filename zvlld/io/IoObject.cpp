// IoObject.cpp - command blocks, the exchange protocol, inquiry, reads by
// data type, image blocks with page-end classification, device sections.
#include "io/IoObject.h"

#include "io/ProductLine.h"
#include "io/DriverContext.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace zvlld {

// Turns scanner operations into 12-byte command blocks and runs them as exchanges of command,
// optional data and a 3-byte status. Operations fill in their preset block and call DoIo;
// BackEndExchange hands a back end's legs to RunCommandExchange. A check condition there fetches
// the sense, whose decoding sets the last status and the image fields that ReadImageEvent turns
// into an event. The preset blocks, last status and sense fields are shared by all calls on the
// object, so each result must be used before the next exchange. SetWindow and ReleaseUnit mark the
// first image read as pending, and Read ends that state.
uint8_t IoObject::bInquiryCommand[kCommandBlockSize] = {IO_OP_INQUIRY};

namespace {

// Logging levels of this layer.
constexpr uint32_t kLogFlow = 2;   // entry and exit lines
constexpr uint32_t kLogDetail = 3; // legs of an exchange, dumps
constexpr uint32_t kLogError = 1;

// The inquiry record's own length (u16), the one field the exchange reads:
// the rest of the record belongs to the device layer.
constexpr std::size_t kInquiryLengthAt = 3;

// The other bytes must start at zero, because each operation later writes just its own fields into
// the block.
CommandBlock presetBlock(uint8_t opcode, uint16_t ctrlId)
{
    CommandBlock b{};
    b[0] = opcode;
    writeBE16(&b[1], ctrlId);
    return b;
}

// Data of these types, and of blocks whose bytes 3-4 are 0, do not begin
// with the control ID: image data, raw image data (0x9A, 0x9B), the replies
// to request sense, media check and a page-0 inquiry.
bool dataCarriesCtrlId(const uint8_t *command)
{
    // Read puts its data type here and Inquiry its page into byte 4. A page-1 inquiry therefore
    // gives 0x0001, and its reply is expected to begin with the control ID, while a page-0 reply
    // is not.
    const uint16_t kind = readBE16(&command[3]);
    return kind != 0x0000 && kind != 0x009A && kind != 0x009B;
}

} // namespace

IoObject::IoObject()
{
    std::memset(&DeviceInformation, 0, sizeof DeviceInformation);
    std::memset(SenseData, 0, sizeof SenseData);
    std::snprintf(szPortType, sizeof szPortType, "%s", "Unknown");
    std::snprintf(szPortAddress, sizeof szPortAddress, "%s", "Unknown");
    // The blocks below are filled with this ID once, so a later change of the manager's ID does
    // not reach them. Only the low 16 bits fit: 0x12345678 gives 0x5678.
    wCtrlID = static_cast<uint16_t>(CurrentControlId());
    m_inquiry = presetBlock(IO_OP_INQUIRY, wCtrlID);
    m_requestSense = presetBlock(IO_OP_REQUEST_SENSE, wCtrlID);
    m_setWindow = presetBlock(IO_OP_SET_WINDOW, wCtrlID);
    m_reserveUnit = presetBlock(IO_OP_RESERVE_UNIT, wCtrlID);
    m_releaseUnit = presetBlock(IO_OP_RELEASE_UNIT, wCtrlID);
    m_mediaCheck = presetBlock(IO_OP_MEDIA_CHECK, wCtrlID);
    m_read = presetBlock(IO_OP_READ, wCtrlID);
    m_send = presetBlock(IO_OP_SEND, wCtrlID);
    SetIOTimeout(0);
}

// A derived back end's part is already destroyed when this runs, so its own TerminateDevice is not
// called from here; the back end has to close its device in its own destructor.
IoObject::~IoObject()
{
    IoLockEnd();
    IoObject::TerminateDevice();
}

bool IoObject::InitializeDevice(ZvDrvDeviceInformation *info)
{
    // Passing the object's own record is allowed and copies nothing, since memcpy needs areas that
    // do not overlap; null keeps the stored record.
    if (info != nullptr && info != &DeviceInformation)
        std::memcpy(&DeviceInformation, info, sizeof DeviceInformation);
    return true;
}

bool IoObject::TerminateDevice()
{
    IoLockEnd();
    return true;
}

// With this answer IoLockStart never goes into its reopening branch; a back end has to override
// the check to have a lost device noticed.
bool IoObject::CheckDevice() { return true; }

bool IoObject::GetCtrlID(uint16_t *out) const
{
    if (out != nullptr)
        *out = wCtrlID;
    return true;
}

void IoObject::SetIOTimeout(uint32_t timeout)
{
    dwIOTimeout = timeout;
    DbgPrintf(kLogDetail, "  IO Timeout--> %d", static_cast<int>(timeout));
}

// Succeeds on a good status, or on a check condition whose sense decodes as no error. One exchange
// moves data one way only: with both lengths above zero, just the read is done. A failed leg, a
// wrong control ID or an unknown status code breaks out of the do block to the common system error
// at the end.
bool IoObject::RunCommandExchange(uint8_t *command, uint8_t *data, uint32_t readLength, uint32_t writeLength,
                                  IoLegs &legs)
{
    uint16_t ctrlId = 0;
    GetCtrlID(&ctrlId);
    if (command == nullptr || ((readLength > 0 || writeLength > 0) && data == nullptr)) {
        SetLastStatus(-UVAR_PARAMETER_CHECK_ERROR);
        return false;
    }

    do {
        DbgPrintf(kLogDetail, "IO Send command 12 bytes");
        if (!legs.SendCommand(command)) {
            DbgPrintf(kLogError, "DoIo: Write command error");
            break;
        }
        if (readLength > 0) {
            DbgPrintf(kLogDetail, "IO total need to receive data %d bytes", static_cast<int>(readLength));
            if (!legs.ReadData(data, readLength)) {
                DbgPrintf(kLogError, "DoIo : Read data error");
                break;
            }
            // A reply too short to hold the control ID cannot match it.
            if (dataCarriesCtrlId(command) && (readLength < 2 || readBE16(data) != ctrlId)) {
                DbgPrintf(kLogError, "Control ID not match.");
                break;
            }
        } else if (writeLength > 0) {
            if (bPauseBeforeDataOut)
                usleep(1000);
            DbgPrintf(kLogDetail, "IO send data %d bytes", static_cast<int>(writeLength));
            if (!legs.WriteData(data, writeLength)) {
                DbgPrintf(kLogError, " DoIO: Write data error");
                break;
            }
        }
        uint8_t status[kStatusReplySize] = {};
        DbgPrintf(kLogDetail, "IO receieve status 3 bytes");
        if (!legs.ReadStatus(status)) {
            DbgPrintf(kLogError, "DoIO: Read status from error");
            break;
        }
        // Unlike the data, each status reply must carry the control ID, image reads included.
        if (readBE16(status) != ctrlId) {
            DbgPrintf(kLogError, "Control ID not match.");
            break;
        }
        if (status[2] == kIoStatusGood)
            return true;
        if (status[2] == kIoStatusCheckCondition) {
            // A check condition leads to RequestSense, which comes back here through DoIo;
            // stopping at a request-sense block keeps this from repeating without end.
            if (command[0] == IO_OP_REQUEST_SENSE) {
                // The sense itself is not to be had: what was read is no record.
                DbgPrintf(kLogError, "Request sense ended in check condition");
                SetLastStatus(-UVAR_UNKNOW_ERROR);
                return false;
            }
            // The sense decides; its status stays when it reports an error.
            // A sense that cannot be fetched or read is an unknown error.
            m_senseOfCheckCondition = true;
            // ProcessSense sets this flag, so afterwards it tells two failures apart. A decoded
            // end of page returns false with its own status kept; a sense that was never fetched
            // leaves the flag false, and the status of that inner exchange is replaced by the
            // unknown error.
            m_senseDecoded = false;
            const bool ok = RequestSense(0);
            m_senseOfCheckCondition = false;
            if (!ok && !m_senseDecoded)
                SetLastStatus(-UVAR_UNKNOW_ERROR);
            return ok;
        }
        DbgPrintf(kLogError, "Status return %d, undefined value", static_cast<int>(status[2]));
    } while (false);

    SetLastStatus(-UVAR_SYSTEM_ERROR);
    return false;
}

bool IoObject::RequestSense(uint8_t flag)
{
    m_requestSense[10] = kSenseDataSize;
    m_requestSense[11] = flag;
    if (!DoIo(m_requestSense.data(), SenseData, kSenseDataSize, 0))
        return false;
    return ProcessSense();
}

void IoObject::ApplySenseResult(const SenseDecodeResult &r)
{
    SetLastStatus(r.status);
    // Without new info the fields keep the values of an earlier sense, so dwSenseInfo may be used
    // only after a status that supplies it.
    if (r.infoCleared || r.infoCopied) {
        dwSenseInfo = r.info.dwSenseInfo;
        dwImageWidth = r.info.dwImageWidth;
        dwImageHeight = r.info.dwImageHeight;
        dwImageSize = r.info.dwImageSize;
        dwBytesPerLine = r.info.dwBytesPerLine;
        dwImageScanMode = r.info.dwImageScanMode;
        wImageJPEGDRI = r.info.wImageJPEGDRI;
    }
}

// Decodes SenseData, which RequestSense has just filled. The last status is an input of the
// decoding, so it has to be read before ApplySenseResult replaces it.
bool IoObject::ProcessSense()
{
    DbgPrintf(kLogFlow, "=>IoObject::ProcessSense() ");
    const SenseDecodeResult r =
        DecodeSenseRecord(std::span<const uint8_t, kSenseDataSize>(SenseData, kSenseDataSize), GetLastStatus(),
                          SenseVariantOf(CurrentProductLine()), m_senseOfCheckCondition);
    m_senseDecoded = true;
    ApplySenseResult(r);
    DbgPrintf(kLogFlow, "FW Sense data -- ASC & ASCQ=%x sense errorcode=%d, LLD long-error=%i", r.senseCode,
              SenseData[SenseRecordLayout::kErrorCode], r.status);
    if (r.status == -UVAR_END_OF_PAGE || r.status == -UVAR_END_OF_FILE || r.status == -UVAR_END_OF_SCAN) {
        DbgPrintf(kLogFlow, "FW -- dwSenseInfo = %d", static_cast<int>(dwSenseInfo));
        DbgPrintf(kLogFlow, "FW -- dwImageSize = %d", static_cast<int>(dwImageSize));
        DbgPrintf(kLogFlow, "FW -- dwImageWidth = %d", static_cast<int>(dwImageWidth));
        DbgPrintf(kLogFlow, "FW -- dwImageHeight = %d", static_cast<int>(dwImageHeight));
        DbgPrintf(kLogFlow, "FW -- wImageJPEGDRI = %d", static_cast<int>(wImageJPEGDRI));
        DbgPrintf(kLogFlow, "FW -- dwImageScanMode = 0x%04x", dwImageScanMode);
    }
    DbgPrintf(kLogFlow, "<=IoObject::ProcessSense() Ret=%d", r.ok ? 1 : 0);
    return r.ok;
}

// Mode 2 sends the buffer to the device; the other modes read into it. The block has one byte for
// the size, so size must not exceed 255.
bool IoObject::MediaCheck(uint8_t *buffer, uint32_t size, uint8_t mode)
{
    m_mediaCheck[9] = mode;
    m_mediaCheck[10] = static_cast<uint8_t>(size);
    if (mode == 2)
        return DoIo(m_mediaCheck.data(), buffer, 0, size);
    return DoIo(m_mediaCheck.data(), buffer, size, 0);
}

bool IoObject::Inquiry(uint8_t *buffer, uint32_t size, uint8_t *extended, uint16_t extendedSize)
{
    return Inquiry(buffer, size, extended, extendedSize, 0);
}

// Asks twice: the first 5 bytes bring the record's length in bytes 3-4, and the second request
// reads the record from its start again. With a 256-byte buffer and 200 announced, 200 bytes are
// read; with 300 announced, 256. The length is remembered only when both exchanges succeed.
bool IoObject::Inquiry(uint8_t *buffer, uint32_t size, uint8_t *extended, uint16_t extendedSize, uint8_t page)
{
    if (buffer == nullptr || size <= 4) {
        SetLastStatus(-UVAR_PARAMETER_CHECK_ERROR);
        return false;
    }
    m_inquiry[4] = page;
    writeBE16(&m_inquiry[9], 5);
    if (!DoIo(m_inquiry.data(), buffer, 5, 0))
        return false;

    // Ask for exactly what will be read, so nothing the device announced
    // beyond the buffer stays in the pipe ahead of the status.
    const uint32_t announced = readBE16(&buffer[kInquiryLengthAt]);
    const uint32_t length = std::min(size, announced);
    writeBE16(&m_inquiry[9], static_cast<uint16_t>(length));
    if (!DoIo(m_inquiry.data(), buffer, length, 0))
        return false;
    m_lastInquiryLength = length;

    DbgPrintf(kLogDetail, "Dump Inquiry  --  Version = %d", length > 2 ? buffer[2] : 0);
    DbgDump(kLogDetail, buffer, length);

    // Extended ability table: its offset (bytes 126-127) and the bytes it
    // names are used only inside what the device actually sent.
    constexpr uint32_t kEatFlagByte = 125;
    // At least 128 bytes must have arrived, so that the flag at 125 and the offset at 126-127 are
    // all present. Without a table the call still succeeds and extended is left untouched.
    if (extended != nullptr && length >= kEatFlagByte + 3 && (buffer[kEatFlagByte] & 0x80)) {
        const uint32_t offset = readBE16(&buffer[126]);
        if (offset + 2 <= length) {
            // The table begins with its own byte count, little-endian although the offset is
            // big-endian, and that count is copied along. With 200 bytes received, offset 196 and
            // a count of 8, the next line cuts the copy to 4.
            uint32_t count = std::min<uint32_t>({extendedSize, 8u, readLE16(&buffer[offset])});
            count = std::min(count, length - offset);
            std::memcpy(extended, &buffer[offset], count);
            DbgPrintf(kLogDetail, "Dump Inquiry extend ability table");
            DbgDump(kLogDetail, extended, count);
        } else {
            DbgPrintf(kLogError, "Inquiry extend ability table offset %u outside %u bytes", offset, length);
        }
    }
    return true;
}

bool IoObject::ReserveUnit(uint8_t mode)
{
    m_reserveUnit[11] = mode;
    return DoIo(m_reserveUnit.data(), nullptr, 0, 0);
}

bool IoObject::ReleaseUnit(uint8_t mode)
{
    m_releaseUnit[11] = mode;
    const bool ok = DoIo(m_releaseUnit.data(), nullptr, 0, 0);
    // Set even when the release failed: the next image read counts as the first of a scan again.
    bImageReadPending = 1;
    return ok;
}

// Takes the multifeed rule from the record before sending it, whether or not the device accepts
// it. Offset 62 of 0xF0 or 0x00 lets the scan go on, 0x08 or 0x0C stops it; a record of 62 bytes
// or fewer counts as stopping.
bool IoObject::SetWindow(uint8_t *window, uint32_t length)
{
    writeBE24(&m_setWindow[8], length);
    // Byte 62 bit 3 clear: the scan goes on after a multifeed.
    bMultifeedContinue = (window != nullptr && length > 62 && (window[62] & 0x08) == 0) ? 1 : 0;
    const bool ok = DoIo(m_setWindow.data(), window, 0, length);
    bImageReadPending = 1;
    return ok;
}

bool IoObject::Read(uint8_t *buffer, uint32_t size, uint16_t dataType)
{
    writeBE16(&m_read[3], dataType);
    writeBE32(&m_read[7], size);

    // Other data may be read before the first image block without ending the pending state, so
    // FilterAfterIo can still hold back a multifeed met meanwhile.
    if (bImageReadPending && dataType != 0)
        return DoIo(m_read.data(), buffer, size, 0);
    // Cleared before the exchange, so a multifeed that comes with this first image block is
    // reported at once instead of being stored.
    if (bImageReadPending)
        bImageReadPending = 0;

    const bool ok = DoIo(m_read.data(), buffer, size, 0);
    if (dataType != 0)
        return ok;
    // Delivers a multifeed stored earlier. The call returns false although the buffer holds a good
    // block, so callers must look at the status before dropping the data. If this read itself
    // failed, the event stays stored for a later image read.
    if (ok && bMultifeedContinue && bMultifeedStored) {
        bMultifeedStored = 0;
        SetLastStatus(-UVAR_MULTI_FEED);
        return false;
    }
    return ok;
}

bool IoObject::ReadWithControlLink(uint8_t *buffer, uint32_t size, uint16_t dataType, uint8_t link)
{
    // Read does not write byte 11, so the value set here goes out with this command; it must go
    // back to 0 because the block is reused by the next plain read.
    m_read[11] = link;
    const bool ok = Read(buffer, size, dataType);
    m_read[11] = 0;
    return ok;
}

bool IoObject::Send(uint8_t *buffer, uint32_t size, uint16_t dataType)
{
    writeBE16(&m_send[3], dataType);
    writeBE32(&m_send[7], size);
    return DoIo(m_send.data(), buffer, 0, size);
}

bool IoObject::BackEndExchange(const char *backEnd, IoLegs *legs, const char *notReady, uint8_t *command, uint8_t *data,
                               uint32_t readLength, uint32_t writeLength)
{
    // Checked here as well as in RunCommandExchange, because the log line below already reads all
    // 12 bytes.
    if (command == nullptr) {
        SetLastStatus(-UVAR_PARAMETER_CHECK_ERROR);
        return false;
    }
    DbgPrintf(kLogFlow, "=>%s::DoIo cmd=0x%02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X  %02X",
              backEnd, command[0], command[1], command[2], command[3], command[4], command[5], command[6], command[7],
              command[8], command[9], command[10], command[11]);
    bool ok = false;
    if (legs == nullptr) {
        DbgPrintf(kLogError, "%s", notReady);
        SetLastStatus(-UVAR_SYSTEM_ERROR);
    } else {
        ok = RunCommandExchange(command, data, readLength, writeLength, *legs);
    }
    DbgPrintf(kLogFlow, "<=%s::DoIo ret=%d", backEnd, ok ? 1 : 0);
    return ok;
}

void IoObject::logButtonRead(const char *backEnd, bool entry)
{
    DbgPrintf(kLogFlow, "%s%s::GetButtonStatus", entry ? "=>" : "<=", backEnd);
}

bool IoObject::DoIoPass(ZVUSBIOTYPE, uint8_t *, uint32_t, uint32_t) { return true; }

void IoObject::FilterBeforeIo(uint8_t *, uint8_t *, uint32_t, uint32_t) {}

// Holds back a multifeed reported between SetWindow and the first image read, but only if the scan
// goes on after one. The status is cleared and the event stored for Read to deliver; under the
// stopping rule the error stays as it is.
void IoObject::FilterAfterIo(uint8_t *, uint8_t *, uint32_t, uint32_t, bool *handled)
{
    if (handled == nullptr)
        return;
    if (bImageReadPending && bMultifeedContinue && !*handled && GetLastStatus() == -UVAR_MULTI_FEED) {
        bMultifeedStored = 1;
        ClearLastStatus();
        *handled = true;
        DbgPrintf(
            kLogFlow,
            " IoObject::FilterAfterIo() ==> Multifeed before 1st read image, store multifeed event and reset error");
    }
}

namespace {

// Outcome of one side's read. A side that was not asked for keeps these defaults and so counts
// neither as read nor as failed, which lets the merging code test both sides alike.
struct ImageSide {
    bool read = false; // counts as read (data valid)
    bool failed = false;
    bool eop = false;
    bool eof = false;
    bool eos = false;
    bool multifeed = false;
    uint32_t valid = 0;
    int32_t code = 0;
};

} // namespace

// Returns true just for a whole block without a multifeed. An end of page also gives false, with
// its valid bytes in received and the reason in the last status.
bool IoObject::ReadImage(void *, uint8_t *front, uint8_t *rear, uint32_t size, uint16_t dataType, uint32_t *received)
{
    const ImageReadEvent event = ReadImageEvent(front, rear, size, dataType);
    if (received != nullptr)
        *received = event.bytes;
    return event.kind == ImageReadKind::Data && !event.multifeed;
}

// Reads the front block, then the rear one, and merges the results into one event. A failure goes
// first, then end of file, end of scan, end of page and a plain multifeed: a front at end of page
// with a rear at end of scan gives EndOfScan. The last status is set again after merging, because
// the rear read may have replaced what the front read left.
ImageReadEvent IoObject::ReadImageEvent(uint8_t *front, uint8_t *rear, uint32_t size, uint16_t dataType)
{
    DbgPrintf(kLogFlow, "=>IoObject::ReadImage()");
    DbgPrintf(kLogDetail, "Front=%x Rear=%x type=%d Read size=%d", front != nullptr, rear != nullptr, dataType,
              static_cast<int>(size));
    uint32_t count = size;

    auto readSide = [&](ImageSide &s, uint8_t *buffer, bool isFront) {
        if (Read(buffer, size, dataType)) {
            s.read = true;
            s.valid = size;
            return;
        }
        s.code = GetLastStatus();
        bool countsSenseInfo = true;
        switch (s.code) {
        case -UVAR_END_OF_PAGE: s.eop = s.read = true; break;
        case -UVAR_END_OF_FILE: s.eof = s.read = true; break;
        case -UVAR_END_OF_SCAN: s.eos = s.read = true; break;
        // Whether a multifeed spoils the block depends on the window: the data counts when the
        // scan goes on, otherwise the side has failed.
        case -UVAR_EOP_MULTI_FEED:
            s.eop = s.multifeed = true;
            s.read = bMultifeedContinue != 0;
            break;
        case -UVAR_MULTI_FEED:
            s.multifeed = true;
            s.read = bMultifeedContinue != 0;
            // No page ended here, so the block is full, and dwSenseInfo may still hold the count
            // of an earlier page end.
            countsSenseInfo = false;
            break;
        default: break;
        }
        s.failed = !s.read;
        if (!s.read)
            return;
        s.valid = size;
        if (countsSenseInfo) {
            // At an end event the sense info is the number of valid bytes. For a 65536-byte read,
            // 20000 leaves 20000 valid, while 70000 is cut to 65536 so that nobody reads past the
            // buffer.
            s.valid = dwSenseInfo;
            if (dwSenseInfo > size) {
                const char *what = s.eof ? "EOF" : (s.eos ? "S_EOS" : "EOP");
                DbgPrintf(kLogError,
                          "IoObject::ReadImage() detect error : %s %s size=%d exceed transfer size, change to %d",
                          isFront ? "Front" : "Rear", what, static_cast<int>(dwSenseInfo), static_cast<int>(size));
                s.valid = size;
            }
        }
    };

    ImageSide f, r;
    if (front != nullptr)
        readSide(f, front, true);
    // After a failed front read the rear is not asked for, so the last status still belongs to the
    // front. With both buffers null nothing is read, and the event is Data with 0 bytes.
    if (rear != nullptr && (front == nullptr || f.read))
        readSide(r, rear, false);

    count = front != nullptr ? f.valid : r.valid;

    ImageReadEvent event;
    if (f.failed || r.failed) {
        count = 0;
        DbgPrintf(kLogError, "IoObject::ReadImage() Error Code Front=%d, Rear=%d", f.code, r.code);
        // The read that failed was the last one made, so this is its status.
        event.status = GetLastStatus();
        // A blank page arrives as a failed read but is a normal page end without data: bytes stays
        // 0 and blank is set.
        if (event.status == -UVAR_BLANK_PAGE) {
            event.kind = ImageReadKind::EndOfPage;
            event.blank = true;
        } else {
            event.kind = ImageReadKind::Fault;
            if (front != nullptr && f.read)
                event.frontBytes = f.valid;
        }
    } else if (f.eof || r.eof) {
        event.kind = ImageReadKind::EndOfFile;
        SetLastStatus(-UVAR_END_OF_FILE);
    } else if (f.eos || r.eos) {
        // The block that ends the scan holds the last data of both sides,
        // whichever side reported the end.
        event.kind = ImageReadKind::EndOfScan;
        SetLastStatus(-UVAR_END_OF_SCAN);
    } else if (f.eop || r.eop) {
        // Sides that disagree about the page end or its size are only logged; the page ends for
        // both, with the front's byte count.
        const bool bothRead = front != nullptr && rear != nullptr;
        if (bothRead && f.eop != r.eop)
            DbgPrintf(kLogError, "IoObject::ReadImage() detect error : Front EOP=%d RearEOP=%d, not both page have EOP",
                      f.eop, r.eop);
        else if (bothRead && f.valid != r.valid)
            DbgPrintf(
                kLogError,
                "IoObject::ReadImage() detect error : Front EOP size=%d RearEOP size=%d, both page does different EOP size",
                static_cast<int>(f.valid), static_cast<int>(r.valid));
        event.kind = ImageReadKind::EndOfPage;
        event.multifeed = f.multifeed || r.multifeed;
        SetLastStatus(event.multifeed ? -UVAR_EOP_MULTI_FEED : -UVAR_END_OF_PAGE);
    } else if (f.multifeed || r.multifeed) {
        // The kind stays Data: the block is whole, and the flag alone carries the multifeed.
        event.multifeed = true;
        SetLastStatus(-UVAR_MULTI_FEED);
    }
    event.bytes = count;
    const bool ok = event.kind == ImageReadKind::Data && !event.multifeed;
    DbgPrintf(kLogFlow, "<=IoObject::ReadImage() ret=%d", ok ? 1 : 0);
    return event;
}

bool IoObject::PrepareReadImage()
{
    DbgPrintf(kLogFlow, "=>IoObject::PrepareReadImage()");
    DbgPrintf(kLogFlow, "<=IoObject::PrepareReadImage() ret=1");
    return true;
}

bool IoObject::FinishReadImage()
{
    DbgPrintf(kLogFlow, "=>IoObject::FinishReadImage()");
    DbgPrintf(kLogFlow, "<=IoObject::FinishReadImage() ret=1");
    return true;
}

// Makes the device ready for a run of exchanges and clears the old status first. A failed check
// allows a single reopening; when that fails too, the lock is already ended on return and the last
// status is not zero.
bool IoObject::IoLockStart()
{
    DbgPrintf(kLogFlow, "=>IoObject::IoLockStart()");
    ClearLastStatus();
    bool ok = CheckDevice();
    if (!ok) {
        // The device was lost: close it and reopen it once from the record
        // it was opened with.
        IoLockEnd();
        TerminateDevice();
        // A copy is handed over, so the record being opened stays whole even if the member is
        // changed during reopening.
        ZvDrvDeviceInformation info = DeviceInformation;
        ClearLastStatus();
        ok = InitializeDevice(&info) && CheckDevice();
        if (!ok) {
            // The status was cleared before reopening, so a nonzero one was set by the reopening
            // or its check and is kept as the more exact reason.
            if (GetLastStatus() == 0)
                SetLastStatus(-UVAR_SYSTEM_ERROR);
            IoLockEnd();
        }
    }
    DbgPrintf(kLogFlow, "<=IoObject::IoLockStart() ret=%d", ok ? 1 : 0);
    return ok;
}

// Called more than once in a row, by IoLockStart and then by TerminateDevice, so an override must
// accept a call with no lock held.
bool IoObject::IoLockEnd()
{
    DbgPrintf(kLogFlow, "=>IoObject::IoLockEnd()");
    DbgPrintf(kLogFlow, "<=IoObject::IoLockEnd() ret=1");
    return true;
}

} // namespace zvlld
