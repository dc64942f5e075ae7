// JPGDispatch.cpp: own-codec strip decode and whole-image encode, stream
// information and EXIF texts, with the library's codes.
#include "dispatch/JPGDispatch.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "JPGHost.h"
#include "codec/JPGCodec.h"
#include "dispatch/JPGOwnCodec.h"
#include "lumivex/lvcodes.h"
#include "module/JPGJpeg.h"

namespace {

constexpr const char *kSrc = "JPGJpeg";
// A JPEG frame header stores width and height in 16 bits each, so 65535 is the largest value a
// valid stream can state.
constexpr int64_t kMaxDimension = 65535;
// Strips start on a multiple of 16 rows, and their line counts are multiples of 16 too, except for
// a strip that reaches the bottom of the image. jpgDecoder refuses other positions.
constexpr int64_t kStripUnit = 16;

// Own-codec sampling value of a sampling code (first component 2x1, 1x1,
// 1x2, 2x2).
constexpr long kOwnSampling[4] = {32, 0, 16, 48};

// The status pointer is optional for callers; a null one drops the status and leaves the return
// value as the only report.
void setStatus(int64_t *pStatus, int64_t status)
{
    if (pStatus != nullptr)
        *pStatus = status;
}

// The codec leaves the fourth byte of 32-bit pixels as its work area left
// it; the caller gets 0 there, as from the libjpeg path.
void clearPadBytes(uint8_t *rows, int64_t width, int64_t lines, int64_t stride, int64_t seq)
{
    // Sequence 5 keeps the unused byte in front of the three colour bytes; the other 32-bit
    // sequences keep it behind them.
    const int64_t pad = seq == 5 ? 0 : 3;
    for (int64_t y = 0; y < lines; ++y) {
        // The pad byte is found from the stride for each row, so bytes between the end of a row
        // and the next stay untouched. With stride 40 and sequence 2, row 2 clears bytes 83, 87,
        // 91 and so on.
        uint8_t *p = rows + y * stride + pad;
        for (int64_t x = 0; x < width; ++x, p += 4)
            *p = 0;
    }
}

// The codec takes the id as an int by address while callers hold it in one byte, hence the copy.
// The byte is set to 0 whatever the reset leaves in the copy.
void releaseOwnId(uint8_t *pbyImageId)
{
    int id = *pbyImageId;
    LVJPGResetJpeg(&id);
    *pbyImageId = 0;
}

} // namespace

