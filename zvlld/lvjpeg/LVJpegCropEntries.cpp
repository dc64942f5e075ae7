// LVJpegCropEntries.cpp - the driver's JpegCropEx, JpegCrop,
// JpegCropContEx and JpegCropCont.
//
// The driver has no crop/deskew detection: only the fixed-size crop of
// OutImage.AutoCrop stays on during a call, rotation and edge clean-up are
// off, and every page takes the pipeline's long-page road (streamed,
// converted, cropped to a fixed size or re-encoded, never analysed). The
// encode thread of a scan job calls JpegCrop once per strip with the source
// only, once at the page end with the destination only, and once with
// neither to end the page.
#include "lvjpeg/LVEntrySupport.h"
#include "lvjpeg/LVExports.h"
#include "lvjpeg/LVMemory.h"

#include "jpeg/api/JpegEntryRules.h"
#include "crop/JPGCropIds.h"
#include "crop/JPGLVJpegCrop.h"
#include "crop/JPGLVJpegCropCommon.h"
#include "dispatch/JPGDispatch.h"
#include "module/JPGJpeg.h"

#include <array>
#include <cstdio>
#include <cstring>

namespace zvlld {

namespace {

// Same value as kJpegInput but for another field: this bit is tested in OutImage.OutMode, the
// other in InImage.ScanMode. The file turns a page delivered in strips, or in one piece, into
// cropped output. The four exported calls pack their arguments into CropArgs and meet in Crop,
// which stores source strips under a page id and produces output when a destination is given. The
// id lives in the caller's OutImage.InternalUse, so one page's calls must carry that field along.
// A strip counter per id tells a whole page handed over at once from a streamed one, and ReleaseId
// ends the page by clearing both.
constexpr uint8_t kJpegAccess = 0x80;
constexpr uint16_t kCompactMode = 0x2000;
constexpr uint8_t kJpegInput = 0x80;
constexpr uint32_t kSourceDumpLevel = 15;
constexpr uint8_t kDumpQuality = 12;
constexpr int kMaxCropId = 32;

// One entry family: its name, its dump prefix and its page counters.
struct Family {
    const char *name;
    const char *dumpPrefix;
    // Lets Crop probe and log the extra request strip, and is passed to the crop as lIsContScan.
    bool continuous;
    std::array<int64_t, kMaxCropId + 1> &firstDoc;
};

// Source strips received so far, indexed directly by page id. Ids run from 1 to 32, so there are
// 33 slots and slot 0 stays unused.
std::array<int64_t, kMaxCropId + 1> g_cropFirstDoc{};
std::array<int64_t, kMaxCropId + 1> g_cropContFirstDoc{};
// The families do not share counters, so a page has to stay with the family it began with. An id
// carried over to the other one would find a count that knows nothing of its earlier strips.
const Family kCrop{"JpegCropEx", "JPGJpegCrop", false, g_cropFirstDoc};
const Family kCropCont{"JpegCropContEx", "JPGJpegCropCont", true, g_cropContFirstDoc};

// The arguments of both entry families in one shape. JpegCropEx fills the three request fields
// with null and zeros; the pointers remain the caller's.
struct CropArgs {
    void *pSrc;
    void **ppDes;
    NIDATA *pNi;
    DOCUMENTINFO *pDocInfo;
    unsigned long *pulDesJFIFSize;
    long *plStatus;
    unsigned long ulSrcJFIFSize;
    void *pSrcRequest;
    unsigned long ulSrcRequestJFIFSize;
    long lSrcRequestLines;
    long *plDesStripHeight;
};

// Releases the page's crop id and its counter.
void ReleaseId(const Family &f, NIDATA &ni)
{
    // Read before jpgLVReset, which is given the address of this field and not a copy.
    const uint8_t id = ni.OutImage.InternalUse;
    LV_ENTRY_LINE(f.name, "Function resets. LVJPGImageId=%d", id);
    // A call can fail, or end a page, before an id was assigned, so the field may hold 0 or a
    // value above 32. The check keeps such values from indexing the counters.
    if (id >= 1 && id <= kMaxCropId)
        f.firstDoc[id] = 0;
    jpgLVReset(&ni.OutImage.InternalUse, 0);
}

// Debug copy of a source strip: JPEG as it is, raw ones encoded first.
long SaveSource(const Family &f, const CropArgs &a, bool isJpeg, bool rear, int64_t counter, long *status)
{
    LV_ENTRY_LINE(f.name, "In: Saving pSrc images...");
    NIDATA &ni = *a.pNi;
    void *stream = a.pSrc;
    unsigned long size = a.ulSrcJFIFSize;
    void *encoded = nullptr;
    if (!isJpeg) {
        // The encoder works on a request of its own, so the page's settings are not touched by the
        // dump.
        NIDATA copy = jpgStripDumpRequest(ni.InImage, kDumpQuality);
        size = 0;
        // A failed encode is returned to Crop, which then fails the call and releases the page, so
        // turning dumps on can change the result of a crop.
        const long r = JpegEncoder(a.pSrc, &encoded, &copy, &size, status);
        if (r < 0)
            return r;
        stream = encoded;
    }
    char name[64];
    // The first number is the side, 1 for front and 2 for rear, the second the strip count. The
    // third rear strip gives "JPGJpegCrop_0002(0003)_pSrc.jpg"; the remainder keeps the count
    // within four digits.
    std::snprintf(name, sizeof name, "%s_%04d(%04d)_pSrc.jpg", f.dumpPrefix, rear ? 2 : 1,
                  static_cast<int>(counter % 10000));
    MDBG_RAWLv(kSourceDumpLevel, stream, size, name);
    // For a JPEG strip this pointer is still null, so the caller's own buffer is not released
    // here.
    FreeMemory(encoded);
    LV_ENTRY_LINE(f.name, "Out: Saved pSrc images...");
    return 0;
}

long Crop(const Family &f, const CropArgs &a)
{
    LV_ENTRY_LINE(f.name, "In");
    // Held for the whole call; the destructor clears the flag on an early return and when an
    // exception passes through to LVGuarded.
    const LVRunning running(jpgCropRun, jpgCropStop);
    long status = 0;
    long result = 0;
    // Captures by reference, so it reports the status and result as they stand when it is called,
    // not when it is defined.
    auto finish = [&] {
        if (a.plStatus != nullptr)
            *a.plStatus = status;
        LV_ENTRY_LINE(f.name, "Out: Msg=%d, Status=%d", static_cast<int>(result), static_cast<int>(status));
        return result;
    };
    if (a.pNi == nullptr) {
        LV_ENTRY_LINE(f.name, "In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p", a.pSrc,
                      static_cast<void *>(a.ppDes), static_cast<void *>(a.pNi), static_cast<void *>(a.pulDesJFIFSize),
                      static_cast<void *>(a.plDesStripHeight));
        LV_ENTRY_LINE(f.name, "Reset both side.");
        return finish();
    }
    NIDATA &ni = *a.pNi;
    LVOUTIMAGE &out = ni.OutImage;
    // The request belongs to the caller and is reused for the next strip, so these three settings
    // are put back after body has run.
    const uint8_t savedAutoCrop = out.AutoCrop, savedRotate = out.Rotate, savedEdge = out.EdgeCleanup;
    out.Rotate = 0;
    out.EdgeCleanup = 0;
    jpgKeepFixedSizeOnly(ni);
    // Must follow jpgKeepFixedSizeOnly: the answer picks between the whole-page and the strip path
    // and has to reflect the reduced settings.
    const bool fixedSize = lv::autoCropAsked(ni).fixedSize;
    bool isJpeg = (ni.InImage.ScanMode & kJpegInput) != 0;

    // Every failure from here on releases the page's id.
    auto fail = [&](long r) {
        result = r;
        ReleaseId(f, ni);
    };
    // A lambda, so that its many early returns still lead to the lines that restore the settings
    // and to finish.
    auto body = [&] {
        // The source is probed before anything reads it: a JPEG by its stated size, a raw strip by
        // the bytes its line count needs. The probe also runs on the destination-only call, where
        // pSrc is null.
        result = MemoryAllocationTest(
            a.pSrc, 1, isJpeg ? a.ulSrcJFIFSize : jpgRawStripBytes(ni.InImage, ni.InImage.Line), &status);
        if (result >= 0 && f.continuous && a.pSrcRequest != nullptr)
            result = MemoryAllocationTest(
                a.pSrcRequest, 1, isJpeg ? a.ulSrcRequestJFIFSize : jpgRawStripBytes(ni.InImage, a.lSrcRequestLines),
                &status);
        if (result < 0)
            return fail(result);
        LV_ENTRY_LINE(f.name, "In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p", a.pSrc,
                      static_cast<void *>(a.ppDes), static_cast<void *>(a.pNi), static_cast<void *>(a.pulDesJFIFSize),
                      static_cast<void *>(a.plDesStripHeight));
        LVLogImageRequest(f.name, ni);
        if (f.continuous)
            LV_ENTRY_LINE(f.name, "In: pNi->InImage.CurPages=%d", ni.InImage.CurPages);
        // A source window that does not start at 0,0 is refused, before an id is assigned or a
        // strip is counted.
        if (ni.InImage.x != 0 || ni.InImage.y != 0) {
            status = SS_ILLEGALDATA;
            LV_ENTRY_LINE(f.name, "Error!! Out=%d, Status=%d", ERR_NOTSUPPORT, SS_ILLEGALDATA);
            return fail(ERR_NOTSUPPORT);
        }
        const bool rear = jpgIsRearSide(ni.InImage);
        // A JPEG may arrive without a bit depth, and the choice of output compression below
        // depends on it. The depth found is written into the caller's request, so the page-end
        // call, which has no source to read, still finds it. If the header cannot be read the
        // depth stays 0 and no JPEG output is chosen.
        if (isJpeg && ni.InImage.BitsPerPixel == 0 && a.ulSrcJFIFSize != 0 && a.pSrc != nullptr) {
            JPGJFIFINFO info{};
            int64_t infoStatus = 0;
            if (jpgGetJFIFImageInfo(static_cast<const uint8_t *>(a.pSrc), a.ulSrcJFIFSize, &info, &infoStatus) >= 0)
                ni.InImage.BitsPerPixel = static_cast<uint8_t>(info.bitsPerPixel);
        }
        // The depth decides whose settings count: 8 bits with Gray.Compression 2 and JPEGQuality
        // 75 gives JPEG output at quality 75. A 1-bit page matches neither branch and keeps
        // jpegOut false and quality 0.
        const uint8_t bits = ni.InImage.BitsPerPixel;
        bool jpegOut = false;
        uint8_t quality = 0;
        if (bits == 8 && out.Gray.Compression == 2) {
            jpegOut = true;
            quality = out.Gray.JPEGQuality;
        } else if ((bits == 24 || bits == 32) && out.Color.Compression == 2) {
            jpegOut = true;
            quality = out.Color.JPEGQuality;
        }
        if (!jpegOut && (out.OutMode & kJpegAccess)) {
            LV_ENTRY_LINE(f.name,
                          "Warning!! lIsJpegOutput=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove "
                          "JPEGACCESS setting.",
                          0, out.OutMode);
            // Clears just the one bit, so 0x2080 becomes 0x2000 and compact mode is kept. Unlike
            // the three saved settings, this change stays in the caller's request.
            out.OutMode &= static_cast<uint16_t>(~kJpegAccess);
        }
        // Cleared early, so a call that stores a strip or ends a page reports no output.
        if (a.pulDesJFIFSize != nullptr)
            *a.pulDesJFIFSize = 0;
        if (a.plDesStripHeight != nullptr)
            *a.plDesStripHeight = 0;
        if (a.pSrc == nullptr && a.ppDes == nullptr)
            return ReleaseId(f, ni);
        int64_t st = 0;
        // A value outside 1 to 32 marks the start of a page. The new id is written into the
        // caller's request, where the next call finds it.
        if (out.InternalUse == 0 || out.InternalUse > kMaxCropId) {
            const int64_t r = jpgLVAssignedImageId(&out.InternalUse, &st);
            status = static_cast<long>(st);
            if (r < 0)
                return fail(static_cast<long>(r));
            LV_ENTRY_LINE(f.name, "LVJPGImageId, ptr=%p, Id=%d", static_cast<void *>(&out.InternalUse),
                          out.InternalUse);
        }
        const uint8_t id = out.InternalUse;
        const bool compact = (out.OutMode & kCompactMode) != 0;
        if (a.pSrc != nullptr) {
            // Counts calls that bring a source; a destination-only call leaves the number alone.
            const int64_t counter = ++f.firstDoc[id];
            // Needs both the dump flag and the highest level, 15.
            if ((LVDebugWord() & kLVDebugDumps) && (LVDebugWord() & 0xF) == 0xF) {
                const long r = SaveSource(f, a, isJpeg, rear, counter, &status);
                if (r < 0)
                    return fail(r);
            }
            // True when the first strip comes together with a destination and no fixed size is
            // asked: the page is complete in this call and goes straight to the crop below.
            // Otherwise the strip is stored. A first strip without a destination is stored too,
            // since more may follow.
            const bool wholeNow = a.ppDes != nullptr && counter == 1 && !fixedSize;
            if (!wholeNow) {
                const int64_t r = jpgLVSetInput(&out.InternalUse,
                                                {.lIsRearSide = rear,
                                                 .lIsJpeg = isJpeg,
                                                 .lDoDirectJpegOut = 0,
                                                 .lIsCompactMode = compact,
                                                 .lIsJpegOut = jpegOut,
                                                 .byJpegQuality = quality,
                                                 .pSrc = static_cast<const uint8_t *>(a.pSrc),
                                                 .ulSrcJFIFSize = a.ulSrcJFIFSize,
                                                 .lBitsPerPixel = bits,
                                                 .lChannelSeq = jpgStripChannelSeq(ni.InImage, isJpeg),
                                                 .lWidth = ni.InImage.Pixel,
                                                 .lHeight = ni.InImage.Line,
                                                 .lWidthStep = ni.InImage.BytesPerLine,
                                                 .lResolutionX = ni.InImage.XRes,
                                                 .lResolutionY = ni.InImage.YRes},
                                                &st);
                status = static_cast<long>(st);
                if (r < 0)
                    return fail(static_cast<long>(r));
            }
        }
        // A source-only call ends here, keeping the id and counter for the next strip.
        if (a.ppDes == nullptr)
            return;
        // The driver always crops a long page through the streaming crop.
        const JpgCropRequest q{.lDoSetLongPage = 1,
                               .lIsContScan = f.continuous ? 1 : 0,
                               .pSrcRequest = static_cast<uint8_t *>(a.pSrcRequest),
                               .ulSrcRequestJFIFSize = a.ulSrcRequestJFIFSize,
                               .lSrcRequestLines = a.lSrcRequestLines};
        uint64_t desSize = a.pulDesJFIFSize != nullptr ? *a.pulDesJFIFSize : 0;
        auto **des = reinterpret_cast<uint8_t **>(a.ppDes);
        // Runs on each call with a destination, on both paths, so it is repeated when the caller
        // comes back for further output strips.
        int64_t r = jpgLVFinishInput(&out.InternalUse, rear, jpegOut, quality, &st);
        status = static_cast<long>(st);
        if (r < 0)
            return fail(static_cast<long>(r));
        // Has to agree with wholeNow above, or the strip would be neither stored nor passed on.
        // The test on pSrc matters: after one stored strip the page-end call also sees a counter
        // of 1, but must take the strip path.
        const bool wholePage = a.pSrc != nullptr && f.firstDoc[id] == 1 && !fixedSize;
        if (wholePage) {
            // The second argument is true for JPEG output made from a JPEG source or in compact
            // mode; a raw source outside compact mode gives false.
            r = jpgLVJpegCrop(q, (isJpeg || compact) && jpegOut, static_cast<uint8_t *>(a.pSrc), a.ulSrcJFIFSize, des,
                              &desSize, &ni, a.pDocInfo, &st);
            status = static_cast<long>(st);
            if (a.pulDesJFIFSize != nullptr)
                *a.pulDesJFIFSize = desSize;
            if (r < 0)
                return fail(static_cast<long>(r));
            // This path returns no strip height, so the height of the finished image is taken from
            // the request.
            if (a.plDesStripHeight != nullptr)
                *a.plDesStripHeight = out.ImageHeight;
            result = 0;
            return ReleaseId(f, ni);
        }
        int64_t stripHeight = 0;
        // Delivers one output strip per call. While the status is not 0 the id and counter are
        // kept, so the caller can ask again with no source.
        r = jpgLVJpegCropStrip(q, des, &desSize, &stripHeight, &ni, a.pDocInfo, &st);
        status = static_cast<long>(st);
        if (a.pulDesJFIFSize != nullptr)
            *a.pulDesJFIFSize = desSize;
        if (a.plDesStripHeight != nullptr)
            *a.plDesStripHeight = static_cast<long>(stripHeight);
        result = static_cast<long>(r);
        if (r < 0)
            return fail(result);
        // More strips follow while the status says so; the page is
        // complete otherwise.
        if (status == 0)
            ReleaseId(f, ni);
    };
    body();
    out.AutoCrop = savedAutoCrop;
    out.Rotate = savedRotate;
    out.EdgeCleanup = savedEdge;
    return finish();
}

} // namespace

} // namespace zvlld

