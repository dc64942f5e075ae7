// LVJpegEntries.cpp - the driver's JpegDecoder, JpegDecoderEXIF,
// JpegEncoder and JpegEncoderEXIF.
//
// Each call chooses its codec once: libjpeg-turbo while it is bound and
// switched on, the own baseline codec otherwise or when libjpeg fails on a
// first strip (which switches it off for the process). A strip decode
// stays with the codec that opened it. No settings file is read and no
// decoded image is dumped.
#include "lvjpeg/LVEntrySupport.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVMemory.h"

#include "jpeg/api/JpegEntryRules.h"
#include "dispatch/JPGDispatch.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "module/JPGDecodeRequest.h"
#include "module/JPGJpeg.h"

#include <algorithm>
#include <cstdio>

namespace zvlld {

namespace {

constexpr uint32_t kDumpLevel = 1;
constexpr uint32_t kCurrentDumpLevel = 4; // above it the current source is always dumped
constexpr uint16_t kCompactMode = 0x2000;

struct Outcome {
    long result = LV_OK;
    long status = SS_OK;
    bool Failed() const { return result < 0; }
};

// Running page number of the decoder's numbered source dumps.
int32_t g_curPages = 1;

uint8_t LowMode(uint32_t mode) { return static_cast<uint8_t>(mode & 0x7F); }

void DumpDecoderSource(const void *pSrc, uint64_t size, const NIDATA &ni)
{
    const uint32_t word = LVDebugWord();
    if ((word & kLVDebugLevelMask) > kCurrentDumpLevel) {
        LVSetDebugWord(word | kLVDebugDumps);
        MDBG_RAWLv(kDumpLevel, pSrc, size, "JPGJpegDE_Current_pSrc.jpg");
        LVSetDebugWord(word);
    }
    if (ni.InImage.CurPages != 0)
        g_curPages = ni.InImage.CurPages;
    char name[64];
    std::snprintf(name, sizeof(name), "JPGJpegDE_%04d_pSrc.jpg", static_cast<int>(g_curPages % 10000));
    MDBG_RAWLv(kDumpLevel, pSrc, size, name);
    ++g_curPages;
}

// One strip (or the whole image) through libjpeg. False when the call is
// to continue with the own codec.
bool DecodeWithLibJpeg(const JpgDecodeRequest &q, NIDATA &ni, JpgDecodeGeometry *g, Outcome *out)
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
            // Strips follow each other; anything else would hand out other
            // lines than the ones asked for.
            LV_ENTRY_LINE("JpegDecoder", "Error!!Wrong Jpeg decoding lines: lPosY=%d", static_cast<int>(posY));
            int64_t ignored = 0;
            jpgLibJPEGDecoderFinish(&id, &ignored);
            *out = {ERR_BADVALUE, SS_ILLEGALDATA};
            return true;
        }
    }
    bool read = false;
    if (result >= 0 && id != 0) {
        const int64_t total = ni.InImage.Line & 0xFFFF;
        const int64_t stripLines = lines == 0 ? total : std::min(lines, total - posY);
        result = jpgLibJPEGDecoderReadStrip(&id, q.pImage, stripLines, ni.InImage.BytesPerLine, &status);
        read = result >= 0;
    }
    const bool keepOpen = read && lines != 0 && posY + lines < static_cast<int64_t>(ni.InImage.Line & 0xFFFF);
    if (!keepOpen && id != 0) {
        int64_t finishStatus = 0;
        jpgLibJPEGDecoderFinish(&id, &finishStatus);
    }
    if (result >= 0 && read) {
        *out = {static_cast<long>(result), static_cast<long>(status)};
        return true;
    }
    if (result >= 0) {
        *out = {ERR_FAIL, SS_PROCESSFAILED};
        return true;
    }
    if (result == ERR_EXCEPTION && posY == 0) {
        jpgTurnOffLibJPEG();
        LV_ENTRY_LINE("JpegDecoder", "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d",
                      static_cast<int>(result), static_cast<int>(status));
        return false;
    }
    if (result == ERR_EXCEPTION) {
        *out = {static_cast<long>(result), static_cast<long>(status)};
        return true;
    }
    return false;
}

