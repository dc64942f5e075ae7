// JPGCropIds.cpp: the crop id table, its assignment and release, and the
// node list of each id.
#include "JPGCropIds.h"

#include <array>
#include <atomic>
#include <cstring>
#include <mutex>

#include "JPGHost.h"
#include "dispatch/JPGDispatch.h"
#include "frame/large_pages.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

// Hands out page ids, keeps one record for each and frees what a record owns when its id is reset.
// Assignment scans the busy flags under the module mutex, while a reset clears the flag without it
// as its last step. Each record heads a linked list of image nodes, which own their buffers and
// can be inserted and resized here. One work area outlives its page in a slot with its own mutex,
// so that the next page can take it instead of allocating.
constexpr const char *kSrc = "JPGLVJpegCrop";
// Bounds the wait for a free id. The passes run while the module mutex is held, which still lets a
// page finish, because its flag is cleared without that mutex.
constexpr int kAssignPasses = 1000;
constexpr uint32_t kLogNode = 0x80000006u;
constexpr uint32_t kLogReset = 0x80000007u;

// One record more than there are ids, so an id is used directly as the index.
std::array<JPGCROP, kJpgCropMaxId + 1> jpgCrop{};
// Busy flags: taken under the module mutex, released without it by the
// thread that owns the page, so each flag is an atomic word.
std::array<std::atomic<int32_t>, kJpgCropMaxId + 1> pnLVJpegId{};

// The work area kept from the last page (see jpgCropKeepWorkArea).
struct KeptArea {
    std::mutex lock;
    uint8_t *area = nullptr;
    uint64_t bytes = 0;
};
KeptArea g_kept;

void freeKeptArea()
{
    std::lock_guard<std::mutex> guard(g_kept.lock);
    jpgHostFreeInternal(g_kept.area);
    g_kept.area = nullptr;
    g_kept.bytes = 0;
}

// A node owns both buffers, so whatever is stored in these pointers must come from the internal
// host allocator.
void freeNode(JPGIMAGE *node)
{
    jpgHostFreeInternal(node->pMemory);
    jpgHostFreeInternal(node->pSignature);
    jpgHostFreeInternal(node);
}

void resetRecord(int id)
{
    JPGCROP &r = jpgCrop[id];
    for (JPGIMAGE *node = r.pFirst; node != nullptr;) {
        // The link is read first because the node is gone after freeNode.
        JPGIMAGE *next = node->pNext;
        freeNode(node);
        node = next;
    }
    // Ownership of the work area passes to the kept slot here; the record must not use it again,
    // and the assignment below drops its pointer.
    jpgCropKeepWorkArea(r.pTailMemory, static_cast<uint64_t>(r.nTailCapacity));
    jpgRowEncoderRelease(&r.nTailCoderId);
    r = JPGCROP{};
    // The flag goes last: once it reads 0, another thread may claim the id and start on this
    // record.
    pnLVJpegId[id] = 0;
}

void setStatus(int64_t *pStatus, int64_t status)
{
    if (pStatus != nullptr)
        *pStatus = status;
}

} // namespace

JPGCROP *jpgCropRecord(int id) { return id >= 1 && id <= kJpgCropMaxId ? &jpgCrop[id] : nullptr; }

