// JpegExports.cpp: the image library's JPEG codec exports.
//
//   JpegDecoder, JpegDecoderEXIF   JPEG stream -> raw lines, whole or strips
//   JpegEncoder, JpegEncoderEXIF   raw image -> baseline JPEG stream
//
// Each call chooses its codec once: libjpeg-turbo while it is bound and
// switched on, the own baseline codec otherwise or when libjpeg fails.
// A strip decode stays with the codec that opened it.
#include <algorithm>
#include <cstdio>

#include "ExportSupport.h"
#include "jpeg/api/JpegEntryRules.h"
#include "dispatch/JPGDispatch.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lumivex.h"
#include "module/JPGDecodeRequest.h"
#include "module/JPGJpeg.h"

namespace {

using lvjpegapi::guarded;
using lvjpegapi::logImageRequest;
using lvjpegapi::Running;

constexpr const char *kSource = lvjpegapi::kInterfaceSource;
constexpr uint32_t kDumpLevel = 1;
constexpr uint32_t kCurrentDumpDebugLevel = 4; // above it the current source is always dumped

// Page counter of the decoder's input dumps, process-wide.
uint32_t gDecoderDumpPage = 0;

void dumpDecoderSource(const void *pSrc, uint64_t size, NIDATA &ni)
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

// Decodes one strip (or the whole image) through libjpeg. Returns false
// when the call is to continue with the own codec.
bool decodeWithLibJpeg(const JpgDecodeRequest &q, NIDATA &ni, JpgDecodeGeometry *g, lv::OpResult *out)
{
    uint8_t &id = *q.pbyImageId;
    const int64_t posY = q.lPosY;
    const int64_t lines = q.lStripLines;
    int64_t status = 0;
    int64_t result = LV_OK;
    if (id == 0 || posY == 0) {
        result = jpgLibJPEGDecoderInitialize(q, g, &status);
        if (result >= 0) {
            g->bytesPerLine = (g->width * g->bits + 7) / 8;
            jpgWriteDecodeGeometry(ni, *g);
        }
    } else {
        g->bits = ni.InImage.BitsPerPixel;
        g->width = ni.InImage.Pixel;
        g->height = ni.InImage.Line;
        g->bytesPerLine = ni.InImage.BytesPerLine;
        if (posY != jpgLibJPEGDecoderLinesRead(id)) {
            // Strips must follow each other: anything else would hand out the
            // wrong lines as if they were the asked ones.
            LVLOG(LV_LOG_ENTRY, "Error!!Wrong Jpeg decoding lines: lPosY=%d, lines read=%d\n", static_cast<int>(posY),
                  static_cast<int>(jpgLibJPEGDecoderLinesRead(id)));
            int64_t ignored = 0;
            jpgLibJPEGDecoderFinish(&id, &ignored);
            *out = {ERR_BADVALUE, SS_ILLEGALDATA};
            return true;
        }
    }
    bool read = false;
    if (result >= 0 && id != 0) {
        const int64_t total = ni.InImage.Line;
        const int64_t stripLines = lines == 0 ? total : (posY + lines < total ? lines : total - posY);
        result = jpgLibJPEGDecoderReadStrip(&id, q.pImage, stripLines, ni.InImage.BytesPerLine, &status);
        read = result >= 0;
    }
    const bool keepOpen = read && lines != 0 && posY + lines < static_cast<int64_t>(ni.InImage.Line);
    if (!keepOpen && id != 0) {
        int64_t finishStatus = 0;
        const int64_t finish = jpgLibJPEGDecoderFinish(&id, &finishStatus);
        if (finish == ERR_EXCEPTION)
            LVLOG(LV_LOG_ENTRY, "Warning!! LibJpeg Finish stage throws exception. Ignore!! Msg=%d, Status=%d\n",
                  static_cast<int>(finish), static_cast<int>(finishStatus));
        // Damage found after the last line (data past the image) still says
        // the stream was damaged.
        if (finishStatus == SS_ILLEGALDATA && status == 0)
            status = finishStatus;
    }
    if (result >= 0 && read) {
        *out = {static_cast<long>(result), static_cast<long>(status)};
        return true;
    }
    if (result >= 0) {
        // Initialised but nothing read: no id to read under.
        *out = {ERR_FAIL, SS_PROCESSFAILED};
        return true;
    }
    if (result == ERR_EXCEPTION && posY == 0) {
        jpgTurnOffLibJPEG();
        LVLOG(LV_LOG_ENTRY, "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d\n",
              static_cast<int>(result), static_cast<int>(status));
        return false;
    }
    if (result == ERR_EXCEPTION) {
        *out = {static_cast<long>(result), static_cast<long>(status)};
        return true;
    }
    return false;
}

long decode(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *pStatus)
{
    const Running running(jpgDecoderRun, jpgDecoderStop);
    lv::ImageOperation op(kSource, "JpegDecoder", pStatus);
    if (pulJpegSize != nullptr) {
        long status = 0;
        const long r = MemoryAllocationTest(pSrc, *pulJpegSize, 1, &status);
        if (r < 0)
            return op.finish({r, status});
    }
    LVLOG(LV_LOG_ENTRY, "In: pSrc=%p, pDes=%p, pNi=%p, pulJpegSize=%p\n", pSrc, static_cast<void *>(pDes),
          static_cast<void *>(pNi), static_cast<void *>(pulJpegSize));
    if (pNi == nullptr || (pulJpegSize == nullptr && pSrc != nullptr)) {
        LVLOG(LV_LOG_ENTRY, "Error!!Bad value: pNi=%p, pulJpegSize=%p\n", static_cast<void *>(pNi),
              static_cast<void *>(pulJpegSize));
        return op.finish({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    NIDATA &ni = *pNi;
    const int64_t posY = ni.OutImage.Jpeg.JPEGDecodePosY;
    const int64_t lines = ni.OutImage.Jpeg.JPEGDecodeLines;
    if (pSrc != nullptr && *pulJpegSize != 0 && posY == 0)
        dumpDecoderSource(pSrc, *pulJpegSize, ni);
    if (pDes == nullptr && pSrc == nullptr) {
        MDBG(0x80000002, "", "", "[%s:%d] %s Reset Jpeg Decoder.\n", __FILE_NAME__, __LINE__, __func__);
        jpgReset(&ni.OutImage.InternalUse, 0);
        return op.finish({});
    }
    if (jpgBadStripRequest(posY, lines)) {
        LVLOG(LV_LOG_ENTRY, "Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d\n", static_cast<int>(lines));
        return op.finish({ERR_BADVALUE, SS_ILLEGALDATA});
    }
    if (pSrc == nullptr || *pulJpegSize == 0) {
        LVLOG(LV_LOG_ENTRY, "Error!!Parameters: pSrc=%p, pulJpegSize=%p\n", pSrc, static_cast<void *>(pulJpegSize));
        return op.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
    }
    const auto *src = static_cast<const uint8_t *>(pSrc);
    const uint64_t size = *pulJpegSize;
    JpgDecodeGeometry g;
    lv::OpResult outcome;
    if (pDes == nullptr) {
        int64_t status = 0;
        const int64_t r = jpgGetJFIFImageInfo(src, size, &g.bits, &g.width, &g.height, &g.xRes, &g.yRes, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &status);
        outcome = {static_cast<long>(r), static_cast<long>(status)};
        if (r >= 0) {
            g.bytesPerLine = (g.width * g.bits + 7) / 8;
            jpgWriteDecodeGeometry(ni, g);
            jpgWriteDecodeModes(ni, g.bits);
        }
        LVLOG(LV_LOG_ENTRY, "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n",
              ni.InImage.BitsPerPixel, ni.InImage.Pixel, ni.InImage.Line);
        return op.finish(outcome);
    }
    // The one request both codecs work from, taken from the record once.
    JpgDecodeRequest q;
    q.pbyImageId = &ni.OutImage.InternalUse;
    q.pJFIF = src;
    q.ulJFIFSize = size;
    q.pImage = reinterpret_cast<uint8_t **>(pDes);
    q.lPosY = posY;
    q.lStripLines = lines;
    q.lRGBChannelSeq = jpgDecoderChannelSeq(ni.OutImage.OutMode);
    // The codec is chosen once for the call; a strip further down goes to
    // the codec that opened the decode.
    const uint8_t id = *q.pbyImageId;
    const bool continuing = posY != 0 && id != 0;
    const bool useLibJpeg =
        continuing ? jpgLibJPEGHoldsDecode(id) : (jpgLibJPEGEnabled() != 0 && jpgLVIsLibJPEGLoaded() != 0);
    bool done = useLibJpeg && decodeWithLibJpeg(q, ni, &g, &outcome);
    if (!done) {
        int64_t status = 0;
        const int64_t r = jpgDecoder(q, &g, &status);
        outcome = {static_cast<long>(r), static_cast<long>(status)};
    }
    if (!outcome.failed()) {
        jpgWriteDecodeGeometry(ni, g);
        jpgWriteDecodeModes(ni, g.bits);
    }
    LVLOG(LV_LOG_ENTRY, "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d\n",
          ni.InImage.BitsPerPixel, ni.InImage.Pixel, ni.InImage.Line);
    LVLOG(LV_LOG_ENTRY, "Out: *pDes=%p\n", *pDes);
    if (*pDes != nullptr && !outcome.failed() && lines == 0 && ni.OutImage.ImageWidth != 0 &&
        ni.OutImage.ImageHeight != 0) {
        char name[64];
        std::snprintf(name, sizeof(name), "LVJpegDE_%04u_pDes.tif", ni.InImage.CurPages % 10000u);
        MDBG_IMG(kDumpLevel, *pDes, ni.OutImage.ImageWidth, ni.OutImage.ImageHeight,
                 (static_cast<long>(ni.OutImage.ImageWidth) * ni.InImage.BitsPerPixel + 7) / 8,
                 lv::lowMode(ni.InImage.ScanMode), ni.InImage.XRes, ni.InImage.YRes, name);
    }
    return op.finish(outcome);
}

// Encodes through libjpeg; false when the own encoder is to run.
bool encodeWithLibJpeg(const uint8_t *region, uint8_t **des, const NIDATA &ni, int64_t quality, int64_t seq,
                       int64_t stride, uint64_t *size, lv::OpResult *out)
{
    uint8_t id = 0;
    int64_t status = 0;
    int64_t r = jpgLibJPEGEncoderInitialize(&id, quality, seq, ni.InImage.BitsPerPixel, ni.InImage.Pixel,
                                            ni.InImage.Line, ni.InImage.XRes, ni.InImage.YRes, &status);
    if (r >= 0)
        r = jpgLibJPEGEncoderWriteStrip(&id, region, ni.InImage.Line, stride, &status);
    if (r < 0) {
        jpgReset(&id, 0);
        if (r == ERR_EXCEPTION) {
            jpgTurnOffLibJPEG();
            LVLOG(LV_LOG_ENTRY, "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d\n",
                  static_cast<int>(r), static_cast<int>(status));
        }
        return false;
    }
    int64_t finishStatus = 0;
    const int64_t finish = jpgLibJPEGEncoderFinish(&id, des, size, &finishStatus);
    if (finish == ERR_EXCEPTION)
        LVLOG(LV_LOG_ENTRY, "Warning!! LibJpeg Finish stage throws exception. Ignore!! Msg=%d, Status=%d\n",
              static_cast<int>(finish), static_cast<int>(finishStatus));
    if (finish < 0)
        *size = 0;
    jpgReset(&id, 0);
    *out = {LV_OK, static_cast<long>(finish < 0 ? 0 : finishStatus)};
    return true;
}

long encode(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *pStatus,
            uint64_t *pCapacity = nullptr)
{
    const Running running(jpgEncoderRun, jpgEncoderStop);
    lv::ImageOperation op(kSource, "JpegEncoder", pStatus);
    if (pNi != nullptr) {
        long status = 0;
        const long r = MemoryAllocationTest(pSrc, lv::sourceBytes(pNi->InImage), 1, &status);
        if (r < 0)
            return op.finish({r, status});
    }
    LVLOG(LV_LOG_ENTRY, "In: pSrc=%p, pDes=%p, pNi=%p, pulJFIFSize=%p\n", pSrc, static_cast<void *>(pDes),
          static_cast<void *>(pNi), static_cast<void *>(pulJFIFSize));
    if (pulJFIFSize == nullptr || pNi == nullptr) {
        LVLOG(LV_LOG_ENTRY, "Error!!Bad value: pNi=%p, pulJFIFSize=%p\n", static_cast<void *>(pNi),
              static_cast<void *>(pulJFIFSize));
        return op.finish({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    NIDATA &ni = *pNi;
    const LVINIMAGE &in = ni.InImage;
    if (pSrc != nullptr) {
        char name[64];
        std::snprintf(name, sizeof(name), "LVJpegEN_%04u_pSrc.tif", in.CurPages % 10000u);
        MDBG_IMG(kDumpLevel, pSrc, in.x + in.Pixel, in.y + in.Line, in.BytesPerLine, lv::lowMode(in.ScanMode), in.XRes,
                 in.YRes, name);
    }
    if (pSrc != nullptr || pDes != nullptr)
        logImageRequest("JpegEncoder", ni);
    lv::OpResult outcome;
    const bool reset = pDes == nullptr && pSrc == nullptr;
    if (reset) {
        MDBG(0x80000002, "", "", "[%s:%d] %s Reset Jpeg Encoder.\n", __FILE_NAME__, __LINE__, __func__);
        jpgReset(&ni.OutImage.InternalUse, 0);
    } else {
        if (pDes == nullptr || pSrc == nullptr) {
            LVLOG(LV_LOG_ENTRY, "Error!!Illegal input buffer: pSrc=%p, pDes=%p\n", pSrc, static_cast<void *>(pDes));
            return op.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
        }
        const uint8_t mode = lv::lowMode(in.ScanMode);
        if (mode <= 1) {
            LVLOG(LV_LOG_ENTRY, "Error!!Bad value: pNi->InImage.ScanMode=%d\n", in.ScanMode);
            return op.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
        }
        // A destination the caller supplies has the capacity it states in
        // *pulJFIFSize; without one nothing could check the stream fits.
        const uint64_t capacity = *pDes != nullptr ? *pulJFIFSize : 0;
        if (*pDes != nullptr && capacity == 0) {
            LVLOG(LV_LOG_ENTRY, "Error!!Illegal input buffer: *pDes=%p without its size\n", *pDes);
            return op.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
        }
        *pulJFIFSize = 0;
        int64_t quality = 0;
        int64_t seq = 0;
        if (in.BitsPerPixel == 8) {
            if (ni.OutImage.Gray.Compression != 2) {
                LVLOG(LV_LOG_ENTRY, "Error!!Bad value: pNi->OutImage.Gray.Compression=%d\n",
                      ni.OutImage.Gray.Compression);
                return op.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
            }
            quality = ni.OutImage.Gray.JPEGQuality;
        } else if (in.BitsPerPixel == 24 || in.BitsPerPixel == 32) {
            if (ni.OutImage.Color.Compression != 2)
                return op.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
            quality = ni.OutImage.Color.JPEGQuality;
            seq = jpgEncoderChannelSeq(in.ScanMode, in.BitsPerPixel);
        } else {
            LVLOG(LV_LOG_ENTRY, "Error!!Not supported: pNi->InImage.BitsPerPixel=%d\n", in.BitsPerPixel);
            return op.finish({ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED});
        }
        const int64_t stride = jpgEncoderStride(in);
        const uint8_t *region = jpgEncoderRegion(pSrc, in, stride);
        auto **des = reinterpret_cast<uint8_t **>(pDes);
        uint64_t size = capacity;
        const bool useLibJpeg = jpgLibJPEGEnabled() != 0 && jpgLVIsLibJPEGLoaded() != 0;
        if (!(useLibJpeg && encodeWithLibJpeg(region, des, ni, quality, seq, stride, &size, &outcome))) {
            size = capacity;
            int64_t status = 0;
            const int64_t r =
                jpgEncoder(region, des, (ni.OutImage.OutMode & 0x2000) != 0 ? 1 : 0, quality, in.BitsPerPixel, seq,
                           in.Pixel, in.Line, stride, in.XRes, in.YRes, &size, &status);
            outcome = {static_cast<long>(r), static_cast<long>(status)};
        }
        if (pCapacity != nullptr)
            *pCapacity = capacity != 0 ? capacity : size + kJpgStreamHeadroom;
        *pulJFIFSize = size;
        jpgWriteEncodeResult(ni);
    }
    if (outcome.result == LV_OK && *pulJFIFSize == 0) {
        LVLOG(LV_LOG_ENTRY, "Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%d", 0);
        outcome = {ERR_UNKNOWN, SS_PROCESSFAILED};
    }
    LVLOG(LV_LOG_ENTRY, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d, ulJFIFSize=%ld\n",
          ni.OutImage.ImageWidth, ni.OutImage.ImageHeight, static_cast<long>(*pulJFIFSize));
    if (pDes != nullptr) {
        LVLOG(LV_LOG_ENTRY, "Out: *pDes=%p\n", *pDes);
        if (*pDes != nullptr && !outcome.failed() && *pulJFIFSize != 0) {
            char name[64];
            std::snprintf(name, sizeof(name), "LVJpegEN_%04u_pDes.jpg", in.CurPages % 10000u);
            MDBG_RAWLv(kDumpLevel, *pDes, *pulJFIFSize, name);
        }
    }
    return op.finish(outcome);
}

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
 */
LUMIVEX_API long JpegDecoder(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulJpegSize, long *pStatus)
{
    return guarded(pStatus, [&] { return decode(pSrc, pDes, pNi, pulJpegSize, pStatus); });
}

LUMIVEX_API long JpegDecoderEXIF(void *pSrc, void **pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long *pulJpegSize, long *pStatus)
{
    return guarded(pStatus, [&] {
        lv::ImageOperation op(kSource, "JpegDecoderEXIF", pStatus);
        long status = 0;
        if (pulJpegSize != nullptr) {
            const long r = MemoryAllocationTest(pSrc, *pulJpegSize, 1, &status);
            if (r < 0)
                return op.finish({r, status});
        }
        long result = decode(pSrc, pDes, pNi, pulJpegSize, &status);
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
LUMIVEX_API long JpegEncoder(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulJFIFSize, long *pStatus)
{
    return guarded(pStatus, [&] { return encode(pSrc, pDes, pNi, pulJFIFSize, pStatus); });
}

LUMIVEX_API long JpegEncoderEXIF(void *pSrc, void **pDes, pLNIDATA pNi, pLEXIFINFO pExifInfo,
                                 unsigned long *pulJFIFSize, long *pStatus)
{
    return guarded(pStatus, [&] {
        lv::ImageOperation op(kSource, "JpegEncoderEXIF", pStatus);
        long status = 0;
        if (pNi != nullptr) {
            const long r = MemoryAllocationTest(pSrc, lv::sourceBytes(pNi->InImage), 1, &status);
            if (r < 0)
                return op.finish({r, status});
        }
        uint64_t capacity = 0;
        long result = encode(pSrc, pDes, pNi, pulJFIFSize, &status, &capacity);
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
