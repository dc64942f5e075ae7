// JpegCropExports.cpp: the image library's JPEG crop exports.
//
//   JpegCropEx, JpegCrop           a scanned page, raw or JPEG, brought
//                                  whole or in strips, handed back cropped
//                                  and deskewed, raw or JPEG, whole or in
//                                  strips
//   JpegCropContEx, JpegCropCont   the same for continuous scanning, where
//                                  a call may also bring the start of the
//                                  next strip (the request)
//
// The exports keep the caller's side of a page: its crop id in
// OutImage.InternalUse, two counters per id, the choice between cropping
// a page brought in one call at once and the strip path, the hand-out of
// further documents of a flatbed page, and the resets. The JPEG crop
// pipeline does the work.
#include <cstdio>
#include <cstring>
#include <limits>

#include "ExportSupport.h"
#include "JpegCropCounters.h"
#include "jpeg/api/JpegEntryRules.h"
#include "crop/JPGCropIds.h"
#include "crop/JPGLVJpegCrop.h"
#include "dispatch/JPGDispatch.h"
#include "families/multi_image.h"
#include "frame/auto_crop.h"
#include "frame/boundary.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "module/JPGJpeg.h"

namespace {

using lvjpegapi::kGuardName;
using lvjpegapi::kInterfaceSource;
using lvjpegapi::Running;

constexpr uint8_t kJpegAccess = 0x80;     // OutMode: the output is a JPEG stream
constexpr uint16_t kCompactMode = 0x2000; // OutMode: compact JPEG strips
constexpr uint8_t kJpegInput = 0x80;      // ScanMode: the strips are JPEG streams
constexpr uint32_t kDumpLevel = 15;
constexpr uint8_t kDumpQuality = 12;

// One export pair: its name in the log, its dump files and its counters.
struct Variant {
    const char *name;
    const char *dumpPrefix;
    bool continuous;
    JpegCropCounters &(*counters)();
};

constexpr Variant kCrop{"JpegCropEx", "LVJpegCrop", false, jpegCropCounters};
constexpr Variant kCropCont{"JpegCropContEx", "LVJpegCropCont", true, jpegCropContCounters};

// The start of the next strip that a continuous scan brings along.
struct Request {
    void *src = nullptr;
    unsigned long jfifSize = 0;
    long lines = 0;
};

struct CropArgs {
    void *pSrc;
    void **pDes;
    NIDATA *pNi;
    DOCUMENTINFO *pDocInfo;
    unsigned long *pulDesJFIFSize;
    long *pStatus;
    unsigned long ulSrcJFIFSize;
    Request request;
    long *plDesStripHeight;
};

struct JpegOutput {
    bool on = false;
    uint8_t quality = 0;
};

JpegOutput jpegOutput(const NIDATA &ni)
{
    const uint8_t bits = ni.InImage.BitsPerPixel;
    if (bits == 8 && ni.OutImage.Gray.Compression == 2)
        return {true, ni.OutImage.Gray.JPEGQuality};
    if ((bits == 24 || bits == 32) && ni.OutImage.Color.Compression == 2)
        return {true, ni.OutImage.Color.JPEGQuality};
    return {};
}

// Depth of a handed-out document: gray for a gray page, else 32 bits when
// OutMode asks for four-byte pixels, 24 otherwise.
uint8_t documentBits(const NIDATA &ni)
{
    if (ni.InImage.BitsPerPixel == 8)
        return 8;
    const uint8_t mode = lv::lowMode(ni.OutImage.OutMode);
    return lv::modePixelBytes(mode) == 4 ? 32 : 24;
}

bool sourceDumpsWanted()
{
    const uint32_t word = lv::debugWord();
    return (word & LV_DEBUG_DUMPS) != 0 && (word & 0xF) == 0xF;
}

#define CROPLOG(format, ...)                                                                                           \
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s " format, kInterfaceSource, __LINE__, v_.name __VA_OPT__(, ) __VA_ARGS__)

// One call of a crop export on one page.
class PageCall {
public:
    PageCall(const Variant &v, const CropArgs &a)
        : v_(v), a_(a), counters_(v.counters()), op_(kInterfaceSource, v.name, a.pStatus)
    {}
    long run();

private:
    uint8_t &id() { return a_.pNi->OutImage.InternalUse; }
    // A page of this call's variant, with the look-ahead strip it brings.
    JpgCropRequest request() const
    {
        return {.lDoSetLongPage = 0,
                .lIsContScan = v_.continuous ? 1 : 0,
                .pSrcRequest = static_cast<uint8_t *>(a_.request.src),
                .ulSrcRequestJFIFSize = a_.request.jfifSize,
                .lSrcRequestLines = a_.request.lines};
    }
    void logPointers();
    lv::OpResult takeStrip();
    lv::OpResult dumpSource(int64_t taken);
    lv::OpResult deliver();
    lv::OpResult handOutDocument();
    lv::OpResult encodeDocument(void *doc);
    lv::OpResult cropWholePage();
    lv::OpResult cropNextStrip();
    void restoreCapacity();
    void followPage(uint8_t before);
    void setStripHeight(int64_t lines);
    void resetPage();
    lv::OpResult fail(lv::OpResult outcome)
    {
        resetPage();
        return outcome;
    }

