// GeneralOperation.cpp - tagged reads and writes, the device reset, and the
// raw-data control and read commands.

#include "ops/GeneralOperation.h"

#include "device/CScanner.h"
#include "device/DeviceRecord.h"
#include "device/InquiryData.h"
#include "io/IoObject.h"
#include "job/CImageProcess.h"
#include "manager/CScannerManagerScannerItem.h"
#include "ops/DeviceLifecycle.h"
#include "ops/DeviceSection.h"
#include "ops/GeneralTags.h"
#include "ops/ScanControl.h"
#include "support/Dbg.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <span>
#include <new>
#include <vector>

namespace zvlld {
namespace {

// Carries out tagged reads and writes of small device records, and the raw-data exchange.
// GeneralOperation passes a call to GeneralRead or GeneralSend, which look up the tag's table row,
// test its gates against the inquiry data of the model object, and reach the device through
// ReadIOCommand or SendIOCommand, each with its own device section. For raw data,
// SendControlRawData keeps its input and the device's reply in the item's RawData, and ReadRawData
// later takes the colour mode, line count and pixels per line from there, so the control exchange
// has to come before the read.
constexpr uint32_t kLog = 1;
constexpr uint32_t kWorkArea = 128;
constexpr uint16_t kControlSendType = 0x0093;
constexpr uint16_t kControlReplyType = 0x0099;
constexpr uint16_t kRawImageType = 0x009A;
constexpr uint32_t kControlReplySize = 36;
// Bytes of a control input's data (record bytes 12 and 14): the colour mode
// and the lines of raw data the device sends.
constexpr std::size_t kControlDataColourMode = 12 - offsetof(CONTROLRAWDATA_VER200, Data);
constexpr std::size_t kControlDataLines = 14 - offsetof(CONTROLRAWDATA_VER200, Data);

// Both tables start zeroed. A device without the extended table therefore leaves eat all zero, and
// a gate that looks there stays closed.
struct Capabilities {
    ZV_InquiryData_UNION inquiry{};
    ZV_InquiryData_VER2_EAT eat{};
};

// Copies the tables afresh for each call. The item must already have its model object, since
// pScanner is used without a test.
Capabilities capabilitiesOf(const CScannerManagerScannerItem &item)
{
    Capabilities c;
    item.pScanner->GetInquiryData(&c.inquiry);
    // The extended table exists only when inquiry byte 125 has bit 7.
    if (c.inquiry.Bytes[Inq::Capability125] & Inq::Cap125HasEat)
        item.pScanner->GetInquiryDataEAT(&c.eat);
    return c;
}

// A refused or failed step: its status is the item's last status too.
long fail(CScannerManagerScannerItem &item, int32_t code)
{
    item.lLastStatus = code;
    return code;
}

// The item's JPEG table of read tags 9-18.
std::span<const uint8_t> jpegTable(const CScannerManagerScannerItem &item, uint32_t tag)
{
    const ItemJpegTables &t = item.ImageSettings.JpegTables;
    // The 16 counts add up to the number of value bytes, so counts summing to 162 give a span of
    // 162 bytes. The cap of 256 bounds the span whatever the counts say.
    auto huffman = [](const uint8_t *counts, const uint8_t *values, bool wantValues) {
        uint32_t sum = 0;
        for (int i = 0; i < 16; ++i)
            sum += counts[i];
        return wantValues ? std::span<const uint8_t>(values, std::min<uint32_t>(sum, 256))
                          : std::span<const uint8_t>(counts, 16);
    };
    // From tag 11 on, the odd tag of a pair gives the 16 counts and the even tag the values. The
    // default serves tags 17 and 18, as the table sends only tags 9-18 here.
    switch (tag) {
    case 9: return {t.LuminanceQuant, 64};
    case 10: return {t.ChrominanceQuant, 64};
    case 11:
    case 12: return huffman(t.AcLuminance.Bits, t.AcLuminance.Values, tag == 12);
    case 13:
    case 14: return huffman(t.DcLuminance.Bits, t.DcLuminance.Values, tag == 14);
    case 15:
    case 16: return huffman(t.AcChrominance.Bits, t.AcChrominance.Values, tag == 16);
    default: return huffman(t.DcChrominance.Bits, t.DcChrominance.Values, tag == 18);
    }
}

// Tags 37 and 38 read a long header first: a total below its size carries
// no data.
uint32_t payloadOf(const uint8_t *header) { return std::max<uint32_t>(readLongTotal(header), 7) - 7; }

} // namespace

// The section closes when the function returns, on failure as well, so a caller that issues two
// commands does not hold the device between them.
long ReadIOCommand(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t length, uint16_t dataType)
{
    long rc = UVAR_SUCCESS;
    ops::DeviceSection section(item);
    // Open reports a missing I/O object only through rc. Passing rc to fail stores it in the item
    // too, which keeps the result and the last status equal.
    if (!section.Open(&rc))
        return fail(item, static_cast<int32_t>(rc));
    if (!item.pIoObject->Read(buffer, length, dataType))
        return ops::FailFromIo(item);
    return UVAR_SUCCESS;
}

long SendIOCommand(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t length, uint16_t dataType)
{
    long rc = UVAR_SUCCESS;
    ops::DeviceSection section(item);
    if (!section.Open(&rc))
        return fail(item, static_cast<int32_t>(rc));
    // The failure status is taken from the I/O object while the section is still open, because the
    // destructor runs only after the result has been worked out.
    if (!item.pIoObject->Send(buffer, length, dataType))
        return ops::FailFromIo(item);
    return UVAR_SUCCESS;
}

// Works in a fixed order: size and clear the buffer, find the row, test the gates, then fetch by
// kind. The control id and handle are unnamed because a read does not need them.
long GeneralRead(uint32_t, uint32_t *, CScannerManagerScannerItem &item, uint32_t tag, int32_t type, uint32_t count,
                 void *data)
{
    // The product is formed in 64 bits so it cannot wrap: 0x40000000 elements of 4 bytes give
    // 0x100000000, where 32 bits would give 0 and skip the null test below.
    const uint64_t L = uint64_t{count} * ddsElementSize(static_cast<uint32_t>(type));
    if (L > 0 && data == nullptr)
        return fail(item, -UVAR_PARAMETER_CHECK_ERROR);
    uint8_t *out = static_cast<uint8_t *>(data);
    // Clearing comes before the lookup and the gates, so an unknown tag, a closed gate or a failed
    // command leaves zeros in the buffer and not stale data.
    if (L > 0)
        std::memset(out, 0, L);
    const ops::ReadTag &row = ops::readTag(tag);
    if (row.kind == ops::ReadKind::Nothing)
        return UVAR_SUCCESS;
    const Capabilities caps = capabilitiesOf(item);
    // The row decides what a closed gate means: tags 29-32 and 34-38 refuse the call, while the
    // other gated tags succeed with the cleared buffer.
    if (!ops::gatesOpen(row.gates, caps.inquiry.Bytes, caps.eat.Bytes)) {
        if (row.miss == ops::GateMiss::Fail)
            return fail(item, -UVAR_PARAMETER_CHECK_ERROR);
        return UVAR_SUCCESS; // "else 0" and "else nothing" both leave the zeroed buffer
    }
    // Every result leaves through this bounded copy. A buffer of 2 bytes gets the first 2 of a
    // 4-byte result, a buffer of 8 keeps zeros behind it, and both calls succeed.
    auto copyOut = [&](const uint8_t *result, uint64_t length) -> long {
        std::memcpy(out, result, static_cast<size_t>(std::min<uint64_t>(L, length)));
        return UVAR_SUCCESS;
    };
    // Rows read into this area must keep their read length within its 128 bytes; the longest at
    // present is tag 31 with 32. Longer or variable records use a vector.
    uint8_t work[kWorkArea] = {};

    switch (row.kind) {
    case ops::ReadKind::Overscan: {
        const uint16_t v = ops::overscanValue(caps.inquiry.Bytes, tag);
        storeHost16(work, v);
        return copyOut(work, 2);
    }
    case ops::ReadKind::JpegTable: {
        const auto t = jpegTable(item, tag);
        return copyOut(t.data(), t.size());
    }
    case ops::ReadKind::InquiryBit:
        // A clear bit has already returned at the gate test above with the buffer zeroed, so the
        // value written here is 1.
        work[0] = gatesOpen(row.gates, caps.inquiry.Bytes, caps.eat.Bytes) ? 1 : 0;
        return copyOut(work, 1);
    case ops::ReadKind::Device: {
        if (const long rc = ReadIOCommand(item, work, row.readLength, row.dataType); rc != UVAR_SUCCESS)
            return rc;
        // The pattern is applied in place behind the record's header, and the byte count it
        // returns limits the copy. Tag 22, for example, starts at byte 4 of a 7-byte record.
        const uint32_t n = convertPattern(work + row.resultOffset, row.pattern);
        return copyOut(work + row.resultOffset, n);
    }
    case ops::ReadKind::TextEntry: {
        // 265 bytes never go straight into a caller's buffer of unknown
        // fit: they are read into a temporary and copied bounded.
        std::vector<uint8_t> record(row.readLength, 0);
        if (const long rc = ReadIOCommand(item, record.data(), row.readLength, row.dataType); rc != UVAR_SUCCESS)
            return rc;
        ops::textEntryToHost(&record[row.resultOffset]);
        return copyOut(&record[row.resultOffset], ops::kTextEntrySize);
    }
    case ops::ReadKind::TextEntries: {
        // The caller's buffer size sets how many entries are asked for. A size that is zero or not
        // a whole number of entries reads nothing and still succeeds.
        if (L == 0 || L % ops::kTextEntrySize != 0)
            return UVAR_SUCCESS;
        // The limit is tested before the size is used for an allocation and narrowed to the 32-bit
        // command length.
        if (L > ops::kMaxVariableRead)
            return fail(item, -UVAR_PARAMETER_CHECK_ERROR);
        std::vector<uint8_t> record(L + 7, 0);
        if (const long rc = ReadIOCommand(item, record.data(), static_cast<uint32_t>(L + 7), row.dataType);
            rc != UVAR_SUCCESS)
            return rc;
        for (uint64_t at = 7; at + ops::kTextEntrySize <= record.size(); at += ops::kTextEntrySize)
            ops::textEntryToHost(&record[at]);
        return copyOut(&record[7], L);
    }
    case ops::ReadKind::LongPage: {
        // No device command is needed, as the table lies in the inquiry data. The temporary is no
        // larger than the caller's buffer or the inquiry, so a huge count cannot cause a huge
        // allocation.
        std::vector<uint8_t> table(static_cast<size_t>(std::min<uint64_t>(L, ops::kInquirySize)), 0);
        const long n = ops::extractLongPageTable(caps.inquiry.Bytes, table);
        if (n < 0) {
            DbgPrintf(kLog, "Long page table lies outside the inquiry data");
            return fail(item, -UVAR_SYSTEM_ERROR);
        }
        return copyOut(table.data(), static_cast<uint64_t>(n));
    }
    case ops::ReadKind::TotalMinus7: {
        if (const long rc = ReadIOCommand(item, work, row.readLength, row.dataType); rc != UVAR_SUCCESS)
            return rc;
        // The total includes the 7 header bytes: 107 gives 100, and anything up to 7 gives 0. The
        // result is placed at byte 64, clear of the header just read.
        storeHost32(work + 64, payloadOf(work));
        return copyOut(work + 64, 4);
    }
    case ops::ReadKind::Tag30: {
        // The payload length is the count itself.
        if (count > ops::kMaxVariableRead)
            return fail(item, -UVAR_PARAMETER_CHECK_ERROR);
        std::vector<uint8_t> record(uint64_t{count} + 7, 0);
        if (const long rc = ReadIOCommand(item, record.data(), count + 7, row.dataType); rc != UVAR_SUCCESS)
            return rc;
        ops::convertTag30Payload(&record[7], count);
        return copyOut(&record[7], count);
    }
    // Needs two commands of the same data type: the first reads 8 bytes to learn the total, the
    // second reads the whole record. The total of the first read governs the conversion and the
    // copy.
    case ops::ReadKind::Grouped: {
        if (const long rc = ReadIOCommand(item, work, row.readLength, row.dataType); rc != UVAR_SUCCESS)
            return rc;
        const uint32_t total = readLongTotal(work);
        if (total < 7)
            return UVAR_SUCCESS; // no data
        // The total comes from the device, so it is bounded before it sizes an allocation.
        if (total > ops::kMaxGroupedRecord) {
            DbgPrintf(kLog, "Grouped record total %u out of range", total);
            return fail(item, -UVAR_SYSTEM_ERROR);
        }
        std::vector<uint8_t> record(total, 0);
        if (const long rc = ReadIOCommand(item, record.data(), total, row.dataType); rc != UVAR_SUCCESS)
            return rc;
        // The copy follows only a successful conversion, so a record whose counts do not fit
        // leaves the caller's buffer zeroed.
        if (!ops::convertGroupedRecord(&record[7], total - 7, true)) {
            DbgPrintf(kLog, "Grouped record counts run past its length");
            return fail(item, -UVAR_SYSTEM_ERROR);
        }
        return copyOut(&record[7], total - 7);
    }
    case ops::ReadKind::Nothing: break;
    }
    return UVAR_SUCCESS;
}

// Builds and checks the whole record before any device step, so bad input to a reset is refused
// while the job and the device are still untouched.
long GeneralSend(uint32_t controlId, uint32_t *handle, CScannerManagerScannerItem &item, uint32_t tag, int32_t type,
                 uint32_t count, const void *data)
{
    const uint64_t L = uint64_t{count} * ddsElementSize(static_cast<uint32_t>(type));
    const ops::WriteTag &row = ops::writeTag(tag);
    if (row.kind == ops::WriteKind::Nothing)
        return UVAR_SUCCESS;
    // One upper limit holds for all write tags. Null data is accepted with a length of 0 only; the
    // record builder then decides whether the tag can be empty.
    if (L > ops::kMaxGroupedRecord || (L > 0 && data == nullptr))
        return fail(item, -UVAR_PARAMETER_CHECK_ERROR);
    const std::span<const uint8_t> input(static_cast<const uint8_t *>(data), static_cast<size_t>(L));
    const Capabilities caps = capabilitiesOf(item);
    // A closed gate refuses a write for every tag, unlike a read, where some rows succeed with
    // zeros.
    if (!ops::gatesOpen(row.gates, caps.inquiry.Bytes, caps.eat.Bytes))
        return fail(item, -UVAR_PARAMETER_CHECK_ERROR);

    std::vector<uint8_t> record;
    try {
        // The count goes along with the bytes because some records take their payload length from
        // it and not from the byte length.
        if (const long rc = ops::buildWriteRecord(row, input, count, record); rc != UVAR_SUCCESS)
            return fail(item, static_cast<int32_t>(rc));
    } catch (const std::bad_alloc &) {
        return fail(item, -UVAR_ALLOCATE_MEMORY_FAILED);
    }

    if (row.kind == ops::WriteKind::Reset) {
        // Reading the first byte is within bounds because the builder has already demanded 8 bytes
        // for a reset.
        const uint8_t level = input[0];
        if (level == 0) {
            // The order matters: the job is stopped before the imprinter object is released and
            // the device set up again. A failure at any step returns at once, and the reset record
            // is not sent.
            if (const long rc = ops::StopJobCall(item, controlId, handle); rc != UVAR_SUCCESS)
                return fail(item, static_cast<int32_t>(rc));
            if (const long rc = InternalTerminateScanner(item); rc != UVAR_SUCCESS)
                return rc;
            if (const long rc = InternalInitializeScanner(item); rc != UVAR_SUCCESS)
                return rc;
        } else if (level == 1) {
            // This test sits here and not in the tag table because only level 1 depends on the
            // capability bit; a row's gate would apply to level 0 as well.
            if (!(caps.inquiry.Bytes[Inq::Capability120] & Inq::Cap120Reset)) {
                DbgPrintf(kLog, "not support this function");
                return fail(item, -UVAR_PARAMETER_CHECK_ERROR);
            }
        } else {
            return UVAR_SUCCESS;
        }
    }
    return SendIOCommand(item, record.data(), static_cast<uint32_t>(record.size()), row.dataType);
}

namespace ops {

long GeneralOperation(CScannerManagerScannerItem &item, uint32_t controlId, uint32_t *handle, uint8_t operation,
                      uint32_t tag, int32_t type, uint32_t count, void *data)
{
    const char *name = operation == 1 ? "Read" : operation == 2 ? "Write" : "Unknow";
    DbgPrintf(1, "  Operation=%s, Tag=%d(0x%x), DataType=0x%x , Data Count=%d", name, static_cast<int>(tag), tag,
              static_cast<unsigned>(type), static_cast<int>(count));
    // The line above is logged first, so a refused operation still shows in the log. The refusal
    // itself does not change the item's last status.
    if (operation != 1 && operation != 2)
        return -UVAR_PARAMETER_CHECK_ERROR;
    return operation == 1 ? GeneralRead(controlId, handle, item, tag, type, count, data)
                          : GeneralSend(controlId, handle, item, tag, type, count, data);
}

// Sends the control record and reads its reply within one section, then leaves the reply in the
// item for ReadRawData, even when the caller passes no reply record.
long SendControlRawData(CScannerManagerScannerItem &item, const CONTROLRAWDATA_VER200 *control,
                        CONTROLRAWDATARESULT_VER200 *reply)
{
    if (control == nullptr)
        return -UVAR_PARAMETER_CHECK_ERROR;
    uint8_t input[sizeof(CONTROLRAWDATA_VER200)];
    std::memcpy(input, control, sizeof input);
    // Only an input of the expected version replaces the kept one. Another version is still sent,
    // but ReadRawData goes on working from the input kept before.
    if (loadHost16(input) == ZV_RECORD_VERSION)
        std::memcpy(&item.RawData.ControlInput, input, sizeof input);
    // The 20 bytes are a 4-byte header and input bytes 4-19. The input's own version and size
    // fields are not sent, and only the first word after the header changes byte order.
    uint8_t record[20] = {};
    writeShortHeader(record, 20);
    std::memcpy(&record[4], &input[4], 16);
    hostToBe16(&record[4]);

    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    IoObject &io = *item.pIoObject;
    if (!io.Send(record, sizeof record, kControlSendType))
        return FailFromIo(item);
    uint8_t answer[kControlReplySize] = {};
    if (!io.Read(answer, sizeof answer, kControlReplyType))
        return FailFromIo(item);
    CONTROLRAWDATARESULT_VER200 &kept = item.RawData.ControlReply;
    kept.Version = ZV_RECORD_VERSION;
    kept.Size = 20;
    // The five words lie at reply bytes 4, 6, 8, 10 and 12, high byte first. Value[0] later serves
    // ReadRawData as the pixels per line.
    for (int i = 0; i < 5; ++i)
        kept.Value[i] = readBE16(&answer[4 + 2 * i]);
    if (reply != nullptr)
        *reply = kept;
    return UVAR_SUCCESS;
}

long ReadRawData(CScannerManagerScannerItem &item, uint8_t *buffer, uint32_t size)
{
    if (buffer == nullptr && size != 0)
        return -UVAR_PARAMETER_CHECK_ERROR;
    // Packed colour data: the kept control input asked for colour (byte 12
    // is 4) and the shading result announces packing (bit 15 of its word at
    // bytes 6-7). The stage processor turns its planar lines into pixels.
    const ItemRawData &raw = item.RawData;
    const bool pack = raw.ControlInput.Data[kControlDataColourMode] == 4 && (raw.ShadingResult.Value[1] & 0x8000) != 0;
    // Declared before the chain, which is given its address, so it is destroyed after the chain.
    CImageProcess_Parameter_Pixel lines{raw.ControlReply.Value[0]};
    std::unique_ptr<CImageProcess> chain;
    if (pack) {
        chain.reset(new (std::nothrow) CImageProcess);
        if (!chain) {
            item.lLastStatus = -UVAR_ALLOCATE_MEMORY_FAILED;
            return item.lLastStatus;
        }
        const CImageProcess_InitializeParameter stage{STAGE_BITTERN_COLOR_PACK, &lines};
        // The chain is built before the device section opens, so a failure here returns before any
        // image data has been taken from the device.
        if (!chain->Initialize(1, &stage)) {
            item.lLastStatus = chain->LastError();
            return item.lLastStatus;
        }
    }

    long rc = UVAR_SUCCESS;
    DeviceSection section(item);
    if (!section.Open(&rc))
        return rc;
    uint32_t received = 0;
    if (!item.pIoObject->ReadImage(&item, buffer, nullptr, size, kRawImageType, &received))
        return FailFromIo(item);
    if (chain) {
        // The device's word sizes the processing: it never reaches past the
        // caller's buffer.
        const uint64_t wanted = uint64_t{lines.Pixel} * raw.ControlInput.Data[kControlDataLines] * 3;
        // With 1000 pixels and 10 lines, three colours want 30000 bytes; a buffer of 20000 limits
        // the processing to 20000.
        const auto n = static_cast<uint32_t>(std::min<uint64_t>(wanted, size));
        uint8_t *out = nullptr;
        uint32_t outSize = 0;
        if (!chain->Process(buffer, n, &out, &outSize)) {
            item.lLastStatus = chain->LastError();
            return item.lLastStatus;
        }
        // The output is copied back over the input while the chain still exists, and never beyond
        // the bytes handed to it.
        std::memcpy(buffer, out, std::min(outSize, n));
    }
    return UVAR_SUCCESS;
}

} // namespace ops
} // namespace zvlld
