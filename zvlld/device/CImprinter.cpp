// CImprinter.cpp - imprinter probe, motor and head, settings records.

#include "device/CImprinter.h"

#include "device/DeviceRecord.h"
#include "io/IoObject.h"
#include "support/ByteOrder.h"
#include "support/Dbg.h"
#include "support/LocalClock.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace zvlld {
namespace {

// Drives the imprinter with typed records exchanged through one IoObject. FindImprinter sets the
// found flag that the head check and the sending of settings depend on, so it comes first.
// ApplyParameter only turns the caller's settings into flags and ready-made records kept in the
// object; InternalSetImprinterParameter sends them to the device afterwards. A failed transfer
// returns false and takes over the I/O object's status.
constexpr uint32_t kLog = 1;

// Data types of the imprinter records.
constexpr uint16_t kInquiryType = 0x0200;
constexpr uint16_t kInfoType = 0x0201;
constexpr uint16_t kParameterType = 0x0202;
constexpr uint16_t kPrintSwitchType = 0x0203;
constexpr uint16_t kDateTimeGlyphType = 0x0204;
constexpr uint16_t kDigitGlyphType = 0x0205;
constexpr uint16_t kImageType = 0x0206;
constexpr uint16_t kClockType = 0x0207;
constexpr uint16_t kDataRecordType = 0x020B;
constexpr uint16_t kHeadSwitchType = 0x020C;
constexpr uint16_t kMotorType = 0x020D;

// Motor record byte 7.
constexpr uint8_t kMotorStartPrefire = 1;
constexpr uint8_t kMotorStart = 5;
constexpr uint8_t kMotorStopCheck = 2;
constexpr uint8_t kMotorStop = 0;

// Element bits of the print switch and of the multi-page bytes.
constexpr uint8_t kElementImage = 0x01;
constexpr uint8_t kElementCounter = 0x06;
constexpr uint8_t kElementDateTime = 0x08;

constexpr uint32_t kParameterRecordSize = 39;

// Information record fields converted from big-endian: header bytes, total
// length, four words, the data length, a byte, four words, two half-words.
constexpr const char *kInfoPattern = "11144444214444"
                                     "22";

// Date/time elements 0-5 and the DateTimeType values (bit n = type n) that
// print them; elements 6-15 go with any type.
constexpr uint8_t kElementTypes[6] = {
    (1 << 1) | (1 << 3) | (1 << 4) | (1 << 6),
    (1 << 2) | (1 << 3) | (1 << 5) | (1 << 6),
    (1 << 3) | (1 << 6),
    (1 << 4) | (1 << 6),
    (1 << 5) | (1 << 6),
    (1 << 6),
};

// Glyph data: every size counts 16-bit units.
uint32_t glyphDataBytes(std::span<const uint8_t> sizes)
{
    uint32_t sum = 0;
    for (const uint8_t s : sizes)
        sum += s;
    // Sizes 12 and 20 add up to 32 units, hence 64 bytes.
    return 2 * sum;
}

// Glyph record: long header, direction, 0, (code, size) pairs, glyph data of
// 2 x sum(sizes) bytes from the caller.
std::vector<uint8_t> glyphRecord(uint8_t direction, std::span<const uint8_t> codes, std::span<const uint8_t> sizes,
                                 const uint8_t *glyphs)
{
    // codes must have at least as many entries as sizes, because the loop below runs over sizes
    // alone.
    const uint32_t total = ImprinterGlyphRecordLength(sizes);
    std::vector<uint8_t> r(total, 0);
    writeLongHeader(r.data(), total);
    r[7] = direction;
    r[8] = 0;
    uint32_t at = 9;
    for (size_t i = 0; i < sizes.size(); ++i) {
        r[at++] = codes[i];
        r[at++] = sizes[i];
    }
    // When all sizes are 0 the record ends after the pairs; nothing is copied, and glyphs may then
    // be null.
    if (total > at)
        std::memcpy(&r[at], glyphs, total - at);
    return r;
}

// Long header + the caller's bytes; -UVAR_PARAMETER_CHECK_ERROR when the size does not fit.
long headedRecord(const uint8_t *data, uint32_t size, std::vector<uint8_t> &out)
{
    // The upper limit keeps size plus header from wrapping around in 32 bits. A null pointer is
    // accepted only with size 0, which gives a record of the header alone.
    if ((data == nullptr && size != 0) || size > UINT32_MAX - kLongHeaderSize)
        return -UVAR_PARAMETER_CHECK_ERROR;
    out.assign(size + kLongHeaderSize, 0);
    writeLongHeader(out.data(), size + kLongHeaderSize);
    if (size != 0)
        std::memcpy(&out[kLongHeaderSize], data, size);
    return UVAR_SUCCESS;
}

} // namespace