    const Variant &v_;
    CropArgs a_;
    JpegCropCounters &counters_;
    lv::ImageOperation op_;
    lv::AutoCropFlags asked_; // what the record's AutoCrop word asks, read by its check
    bool isJpeg_ = false;
    bool rear_ = false;
    bool compact_ = false;
    JpegOutput out_;
    uint64_t capacity_ = 0;     // of the caller's output buffer; 0: none given
    bool wholePageNow_ = false; // this call brought the whole page
    bool pageReset_ = false;
};

void PageCall::logPointers()
{
    if (v_.continuous)
        CROPLOG("In: pSrc=%p, pSrcRequest=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n", a_.pSrc,
                a_.request.src, static_cast<void *>(a_.pDes), static_cast<void *>(a_.pNi),
                static_cast<void *>(a_.pulDesJFIFSize), static_cast<void *>(a_.plDesStripHeight));
    else
        CROPLOG("In: pSrc=%p, pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p\n", a_.pSrc,
                static_cast<void *>(a_.pDes), static_cast<void *>(a_.pNi), static_cast<void *>(a_.pulDesJFIFSize),
                static_cast<void *>(a_.plDesStripHeight));
}

// The page's counters go where the pipeline moved the page (a long page
// is cropped in two passes under a new id) and go away with a released id.
void PageCall::followPage(uint8_t before)
{
    const uint8_t now = id();
    if (before == 0 || now == before)
        return;
    if (now == 0)
        counters_.clear(before);
    else
        counters_.move(before, now);
}

// The pipeline takes the capacity of a caller's buffer in the size word.
void PageCall::restoreCapacity()
{
    if (a_.pulDesJFIFSize != nullptr)
        *a_.pulDesJFIFSize = capacity_;
}

void PageCall::setStripHeight(int64_t lines)
{
    if (a_.plDesStripHeight != nullptr)
        *a_.plDesStripHeight = lines;
}

// The pipeline frees what the id holds, returns it to the pool and writes
// 0 into InternalUse; a page without an id has nothing to free.
void PageCall::resetPage()
{
    if (pageReset_)
        return;
    pageReset_ = true;
    CROPLOG("Function resets. LVJPGImageId=%d\n", id());
    const uint8_t pageId = id();
    if (pageId >= 1 && pageId <= kJpgCropMaxId) {
        counters_.clear(pageId);
        jpgLVReset(&id(), 0);
    }
    id() = 0;
}

long PageCall::run()
{
    const Running running(jpgCropRun, jpgCropStop);
    if (a_.pNi == nullptr) {
        logPointers();
        CROPLOG("Reset all.\n");
        counters_.clearAll();
        return op_.finish({});
    }
    NIDATA &ni = *a_.pNi;
    // Crop ids are 1 to 32; anything larger names no page of ours (the
    // counters have 33 entries) and starts a new page at the id step.
    if (id() > kJpgCropMaxId) {
        CROPLOG("Warning!!InternalUse=%d is no crop id; a new page starts.\n", id());
        id() = 0;
    }
    isJpeg_ = (ni.InImage.ScanMode & kJpegInput) != 0;

    // A record no buffer could back, before the memory probe reads a raw
    // strip's last byte through it.
    const lv::CheckedRecord checked = lv::checkRecord(ni);
    if (checked.bounds.failed())
        return op_.finish(fail(checked.bounds));
    asked_ = checked.autoCrop;
    long status = 0;
    long probe = MemoryAllocationTest(
        a_.pSrc, isJpeg_ ? a_.ulSrcJFIFSize : jpgRawStripBytes(ni.InImage, ni.InImage.Line), 1, &status);
    if (probe >= 0 && v_.continuous)
        probe = MemoryAllocationTest(
            a_.request.src, isJpeg_ ? a_.request.jfifSize : jpgRawStripBytes(ni.InImage, a_.request.lines), 1, &status);
    if (probe < 0)
        return op_.finish(fail({probe, status}));

    logPointers();
    lvjpegapi::logImageRequest(v_.name, ni);
    CROPLOG("In: pNi->OutImage.AutoCrop=0x%X, pNi->OutImage.Rotate=%d, pNi->OutImage.BadPixelRemoval=0x%X\n",
            ni.OutImage.AutoCrop, ni.OutImage.Rotate, ni.OutImage.BadPixelRemoval);
    CROPLOG("In: pNi->OutImage.Merge2Side=0x%X, pNi->OutImage.EdgeCleanup=0x%X\n", ni.OutImage.Merge2Side,
            ni.OutImage.EdgeCleanup);

    if (ni.InImage.x != 0 || ni.InImage.y != 0) {
        CROPLOG("Error!! Out=%d, Status=%d\n", ERR_NOTSUPPORT, SS_ILLEGALDATA);
        return op_.finish(fail({ERR_NOTSUPPORT, SS_ILLEGALDATA}));
    }

    rear_ = jpgIsRearSide(ni.InImage);
    compact_ = (ni.OutImage.OutMode & kCompactMode) != 0;
    if (isJpeg_ && a_.pSrc != nullptr && ni.InImage.BitsPerPixel == 0 && a_.ulSrcJFIFSize != 0) {
        JPGJFIFINFO info{};
        int64_t infoStatus = 0;
        if (jpgGetJFIFImageInfo(static_cast<const uint8_t *>(a_.pSrc), a_.ulSrcJFIFSize, &info, &infoStatus) >= 0)
            ni.InImage.BitsPerPixel = static_cast<uint8_t>(info.bitsPerPixel);
    }
    out_ = jpegOutput(ni);
    if (!out_.on && (ni.OutImage.OutMode & kJpegAccess) != 0) {
        CROPLOG("Warning!! lIsJpegOutput=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
                "setting.\n",
                0, ni.OutImage.OutMode);
        ni.OutImage.OutMode &= static_cast<uint16_t>(~kJpegAccess);
    }

    // A caller's buffer states its capacity in the size word, which is
    // cleared for the answer: read it first.
    const bool callerBuffer = a_.pDes != nullptr && *a_.pDes != nullptr;
    capacity_ = callerBuffer && a_.pulDesJFIFSize != nullptr ? *a_.pulDesJFIFSize : 0;
    if (a_.pulDesJFIFSize != nullptr)
        *a_.pulDesJFIFSize = 0;
    setStripHeight(0);

    if (a_.pDes == nullptr && a_.pSrc == nullptr) {
        resetPage();
        return op_.finish({});
    }
    if (callerBuffer && capacity_ == 0 && *a_.pDes != a_.pSrc) {
        CROPLOG("Error!!Illegal input buffer: *pDes=%p without its capacity in *pulDesJFIFSize\n", *a_.pDes);
        return op_.finish(fail({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER}));
    }

    if (id() == 0) {
        int64_t assignStatus = 0;
        const int64_t assigned = jpgLVAssignedImageId(&id(), &assignStatus);
        if (assigned < 0)
            return op_.finish(fail({assigned, assignStatus}));
        counters_.clear(id());
    }
    CROPLOG("LVJPGImageId, ptr=%p, Id=%d\n", static_cast<void *>(&id()), id());

    lv::OpResult outcome;
    if (a_.pSrc != nullptr) {
        outcome = takeStrip();
        if (outcome.failed())
            return op_.finish(fail(outcome));
    }
    if (a_.pDes == nullptr)
        return op_.finish(outcome);

    outcome = deliver();
    if (outcome.result == LV_OK && outcome.status == SS_OK)
        resetPage();
    return op_.finish(outcome);
}

// Counts the strip, dumps it when asked, and queues it unless the call
// brings the whole page to be cropped at once.
lv::OpResult PageCall::takeStrip()
{
    NIDATA &ni = *a_.pNi;
    const int64_t taken = ++counters_.stripsTaken[id()];
    if (sourceDumpsWanted()) {
        const lv::OpResult dumped = dumpSource(taken);
        if (dumped.failed())
            return dumped;
    }
    wholePageNow_ = a_.pDes != nullptr && taken == 1 && !asked_.fixedSize;
    if (wholePageNow_)
        return {};
    const LVINIMAGE &in = ni.InImage;
    const uint8_t before = id();
    int64_t status = 0;
    const int64_t result = jpgLVSetInput(&id(),
                                         {.lIsRearSide = rear_,
                                          .lIsJpeg = isJpeg_,
                                          .lDoDirectJpegOut = 0,
                                          .lIsCompactMode = compact_,
                                          .lIsJpegOut = out_.on,
                                          .byJpegQuality = out_.quality,
                                          .pSrc = static_cast<const uint8_t *>(a_.pSrc),
                                          .ulSrcJFIFSize = a_.ulSrcJFIFSize,
                                          .lBitsPerPixel = in.BitsPerPixel,
                                          .lChannelSeq = jpgStripChannelSeq(in, isJpeg_),
                                          .lWidth = in.Pixel,
                                          .lHeight = in.Line,
                                          .lWidthStep = in.BytesPerLine,
                                          .lResolutionX = in.XRes,
                                          .lResolutionY = in.YRes},
                                         &status);
    followPage(before);
    return {result, status};
}

// The source as a JPEG file in the debug folder: a JPEG strip as it came,
// a raw strip encoded first.
lv::OpResult PageCall::dumpSource(int64_t taken)
{
    const NIDATA &ni = *a_.pNi;
    MDBG(kDumpLevel, "", "", "[%s:%d] %s In: Saving pSrc images...\n", kInterfaceSource, __LINE__, v_.name);
    void *encoded = nullptr;
    const void *data = a_.pSrc;
    uint64_t size = a_.ulSrcJFIFSize;
    if (!isJpeg_) {
        NIDATA d = jpgStripDumpRequest(ni.InImage, kDumpQuality);
        unsigned long encodedSize = 0;
        long status = 0;
        const long result = JpegEncoder(a_.pSrc, &encoded, &d, &encodedSize, &status);
        if (result < 0) {
            FreeMemory(encoded);
            return {result, status};
        }
        data = encoded;
        size = encodedSize;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%s_%04d(%04u)_pSrc.jpg", v_.dumpPrefix, rear_ ? 2 : 1,
                  static_cast<unsigned>(taken % 10000));
    MDBG_RAWLv(kDumpLevel, data, size, name);
    FreeMemory(encoded);
    MDBG(kDumpLevel, "", "", "[%s:%d] %s Out: Saved pSrc images...\n", kInterfaceSource, __LINE__, v_.name);
    return {};
}

// An output call: close the input, then hand out a further document, crop
// the page brought in this call, or deliver the next strip.
lv::OpResult PageCall::deliver()
{
    NIDATA &ni = *a_.pNi;
    if (id() >= 1 && id() <= kJpgCropMaxId) {
        const uint8_t before = id();
        int64_t status = 0;
        const int64_t result = jpgLVFinishInput(&id(), rear_, out_.on, out_.quality, &status);
        followPage(before);
        if (result < 0)
            return fail({result, status});
    }
    // The first output of a flatbed page with several documents is its crop;
    // every later output call hands out the next document.
    if (counters_.outputsGiven[id()] >= 1 && ni.InImage.ScanType == 0 && asked_.multiDocument)
        return handOutDocument();
    if (wholePageNow_)
        return cropWholePage();
    return cropNextStrip();
}

lv::OpResult PageCall::cropWholePage()
{
    NIDATA &ni = *a_.pNi;
    restoreCapacity();
    const uint8_t before = id();
    int64_t status = 0;
    const int64_t result = jpgLVJpegCrop(
        request(), (compact_ || isJpeg_) && out_.on ? 1 : 0, static_cast<uint8_t *>(a_.pSrc), a_.ulSrcJFIFSize,
        reinterpret_cast<uint8_t **>(a_.pDes), a_.pulDesJFIFSize, &ni, a_.pDocInfo, &status);
    followPage(before);
    if ((ni.OutImage.OutMode & kJpegAccess) == 0 && a_.pulDesJFIFSize != nullptr)
        *a_.pulDesJFIFSize = 0;
    if (result < 0)
        return fail({result, status});
    ++counters_.outputsGiven[id()];
    setStripHeight(ni.OutImage.ImageHeight);
    // A flatbed crop that reports further documents keeps the page for
    // their hand-out; one that answers -1023 (two documents may be joined)
    // in place of their count keeps it while any waits.
    if (ni.InImage.ScanType != 0 || status == 0 || (status == SS_DOCUMENTLIST && !MultiDocumentWaiting()))
        resetPage();
    return {result, status};
}

lv::OpResult PageCall::cropNextStrip()
{
    NIDATA &ni = *a_.pNi;
    restoreCapacity();
    const uint8_t before = id();
    int64_t status = 0;
    int64_t lines = 0;
    const int64_t result = jpgLVJpegCropStrip(request(), reinterpret_cast<uint8_t **>(a_.pDes), a_.pulDesJFIFSize,
                                              &lines, &ni, a_.pDocInfo, &status);
    followPage(before);
    if ((ni.OutImage.OutMode & kJpegAccess) == 0 && a_.pulDesJFIFSize != nullptr)
        *a_.pulDesJFIFSize = 0;
    setStripHeight(lines);
    if (result < 0)
        return fail({result, status});
    ++counters_.outputsGiven[id()];
    return {result, status};
}

// The next document of a flatbed page, raw or re-encoded as JPEG. The
// document is taken into a buffer of its own, so that a caller's buffer is
// never re-allocated or freed by the store; the status is the number of
// documents still waiting.
lv::OpResult PageCall::handOutDocument()
{
    NIDATA &ni = *a_.pNi;
    const uint8_t pageId = id();
    void *doc = nullptr;
    long status = 0;
    const long result = INT_GetMultipleImage(nullptr, &doc, &ni, a_.pDocInfo, &status);
    id() = pageId;
    if (result < 0) {
        FreeMemory(doc);
        return fail({result, status});
    }
    const bool callerBuffer = *a_.pDes != nullptr;
    if (out_.on && doc != nullptr && ni.OutImage.ImageWidth != 0 && ni.OutImage.ImageHeight != 0) {
        const lv::OpResult encoded = encodeDocument(doc);
        if (encoded.failed())
            return fail(encoded);
    } else if (callerBuffer) {
        const uint64_t bytes =
            (static_cast<uint64_t>(ni.OutImage.ImageWidth) * documentBits(ni) + 7) / 8 * ni.OutImage.ImageHeight;
        if (doc != nullptr && bytes > capacity_) {
            CROPLOG("Error!!Output buffer too small: %lu < %lu\n", static_cast<unsigned long>(capacity_),
                    static_cast<unsigned long>(bytes));
            FreeMemory(doc);
            return fail({ERR_FAIL, SS_PROCESSFAILED});
        }
        if (doc != nullptr)
            std::memcpy(*a_.pDes, doc, bytes);
        FreeMemory(doc);
    } else {
        *a_.pDes = doc;
    }
    ++counters_.outputsGiven[id()];
    setStripHeight(ni.OutImage.ImageHeight);
    return {result, status};
}

// Encodes a handed-out document as JPEG: into the caller's buffer within
// its capacity, or else in place into the document's own buffer, which is
// first given room for a stream larger than the raw image (small documents
// are mostly header).
lv::OpResult PageCall::encodeDocument(void *doc)
{
    NIDATA &ni = *a_.pNi;
    NIDATA enc = ni;
    const uint8_t bits = documentBits(ni);
    enc.OutImage.InternalUse = 0;
    // The mode that says the document's pixels: a gray page stays gray and
    // a colour page colour whatever the output mode asked.
    enc.InImage.ScanMode = bits == 8 ? 2 : bits == 32 ? lv::lowMode(ni.OutImage.OutMode) : 4;
    enc.InImage.BitsPerPixel = bits;
    enc.InImage.SamplePerPixel = bits == 8 ? 1 : bits == 32 ? 4 : 3;
    enc.InImage.Pixel = ni.OutImage.ImageWidth;
    enc.InImage.Line = ni.OutImage.ImageHeight;
    enc.InImage.BytesPerLine =
        static_cast<uint32_t>((static_cast<uint64_t>(enc.InImage.Pixel) * enc.InImage.BitsPerPixel + 7) / 8);
    uint64_t capacity = capacity_;
    if (*a_.pDes == nullptr) {
        const uint64_t raw = static_cast<uint64_t>(enc.InImage.BytesPerLine) * enc.InImage.Line;
        capacity = raw;
        const uint64_t room = raw + raw / 2 + 65536;
        if (room <= std::numeric_limits<uint32_t>::max()) {
            void *grown = AllocateMemory(doc, static_cast<uint32_t>(room), 0);
            if (grown != nullptr) {
                doc = grown;
                capacity = room;
            }
        }
        *a_.pDes = doc;
    }
    if (a_.pulDesJFIFSize != nullptr)
        *a_.pulDesJFIFSize = capacity;
    long status = 0;
    const long result = JpegEncoder(doc, a_.pDes, &enc, a_.pulDesJFIFSize, &status);
    if (*a_.pDes != doc)
        FreeMemory(doc);
    if (result < 0)
        return {result, status};
    if (*a_.pDes != nullptr && a_.pulDesJFIFSize != nullptr && *a_.pulDesJFIFSize != 0)
        ni.OutImage.OutMode |= kJpegAccess;
    return {};
}

long cropExport(const Variant &v, const CropArgs &a)
{
    return lv::guarded(kGuardName, lv::operationAnswer(a.pStatus), [&] { return PageCall(v, a).run(); });
}

} // namespace