long Decode(void *pSrc, void **ppDes, NIDATA *pNi, unsigned long *pulJpegSize, long *plStatus)
{
    LV_ENTRY_LINE("JpegDecoder", "In");
    const LVRunning running(jpgDecoderRun, jpgDecoderStop);
    Outcome outcome;
    auto finish = [&](Outcome o) {
        if (plStatus != nullptr)
            *plStatus = o.status;
        LV_ENTRY_LINE("JpegDecoder", "Out: Msg=%d, Status=%d", static_cast<int>(o.result), static_cast<int>(o.status));
        return o.result;
    };
    if (pulJpegSize != nullptr) {
        long status = 0;
        const long r = MemoryAllocationTest(pSrc, 1, *pulJpegSize, &status);
        if (r < 0)
            return finish({r, status});
    }
    LV_ENTRY_LINE("JpegDecoder", "In: pSrc=%p, pDes=%p, pNi=%p, pulJpegSize=%p", pSrc, static_cast<void *>(ppDes),
                  static_cast<void *>(pNi), static_cast<void *>(pulJpegSize));
    if (pNi == nullptr || (pulJpegSize == nullptr && pSrc != nullptr)) {
        LV_ENTRY_LINE("JpegDecoder", "Error!!Bad value: pNi=%p, pulJpegSize=%p", static_cast<void *>(pNi),
                      static_cast<void *>(pulJpegSize));
        return finish({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    NIDATA &ni = *pNi;
    const int64_t posY = ni.OutImage.Jpeg.JPEGDecodePosY;
    const int64_t lines = ni.OutImage.Jpeg.JPEGDecodeLines;
    const uint64_t size = (pSrc != nullptr && pulJpegSize != nullptr) ? *pulJpegSize : 0;
    if (size != 0 && posY == 0)
        DumpDecoderSource(pSrc, size, ni);
    if (pSrc == nullptr && ppDes == nullptr) {
        MDBG(0x80000002, "", "", "[%s:%d] %s Reset Jpeg Decoder.\n", kLVInterfaceSource, __LINE__, "JpegDecoder");
        jpgReset(&ni.OutImage.InternalUse, 0);
        return finish(outcome);
    }
    if (jpgBadStripRequest(posY, lines)) {
        LV_ENTRY_LINE("JpegDecoder", "Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d",
                      static_cast<int>(lines));
        return finish({ERR_BADVALUE, SS_ILLEGALDATA});
    }
    if (size == 0) {
        LV_ENTRY_LINE("JpegDecoder", "Error!!Parameters: pSrc=%p, pulJpegSize=%p", pSrc,
                      static_cast<void *>(pulJpegSize));
        return finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
    }
    const auto *src = static_cast<const uint8_t *>(pSrc);
    JpgDecodeGeometry g;
    if (ppDes == nullptr) {
        int64_t status = 0;
        const int64_t r = jpgGetJFIFImageInfo(src, size, &g.bits, &g.width, &g.height, &g.xRes, &g.yRes, nullptr,
                                              nullptr, nullptr, nullptr, nullptr, &status);
        outcome = {static_cast<long>(r), static_cast<long>(status)};
        if (r >= 0) {
            g.bytesPerLine = (g.width * g.bits + 7) / 8;
            jpgWriteDecodeGeometry(ni, g);
            jpgWriteDecodeModes(ni, g.bits);
        }
    } else {
        JpgDecodeRequest q;
        q.pbyImageId = &ni.OutImage.InternalUse;
        q.pJFIF = src;
        q.ulJFIFSize = size;
        q.pImage = reinterpret_cast<uint8_t **>(ppDes);
        q.lPosY = posY;
        q.lStripLines = lines;
        q.lRGBChannelSeq = jpgDecoderChannelSeq(ni.OutImage.OutMode);
        const uint8_t id = *q.pbyImageId;
        const bool continuing = posY != 0 && id != 0;
        const bool useLibJpeg =
            continuing ? jpgLibJPEGHoldsDecode(id) : (jpgLibJPEGEnabled() != 0 && jpgLVIsLibJPEGLoaded() != 0);
        const bool done = useLibJpeg && DecodeWithLibJpeg(q, ni, &g, &outcome);
        if (!done) {
            int64_t status = 0;
            const int64_t r = jpgDecoder(q, &g, &status);
            outcome = {static_cast<long>(r), static_cast<long>(status)};
        }
        if (!outcome.Failed()) {
            jpgWriteDecodeGeometry(ni, g);
            jpgWriteDecodeModes(ni, g.bits);
        }
    }
    LV_ENTRY_LINE("JpegDecoder", "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d",
                  ni.InImage.BitsPerPixel, static_cast<int>(ni.InImage.Pixel), static_cast<int>(ni.InImage.Line));
    if (ppDes != nullptr)
        LV_ENTRY_LINE("JpegDecoder", "Out: *pDes=%p", *ppDes);
    return finish(outcome);
}

// The whole image through libjpeg; false when the own encoder is to run.
bool EncodeWithLibJpeg(const uint8_t *region, uint8_t **des, const NIDATA &ni, int64_t quality, int64_t seq,
                       int64_t stride, uint64_t *size, Outcome *out)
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
            LV_ENTRY_LINE("JpegEncoder", "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d",
                          static_cast<int>(r), static_cast<int>(status));
        }
        return false;
    }
    int64_t finishStatus = 0;
    const int64_t finish = jpgLibJPEGEncoderFinish(&id, des, size, &finishStatus);
    if (finish < 0)
        *size = 0;
    jpgReset(&id, 0);
    *out = {LV_OK, static_cast<long>(finish < 0 ? 0 : finishStatus)};
    return true;
}