// Every page byte may ask only for elements that are switched on. With bit 0x08 set, the high four
// bits name a date/time element that must suit the type: 0x28 asks for element 2, which passes
// with type 3 and fails with type 4, while 0x68 asks for element 6 and passes with any type. An
// empty list is valid.
bool ValidateMultiPageSettings(std::span<const uint8_t> pages, bool imageOn, bool counterOn, bool dateTimeOn,
                               uint8_t dateTimeType)
{
    for (const uint8_t b : pages) {
        if ((b & 0x01) && !imageOn)
            return false;
        if ((b & 0x02) && !counterOn)
            return false;
        if (b & 0x08) {
            if (!dateTimeOn)
                return false;
            const unsigned element = b >> 4;
            // Types above 6 are turned away before the shift, since shifting by 32 or more would
            // be undefined.
            if (element < 6 && (dateTimeType > 6 || !(kElementTypes[element] & (1u << dateTimeType))))
                return false;
        }
    }
    return true;
}

// Header, direction and zero byte, one pair per size, then the glyph data. With the 7-byte header,
// sizes 12 and 20 give 7 + 2 + 4 + 64 = 77 bytes.
uint32_t ImprinterGlyphRecordLength(std::span<const uint8_t> sizes)
{
    return kLongHeaderSize + 2 + 2 * static_cast<uint32_t>(sizes.size()) + glyphDataBytes(sizes);
}

// The pointer is used by every transfer without a null test, so it must be valid before the first
// one.
CImprinter::CImprinter(IoObject *io) : m_io(io) {}

bool CImprinter::ReadRecord(uint8_t *buffer, uint32_t size, uint16_t dataType)
{
    if (m_io->Read(buffer, size, dataType))
        return true;
    SetLastStatus(m_io->GetLastStatus());
    return false;
}

bool CImprinter::SendRecord(std::vector<uint8_t> &record, uint16_t dataType)
{
    if (m_io->Send(record.data(), static_cast<uint32_t>(record.size()), dataType))
        return true;
    SetLastStatus(m_io->GetLastStatus());
    return false;
}

// Head switch and motor: long header (8) and one byte.
bool CImprinter::SendLongRecord8(uint16_t dataType, uint8_t value)
{
    std::vector<uint8_t> r(8, 0);
    writeLongHeader(r.data(), 8);
    r[7] = value;
    return SendRecord(r, dataType);
}

// The return value tells whether the read worked, not whether an imprinter is there. True with
// m_found at 0 means a device without one; a failed read also clears m_found.
bool CImprinter::FindImprinter()
{
    DbgPrintf(kLog, "=>FindImprinter()");
    const bool ok = ReadRecord(m_inquiry, sizeof m_inquiry, kInquiryType);
    m_found = ok && (m_inquiry[ImprinterInq::Presence] & ImprinterInq::PresenceFound) ? 1 : 0;
    DbgPrintf(kLog, "ImprinterStatus = %d", m_found);
    DbgPrintf(kLog, "<=FindImprinter ret=%d", ok);
    return ok;
}

bool CImprinter::CheckImprinterHead()
{
    DbgPrintf(kLog, "=>CheckImprinterHead()");
    bool ok = true;
    // Without an imprinter nothing is read and the call still succeeds, with the head marked
    // absent. If the read fails, m_headPresent keeps its earlier value.
    if (m_found) {
        ok = ReadRecord(m_inquiry, sizeof m_inquiry, kInquiryType);
        if (ok)
            m_headPresent = (m_inquiry[ImprinterInq::Presence] & ImprinterInq::PresenceHead) ? 1 : 0;
    } else {
        m_headPresent = 0;
    }
    DbgPrintf(kLog, "ImprinterHeadStatus = %i", m_headPresent);
    DbgPrintf(kLog, "<=CheckImprinterHead ret=%d", ok);
    return ok;
}

