// JPGJpeg.cpp: per-id libjpeg tables, module lock, running flags, reset and
// id assignment shared by the libjpeg path and the own codec.
#include "module/JPGJpeg.h"

#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdlib>
#include <cstring>

#include "JPGHost.h"
#include "dispatch/JPGOwnCodec.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSrc = "JPGJpeg";

// The image id is the index, so entry 0 stays unused. jpgSlot hands out references without a range
// check, so a caller must pass an id within 0..64.
std::array<JpgLibJpegSlot, kJpgIdCount> gSlots{};
// Read and set by every reset, from any thread.
std::atomic<int32_t> nljLibraryHasReset{0};

pthread_mutex_t mJPGLibLock;
// Tells whether mJPGLibLock is initialised. While it is 0, jpgLock and jpgUnlock do nothing, so
// code running before jpgInitialize does not touch an uninitialised mutex.
int32_t nJPGLibLock = 0;

// Written and read without a lock; nobody waits on them.
std::atomic<int32_t> nJPGDecoderIsRunning{0};
std::atomic<int32_t> nJPGEncoderIsRunning{0};
std::atomic<int32_t> nJPGCropIsRunning{0};

// Ends whatever the slot holds and leaves it all zero. The libjpeg object goes first, because
// destroying it reads the structs that are zeroed afterwards. Until the first jpgReset has
// completed, nothing is destroyed or freed and the slot is only blanked.
void clearSlot(int id)
{
    JpgLibJpegSlot &s = gSlots[id];
    s.lljMsgCode = 0;
    s.lljStatusCode = 0;
    std::memset(s.strljLastErrorMsg, 0, sizeof(s.strljLastErrorMsg));
    if (nljLibraryHasReset == 1 && jpgLVIsLibJPEGLoaded()) {
        // The error exit must find a resume point even here: a destroy cannot
        // fail in libjpeg, but a guard keeps a misbehaving library contained.
        if (s.nljCoderType == kCoderCompress)
            jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_destroy_compress(&s.ljJCS); });
        else if (s.nljCoderType == kCoderDecompress)
            jpgLibJPEGGuard(s.ljJDSErr, [&] { LibJPEG_jpeg_destroy_decompress(&s.ljJDS); });
    }
    std::memset(&s.ljJCS, 0, sizeof(s.ljJCS));
    std::memset(&s.ljJDS, 0, sizeof(s.ljJDS));
    std::memset(&s.ljJCSErr, 0, sizeof(s.ljJCSErr));
    std::memset(&s.ljJDSErr, 0, sizeof(s.ljJDSErr));
    s.lljChannelSeq = 0;
    s.lljImagePosY = 0;
    if (nljLibraryHasReset == 1) {
        // libjpeg's memory destination may have swapped in a buffer of its own
        // (system malloc); the module's first buffer is still ours.
        if (s.pbyljBuffer != nullptr && s.pbyljBuffer != s.pbyljOwnBuffer)
            std::free(s.pbyljBuffer);
        // When libjpeg never replaced the buffer, pbyljBuffer equals pbyljOwnBuffer and is
        // released here, once. When it did, both blocks go, each to its own allocator.
        if (s.pbyljOwnBuffer != nullptr)
            jpgHostFreeInternal(s.pbyljOwnBuffer);
        if (s.pbyljRow != nullptr)
            jpgHostFreeInternal(s.pbyljRow);
    }
    // Nulling the pointers and the coder type makes a second reset of the same id harmless: it
    // finds nothing to destroy or free.
    s.pbyljRow = nullptr;
    s.nljCoderType = kCoderNone;
    s.pbyljBuffer = nullptr;
    s.pbyljOwnBuffer = nullptr;
    s.ulljBufferSize = 0;
}

} // namespace

JpgLibJpegSlot &jpgSlot(int id) { return gSlots[static_cast<size_t>(id)]; }

void jpgInitialize()
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    LVJPGInitialize();
    // The flag makes a repeated call keep the existing mutex instead of initialising it again.
    if (nJPGLibLock == 0) {
        pthread_mutex_init(&mJPGLibLock, nullptr);
        nJPGLibLock = 1;
    }
    JPG_LOG(kJpgLogEntry, kSrc, "Out");
}

void jpgTerminate()
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    if (nJPGLibLock != 0) {
        pthread_mutex_destroy(&mJPGLibLock);
        nJPGLibLock = 0;
    }
    LVJPGTerminate();
    JPG_LOG(kJpgLogEntry, kSrc, "Out");
}

// A non-zero noLock skips the mutex. The matching jpgUnlock must get the same value, or the lock
// stays held or is released without being taken.
void jpgLock(int32_t noLock)
{
    if (noLock == 0 && nJPGLibLock != 0)
        pthread_mutex_lock(&mJPGLibLock);
}

void jpgUnlock(int32_t noLock)
{
    if (noLock == 0 && nJPGLibLock != 0)
        pthread_mutex_unlock(&mJPGLibLock);
}