// Row 0 opens the stream and parses its header; later strips find the header again through the id
// byte, which the caller must keep between calls. The id ends with the strip that reaches the last
// row, or on a failure after the argument checks. Those early checks return without touching the
// id, *pImage or *g; past them *g is filled even when the decode fails.
int64_t jpgDecoder(const JpgDecodeRequest &q, JpgDecodeGeometry *g, int64_t *pStatus)
{
    uint8_t *const pbyImageId = q.pbyImageId;
    uint8_t **const pImage = q.pImage;
    const uint8_t *const pJFIF = q.pJFIF;
    const uint64_t ulJFIFSize = q.ulJFIFSize;
    const int64_t lPosY = q.lPosY, lStripLines = q.lStripLines, lRGBChannelSeq = q.lRGBChannelSeq;
    if (pbyImageId == nullptr) {
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_BADVALUE;
    }
    const int startId = *pbyImageId;
    if (pImage == nullptr || pJFIF == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, Bad value: pJFIF=%p, pImage=%p", startId,
                static_cast<const void *>(pJFIF), static_cast<void *>(pImage));
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_BADVALUE;
    }
    if (g == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, Bad value: geometry=%p", startId, static_cast<void *>(g));
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_BADVALUE;
    }
    if (lPosY < 0 || ulJFIFSize == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, Bad value: ulJFIFSize=%d, lPosY=%d", startId,
                static_cast<int>(ulJFIFSize), static_cast<int>(lPosY));
        setStatus(pStatus, SS_ILLEGALDATA);
        return ERR_BADVALUE;
    }
    // Zero is a valid count and asks for the whole image; only negative counts are refused.
    if (lStripLines < 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, Bad value: lStripLines=%d", startId, static_cast<int>(lStripLines));
        setStatus(pStatus, SS_ILLEGALDATA);
        return ERR_BADVALUE;
    }
    JPG_LOG(kJpgLogEntry, kSrc, "In: ID=%d, pImage[0]=%p", startId, static_cast<void *>(*pImage));

    // Zeroed so that fields the codec leaves unfilled read as 0 in the size arithmetic and in *g.
    JPGJFIFINFO info{};
    int id = *pbyImageId;
    int msg = jpgcode::kMsgSuccess;
    if (lPosY == 0) {
        // A new image: whatever the byte still names (in either codec) ends.
        // A whole image is decoded (or its id released) before this call
        // returns, so its stream is read in place rather than copied.
        jpgReset(pbyImageId, 0);
        // The copy was taken before the reset and still holds the old id, so it is cleared to keep
        // a finished image's id from reaching LVJPGWriteJFIF.
        id = 0;
        // Only a count of 0 reads in place. A count that turns out to cover the full height does
        // not, because the height is unknown until the header is parsed.
        const int use = lStripLines == 0 ? kJpgDecodeInPlace : 0;
        msg = LVJPGWriteJFIF(&id, pJFIF, ulJFIFSize, use, &info);
    } else {
        // A later strip works from what the codec holds under the id. pJFIF and ulJFIFSize must
        // still pass the checks above, but they are not handed on here.
        msg = LVJPGGetJFIFInfo(&id, &info);
    }
    *pbyImageId = static_cast<uint8_t>(id);
    const long bits = info.bitsPerPixel, width = info.width, height = info.height;
    const long xRes = info.xResolution, yRes = info.yResolution;

    int64_t status = 0;
    int64_t result = jpgGetLVMessage(msg, &status);
    int64_t outBits = bits;
    int64_t seq = 0;
    // Colour images take their output depth from the requested sequence, not from the stream: 2, 4
    // and 5 give 32 bits, 3 gives 24 bits, and any other value falls back to 24 bits with sequence
    // 1. Grey images keep 8 bits and sequence 0.
    if (bits == 24 || bits == 32) {
        if (lRGBChannelSeq == 2 || lRGBChannelSeq == 4 || lRGBChannelSeq == 5) {
            outBits = 32;
            seq = lRGBChannelSeq;
        } else {
            outBits = 24;
            seq = lRGBChannelSeq == 3 ? 3 : 1;
        }
    }
    // Rounded up to whole bytes with no further row alignment: 24 bits at width 5 gives (120 + 7)
    // / 8 = 15 bytes, not 16.
    const int64_t bytesPerLine = (outBits * width + 7) / 8;
    bool allocatedHere = false;
    int64_t lines = 0;

    if (result >= 0 && msg >= 0) {
        // The chain goes from bad header values to a position past the image, then a misaligned
        // strip, then the decode. A position at or beyond the height keeps the header's result,
        // writes no pixels and allocates nothing.
        if ((bits != 8 && bits != 24 && bits != 32) || width < 1 || width > kMaxDimension || height < 1 ||
            height > kMaxDimension) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, Wrong Jpeg calling sequence.", id);
            result = ERR_FAIL;
            status = SS_PROCESSFAILED;
        } else if (lPosY >= height) {
            // Nothing left to decode.
        } else if ((lStripLines == 0 || lStripLines >= height)
                       ? lPosY != 0
                       : (lPosY % kStripUnit != 0 || (lStripLines % kStripUnit != 0 && lPosY + lStripLines < height))) {
            // A whole-image request must start at row 0. For a height of 100, 32 lines at row 32
            // pass and at row 40 fail; 40 lines fail at row 0, but pass at row 64, because 64 + 40
            // reaches the bottom.
            JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, Wrong Jpeg decoding lines: lPosY=%d, lStripLines=%d", id,
                    static_cast<int>(lPosY), static_cast<int>(lStripLines));
            result = ERR_BADVALUE;
            status = SS_ILLEGALDATA;
        } else {
            // The last strip is cut to the rows that remain: height 100, 32 lines at row 96 gives
            // min(32, 4) = 4.
            lines =
                (lStripLines == 0 || lStripLines >= height) ? height : std::min<int64_t>(lStripLines, height - lPosY);
            // A buffer from the caller is used as it is, with no size to check it by, so it must
            // hold bytesPerLine * lines bytes. A null one is allocated for this strip only, not
            // for the whole image.
            if (*pImage == nullptr) {
                // Both dimensions are at most 65535 here and a pixel takes at most 4 bytes, so the
                // product stays below 2^34 and cannot overflow.
                const uint64_t size = static_cast<uint64_t>(bytesPerLine) * static_cast<uint64_t>(lines);
                *pImage = static_cast<uint8_t *>(jpgHostAllocate(size, false));
                if (*pImage == nullptr) {
                    JPG_LOG(kJpgLogError, kSrc, "Error!!ID=%d, MSGOut: %d, Allocate size: %d", id, ERR_LOWMEMORY,
                            static_cast<int>(size));
                    result = ERR_LOWMEMORY;
                    status = SS_LOWMEMORY;
                } else {
                    allocatedHere = true;
                }
            }
            if (result >= 0) {
                msg = LVJPGJpegDecoderStrip(&id, *pImage, outBits, seq, lPosY, lines, bytesPerLine);
                *pbyImageId = static_cast<uint8_t>(id);
                result = jpgGetLVMessage(msg, &status);
                if (result >= 0 && outBits == 32)
                    clearPadBytes(*pImage, width, lines, bytesPerLine, seq);
                // Reaching the last row ends the image, so the caller gets 0 back in the id byte
                // and has nothing to release.
                if (result >= 0 && lPosY + lines >= height)
                    releaseOwnId(pbyImageId);
            }
        }
    } else {
        // The message table maps -301 to success; a header that failed to
        // parse is a failure whatever the table says.
        if (result >= 0)
            result = ERR_FAIL;
    }
    // Any failure from the header stage on also ends the id, so a failed strip cannot be repeated
    // alone; decoding has to start again at row 0. Only a buffer allocated in this call is freed,
    // never the caller's.
    if (result < 0) {
        if (allocatedHere) {
            jpgHostFree(*pImage);
            *pImage = nullptr;
        }
        releaseOwnId(pbyImageId);
    }
    *g = {outBits, width, height, bytesPerLine, xRes, yRes};
    JPG_LOG(kJpgLogEntry, kSrc, "Out: *plWidth=%d, *plHeight=%d, *plBitsPerPixel=%d", static_cast<int>(width),
            static_cast<int>(height), static_cast<int>(outBits));
    setStatus(pStatus, status);
    JPG_LOG(kJpgLogEntry, kSrc, "Out: *pStatus=%d", static_cast<int>(status));
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(result));
    return result;
}

