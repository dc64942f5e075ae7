// JPGLibJpegCodec.cpp: strip decoder and strip encoder on the bound libjpeg.
#include "libjpeg/JPGLibJpegCodec.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "JPGHost.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {
// Decodes and encodes JPEG images strip by strip through libjpeg functions bound at run time. A
// caller's id byte selects a slot that holds the libjpeg object, its buffers, the channel sequence
// and the line counter between calls. An initialise call claims and fills the slot, strip calls
// move rows and advance the counter, and a finish call delivers or keeps the buffer and resets the
// slot. Each libjpeg call runs under jpgLibJPEGGuard and is followed by checkRecords, which sorts
// what the error hooks recorded into stop or go on. Failures of the initialise, strip and finish
// calls end the image through endWith.
constexpr const char *kSrc = "JPGJpeg";
} // namespace

namespace {

constexpr uint64_t kStreamHeadroom = 4194304; // 4 MiB beyond a stream
constexpr uint64_t kMinEncoderBuffer = 4000000;
constexpr uint8_t kUndeliveredFill = 0x80;

// Capacity of each decode's stream copy (a kept buffer may be larger than
// its stream), handed back with the buffer when the decode finishes.
std::array<uint64_t, kJpgLibJpegMaxId + 1> gStreamCapacity{};

// Byte offsets of R, G, B (and the pad, -1 none) in a pixel of a sequence.
struct ChannelLayout {
    int bytes;
    int r, g, b, pad;
};
// Indexed by the channel sequence 0 to 5: gray, RGB, RGB plus pad, BGR, BGR plus pad, pad plus
// RGB. For sequence 5 a pixel is 4 bytes with the pad at offset 0 and red at offset 1. Sequences 0
// and 1 match libjpeg's own row format, so the strip calls rearrange only from 2 upward; a new
// entry or another order must keep that split.
constexpr std::array<ChannelLayout, 6> kLayouts{{
    {1, 0, 0, 0, -1},
    {3, 0, 1, 2, -1},
    {4, 0, 1, 2, 3},
    {3, 2, 1, 0, -1},
    {4, 2, 1, 0, 3},
    {4, 1, 2, 3, 0},
}};

// Ends the image of the id byte and reports a failure.
int64_t endWith(uint8_t *pbyId, int64_t result, int64_t status, int64_t *pStatus)
{
    // A null id address is accepted, so that the argument checks can report a bad pbyId through
    // this same exit.
    if (pbyId != nullptr)
        jpgReset(pbyId, 0);
    // The status is a separate value from the result, and callers may pass null when they do not
    // want it.
    if (pStatus != nullptr)
        *pStatus = status;
    JPG_LOG(kJpgLogEntry, kSrc, "Out: pbyId[0]=%d", 0);
    JPG_LOG(kJpgLogEntry, kSrc, "Out: lOut=%d, lStatus=%d", static_cast<int>(result), static_cast<int>(status));
    return result;
}

// Counterpart of endWith for calls that worked: the image is not reset, so it stays open for the
// next strip. The status may still be nonzero, which is how a warning reaches the caller beside
// LV_OK.
int64_t succeed(uint8_t *pbyId, int64_t status, int64_t *pStatus)
{
    if (pStatus != nullptr)
        *pStatus = status;
    JPG_LOG(kJpgLogEntry, kSrc, "Out: pbyId[0]=%d", pbyId != nullptr ? pbyId[0] : 0);
    JPG_LOG(kJpgLogEntry, kSrc, "Out: lOut=%d, lStatus=%d", 0, static_cast<int>(status));
    return LV_OK;
}

// The check made after every libjpeg call. Returns true when the image
// must end (result and status set); a status-only record is taken as a
// warning and the work goes on.
bool checkRecords(int id, bool returned, int64_t *result, int64_t *status)
{
    // The slot's two codes are where a libjpeg call leaves its outcome. Three cases follow: a
    // recorded result ends the image, a recorded status alone is a warning, and a call that did
    // not return ends the image even with nothing recorded.
    JpgLibJpegSlot &s = jpgSlot(id);
    if (s.lljMsgCode != 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", id);
        *result = s.lljMsgCode;
        *status = s.lljStatusCode;
        // Both codes are cleared once taken, otherwise the check after the next libjpeg call would
        // report the same event again.
        s.lljMsgCode = 0;
        s.lljStatusCode = 0;
        return true;
    }
    if (s.lljStatusCode != 0) {
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Illegal image Id: byId=%d", id);
        *status = s.lljStatusCode;
        s.lljStatusCode = 0;
    }
    if (!returned) {
        // The error exit left the call without a result of its own: the
        // object cannot be used further.
        *result = ERR_FAIL;
        // A status taken from the record just above is more specific than the general one, so it
        // is kept when there is one.
        if (*status == 0)
            *status = SS_PROCESSFAILED;
        return true;
    }
    return false;
}

// Outputs of a started decode (shared by the initialise and the info call).
int64_t fillDecodeInfo(int id, int64_t *plBitsPerPixel, int64_t *plWidth, int64_t *plHeight, int64_t *plResolutionX,
                       int64_t *plResolutionY, int64_t *status)
{
    JPG_LOG(kJpgLogDetail, kSrc, "Output information: Id=%d", id);
    const JpgLibJpegSlot &s = jpgSlot(id);
    // The depth comes from the sequence finally chosen, not from libjpeg's output: sequence 4 has
    // 4 bytes a pixel and reports 32 bits, although libjpeg delivers 3 bytes a pixel for it.
    const int64_t bits = static_cast<int64_t>(kLayouts[static_cast<size_t>(s.lljChannelSeq)].bytes) * 8;
    if (bits != 8 && bits != 24 && bits != 32) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: plBitsPerPixel[0]=%d", static_cast<int>(bits));
        *status = SS_MODEUNSUPPORTED;
        return ERR_NOTSUPPORT;
    }
    if (plBitsPerPixel != nullptr)
        *plBitsPerPixel = bits;
    if (plWidth != nullptr) {
        *plWidth = s.ljJDS.output_width;
        // The size check runs on the value just written, so a caller that gets ERR_NOTSUPPORT here
        // may find its width already overwritten.
        if (*plWidth < 1) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: plWidth[0]=%d", static_cast<int>(*plWidth));
            *status = SS_MODEUNSUPPORTED;
            return ERR_NOTSUPPORT;
        }
    }
    if (plHeight != nullptr) {
        *plHeight = s.ljJDS.output_height;
        if (*plHeight < 1) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: plHeight[0]=%d", static_cast<int>(*plHeight));
            *status = SS_MODEUNSUPPORTED;
            return ERR_NOTSUPPORT;
        }
    }
    // Both pointers are needed for either resolution to be written. With density unit 0 the stream
    // gives only an aspect ratio, and the caller's values stay as they were.
    if (plResolutionX != nullptr && plResolutionY != nullptr) {
        // Unit 1 is dots per inch and is passed on. Unit 2 is dots per centimetre and is converted
        // with rounding: 118 * 2.54 + 0.5 = 300.22, which is cut to 300.
        if (s.ljJDS.density_unit == 1) {
            *plResolutionX = s.ljJDS.X_density;
            *plResolutionY = s.ljJDS.Y_density;
        } else if (s.ljJDS.density_unit == 2) {
            *plResolutionX = static_cast<int64_t>(s.ljJDS.X_density * 2.54 + 0.5);
            *plResolutionY = static_cast<int64_t>(s.ljJDS.Y_density * 2.54 + 0.5);
        }
    }
    return LV_OK;
}

