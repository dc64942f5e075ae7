// PipePacket.h - the packet header every job thread writes ahead of a
// payload in a byte pipe, and the helpers that write and read one packet.
//
// The pipes are internal to one job, so the header is in host byte order;
// it is copied byte for byte and never read through a cast pointer.
//
//   PipePacketType           packet types
//   PipePacketHeader         the 28-byte header
//   WritePipePacket          header + payload in one call
//   ReadPipePacketHeader     header (no-wait aware)
//   ReadPipePacketPayload    payload, checked against the caller's buffer
//   DataPacketHeader         the header of an image-data or status packet
//   kInfo*, Get/PutInfoField the image information payload's fields
#pragma once

#include <cstddef>
#include <cstdint>

namespace zvlld {

class CExtPipe;

enum PipePacketType : uint32_t {
    PIPE_PACKET_DATA = 0,       // image data; dwSize 0: status-only packet
    PIPE_PACKET_EOF = 1,        // end of one image of the sheet
    PIPE_PACKET_EOS = 2,        // end of scan
    PIPE_PACKET_EOP = 3,        // end of page
    PIPE_PACKET_PAGE_CLOSE = 4, // last packet of a page (of the job with blJobFinished)
    PIPE_PACKET_IMAGE_INFO = 6, // 150-byte image information
    PIPE_PACKET_MICR = 7,       // 104-byte MICR record
};

inline constexpr uint32_t kImageInfoPayloadSize = 150;

// Fields of the image information payload (host byte order): 32-bit width,
// height, image size, bytes per line and scan mode, the 16-bit JPEG restart
// interval, then the luminance and chrominance quantisation tables.
inline constexpr std::size_t kInfoWidth = 0, kInfoHeight = 4, kInfoSize = 8, kInfoJpegRestart = 12,
                             kInfoBytesPerLine = 14, kInfoScanMode = 18, kInfoLumaTable = 22, kInfoChromaTable = 86;
uint32_t GetInfoField(const uint8_t *info, std::size_t at);
void PutInfoField(uint8_t *info, std::size_t at, uint32_t value);
inline constexpr uint32_t kMicrPayloadSize = 104;

#pragma pack(push, 1)
struct PipePacketHeader {
    uint32_t type = 0;
    uint8_t bADFStatus = 0;
    uint8_t reserved1[3] = {};
    uint32_t dwSize = 0;          // payload bytes that follow
    uint32_t dwEffectiveSize = 0; // payload bytes that are image data
    int32_t lStatusLong = 0;
    int32_t lMessageStatusLong = 0;
    uint8_t blJobFinished = 0;
    uint8_t blLastImagePacket = 0;
    // Data, two-buffer duplex: the rear bytes that go with this packet are
    // filler, not the rear side's (its read of the pair failed).
    uint8_t blRearFiller = 0;
    // End of page: the device never ended the page; its reading stopped (a
    // failure, a multifeed that stops the sheet) and the page ends where
    // its data stopped.
    uint8_t blPageStopped = 0;
};
#pragma pack(pop)
static_assert(sizeof(PipePacketHeader) == 28);
static_assert(offsetof(PipePacketHeader, bADFStatus) == 4);
static_assert(offsetof(PipePacketHeader, dwSize) == 8);
static_assert(offsetof(PipePacketHeader, dwEffectiveSize) == 12);
static_assert(offsetof(PipePacketHeader, lStatusLong) == 16);
static_assert(offsetof(PipePacketHeader, lMessageStatusLong) == 20);
static_assert(offsetof(PipePacketHeader, blJobFinished) == 24);
static_assert(offsetof(PipePacketHeader, blLastImagePacket) == 25);
static_assert(offsetof(PipePacketHeader, blRearFiller) == 26);
static_assert(offsetof(PipePacketHeader, blPageStopped) == 27);

// End of file, end of scan or end of page: the marker that ends an image.
inline bool IsEndMarker(uint32_t type)
{
    return type == PIPE_PACKET_EOF || type == PIPE_PACKET_EOS || type == PIPE_PACKET_EOP;
}

// The header of a packet of `bytes` image bytes (feeder status 1), or with
// 0 bytes of a status-only packet carrying `status`.
PipePacketHeader DataPacketHeader(uint32_t bytes, int32_t status = 0);

// The input and the output pipe of one side, for threads that pass pages on.
struct PipeSide {
    CExtPipe *in;
    CExtPipe *out;
};

/*
 * WritePipePacket()
 *   Writes the header and then header.dwSize bytes of `payload` (which may
 *   be null only when dwSize is 0).
 *   Return: false when the pipe refused the write (aborted, too large, or a
 *           failed temporary-file transfer)
 */
bool WritePipePacket(CExtPipe &pipe, const PipePacketHeader &header, const uint8_t *payload);

/*
 * ReadPipePacketHeader()
 *   Return: false when no header could be read (pipe aborted, or the
 *           pipe's no-wait flag is set and a whole header is not there)
 */
bool ReadPipePacketHeader(CExtPipe &pipe, PipePacketHeader *header);

// Reads past the payload the header announces; false when the pipe fails.
bool SkipPipePacketPayload(CExtPipe &pipe, const PipePacketHeader &header);

// Results of ReadPipePacketPayload.
enum class PayloadRead {
    Ok,
    TooLarge,
    PipeFailed
};

/*
 * ReadPipePacketPayload()
 *   Reads the header's dwSize payload bytes into `buffer` of `capacity`
 *   bytes.
 *   Return: TooLarge, with nothing read, when dwSize exceeds the capacity
 *           (a framing fault; the caller fails the job with
 *           UVAR_SYSTEM_ERROR); PipeFailed when the pipe was aborted
 */
PayloadRead ReadPipePacketPayload(CExtPipe &pipe, const PipePacketHeader &header, uint8_t *buffer,
                                  std::size_t capacity);

/*
 * TurnPageAfterClose()
 *   What a thread that passes pages on does once it has forwarded a page
 *   close read from `in` to `out`. Pages are numbered from 1; in a duplex
 *   job odd pages are front sides and even pages rear sides, and only a
 *   rear page's close can end the job.
 *   Return: true when the close ends the job (nothing is changed);
 *           otherwise the page has moved from `in` to `out` in the pipes'
 *           page counts, *page is the next page's number and, with
 *           `alternate`, *side the other side (0 front, 1 rear)
 */
bool TurnPageAfterClose(const PipePacketHeader &close, bool duplexJob, bool alternate, CExtPipe &in, CExtPipe &out,
                        uint32_t *page, int *side);

} // namespace zvlld