namespace {

// The checks of an encode request other than its buffers; on success the
// own codec's set-up.
int64_t checkEncodeRequest(const JpgEncodeRequest &q, JPGENCODESETUP *setup, int64_t *pStatus)
{
    const int64_t lQuality = q.lQuality, lBitsPerPixel = q.lBitsPerPixel;
    const int64_t lWidth = q.lWidth, lHeight = q.lHeight, lBytesPerLine = q.lBytesPerLine;
    // The low four bits, 0 to 15, are spread over the codec's quality 20 to 98. A value of 10
    // gives 10 * 78 / 15 + 20 = 72.
    const int64_t quality = (lQuality & 0x0F) * 78 / 15 + 20;
    const int64_t samplingCode = (lQuality >> 4) & 0x07;
    // The depth is checked only further down, but for the accepted depths the division is exact:
    // 24 bits at width 101 needs a stride of at least 303.
    if (lWidth < 1 || lHeight < 1 || lBytesPerLine < (lBitsPerPixel * lWidth) / 8) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lWidth=%d, lHeight=%d, lBytesPerLine=%d",
                static_cast<int>(lWidth), static_cast<int>(lHeight), static_cast<int>(lBytesPerLine));
        setStatus(pStatus, SS_ILLEGALDATA);
        return ERR_BADVALUE;
    }
    if (samplingCode > 3) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lLVJpgSampling=%d, lLVQuality=%d", 255,
                static_cast<int>(quality));
        setStatus(pStatus, SS_ILLEGALDATA);
        return ERR_BADVALUE;
    }
    if (lBitsPerPixel != 8 && lBitsPerPixel != 24 && lBitsPerPixel != 32) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: lBitsPerPixel=%d", static_cast<int>(lBitsPerPixel));
        setStatus(pStatus, SS_MODEUNSUPPORTED);
        return ERR_NOTSUPPORT;
    }
    *setup = {.lCompactMode = q.lCompactMode != 0 ? 1 : 0,
              .lJpgSampling = kOwnSampling[samplingCode],
              .lQuality = static_cast<long>(quality),
              .bitsPerPixel = static_cast<long>(lBitsPerPixel),
              .channelSeq = static_cast<long>(q.lChannelSeq),
              .width = static_cast<long>(lWidth),
              .height = static_cast<long>(lHeight),
              .xResolution = static_cast<long>(q.lXResolution),
              .yResolution = static_cast<long>(q.lYResolution)};
    return LV_OK;
}

