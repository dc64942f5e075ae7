// JPGLVJpegCrop.cpp: one whole page turned into the page the caller asked
// for. Copies and layout changes are done here; decoding, encoding and the
// crop/deskew itself go through the host's entries (JPGHost.h). A page the
// whole-image path cannot take (a long feeder page, or memory short on a
// feeder) goes to the streaming crop, which needs only strip buffers.
#include "JPGLVJpegCrop.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstring>

#include "JPGChannelOrder.h"
#include "JPGCropIds.h"
#include "JPGHost.h"
#include "JPGLVJpegCropCommon.h"
#include "JPGRIDiruCrop.h"
#include "dispatch/JPGDispatch.h"
#include "frame/auto_crop.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"

namespace {

constexpr const char *kSrc = "JPGLVJpegCrop";
// Extra bytes, 4 MiB, on a destination that plainCopy allocates for an unchanged JPEG. A
// 1,000,000-byte stream gets a 5,194,304-byte buffer, while the size reported stays 1,000,000.
constexpr uint64_t kDirectCopyHeadroom = 4194304;

// Lines at the top of the current strip that the previous call of a
// continuous scan already used as look-ahead, per crop id and side. Two
// ids may be worked on from two threads at once.
std::array<std::atomic<int64_t>, kJpgCropMaxId + 1> plSrcRequestLinesF{};
std::array<std::atomic<int64_t>, kJpgCropMaxId + 1> plSrcRequestLinesR{};

// Gives a reference, so cropDeskew loads and later stores the same counter. The load and the store
// are separate atomic operations with engine calls between them, so calls for one id and one side
// must follow each other and not overlap.
std::atomic<int64_t> &requestLines(uint8_t id, bool rear)
{
    return rear ? plSrcRequestLinesR[id] : plSrcRequestLinesF[id];
}

// A buffer and the allocator it goes back to.
class HeldBuffer {
public:
    HeldBuffer() = default;
    HeldBuffer(const HeldBuffer &) = delete;
    HeldBuffer &operator=(const HeldBuffer &) = delete;
    ~HeldBuffer() { reset(); }

    // Lends the pointer; the holder still frees it.
    uint8_t *get() const { return p_; }
    // Address for an entry that allocates with AllocateMemory when null.
    uint8_t **shared()
    {
        // Marks whatever the callee allocates as shared memory, so reset() returns it through
        // jpgHostFree. Nothing is freed here, so call this only on an empty holder: an internal
        // buffer still held would otherwise go back to the wrong allocator.
        internal_ = false;
        return &p_;
    }
    bool allocateInternal(uint64_t size, bool zero)
    {
        // The old buffer has to go before internal_ changes, because reset() picks the allocator
        // from that flag.
        reset();
        p_ = static_cast<uint8_t *>(jpgHostAllocateInternal(size, zero));
        internal_ = true;
        return p_ != nullptr;
    }
    // Gives up ownership without freeing. The new owner must use the allocator the buffer came
    // from; encode() does this with a shared() buffer that becomes the caller's output.
    uint8_t *release()
    {
        uint8_t *p = p_;
        p_ = nullptr;
        return p;
    }
    void reset()
    {
        if (internal_)
            jpgHostFreeInternal(p_);
        else
            jpgHostFree(p_);
        p_ = nullptr;
    }

private:
    uint8_t *p_ = nullptr;
    bool internal_ = false;
};

// What a step tells process(). Done means the step is over, with success or failure in *o;
// Fallback means memory ran short and streamingCrop() must produce the page from the untouched
// source.
enum class Next {
    Done,
    Fallback
};

// Carries one page through one call. run() resets the look-ahead counters when needed, lets
// describe() settle both layouts, then picks plainCopy() or process(). process() decodes a JPEG
// source into decoded_, points work_ at the raw rows and sends them through cropDeskew() or
// convertOnly(), or leaves the whole page to streamingCrop(). The steps share ni_, which is the
// caller's own structure and is updated along the way, so an object serves a single run.
class WholePageCrop {
public:
    WholePageCrop(const JpgCropRequest &q, int64_t doDirect, uint8_t *src, uint64_t srcSize, uint8_t **des,
                  uint64_t *desSize, NIDATA &ni, const lv::AutoCropFlags &asked, DOCUMENTINFO *docInfo)
        : longPage_(q.lDoSetLongPage != 0), contScan_(q.lIsContScan != 0), direct_(doDirect != 0), src_(src),
          srcSize_(srcSize), request_(q.pSrcRequest), requestSize_(q.ulSrcRequestJFIFSize),
          requestRows_(q.lSrcRequestLines), des_(des), desSize_(desSize), ni_(ni), asked_(asked), docInfo_(docInfo),
          id_(ni.OutImage.InternalUse)
    {}

    lv::OpResult run();

private:
    // Type 3 is taken as rear for every page, type 2 only for even page numbers: pages 2 and 4 are
    // rear, 1 and 3 front. The answer selects the look-ahead counter.
    bool rearSide() const
    {
        const LVINIMAGE &in = ni_.InImage;
        return in.ScanType == 3 || (in.ScanType == 2 && in.CurPages % 2 == 0);
    }
    // Bytes of one output row, rounded up to whole bytes with no further padding: 1001 pixels take
    // 3003 bytes at 24 bits. It depends on outBits_, so describe() must have run.
    int64_t outRow(int64_t width) const { return (outBits_ * width + 7) / 8; }