// Precondition of the calls that reach libjpeg: they go through the LibJPEG_ pointers, which can
// be used only while a library is bound.
bool libraryBound()
{
    if (jpgLVIsLibJPEGLoaded() != 0)
        return true;
    JPG_LOG(kJpgLogError, kSrc, "Error!!LibJPEG isn't loaded.");
    return false;
}

// The checks both strip calls begin with: a bound library, a buffer and a
// row size, and an id whose slot holds the coder the call needs (an id
// opened by the other codec has no such object, and reading or writing it
// here would move nothing). Answers the id, or 0 when the call has been
// ended with the result in *ended.
int stripCallId(uint8_t *pbyId, const void *buffer, int64_t lLinesNum, int64_t lBytesPerLine, int32_t coder,
                int64_t *pStatus, int64_t *ended)
{
    if (!libraryBound()) {
        *ended = endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
        return 0;
    }
    if (lBytesPerLine <= 0 || buffer == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: pbyBuffer=%p, lLinesNum=%d, lBytesPerLine=%d", buffer,
                static_cast<int>(lLinesNum), static_cast<int>(lBytesPerLine));
        *ended = endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
        return 0;
    }
    if (pbyId == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id address: pbyId=%p", static_cast<void *>(pbyId));
        *ended = endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
        return 0;
    }
    const int id = pbyId[0];
    // The id is range checked before it indexes a slot. Comparing the coder type stops a decoder
    // id from being used for writing and an encoder id from being used for reading; it also
    // refuses an id whose slot has not been claimed.
    if (id == 0 || id > kJpgLibJpegMaxId || jpgSlot(id).nljCoderType != coder) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong calling sequence. byId=%d", id);
        *ended = endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
        return 0;
    }
    JPG_LOG(kJpgLogDetail, kSrc, "Set variables: Id=%d", id);
    return id;
}

// Takes a new id for the caller's image (ending the one it held) and
// claims its slot for one coder. Answers the id, or 0 when the call has
// been ended with the result in *ended.
int claimSlot(uint8_t *pbyId, int32_t coder, int64_t *pStatus, int64_t *ended)
{
    int64_t status = 0;
    // A negative result means no id was assigned; its result and status go to the caller
    // unchanged.
    const int64_t result = jpgAssign(pbyId, &status);
    if (result < 0) {
        *ended = endWith(pbyId, result, status, pStatus);
        return 0;
    }
    const int id = pbyId[0];
    // Slots are indexed directly by id from 1 to kJpgLibJpegMaxId, with 0 standing for no image,
    // so an id outside that range must not reach jpgSlot.
    if (id < 1 || id > kJpgLibJpegMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", id);
        *ended = endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
        return 0;
    }
    JPG_LOG(kJpgLogDetail, kSrc, "Set variables: Id=%d", id);
    JpgLibJpegSlot &s = jpgSlot(id);
    // The coder type is what stripCallId and the finish calls test later. It is set before the
    // libjpeg object exists, so an initialise call that fails after this point has to end the
    // image, which its endWith exits do.
    s.nljCoderType = coder;
    // The line counter starts again at 0 because both directions use it as the position in the
    // image; a count left from an earlier image would shorten the new one.
    s.lljImagePosY = 0;
    s.ulljBufferSize = 0;
    std::memset(s.strljLastErrorMsg, 0, sizeof(s.strljLastErrorMsg));
    return id;
}

} // namespace

int jpgChannelSeqBytesPerPixel(int64_t lChannelSeq)
{
    // Callers outside this code get 0 for an unknown sequence, which they can test, instead of an
    // index beyond the table.
    if (lChannelSeq < 0 || lChannelSeq > 5)
        return 0;
    return kLayouts[static_cast<size_t>(lChannelSeq)].bytes;
}

