// JpegExports.cpp: the image library's JPEG codec exports.
//
//   JpegDecoder, JpegDecoderEXIF   JPEG stream -> raw lines, whole or strips
//   JpegEncoder, JpegEncoderEXIF   raw image -> baseline JPEG stream
//
// The bodies are the component's (JpegCodecEntries.h); this file holds
// what is the image library's own: its edition of them (names, memory
// probe, 32-bit line counts, libjpeg's late damage kept, its dumps) and the
// EXIF entries.
#include <cstdio>

#include "ExportSupport.h"
#include "jpeg/api/JpegCodecEntries.h"
#include "dispatch/JPGDispatch.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "module/JPGJpeg.h"

namespace {

using lvjpegapi::kGuardName;
using lvjpegapi::logImageRequest;

constexpr const char *kSource = lvjpegapi::kInterfaceSource;
constexpr uint32_t kDumpLevel = 1;
constexpr uint32_t kCurrentDumpDebugLevel = 4; // above it the current source is always dumped

// Page counter of the decoder's input dumps, process-wide.
uint32_t gDecoderDumpPage = 0;

void dumpDecoderSource(const void *pSrc, uint64_t size, const NIDATA &ni)
{
    const uint32_t word = lv::debugWord();
    if ((word & LV_DEBUG_LEVEL_MASK) > kCurrentDumpDebugLevel) {
        lv::setDebugWord(word | LV_DEBUG_DUMPS);
        MDBG_RAWLv(kDumpLevel, pSrc, size, "LVJpegDE_Current_pSrc.jpg");
        lv::setDebugWord(word);
    }
    if ((word & LV_DEBUG_DUMPS) == 0)
        return;
    if (ni.InImage.CurPages != 0)
        gDecoderDumpPage = ni.InImage.CurPages;
    char name[64];
    std::snprintf(name, sizeof(name), "LVJpegDE_%04u_pSrc.jpg", gDecoderDumpPage % 10000);
    MDBG_RAWLv(kDumpLevel, pSrc, size, name);
    ++gDecoderDumpPage;
}

void dumpDecodedImage(const void *image, const NIDATA &ni)
{
    char name[64];
    std::snprintf(name, sizeof(name), "LVJpegDE_%04u_pDes.tif", ni.InImage.CurPages % 10000u);
    MDBG_IMG(kDumpLevel, image, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight,
             (static_cast<long>(ni.OutImage.ImageWidth) * ni.InImage.BitsPerPixel + 7) / 8,
             lv::lowMode(ni.InImage.ScanMode), ni.InImage.XRes, ni.InImage.YRes, name);
}

void dumpEncoderSource(const void *source, const NIDATA &ni)
{
    const LVINIMAGE &in = ni.InImage;
    char name[64];
    std::snprintf(name, sizeof(name), "LVJpegEN_%04u_pSrc.tif", in.CurPages % 10000u);
    MDBG_IMG(kDumpLevel, source, in.x + in.Pixel, in.y + in.Line, in.BytesPerLine, lv::lowMode(in.ScanMode), in.XRes,
             in.YRes, name);
}

void dumpEncodedStream(const void *stream, uint64_t size, const NIDATA &ni)
{
    char name[64];
    std::snprintf(name, sizeof(name), "LVJpegEN_%04u_pDes.jpg", ni.InImage.CurPages % 10000u);
    MDBG_RAWLv(kDumpLevel, stream, size, name);
}

long probeStream(const void *buffer, uint64_t bytes, long *pStatus)
{
    return MemoryAllocationTest(buffer, bytes, 1, pStatus);
}

long probeImage(const void *buffer, const LVINIMAGE &in, long *pStatus)
{
    return MemoryAllocationTest(buffer, lv::sourceBytes(in), 1, pStatus);
}

// The image library's edition of the entries: full 32-bit line counts,
// libjpeg's late damage kept, its own dumps and log lines.
const JpgEntryEdition kEdition = {
    .entrySource = kSource,
    .bodySource = "JpegExports.cpp",
    .decoderName = "JpegDecoder",
    .encoderName = "JpegEncoder",
    .decodeLabel = "decode",
    .decodeLibJpegLabel = "decodeWithLibJpeg",
    .encodeLabel = "encode",
    .encodeLibJpegLabel = "encodeWithLibJpeg",
    .sixteenBitLines = false,
    .finishDamageKept = true,
    .logsLibJpegDetail = true,
    .logsRefusedColourCompression = false,
    .logsEncoderOutput = true,
    .probeStream = probeStream,
    .probeImage = probeImage,
    .logImageRequest = logImageRequest,
    .dumpDecoderSource = dumpDecoderSource,
    .dumpDecoded = dumpDecodedImage,
    .dumpEncoderSource = dumpEncoderSource,
    .dumpEncoded = dumpEncodedStream,
};

} // namespace

