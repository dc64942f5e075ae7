// JPGImageIds.cpp - image ids of the own codec and the records behind
// them: assignment, release, stream in, information and stream out.
//
//   LVJPGInitialize, LVJPGTerminate, jpgAssignImageId, LVJPGResetJpeg,
//   jpgGetImageRecord, LVJPGWriteJFIF, LVJPGGetJFIFInfo, LVJPGReadJFIF
#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <cstring>

#include "JPGHost.h"
#include "JPGJpegLib.h"

namespace {
const char kSource[] = "./JPGJpegLib";
constexpr int kMaxId = 64;

JPGCODEC *jpegId[kMaxId + 1];
// In-use flags: taken under the lock, released without it.
std::atomic<int> pnJpegId[kMaxId + 1];
std::atomic<int> nLibraryHasReset;
// Serialises id assignment. It lives for the whole process, so no call,
// not even one before initialisation or after termination, can meet a
// missing or destroyed mutex.
pthread_mutex_t mLVJPGLock = PTHREAD_MUTEX_INITIALIZER;

void freeRecord(JPGCODEC *record)
{
    jpgResetJpeg(record);
    jpgHostFreeInternal(record);
}

long ceilDiv(long a, long b) { return (a + b - 1) / b; }

// An encode whose last line is coded holds a finished stream.
bool streamComplete(const JPGCODEC *r) { return r && r->pJFIF && r->nLinesDone >= r->nHeight && r->nJFIFSize; }

JPGJFIFINFO infoOf(const JPGCODEC *r)
{
    auto nonNegative = [](long v) { return v < 0 ? 0 : v; };
    JPGJFIFINFO info{};
    info.bitsPerPixel = long{r->nComponents} * r->nPrecision;
    info.width = r->nWidth;
    info.height = r->nHeight;
    info.xResolution = r->nResolutionX;
    info.yResolution = r->nResolutionY;
    info.lMCUCount = (r->nMCUWidth < 1 || r->nMCUHeight < 1)
                         ? 0
                         : ceilDiv(r->nHeight, r->nMCUHeight) * ceilDiv(r->nWidth, r->nMCUWidth);
    info.lStripCount = nonNegative(r->nECSCount);
    info.lStripMCUCount = nonNegative(r->nDRI);
    info.lMCUWidth = nonNegative(r->nMCUWidth);
    info.lMCUHeight = nonNegative(r->nMCUHeight);
    return info;
}
} // namespace

// The assignment lock is static: there is nothing to create or destroy.
void LVJPGInitialize() {}

void LVJPGTerminate() {}

JPGCODEC *jpgGetImageRecord(int id) { return (id >= 1 && id <= kMaxId) ? jpegId[id] : nullptr; }

int LVJPGResetJpeg(int *pnJPGImageId)
{
    if (!pnJPGImageId) {
        JPG_LOG(kJpgLogError, kSource, "Message: null image Id pointer.\n");
        return jpgcode::kMsgSuccess;
    }
    const int id = *pnJPGImageId;
    JPG_LOG(kJpgLogDetail, kSource, "In: pnJPGImageId[0]=%d\n", id);
    // Only a held id (or -1, all of them) names a slot; an id variable that
    // holds no image touches nothing, so threads starting new images side by
    // side never write the same slot.
    const bool all = id == -1;
    const int first = all ? 1 : id;
    const int last = all ? kMaxId : id;
    for (int i = std::max(first, 1); i <= std::min(last, kMaxId); ++i) {
        if (nLibraryHasReset && jpegId[i])
            freeRecord(jpegId[i]);
        jpegId[i] = nullptr;
        pnJpegId[i].store(0, std::memory_order_release);
    }
    *pnJPGImageId = 0;
    nLibraryHasReset = 1;
    return jpgcode::kMsgSuccess;
}

/*!
 *  jpgAssignImageId()
 *    Input:  pnJPGImageId  id variable; the id it holds is released first
 *    Return: 1 with the lowest free id stored; -8 when all 64 stay taken
 *            for 1000 rounds; -2 for a null pointer
 */