namespace {

// A decode started for id *pbyId; each geometry output may be null (a
// resolution is written only when the stream has a density unit).
int64_t startDecode(uint8_t *pbyId, const uint8_t *pbyJFIF, uint64_t ulJFIFSize, int64_t lChannelSeq,
                    int64_t *plBitsPerPixel, int64_t *plWidth, int64_t *plHeight, int64_t *plResolutionX,
                    int64_t *plResolutionY, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyId=%p, pbyJFIF=%p, ulJFIFSize=%lu, lChannelSeq=%ld", static_cast<void *>(pbyId),
            static_cast<const void *>(pbyJFIF), static_cast<unsigned long>(ulJFIFSize), static_cast<long>(lChannelSeq));
    // The checks from here to the id test run before claimSlot, so no slot or buffer has been
    // taken when one of them fails.
    if (!libraryBound())
        return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
    if (pbyJFIF == nullptr || ulJFIFSize == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: pbyJFIF=%p, ulJFIFSize=%u", static_cast<const void *>(pbyJFIF),
                static_cast<unsigned>(ulJFIFSize));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    // The cast to unsigned turns a negative sequence into a very large number, so this one
    // comparison rejects values below 0 as well as above 5.
    if (static_cast<uint64_t>(lChannelSeq) > 5) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lChannelSeq=%d", static_cast<int>(lChannelSeq));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    if (pbyId == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id address: pbyId=%p", static_cast<void *>(pbyId));
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    }
    if (pbyId[0] > kJpgLibJpegMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", pbyId[0]);
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    }
    int64_t ended = 0;
    const int id = claimSlot(pbyId, kCoderDecompress, pStatus, &ended);
    if (id == 0)
        return ended;
    int64_t status = 0;
    int64_t result = 0;
    JpgLibJpegSlot &s = jpgSlot(id);
    // Gray is a placeholder until the stream's component count is known; the final sequence is
    // chosen after the decoder has started.
    s.lljChannelSeq = 0;

    // The stream is copied because the caller may release it between the
    // strip calls. libjpeg's memory source never reads past its end (it
    // supplies its own end marker), so the copy needs no room beyond it.
    // The buffer of the last finished decode serves again where it fits.
    const uint64_t copySize = ulJFIFSize;
    s.pbyljOwnBuffer = jpgLibJPEGTakeStreamBuffer(copySize, &gStreamCapacity[static_cast<size_t>(id)]);
    s.pbyljBuffer = s.pbyljOwnBuffer;
    if (s.pbyljBuffer == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %u", ERR_LOWMEMORY,
                static_cast<unsigned>(copySize));
        return endWith(pbyId, ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
    }
    // This copy is the only read of the caller's stream; from here on libjpeg works on the slot's
    // buffer.
    std::memcpy(s.pbyljBuffer, pbyJFIF, ulJFIFSize);
    s.ulljBufferSize = ulJFIFSize;

    jpeg_decompress_struct &d = s.ljJDS;
    // The error manager must be in place before the object is created, because
    // jpeg_CreateDecompress already reports a wrong version or structure size through it.
    d.err = jpgLibJPEGPrepareErrorRecord(s.ljJDSErr, jpgSlotReport(s));
    bool ok = jpgLibJPEGGuard(
        s.ljJDSErr, [&] { LibJPEG_jpeg_CreateDecompress(&d, kLibJpegVersion, sizeof(jpeg_decompress_struct)); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    // jpeg_mem_src stores the pointer and the length without copying, so the slot's buffer has to
    // stay in place until the decode has ended.
    ok = jpgLibJPEGGuard(s.ljJDSErr, [&] { LibJPEG_jpeg_mem_src(&d, s.pbyljBuffer, s.ulljBufferSize); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    int header = 0;
    // TRUE asks for an image: a stream that holds only tables is raised as an error instead of
    // being returned as a second kind of success.
    ok = jpgLibJPEGGuard(s.ljJDSErr, [&] { header = LibJPEG_jpeg_read_header(&d, TRUE); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    if (header != JPEG_HEADER_OK) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong jpeg format.");
        return endWith(pbyId, ERR_FAIL, SS_ILLEGALDATA, pStatus);
    }
    // The output colour space must be chosen between jpeg_read_header, which sets a default, and
    // jpeg_start_decompress, which fixes it. One component stays gray; for the others RGB is
    // requested, so libjpeg does the conversion from YCbCr.
    d.out_color_space = d.num_components == 1 ? JCS_GRAYSCALE : JCS_RGB;
    boolean started = FALSE;
    ok = jpgLibJPEGGuard(s.ljJDSErr, [&] { started = LibJPEG_jpeg_start_decompress(&d); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    if (!started) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong jpeg format.");
        return endWith(pbyId, ERR_FAIL, SS_ILLEGALDATA, pStatus);
    }
    JPG_LOG(kJpgLogDetail, kSrc, "Check image info: Id=%d", id);
    if ((d.num_components != 1 && d.num_components != 3 && d.num_components != 4) || d.data_precision != 8) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported jpeg format.");
        return endWith(pbyId, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, pStatus);
    }
    if (d.output_width == 0 || d.output_height == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong jpeg image size.");
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    // The requested sequence is a wish that gives way to the stream. A gray stream asked for as
    // sequence 3 becomes sequence 0 with 8 bits; a colour stream asked for as 0 becomes 1 with 24
    // bits. Callers should size their rows from the reported depth, not from what they asked for.
    const int64_t outBits = 8 * static_cast<int64_t>(d.output_components);
    s.lljChannelSeq = lChannelSeq;
    if (outBits == 8) {
        s.lljChannelSeq = 0;
    } else if (outBits == 24) {
        if (s.lljChannelSeq == 0)
            s.lljChannelSeq = 1;
    } else if (s.lljChannelSeq == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: lBitsPerPixel=%d", static_cast<int>(outBits));
        return endWith(pbyId, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, pStatus);
    }
    // Row buffer for the sequences that need rearranging.
    if (s.lljChannelSeq >= 2) {
        // The row holds libjpeg's output, not the caller's pixels, so it is counted in output
        // components: 100 RGB pixels need 300 bytes even for a 4-byte sequence.
        const uint64_t rowBytes = static_cast<uint64_t>(d.output_width) * static_cast<uint64_t>(d.output_components);
        // Rounds up to a multiple of 32 and always adds at least one byte: 300 becomes 320 and 320
        // becomes 352.
        s.pbyljRow = static_cast<uint8_t *>(jpgHostAllocateInternal((rowBytes / 32 + 1) * 32, false));
        if (s.pbyljRow == nullptr) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %d", ERR_LOWMEMORY,
                    static_cast<int>(rowBytes));
            return endWith(pbyId, ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
        }
    }
    result = fillDecodeInfo(id, plBitsPerPixel, plWidth, plHeight, plResolutionX, plResolutionY, &status);
    if (result < 0)
        return endWith(pbyId, result, status, pStatus);
    return succeed(pbyId, status, pStatus);
}

} // namespace

// Adapts the request structure to startDecode. A null geometry is allowed and means that the
// caller wants only the decode started; the fields of `g` are otherwise filled directly, and the
// resolutions keep their earlier values when the stream has no density unit.
int64_t jpgLibJPEGDecoderInitialize(const JpgDecodeRequest &q, JpgDecodeGeometry *g, int64_t *pStatus)
{
    if (g == nullptr)
        return startDecode(q.pbyImageId, q.pJFIF, q.ulJFIFSize, q.lRGBChannelSeq, nullptr, nullptr, nullptr, nullptr,
                           nullptr, pStatus);
    return startDecode(q.pbyImageId, q.pJFIF, q.ulJFIFSize, q.lRGBChannelSeq, &g->bits, &g->width, &g->height, &g->xRes,
                       &g->yRes, pStatus);
}

// Works in two ways. With a nonzero id it reports on the decode already open there and ignores the
// stream arguments; with id 0 it opens the stream under a temporary id just to read its geometry.
// The caller's id byte is only read, so a failure here does not end the caller's image, unlike in
// the strip and finish calls.
int64_t jpgLibJPEGDecoderGetImageInfo(uint8_t *pbyId, const uint8_t *pbyJFIF, uint64_t ulJFIFSize,
                                      int64_t *plBitsPerPixel, int64_t *plWidth, int64_t *plHeight,
                                      int64_t *plResolutionX, int64_t *plResolutionY, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In");
    int64_t status = 0;
    int64_t result = LV_OK;
    if (pbyId == nullptr || pbyId[0] > kJpgLibJpegMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", pbyId != nullptr ? pbyId[0] : 0);
        result = ERR_UNKNOWN;
        status = SS_PROCESSFAILED;
    } else if (pbyId[0] == 0) {
        if (pbyJFIF == nullptr || ulJFIFSize == 0) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: pbyJFIF=%p, ulJFIFSize=%u",
                    static_cast<const void *>(pbyJFIF), static_cast<unsigned>(ulJFIFSize));
            result = ERR_BADVALUE;
            status = SS_ILLEGALDATA;
        } else {
            // The temporary id keeps the caller's byte at 0. Sequence 0 lets the stream decide, so
            // a colour image is reported with 24 bits and a gray one with 8.
            uint8_t temporary = 0;
            result = startDecode(&temporary, pbyJFIF, ulJFIFSize, 0, plBitsPerPixel, plWidth, plHeight, plResolutionX,
                                 plResolutionY, &status);
            // The outcome of the cleanup is dropped so that the caller gets the result and status
            // of startDecode. Going through the finish call also hands the stream copy on for the
            // next decode, typically the real one of the same image.
            int64_t ignored = 0;
            jpgLibJPEGDecoderFinish(&temporary, &ignored);
            jpgReset(&temporary, 0);
        }
    } else if (!libraryBound()) {
        result = ERR_FAIL;
        status = SS_PROCESSFAILED;
    } else if (jpgSlot(pbyId[0]).nljCoderType != kCoderDecompress) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong calling sequence. byId=%d", pbyId[0]);
        result = ERR_FAIL;
        status = SS_PROCESSFAILED;
    } else {
        result = fillDecodeInfo(pbyId[0], plBitsPerPixel, plWidth, plHeight, plResolutionX, plResolutionY, &status);
    }
    if (pStatus != nullptr)
        *pStatus = status;
    JPG_LOG(kJpgLogEntry, kSrc, "Out: lOut=%d, lStatus=%d", static_cast<int>(result), static_cast<int>(status));
    return result;
}