bool CImprinter::EnableImprinterHead()
{
    DbgPrintf(kLog, "=>EnableImprinterHead");
    const bool ok = SendLongRecord8(kHeadSwitchType, 1);
    if (!ok)
        DbgPrintf(kLog, "send enable imprinter head failure");
    DbgPrintf(kLog, "<=EnableImprinterHead ret=%d", ok);
    return ok;
}

bool CImprinter::DisableImprinterHead()
{
    DbgPrintf(kLog, "=>DisableImprinterHead");
    const bool ok = SendLongRecord8(kHeadSwitchType, 0);
    if (!ok)
        DbgPrintf(kLog, "send disable imprinter head failure");
    DbgPrintf(kLog, "<=DisableImprinterHead ret=%d", ok);
    return ok;
}

bool CImprinter::StartImprinterMotor(bool prefire)
{
    // A motor already marked as running gets no second record, so a different prefire value has no
    // effect until it has been stopped.
    if (m_motorRunning)
        return true;
    DbgPrintf(kLog, "=>StartImprinterMotor -- Prefire = %d", prefire);
    const bool ok = SendLongRecord8(kMotorType, prefire ? kMotorStartPrefire : kMotorStart);
    // Follows the send result, so a failed start can simply be tried again.
    m_motorRunning = ok;
    if (!ok)
        DbgPrintf(kLog, "send start imprinter motor failure!!");
    DbgPrintf(kLog, "<=StartImprinterMotor ret=%d", ok);
    return ok;
}

bool CImprinter::StopImprinterMotor(bool needCheck)
{
    if (!m_motorRunning)
        return true;
    DbgPrintf(kLog, "=>StopImprinterMotor -- NeedCheck = %d", needCheck);
    const bool ok = SendLongRecord8(kMotorType, needCheck ? kMotorStopCheck : kMotorStop);
    // Cleared even when the send fails: another stop then sends nothing, and the next start is
    // sent again.
    m_motorRunning = 0;
    if (!ok)
        DbgPrintf(kLog, "send stop imprinter motor failure");
    DbgPrintf(kLog, "<=StopImprinterMotor ret=%d", ok);
    return ok;
}

bool CImprinter::GetImprinterInfo(ZV_Imprinter_Info_VER1 *info)
{
    DbgPrintf(kLog, "=>GetImprinterInfo()");
    const bool ok = ReadRecord(m_info, sizeof m_info, kInfoType);
    if (ok) {
        // Converts m_info in place, which is right only once per read; on a little-endian host a
        // second pass would swap the numbers back.
        convertPattern(m_info, kInfoPattern);
        // A null info is allowed and just refreshes m_info. Otherwise it receives sizeof m_info
        // bytes.
        if (info != nullptr)
            std::memcpy(info, m_info, sizeof m_info);
    }
    DbgPrintf(kLog, "<=GetImprinterInfo ret=%d", ok);
    return ok;
}

void CImprinter::ClearAllData()
{
    m_multiPage.clear();
    m_digitGlyphs.clear();
    m_image.clear();
    m_dateTimeGlyphs.clear();
}

void CImprinter::ClearPrintSettings()
{
    m_printingOn = m_counterOn = m_imageOn = m_dateTimeOn = 0;
    m_dateTimeStyle = 0;
    m_multiPageOn = 0;
    m_armed = 0;
    ClearAllData();
}

// Byte 7 carries the switched-on elements and stays 0 while printing is off. Image, counter and
// date/time style 2 together give 0x01 | 0x06 | 0x08 | 0x20 = 0x2F.
std::vector<uint8_t> CImprinter::PrintSwitchRecord() const
{
    std::vector<uint8_t> r(8, 0);
    r[2] = 1;
    r[6] = 1;
    if (m_printingOn) {
        if (m_imageOn)
            r[7] |= kElementImage;
        if (m_counterOn)
            r[7] |= kElementCounter;
        if (m_dateTimeOn)
            r[7] |= static_cast<uint8_t>(kElementDateTime | (m_dateTimeStyle << 4));
    }
    return r;
}

