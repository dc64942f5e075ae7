// JpegCodecEntries.cpp - the JpegDecoder and JpegEncoder bodies both
// libraries export.
//
// Each call chooses its codec once: libjpeg-turbo while it is bound and
// switched on, the own baseline codec otherwise or when libjpeg fails on a
// first strip (which switches it off for the process). A strip decode
// stays with the codec that opened it.
#include "jpeg/api/JpegCodecEntries.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

#include "JPGHost.h"
#include "dispatch/JPGDispatch.h"
#include "jpeg/api/JpegEntryRules.h"
#include "libjpeg/JPGLibJpegBinding.h"
#include "libjpeg/JPGLibJpegCodec.h"
#include "lumivex/lvcodes.h"
#include "frame/op_result.h"
#include "module/JPGDecodeRequest.h"
#include "module/JPGJpeg.h"

namespace {

constexpr uint32_t kEntryLog = 0x80000001u;
constexpr uint32_t kResetLog = 0x80000002u;
constexpr uint16_t kCompactMode = 0x2000;

// Sets a running flag of the JPEG module for the length of one call.
class RunningFlag {
public:
    // The destructor calls stop on whichever return ends the entry, so the early exits need no
    // call of their own. Copying is deleted because a second object would call stop again for the
    // same run.
    RunningFlag(void (*run)(), void (*stop)()) : stop_(stop) { run(); }
    ~RunningFlag() { stop_(); }
    RunningFlag(const RunningFlag &) = delete;
    RunningFlag &operator=(const RunningFlag &) = delete;

private:
    void (*stop_)();
};

// One log line "[source:line] label text".
void logLine(uint32_t level, const char *source, const char *label, int line, const char *format, ...)
    __attribute__((format(printf, 5, 6)));

// Formats into a fixed buffer, so a text longer than 511 characters is cut. The result is passed
// on as a %s argument, which keeps a percent sign in it from being read as a format.
void logLine(uint32_t level, const char *source, const char *label, int line, const char *format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    jpgHostLog(level, "[%s:%d] %s %s\n", source, line, label, text);
}

// These are macros so that __LINE__ gives the line of the call and not one line inside a shared
// function.
#define ENTRY_LINE(ed, name, ...) logLine(kEntryLog, (ed).entrySource, (name), __LINE__, __VA_ARGS__)
#define BODY_LINE(ed, label, ...) logLine(kEntryLog, (ed).bodySource, (label), __LINE__, __VA_ARGS__)

// One call of an entry: its In line, then the status and the Out line it
// ends with.
class EntryCall {
public:
    EntryCall(const JpgEntryEdition &ed, const char *name, long *pStatus) : ed_(ed), name_(name), pStatus_(pStatus)
    {
        ENTRY_LINE(ed_, name_, "In");
    }
    // Both entries leave through here on every return, so each In line gets its Out line and the
    // caller's status is written on refusals too. A null pStatus is allowed; the status then only
    // reaches the log.
    long finish(lv::OpResult o) const
    {
        if (pStatus_ != nullptr)
            *pStatus_ = o.status;
        ENTRY_LINE(ed_, name_, "Out: Msg=%ld, Status=%ld", o.result, o.status);
        return o.result;
    }

private:
    const JpgEntryEdition &ed_;
    const char *name_;
    long *pStatus_;
};

// Drops bit 7 and everything above it, so 0x82 and 0x02 both give mode 2.
uint8_t lowMode(uint32_t mode) { return static_cast<uint8_t>(mode & 0x7F); }

// The image's line count as the strip arithmetic sees it. With sixteenBitLines a Line of 0x10064
// counts as 100 lines.
int64_t stripTotal(const JpgEntryEdition &ed, const NIDATA &ni)
{
    return ed.sixteenBitLines ? (ni.InImage.Line & 0xFFFF) : static_cast<int64_t>(ni.InImage.Line);
}

// One strip (or the whole image) through libjpeg. False when the call is
// to continue with the own codec.
bool decodeWithLibJpeg(const JpgEntryEdition &ed, const JpgDecodeRequest &q, NIDATA &ni, JpgDecodeGeometry *g,
                       lv::OpResult *out)
{
    const char *label = ed.decodeLibJpegLabel;
    // A reference to the id byte in the caller's record: what the libjpeg calls write there steers
    // the checks below and is what the next strip call finds.
    uint8_t &id = *q.pbyImageId;
    const int64_t posY = q.lPosY;
    const int64_t lines = q.lStripLines;
    int64_t status = 0;
    int64_t result = LV_OK;
    // Position 0 starts a new decode even when the record still carries an id; only a later
    // position with an id continues one.
    if (id == 0 || posY == 0) {
        result = jpgLibJPEGDecoderInitialize(q, g, &status);
        if (result >= 0) {
            // Bits are rounded up to whole bytes: 10 pixels of 24 bits are 240 bits, and (240 + 7)
            // / 8 = 30. The geometry has to be in the record before the read below, which takes
            // Line and BytesPerLine from ni and not from g.
            g->bytesPerLine = (g->width * g->bits + 7) / 8;
            jpgWriteDecodeGeometry(ni, *g);
        }
    } else {
        // A continuing strip takes its geometry from the record, so the caller must leave the
        // InImage fields of the first strip as they were until the last one.
        g->bits = ni.InImage.BitsPerPixel;
        g->width = ni.InImage.Pixel;
        g->height = ni.InImage.Line;
        g->bytesPerLine = ni.InImage.BytesPerLine;
        if (posY != jpgLibJPEGDecoderLinesRead(id)) {
            // Strips follow each other; anything else would hand out other
            // lines than the ones asked for.
            if (ed.logsLibJpegDetail)
                BODY_LINE(ed, label, "Error!!Wrong Jpeg decoding lines: lPosY=%d, lines read=%d",
                          static_cast<int>(posY), static_cast<int>(jpgLibJPEGDecoderLinesRead(id)));
            else
                BODY_LINE(ed, label, "Error!!Wrong Jpeg decoding lines: lPosY=%d", static_cast<int>(posY));
            int64_t ignored = 0;
            // The decode is closed, so the caller has to start over at position 0. The finish
            // status is dropped in favour of the bad-value answer.
            jpgLibJPEGDecoderFinish(&id, &ignored);
            *out = {ERR_BADVALUE, SS_ILLEGALDATA};
            // True means that *out holds the final answer, here a failure. False would send the
            // strip on to the own codec, which did not open this decode.
            return true;
        }
    }
    const int64_t total = stripTotal(ed, ni);
    bool read = false;
    if (result >= 0 && id != 0) {
        // Zero lines asks for the whole image, and the last strip is shortened to what is left:
        // with 100 lines in total, a request for 16 at position 96 reads 4.
        const int64_t stripLines = lines == 0 ? total : std::min(lines, total - posY);
        result = jpgLibJPEGDecoderReadStrip(&id, q.pImage, stripLines, ni.InImage.BytesPerLine, &status);
        read = result >= 0;
    }
    // The decode stays open only while lines remain after this strip. Of 100 lines in strips of
    // 16, position 80 ends at 96 and stays open, while position 96 would end at 112 and closes. A
    // whole-image read or a failed one is never kept open.
    const bool keepOpen = read && lines != 0 && posY + lines < total;
    if (!keepOpen && id != 0) {
        int64_t finishStatus = 0;
        // The finish result does not change the result of the read, since the lines are already
        // delivered. Its status counts only if the edition keeps such damage and the read itself
        // reported nothing.
        const int64_t finish = jpgLibJPEGDecoderFinish(&id, &finishStatus);
        if (finish == ERR_EXCEPTION && ed.logsLibJpegDetail)
            BODY_LINE(ed, label, "Warning!! LibJpeg Finish stage throws exception. Ignore!! Msg=%d, Status=%d",
                      static_cast<int>(finish), static_cast<int>(finishStatus));
        if (ed.finishDamageKept && finishStatus == SS_ILLEGALDATA && status == 0)
            status = finishStatus;
    }
    if (result >= 0 && read) {
        *out = {static_cast<long>(result), static_cast<long>(status)};
        return true;
    }
    if (result >= 0) {
        // Initialised but nothing read: no id to read under.
        *out = {ERR_FAIL, SS_PROCESSFAILED};
        return true;
    }
    // Only an exception at position 0 switches libjpeg off. The false return lets the own codec
    // decode the same request from the start, so the caller sees no failure from this attempt.
    if (result == ERR_EXCEPTION && posY == 0) {
        jpgTurnOffLibJPEG();
        BODY_LINE(ed, label, "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d",
                  static_cast<int>(result), static_cast<int>(status));
        return false;
    }
    // Past position 0 the exception goes to the caller instead, because earlier lines of the image
    // belong to another call and a fresh codec would not continue from them. Other negative
    // results fall through to false and leave libjpeg switched on.
    if (result == ERR_EXCEPTION) {
        *out = {static_cast<long>(result), static_cast<long>(status)};
        return true;
    }
    return false;
}

// The whole image through libjpeg; false when the own encoder is to run.
bool encodeWithLibJpeg(const JpgEntryEdition &ed, const uint8_t *region, uint8_t **des, const NIDATA &ni,
                       int64_t quality, int64_t seq, int64_t stride, uint64_t *size, lv::OpResult *out)
{
    const char *label = ed.encodeLibJpegLabel;
    // The id is local because an encode starts and finishes within this call; nothing is carried
    // in the record, unlike a strip decode.
    uint8_t id = 0;
    int64_t status = 0;
    const int64_t r = jpgLibJPEGEncoderStartImage(&id,
                                                  {.pImage = region,
                                                   .lQuality = quality,
                                                   .lBitsPerPixel = ni.InImage.BitsPerPixel,
                                                   .lChannelSeq = seq,
                                                   .lWidth = ni.InImage.Pixel,
                                                   .lHeight = ni.InImage.Line,
                                                   .lBytesPerLine = stride,
                                                   .lXResolution = ni.InImage.XRes,
                                                   .lYResolution = ni.InImage.YRes},
                                                  &status);
    // Each failure to start leaves the job to the own encoder. An exception is logged as well, but
    // it does not switch libjpeg off as it does in a decode.
    if (r < 0) {
        if (r == ERR_EXCEPTION)
            BODY_LINE(ed, label, "LibJpeg throws exception. Turn to use RIDiru. Msg=%d, Status=%d", static_cast<int>(r),
                      static_cast<int>(status));
        return false;
    }
    int64_t finishStatus = 0;
    const int64_t finish = jpgLibJPEGEncoderFinish(&id, des, size, &finishStatus);
    if (finish == ERR_EXCEPTION && ed.logsLibJpegDetail)
        BODY_LINE(ed, label, "Warning!! LibJpeg Finish stage throws exception. Ignore!! Msg=%d, Status=%d",
                  static_cast<int>(finish), static_cast<int>(finishStatus));
    // A failed finish still returns true with LV_OK. The zero size is what signals it:
    // jpgEncoderEntry turns LV_OK with an empty stream into ERR_UNKNOWN, and the own encoder is
    // not tried.
    if (finish < 0)
        *size = 0;
    jpgReset(&id, 0);
    *out = {LV_OK, static_cast<long>(finish < 0 ? 0 : finishStatus)};
    return true;
}

} // namespace