// Gives the slot's line counter, which advances by one for each row libjpeg returned. Ids without
// a slot give 0, the same answer as for a decode with nothing read yet.
int64_t jpgLibJPEGDecoderLinesRead(uint8_t byId)
{
    if (byId < 1 || byId > kJpgLibJpegMaxId)
        return 0;
    return jpgSlot(byId).lljImagePosY;
}

// Lets a caller tell whether an id belongs to a decode opened here before routing a call; the
// range test comes first, so that any byte value may be passed.
bool jpgLibJPEGHoldsDecode(uint8_t byId)
{
    return byId >= 1 && byId <= kJpgLibJpegMaxId && jpgSlot(byId).nljCoderType == kCoderDecompress;
}

// Reads the next lines into the caller's buffer, or into a new one when *pbyBuffer is null. A
// stream that breaks off does not shorten the strip: the remaining rows are filled and the status
// tells of it. An error recorded by libjpeg ends the image, after the same fill.
int64_t jpgLibJPEGDecoderReadStrip(uint8_t *pbyId, uint8_t **pbyBuffer, int64_t lLinesNum, int64_t lBytesPerLine,
                                   int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyId=%p, lLinesNum=%ld, lBytesPerLine=%ld", static_cast<void *>(pbyId),
            static_cast<long>(lLinesNum), static_cast<long>(lBytesPerLine));
    int64_t ended = 0;
    const int id = stripCallId(pbyId, pbyBuffer, lLinesNum, lBytesPerLine, kCoderDecompress, pStatus, &ended);
    if (id == 0)
        return ended;
    JpgLibJpegSlot &s = jpgSlot(id);
    jpeg_decompress_struct &d = s.ljJDS;
    const int64_t height = d.output_height;
    int64_t lines = 0;
    if (lLinesNum > 0)
        lines = std::min<int64_t>(lLinesNum, height - s.lljImagePosY);
    else if (s.lljImagePosY == 0)
        lines = height;
    lines = std::max<int64_t>(lines, 0);
    if (s.lljChannelSeq < 0 || s.lljChannelSeq > 5) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: lljChannelSeq[byId]=%d",
                static_cast<int>(s.lljChannelSeq));
        return endWith(pbyId, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, pStatus);
    }
    // A gray decode has no row buffer and one byte per pixel, so a sequence that reads three bytes
    // per pixel must not pass.
    if (d.output_components == 1 && s.lljChannelSeq != 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: lBitsPerPixel=%d", 8);
        return endWith(pbyId, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, pStatus);
    }
    const ChannelLayout &layout = kLayouts[static_cast<size_t>(s.lljChannelSeq)];
    const int64_t width = d.output_width;
    // The stride may be larger than the row, for padding, but not smaller: 100 pixels of sequence
    // 2 need at least 400 bytes, or each row would run into the next.
    if (lBytesPerLine < width * layout.bytes) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lBytesPerLine=%d", static_cast<int>(lBytesPerLine));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    const uint64_t stripBytes = static_cast<uint64_t>(lines) * static_cast<uint64_t>(lBytesPerLine);
    // A destination made here belongs to the caller, also after a failure.
    if (*pbyBuffer == nullptr) {
        *pbyBuffer = static_cast<uint8_t *>(jpgHostAllocate(std::max<uint64_t>(stripBytes, 1), false));
        if (*pbyBuffer == nullptr) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %u", ERR_LOWMEMORY,
                    static_cast<unsigned>(stripBytes));
            return endWith(pbyId, ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
        }
    }
    JPG_LOG(kJpgLogDetail, kSrc, "DecoderReadStrip: Id=%d", id);
    uint8_t *destination = *pbyBuffer;
    int64_t status = 0;
    int64_t result = LV_OK;
    int64_t delivered = 0;
    bool failed = false;
    while (delivered < lines && s.lljImagePosY < height) {
        uint8_t *row = destination + delivered * lBytesPerLine;
        // Sequences 0 and 1 are decoded straight into the caller's row; the others land in the
        // slot's row first, because libjpeg writes 3 bytes per pixel in RGB order.
        JSAMPROW target = s.lljChannelSeq <= 1 ? row : s.pbyljRow;
        JDIMENSION got = 0;
        // One row per call keeps the count exact: after an error exit the rows already delivered
        // are known and the rest can be filled.
        bool ok = jpgLibJPEGGuard(s.ljJDSErr, [&] { got = LibJPEG_jpeg_read_scanlines(&d, &target, 1); });
        // No row and no recorded error is treated as a stream that is too short, a warning with
        // LV_OK. Only when checkRecords says stop does the call fail; the recorded status is set
        // aside in both cases in favour of SS_ILLEGALDATA.
        if (got != 1 || !ok) {
            int64_t ignored = 0;
            if (checkRecords(id, ok, &result, &ignored))
                failed = true;
            JPG_LOG(kJpgLogError, kSrc, "Warning!!Wrong jpeg length.");
            status = SS_ILLEGALDATA;
            break;
        }
        // Counted before the records are checked, because libjpeg has consumed this row. If the
        // check then stops the strip, the row is not counted as delivered and is covered by the
        // gray fill.
        s.lljImagePosY += 1;
        int64_t warning = 0;
        if (checkRecords(id, ok, &result, &warning)) {
            failed = true;
            break;
        }
        // A warning does not end the loop. The latest one replaces the one before, and a clean row
        // leaves it standing for the caller.
        if (warning != 0)
            status = warning;
        if (s.lljChannelSeq >= 2) {
            const uint8_t *in = s.pbyljRow;
            // The source advances by 3 bytes and the destination by the layout's size. For
            // sequence 4, pixel 2 is read at offset 6 and written at offset 8, with blue first and
            // red at offset 10.
            for (int64_t x = 0; x < width; ++x, in += 3) {
                uint8_t *px = row + x * layout.bytes;
                // The pad byte is set to 0 so that it does not show old memory from an uncleared
                // buffer.
                if (layout.pad >= 0)
                    px[layout.pad] = 0;
                px[layout.r] = in[0];
                px[layout.g] = in[1];
                px[layout.b] = in[2];
            }
        }
        ++delivered;
    }
    // Rows libjpeg never delivered hold mid-gray, as with the own codec,
    // not old memory.
    if (delivered < lines)
        std::memset(destination + delivered * lBytesPerLine, kUndeliveredFill,
                    static_cast<size_t>((lines - delivered) * lBytesPerLine));
    // The fill has to come before this exit, since the destination stays with the caller after a
    // failure too.
    if (failed) {
        if (status == 0)
            status = SS_PROCESSFAILED;
        return endWith(pbyId, result, status, pStatus);
    }
    return succeed(pbyId, status, pStatus);
}