int64_t jpgLVAssignedImageId(uint8_t *pbyJPGImageId, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyJPGImageId, Address=%p, Value=%d", static_cast<void *>(pbyJPGImageId),
            pbyJPGImageId != nullptr ? *pbyJPGImageId : 0);
    if (pbyJPGImageId == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal pointer=%p", static_cast<void *>(pbyJPGImageId));
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_ILLEGALINPUTBUFFER;
    }
    // Gives back the page the variable still names, so the byte must hold 0 or an id of the
    // caller's own when it comes in. Any other valid id would release somebody else's page.
    jpgLVReset(pbyJPGImageId, 0);
    int64_t result = ERR_UNKNOWN;
    jpgLock(0);
    for (int pass = 0; pass < kAssignPasses && result != LV_OK; ++pass)
        for (int id = 1; id <= kJpgCropMaxId; ++id)
            if (pnLVJpegId[id] == 0) {
                // Must come before the flag is set, since resetRecord itself writes 0 to it.
                resetRecord(id);
                pnLVJpegId[id] = 1;
                *pbyJPGImageId = static_cast<uint8_t>(id);
                // The break leaves just the scan of ids; it is this result that ends the outer
                // passes.
                result = LV_OK;
                break;
            }
    jpgUnlock(0);
    if (result != LV_OK)
        JPG_LOG(kJpgLogError, kSrc, "Error!!Busy...");
    setStatus(pStatus, result == LV_OK ? SS_OK : SS_PROCESSFAILED);
    JPG_LOG(kJpgLogEntry, kSrc, "Out: pbyJPGImageId[0]=%d", *pbyJPGImageId);
    return result;
}

// The caller owns the returned area, whose contents are not cleared. It may be larger than asked
// for, but the caller isn't told by how much.
uint8_t *jpgCropTakeWorkArea(uint64_t bytes)
{
    {
        std::lock_guard<std::mutex> guard(g_kept.lock);
        // A kept area that is too small stays in its slot, and a new one is allocated beside it.
        if (g_kept.area != nullptr && g_kept.bytes >= bytes) {
            uint8_t *area = g_kept.area;
            // Emptying the slot under the lock ensures that two threads can't take the same area.
            g_kept.area = nullptr;
            g_kept.bytes = 0;
            return area;
        }
    }
    auto *area = static_cast<uint8_t *>(jpgHostAllocateInternal(bytes, false));
    // libjpeg's compact strips wait in it: megabytes written whole.
    lv::AdviseLargePages(area, bytes);
    return area;
}

void jpgCropKeepWorkArea(uint8_t *area, uint64_t bytes)
{
    if (area == nullptr)
        return;
    uint8_t *dropped = area;
    {
        std::lock_guard<std::mutex> guard(g_kept.lock);
        // The larger area stays: with 4 MB kept, an offer of 6 MB replaces it and the old one is
        // freed, while an offer of 2 MB is itself freed. At equal size the new one wins.
        if (bytes >= g_kept.bytes) {
            dropped = g_kept.area;
            g_kept.area = area;
            g_kept.bytes = bytes;
        }
    }
    // Runs after the guard has gone, so other threads don't wait on the slot during the free.
    jpgHostFreeInternal(dropped);
}

void jpgLVReset(uint8_t *pbyJPGImageId, long lResetAll)
{
    JPG_LOG(kLogReset, kSrc, "In: pbyJPGImageId, Address=%p, Value=%d", static_cast<void *>(pbyJPGImageId),
            pbyJPGImageId != nullptr ? *pbyJPGImageId : 0);
    if (lResetAll != 0) {
        // Resets records whether busy or not, so no page may be running on another thread.
        for (int id = 0; id <= kJpgCropMaxId; ++id)
            resetRecord(id);
        // Has to follow the loop, because each reset may put its work area into the slot.
        freeKeptArea();
    } else if (pbyJPGImageId != nullptr && *pbyJPGImageId <= kJpgCropMaxId) {
        // A byte of 0 names no page: record 0 is nobody's, and pages on other
        // threads assign ids from 0 at the same time.
        if (*pbyJPGImageId != 0)
            resetRecord(*pbyJPGImageId);
    } else {
        // With no pointer, or an id above the maximum, nothing is released and the byte keeps its
        // value.
        return;
    }
    if (pbyJPGImageId != nullptr)
        *pbyJPGImageId = 0;
    JPG_LOG(kLogReset, kSrc, "Out: pbyJPGImageId, Address=%p, Value=%d", static_cast<void *>(pbyJPGImageId), 0);
}