    lv::OpResult describe();
    lv::OpResult plainCopy();
    lv::OpResult process();
    Next decodeSource(lv::OpResult *o);
    Next cropDeskew(lv::OpResult *o);
    Next convertOnly(lv::OpResult *o);
    lv::OpResult deliverRaw(uint8_t *image, int64_t width, int64_t height);
    lv::OpResult encode(const uint8_t *image, int64_t bits, int64_t order, int64_t width, int64_t height, int64_t row);
    lv::OpResult streamingCrop();
    lv::OpResult cleanEdges(bool afterFallback);
    // Capacity of the caller's output (the source's size when it is the
    // source), 0 when *des_ is null.
    uint64_t capacity() const;
    // Runs an engine call that receives ni_ and puts the crop id back afterwards, whatever the
    // result, so that the next engine call of a continuous scan still finds the id it was started
    // with.
    template <class Entry>
    long keepingId(Entry &&entry)
    {
        const long r = entry();
        ni_.OutImage.InternalUse = id_;
        return r;
    }

    const bool longPage_, contScan_, direct_;
    uint8_t *src_;
    uint64_t srcSize_;
    // The source that continues the current strip: a JPEG stream when the source is one, otherwise
    // raw rows. cropDeskew() takes look-ahead rows from it.
    uint8_t *request_;
    uint64_t requestSize_;
    int64_t requestRows_;
    uint8_t **des_;
    // Read by capacity() as the size of the caller's buffer, and overwritten with the stream's
    // length when JPEG is delivered. It may be null only for raw output.
    uint64_t *desSize_;
    NIDATA &ni_;
    const lv::AutoCropFlags asked_; // what ni_'s AutoCrop word asks, read by the entry's check
    DOCUMENTINFO *docInfo_;
    // Copied at construction, since engine calls work on ni_ itself. It also indexes the
    // look-ahead counters.
    const uint8_t id_;