// Ends a decode, whether or not all lines were read. Id 0 counts as nothing to finish and
// succeeds. On the way out the stream copy is passed on before the slot is reset, and the result
// of libjpeg's own finish is reported last.
int64_t jpgLibJPEGDecoderFinish(uint8_t *pbyId, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyId=%p", static_cast<void *>(pbyId));
    if (pbyId == nullptr)
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    const int id = pbyId[0];
    if (id == 0)
        return succeed(pbyId, 0, pStatus);
    if (id > kJpgLibJpegMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", id);
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    }
    if (!libraryBound())
        return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
    JpgLibJpegSlot &s = jpgSlot(id);
    if (s.nljCoderType != kCoderDecompress) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong calling sequence. byId=%d", id);
        return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
    }
    JPG_LOG(kJpgLogDetail, kSrc, "Finish decompression: Id=%d", id);
    int64_t result = LV_OK;
    int64_t status = 0;
    boolean finished = FALSE;
    // A decode ended before its last line: libjpeg refuses to finish it, and
    // the image is ended by the reset below all the same.
    if (s.ljJDS.output_scanline < s.ljJDS.output_height)
        finished = TRUE;
    // When lines are missing, `finished` is already TRUE and libjpeg is not called, so `ok` is
    // true and an early end counts as a success.
    bool ok = finished || jpgLibJPEGGuard(s.ljJDSErr, [&] { finished = LibJPEG_jpeg_finish_decompress(&s.ljJDS); });
    // checkRecords runs first because it also clears the slot's codes; the general error applies
    // only where libjpeg returned without finishing and recorded nothing that ends the image.
    if (!checkRecords(id, ok, &result, &status) && !finished) {
        result = ERR_UNKNOWN;
        status = SS_PROCESSFAILED;
    }
    // The stream copy stays for the next decode; the reset destroys the
    // object.
    if (s.pbyljOwnBuffer != nullptr && s.pbyljBuffer == s.pbyljOwnBuffer) {
        // The capacity saved at the start is passed, not the stream length: a reused buffer may be
        // much larger than this stream, and the smaller number would make it look too small for
        // the next one.
        jpgLibJPEGKeepStreamBuffer(s.pbyljOwnBuffer, gStreamCapacity[static_cast<size_t>(id)]);
        // Ownership has moved with the call above, so the slot must forget both pointers before
        // the reset, or the kept buffer could be freed under the next decode.
        s.pbyljOwnBuffer = s.pbyljBuffer = nullptr;
    }
    jpgReset(pbyId, 0);
    if (result < 0)
        return endWith(pbyId, result, status, pStatus);
    return succeed(pbyId, status, pStatus);
}