// The result and status of a codec message; a failed message is never a
// success whatever the table says.
int64_t encodeResult(int msg, int64_t *status)
{
    int64_t result = jpgGetLVMessage(msg, status);
    if (msg < 0 && result >= 0)
        result = ERR_FAIL;
    return result;
}

} // namespace

// On input *pulJFIFSize is the capacity of a buffer the caller supplies; on output it is the
// stream length, or 0 if the encode failed. With *pJFIF null the codec's buffer goes to the caller
// instead. Requests refused by the argument checks leave *pulJFIFSize unchanged.
int64_t jpgEncoder(const JpgEncodeRequest &q, uint8_t **pJFIF, uint64_t *pulJFIFSize, int64_t *pStatus)
{
    const uint8_t *pImage = q.pImage;
    const int64_t lChannelSeq = q.lChannelSeq;
    const int64_t lBytesPerLine = q.lBytesPerLine;
    // The unsigned cast folds both range ends into one test: -1 becomes a huge number and is
    // refused along with 6 and above.
    if (static_cast<uint64_t>(lChannelSeq) > 5) {
        setStatus(pStatus, SS_MODEUNSUPPORTED);
        return ERR_NOTSUPPORT;
    }
    if (pulJFIFSize == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value");
        return ERR_BADVALUE;
    }
    if (pImage == nullptr || pJFIF == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: pImage=%p, pJFIF=%p", static_cast<const void *>(pImage),
                static_cast<void *>(pJFIF));
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_BADVALUE;
    }
    JPGENCODESETUP setup{};
    const int64_t checked = checkEncodeRequest(q, &setup, pStatus);
    if (checked < 0)
        return checked;
    JPG_LOG(kJpgLogEntry, kSrc, "In: pJFIF[0]=%p", static_cast<void *>(*pJFIF));
    // Read before the same variable is overwritten with the result; it matters only when the
    // caller brought a buffer.
    const uint64_t capacity = *pulJFIFSize;
    int id = 0;
    unsigned long length = 0;
    int64_t status = 0;
    int msg = LVJPGJpegEncoder(&id, setup);
    if (msg >= 0)
        msg = LVJPGWriteImage(&id, pImage, static_cast<long>(lBytesPerLine), &length);
    int64_t result = encodeResult(msg, &status);
    // A length of 0 means the codec did not finish a stream, so success without one is turned into
    // an error before anything is delivered.
    if (result >= 0 && length == 0) {
        result = ERR_UNKNOWN;
        status = SS_ILLEGALDATA;
    }
    if (result >= 0 && *pJFIF == nullptr) {
        // The codec's own buffer is handed over, grown to the headroom
        // callers count on behind a stream (none for a bare stream).
        const uint64_t room = q.bareStream ? 0 : length + kJpgStreamHeadroom;
        msg = LVJPGTakeJFIF(&id, pJFIF, &length, static_cast<unsigned long>(room));
        if (msg < 0) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %d", ERR_LOWMEMORY, static_cast<int>(room));
            result = ERR_LOWMEMORY;
            status = SS_LOWMEMORY;
        }
    } else if (result >= 0 && capacity < length) {
        // The capacity is compared before the copy, so a buffer that is too small receives nothing
        // and the reported size becomes 0.
        JPG_LOG(kJpgLogError, kSrc, "Error!!Output buffer too small: %lu < %lu", static_cast<unsigned long>(capacity),
                static_cast<unsigned long>(length));
        result = ERR_FAIL;
        status = SS_PROCESSFAILED;
    } else if (result >= 0) {
        msg = LVJPGReadJFIF(&id, *pJFIF, length);
        if (msg < 0)
            result = encodeResult(msg, &status);
    }
    *pulJFIFSize = result >= 0 ? length : 0;
    JPG_LOG(kJpgLogEntry, kSrc, "Out: *pulJFIFSize=%ld", static_cast<long>(*pulJFIFSize));
    // The id is local to this call and is reset on success and failure alike. This must come after
    // the stream has been taken or copied out.
    LVJPGResetJpeg(&id);
    setStatus(pStatus, status);
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(result));
    return result;
}

