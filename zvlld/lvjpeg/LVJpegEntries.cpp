// LVJpegEntries.cpp - the driver's JpegDecoder, JpegDecoderEXIF,
// JpegEncoder and JpegEncoderEXIF.
//
// The bodies are the JPEG component's (JpegCodecEntries.h); this file holds
// the driver's edition of them (names, memory probe, 16-bit strip line
// counts, libjpeg's finish status not taken as damage, the numbered source
// dumps only) and the EXIF entries. No settings file is read and no decoded
// image is dumped.
#include "lvjpeg/LVEntrySupport.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVMemory.h"

#include "dispatch/JPGDispatch.h"
#include "jpeg/api/JpegCodecEntries.h"

#include <cstdio>

namespace zvlld {

namespace {

// Connects the exported decoder and encoder calls to the shared codec bodies. kEdition carries the
// driver's names, switches and callbacks, and the four entries pass it to jpgDecoderEntry or
// jpgEncoderEntry inside LVGuarded. The EXIF variants first probe the source, then run the same
// body, and read or write the EXIF block once that has returned LV_OK. The request log and the raw
// size calculation are also used outside the edition table. The decoder's page counter is the
// state kept here between calls.
constexpr uint32_t kDumpLevel = 1;
constexpr uint32_t kCurrentDumpLevel = 4; // above it the current source is always dumped
// Running page number of the decoder's numbered source dumps.
int32_t g_curPages = 1;

void DumpDecoderSource(const void *pSrc, uint64_t size, const NIDATA &ni)
{
    // The word is kept so that the dump flag can be forced on for one dump and then put back.
    // Level 5 and above does this; the numbered dump further down follows the word as it was set.
    const uint32_t word = LVDebugWord();
    if ((word & kLVDebugLevelMask) > kCurrentDumpLevel) {
        LVSetDebugWord(word | kLVDebugDumps);
        MDBG_RAWLv(kDumpLevel, pSrc, size, "JPGJpegDE_Current_pSrc.jpg");
        LVSetDebugWord(word);
    }
    // A page number in the request restarts the count, and 0 continues it. CurPages 7 gives
    // "JPGJpegDE_0007_pSrc.jpg", and a following call with 0 gives 0008. The remainder keeps the
    // name at four digits, so page 10003 is written as 0003.
    if (ni.InImage.CurPages != 0)
        g_curPages = ni.InImage.CurPages;
    char name[64];
    std::snprintf(name, sizeof(name), "JPGJpegDE_%04d_pSrc.jpg", static_cast<int>(g_curPages % 10000));
    MDBG_RAWLv(kDumpLevel, pSrc, size, name);
    ++g_curPages;
}

long ProbeStream(const void *buffer, uint64_t bytes, long *pStatus)
{
    // The element size is 1, so the count is a plain number of bytes.
    return MemoryAllocationTest(buffer, 1, bytes, pStatus);
}

long ProbeImage(const void *buffer, const LVINIMAGE &in, long *pStatus)
{
    // A raw image has no stated length, so the span is worked out from its description.
    return MemoryAllocationTest(buffer, 1, LVRawSourceBytes(in), pStatus);
}

// The driver's edition of the entries: strip lines counted in 16 bits,
// libjpeg's finish status not taken as damage, the numbered source dumps
// only.
const JpgEntryEdition kEdition = {
    .entrySource = kLVInterfaceSource,
    .bodySource = kLVInterfaceSource,
    .decoderName = "JpegDecoder",
    .encoderName = "JpegEncoder",
    .decodeLabel = "JpegDecoder",
    .decodeLibJpegLabel = "JpegDecoder",
    .encodeLabel = "JpegEncoder",
    .encodeLibJpegLabel = "JpegEncoder",
    .sixteenBitLines = true,
    .finishDamageKept = false,
    .logsLibJpegDetail = false,
    .logsRefusedColourCompression = true,
    .logsEncoderOutput = false,
    .probeStream = ProbeStream,
    .probeImage = ProbeImage,
    .logImageRequest = LVLogImageRequest,
    .dumpDecoderSource = DumpDecoderSource,
    .dumpDecoded = nullptr,
    .dumpEncoderSource = nullptr,
    .dumpEncoded = nullptr,
};

} // namespace

// Serves as the edition's logging callback and is also called directly by Crop, which passes its
// family name as the function.
void LVLogImageRequest(const char *function, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    LV_ENTRY_LINE(function, "In: pNi->InImage.ScanType=%d, pNi->InImage.ScanMode=%d", in.ScanType, in.ScanMode);
    LV_ENTRY_LINE(function, "In: pNi->InImage.CurPages=%d, pNi->InImage.BackgroundColor=%d", in.CurPages,
                  in.BackgroundColor);
    LV_ENTRY_LINE(function, "In: pNi->InImage.x=%d, pNi->InImage.y=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d",
                  in.x, in.y, static_cast<int>(in.Pixel), static_cast<int>(in.Line));
    LV_ENTRY_LINE(function,
                  "In: pNi->InImage.BitsPerPixel=%d, pNi->InImage.BytesPerLine=%d, pNi->InImage.XRes=%d, "
                  "pNi->InImage.YRes=%d",
                  in.BitsPerPixel, static_cast<int>(in.BytesPerLine), in.XRes, in.YRes);
    LV_ENTRY_LINE(function, "In: pNi->OutImage.OutMode=%d", ni.OutImage.OutMode);
}

uint64_t LVRawSourceBytes(const LVINIMAGE &in)
{
    // Without this check a line count of 0 would make the row term below count one row too few.
    if (in.Pixel == 0 || in.Line == 0)
        return 0;
    // The last row counts up to its last pixel and not to the full row step, so a buffer without
    // padding at its end is not asked for more than it has. With 100 pixels of 24 bits, 10 lines
    // and 304 bytes per line, this gives 300 + 9 * 304 = 3036. Adding 7 rounds a partly used byte
    // up.
    return (static_cast<uint64_t>(in.x + in.Pixel) * in.BitsPerPixel + 7) / 8 +
           static_cast<uint64_t>(in.y + in.Line - 1) * in.BytesPerLine;
}

} // namespace zvlld