// ---------------------------------------------------------------- encoder

int64_t jpgLibJPEGEncoderInitialize(uint8_t *pbyId, int64_t lQuality, int64_t lChannelSeq, int64_t lBitsPerPixel,
                                    int64_t lWidth, int64_t lHeight, int64_t lResolutionX, int64_t lResolutionY,
                                    int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: lQuality=%ld, lChannelSeq=%ld, lBitsPerPixel=%ld, lWidth=%ld, lHeight=%ld",
            static_cast<long>(lQuality), static_cast<long>(lChannelSeq), static_cast<long>(lBitsPerPixel),
            static_cast<long>(lWidth), static_cast<long>(lHeight));
    // Prepares a whole compressor, from the argument checks to the started stream, in the order
    // libjpeg requires. After success the caller only sends rows and finishes; the image size, the
    // sequence and the sampling are fixed from here on.
    if (!libraryBound())
        return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
    if (static_cast<uint64_t>(lChannelSeq) > 5) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lChannelSeq=%d", static_cast<int>(lChannelSeq));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    // Depth 8 is paired with sequence 0 only. For depths 24 and 32 the sequence decides how pixels
    // are laid out when rows are read.
    if ((lBitsPerPixel == 8 && lChannelSeq != 0) ||
        (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32)) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Unsupported image: lBitsPerPixel=%d", static_cast<int>(lBitsPerPixel));
        return endWith(pbyId, ERR_NOTSUPPORT, SS_MODEUNSUPPORTED, pStatus);
    }
    if (lWidth <= 0 || lHeight <= 0 || lWidth > JPEG_MAX_DIMENSION || lHeight > JPEG_MAX_DIMENSION) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lWidth=%d, lHeight=%d", static_cast<int>(lWidth),
                static_cast<int>(lHeight));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    // The low four bits of lQuality are a step from 0 to 15, mapped to libjpeg's scale from 20 to
    // 98. Step 10 gives 10 * 78 / 15 = 52, plus 20 = 72.
    const int quality = static_cast<int>((lQuality & 0x0F) * 78 / 15 + 20);
    // Bits 4 to 6 choose the chroma sampling, and 4 to 7 are refused below because the factor
    // tables have four entries. For 0x3A the step is 10 and the sampling is 3.
    const int sampling = static_cast<int>((lQuality >> 4) & 0x07);
    if (sampling > 3) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lLVJpgSampling=%d, lLVQuality=%d", 255, quality);
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    if (pbyId == nullptr)
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    if (pbyId[0] > kJpgLibJpegMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", pbyId[0]);
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    }
    int64_t ended = 0;
    const int id = claimSlot(pbyId, kCoderCompress, pStatus, &ended);
    if (id == 0)
        return ended;
    JPG_LOG(kJpgLogDetail, kSrc, "nDoGetID=%d, byId=%d", 1, id);
    int64_t status = 0;
    int64_t result = 0;
    JpgLibJpegSlot &s = jpgSlot(id);

    jpeg_compress_struct &c = s.ljJCS;
    // As in the decoder, the error manager comes before the object, since creating it can already
    // fail.
    c.err = jpgLibJPEGPrepareErrorRecord(s.ljJCSErr, jpgSlotReport(s));
    bool ok = jpgLibJPEGGuard(s.ljJCSErr,
                              [&] { LibJPEG_jpeg_CreateCompress(&c, kLibJpegVersion, sizeof(jpeg_compress_struct)); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);

    // 35 % of the raw image, at least 4,000,000 bytes; 64-bit throughout.
    const uint64_t raw =
        (static_cast<uint64_t>(lBitsPerPixel) * static_cast<uint64_t>(lWidth) * static_cast<uint64_t>(lHeight) + 7) / 8;
    // For 24 bits at 4000 by 3000 the raw image is 36,000,000 bytes and the buffer about
    // 12,600,000. At 1920 by 1080 the raw size is 6,220,800, 35 % is about 2,177,000, and the
    // minimum applies.
    uint64_t size = static_cast<uint64_t>(static_cast<double>(raw) * 0.35);
    if (size < kMinEncoderBuffer)
        size = kMinEncoderBuffer;
    // This size is a starting point, not a limit: libjpeg's memory destination allocates a larger
    // buffer of its own when this one is full. The slot keeps the first pointer apart in
    // pbyljOwnBuffer, because pbyljBuffer may name the library's buffer afterwards.
    s.pbyljOwnBuffer = static_cast<uint8_t *>(jpgHostAllocateInternal(size, false));
    s.pbyljBuffer = s.pbyljOwnBuffer;
    // A 32-bit image is encoded with three components as well; its pad byte is left out when the
    // rows are rearranged.
    const int components = lBitsPerPixel == 8 ? 1 : 3;
    const uint64_t rowBytes = static_cast<uint64_t>(lWidth) * static_cast<uint64_t>(components);
    // Needed for all sequences, not just the rearranged ones: it also holds the last row written,
    // which the finish repeats when the image is short.
    s.pbyljRow = static_cast<uint8_t *>(jpgHostAllocateInternal((rowBytes / 32 + 1) * 32, false));
    if (s.pbyljBuffer == nullptr || s.pbyljRow == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %u", ERR_LOWMEMORY, static_cast<unsigned>(size));
        return endWith(pbyId, ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
    }
    s.ulljBufferSize = size;
    // libjpeg keeps the addresses of these two slot fields and writes the final buffer and length
    // through them at the finish. They must therefore be fields that outlive this call, not local
    // variables.
    ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_mem_dest(&c, &s.pbyljBuffer, &s.ulljBufferSize); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);

    // Size, component count and input colour space must be set before jpeg_set_defaults, which
    // derives the stream's colour space and component table from the input colour space.
    c.image_width = static_cast<JDIMENSION>(lWidth);
    c.image_height = static_cast<JDIMENSION>(lHeight);
    c.input_components = components;
    // A colour image is never encoded as gray, whatever sequence it names.
    if (components == 3) {
        c.in_color_space = JCS_RGB;
        s.lljChannelSeq = lChannelSeq == 0 ? 1 : lChannelSeq;
    } else {
        c.in_color_space = JCS_GRAYSCALE;
        s.lljChannelSeq = 0;
    }
    ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_set_defaults(&c); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    // Set after the defaults, which would overwrite it with no unit and a density of 1 by 1. Unit
    // 1 means the resolutions are dots per inch.
    c.density_unit = 1;
    c.X_density = static_cast<UINT16>(lResolutionX);
    c.Y_density = static_cast<UINT16>(lResolutionY);
    // Luma factors by sampling code, with chroma fixed at 1 by 1: code 0 is 2x1 (4:2:2), 1 is 1x1
    // (4:4:4), 2 is 1x2 and 3 is 2x2 (4:2:0).
    static constexpr int kH[4] = {2, 1, 1, 2};
    static constexpr int kV[4] = {1, 1, 2, 2};
    if (components == 3) {
        // The component table exists only after jpeg_set_defaults, and the factors are read by
        // jpeg_start_compress, so the sampling has to be set between the two. Gray has a single
        // component and keeps its default.
        c.comp_info[0].h_samp_factor = kH[sampling];
        c.comp_info[0].v_samp_factor = kV[sampling];
        for (int k = 1; k < 3; ++k)
            c.comp_info[k].h_samp_factor = c.comp_info[k].v_samp_factor = 1;
    }
    // TRUE limits the quantisation values to the baseline range of 8 bits.
    ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_set_quality(&c, quality, TRUE); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    JPG_LOG(kJpgLogDetail, kSrc, "LibJPEG_jpeg_start_compress: Id=%d", id);
    // TRUE writes all tables, so the result is a complete stream that can be decoded alone. From
    // here on the parameters must not change.
    ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_start_compress(&c, TRUE); });
    if (checkRecords(id, ok, &result, &status))
        return endWith(pbyId, result, status, pStatus);
    return succeed(pbyId, status, pStatus);
}