// The counter's start and length are written in every case. The Y positions and the control byte
// are filled only for elements that are on and stay 0 for the others.
std::vector<uint8_t> CImprinter::ParameterRecord() const
{
    std::vector<uint8_t> r(kParameterRecordSize, 0);
    writeLongHeader(r.data(), kParameterRecordSize);
    writeBE32(&r[7], m_counterStart);
    writeBE32(&r[11], m_counterLength);
    if (m_counterOn) {
        writeBE32(&r[15], m_counterY);
        r[27] = m_counterControl;
    }
    if (m_imageOn)
        writeBE32(&r[19], m_imageY);
    if (m_dateTimeOn)
        writeBE32(&r[23], m_dateTimeY);
    return r;
}

bool CImprinter::InternalSetImprinterParameter()
{
    DbgPrintf(kLog, "=>InternalSetImprinterParameter");
    bool ok = true;
    if (!m_found) {
        // nothing to tell a device without an imprinter
    } else if (!m_printingOn) {
        // With printing off, the switch record alone is sent, its byte 7 being 0.
        std::vector<uint8_t> r = PrintSwitchRecord();
        ok = SendRecord(r, kPrintSwitchType);
    } else {
        const std::tm now = LocalNow();
        std::vector<uint8_t> clock(14, 0);
        writeLongHeader(clock.data(), 14);
        // std::tm counts years from 1900 and months from 0, so tm_year 125 with tm_mon 0 is sent
        // as 2025 and 1.
        writeBE16(&clock[7], static_cast<uint16_t>(now.tm_year + 1900));
        clock[9] = static_cast<uint8_t>(now.tm_mon + 1);
        clock[10] = static_cast<uint8_t>(now.tm_mday);
        clock[11] = static_cast<uint8_t>(now.tm_hour);
        clock[12] = static_cast<uint8_t>(now.tm_min);
        clock[13] = static_cast<uint8_t>(now.tm_sec);
        // SendRecord stands left of the && here and below, so the remaining records still go out
        // after a failure, while ok stays false once any of them has failed.
        ok = SendRecord(clock, kClockType) && ok;
        // The multi-page record goes out under the same data type in place of the single switch
        // record. One that holds just the header has no page bytes and is not sent.
        if (m_multiPageOn) {
            if (m_multiPage.size() > kLongHeaderSize)
                ok = SendRecord(m_multiPage, kPrintSwitchType) && ok;
        } else {
            std::vector<uint8_t> r = PrintSwitchRecord();
            ok = SendRecord(r, kPrintSwitchType) && ok;
        }
        // Counter and date/time share one set of digit glyphs, so either of them calls for it.
        if ((m_counterOn || m_dateTimeOn) && !m_digitGlyphs.empty())
            ok = SendRecord(m_digitGlyphs, kDigitGlyphType) && ok;
        if (m_imageOn && !m_image.empty())
            ok = SendRecord(m_image, kImageType) && ok;
        if (m_dateTimeOn && !m_dateTimeGlyphs.empty())
            ok = SendRecord(m_dateTimeGlyphs, kDateTimeGlyphType) && ok;
        std::vector<uint8_t> parameters = ParameterRecord();
        ok = SendRecord(parameters, kParameterType) && ok;
    }
    DbgPrintf(kLog, "<=InternalSetImprinterParameter ret=%d", ok);
    return ok;
}