// Opens an encode that takes its rows in pieces: jpgRowEncoderAdd for each batch, then
// jpgRowEncoderEnd for the stream or jpgRowEncoderRelease to give up. *pnId is nonzero only after
// success and must be kept between the calls.
int64_t jpgRowEncoderBegin(const JpgEncodeRequest &q, int32_t *pnId, int64_t *pStatus)
{
    *pnId = 0;
    if (static_cast<uint64_t>(q.lChannelSeq) > 5) {
        setStatus(pStatus, SS_MODEUNSUPPORTED);
        return ERR_NOTSUPPORT;
    }
    JPGENCODESETUP setup{};
    const int64_t checked = checkEncodeRequest(q, &setup, pStatus);
    if (checked < 0)
        return checked;
    int id = 0;
    int64_t status = 0;
    const int64_t result = encodeResult(LVJPGJpegEncoder(&id, setup), &status);
    *pnId = result >= 0 ? id : 0;
    setStatus(pStatus, status);
    return result;
}

// The row position comes from the codec's own count of lines done, so batches must arrive from top
// to bottom without gaps. A failure resets the image, which ends the whole encode and not just
// this batch.
int64_t jpgRowEncoderAdd(int32_t *pnId, const uint8_t *rows, int64_t lines, int64_t stride, int64_t *pStatus)
{
    int id = *pnId;
    const JPGCODEC *record = jpgGetImageRecord(id);
    unsigned long length = 0;
    int64_t status = 0;
    // An id without a record is reported as a wrong sequence; the test also keeps the null record
    // from being read for nLinesDone.
    const int msg = record == nullptr ? jpgcode::kMsgWrongSequence
                                      : LVJPGWriteStrip(&id, rows, record->nLinesDone, static_cast<long>(lines),
                                                        static_cast<long>(stride), &length);
    const int64_t result = encodeResult(msg, &status);
    if (result < 0)
        LVJPGResetJpeg(&id);
    *pnId = id;
    setStatus(pStatus, status);
    return result;
}

