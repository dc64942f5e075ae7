// ContFormPaperJpeg and ContFormPaper: continuous form paper strip by
// strip through the form-paper front, with JPEG strips decoded and JPEG
// pages encoded by the library's codec exports.
#include <cstdio>
#include <cstring>
#include <string>

#include "carrier/form_paper/front.h"
#include "families/carrier.h"
#include "frame/auto_crop.h"
#include "frame/boundary.h"
#include "frame/identification.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/output_buffer.h"
#include "frame/settings.h"
#include "lumivex/lumivex.h"

namespace {

constexpr const char *kName = "ContFormPaperJpeg";
constexpr uint32_t kLogEntry = 0x80000001;
constexpr uint32_t kLogDump = 15;

// The five keys, read once per process (under the runner flag).
struct FormPaperSettings {
    bool read = false;
    int32_t cutMode = 3; // 3 or more: the caller's Reserved[0] decides
    bool lumSet[2] = {false, false};
    int32_t lum[2] = {0, 0};
    int32_t lumDiff[2] = {16, 16};
};

FormPaperSettings g_settings;
int64_t g_strips[2] = {0, 0};
int64_t g_pages[2] = {0, 0};

std::string settingsSection(const NIDATA &ni)
{
    char model[sizeof ni.Model + 1] = {};
    std::memcpy(model, ni.Model, sizeof ni.Model);
    if (model[0] != '\0')
        return model;
    char device[LV_DEVICE_TEXT_SIZE] = {};
    GetMatchedDevice(device, sizeof device);
    return device;
}

bool readInt(const std::string &section, const char *key, int32_t *value)
{
    int32_t v = 0;
    uint32_t size = sizeof v;
    if (ReadScannerSettings(LV_INI_FILE_NAME, section.c_str(), key, &v, &size, 'i') != 0)
        return false;
    *value = v;
    return true;
}

void readSettings(const NIDATA &ni)
{
    if (g_settings.read)
        return;
    g_settings.read = true;
    const std::string section = settingsSection(ni);
    int32_t v = 0;
    if (readInt(section, "CFPCutMode", &v))
        g_settings.cutMode = v < 0 ? 0 : v;
    const char *lumKeys[2] = {"CFPBackgroundLumFront", "CFPBackgroundLumRear"};
    const char *diffKeys[2] = {"CFPBackgroundLumDiffFront", "CFPBackgroundLumDiffRear"};
    for (int side = 0; side < 2; ++side) {
        if (readInt(section, lumKeys[side], &v) && v >= 0 && v <= 255) {
            g_settings.lumSet[side] = true;
            g_settings.lum[side] = v;
        }
        if (readInt(section, diffKeys[side], &v) && v >= 8 && v <= 127)
            g_settings.lumDiff[side] = v;
    }
}

long sideOf(const LVINIMAGE &in)
{
    if (in.ScanType == 3)
        return 1;
    if (in.ScanType == 2)
        return in.CurPages % 2 == 0 ? 1 : 0;
    return 0;
}

long reservedCutMode(const NIDATA &ni)
{
    const uint8_t r = ni.OutImage.Reserved[0];
    return r == 1 || r == 2 ? r : 0;
}

// Source order, output depth and output order of a strip.
struct Orders {
    long src = 0, dst = 0, dstBits = 8;
};

Orders ordersOf(const NIDATA &ni)
{
    Orders o;
    const uint8_t scan = lv::lowMode(ni.InImage.ScanMode), out = lv::lowMode(ni.OutImage.OutMode);
    if (ni.InImage.BitsPerPixel == 8)
        return o;
    o.src = lv::colourChannelOrder(scan);
    o.dst = o.src;
    o.dstBits = ni.InImage.BitsPerPixel;
    if (lv::isColourMode(out)) {
        o.dstBits = long(lv::modeBitsPerPixel(out));
        o.dst = lv::modeChannelOrder(out);
    }
    return o;
}

// The raw strip as a JPEG file in the debug folder (dumps at level 15 only).
long dumpStrip(const void *pSrc, NIDATA *pNi, unsigned long *pulJFIFSize, long side, long *pStatus)
{
    if ((lv::debugWord() & LV_DEBUG_DUMPS) == 0 || (lv::debugWord() & 0xF) != 0xF)
        return 0;
    LVLOG(kLogDump, "In: Saving pSrc images...\n");
    char name[64];
    std::snprintf(name, sizeof name, "LVContFormPaper_000%ld(%04lld)_pSrc.jpg", side + 1,
                  static_cast<long long>(g_strips[side] % 10000));
    const bool jpeg = (pNi->InImage.ScanMode & 0x80) != 0;
    if (jpeg) {
        MDBG_RAWLv(kLogDump, pSrc, *pulJFIFSize, name);
    } else {
        NIDATA tmp{};
        LVINIMAGE &t = tmp.InImage;
        const LVINIMAGE &in = pNi->InImage;
        t.ScanType = in.ScanType;
        t.ScanMode = lv::lowMode(in.ScanMode);
        t.BitsPerPixel = in.BitsPerPixel;
        t.SamplePerPixel = in.SamplePerPixel;
        t.Pixel = in.Pixel;
        t.Line = in.Line;
        t.BytesPerLine = in.BytesPerLine;
        t.ScanTypeMaxWidth = in.ScanTypeMaxWidth;
        t.XRes = in.XRes;
        t.YRes = in.YRes;
        tmp.OutImage.OutMode = in.BitsPerPixel == 8 ? 2 : 4;
        tmp.OutImage.Gray.Compression = tmp.OutImage.Color.Compression = 2;
        tmp.OutImage.Gray.JPEGQuality = tmp.OutImage.Color.JPEGQuality = 12;
        void *stream = nullptr;
        unsigned long size = 0;
        const long r = JpegEncoder(const_cast<void *>(pSrc), &stream, &tmp, &size, pStatus);
        if (r < 0) {
            FreeMemory(stream);
            return r;
        }
        MDBG_RAWLv(kLogDump, stream, size, name);
        FreeMemory(stream);
    }
    LVLOG(kLogDump, "Out: Saved pSrc images...\n");
    return 0;
}

// The page as a JPEG stream in *pDes, or its TIFF dump.
long finishPage(void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize, const Orders &o, long stride, long side,
                long *pStatus)
{
    char name[40];
    const long number = (side == 0 ? 1000 : 2000) + g_pages[side];
    std::snprintf(name, sizeof name, "LVCFP_%04ld_pDes", number % 10000);
    const bool jpeg = (o.dstBits == 8 && pNi->OutImage.Gray.Compression == 2) ||
                      (o.dstBits != 8 && pNi->OutImage.Color.Compression == 2);
    if (!jpeg) {
        MDBG_IMG(1, *pDes, pNi->OutImage.ImageWidth, pNi->OutImage.ImageHeight, stride,
                 lv::lowMode(pNi->InImage.ScanMode), pNi->InImage.XRes, pNi->InImage.YRes,
                 (std::string(name) + ".tif").c_str());
        return 0;
    }
    NIDATA copy = *pNi;
    copy.OutImage.InternalUse = 0;
    // The mode that says the page's pixels as the engine laid them out.
    copy.InImage.ScanMode = uint8_t(o.dstBits == 8 ? 2 : lv::colourModeOf(o.dst));
    copy.InImage.BitsPerPixel = uint8_t(o.dstBits);
    copy.InImage.SamplePerPixel = uint8_t(o.dstBits / 8);
    copy.InImage.x = copy.InImage.y = 0;
    copy.InImage.Pixel = pNi->OutImage.ImageWidth;
    copy.InImage.Line = pNi->OutImage.ImageHeight;
    copy.InImage.BytesPerLine = uint32_t(stride);
    // Encoded into a buffer of its own, not over the page it reads.
    void *stream = nullptr;
    unsigned long size = 0;
    const long r = JpegEncoder(*pDes, &stream, &copy, pulJFIFSize != nullptr ? &size : nullptr, pStatus);
    if (r < 0) {
        FreeMemory(stream);
        return r;
    }
    FreeMemory(*pDes);
    *pDes = stream;
    *pulJFIFSize = size;
    if (*pDes != nullptr && *pulJFIFSize != 0) {
        pNi->OutImage.OutMode |= 0x80;
        pNi->OutImage.ImageWidth = copy.OutImage.ImageWidth;
        pNi->OutImage.ImageHeight = copy.OutImage.ImageHeight;
        MDBG_RAWLv(1, *pDes, *pulJFIFSize, (std::string(name) + ".jpg").c_str());
    }
    return 0;
}

} // namespace