    bool jpegIn_ = false, jpegOut_ = false;
    int64_t inBits_ = 0, inOrder_ = 0, outBits_ = 0, outOrder_ = 0;
    // srcRow_ is the tight row size for a JPEG source and the caller's BytesPerLine for raw rows.
    // quality_ is handed only to the streaming crop; encode() passes the settings on inside its
    // NIDATA copy.
    int64_t width_ = 0, height_ = 0, srcRow_ = 0, quality_ = 0;
    HeldBuffer decoded_;      // the decoded JFIF source
    uint8_t *work_ = nullptr; // raw rows the crop works on
};

uint64_t WholePageCrop::capacity() const
{
    // A null output has no capacity yet. Callers of this function that allocate test for null
    // first, so the 0 is not mistaken for a buffer that is too small.
    if (*des_ == nullptr)
        return 0;
    // For output in place the limit is what the source occupies: the stream's length for JPEG,
    // rows times stride for raw data.
    if (*des_ == src_)
        return jpegIn_ ? srcSize_ : uint64_t(srcRow_) * uint64_t(height_);
    return desSize_ != nullptr ? *desSize_ : 0;
}

// Input layout, output layout and the JPEG request.
lv::OpResult WholePageCrop::describe()
{
    LVINIMAGE &in = ni_.InImage;
    uint16_t &outMode = ni_.OutImage.OutMode;
    // Replaces the low seven bits and keeps the 0x80 flag and the high byte: 0x0182 with mode 4
    // becomes 0x0184.
    auto setOutMode = [&](uint16_t mode) { outMode = uint16_t((outMode & ~0x7Fu) | mode); };
    // A colour output mode gives its depth and order; any other keeps the
    // source's and becomes 4.
    auto outputFromMode = [&](int64_t keepBits, int64_t keepOrder) {
        const uint8_t mode = lv::lowMode(outMode);
        if (lv::isColourMode(mode)) {
            outBits_ = lv::modeBitsPerPixel(mode);
            outOrder_ = lv::modeChannelOrder(mode);
        } else {
            outBits_ = keepBits;
            outOrder_ = keepOrder;
            setOutMode(4);
        }
    };
    jpegIn_ = (in.ScanMode & 0x80) != 0;
    inBits_ = in.BitsPerPixel;
    // For a JPEG source these values are provisional; the stream's own header replaces them
    // further down.
    if (inBits_ == 8 || inBits_ == 1) {
        outBits_ = inBits_;
        outOrder_ = 0;
        setOutMode(2);
    } else {
        inOrder_ = jpgOrderFromMode(in.ScanMode & 0x7F, inBits_);
        outputFromMode(inBits_, inOrder_);
    }
    if (jpegIn_) {
        if (srcSize_ == 0)
            return JPG_FAIL(ERR_BADVALUE, SS_ILLEGALDATA, kSrc, "Error!!Bad value: ulSrcJFIFSize=%u", 0);
        // Without a continuing strip its length means nothing and is dropped. A strip given with
        // length 0 is refused just below, because it could not be decoded.
        if (contScan_ && request_ == nullptr)
            requestSize_ = 0;
        if (contScan_ && request_ != nullptr && requestSize_ == 0)
            return JPG_FAIL(ERR_BADVALUE, SS_ILLEGALDATA, kSrc, "Error!!Bad value: ulSrcJFIFSize=%u",
                            unsigned(srcSize_));
        JPGJFIFINFO info{};
        lv::OpResult o;
        o.result = jpgGetJFIFImageInfo(src_, srcSize_, &info, &o.status);
        const int64_t bits = info.bitsPerPixel, w = info.width, h = info.height;
        const int64_t xRes = info.xResolution, yRes = info.yResolution;
        if (o.failed())
            return JPG_FAIL(o.result, o.status, kSrc, "Error!! Out=%d, Status=%d", int(o.result), int(o.status));
        // From here the header overrules what the caller wrote into InImage, so that row size,
        // buffer sizes and the later decoder check all rest on the same geometry.
        in.BitsPerPixel = uint8_t(bits);
        inBits_ = bits;
        if (bits == 8 || bits == 1) {
            in.ScanMode = uint8_t((in.ScanMode & 0x80) | 2);
            outBits_ = 8;
            inOrder_ = outOrder_ = 0;
            setOutMode(2);
        } else {
            in.ScanMode = uint8_t((in.ScanMode & 0x80) | 4);
            inOrder_ = 1;
            // Called again because the first call used the caller's depth, which the header may
            // have contradicted. A mode that is not a colour mode now yields 24 bits in order 1.
            outputFromMode(24, 1);
        }
        in.x = in.y = 0;
        in.Pixel = uint32_t(w);
        in.Line = uint32_t(h);
        // A resolution the header does not give keeps the caller's value. It matters later, as
        // YRes enters the long-page test.
        if (xRes > 0)
            in.XRes = uint16_t(xRes);
        if (yRes > 0)
            in.YRes = uint16_t(yRes);
        in.SamplePerPixel = uint8_t(bits == 8 ? 1 : bits / 8);
        // Rows are taken as tightly packed: 24 bits by 1001 pixels gives 3003 bytes.
        // decodeSource() rejects a decoder result with any other stride.
        srcRow_ = (bits * w + 7) / 8;
    } else {
        // Raw rows are accepted at 8, 24 or 32 bits only, so 1-bit raw input ends here.
        if ((in.ScanMode & 0x07) == 1 || (inBits_ != 8 && inBits_ != 24 && inBits_ != 32))
            return JPG_FAIL(ERR_NOTSUPPORT, SS_FUNCTIONUNSPPORTED, kSrc, "Error!!Unsupport: ScanMode=%d", in.ScanMode);
        // The caller's stride is used as it stands, so raw rows may carry padding.
        srcRow_ = in.BytesPerLine;
    }
    width_ = in.Pixel;
    height_ = in.Line;

    // The depth of the input, not of the requested output, decides whether the grey or the colour
    // compression settings apply.
    const bool eightBit = in.BitsPerPixel == 8;
    if (eightBit && ni_.OutImage.Gray.Compression == 2) {
        jpegOut_ = true;
        quality_ = ni_.OutImage.Gray.JPEGQuality;
        outBits_ = 8;
        outOrder_ = 0;
        // Replaces the whole low byte: 2 for grey plus the 0x80 JPEG flag. The colour branch does
        // the same with mode 4.
        outMode = uint16_t((outMode & 0xFF00u) | 0x82);
    } else if (!eightBit && ni_.OutImage.Color.Compression == 2) {
        // JPEG holds no fourth byte: a 32-bit request becomes 24-bit JPEG.
        jpegOut_ = true;
        quality_ = ni_.OutImage.Color.JPEGQuality;
        outBits_ = 24;
        outOrder_ = 1;
        outMode = uint16_t((outMode & 0xFF00u) | 0x84);
    }
    // A JPEG's length can be returned only through this pointer. plainCopy() and encode() write
    // through it without another test, relying on this check.
    if (jpegOut_ && desSize_ == nullptr)
        return JPG_FAIL(ERR_BADVALUE, SS_NULLPARAMETER, kSrc, "Error!!Bad pointer: pulDesJFIFSize=%p", nullptr);
    // The compression setting decides, not the mode word. A JPEG flag without JPEG compression is
    // logged and removed so that the mode describes the raw rows delivered.
    if (!jpegOut_ && (outMode & 0x80) != 0) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! nDoOutputJpeg=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
                "setting.",
                0, outMode);
        outMode = uint16_t(outMode & ~0x80u);
    }
    // An output in place of the source has the source's size.
    return *des_ == src_ ? lv::OpResult{} : jpgCheckOutputCapacity(*des_, desSize_);
}