long Encode(void *pSrc, void **ppDes, NIDATA *pNi, unsigned long *pulJFIFSize, long *plStatus,
            uint64_t *pCapacity = nullptr)
{
    LV_ENTRY_LINE("JpegEncoder", "In");
    const LVRunning running(jpgEncoderRun, jpgEncoderStop);
    auto finish = [&](Outcome o) {
        if (plStatus != nullptr)
            *plStatus = o.status;
        LV_ENTRY_LINE("JpegEncoder", "Out: Msg=%d, Status=%d", static_cast<int>(o.result), static_cast<int>(o.status));
        return o.result;
    };
    if (pNi != nullptr) {
        long status = 0;
        const long r = MemoryAllocationTest(pSrc, 1, LVRawSourceBytes(pNi->InImage), &status);
        if (r < 0)
            return finish({r, status});
    }
    LV_ENTRY_LINE("JpegEncoder", "In: pSrc=%p, pDes=%p, pNi=%p, pulJFIFSize=%p", pSrc, static_cast<void *>(ppDes),
                  static_cast<void *>(pNi), static_cast<void *>(pulJFIFSize));
    if (pulJFIFSize == nullptr || pNi == nullptr) {
        LV_ENTRY_LINE("JpegEncoder", "Error!!Bad value: pNi=%p, pulJFIFSize=%p", static_cast<void *>(pNi),
                      static_cast<void *>(pulJFIFSize));
        return finish({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    NIDATA &ni = *pNi;
    const LVINIMAGE &in = ni.InImage;
    if (pSrc != nullptr || ppDes != nullptr)
        LVLogImageRequest("JpegEncoder", ni);
    Outcome outcome;
    if (pSrc == nullptr && ppDes == nullptr) {
        MDBG(0x80000002, "", "", "[%s:%d] %s Reset Jpeg Encoder.\n", kLVInterfaceSource, __LINE__, "JpegEncoder");
        jpgReset(&ni.OutImage.InternalUse, 0);
    } else {
        if (pSrc == nullptr || ppDes == nullptr) {
            LV_ENTRY_LINE("JpegEncoder", "Error!!Illegal input buffer: pSrc=%p, pDes=%p", pSrc,
                          static_cast<void *>(ppDes));
            return finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
        }
        const uint8_t mode = LowMode(in.ScanMode);
        if (mode <= 1) {
            LV_ENTRY_LINE("JpegEncoder", "Error!!Bad value: pNi->InImage.ScanMode=%d", in.ScanMode);
            return finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
        }
        // A destination the caller supplies has the capacity it states in
        // *pulJFIFSize; without it nothing could check that the stream fits.
        const uint64_t capacity = *ppDes != nullptr ? *pulJFIFSize : 0;
        if (*ppDes != nullptr && capacity == 0) {
            LV_ENTRY_LINE("JpegEncoder", "Error!!Illegal input buffer: *pDes=%p without its size", *ppDes);
            return finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
        }
        *pulJFIFSize = 0;
        int64_t quality = 0;
        int64_t seq = 0;
        if (in.BitsPerPixel == 8) {
            if (ni.OutImage.Gray.Compression != 2) {
                LV_ENTRY_LINE("JpegEncoder", "Error!!Bad value: pNi->OutImage.Gray.Compression=%d",
                              ni.OutImage.Gray.Compression);
                return finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
            }
            quality = ni.OutImage.Gray.JPEGQuality;
        } else if (in.BitsPerPixel == 24 || in.BitsPerPixel == 32) {
            if (ni.OutImage.Color.Compression != 2) {
                LV_ENTRY_LINE("JpegEncoder", "Error!!Bad value: pNi->OutImage.Color.Compression=%d",
                              ni.OutImage.Color.Compression);
                return finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
            }
            quality = ni.OutImage.Color.JPEGQuality;
            seq = jpgEncoderChannelSeq(in.ScanMode, in.BitsPerPixel);
        } else {
            LV_ENTRY_LINE("JpegEncoder", "Error!!Not supported: pNi->InImage.BitsPerPixel=%d", in.BitsPerPixel);
            return finish({ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED});
        }
        const int64_t stride = jpgEncoderStride(in);
        const uint8_t *region = jpgEncoderRegion(pSrc, in, stride);
        auto **des = reinterpret_cast<uint8_t **>(ppDes);
        uint64_t size = capacity;
        const bool useLibJpeg = jpgLibJPEGEnabled() != 0 && jpgLVIsLibJPEGLoaded() != 0;
        if (!(useLibJpeg && EncodeWithLibJpeg(region, des, ni, quality, seq, stride, &size, &outcome))) {
            size = capacity;
            int64_t status = 0;
            const int64_t r =
                jpgEncoder(region, des, (ni.OutImage.OutMode & kCompactMode) != 0 ? 1 : 0, quality, in.BitsPerPixel,
                           seq, in.Pixel, in.Line, stride, in.XRes, in.YRes, &size, &status);
            outcome = {static_cast<long>(r), static_cast<long>(status)};
        }
        if (pCapacity != nullptr)
            *pCapacity = capacity != 0 ? capacity : size + kJpgStreamHeadroom;
        *pulJFIFSize = size;
        jpgWriteEncodeResult(ni);
    }
    if (outcome.result == LV_OK && *pulJFIFSize == 0) {
        LV_ENTRY_LINE("JpegEncoder", "Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%d", 0);
        outcome = {ERR_UNKNOWN, SS_PROCESSFAILED};
    }
    return finish(outcome);
}

} // namespace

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
    if (in.Pixel == 0 || in.Line == 0)
        return 0;
    return (static_cast<uint64_t>(in.x + in.Pixel) * in.BitsPerPixel + 7) / 8 +
           static_cast<uint64_t>(in.y + in.Line - 1) * in.BytesPerLine;
}

} // namespace zvlld