namespace {

// The form-paper run of one call: what the exit frees and reports.
struct Exit {
    long *pStatus;
    long status = SS_OK;
    void *decoded = nullptr;
    ~Exit() { FreeMemory(decoded); }
};

// The strip's checks, settings and run, with pNi given.
long stripCall(void *pSrc, void **pDes, NIDATA *pNi, long *plDoGetImage, unsigned long *pulJFIFSize,
               const CFPRequest &args, Exit &exit)
{
    LVINIMAGE &in = pNi->InImage;
    pNi->OutImage.ImageWidth = pNi->OutImage.ImageHeight = 0;
    if (plDoGetImage != nullptr)
        *plDoGetImage = 0;
    const long side = sideOf(in);
    const bool jpegStrip = (in.ScanMode & 0x80) != 0;
    if (jpegStrip && pulJFIFSize == nullptr) {
        exit.status = SS_ILLEGALDATA;
        LVLOG(kLogEntry, "Wrong Jpeg size! \n");
        return ERR_BADVALUE;
    }
    readSettings(*pNi);
    const long cutMode = g_settings.cutMode < 3 ? g_settings.cutMode : reservedCutMode(*pNi);
    if (pDes == nullptr && pSrc == nullptr) {
        LVLOG(kLogEntry, "Function resets. lIsRearSide=%ld\n", side);
        g_strips[side] = g_pages[side] = 0;
        return cfpReset(side, &exit.status);
    }
    // A page's length is not the caller's to know: a buffer of its own
    // could only be written past or re-allocated, so the run hands out
    // library blocks, refused before the strip is taken in.
    if (const lv::OpResult own = lv::refuseCallerOutput(pDes); own.failed()) {
        LVLOG(kLogEntry, "Error!!Illegal output buffer: *pDes=%p is not a block of this library\n", *pDes);
        exit.status = long(own.status);
        return long(own.result);
    }
    const uint8_t *strip = nullptr;
    if (pSrc != nullptr) {
        ++g_strips[side];
        const long d = dumpStrip(pSrc, pNi, pulJFIFSize, side, &exit.status);
        if (d < 0)
            return d;
        if (jpegStrip) {
            const uint8_t keep = pNi->OutImage.InternalUse;
            const long r = JpegDecoder(pSrc, &exit.decoded, pNi, pulJFIFSize, &exit.status);
            pNi->OutImage.InternalUse = keep;
            if (r < 0)
                return r;
            strip = static_cast<const uint8_t *>(exit.decoded);
        } else {
            strip = lv::regionStart(static_cast<const uint8_t *>(pSrc), in);
        }
    }
    if (pDes == nullptr)
        return 0;
    if (pNi->OutImage.OutMode == 0)
        pNi->OutImage.OutMode = lv::lowMode(in.ScanMode);
    const Orders o = ordersOf(*pNi);
    CFPRequest q = args;
    q.lSide = side;
    q.lCutMode = cutMode;
    q.pSrc = strip;
    q.pDst = pDes;
    q.lBitsPerPixel = in.BitsPerPixel;
    q.lChannelSeq = o.src;
    q.lDstChannelSeq = o.dst;
    q.lWidth = long(in.Pixel);
    q.lHeight = strip != nullptr ? long(in.Line) : 0;
    q.lBytesPerLine = long(in.BytesPerLine);
    q.lXResolution = in.XRes;
    q.lYResolution = in.YRes;
    q.lDoSetBackground = 1;
    q.lBackgroundLum = g_settings.lumSet[side] ? g_settings.lum[side] : in.BackgroundColor;
    q.lBackgroundLumDiff = g_settings.lumDiff[side];
    q.lDoDetectHoles = args.lHolesNum > 0 ? 1 : 0;
    CFPAnswer answer;
    const long r = cfpContFormPaper(q, &answer, &exit.status);
    if (plDoGetImage != nullptr)
        *plDoGetImage = answer.lDoGetDstImage;
    const bool page = answer.lDoGetDstImage != 0 && *pDes != nullptr && answer.lDstWidth > 0 && answer.lDstHeight > 0 &&
                      answer.lDstBytesPerLine > 0;
    if (page) {
        ++g_pages[side];
        pNi->OutImage.ImageWidth = uint32_t(answer.lDstWidth);
        pNi->OutImage.ImageHeight = uint32_t(answer.lDstHeight);
    }
    if (r < 0)
        return r;
    if (page) {
        long encodeStatus = exit.status;
        const long e = finishPage(pDes, pNi, pulJFIFSize, o, answer.lDstBytesPerLine, side, &encodeStatus);
        if (e < 0) {
            exit.status = encodeStatus;
            return e;
        }
    }
    return r;
}

} // namespace