// The order of the checks matters: the memory probe, null parameters, the reset, the strip values,
// the stream size, and then either the header read or a codec. Each later step relies on the
// earlier ones, for example on pNi and pulJpegSize being usable.
long jpgDecoderEntry(const JpgEntryEdition &ed, void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJpegSize,
                     long *pStatus)
{
    const RunningFlag running(jpgDecoderRun, jpgDecoderStop);
    const char *label = ed.decodeLabel;
    const EntryCall call(ed, ed.decoderName, pStatus);
    // The probe needs the length, so it waits for a non-null pulJpegSize; a null one is refused
    // further down if there is a stream. A failed probe returns before the record is touched.
    if (pulJpegSize != nullptr) {
        long status = 0;
        const long r = ed.probeStream(pSrc, *pulJpegSize, &status);
        if (r < 0)
            return call.finish({r, status});
    }
    BODY_LINE(ed, label, "In: pSrc=%p, pDes=%p, pNi=%p, pulJpegSize=%p", pSrc, static_cast<void *>(pDes),
              static_cast<void *>(pNi), static_cast<void *>(pulJpegSize));
    if (pNi == nullptr || (pulJpegSize == nullptr && pSrc != nullptr)) {
        BODY_LINE(ed, label, "Error!!Bad value: pNi=%p, pulJpegSize=%p", static_cast<void *>(pNi),
                  static_cast<void *>(pulJpegSize));
        return call.finish({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    NIDATA &ni = *pNi;
    const int64_t posY = ni.OutImage.Jpeg.JPEGDecodePosY;
    const int64_t lines = ni.OutImage.Jpeg.JPEGDecodeLines;
    // The size word is read only with a stream present, since a null pulJpegSize gets past the
    // check above when pSrc is null too.
    const uint64_t size = pSrc != nullptr ? *pulJpegSize : 0;
    // Strip calls pass the stream again, so the dump is limited to position 0.
    if (size != 0 && posY == 0 && ed.dumpDecoderSource != nullptr)
        ed.dumpDecoderSource(pSrc, size, ni);
    // The reset comes before the strip and size checks, so leftover strip values in the record or
    // a missing length cannot stop a caller from dropping an open decode.
    if (pSrc == nullptr && pDes == nullptr) {
        logLine(kResetLog, ed.bodySource, label, __LINE__, "Reset Jpeg Decoder.");
        jpgReset(&ni.OutImage.InternalUse, 0);
        return call.finish({});
    }
    if (jpgBadStripRequest(posY, lines)) {
        BODY_LINE(ed, label, "Error!!Wrong Jpeg decoding lines: Jpeg.JPEGDecodeLines=0x%d", static_cast<int>(lines));
        return call.finish({ERR_BADVALUE, SS_ILLEGALDATA});
    }
    if (size == 0) {
        BODY_LINE(ed, label, "Error!!Parameters: pSrc=%p, pulJpegSize=%p", pSrc, static_cast<void *>(pulJpegSize));
        return call.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
    }
    const auto *src = static_cast<const uint8_t *>(pSrc);
    JpgDecodeGeometry g;
    lv::OpResult outcome;
    // With no output address only the stream's header information is read. No codec is chosen and
    // InternalUse stays as it is, so this can precede the real decode.
    if (pDes == nullptr) {
        int64_t status = 0;
        JPGJFIFINFO info{};
        const int64_t r = jpgGetJFIFImageInfo(src, size, &info, &status);
        g.bits = info.bitsPerPixel;
        g.width = info.width;
        g.height = info.height;
        g.xRes = info.xResolution;
        g.yRes = info.yResolution;
        outcome = {static_cast<long>(r), static_cast<long>(status)};
        // On failure the record keeps its earlier geometry, and the Out line below then shows
        // those old values.
        if (r >= 0) {
            g.bytesPerLine = (g.width * g.bits + 7) / 8;
            jpgWriteDecodeGeometry(ni, g);
            jpgWriteDecodeModes(ni, g.bits);
        }
        BODY_LINE(ed, label, "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d",
                  ni.InImage.BitsPerPixel, static_cast<int>(ni.InImage.Pixel), static_cast<int>(ni.InImage.Line));
        return call.finish(outcome);
    }
    // The one request both codecs work from, taken from the record once.
    JpgDecodeRequest q;
    // The codecs get the address of the record's own byte, so an id they store there lasts until
    // the next strip call. The caller must pass the same record, or carry InternalUse over.
    q.pbyImageId = &ni.OutImage.InternalUse;
    q.pJFIF = src;
    q.ulJFIFSize = size;
    q.pImage = reinterpret_cast<uint8_t **>(pDes);
    q.lPosY = posY;
    q.lStripLines = lines;
    q.lRGBChannelSeq = jpgDecoderChannelSeq(ni.OutImage.OutMode);
    // The codec is chosen once for the call; a strip further down goes to
    // the codec that opened the decode.
    const uint8_t id = *q.pbyImageId;
    // An id left over at position 0 does not count as continuing; the codec is then chosen afresh.
    const bool continuing = posY != 0 && id != 0;
    // A continuing strip asks who holds the id and not whether libjpeg is in use, so a decode
    // opened by libjpeg stays with it even if another call has switched it off meanwhile.
    const bool useLibJpeg = continuing ? jpgLibJPEGHoldsDecode(id) : jpgLibJPEGInUse();
    const bool done = useLibJpeg && decodeWithLibJpeg(ed, q, ni, &g, &outcome);
    // Reached when libjpeg was not chosen or when it declined. The own decoder gets the same
    // request and replaces the outcome.
    if (!done) {
        int64_t status = 0;
        const int64_t r = jpgDecoder(q, &g, &status);
        outcome = {static_cast<long>(r), static_cast<long>(status)};
    }
    // The modes are written on success only. The libjpeg path may have stored the geometry
    // already; the own decoder's reaches the record here.
    if (!outcome.failed()) {
        jpgWriteDecodeGeometry(ni, g);
        jpgWriteDecodeModes(ni, g.bits);
    }
    BODY_LINE(ed, label, "Out: pNi->InImage.BitsPerPixel=%d, pNi->InImage.Pixel=%d, pNi->InImage.Line=%d",
              ni.InImage.BitsPerPixel, static_cast<int>(ni.InImage.Pixel), static_cast<int>(ni.InImage.Line));
    BODY_LINE(ed, label, "Out: *pDes=%p", *pDes);
    // Only a complete image is dumped: a strip request has a non-zero line count and is skipped.
    if (ed.dumpDecoded != nullptr && *pDes != nullptr && !outcome.failed() && lines == 0 &&
        ni.OutImage.ImageWidth != 0 && ni.OutImage.ImageHeight != 0)
        ed.dumpDecoded(*pDes, ni);
    return call.finish(outcome);
}

// Runs the probe and the parameter checks, settles quality and source region, then tries libjpeg
// and after it the own encoder. Both are given the same region, stride, channel order and quality,
// so either can serve the call.
long jpgEncoderEntry(const JpgEntryEdition &ed, void *pSrc, void **pDes, NIDATA *pNi, unsigned long *pulJFIFSize,
                     long *pStatus, uint64_t *pCapacity)
{
    const RunningFlag running(jpgEncoderRun, jpgEncoderStop);
    const char *label = ed.encodeLabel;
    const EntryCall call(ed, ed.encoderName, pStatus);
    if (pNi != nullptr) {
        long status = 0;
        const long r = ed.probeImage(pSrc, pNi->InImage, &status);
        if (r < 0)
            return call.finish({r, status});
    }
    BODY_LINE(ed, label, "In: pSrc=%p, pDes=%p, pNi=%p, pulJFIFSize=%p", pSrc, static_cast<void *>(pDes),
              static_cast<void *>(pNi), static_cast<void *>(pulJFIFSize));
    // Unlike the decoder, this entry requires the size word for a reset too, because the code
    // after the branches reads it on every path.
    if (pulJFIFSize == nullptr || pNi == nullptr) {
        BODY_LINE(ed, label, "Error!!Bad value: pNi=%p, pulJFIFSize=%p", static_cast<void *>(pNi),
                  static_cast<void *>(pulJFIFSize));
        return call.finish({ERR_BADVALUE, SS_NULLPARAMETER});
    }
    NIDATA &ni = *pNi;
    const LVINIMAGE &in = ni.InImage;
    if (pSrc != nullptr && ed.dumpEncoderSource != nullptr)
        ed.dumpEncoderSource(pSrc, ni);
    if (pSrc != nullptr || pDes != nullptr)
        ed.logImageRequest(ed.encoderName, ni);
    lv::OpResult outcome;
    if (pSrc == nullptr && pDes == nullptr) {
        logLine(kResetLog, ed.bodySource, label, __LINE__, "Reset Jpeg Encoder.");
        jpgReset(&ni.OutImage.InternalUse, 0);
    } else {
        // Both being null was handled as a reset above, so this catches exactly one of them
        // missing.
        if (pSrc == nullptr || pDes == nullptr) {
            BODY_LINE(ed, label, "Error!!Illegal input buffer: pSrc=%p, pDes=%p", pSrc, static_cast<void *>(pDes));
            return call.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
        }
        // Bit 7 is masked off before the test, so 0x82 passes as mode 2 while 0x81 is refused as
        // mode 1.
        const uint8_t mode = lowMode(in.ScanMode);
        if (mode <= 1) {
            BODY_LINE(ed, label, "Error!!Bad value: pNi->InImage.ScanMode=%d", in.ScanMode);
            return call.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
        }
        // A destination the caller supplies has the capacity it states in
        // *pulJFIFSize; without it nothing could check that the stream fits.
        const uint64_t capacity = *pDes != nullptr ? *pulJFIFSize : 0;
        if (*pDes != nullptr && capacity == 0) {
            BODY_LINE(ed, label, "Error!!Illegal input buffer: *pDes=%p without its size", *pDes);
            return call.finish({ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER});
        }
        *pulJFIFSize = 0;
        int64_t quality = 0;
        // The depth selects the settings group: 8 bits reads Gray, 24 and 32 bits read Color. The
        // group's Compression must be 2, and the quality comes from the same group, so a gray
        // image never picks up the colour quality.
        if (in.BitsPerPixel == 8) {
            if (ni.OutImage.Gray.Compression != 2) {
                BODY_LINE(ed, label, "Error!!Bad value: pNi->OutImage.Gray.Compression=%d",
                          ni.OutImage.Gray.Compression);
                return call.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
            }
            quality = ni.OutImage.Gray.JPEGQuality;
        } else if (in.BitsPerPixel == 24 || in.BitsPerPixel == 32) {
            if (ni.OutImage.Color.Compression != 2) {
                if (ed.logsRefusedColourCompression)
                    BODY_LINE(ed, label, "Error!!Bad value: pNi->OutImage.Color.Compression=%d",
                              ni.OutImage.Color.Compression);
                return call.finish({ERR_BADVALUE, SS_MODEUNSUPPORTED});
            }
            quality = ni.OutImage.Color.JPEGQuality;
        } else {
            BODY_LINE(ed, label, "Error!!Not supported: pNi->InImage.BitsPerPixel=%d", in.BitsPerPixel);
            return call.finish({ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED});
        }
        const int64_t seq = jpgEncoderChannelSeq(in.ScanMode, in.BitsPerPixel);
        const int64_t stride = jpgEncoderStride(in);
        const uint8_t *region = jpgEncoderRegion(pSrc, in, stride);
        auto **des = reinterpret_cast<uint8_t **>(pDes);
        // The size works both ways: it goes in as the capacity of the caller's buffer, 0 meaning
        // the output is to be allocated, and comes back as the stream length.
        uint64_t size = capacity;
        const bool useLibJpeg = jpgLibJPEGInUse();
        if (!(useLibJpeg && encodeWithLibJpeg(ed, region, des, ni, quality, seq, stride, &size, &outcome))) {
            // The capacity is put back because the libjpeg attempt was given the same variable and
            // may have changed it.
            size = capacity;
            int64_t status = 0;
            const int64_t r = jpgEncoder({.pImage = region,
                                          .lCompactMode = (ni.OutImage.OutMode & kCompactMode) != 0 ? 1 : 0,
                                          .lQuality = quality,
                                          .lBitsPerPixel = in.BitsPerPixel,
                                          .lChannelSeq = seq,
                                          .lWidth = in.Pixel,
                                          .lHeight = in.Line,
                                          .lBytesPerLine = stride,
                                          .lXResolution = in.XRes,
                                          .lYResolution = in.YRes},
                                         des, &size, &status);
            outcome = {static_cast<long>(r), static_cast<long>(status)};
        }
        // A caller's buffer reports the capacity that was stated. For an allocated one it is the
        // stream length plus kJpgStreamHeadroom.
        if (pCapacity != nullptr)
            *pCapacity = capacity != 0 ? capacity : size + kJpgStreamHeadroom;
        *pulJFIFSize = size;
        jpgWriteEncodeResult(ni);
    }
    // A codec may answer LV_OK and leave no stream, as the libjpeg path does after a failed
    // finish; this makes it an error for the caller.
    if (outcome.result == LV_OK && *pulJFIFSize == 0) {
        BODY_LINE(ed, label, "Error!!Wrong Jpeg size: pulJFIFSize[0]=0x%d", 0);
        outcome = {ERR_UNKNOWN, SS_PROCESSFAILED};
    }
    if (ed.logsEncoderOutput) {
        BODY_LINE(ed, label, "Out: OutImage.ImageWidth=%d, OutImage.ImageHeight=%d, ulJFIFSize=%ld",
                  static_cast<int>(ni.OutImage.ImageWidth), static_cast<int>(ni.OutImage.ImageHeight),
                  static_cast<long>(*pulJFIFSize));
        if (pDes != nullptr)
            BODY_LINE(ed, label, "Out: *pDes=%p", *pDes);
    }
    // The dump needs a successful encode with a stream in the buffer, so resets without an output
    // address and failed calls write nothing.
    if (ed.dumpEncoded != nullptr && pDes != nullptr && *pDes != nullptr && !outcome.failed() && *pulJFIFSize != 0)
        ed.dumpEncoded(*pDes, *pulJFIFSize, ni);
    return call.finish(outcome);
}