using namespace zvlld;

extern "C" {

long JpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *plStatus)
{
    return LVGuarded(plStatus, [&] { return jpgDecoderEntry(kEdition, pSrc, pDes, pNi, pulJpegSize, plStatus); });
}

long JpegDecoderEXIF(void *pSrc, void **pDes, NIDATA *pNi, EXIFINFO *pInfo, unsigned long *pulJpegSize, long *plStatus)
{
    return LVGuarded(plStatus, [&] {
        LV_ENTRY_LINE("JpegDecoderEXIF", "In");
        // Kept locally, because the EXIF step may replace the decoder's status before it is handed
        // to the caller.
        long status = 0;
        long result = LV_OK;
        // Without a size there is nothing to probe, and the null pointer is left for the decoder
        // body to deal with.
        if (pulJpegSize != nullptr)
            result = MemoryAllocationTest(pSrc, 1, *pulJpegSize, &status);
        if (result >= 0) {
            result = jpgDecoderEntry(kEdition, pSrc, pDes, pNi, pulJpegSize, &status);
            // EXIF is read after a full success and when the caller gave a place for it. From then
            // on its result and status stand for the whole call, in place of the decoder's.
            if (result == LV_OK && pSrc != nullptr && pulJpegSize != nullptr && pInfo != nullptr) {
                int64_t exifStatus = 0;
                result = static_cast<long>(
                    jpgReadEXIFImageInfo(static_cast<const uint8_t *>(pSrc), *pulJpegSize, pInfo, &exifStatus));
                status = static_cast<long>(exifStatus);
            }
        }
        if (plStatus != nullptr)
            *plStatus = status;
        LV_ENTRY_LINE("JpegDecoderEXIF", "Out: Msg=%d, Status=%d", static_cast<int>(result), static_cast<int>(status));
        return result;
    });
}

long JpegEncoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *plStatus)
{
    return LVGuarded(plStatus,
                     [&] { return jpgEncoderEntry(kEdition, pSrc, pDes, pNi, pulJFIFSize, plStatus, nullptr); });
}

long JpegEncoderEXIF(void *pSrc, void **pDes, NIDATA *pNi, EXIFINFO *pInfo, unsigned long *pulJFIFSize, long *plStatus)
{
    return LVGuarded(plStatus, [&] {
        LV_ENTRY_LINE("JpegEncoderEXIF", "In");
        long status = 0;
        long result = LV_OK;
        // The size of a raw source comes from the request, so a null request skips the probe.
        if (pNi != nullptr)
            result = MemoryAllocationTest(pSrc, 1, LVRawSourceBytes(pNi->InImage), &status);
        if (result >= 0) {
            // Filled by the encoder body and needed below as the room available in the output
            // buffer.
            uint64_t capacity = 0;
            result = jpgEncoderEntry(kEdition, pSrc, pDes, pNi, pulJFIFSize, &status, &capacity);
            if (result == LV_OK && pDes != nullptr && pulJFIFSize != nullptr && pInfo != nullptr) {
                // Goes in as the buffer's capacity and comes back as the length of the stream with
                // EXIF. The length before it is passed separately through *pulJFIFSize.
                uint64_t size = capacity;
                int64_t exifStatus = 0;
                auto **des = reinterpret_cast<uint8_t **>(pDes);
                result = static_cast<long>(jpgWriteEXIFImageInfo(*des, *pulJFIFSize, des, &size, pInfo, &exifStatus));
                // On failure the caller's size keeps the value the encoder set.
                if (result >= 0)
                    *pulJFIFSize = size;
                status = static_cast<long>(exifStatus);
            }
        }
        if (plStatus != nullptr)
            *plStatus = status;
        LV_ENTRY_LINE("JpegEncoderEXIF", "Out: Msg=%d, Status=%d", static_cast<int>(result), static_cast<int>(status));
        return result;
    });
}

} // extern "C"