int jpgAssignImageId(int *pnJPGImageId)
{
    if (!pnJPGImageId) {
        JPG_LOG(kJpgLogError, kSource, "Error!!MSGOut: %d\n", jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    LVJPGResetJpeg(pnJPGImageId);
    pthread_mutex_lock(&mLVJPGLock);
    int result = jpgcode::kMsgBusy;
    for (int round = 0; round < 1000 && result != jpgcode::kMsgSuccess; ++round) {
        for (int i = 1; i <= kMaxId; ++i) {
            if (pnJpegId[i].load(std::memory_order_acquire) != 0)
                continue;
            pnJpegId[i].store(1, std::memory_order_relaxed);
            if (jpegId[i]) {
                freeRecord(jpegId[i]);
                jpegId[i] = nullptr;
            }
            *pnJPGImageId = i;
            result = jpgcode::kMsgSuccess;
            break;
        }
    }
    pthread_mutex_unlock(&mLVJPGLock);
    if (result != jpgcode::kMsgSuccess)
        JPG_LOG(kJpgLogError, kSource, "Error!!Busy...MSGOut: %d\n", result);
    return result;
}

int LVJPGWriteJFIF(int *pnJPGImageId, const uint8_t *pJFIF, unsigned long ulJFIFSize, int nDoReadInfoOnly,
                   JPGJFIFINFO *info)
{
    JPG_LOG(kJpgLogEntry, kSource, "In: pnJPGImageId=%p\n", static_cast<void *>(pnJPGImageId));
    int result = jpgcode::kMsgSuccess;
    const int id = pnJPGImageId ? *pnJPGImageId : 0;
    JPGCODEC *record = nullptr;
    const bool infoOnly = nDoReadInfoOnly != 0 && nDoReadInfoOnly != kJpgDecodeInPlace;
    if (!infoOnly && !pnJPGImageId) {
        LVJPGResetJpeg(pnJPGImageId);
        return jpgcode::kMsgWrongParameters;
    }
    if (!pJFIF || ulJFIFSize == 0) {
        result = jpgcode::kMsgWrongParameters;
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id, result);
    } else if (!(record = static_cast<JPGCODEC *>(jpgHostAllocateInternal(sizeof(JPGCODEC), true)))) {
        result = jpgcode::kMsgNoMemory;
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d, Allocate size: %d\n", id, result,
                static_cast<int>(sizeof(JPGCODEC)));
    } else {
        jpgResetJpeg(record);
        const JpgStreamUse use = nDoReadInfoOnly == kJpgDecodeInPlace ? JpgStreamUse::InPlace
                                 : nDoReadInfoOnly                    ? JpgStreamUse::HeaderOnly
                                                                      : JpgStreamUse::Copy;
        result = jpgReadJFIFInfo(record, pJFIF, ulJFIFSize, use);
    }
    if (result >= 1 && info)
        *info = infoOf(record);
    if (result >= 1 && !infoOnly) {
        result = jpgAssignImageId(pnJPGImageId);
        if (result >= 1) {
            record->pECSNow = record->pECSFirst;
            jpegId[*pnJPGImageId] = record;
            record = nullptr;
        }
    }
    if (record)
        freeRecord(record);
    if (result < 1 && !infoOnly)
        LVJPGResetJpeg(pnJPGImageId);
    JPG_LOG(kJpgLogEntry, kSource, "MSGOut: %d\n", result);
    return result;
}

int LVJPGGetJFIFInfo(int *pnJPGImageId, JPGJFIFINFO *info)
{
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    const int id = *pnJPGImageId;
    if (id < 1 || id > kMaxId) {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id, jpgcode::kMsgWrongSequence);
        return jpgcode::kMsgWrongSequence;
    }
    if (!info || !jpegId[id]) {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id, jpgcode::kMsgWrongParameters);
        return jpgcode::kMsgWrongParameters;
    }
    *info = infoOf(jpegId[id]);
    JPG_LOG(kJpgLogEntry, kSource, "Out: *width=%ld, *height=%ld\n", info->width, info->height);
    return jpgcode::kMsgSuccess;
}

int LVJPGReadJFIF(int *pnJPGImageId, uint8_t *pJFIF, unsigned long ulJFIFSize)
{
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    const int id = *pnJPGImageId;
    const JPGCODEC *record = jpgGetImageRecord(id);
    int result = jpgcode::kMsgSuccess;
    if (!streamComplete(record))
        result = jpgcode::kMsgWrongSequence;
    else if (!pJFIF || ulJFIFSize < record->nJFIFSize)
        result = jpgcode::kMsgWrongParameters;
    else
        std::memcpy(pJFIF, record->pJFIF, record->nJFIFSize);
    if (result < 1)
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id, result);
    LVJPGResetJpeg(pnJPGImageId);
    return result;
}

int LVJPGTakeJFIF(int *pnJPGImageId, uint8_t **ppJFIF, unsigned long *pulJFIFSize, unsigned long ulCapacity)
{
    if (!pnJPGImageId)
        return jpgcode::kMsgWrongParameters;
    const int id = *pnJPGImageId;
    JPGCODEC *record = jpgGetImageRecord(id);
    int result = jpgcode::kMsgSuccess;
    if (!streamComplete(record)) {
        result = jpgcode::kMsgWrongSequence;
    } else if (!ppJFIF || !pulJFIFSize) {
        result = jpgcode::kMsgWrongParameters;
    } else if (ulCapacity > record->nJFIFCapacity) {
        // Growth moves or extends the block; the bytes beyond the stream
        // stay untouched, so unused room costs no memory.
        auto *grown = static_cast<uint8_t *>(jpgHostGrow(record->pJFIF, ulCapacity));
        if (grown) {
            record->pJFIF = grown;
            record->nJFIFCapacity = static_cast<uint32_t>(ulCapacity);
        } else {
            result = jpgcode::kMsgNoMemory;
        }
    }
    if (result >= 1) {
        *ppJFIF = record->pJFIF;
        *pulJFIFSize = record->nJFIFSize;
        record->pJFIF = nullptr;
    } else {
        JPG_LOG(kJpgLogError, kSource, "Error!!ID=%d, MSGOut: %d\n", id, result);
    }
    LVJPGResetJpeg(pnJPGImageId);
    return result;
}

// Stores a record under an id the caller has just taken (encoder set-up).
void jpgSetImageRecord(int id, JPGCODEC *record)
{
    if (id >= 1 && id <= kMaxId)
        jpegId[id] = record;
}