// Nothing asked but a copy (JPEG to JPEG handed out as it is, or raw rows
// in another layout).
lv::OpResult WholePageCrop::plainCopy()
{
    // At a debug level above 8 the destination is cleared before the copy, which writes to every
    // byte that will be needed before the real data arrives.
    const bool clear = jpgHostDebugLevel() > 8;
    // run() comes here only when input and output are both JPEG or both raw, so jpegIn_ speaks for
    // both sides.
    if (jpegIn_) {
        ni_.InImage.BytesPerLine = uint32_t(srcRow_);
        if (*des_ == nullptr) {
            const uint64_t size = srcSize_ + kDirectCopyHeadroom;
            *des_ = static_cast<uint8_t *>(jpgHostAllocate(size, clear));
            if (*des_ == nullptr)
                return JPG_FAIL(ERR_LOWMEMORY, SS_LOWMEMORY, kSrc, "Error!!Low memory. Size=%u", unsigned(size));
            JPG_LOG(kJpgLogAlloc, kSrc, "AllocateMemory. pDesPtr[0]=%p, Size=%u.", static_cast<void *>(*des_),
                    unsigned(size));
        } else if (*des_ != src_) {
            // A buffer of the caller's must hold the whole stream; a JPEG cut short would be no
            // usable copy.
            if (srcSize_ > capacity())
                return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                                "Error!!Output buffer too small: Size=%u, Capacity=%u", unsigned(srcSize_),
                                unsigned(capacity()));
            if (clear)
                std::memset(*des_, 0, size_t(srcSize_));
        }
        if (clear)
            JPG_LOG(kJpgLogCheck, kSrc, "Check if pDes buffer was valid.");
        // When output is the source the stream is already in place, and memcpy must not be given
        // overlapping ranges. The clearing above skips this case too, as it would wipe the source.
        if (*des_ != src_)
            std::memcpy(*des_, src_, size_t(srcSize_));
        *desSize_ = srcSize_;
        ni_.OutImage.ImageWidth = uint32_t(width_);
        ni_.OutImage.ImageHeight = uint32_t(height_);
        ni_.OutImage.OutMode |= 0x80;
        return {};
    }
    // The output stride is computed afresh, so padding in the source rows is dropped by the
    // conversion.
    const int64_t row = outRow(width_);
    const uint64_t need = uint64_t(row) * uint64_t(height_);
    if (*des_ == nullptr) {
        *des_ = static_cast<uint8_t *>(jpgHostAllocate(need, clear));
        if (*des_ == nullptr)
            return JPG_FAIL(ERR_LOWMEMORY, SS_LOWMEMORY, kSrc, "Error!!Low memory. Size=%u", unsigned(need));
        JPG_LOG(kJpgLogAlloc, kSrc, "AllocateMemory. pDesPtr[0]=%p, Size=%u.", static_cast<void *>(*des_),
                unsigned(need));
    } else if (need > capacity()) {
        // This also stops an in-place change to wider pixels. With 1000 unpadded pixels, 24 to 32
        // bits needs 4000 bytes a row where the source has 3000.
        return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                        "Error!!Output buffer too small: Size=%u, Capacity=%u", unsigned(need), unsigned(capacity()));
    } else if (clear && *des_ != src_) {
        std::memset(*des_, 0, size_t(need));
    }
    if (clear)
        JPG_LOG(kJpgLogCheck, kSrc, "Check if pDes buffer was valid.");
    if (!jpgConvertRows(src_, srcRow_, inBits_, inOrder_, *des_, row, outBits_, outOrder_, width_, height_))
        return JPG_FAIL(ERR_LOWMEMORY, SS_LOWMEMORY, kSrc, "Error!!Low memory. Size=%u", unsigned(srcRow_));
    ni_.OutImage.ImageWidth = uint32_t(width_);
    ni_.OutImage.ImageHeight = uint32_t(height_);
    // Raw output reports 0 here; its size follows from the image's width, height and depth.
    if (desSize_ != nullptr)
        *desSize_ = 0;
    return cleanEdges(false);
}

// The JFIF source decoded once into rows of exactly its row size.
Next WholePageCrop::decodeSource(lv::OpResult *o)
{
    const uint64_t size = uint64_t(srcRow_) * uint64_t(height_);
    // Being short of memory for a whole page is no error yet, since the streaming crop can still
    // do the page in strips.
    if (!decoded_.allocateInternal(size, false)) {
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Low memory. Goto JpegCrop stage. Size=%u", unsigned(size));
        return Next::Fallback;
    }
    // The decoder works on a copy, so ni_ keeps its values if the decode fails or its result is
    // refused.
    NIDATA copy = ni_;
    copy.OutImage.OutMode = inBits_ == 8 ? 2 : 4;
    copy.OutImage.InternalUse = 0; // the decoder's own strip-decode id
    // Cleared so that partial-decode settings left in the caller's structure don't reach this
    // whole-page decode.
    copy.OutImage.Jpeg.JPEGDecodePosY = 0;
    copy.OutImage.Jpeg.JPEGDecodeLines = 0;
    unsigned long streamSize = srcSize_;
    long status = 0;
    // The decoder gets the address of this local pointer, so decoded_ keeps its own and frees the
    // right buffer whatever the decoder writes there.
    uint8_t *buffer = decoded_.get();
    const long r = jpgHostJpegDecoder(src_, reinterpret_cast<void **>(&buffer), &copy, &streamSize, &status);
    // Only this code leads to the fallback. Any other negative result would describe the stream
    // itself and is returned as the page's failure.
    if (r == ERR_LOWMEMORY) {
        decoded_.reset();
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Low memory before. Goto JpegCrop stage.");
        return Next::Fallback;
    }
    if (r < 0) {
        *o = JPG_FAIL(r, status, kSrc, "Error!! Out=%d, Status=%d", int(r), int(status));
        return Next::Done;
    }
    // The buffer was sized, and later steps walk the rows, by width_, height_ and srcRow_. A
    // decoder that reports other values would make those steps read the rows wrongly.
    if (copy.OutImage.ImageWidth != uint32_t(width_) || copy.OutImage.ImageHeight != uint32_t(height_) ||
        copy.InImage.BytesPerLine != uint32_t(srcRow_)) {
        *o = JPG_FAIL(ERR_BADVALUE, SS_ILLEGALDATA, kSrc, "Error!! Out=%d, Status=%d", ERR_BADVALUE, SS_ILLEGALDATA);
        return Next::Done;
    }
    LVINIMAGE &in = ni_.InImage;
    in.BytesPerLine = copy.InImage.BytesPerLine;
    in.BitsPerPixel = copy.InImage.BitsPerPixel;
    in.SamplePerPixel = copy.InImage.SamplePerPixel;
    in.XRes = copy.InImage.XRes;
    in.YRes = copy.InImage.YRes;
    in.Pixel = copy.OutImage.ImageWidth;
    in.Line = copy.OutImage.ImageHeight;
    // In fixed-size mode ImageWidth and ImageHeight hold the size the caller asked for, which the
    // crop still needs, so the decoded size must not overwrite them.
    if (!asked_.fixedSize) {
        ni_.OutImage.ImageWidth = in.Pixel;
        ni_.OutImage.ImageHeight = in.Line;
    }
    work_ = decoded_.get();
    return Next::Done;
}