// Passes rows to the compressor, rearranged to RGB where the sequence asks for it. Strips may have
// any number of lines and are taken in image order from the top; the slot's counter carries the
// position from one call to the next.
int64_t jpgLibJPEGEncoderWriteStrip(uint8_t *pbyId, const uint8_t *pbyBuffer, int64_t lLinesNum, int64_t lBytesPerLine,
                                    int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyId=%p, lLinesNum=%ld, lBytesPerLine=%ld", static_cast<void *>(pbyId),
            static_cast<long>(lLinesNum), static_cast<long>(lBytesPerLine));
    // Nothing to write: the image stays open under its id.
    if (lLinesNum < 1)
        return succeed(pbyId, 0, pStatus);
    int64_t ended = 0;
    const int id = stripCallId(pbyId, pbyBuffer, lLinesNum, lBytesPerLine, kCoderCompress, pStatus, &ended);
    if (id == 0)
        return ended;
    JpgLibJpegSlot &s = jpgSlot(id);
    jpeg_compress_struct &c = s.ljJCS;
    const ChannelLayout &layout = kLayouts[static_cast<size_t>(s.lljChannelSeq)];
    const int64_t width = c.image_width;
    // The caller's rows must hold a whole line of the sequence.
    if (lBytesPerLine < width * layout.bytes) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lBytesPerLine=%d", static_cast<int>(lBytesPerLine));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    JPG_LOG(kJpgLogDetail, kSrc, "EncoderWriteStrip: Id=%d", id);
    int64_t result = LV_OK;
    int64_t status = 0;
    // Counted in the components libjpeg receives. It is used only for the copy of the last row of
    // sequences 0 and 1, where the caller's row has the same layout.
    const int64_t rowBytes = width * c.input_components;
    const uint8_t *last = nullptr;
    // Lines beyond the announced height are left out without an error: with 4 lines to go, a strip
    // of 16 writes 4 and succeeds.
    for (int64_t k = 0; k < lLinesNum && s.lljImagePosY < static_cast<int64_t>(c.image_height); ++k) {
        const uint8_t *src = pbyBuffer + k * lBytesPerLine;
        // Rows of sequences 0 and 1 go to libjpeg where they lie, which
        // reads them without writing.
        JSAMPROW row = const_cast<uint8_t *>(src);
        if (s.lljChannelSeq >= 2) {
            uint8_t *out = s.pbyljRow;
            for (int64_t x = 0; x < width; ++x, out += 3) {
                const uint8_t *px = src + x * layout.bytes;
                // The reverse of the decoder's step: the layout's offsets pick red, green and blue
                // out of the caller's pixel, and the pad is not read.
                out[0] = px[layout.r];
                out[1] = px[layout.g];
                out[2] = px[layout.b];
            }
            row = s.pbyljRow;
        }
        bool ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_write_scanlines(&c, &row, 1); });
        s.lljImagePosY += 1;
        last = src;
        int64_t warning = 0;
        if (checkRecords(id, ok, &result, &warning))
            return endWith(pbyId, result, warning, pStatus);
        if (warning != 0)
            status = warning;
    }
    // The last row written, kept for the finish of a short image.
    if (last != nullptr && s.lljChannelSeq < 2)
        std::memcpy(s.pbyljRow, last, static_cast<size_t>(rowBytes));
    return succeed(pbyId, status, pStatus);
}

