// CImprinter.h - the imprinter that prints a counter, an image and a
// date/time stamp on each page while it is fed.
//
// One CImprinter exists per scanner item whose inquiry announces an
// imprinter. Device initialisation probes it (FindImprinter,
// CheckImprinterHead, GetImprinterInfo); ZVSetImprinterParameter replaces
// its settings as a whole and sends them; the job start drives the motor and
// the head, ZVStopJob stops them and sends the cleared state.
//
//   CImprinter                          the imprinter of one device
//   ZV_Imprinter_Info_VER1              the information record (host order)
//   ValidateMultiPageSettings           per-page element bytes
//   ImprinterGlyphRecordLength          size of a glyph record
//
// Operations return true or false and leave the reason in the ZVObj status
// (the I/O object's status for a refused command).
#pragma once

#include "support/ZVObj.h"

#include "zvlld/zvoprecords.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace zvlld {

class IoObject;

#pragma pack(push, 1)
// Imprinter information as read with data type 0x0201, multi-byte fields
// converted to host order.
struct ZV_Imprinter_Info_VER1 {
    uint8_t Header[3];
    uint32_t TotalLength;
    uint32_t Value[4];   // handed to the ability record
    uint16_t DataLength; // length of the imprinter data record behind its long header
    uint8_t Byte25;
    uint32_t Value2[4];
    uint16_t Word42;
    uint16_t Word44;
    uint8_t Tail[25]; // not interpreted
};
#pragma pack(pop)
static_assert(sizeof(ZV_Imprinter_Info_VER1) == 71);
static_assert(offsetof(ZV_Imprinter_Info_VER1, Value) == 7);
static_assert(offsetof(ZV_Imprinter_Info_VER1, DataLength) == 23);
static_assert(offsetof(ZV_Imprinter_Info_VER1, Value2) == 26);
static_assert(offsetof(ZV_Imprinter_Info_VER1, Word42) == 42);
static_assert(offsetof(ZV_Imprinter_Info_VER1, Tail) == 46);

inline constexpr uint32_t kImprinterReplySize = 71;

// Byte positions inside the imprinter's inquiry reply.
namespace ImprinterInq {
inline constexpr std::size_t Presence = 7;
inline constexpr uint8_t PresenceFound = 0x01;
inline constexpr uint8_t PresenceHead = 0x02;
inline constexpr std::size_t Capability = 14; // 4 bytes, handed to the ability record
inline constexpr std::size_t Identity1 = 18;  // 8 bytes
inline constexpr std::size_t Identity2 = 26;  // 8 bytes
} // namespace ImprinterInq
// Imprinter data record: it must reach byte 118 (the date words written by
// the NVRAM initialisation); larger than this it is refused.
inline constexpr uint32_t kImprinterDataMinSize = 119;
inline constexpr uint32_t kImprinterDataMaxSize = 4096;

/*
 * ValidateMultiPageSettings()
 *   Input:  pages        one element byte per page
 *           imageOn, counterOn, dateTimeOn   the elements set up
 *           dateTimeType 1-6 (0 none)
 *   Return: true when every byte asks only for elements that are set up and
 *           a date/time element (bits 4-7 with bit 0x08) the type offers
 */
bool ValidateMultiPageSettings(std::span<const uint8_t> pages, bool imageOn, bool counterOn, bool dateTimeOn,
                               uint8_t dateTimeType);

// Long header + direction + zero + (code, size) pairs + 2 x sum(sizes) bytes.
uint32_t ImprinterGlyphRecordLength(std::span<const uint8_t> sizes);

class CImprinter : public ZVObj {
public:
    explicit CImprinter(IoObject *io);
    ~CImprinter() = default;
    CImprinter(const CImprinter &) = delete;
    CImprinter &operator=(const CImprinter &) = delete;