// The crop/deskew engine. Its output goes to the caller's pointer only
// when that is null (the engine allocates it); JPEG output and a caller's
// own buffer get a destination of the engine's, copied out afterwards.
Next WholePageCrop::cropDeskew(lv::OpResult *o)
{
    // Recorded before the engine runs, because *des_ may be filled afterwards. It decides who owns
    // the engine's output and whether a copy follows.
    const bool toCaller = !jpegOut_ && *des_ == nullptr;
    HeldBuffer engineOut;
    uint8_t **target = toCaller ? des_ : engineOut.shared();
    LVINIMAGE &in = ni_.InImage;
    long r = 0, status = 0;
    if (contScan_) {
        const bool rear = rearSide();
        std::atomic<int64_t> &counter = requestLines(id_, rear);
        // Limited to the strip's height, so the subtraction below ends at 0 lines and cannot wrap
        // around.
        const int64_t used = std::min<int64_t>(counter.load(), in.Line);
        const uint32_t line = in.Line;
        in.Line = uint32_t(line - used);
        // Skips rows already used as look-ahead. With a counter of 32 and a 256-line strip, the
        // engine gets 224 lines starting at row 32. in.Line is lowered only for the engine, and
        // each way out below restores it.
        uint8_t *strip = work_ + used * srcRow_;
        if (in.ScanType != 0) {
            long need = 0;
            // First of two engine calls: it takes the strip and reports in `need` how many further
            // lines it wants. The image comes from the second call, once those lines have been
            // fetched.
            r = keepingId([&] {
                return jpgHostDeskewCropCont(strip, reinterpret_cast<void **>(target), &ni_, docInfo_, &status, &need);
            });
            // Declared outside the branch so that decoded look-ahead rows live until the second
            // engine call. `rows` only borrows, either from here or from request_.
            HeldBuffer lookAhead;
            uint8_t *rows = nullptr;
            if (r >= 0 && jpegIn_ && need > 0) {
                NIDATA part{};
                part.OutImage.OutMode = inBits_ == 8 ? 2 : 4;
                // Rounded up to a multiple of 16, so 20 lines become 32. The limit 0xFFF0 is the
                // largest multiple of 16 that fits the 16-bit field; without it 65536 would turn
                // into 0.
                part.OutImage.Jpeg.JPEGDecodeLines = uint16_t(std::min<int64_t>((need + 15) / 16 * 16, 0xFFF0));
                unsigned long size = requestSize_;
                long st = 0;
                long d =
                    request_ != nullptr
                        ? jpgHostJpegDecoder(request_, reinterpret_cast<void **>(lookAhead.shared()), &part, &size, &st)
                        : 0;
                long ended = 0; // ending the partial decode keeps the decode's status
                // Ends the partial decode before any result is tested, so it happens on the
                // failing ways out as well.
                if (request_ != nullptr)
                    jpgHostJpegDecoder(nullptr, nullptr, &part, nullptr, &ended);
                if (d == ERR_LOWMEMORY) {
                    in.Line = line;
                    JPG_LOG(kJpgLogError, kSrc, "Warning!!Low memory before. Goto JpegCrop stage.");
                    return Next::Fallback;
                }
                if (d < 0) {
                    in.Line = line;
                    *o = JPG_FAIL(d, st, kSrc, "Error!! Out=%d, Status=%d", int(d), int(st));
                    return Next::Done;
                }
                // Lines really available: the count left in `part`, limited to the image's height,
                // or 0 without a request or a decoded buffer.
                const int64_t decoded = request_ == nullptr || lookAhead.get() == nullptr
                                            ? 0
                                            : std::min<int64_t>(part.OutImage.Jpeg.JPEGDecodeLines, part.InImage.Line);
                // Look-ahead rows continue this strip: another width or depth
                // would make the engine read them past their end.
                if (decoded > 0 && (part.InImage.BytesPerLine != uint32_t(srcRow_) || part.InImage.Pixel != in.Pixel)) {
                    in.Line = line;
                    *o = JPG_FAIL(ERR_BADVALUE, SS_ILLEGALDATA, kSrc, "Error!! Out=%d, Status=%d", ERR_BADVALUE,
                                  SS_ILLEGALDATA);
                    return Next::Done;
                }
                // Drops the rounding and caps at what exists: 20 wanted with 32 decoded stays 20,
                // while 12 decoded gives 12.
                need = long(std::min<int64_t>(need, decoded));
                rows = lookAhead.get();
            } else if (r >= 0 && !jpegIn_) {
                // Raw look-ahead rows are used where the caller keeps them, without a copy.
                rows = request_;
                if (requestRows_ < 1 || request_ == nullptr)
                    need = 0;
                need = long(std::min<int64_t>(need, requestRows_));
            }
            if (r >= 0) {
                // Catches a negative request count: with requestRows_ at -1 the minimum above
                // gives -1, which becomes 0 here.
                if (need < 0)
                    need = 0;
                r = keepingId([&] {
                    return jpgHostGetDeskewCropContImage(strip, reinterpret_cast<void **>(target), &ni_, rows, &status,
                                                         need);
                });
                // The next call for this id and side skips these rows, since they are now part of
                // this image. The counter is stored only after success, so a failed call leaves it
                // as it was.
                if (r >= 0)
                    counter.store(need);
            }
        } else {
            r = keepingId(
                [&] { return jpgHostDeskewCrop(strip, reinterpret_cast<void **>(target), &ni_, docInfo_, &status); });
            // A page of scan type 0 uses no look-ahead, so nothing may be skipped next time.
            if (r >= 0)
                counter.store(0);
        }
        // ni_ belongs to the caller, who must get the strip's full line count back, after a
        // failure too.
        in.Line = line;
    } else {
        r = keepingId(
            [&] { return jpgHostDeskewCrop(work_, reinterpret_cast<void **>(target), &ni_, docInfo_, &status); });
    }
    // Scan type 0 has no fallback here: its low-memory result is returned as an ordinary failure
    // below.
    if (r == ERR_LOWMEMORY && in.ScanType != 0) {
        if (toCaller) {
            // Whatever the engine left behind is no page.
            jpgHostFree(*des_);
            *des_ = nullptr;
        }
        // Frees the decoded page before the streaming crop asks for its own buffers. work_ may
        // point into that page, so it goes back to the source.
        decoded_.reset();
        work_ = src_;
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Low memory before. Goto JpegCrop stage.");
        return Next::Fallback;
    }
    if (r < 0) {
        *o = JPG_FAIL(r, status, kSrc, "Error!! Out=%d, Status=%d", int(r), int(status));
        return Next::Done;
    }
    // The size the engine wrote to ni_, which can differ from the source's after a crop, so row
    // size and capacity are worked out from it.
    const int64_t w = ni_.OutImage.ImageWidth, h = ni_.OutImage.ImageHeight;
    if (jpegOut_) {
        *o = encode(engineOut.get(), outBits_, outOrder_, w, h, outRow(w));
    } else if (!toCaller) {
        *o = deliverRaw(engineOut.get(), w, h);
    }
    // The engine's status on success is the caller's to see: a flatbed crop
    // reports there how many further documents it found.
    if (!o->failed() && o->status == SS_OK)
        o->status = status;
    return Next::Done;
}