extern "C" {

/*!
 *  JpegCropEx()
 *    Input:  pSrc            a raw strip (InImage.Line rows, BytesPerLine
 *                            apart) or, with ScanMode bit 7, a JPEG stream
 *                            of ulSrcJFIFSize bytes; NULL on output calls
 *                            that bring nothing
 *            pDes            address of the output; NULL while strips are
 *                            only fed; a NULL output is allocated (freed
 *                            by the caller with FreeMemory)
 *            pNi             the page; OutImage.InternalUse carries its
 *                            crop id (a new page starts with 0); NULL
 *                            clears every counter of this export
 *            pDocInfo        skew angle of the document (may be NULL)
 *            pulDesJFIFSize  in: capacity of a caller's output buffer
 *                            (required with one); out: the JPEG size
 *            ulSrcJFIFSize   size of a JPEG strip
 *    Output: plDesStripHeight  lines delivered (may be NULL)
 *            pStatus           -1036 while strips of the page follow
 *    Return: 0, or the failing step's result; every failure resets the
 *            page (InternalUse 0)
 *    Notes:  (1) A page brought whole in its first call with pDes is
 *                cropped at once unless AutoCrop bit 0x04 asks for the
 *                strip path; pages fed in strips are delivered strip by
 *                strip until the status reads 0.
 *            (2) JPEG output when Gray.Compression (8-bit) or
 *                Color.Compression (24/32-bit) is 2; OutMode bit 7 then
 *                marks it, and is cleared otherwise.
 *            (3) On a flatbed with AutoCrop bit 0x80, the output calls
 *                after the first hand out the further documents.
 *            (4) pSrc and pDes both NULL reset the page.
 */
LUMIVEX_API long JpegCropEx(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                            unsigned long *pulDesJFIFSize, long *pStatus, unsigned long ulSrcJFIFSize,
                            long *plDesStripHeight)
{
    return cropExport(kCrop, {pSrc, pDes, pNi, pDocInfo, pulDesJFIFSize, pStatus, ulSrcJFIFSize, {}, plDesStripHeight});
}

LUMIVEX_API long JpegCrop(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulDesJFIFSize, long *pStatus,
                          unsigned long ulSrcJFIFSize, long *plDesStripHeight)
{
    return JpegCropEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, pStatus, ulSrcJFIFSize, plDesStripHeight);
}