void jpgDecoderRun() { nJPGDecoderIsRunning = 1; }
void jpgEncoderRun() { nJPGEncoderIsRunning = 1; }
void jpgCropRun() { nJPGCropIsRunning = 1; }
void jpgDecoderStop() { nJPGDecoderIsRunning = 0; }
void jpgEncoderStop() { nJPGEncoderIsRunning = 0; }
void jpgCropStop() { nJPGCropIsRunning = 0; }
int jpgDecoderIsRunning() { return nJPGDecoderIsRunning; }
int jpgEncoderIsRunning() { return nJPGEncoderIsRunning; }
int jpgCropIsRunning() { return nJPGCropIsRunning; }

void jpgReset(uint8_t *pbyImageId, int64_t lResetAll)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    if (lResetAll == 0 && pbyImageId == nullptr) {
        JPG_LOG(kJpgLogEntry, kSrc, "Out");
        return;
    }
    int id = 0;
    if (pbyImageId != nullptr) {
        id = pbyImageId[0];
        JPG_LOG(kJpgLogEntry, kSrc, "In: pbyImageId[0]=%d", id);
    }
    if (lResetAll != 0)
        JPG_LOG(kJpgLogError, kSrc, "LIBJPEG_VERSION=%d", kLibJpegVersion);
    // With byte 5 and lResetAll 0 only slot 5 is cleared. An id of 0 or above 64 matches no slot
    // here, yet is still passed to the own codec below.
    for (int i = 1; i <= kJpgMaxId; ++i)
        if (lResetAll != 0 || i == id)
            clearSlot(i);
    // Raised only after the loop, so the first reset of the process blanks the slots and later
    // ones really release them.
    nljLibraryHasReset = 1;
    // The own codec takes -1 for all ids, otherwise the single id.
    int ownId = lResetAll != 0 ? -1 : id;
    LVJPGResetJpeg(&ownId);
    if (pbyImageId != nullptr) {
        pbyImageId[0] = 0;
        JPG_LOG(kJpgLogEntry, kSrc, "Out: pbyImageId[0]=%d", 0);
    }
    JPG_LOG(kJpgLogEntry, kSrc, "Out");
}

int64_t jpgAssign(uint8_t *pbyImageId, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    if (pbyImageId == nullptr) {
        int64_t result = jpgGetLVMessage(jpgcode::kMsgWrongParameters, pStatus);
        JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d", jpgcode::kMsgWrongParameters);
        return result;
    }
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyImageId[0]=%d", pbyImageId[0]);
    // Ending the old image comes before asking for a new id and also zeroes the byte. If no id is
    // free, the caller is left with 0, not with the id of an ended image.
    jpgReset(pbyImageId, 0);
    int newId = 0;
    int msg = jpgAssignImageId(&newId);
    // A local status lets the value be logged even when pStatus is null.
    int64_t status = 0;
    int64_t result = jpgGetLVMessage(msg, &status);
    if (result >= 0)
        pbyImageId[0] = static_cast<uint8_t>(newId);
    JPG_LOG(kJpgLogEntry, kSrc, "Out: pbyImageId[0]=%d", pbyImageId[0]);
    if (pStatus != nullptr)
        *pStatus = status;
    JPG_LOG(kJpgLogEntry, kSrc, "Out: *pStatus=%d", static_cast<int>(status));
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(result));
    return result;
}

namespace {

struct MessageMapping {
    int32_t msg;
    int64_t result;
    int64_t status;
};

// Searched from the top by jpgGetLVMessage. Damaged data is the one row that pairs success with a
// non-zero status, so callers must look at both values.
constexpr std::array<MessageMapping, 8> kMessageTable{{
    {jpgcode::kMsgWrongParameters, ERR_BADVALUE, SS_ILLEGALDATA},
    {-3, ERR_EXCEPTION, SS_PROCESSFAILED},
    {jpgcode::kMsgUnsupported, ERR_NOTSUPPORT, SS_ILLEGALDATA},
    {jpgcode::kMsgWrongSequence, ERR_FAIL, SS_PROCESSFAILED},
    {jpgcode::kMsgNoMemory, ERR_LOWMEMORY, SS_LOWMEMORY},
    {-10, ERR_BADVALUE, SS_NULLPARAMETER},
    {jpgcode::kMsgDamagedData, LV_OK, SS_ILLEGALDATA},
    {jpgcode::kMsgDamagedHeader, ERR_FAIL, SS_ILLEGALDATA},
}};

} // namespace

int64_t jpgGetLVMessage(int32_t nMsg, int64_t *pStatus)
{
    int64_t result = LV_OK;
    int64_t status = 0;
    // Zero and positive messages are success with status 0. A negative one missing from the table
    // becomes ERR_UNKNOWN with SS_ILLEGALDATA.
    if (nMsg < 0) {
        result = ERR_UNKNOWN;
        status = SS_ILLEGALDATA;
        for (const MessageMapping &m : kMessageTable)
            if (m.msg == nMsg) {
                result = m.result;
                status = m.status;
                break;
            }
    }
    if (pStatus != nullptr)
        *pStatus = status;
    return result;
}

int jpgDoRunIntelJpeg() { return 0; }