using namespace zvlld;

extern "C" {

long JpegDecoder(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize, long *plStatus)
{
    return LVGuarded(plStatus, [&] { return Decode(pSrc, pDes, pNi, pulJpegSize, plStatus); });
}

long JpegDecoderEXIF(void *pSrc, void **pDes, NIDATA *pNi, EXIFINFO *pInfo, unsigned long *pulJpegSize, long *plStatus)
{
    return LVGuarded(plStatus, [&] {
        LV_ENTRY_LINE("JpegDecoderEXIF", "In");
        long status = 0;
        long result = LV_OK;
        if (pulJpegSize != nullptr)
            result = MemoryAllocationTest(pSrc, 1, *pulJpegSize, &status);
        if (result >= 0) {
            result = Decode(pSrc, pDes, pNi, pulJpegSize, &status);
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
    return LVGuarded(plStatus, [&] { return Encode(pSrc, pDes, pNi, pulJFIFSize, plStatus); });
}

long JpegEncoderEXIF(void *pSrc, void **pDes, NIDATA *pNi, EXIFINFO *pInfo, unsigned long *pulJFIFSize, long *plStatus)
{
    return LVGuarded(plStatus, [&] {
        LV_ENTRY_LINE("JpegEncoderEXIF", "In");
        long status = 0;
        long result = LV_OK;
        if (pNi != nullptr)
            result = MemoryAllocationTest(pSrc, 1, LVRawSourceBytes(pNi->InImage), &status);
        if (result >= 0) {
            uint64_t capacity = 0;
            result = Encode(pSrc, pDes, pNi, pulJFIFSize, &status, &capacity);
            if (result == LV_OK && pDes != nullptr && pulJFIFSize != nullptr && pInfo != nullptr) {
                uint64_t size = capacity;
                int64_t exifStatus = 0;
                auto **des = reinterpret_cast<uint8_t **>(pDes);
                result = static_cast<long>(jpgWriteEXIFImageInfo(*des, *pulJFIFSize, des, &size, pInfo, &exifStatus));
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