JPGIMAGE *jpgLVCreateImage(uint8_t byJPGImageId, int64_t nImageSize, JPGIMAGE *pImage)
{
    JPG_LOG(kLogNode, kSrc, "In: byJPGImageId=%d, nImageSize=%ld", byJPGImageId, static_cast<long>(nImageSize));
    // The upper bound keeps size plus slack within the 32-bit size field.
    if (nImageSize < 1 || byJPGImageId > kJpgCropMaxId || nImageSize > INT32_MAX - kJpgNodeSlack)
        return nullptr;
    auto *node = static_cast<JPGIMAGE *>(jpgHostAllocateInternal(sizeof(JPGIMAGE), true));
    if (node == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Jpeg low memory. Size = %d.", static_cast<int>(sizeof(JPGIMAGE)));
        return nullptr;
    }
    *node = JPGIMAGE{};
    node->pMemory =
        static_cast<uint8_t *>(jpgHostAllocateInternal(static_cast<uint64_t>(nImageSize + kJpgNodeSlack), false));
    if (node->pMemory == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Low memory. Size = %d.", static_cast<int>(nImageSize + kJpgNodeSlack));
        // The node isn't linked yet, so freeing it leaves the list as it was.
        jpgHostFreeInternal(node);
        return nullptr;
    }
    // Records the size asked for; the slack behind it isn't counted.
    node->nMemorySize = static_cast<int32_t>(nImageSize);
    JPGCROP &r = jpgCrop[byJPGImageId];
    // Walks the links rather than the nodes, so an empty list and the head need no special case.
    // In a list A, B, passing B gives A, new, B; null or a node not in the list appends at the
    // end.
    JPGIMAGE **link = &r.pFirst;
    while (*link != nullptr && *link != pImage)
        link = &(*link)->pNext;
    node->pNext = *link;
    *link = node;
    return node;
}

int jpgLVDoJpegResize(JPGIMAGE *pImage, int64_t nAddSize)
{
    if (pImage == nullptr || nAddSize < 0) {
        JPG_LOG(kJpgLogError, kSrc, "Wrong parameters or input.");
        return 0;
    }
    if (pImage->nMemorySize < pImage->nImageSize) {
        JPG_LOG(kJpgLogError, kSrc, "Wrong size. nImageSize=%d, nMemorySize=%d", pImage->nImageSize,
                pImage->nMemorySize);
        return 0;
    }
    const int64_t used = pImage->nImageSize;
    const int64_t room = int64_t{pImage->nMemorySize} - used;
    // With 900 of 1000 bytes used, adding 50 fits the room of 100 and returns at once, while
    // adding 300 needs a buffer of 1200. Adding 0 skips the early return and trims the buffer to
    // the 900 in use.
    const int64_t needed = room < nAddSize ? used + nAddSize : used;
    if (nAddSize != 0 && needed <= pImage->nMemorySize)
        return 1;
    if (needed > INT32_MAX - kJpgNodeSlack) {
        JPG_LOG(kJpgLogError, kSrc, "Wrong size. nImageSize=%ld, nMemorySize=%d", static_cast<long>(needed),
                pImage->nMemorySize);
        return 0;
    }
    // The new buffer is obtained before the old one is freed, so a failure leaves the node usable.
    auto *memory =
        static_cast<uint8_t *>(jpgHostAllocateInternal(static_cast<uint64_t>(needed + kJpgNodeSlack), false));
    if (memory == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Memory allocated failed, use the original buffer.");
        return 0;
    }
    if (used > 0)
        std::memcpy(memory, pImage->pMemory, static_cast<size_t>(used));
    jpgHostFreeInternal(pImage->pMemory);
    // Pointers into the old buffer are invalid from here on; callers have to fetch pMemory again.
    pImage->pMemory = memory;
    pImage->nMemorySize = static_cast<int32_t>(needed);
    return 1;
}