// Fixes the final height, writes the last rows if there are any, and hands over a bare stream. The
// id is spent whatever the outcome, and the outputs stay null and 0 unless the stream was taken.
int64_t jpgRowEncoderEnd(int32_t *pnId, const JpgRowEncoderEnding &e, uint8_t **pJFIF, uint64_t *pulJFIFSize,
                         int64_t *pStatus)
{
    *pJFIF = nullptr;
    *pulJFIFSize = 0;
    int id = *pnId;
    const JPGCODEC *record = jpgGetImageRecord(id);
    unsigned long length = 0;
    int64_t status = 0;
    int msg = record == nullptr ? jpgcode::kMsgWrongSequence
                                : LVJPGSetEncodeHeight(&id, static_cast<long>(e.height), &length);
    // A nonzero length after setting the height means the stream is already complete, so the
    // remaining rows are written only while it is still 0.
    if (msg >= 0 && length == 0 && e.lines > 0) {
        // Looked up afresh so that the line count is the one that holds after the height call.
        record = jpgGetImageRecord(id);
        msg = LVJPGWriteStrip(&id, e.rows, record->nLinesDone, static_cast<long>(e.lines), static_cast<long>(e.stride),
                              &length);
    }
    int64_t result = encodeResult(msg, &status);
    // Still no length here means the rows supplied did not complete the image, and there is no
    // stream to take.
    if (result >= 0 && length == 0) {
        result = ERR_UNKNOWN;
        status = SS_ILLEGALDATA;
    }
    if (result >= 0) {
        uint8_t *stream = nullptr;
        // Extra room of 0 asks for no headroom behind the stream, as with bareStream in
        // jpgEncoder. A local pointer keeps *pJFIF null if the handover fails.
        msg = LVJPGTakeJFIF(&id, &stream, &length, 0);
        if (msg < 0) {
            result = encodeResult(msg, &status);
        } else {
            *pJFIF = stream;
            *pulJFIFSize = length;
        }
    }
    LVJPGResetJpeg(&id);
    *pnId = 0;
    setStatus(pStatus, status);
    return result;
}

// Abandons an encode without producing a stream. After jpgRowEncoderEnd the id is 0, so a call
// then does nothing.
void jpgRowEncoderRelease(int32_t *pnId)
{
    int id = *pnId;
    if (id != 0)
        LVJPGResetJpeg(&id);
    *pnId = 0;
}

// Parses the header only to report it. info may be null if just the result matters; otherwise it
// is written on every path, with zeros after a failure.
int64_t jpgGetJFIFImageInfo(const uint8_t *pJFIF, uint64_t ulJFIFSize, JPGJFIFINFO *info, int64_t *pStatus)
{
    JPGJFIFINFO found{};
    int64_t result = LV_OK;
    int64_t status = 0;
    if (pJFIF == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!ID=0, Bad value: pJFIF=%p", static_cast<const void *>(pJFIF));
        result = ERR_BADVALUE;
        status = SS_NULLPARAMETER;
    } else if (ulJFIFSize == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!ID=0, Bad value: ulJFIFSize=%d", 0);
        result = ERR_BADVALUE;
        status = SS_ILLEGALDATA;
    } else {
        // No id is passed in, so there is none to release afterwards.
        const int msg = LVJPGWriteJFIF(nullptr, pJFIF, ulJFIFSize, 1, &found);
        result = jpgGetLVMessage(msg, &status);
        if (msg < 0) {
            if (result >= 0)
                result = ERR_FAIL;
            // Discards whatever was filled in before the parse failed, so callers never see half a
            // header.
            found = {};
        }
    }
    if (info != nullptr)
        *info = found;
    setStatus(pStatus, status);
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(result));
    return result;
}

int64_t jpgReadEXIFImageInfo(const uint8_t *pJFIF, uint64_t ulJFIFSize, EXIFINFO *pInfo, int64_t *pStatus)
{
    if (pInfo == nullptr || pJFIF == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad pointer.");
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_BADVALUE;
    }
    if (ulJFIFSize == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value.");
        setStatus(pStatus, SS_ILLEGALDATA);
        return ERR_BADVALUE;
    }
    EXIFIMAGEINFO own{};
    const int msg = LVJPGReadEXIFImageInfo(&own, pJFIF, ulJFIFSize);
    int64_t status = 0;
    int64_t result = jpgGetLVMessage(msg, &status);
    if (msg >= 0) {
        // strnlen stops at the field size, so a text that fills its field without a terminating
        // zero is not read past its end. The rest of pInfo stays zero; after a failed read pInfo
        // is not touched at all.
        std::memset(pInfo, 0, sizeof(*pInfo));
        std::memcpy(pInfo->Software, own.Software, strnlen(own.Software, sizeof(own.Software)));
        std::memcpy(pInfo->Artist, own.Artist, strnlen(own.Artist, sizeof(own.Artist)));
    } else if (result >= 0) {
        result = ERR_FAIL;
    }
    setStatus(pStatus, status);
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(result));
    return result;
}

