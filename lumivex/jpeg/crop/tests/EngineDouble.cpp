// EngineDouble.cpp: see EngineDouble.h. The output layout follows the
// request as the engines define it: OutMode's low bits 2 gray, 4 RGB,
// 8 RGB+pad, 16 pad+RGB; the input layout follows InImage.ScanMode.
#include "EngineDouble.h"

#include <algorithm>
#include <cstring>
#include <deque>

#include "families/cropdeskew.h"
#include "families/multi_image.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace enginedouble {
namespace {

// Stands in for the crop engines in tests. Tests set the shared configuration and queue documents,
// then run the code under test; each engine entry first logs its arguments, then returns the
// configured result or a plain rectangle cut from the source, with no detection or rotation.
// Configuration, call log and document queue are globals, so reset must run between tests.
Config gConfig;
std::vector<Call> gCalls;
std::deque<Waiting> gWaiting;

struct Layout {
    int bytes;  // bytes per pixel
    int pos[3]; // positions of R, G, B (gray: all 0)
};

// The top bit of ScanMode is masked off before the layout is chosen. Mode 16 puts the pad byte
// first, which moves R, G and B to 1, 2 and 3.
Layout inputLayout(const NIDATA &ni)
{
    if (ni.InImage.BitsPerPixel == 8)
        return {1, {0, 0, 0}};
    switch (ni.InImage.ScanMode & 0x7F) {
    case 8: return {4, {0, 1, 2}};
    case 16: return {4, {1, 2, 3}};
    default: return {ni.InImage.BitsPerPixel == 32 ? 4 : 3, {0, 1, 2}};
    }
}

// Gray follows from the input depth alone: an 8-bit page yields one byte per pixel whatever
// OutMode asks.
Layout outputLayout(const NIDATA &ni)
{
    if (ni.InImage.BitsPerPixel == 8)
        return {1, {0, 0, 0}};
    switch (ni.OutImage.OutMode & 0x7F) {
    case 8: return {4, {0, 1, 2}};
    case 16: return {4, {1, 2, 3}};
    default: return {3, {0, 1, 2}};
    }
}

// Logs a copy of the record and the output pointer as they are on entry. Callers must run it
// before doing any work, since the crop overwrites both.
void record(const char *entry, const void *src, void **pDes, const NIDATA *pNi)
{
    Call c;
    c.entry = entry;
    if (pNi != nullptr)
        c.ni = *pNi;
    c.src = src;
    c.des = pDes != nullptr ? *pDes : nullptr;
    gCalls.push_back(std::move(c));
}

// Cuts the configured rectangle out of rows [0, lines) of src followed by
// `extra` rows of more; writes *pDes (allocated when null) and the size.
long crop(const uint8_t *src, uint32_t lines, const uint8_t *more, uint32_t extra, void **pDes, NIDATA *pNi,
          DOCUMENTINFO *pDocInfo, long *pStatus)
{
    NIDATA &ni = *pNi;
    // A configured failure returns before anything is allocated or any size is written.
    if (gConfig.result != 0) {
        *pStatus = gConfig.status;
        return gConfig.result;
    }
    const Layout in = inputLayout(ni), out = outputLayout(ni);
    const uint32_t total = lines + extra;
    // The rectangle is clipped to the source, and a width or height of 0 means the rest. On a page
    // 100 pixels wide, left 90 and width 50 give 10 columns.
    const uint32_t left = std::min(gConfig.left, ni.InImage.Pixel);
    const uint32_t top = std::min(gConfig.top, total);
    const uint32_t width =
        gConfig.width != 0 ? std::min(gConfig.width, ni.InImage.Pixel - left) : ni.InImage.Pixel - left;
    const uint32_t height = gConfig.height != 0 ? std::min(gConfig.height, total - top) : total - top;
    // Output rows are packed without padding: 10 RGB pixels take 30 bytes.
    const size_t stride = size_t(width) * out.bytes;
    // Only a null output is allocated here, with at least one byte for an empty rectangle. A
    // caller's buffer is not measured, so it must hold stride * height bytes.
    if (*pDes == nullptr)
        *pDes = AllocateMemory(nullptr, uint32_t(std::max<size_t>(stride * height, 1)), LV_ALLOC_ZERO);
    if (*pDes == nullptr) {
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    auto *des = static_cast<uint8_t *>(*pDes);
    for (uint32_t y = 0; y < height; ++y) {
        const uint32_t sy = top + y;
        // Rows past the page come from the second buffer, which has the same stride. With 100
        // lines and 20 extra, row 105 is row 5 of more.
        const uint8_t *row = sy < lines ? src + size_t(sy) * ni.InImage.BytesPerLine
                                        : more + size_t(sy - lines) * ni.InImage.BytesPerLine;
        for (uint32_t x = 0; x < width; ++x) {
            const uint8_t *p = row + size_t(left + x) * in.bytes;
            uint8_t *q = des + y * stride + size_t(x) * out.bytes;
            // Clears the pad byte too, so four-byte output is predictable whatever the buffer
            // held.
            if (out.bytes == 4)
                std::memset(q, 0, 4);
            for (int c = 0; c < (out.bytes == 1 ? 1 : 3); ++c)
                q[out.pos[c]] = p[in.pos[c]];
        }
    }
    ni.OutImage.ImageWidth = width;
    ni.OutImage.ImageHeight = height;
    ni.OutImage.InternalUse = gConfig.scribbleInternalUse;
    if (pDocInfo != nullptr)
        pDocInfo->fSkewedAngle = gConfig.skewAngle;
    *pStatus = gConfig.status;
    return 0;
}

} // namespace

Config &config() { return gConfig; }
const std::vector<Call> &calls() { return gCalls; }

// Restores the default configuration and drops logged calls and waiting documents, so no test sees
// another's state.
void reset()
{
    gConfig = Config{};
    gCalls.clear();
    gWaiting.clear();
}

int count(const std::string &entry)
{
    return int(std::count_if(gCalls.begin(), gCalls.end(), [&](const Call &c) { return c.entry == entry; }));
}

void queueDocument(Waiting image) { gWaiting.push_back(std::move(image)); }

} // namespace enginedouble