using namespace zvlld;

extern "C" {

long JpegCropEx(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, unsigned long *pulDesJFIFSize,
                long *plStatus, unsigned long ulSrcJFIFSize, long *plDesStripHeight)
{
    return LVGuarded(plStatus, [&] {
        return Crop(kCrop, CropArgs{pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, plStatus, ulSrcJFIFSize, nullptr, 0, 0,
                                    plDesStripHeight});
    });
}

long JpegCrop(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulDesJFIFSize, long *plStatus,
              unsigned long ulSrcJFIFSize, long *plDesStripHeight)
{
    // Needs no guard of its own, since JpegCropEx has one; its log lines therefore carry the name
    // JpegCropEx.
    return JpegCropEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, plStatus, ulSrcJFIFSize, plDesStripHeight);
}

long JpegCropContEx(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, unsigned long *pulDesJFIFSize,
                    long *plStatus, unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                    long lSrcRequestLines, long *plDesStripHeight)
{
    return LVGuarded(plStatus, [&] {
        // The request strip is handed on with its own size and line count, because it is probed
        // separately from pSrc.
        return Crop(kCropCont, CropArgs{pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, plStatus, ulSrcJFIFSize, pSrcRequest,
                                        ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight});
    });
}

long JpegCropCont(void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulDesJFIFSize, long *plStatus,
                  unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                  long lSrcRequestLines, long *plDesStripHeight)
{
    return JpegCropContEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, plStatus, ulSrcJFIFSize, pSrcRequest,
                          ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
}

} // extern "C"