extern "C" {

/*!
 *  JpegDecoder()
 *    Input:  pSrc         the JPEG stream; pulJpegSize its length
 *            pDes         address of the output (null output: allocated,
 *                         the caller frees it with FreeMemory); pDes null:
 *                         only the geometry is read
 *            pNi          OutImage.OutMode low bits choose the layout (4 RGB,
 *                         8 RGB+pad, 16 pad+RGB); OutImage.Jpeg gives the
 *                         strip (JPEGDecodeLines 0: whole image)
 *    Output: InImage geometry of the whole image, OutImage.ImageWidth/Height;
 *            OutImage.InternalUse holds an open strip decode between calls
 *    Return: 0; -4003 bad values or strip sizes; -4007 no stream; the
 *            codec's result otherwise (damaged data: 0 with status -1007)
 *    Notes:  (1) pSrc and pDes both null drop an open strip decode.
 *            (2) Damaged data are what either decoder can tell: data cut
 *                short, codes or runs no table allows, a stray or
 *                misnumbered marker in the coded data, data left over
 *                after the image's last block. The lines that decode are
 *                delivered, the rest filled; status -1007 says the image
 *                is not whole (with strips, the last strip's call says
 *                it). A stream whose data hold the whole image but that
 *                ends without its end-of-image marker is whole (status 0).
 */
LUMIVEX_API long JpegDecoder(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulJpegSize, long *pStatus)
{
    return lv::guarded(kGuardName, lv::operationAnswer(pStatus),
                       [&] { return jpgDecoderEntry(kEdition, pSrc, pDes, pNi, pulJpegSize, pStatus); });
}

LUMIVEX_API long JpegDecoderEXIF(void *pSrc, void **pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long *pulJpegSize, long *pStatus)
{
    return lv::guarded(kGuardName, lv::operationAnswer(pStatus), [&] {
        lv::ImageOperation op(kSource, "JpegDecoderEXIF", pStatus);
        long status = 0;
        if (pulJpegSize != nullptr) {
            const long r = MemoryAllocationTest(pSrc, *pulJpegSize, 1, &status);
            if (r < 0)
                return op.finish({r, status});
        }
        long result = jpgDecoderEntry(kEdition, pSrc, pDes, pNi, pulJpegSize, &status);
        if (result == LV_OK && pSrc != nullptr && pulJpegSize != nullptr && pExifInfo != nullptr) {
            int64_t exifStatus = 0;
            result = static_cast<long>(
                jpgReadEXIFImageInfo(static_cast<const uint8_t *>(pSrc), *pulJpegSize, pExifInfo, &exifStatus));
            status = static_cast<long>(exifStatus);
        }
        return op.finish({result, status});
    });
}

/*!
 *  JpegEncoder()
 *    Input:  pSrc         the raw image; the region InImage.x/y/Pixel/Line
 *                         with stride max(BytesPerLine, packed row)
 *            pDes         address of the output; a null output is allocated
 *                         (stream + 4 MiB; freed with FreeMemory)
 *            pulJFIFSize  in: capacity of a caller's output (required when
 *                         *pDes is given); out: the stream length
 *            pNi          Gray or Color Compression 2 and JPEGQuality
 *    Return: 0; -4003, -4002, -4007 for bad input; -4000 when nothing was
 *            produced; the codec's result otherwise
 *    Notes:  (1) pSrc and pDes both null drop what OutImage.InternalUse
 *                names.
 */
namespace {

// The encoders read the raw source through InImage: a record past the
// library's range is refused before the source dump or the codec reads it.
bool sourceRecordRefused(const char *name, const void *pSrc, const NIDATA *pNi, long *pStatus)
{
    if (pSrc == nullptr || pNi == nullptr)
        return false;
    const lv::OpResult bounds = lv::checkRecordBounds(pNi->InImage);
    if (!bounds.failed())
        return false;
    lv::ImageOperation op(kSource, name, pStatus);
    op.finish(op.refuse(bounds.result, bounds.status, "Bad value: pNi->InImage sizes out of range"));
    return true;
}

} // namespace

LUMIVEX_API long JpegEncoder(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulJFIFSize, long *pStatus)
{
    return lv::guarded(kGuardName, lv::operationAnswer(pStatus), [&] {
        if (sourceRecordRefused("JpegEncoder", pSrc, pNi, pStatus))
            return long{ERR_BADVALUE};
        return jpgEncoderEntry(kEdition, pSrc, pDes, pNi, pulJFIFSize, pStatus, nullptr);
    });
}

LUMIVEX_API long JpegEncoderEXIF(void *pSrc, void **pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long *pulJFIFSize, long *pStatus)
{
    return lv::guarded(kGuardName, lv::operationAnswer(pStatus), [&] {
        if (sourceRecordRefused("JpegEncoderEXIF", pSrc, pNi, pStatus))
            return long{ERR_BADVALUE};
        lv::ImageOperation op(kSource, "JpegEncoderEXIF", pStatus);
        long status = 0;
        if (pNi != nullptr) {
            const long r = MemoryAllocationTest(pSrc, lv::sourceBytes(pNi->InImage), 1, &status);
            if (r < 0)
                return op.finish({r, status});
        }
        uint64_t capacity = 0;
        long result = jpgEncoderEntry(kEdition, pSrc, pDes, pNi, pulJFIFSize, &status, &capacity);
        if (result == LV_OK && pDes != nullptr && pulJFIFSize != nullptr && pExifInfo != nullptr) {
            uint64_t size = capacity;
            int64_t exifStatus = 0;
            auto **des = reinterpret_cast<uint8_t **>(pDes);
            result = static_cast<long>(jpgWriteEXIFImageInfo(*des, *pulJFIFSize, des, &size, pExifInfo, &exifStatus));
            if (result >= 0)
                *pulJFIFSize = size;
            status = static_cast<long>(exifStatus);
        }
        return op.finish({result, status});
    });
}

} // extern "C"
