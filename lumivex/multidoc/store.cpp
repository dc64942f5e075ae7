// The result store of the multi-document crop and the orientation hook:
// module state that the flatbed entries share, one page at a time.
#include <atomic>

#include "families/multidoc.h"
#include "frame/logger.h"
#include "lumivex/lumivex.h"

namespace {

// Not on the heap: a client that unloads the library keeps nothing of it.
std::mutex &storeMutex()
{
    static std::mutex m;
    return m;
}

MCDStore g_store; // guarded by storeMutex(), taken by the entries
std::atomic<MCDDetectAngleFunc> g_detectAngle{nullptr};

// Takes the pointer by reference so that the member itself becomes null and a repeated release
// does nothing.
template <typename T>
void freeAndClear(T *&p)
{
    if (p != nullptr)
        FreeMemory(p);
    p = nullptr;
}

// With 3 documents, indexes 0 to 2 pass; an empty store rejects every index.
bool inStore(const MCDStore &s, int index) { return index >= 0 && index < s.DocOutNumber; }

} // namespace

// Takes no lock: hold the one from MCDLockStore for as long as the reference is used.
MCDStore &MCDResultStore() { return g_store; }

// The mutex stays held until the returned object is destroyed, so a discarded result unlocks at
// once. It is not recursive: a thread must not ask twice.
std::unique_lock<std::mutex> MCDLockStore() { return std::unique_lock<std::mutex>(storeMutex()); }

int MCDGetAngle(float *destination, int index)
{
    if (destination == nullptr || !inStore(g_store, index) || g_store.MCD_pAngle == nullptr)
        return -1;
    *destination = g_store.MCD_pAngle[index];
    return 0;
}

// The image is lent, not handed over: it stays the store's and is freed by MCDReleaseStore. Each
// output may be null, and a missing array gives null or 0 with result 0.
int MCDGetOutputImage(uint8_t **image, uint64_t *width, uint64_t *height, int index)
{
    MDBG(2, "", "", "\n=>In %s <MCDGetOutputImage> \n[%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
    if (!inStore(g_store, index))
        return -1;
    if (image != nullptr)
        *image = g_store.pOutImage != nullptr ? g_store.pOutImage[index] : nullptr;
    if (width != nullptr)
        *width = g_store.pOutWidth != nullptr ? g_store.pOutWidth[index] : 0;
    if (height != nullptr)
        *height = g_store.pOutHeight != nullptr ? g_store.pOutHeight[index] : 0;
    MDBG(2, "", "", "\n<=Out %s <MCDGetOutputImage> \n[%s:%d]  \n", __func__, __FILE_NAME__, __LINE__);
    return 0;
}

// Ownership passes to the caller. The emptied slot makes the release skip this image and a second
// take return null; the count and sizes stay.
uint8_t *MCDTakeImage(MCDStore &store, int index)
{
    if (!inStore(store, index) || store.pOutImage == nullptr)
        return nullptr;
    uint8_t *image = store.pOutImage[index];
    store.pOutImage[index] = nullptr;
    return image;
}

void MCDReleaseStore(MCDStore &store)
{
    // The images go first, while their array and the count still exist.
    if (store.pOutImage != nullptr)
        for (int32_t i = 0; i < store.DocOutNumber; ++i)
            freeAndClear(store.pOutImage[i]);
    freeAndClear(store.pOutImage);
    freeAndClear(store.pOutWidth);
    freeAndClear(store.pOutHeight);
    freeAndClear(store.MCD_pAngle);
    freeAndClear(store.pInXpoint);
    freeAndClear(store.pInYpoint);
    store.DocOutNumber = 0;
    store.documentsFound = 0;
    store.nextIndex = 0;
    store.pixelMode = 0;
    store.noDocument = false;
    store.joinInDoubt = false;
}

void MCDSetDetectAngle(MCDDetectAngleFunc hook) { g_detectAngle = hook; }

// May be null. Test and call the one returned copy, since the hook can change between two reads.
MCDDetectAngleFunc MCDDetectAngle() { return g_detectAngle.load(); }