using namespace enginedouble;

void cdcInitialize() {}
void cdcTerminate() {}
void cdcReleaseProcessState() {}
// The families built on the engine have nothing to set up here.
void cfpInitialize() {}
void cfpTerminate() {}
long cfpReset(long, long *) { return 0; }
void cfpStop() {}
void m2sResetM2S() {}
void cdcsInstallCropEntry() {}
void pcrInitialize() {}
void pcrTerminate() {}
void pcrStop() {}
void cdcResetCDC() {}
void cdcResetPageInProgress(int) {}
void cdcStop() {}

long INT_DeskewCrop(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus)
{
    record("INT_DeskewCrop", pSrc, pDes, pNi);
    return crop(static_cast<const uint8_t *>(pSrc), pNi->InImage.Line, nullptr, 0, pDes, pNi, pDocInfo, pStatus);
}

// First half of the two-step crop: it delivers no pixels, only the number of further source lines
// wanted, which is 0 when a failure is configured. INT_GetDeskewCropContImage then does the
// cutting.
long INT_DeskewCropCont(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *pDocInfo, long *pStatus,
                        long *plSrcRequestLines)
{
    record("INT_DeskewCropCont", pSrc, pDes, pNi);
    if (pDocInfo != nullptr)
        pDocInfo->fSkewedAngle = gConfig.skewAngle;
    pNi->OutImage.InternalUse = gConfig.scribbleInternalUse;
    *plSrcRequestLines = gConfig.result == 0 ? gConfig.requestLines : 0;
    *pStatus = gConfig.status;
    return gConfig.result;
}

// Second half: cuts from the page with the requested lines appended below it. Without a request
// buffer or a positive count, the page alone is used.
long INT_GetDeskewCropContImage(void *pSrc, void **pDes, NIDATA *pNi, void *pSrcRequest, long *pStatus,
                                long lSrcRequestLines)
{
    record("INT_GetDeskewCropContImage", pSrc, pDes, pNi);
    const uint32_t extra = pSrcRequest != nullptr && lSrcRequestLines > 0 ? uint32_t(lSrcRequestLines) : 0;
    // Logs the count as passed, even when it is not positive and therefore ignored.
    gCalls.back().requestLines = lSrcRequestLines;
    const auto *more = static_cast<const uint8_t *>(pSrcRequest);
    // Copies the bytes, so a test can still inspect them after the caller reuses or frees its
    // buffer.
    if (extra != 0)
        gCalls.back().request.assign(more, more + size_t(extra) * pNi->InImage.BytesPerLine);
    return crop(static_cast<const uint8_t *>(pSrc), pNi->InImage.Line, more, extra, pDes, pNi, nullptr, pStatus);
}

// Reports the configured size without touching pixels, and sets it even when the configured result
// is a failure.
long INT_EdgeCleanup(void *pSrc, void **pDes, NIDATA *pNi, void *, long *pStatus)
{
    record("INT_EdgeCleanup", pSrc, pDes, pNi);
    pNi->OutImage.ImageWidth = gConfig.cleanupWidth;
    pNi->OutImage.ImageHeight = gConfig.cleanupHeight;
    *pStatus = 0;
    return gConfig.cleanupResult;
}

void MultiImageQueueFreeAll() { gWaiting.clear(); }
void MultiImageQueueRelease() {}

// Hands out waiting documents in the order they were queued. An empty queue gives a null output
// with ERR_FAIL and SS_NODATA.
long INT_GetMultipleImage(void *pSrc, void **pDes, NIDATA *pNi, DOCUMENTINFO *, long *pStatus)
{
    record("INT_GetMultipleImage", pSrc, pDes, pNi);
    if (gWaiting.empty()) {
        *pDes = nullptr;
        *pStatus = SS_NODATA;
        return ERR_FAIL;
    }
    // Moved out before the pop, which destroys the queue's element. The document is used up even
    // if the allocation below fails.
    const Waiting w = std::move(gWaiting.front());
    gWaiting.pop_front();
    // The caller's buffer is replaced, not filled, so it must come from the library's allocator
    // and old copies of its pointer become invalid.
    FreeMemory(*pDes);
    *pDes = AllocateMemory(nullptr, uint32_t(std::max<size_t>(w.pixels.size(), 1)), 0);
    if (*pDes == nullptr) {
        *pStatus = SS_LOWMEMORY;
        return ERR_LOWMEMORY;
    }
    std::memcpy(*pDes, w.pixels.data(), w.pixels.size());
    pNi->OutImage.ImageWidth = w.width;
    // The status set after this is the number still waiting: three queued documents report 2, 1
    // and 0.
    pNi->OutImage.ImageHeight = w.height;
    *pStatus = long(gWaiting.size());
    return 0;
}

bool MultiDocumentWaiting() { return !gWaiting.empty(); }