// Copies finished raw rows into the caller's buffer, within its capacity.
lv::OpResult WholePageCrop::deliverRaw(uint8_t *image, int64_t width, int64_t height)
{
    // Reached only with a buffer supplied by the caller, since a null one is filled by the engine
    // directly.
    const uint64_t need = uint64_t(outRow(width)) * uint64_t(height);
    // A missing image is accepted only when there is nothing to copy.
    if (image == nullptr && need > 0)
        return JPG_FAIL(ERR_UNKNOWN, SS_PROCESSFAILED, kSrc, "Error!! Out=%d, Status=%d", ERR_UNKNOWN,
                        SS_PROCESSFAILED);
    if (need > capacity())
        return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                        "Error!!Output buffer too small: Size=%u, Capacity=%u", unsigned(need), unsigned(capacity()));
    if (need > 0)
        std::memmove(*des_, image, size_t(need));
    if (desSize_ != nullptr)
        *desSize_ = 0;
    return {};
}

// Only a change between JPEG and raw rows: no crop engine.
Next WholePageCrop::convertOnly(lv::OpResult *o)
{
    if (jpegOut_) {
        // The encoder reads the rows in their own layout: JPEG keeps no
        // pixel layout, so no converted copy is needed.
        *o = encode(work_, inBits_, inOrder_, width_, height_, srcRow_);
        return Next::Done;
    }
    // Raw output here implies a JPEG source, because raw to raw without processing went to
    // plainCopy(). work_ is therefore the decoded page.
    const int64_t row = outRow(width_);
    const uint64_t need = uint64_t(row) * uint64_t(height_);
    if (*des_ == nullptr) {
        *des_ = static_cast<uint8_t *>(jpgHostAllocate(need, jpgHostDebugLevel() > 8));
        if (*des_ == nullptr) {
            JPG_LOG(kJpgLogError, kSrc, "Warning!!Low memory. Goto JpegCrop stage. Size=%u", unsigned(need));
            // Returns the page-sized buffer so that the streaming crop has the memory, and takes
            // work_ off it.
            decoded_.reset();
            work_ = src_;
            return Next::Fallback;
        }
        JPG_LOG(kJpgLogAlloc, kSrc, "AllocateMemory. pDesPtr[0]=%p, Size=%u.", static_cast<void *>(*des_),
                unsigned(need));
    } else if (need > capacity()) {
        *o = JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                      "Error!!Output buffer too small: Size=%u, Capacity=%u", unsigned(need), unsigned(capacity()));
        return Next::Done;
    }
    if (!jpgConvertRows(work_, srcRow_, inBits_, inOrder_, *des_, row, outBits_, outOrder_, width_, height_)) {
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Low memory. Goto JpegCrop stage. Size=%u", unsigned(srcRow_));
        decoded_.reset();
        work_ = src_;
        return Next::Fallback;
    }
    ni_.OutImage.ImageWidth = uint32_t(width_);
    ni_.OutImage.ImageHeight = uint32_t(height_);
    if (desSize_ != nullptr)
        *desSize_ = 0;
    *o = {};
    return Next::Done;
}