namespace {

// The finish of both editions: `headroom` bytes beyond the stream in a
// destination allocated here.
int64_t finishEncode(uint8_t *pbyId, uint8_t **pbyJFIF, uint64_t *pulJFIFBufferSize, uint64_t headroom,
                     int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: pbyId=%p", static_cast<void *>(pbyId));
    if (pbyJFIF == nullptr || pulJFIFBufferSize == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: pbyJFIF=%p, pulJFIFBufferSize=%p", static_cast<void *>(pbyJFIF),
                static_cast<void *>(pulJFIFBufferSize));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    if (pbyId == nullptr)
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    const int id = pbyId[0];
    if (id > kJpgLibJpegMaxId) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Illegal image Id: byId=%d", id);
        return endWith(pbyId, ERR_UNKNOWN, SS_PROCESSFAILED, pStatus);
    }
    // Nothing was opened under id 0, so there is nothing to finish. The call succeeds and leaves
    // the caller's pointer and size as they are.
    if (id == 0)
        return succeed(pbyId, 0, pStatus);
    if (!libraryBound())
        return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
    JpgLibJpegSlot &s = jpgSlot(id);
    if (s.nljCoderType != kCoderCompress) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Wrong calling sequence. byId=%d", id);
        return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
    }
    JPG_LOG(kJpgLogDetail, kSrc, "Finish compression: Id=%d", id);
    jpeg_compress_struct &c = s.ljJCS;
    int64_t result = LV_OK;
    int64_t status = 0;
    // With no line written there is no last row to repeat, so an empty image is refused and cannot
    // be padded like a short one.
    if (s.lljImagePosY == 0 || c.image_height == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: ljJCS[byId].image_height=%d", static_cast<int>(c.image_height));
        return endWith(pbyId, ERR_BADVALUE, SS_ILLEGALDATA, pStatus);
    }
    if (s.lljImagePosY < static_cast<int64_t>(c.image_height)) {
        // The frame header already announced the full height; repeat the last
        // line so the stream holds every line it claims.
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!!Wrong jpeg length. byId=%d, lljImagePosY[byId]=%d, ljJCS[byId].image_height=%d", id,
                static_cast<int>(s.lljImagePosY), static_cast<int>(c.image_height));
        status = SS_ILLEGALDATA;
        // With 90 of 100 lines written, the last row is sent 10 more times. The call still
        // succeeds, and SS_ILLEGALDATA tells the caller that the image was short.
        while (s.lljImagePosY < static_cast<int64_t>(c.image_height)) {
            JSAMPROW row = s.pbyljRow;
            bool ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_write_scanlines(&c, &row, 1); });
            s.lljImagePosY += 1;
            int64_t warning = 0;
            if (checkRecords(id, ok, &result, &warning))
                return endWith(pbyId, result, warning, pStatus);
        }
    }
    // This call flushes the remaining data and stores the final buffer and length in the slot.
    bool ok = jpgLibJPEGGuard(s.ljJCSErr, [&] { LibJPEG_jpeg_finish_compress(&c); });
    int64_t warning = 0;
    if (checkRecords(id, ok, &result, &warning))
        return endWith(pbyId, result, warning, pStatus);
    JPG_LOG(kJpgLogDetail, kSrc, "Output image buffer: Id=%d", id);
    // Must be read after jpeg_finish_compress: until then the field still holds the capacity given
    // to jpeg_mem_dest, not the length of the stream.
    const uint64_t length = s.ulljBufferSize;
    if (s.pbyljBuffer != nullptr && length != 0) {
        // *pulJFIFBufferSize has two roles. For a buffer supplied by the caller it is the capacity
        // on entry; for one allocated here its old value is not looked at. On success it becomes
        // the stream length, without the headroom.
        if (*pbyJFIF == nullptr) {
            *pbyJFIF = static_cast<uint8_t *>(jpgHostAllocate(length + headroom, false));
            if (*pbyJFIF == nullptr) {
                JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %u", ERR_LOWMEMORY,
                        static_cast<unsigned>(length + headroom));
                return endWith(pbyId, ERR_LOWMEMORY, SS_LOWMEMORY, pStatus);
            }
        } else if (*pulJFIFBufferSize < length) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!Output buffer too small: %lu < %lu",
                    static_cast<unsigned long>(*pulJFIFBufferSize), static_cast<unsigned long>(length));
            // A buffer that is too small ends the image, so the call cannot be repeated with a
            // larger one; the encode has to start again.
            return endWith(pbyId, ERR_FAIL, SS_PROCESSFAILED, pStatus);
        }
        // The copy is made before the reset, because the source belongs to the slot.
        std::memcpy(*pbyJFIF, s.pbyljBuffer, length);
        *pulJFIFBufferSize = length;
    } else {
        *pulJFIFBufferSize = 0;
    }
    jpgReset(pbyId, 0); // destroys the object and frees both possible buffers
    return succeed(pbyId, status, pStatus);
}

} // namespace

// Edition for callers that may bring their own buffer. When *pbyJFIF is null, one is allocated
// with 4 MiB of room after the stream.
int64_t jpgLibJPEGEncoderFinish(uint8_t *pbyId, uint8_t **pbyJFIF, uint64_t *pulJFIFBufferSize, int64_t *pStatus)
{
    return finishEncode(pbyId, pbyJFIF, pulJFIFBufferSize, kStreamHeadroom, pStatus);
}

// Edition that always allocates, to exactly the stream length. Clearing the caller's pointer first
// forces this path in finishEncode, so an old pointer is neither written to nor freed, and
// *pulJFIFSize need not be set on entry.
int64_t jpgLibJPEGEncoderFinishBare(uint8_t *pbyId, uint8_t **pbyJFIF, uint64_t *pulJFIFSize, int64_t *pStatus)
{
    if (pbyJFIF != nullptr)
        *pbyJFIF = nullptr;
    return finishEncode(pbyId, pbyJFIF, pulJFIFSize, 0, pStatus);
}

// Opens an encode and writes the complete image as one strip. After success the image is still
// open under *pbyId, and a finish call must fetch the stream.
int64_t jpgLibJPEGEncoderStartImage(uint8_t *pbyId, const JpgEncodeRequest &q, int64_t *pStatus)
{
    int64_t r = jpgLibJPEGEncoderInitialize(pbyId, q.lQuality, q.lChannelSeq, q.lBitsPerPixel, q.lWidth, q.lHeight,
                                            q.lXResolution, q.lYResolution, pStatus);
    if (r >= 0)
        r = jpgLibJPEGEncoderWriteStrip(pbyId, q.pImage, q.lHeight, q.lBytesPerLine, pStatus);
    if (r < 0) {
        // After ERR_EXCEPTION libjpeg is turned off for the rest of the process, so images started
        // later use the other codec. Other errors affect this image alone.
        jpgReset(pbyId, 0);
        if (r == ERR_EXCEPTION)
            jpgTurnOffLibJPEG();
    }
    return r;
}