// Writes a copy of the stream with the texts from pInfo into *pJFIFDst; the source is not changed.
// *pulJFIFSizeDst is the capacity of a caller's buffer on input and the new length on success. On
// failure it keeps its input value, unlike the size in jpgEncoder.
int64_t jpgWriteEXIFImageInfo(const uint8_t *pJFIFSrc, uint64_t ulJFIFSizeSrc, uint8_t **pJFIFDst,
                              uint64_t *pulJFIFSizeDst, const EXIFINFO *pInfo, int64_t *pStatus)
{
    if (pJFIFSrc == nullptr || pJFIFDst == nullptr || pulJFIFSizeDst == nullptr || pInfo == nullptr) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value: pJFIFSrc=%p, pJFIFDst=%p, pulJFIFSizeDst=%p",
                static_cast<const void *>(pJFIFSrc), static_cast<void *>(pJFIFDst),
                static_cast<void *>(pulJFIFSizeDst));
        setStatus(pStatus, SS_NULLPARAMETER);
        return ERR_BADVALUE;
    }
    if (ulJFIFSizeSrc == 0) {
        JPG_LOG(kJpgLogError, kSrc, "Error!!Bad value.");
        setStatus(pStatus, SS_ILLEGALDATA);
        return ERR_BADVALUE;
    }
    bool allocatedHere = false;
    uint64_t capacity = *pulJFIFSizeDst;
    if (*pJFIFDst == nullptr) {
        // The headroom must be no smaller than kJpgExifSegmentMax, or the capacity check below
        // would refuse the buffer allocated here.
        capacity = ulJFIFSizeSrc + kJpgStreamHeadroom;
        *pJFIFDst = static_cast<uint8_t *>(jpgHostAllocate(capacity, false));
        if (*pJFIFDst == nullptr) {
            JPG_LOG(kJpgLogError, kSrc, "Error!!MSGOut: %d, Allocate size: %d", ERR_LOWMEMORY,
                    static_cast<int>(capacity));
            setStatus(pStatus, SS_LOWMEMORY);
            return ERR_LOWMEMORY;
        }
        allocatedHere = true;
    }
    int64_t result = LV_OK;
    int64_t status = 0;
    // The new stream is at most the old one plus a whole EXIF segment.
    if (capacity < ulJFIFSizeSrc + kJpgExifSegmentMax) {
        // The check uses the worst case before the codec runs, so a buffer is refused even if the
        // actual result would have fitted.
        JPG_LOG(kJpgLogError, kSrc, "Error!!Output buffer too small: %lu", static_cast<unsigned long>(capacity));
        result = ERR_FAIL;
        status = SS_PROCESSFAILED;
    } else {
        EXIFIMAGEINFO own{};
        std::memcpy(own.Software, pInfo->Software, strnlen(pInfo->Software, sizeof(pInfo->Software)));
        std::memcpy(own.Artist, pInfo->Artist, strnlen(pInfo->Artist, sizeof(pInfo->Artist)));
        // Goes in as the capacity and comes back as the length of the new stream.
        unsigned long newSize = static_cast<unsigned long>(capacity);
        const int msg = LVJPGWriteEXIFImageInfo(&own, pJFIFSrc, ulJFIFSizeSrc, *pJFIFDst, &newSize);
        result = jpgGetLVMessage(msg, &status);
        if (msg < 0 && result >= 0)
            result = ERR_FAIL;
        if (result >= 0) {
            *pulJFIFSizeDst = newSize;
            JPG_LOG(kJpgLogEntry, kSrc, "Out: *pulJFIFSizeDst=%ld", static_cast<long>(newSize));
        }
    }
    // Frees only the buffer allocated in this call and sets the pointer back to null; a caller's
    // buffer stays with the caller.
    if (result < 0 && allocatedHere) {
        jpgHostFree(*pJFIFDst);
        *pJFIFDst = nullptr;
        JPG_LOG(kJpgLogEntry, kSrc, "Out: *pJFIFDst=%p", static_cast<void *>(*pJFIFDst));
    }
    setStatus(pStatus, status);
    JPG_LOG(kJpgLogEntry, kSrc, "MSGOut: %d", static_cast<int>(result));
    return result;
}