// Sends nothing to the device. It starts from cleared settings, so no element of an earlier call
// stays on. An error return leaves m_armed at 0, although flags and records set before the error
// remain.
long CImprinter::ApplyParameter(const IMPRINTERPARAMETER &p, const uint8_t *digitGlyphs, const uint8_t *image,
                                const uint8_t *dateTimeGlyphs, const uint8_t *multiPages)
{
    ClearPrintSettings();
    try {
        if (p.EnableCounter) {
            m_printingOn = m_counterOn = 1;
            m_counterStart = p.dwCounterStartValue;
            m_counterLength = p.CounterLength;
            m_counterY = p.dwCounterYPosition;
            m_counterControl = p.CounterControl;
        }
        if (p.EnablePrintImage) {
            m_printingOn = m_imageOn = 1;
            m_imageY = p.dwPrintImageYPosition;
            if (const long rc = headedRecord(image, p.dwPrintImageSize, m_image); rc != UVAR_SUCCESS)
                return rc;
        }
        if (p.DateTimeType != 0) {
            m_printingOn = m_dateTimeOn = 1;
            // Types count from 1 and styles from 0: type 3 is kept as style 2, which
            // PrintSwitchRecord shifts into the high bits as 0x20.
            m_dateTimeStyle = static_cast<uint8_t>(p.DateTimeType - 1);
            m_dateTimeY = p.dwDateTimeYPosition;
            // Missing date/time glyphs are no error; the record stays empty and is skipped when
            // the settings are sent.
            if (dateTimeGlyphs != nullptr)
                m_dateTimeGlyphs = glyphRecord(p.DateTimeSeparateSymbolDirection, p.DateTimeGlyphCode,
                                               p.DateTimeGlyphSize, dateTimeGlyphs);
        }
        if (m_counterOn || m_dateTimeOn) {
            // Unlike the date/time glyphs, digit glyphs may be missing only when all their sizes
            // are 0.
            if (digitGlyphs == nullptr && glyphDataBytes(p.DigitGlyphSize) != 0)
                return -UVAR_PARAMETER_CHECK_ERROR;
            m_digitGlyphs = glyphRecord(p.DigitNumberDirection, p.DigitGlyphCode, p.DigitGlyphSize, digitGlyphs);
        }
        if (p.EnableMultiPagesSetting) {
            m_multiPageOn = 1;
            if (const long rc = headedRecord(multiPages, p.dwMultiPagesSettingSize, m_multiPage); rc != UVAR_SUCCESS)
                return rc;
            // The check has to follow the blocks above, because it compares the page bytes with
            // the element flags set there. The span looks into m_multiPage just past the header.
            const std::span<const uint8_t> pages(m_multiPage.data() + kLongHeaderSize, p.dwMultiPagesSettingSize);
            if (!ValidateMultiPageSettings(pages, m_imageOn, m_counterOn, m_dateTimeOn, p.DateTimeType)) {
                DbgPrintf(kLog, "The datetime setting is out of the scope of the SetImprinterParameter defined.");
                return -UVAR_PARAMETER_CHECK_ERROR;
            }
        }
    } catch (const std::bad_alloc &) {
        // Building the records may run out of memory; the exception ends here as a status code.
        return -UVAR_ALLOCATE_MEMORY_FAILED;
    }
    // Reached only after every check has passed. Multi-page settings without any element leave it
    // 0.
    m_armed = m_printingOn;
    return UVAR_SUCCESS;
}

// Reads the whole data record, changes selected fields and sends the same number of bytes back, so
// the untouched bytes keep the device's values. serial must point to 24 readable bytes, which are
// copied without regard to a terminator.
bool CImprinter::RewriteDataRecord(const char serial[24])
{
    ZV_Imprinter_Info_VER1 info{};
    if (!GetImprinterInfo(&info))
        return false;
    const uint32_t length = uint32_t{info.DataLength} + kLongHeaderSize;
    // The length comes from the device and sizes the buffer. The fixed offsets below reach byte
    // 118, so kImprinterDataMinSize must not drop under 119.
    if (length < kImprinterDataMinSize || length > kImprinterDataMaxSize) {
        SetLastStatus(-UVAR_SYSTEM_ERROR);
        return false;
    }
    std::vector<uint8_t> record(length, 0);
    if (!ReadRecord(record.data(), length, kDataRecordType))
        return false;
    std::memset(&record[17], 0, 8);
    writeBE32(&record[25], 112500000);
    for (const size_t at : {55u, 57u, 59u})
        writeBE16(&record[at], 0);
    std::memcpy(&record[89], serial, 24);
    const std::tm now = LocalNow();
    // Month, day, year here, as three half-words; the clock record starts with the year and uses
    // single bytes for month and day.
    writeBE16(&record[113], static_cast<uint16_t>(now.tm_mon + 1));
    writeBE16(&record[115], static_cast<uint16_t>(now.tm_mday));
    writeBE16(&record[117], static_cast<uint16_t>(now.tm_year + 1900));
    return SendRecord(record, kDataRecordType);
}

} // namespace zvlld