/*
 * ContFormPaperJpeg
 *   pSrc          one strip (raw, or a JPEG stream of *pulJFIFSize bytes
 *                 when InImage.ScanMode bit 7 is set), or NULL
 *   pDes          address of the page pointer (a page is allocated when it
 *                 is NULL; release with FreeMemory)
 *   pNi           the strip; NULL resets both sides
 *   plDoGetImage  1 when a page came back (may be NULL)
 *   pulJFIFSize   a JPEG strip's size in; a JPEG page's size out
 *   fPaperLength, fOverlappedT, fOverlappedB  page length and overlaps,
 *                 inches
 *   lFinished     non-zero from the run's last strip on
 *   lHolesNum     sprocket holes per page, 0 for none
 * Return: 0 with status -1036 while the run goes on, 0 when it is done,
 *   0 with -1024 when no page was found (the whole image returned); the
 *   front's refusals otherwise (form_paper/front.h)
 */
extern "C" LUMIVEX_API long ContFormPaperJpeg(void *pSrc, void **pDes, pLNIDATA pNi, long *plDoGetImage, long *pStatus,
                                              unsigned long *pulJFIFSize, float fPaperLength, float fOverlappedT,
                                              float fOverlappedB, long lFinished, long lHolesNum)
{
    return lv::guarded(kName, lv::operationAnswer(pStatus), [&] {
        LVLOG(kLogEntry, "In\n");
        lv::cfp::FormPaperRun run;
        Exit exit{pStatus};
        long result = 0;
        bool probed = true;
        if (pNi != nullptr && pSrc != nullptr) {
            const LVINIMAGE &in = pNi->InImage;
            const bool jpeg = pulJFIFSize != nullptr && (in.ScanMode & 0x80) != 0;
            const uint64_t bytes = jpeg ? *pulJFIFSize : lv::sourceBytes(in);
            // A raw strip's record is refused before its size is computed
            // or a row of it is read (a decoded strip describes itself).
            const lv::OpResult bounds = jpeg ? lv::OpResult{} : lv::checkRecordBounds(in);
            if (bounds.failed()) {
                result = long(bounds.result);
                exit.status = long(bounds.status);
            } else {
                result = MemoryAllocationTest(pSrc, bytes, 1, &exit.status);
            }
            probed = result >= 0;
        }
        if (probed) {
            LVLOG(kLogEntry, "In: pSrc=%p, pDes=%p, pNi=%p, plDoGetImage=%p\n", pSrc, static_cast<void *>(pDes),
                  static_cast<void *>(pNi), static_cast<void *>(plDoGetImage));
            LVLOG(kLogEntry, "In: pulJFIFSize=%p\n", static_cast<void *>(pulJFIFSize));
            if (pulJFIFSize != nullptr)
                LVLOG(kLogEntry, "In: pulJFIFSize[0]=%lu\n", *pulJFIFSize);
            if (pNi == nullptr) {
                LVLOG(kLogEntry, "Reset both side.\n");
                cfpReset(0, &exit.status);
                result = cfpReset(1, &exit.status);
                g_strips[0] = g_strips[1] = g_pages[0] = g_pages[1] = 0;
            } else {
                LVLOG(kLogEntry,
                      "In: lFinished=%ld, fPaperLength=%f, lHolesNum=%ld, fOverlappedT=%f, "
                      "fOverlappedB=%f\n",
                      lFinished, double(fPaperLength), lHolesNum, double(fOverlappedT), double(fOverlappedB));
                lv::logImageRequest("Interface.c", kName, *pNi, true);
                CFPRequest args;
                args.lDoFinished = lFinished;
                args.fPaperLength = fPaperLength;
                args.fOverlappedT = fOverlappedT;
                args.fOverlappedB = fOverlappedB;
                args.lHolesNum = lHolesNum;
                // What the record asks of the crop, read once for the strip
                // call (a raw strip's record is checked above, a JPEG
                // strip's by its decoding).
                args.lDoCrop = lv::autoCropAsked(*pNi).crop ? 1 : 0;
                result = stripCall(pSrc, pDes, pNi, plDoGetImage, pulJFIFSize, args, exit);
            }
        }
        if (pStatus != nullptr)
            *pStatus = exit.status;
        LVLOG(kLogEntry, "Out: Msg=%ld, Status=%ld\n", result, exit.status);
        return result;
    });
}

/* ContFormPaperJpeg for raw strips (no JPEG size: a JPEG page asked for
 * is refused by the encoder and the raw page stays in *pDes). */
extern "C" LUMIVEX_API long ContFormPaper(void *pSrc, void **pDes, pLNIDATA pNi, long *plDoGetImage, long *pStatus,
                                          long lFinished, float fPaperLength, float fOverlappedT, float fOverlappedB,
                                          long lHolesNum)
{
    return ContFormPaperJpeg(pSrc, pDes, pNi, plDoGetImage, pStatus, nullptr, fPaperLength, fOverlappedT, fOverlappedB,
                             lFinished, lHolesNum);
}