// Encodes raw rows through the host's encoder into a buffer of its own,
// then hands that over or copies it into the caller's buffer.
lv::OpResult WholePageCrop::encode(const uint8_t *image, int64_t bits, int64_t order, int64_t width, int64_t height,
                                   int64_t row)
{
    // The encoder must see these rows as its input image, whose size and layout may differ from
    // the source in ni_, so they are described in a copy.
    NIDATA copy = ni_;
    copy.OutImage.InternalUse = 0;
    copy.InImage.x = copy.InImage.y = 0;
    copy.InImage.Pixel = uint32_t(width);
    copy.InImage.Line = uint32_t(height);
    copy.InImage.BitsPerPixel = uint8_t(bits);
    // Bytes per pixel: 1 at 8 bits, 3 at 24 and 4 at 32.
    copy.InImage.SamplePerPixel = uint8_t((bits + 7) / 8);
    copy.InImage.BytesPerLine = uint32_t(row);
    copy.InImage.ScanMode = uint8_t(bits == 8 ? 2 : lv::colourModeOf(order));
    // Resets the low byte, including the 0x80 flag describe() had set; the encoder starts from the
    // plain grey or colour mode.
    copy.OutImage.OutMode = uint16_t((copy.OutImage.OutMode & 0xFF00u) | (bits == 8 ? 2 : 4));
    HeldBuffer stream;
    unsigned long size = 0;
    long status = 0;
    const long r = jpgHostJpegEncoder(const_cast<uint8_t *>(image), reinterpret_cast<void **>(stream.shared()), &copy,
                                      &size, &status);
    if (r < 0)
        return JPG_FAIL(r, status, kSrc, "Error!! Out=%d, Status=%d", int(r), int(status));
    // With no buffer from the caller, the encoder's stream itself becomes the output and the
    // caller its owner. Otherwise it is copied if it fits, and `stream` frees it on return.
    if (*des_ == nullptr) {
        *des_ = stream.release();
    } else if (size > capacity()) {
        return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                        "Error!!Output buffer too small: Size=%u, Capacity=%u", unsigned(size), unsigned(capacity()));
    } else {
        std::memcpy(*des_, stream.get(), size);
    }
    // Takes the mode as it stands in the copy after encoding, not the value describe() prepared.
    ni_.OutImage.OutMode = copy.OutImage.OutMode;
    ni_.OutImage.ImageWidth = uint32_t(width);
    ni_.OutImage.ImageHeight = uint32_t(height);
    *desSize_ = size;
    return {LV_OK, status};
}

// The streaming crop on the source as it was received.
lv::OpResult WholePageCrop::streamingCrop()
{
    // A fixed size goes in as a requirement through w, h and bpl. Otherwise they start at 0, and
    // the values read after the call become the page's size.
    const bool fixed = asked_.fixedSize;
    int64_t w = 0, h = 0, bpl = 0;
    if (fixed) {
        w = ni_.OutImage.ImageWidth;
        h = ni_.OutImage.ImageHeight;
        bpl = outRow(w);
    }
    // Fill colour for the crop: the grey value three times, or red, green and blue.
    int64_t pad[3];
    if (inBits_ == 8) {
        pad[0] = pad[1] = pad[2] = ni_.OutImage.Gray.BackgroundColor;
    } else {
        pad[0] = ni_.OutImage.Color.BackgroundColorR;
        pad[1] = ni_.OutImage.Color.BackgroundColorG;
        pad[2] = ni_.OutImage.Color.BackgroundColorB;
    }
    // Passed by address: the buffer's capacity on the way in, the stream's length on the way out
    // when JPEG is made. It is 0 while *des_ is null.
    uint64_t size = capacity();
    int64_t status = 0;
    JpgPageCropRequest q;
    q.mode = {1, asked_.crop, fixed, jpegIn_, jpegOut_, quality_, outOrder_, pad};
    q.source = {src_, srcSize_, inBits_, inOrder_, width_, height_, srcRow_, ni_.InImage.XRes, ni_.InImage.YRes};
    q.output = {des_, &size, &w, &h, &bpl, &status};
    const int64_t r = JPGRIDiruCrop(q);
    if (r < 0)
        return JPG_FAIL(r, status, kSrc, "Error!! Out=%d, Status=%d", int(r), int(status));
    if (jpegOut_)
        ni_.OutImage.OutMode |= 0x80;
    if (desSize_ != nullptr)
        *desSize_ = jpegOut_ ? size : 0;
    ni_.OutImage.ImageWidth = uint32_t(w);
    ni_.OutImage.ImageHeight = uint32_t(h);
    // This path reports an angle of 0, so that no earlier value in the caller's structure passes
    // for a measurement of this page.
    if (docInfo_ != nullptr)
        docInfo_->fSkewedAngle = 0.0f;
    if (jpegOut_)
        return {LV_OK, status};
    // A failed clean-up fails the page; after a successful one the crop's own status is returned,
    // not the clean-up's.
    const lv::OpResult e = cleanEdges(true);
    return e.failed() ? e : lv::OpResult{LV_OK, status};
}