LUMIVEX_API long JpegCropContEx(void *pSrc, void **pDes, pLNIDATA pNi, pLDOCUMENTINFO pDocInfo,
                                unsigned long *pulDesJFIFSize, long *pStatus, unsigned long ulSrcJFIFSize,
                                void *pSrcRequest, unsigned long ulSrcRequestJFIFSize, long lSrcRequestLines,
                                long *plDesStripHeight)
{
    return cropExport(kCropCont, {pSrc,
                                  pDes,
                                  pNi,
                                  pDocInfo,
                                  pulDesJFIFSize,
                                  pStatus,
                                  ulSrcJFIFSize,
                                  {pSrcRequest, ulSrcRequestJFIFSize, lSrcRequestLines},
                                  plDesStripHeight});
}

LUMIVEX_API long JpegCropCont(void *pSrc, void **pDes, pLNIDATA pNi, unsigned long *pulDesJFIFSize, long *pStatus,
                              unsigned long ulSrcJFIFSize, void *pSrcRequest, unsigned long ulSrcRequestJFIFSize,
                              long lSrcRequestLines, long *plDesStripHeight)
{
    return JpegCropContEx(pSrc, pDes, pNi, nullptr, pulDesJFIFSize, pStatus, ulSrcJFIFSize, pSrcRequest,
                          ulSrcRequestJFIFSize, lSrcRequestLines, plDesStripHeight);
}

} // extern "C"