    // Reads the imprinter inquiry; found = read succeeded and bit 0x01 of byte 7.
    bool FindImprinter();
    // When found, reads the inquiry again for the head bit; when not found,
    // clears it and succeeds.
    bool CheckImprinterHead();
    bool EnableImprinterHead();
    bool DisableImprinterHead();
    // No record is sent when the motor already runs (start) or does not (stop).
    bool StartImprinterMotor(bool prefire);
    bool StopImprinterMotor(bool needCheck);
    // Reads the information record; copies it to `info` when not null.
    bool GetImprinterInfo(ZV_Imprinter_Info_VER1 *info);
    /*
     * InternalSetImprinterParameter()
     *   Sends the current settings: nothing when no imprinter was found; the
     *   print switch with no element when printing is off; otherwise clock,
     *   print switch or multi-page record, glyphs, image and parameter
     *   record, each sent even when an earlier one failed.
     *   Return: true when every send succeeded
     */
    bool InternalSetImprinterParameter();
    // Frees the four records.
    void ClearAllData();

    /*
     * ApplyParameter()
     *   Takes over a client's settings: clears the print flags and records,
     *   then sets up counter, image, date/time and multi-page records.
     *   Input:  p            the 96-byte parameter record
     *           digitGlyphs, image, dateTimeGlyphs, multiPages   caller data
     *   Return: 0; -UVAR_PARAMETER_CHECK_ERROR for a null pointer that a set-up element needs, a
     *           size that does not fit a record, or a multi-page byte outside
     *           the elements set up; -UVAR_ALLOCATE_MEMORY_FAILED when a record cannot be allocated
     *   Notes:
     *     (1) The armed flag is set when printing ends up on; it is not
     *         cleared here (see ClearPrintSettings).
     */
    long ApplyParameter(const IMPRINTERPARAMETER &p, const uint8_t *digitGlyphs, const uint8_t *image,
                        const uint8_t *dateTimeGlyphs, const uint8_t *multiPages);

    // Printing, counter, image, date/time and multi-page off, disarmed,
    // records freed.
    void ClearPrintSettings();

    /*
     * RewriteDataRecord()
     *   The NVRAM initialisation's part: reads the information and the
     *   imprinter data record, resets its counters, writes the serial number
     *   and today's date, and sends it back.
     *   Return: false with -UVAR_SYSTEM_ERROR when the device's data length is outside
     *           119..4096, or the I/O status
     */
    bool RewriteDataRecord(const char serial[24]);

    // The stored inquiry reply (71 bytes).
    std::span<const uint8_t> InquiryReply() const { return m_inquiry; }

    uint8_t IsFound() const { return m_found; }
    uint8_t IsHeadPresent() const { return m_headPresent; }
    uint8_t IsArmed() const { return m_armed; }
    uint8_t IsMotorRunning() const { return m_motorRunning; }
    uint8_t IsPrintingOn() const { return m_printingOn; }

private:
    bool ReadRecord(uint8_t *buffer, uint32_t size, uint16_t dataType);
    bool SendRecord(std::vector<uint8_t> &record, uint16_t dataType);
    bool SendLongRecord8(uint16_t dataType, uint8_t value);
    std::vector<uint8_t> PrintSwitchRecord() const;
    std::vector<uint8_t> ParameterRecord() const;

    uint8_t m_found = 0;
    uint8_t m_headPresent = 0;
    uint8_t m_armed = 0;
    uint8_t m_motorRunning = 0;
    uint8_t m_printingOn = 0;
    uint8_t m_counterOn = 0;
    uint8_t m_imageOn = 0;
    uint8_t m_dateTimeOn = 0;
    uint8_t m_dateTimeStyle = 0;
    uint8_t m_multiPageOn = 0;
    uint32_t m_counterStart = 0;
    uint32_t m_counterLength = 0;
    uint32_t m_counterY = 0;
    uint8_t m_counterControl = 0;
    uint32_t m_imageY = 0;
    uint32_t m_dateTimeY = 0;
    std::vector<uint8_t> m_multiPage;
    std::vector<uint8_t> m_digitGlyphs;
    std::vector<uint8_t> m_image;
    std::vector<uint8_t> m_dateTimeGlyphs;
    IoObject *m_io; // the device's I/O object, not owned
    uint8_t m_inquiry[kImprinterReplySize] = {};
    uint8_t m_info[kImprinterReplySize] = {};
};

} // namespace zvlld