// Edge clean-up of raw output the crop engine did not produce itself.
lv::OpResult WholePageCrop::cleanEdges(bool afterFallback)
{
    // A local copy: bits removed below affect this run only, and the caller's setting stays.
    uint8_t value = ni_.OutImage.EdgeCleanup;
    if (value == 0 || jpegOut_)
        return {};
    if (afterFallback && asked_.fixedSize) {
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.");
        return {};
    }
    if (afterFallback && (value & 0x04) != 0) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! When JpegCrop works on long page: nDoLongPage=%d, don't support EDGE_TAIWANIDCARD and "
                "EDGE_TAIWANIDCARDBORDER mode.",
                1);
        // Clears both card bits and keeps the rest: 0x0D becomes 0x01.
        value = uint8_t(value & ~0x0Cu);
    } else if (!afterFallback && (value & 0x0C) == 0x0C) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! When JpegCrop works with fixed size scanning, don't support EDGE_TAIWANIDCARDBORDER mode. "
                "Change to EDGE_TAIWANIDCARD.");
        // Both bits together are reduced to the first one: 0x0D becomes 0x05.
        value = uint8_t((value & ~0x0Cu) | 0x04);
    }
    return jpgRunEdgeCleanup(des_, ni_, outBits_, outOrder_, value);
}

// Tries the whole-image way first unless the page is long, and turns each Fallback into a single
// run of streamingCrop().
lv::OpResult WholePageCrop::process()
{
    // The caller's flag forces streaming for any scan type; the test by length and resolution
    // applies only when ScanType is not 0. It comes before decoding, so a long page is never
    // decoded whole.
    if (longPage_ || (ni_.InImage.ScanType != 0 && jpgIsLongPage(ni_.InImage.Line, ni_.InImage.YRes)))
        return streamingCrop();
    lv::OpResult o;
    work_ = src_;
    if (jpegIn_ && decodeSource(&o) == Next::Fallback)
        return streamingCrop();
    // decodeSource() also answers Done when it fails, so the result must be looked at before work_
    // is used.
    if (o.failed())
        return o;
    const Next next = jpgAsksProcessing(asked_, ni_.OutImage.Rotate) ? cropDeskew(&o) : convertOnly(&o);
    if (next == Next::Fallback)
        return streamingCrop();
    return o;
}

lv::OpResult WholePageCrop::run()
{
    // A page number below 2 starts a new scan. Counters left from an earlier one would make its
    // first strip lose lines at the top.
    if (ni_.InImage.CurPages < 2) {
        requestLines(id_, false).store(0);
        requestLines(id_, true).store(0);
    }
    lv::OpResult o = describe();
    if (o.failed())
        return o;
    // Copying is enough when nothing is to be processed and the format stays the same. JPEG to
    // JPEG also needs the caller's direct flag; without it the page is decoded and encoded again.
    if (!jpgAsksProcessing(asked_, ni_.OutImage.Rotate) && jpegOut_ == jpegIn_ && (!jpegIn_ || direct_))
        return plainCopy();
    return process();
}

} // namespace

// Entry point: logs the arguments, has them checked, runs one WholePageCrop and hands back its
// result, with the status through pStatus if that is given. pNi is not dereferenced here until the
// check has passed.
int64_t jpgLVJpegCrop(const JpgCropRequest &q, int64_t lDoDirectJpegOutput, uint8_t *pSrc, uint64_t ulSrcJFIFSize,
                      uint8_t **pDes, uint64_t *pulDesJFIFSize, NIDATA *pNi, DOCUMENTINFO *pDocInfo, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: lDoSetLongPage=%d, lIsContScan=%d, lDoDirectJpegOutput=%d", int(q.lDoSetLongPage),
            int(q.lIsContScan), int(lDoDirectJpegOutput));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pSrc=%p, ulSrcJFIFSize=%u", static_cast<void *>(pSrc), unsigned(ulSrcJFIFSize));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pSrcRequest=%p, ulSrcRequestJFIFSize=%u, lSrcRequestLines=%d",
            static_cast<void *>(q.pSrcRequest), unsigned(q.ulSrcRequestJFIFSize), int(q.lSrcRequestLines));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pDes=%p, pNi=%p, pulDesJFIFSize=%p", static_cast<void *>(pDes),
            static_cast<void *>(pNi), static_cast<void *>(pulDesJFIFSize));
    // Logging comes before the argument check, so pDes has to be tested here before it is
    // followed.
    if (pDes != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "In: pDes[0]=%p", static_cast<void *>(*pDes));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pStatus=%p", static_cast<void *>(pStatus));
    lv::AutoCropFlags asked;
    lv::OpResult o = jpgCheckCropEntry(pNi, pDes, pSrc, "pSrc", &asked);
    if (!o.failed()) {
        const uint8_t id = pNi->OutImage.InternalUse;
        WholePageCrop crop(q, lDoDirectJpegOutput, pSrc, ulSrcJFIFSize, pDes, pulDesJFIFSize, *pNi, asked, pDocInfo);
        o = crop.run();
        // Restores the id after the whole run, whichever path was taken, since steps other than
        // the engine calls also receive the caller's structure.
        pNi->OutImage.InternalUse = id;
    }
    if (pDes != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "Out: *pDes=%p", static_cast<void *>(*pDes));
    if (pulDesJFIFSize != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "Out: *pulDesJFIFSize=%u", unsigned(*pulDesJFIFSize));
    JPG_LOG(kJpgLogEntry, kSrc, "Out: msg=%d, lStatus=%d", int(o.result), int(o.status));
    if (pStatus != nullptr)
        *pStatus = o.status;
    return o.result;
}
