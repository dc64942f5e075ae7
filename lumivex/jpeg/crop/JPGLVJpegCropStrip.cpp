// JPGLVJpegCropStrip.cpp: the page gathered under a crop id, handed out.
// A page that fits is cropped whole through jpgLVJpegCrop; otherwise the
// stored strips go through the streaming crop, or out node by node as they
// are when they already have the asked form. A long feeder page with a
// fixed size is cropped whole without it first, then fed in again under a
// new id and cut to the size strip by strip.
#include <algorithm>
#include <cstring>

#include "JPGChannelOrder.h"
#include "JPGCropIds.h"
#include "JPGHost.h"
#include "JPGLVJpegCrop.h"
#include "JPGLVJpegCropCommon.h"
#include "JPGRIDiruCrop.h"
#include "dispatch/JPGDispatch.h"
#include "frame/auto_crop.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"

namespace {

// Hands out a gathered page in one piece where it can and falls back to strips where it cannot.
// The entry function checks the arguments and builds one StripOutput per call; its run() tries the
// several-node crop, then the one-node crop, and ends in stripWise() when neither finished the
// page. These steps share the crop record, the caller's NIDATA and the caller's output pointer, so
// a failed attempt is undone before strips are written. Between calls the job lives in the crop
// record, with its position, and in the values written back to the NIDATA, so the caller has to
// pass that NIDATA in again for the next strip.
constexpr const char *kSrc = "JPGLVJpegCrop";
// A page of exactly 32768 lines in several nodes may still go whole; at 32769 it is left to the
// strips. The one-node path does not use this limit.
constexpr int64_t kWholePageMaxLines = 0x8000;
constexpr uint64_t kJfifNodeHeadroom = 4195328; // 4 MiB and 1 KiB beyond a node

class StripOutput {
public:
    // Keeps the pointer and capacity as they came in, since undoAttempt() needs them after an
    // attempt has overwritten both. It dereferences des, so the entry check must have passed.
    StripOutput(const JpgCropRequest &q, uint8_t **des, uint64_t *desSize, int64_t *stripHeight, NIDATA &ni,
                const lv::AutoCropFlags &asked, DOCUMENTINFO *docInfo)
        : request_(q), des_(des), desSize_(desSize), stripHeight_(stripHeight), ni_(ni), asked_(asked),
          docInfo_(docInfo), id_(ni.OutImage.InternalUse), entryDes_(*des),
          entryCapacity_(desSize != nullptr ? *desSize : 0)
    {}

    // The destructor frees firstPass_, so a copy would free the same buffer twice.
    StripOutput(const StripOutput &) = delete;
    StripOutput &operator=(const StripOutput &) = delete;
    ~StripOutput() { jpgHostFree(firstPass_); }

    lv::OpResult run();
    uint8_t id() const { return id_; }

private:
    // Done ends the call, even with a failure that is to be returned as it is. NotTaken lets the
    // next path try, Failed leads to the strips, and TwoPass means firstPass_ holds a page still
    // to be cut to size.
    enum class Whole {
        Done,
        Failed,
        TwoPass,
        NotTaken
    };
    // Goes by the requested height, not the scanned one: on a feeder, a fixed size of 12600 lines
    // at 300 dpi makes 42 inches and takes two passes.
    bool twoPassAsked() const
    {
        return asked_.fixedSize && ni_.InImage.ScanType != 0 &&
               jpgIsLongPage(ni_.OutImage.ImageHeight, r_->nResolutionY);
    }
    Whole wholeFromNodes(lv::OpResult *o);
    Whole wholeFromOneNode(lv::OpResult *o);
    lv::OpResult secondPass();
    lv::OpResult stripWise();
    lv::OpResult direct(int64_t outBits, int64_t outOrder, int64_t *lines, uint64_t *streamSize);
    bool nodeAgrees(const JPGIMAGE &node, int64_t rowsLeft) const;
    // What a failed whole-page attempt left in the caller's pointer goes,
    // so that the strip-wise output starts from the caller's own state.
    void undoAttempt()
    {
        // A changed pointer means the attempt put its own buffer there, which is freed; an
        // unchanged one belongs to the caller and stays.
        if (*des_ != entryDes_) {
            jpgHostFree(*des_);
            *des_ = entryDes_;
        }
        // The crop call also reports the stream size in this field, and the strip-wise output
        // would otherwise take that for the buffer's capacity.
        if (desSize_ != nullptr)
            *desSize_ = entryCapacity_;
    }
    lv::OpResult cropWhole(NIDATA &copy, uint8_t *src, uint64_t srcSize, bool twoPass, int64_t directOut);
    void takeWholeResult(const NIDATA &copy);

    const JpgCropRequest request_;
    uint8_t **des_;
    uint64_t *desSize_;
    int64_t *stripHeight_;
    // Refers to the caller's own record, so what the steps write here is seen by the caller and by
    // the next call.
    NIDATA &ni_;
    // What ni_'s AutoCrop word asks, read by the entry's check; the second
    // pass of a long page asks the fixed size alone.
    lv::AutoCropFlags asked_;
    DOCUMENTINFO *docInfo_;
    // Starts as the id passed in and changes when secondPass() moves the page; r_ has to be looked
    // up again then.
    uint8_t id_;
    uint8_t *const entryDes_;
    const uint64_t entryCapacity_;
    JPGCROP *r_ = nullptr;
    uint8_t *firstPass_ = nullptr; // raw result of a long page's first pass
    NIDATA firstPassNi_{};
};

// A node decoded into the page buffer must be the record's width and
// depth, and its rows must fit in what remains of the buffer.
bool StripOutput::nodeAgrees(const JPGIMAGE &node, int64_t rowsLeft) const
{
    if (node.pMemory == nullptr || node.nImageSize < 1)
        return false;
    // The size is read from the stream itself before decoding, because the page buffer is sized by
    // the record and the two may disagree.
    JPGJFIFINFO info{};
    int64_t status = 0;
    if (jpgGetJFIFImageInfo(node.pMemory, uint64_t(node.nImageSize), &info, &status) < 0)
        return false;
    const int64_t bits = info.bitsPerPixel, width = info.width, height = info.height;
    // The last test ties the row size to the record: 2480 pixels at 24 bits give (59520 + 7) / 8 =
    // 7440 bytes, which must equal nImageWidthStep, or the decoded rows would not line up in the
    // page.
    return width == r_->nImageWidth && bits == int64_t{r_->nChannels} * r_->nDepth && height >= 1 &&
           height <= rowsLeft && (bits * width + 7) / 8 == r_->nImageWidthStep;
}

lv::OpResult StripOutput::cropWhole(NIDATA &copy, uint8_t *src, uint64_t srcSize, bool twoPass, int64_t directOut)
{
    lv::OpResult o;
    if (twoPass) {
        // The first pass stays raw and in the input's pixel mode, with the fixed size taken out,
        // because the cut and any JPEG encoding belong to the second pass.
        copy.OutImage.OutMode = uint16_t(copy.InImage.ScanMode & 0x7F);
        copy.OutImage.Gray.Compression = 0;
        copy.OutImage.Color.Compression = 0;
        copy.OutImage.AutoCrop = lv::autoCropWithout(copy.OutImage.AutoCrop, lv::kAutoCropFixedSize);
        uint64_t size = 0;
        // firstPass_ is still null, so the crop call allocates the result. A failed call may leave
        // a buffer as well, hence the free below.
        o.result = jpgLVJpegCrop(request_, 0, src, srcSize, &firstPass_, &size, &copy, docInfo_, &o.status);
        if (o.failed()) {
            jpgHostFree(firstPass_);
            // Nulled after the free so that the destructor does not free the same buffer again.
            firstPass_ = nullptr;
        }
        // Kept as the crop call left it: secondPass() takes the cropped width and height from
        // here.
        firstPassNi_ = copy;
    } else {
        o.result = jpgLVJpegCrop(request_, directOut, src, srcSize, des_, desSize_, &copy, docInfo_, &o.status);
    }
    return o;
}

void StripOutput::takeWholeResult(const NIDATA &copy)
{
    // The page goes out as one strip, so the strip height is simply the cropped page height.
    ni_.OutImage.OutMode = copy.OutImage.OutMode;
    ni_.OutImage.ImageWidth = copy.OutImage.ImageWidth;
    ni_.OutImage.ImageHeight = copy.OutImage.ImageHeight;
    *stripHeight_ = ni_.OutImage.ImageHeight;
}

// Several JFIF nodes decoded into one page buffer and cropped at once.
StripOutput::Whole StripOutput::wholeFromNodes(lv::OpResult *o)
{
    JPGCROP &r = *r_;
    // Decoding into one buffer pays only when there is something to process and at least two JPEG
    // nodes to join.
    if (!jpgAsksProcessing(asked_, ni_.OutImage.Rotate) || r.nImageStripNum < 2 || r.nIsJpeg == 0 ||
        r.nImageHeight > kWholePageMaxLines)
        return Whole::NotTaken;
    const bool twoPass = twoPassAsked();
    const int64_t stride = r.nImageWidthStep;
    // Negative dimensions count as zero, which yields no buffer and so leads to the strip-wise
    // output.
    const uint64_t size = uint64_t(std::max<int64_t>(r.nImageHeight, 0)) * uint64_t(std::max<int64_t>(stride, 0));
    auto *page = size > 0 ? static_cast<uint8_t *>(jpgHostAllocateInternal(size, false)) : nullptr;
    JPG_LOG(kJpgLogAlloc, kSrc, "AllocateMemory. pSrcImageMem=%p, Size=%u.", static_cast<void *>(page), unsigned(size));
    if (page == nullptr)
        return Whole::Failed;
    const int gray = r.nChannels == 1;
    int64_t rows = 0;
    int decoded = 0;
    bool ok = true;
    const JPGIMAGE *node = r.pFirst;
    for (int i = 0; i < r.nImageStripNum && node != nullptr && ok; ++i, node = node->pNext) {
        // Checked against the rows still free: with 2500 lines in the record and 2000 decoded, a
        // node of 600 lines is refused before the decoder writes it.
        if (!nodeAgrees(*node, r.nImageHeight - rows)) {
            ok = false;
            break;
        }
        NIDATA part{};
        part.OutImage.OutMode = gray ? 2 : 4;
        unsigned long streamSize = static_cast<unsigned long>(node->nImageSize);
        long status = 0;
        // The decoder gets the address of this local pointer, so page keeps the start of the
        // buffer for the crop and the free.
        uint8_t *at = page + rows * stride;
        const long d = jpgHostJpegDecoder(node->pMemory, reinterpret_cast<void **>(&at), &part, &streamSize, &status);
        if (d < 0) {
            JPG_LOG(kJpgLogError, kSrc, "Jpeg failed! Don't support single cropping and deskewing.");
            ok = false;
            break;
        }
        rows += part.OutImage.ImageHeight;
        ++decoded;
    }
    // The node count and the rows must both add up, such as 1000 + 1000 + 500 for a 2500-line
    // page. A list that ends early would leave part of the buffer without pixels.
    if (!ok || decoded != r.nImageStripNum || rows != r.nImageHeight) {
        JPG_LOG(kJpgLogError, kSrc, "Don't support single cropping and deskewing.");
        jpgHostFreeInternal(page);
        return Whole::Failed;
    }
    NIDATA copy = ni_;
    LVINIMAGE &in = copy.InImage;
    in.BitsPerPixel = gray ? 8 : 24;
    in.SamplePerPixel = gray ? 1 : 3;
    // The buffer holds raw pixels now: the mask drops the JPEG bit 0x80 and the old low mode bits,
    // so a colour 0x84 becomes 0x04.
    in.ScanMode = uint8_t((in.ScanMode & 0x78) | (gray ? 2 : 4));
    in.x = in.y = 0;
    in.Pixel = uint32_t(r.nImageWidth);
    in.Line = uint32_t(r.nImageHeight);
    in.BytesPerLine = uint32_t(stride);
    in.XRes = uint16_t(r.nResolutionX);
    in.YRes = uint16_t(r.nResolutionY);
    *o = cropWhole(copy, page, 0, twoPass, r.nDoDirectJpegOut);
    jpgHostFreeInternal(page);
    if (o->failed()) {
        JPG_LOG(kJpgLogError, kSrc, "Don't support single cropping and deskewing.");
        undoAttempt();
        return Whole::Failed;
    }
    if (twoPass)
        return Whole::TwoPass;
    takeWholeResult(copy);
    return Whole::Done;
}

// A page stored in one node, cropped at once.
StripOutput::Whole StripOutput::wholeFromOneNode(lv::OpResult *o)
{
    JPGCROP &r = *r_;
    // Taken only while no line has gone out, since a later call must go on from the stored
    // position. A feeder page of 42 inches or more is left to the strips.
    if (r.nImageStripNum != 1 || r.nNowPosOfImage != 0 ||
        (ni_.InImage.ScanType != 0 && jpgIsLongPage(r.nImageHeight, r.nResolutionY)))
        return Whole::NotTaken;
    JPGIMAGE *node = r.pFirst;
    if (node == nullptr || node->pMemory == nullptr)
        return Whole::NotTaken;
    // A node whose data disagrees with its record is left to the strip-wise
    // output, which reads it by the record.
    if (r.nIsJpeg != 0 ? !nodeAgrees(*node, r.nImageHeight) || node->nImageHeight != r.nImageHeight
                       : node->nImageHeight != r.nImageHeight)
        return Whole::NotTaken;
    const bool twoPass = twoPassAsked();
    const bool gray = r.nChannels == 1;
    NIDATA copy = ni_;
    LVINIMAGE &in = copy.InImage;
    const uint8_t mode = uint8_t(gray ? 2 : lv::colourModeOf(r.nChannelSeq));
    // Here the data is passed on as stored, not decoded first, so a JPEG node needs 0x80 set: mode
    // 4 becomes 0x84.
    in.ScanMode = uint8_t(mode | (r.nIsJpeg != 0 ? 0x80 : 0));
    in.BitsPerPixel = uint8_t(r.nDepth * r.nChannels);
    in.SamplePerPixel = uint8_t(r.nChannels);
    in.x = in.y = 0;
    in.Pixel = uint32_t(r.nImageWidth);
    in.Line = uint32_t(r.nImageHeight);
    in.BytesPerLine = uint32_t(r.nImageWidthStep);
    // Without a resolution in the record, the one the caller stated stays in force.
    if (r.nResolutionX > 0)
        in.XRes = uint16_t(r.nResolutionX);
    if (r.nResolutionY > 0)
        in.YRes = uint16_t(r.nResolutionY);
    // A raw first pass cannot hand out the stored stream. The flag is cleared in the record
    // itself, so it stays off for later steps on this id.
    if (twoPass)
        r.nDoDirectJpegOut = 0;
    *o = cropWhole(copy, node->pMemory, uint64_t(node->nImageSize), twoPass, r.nDoDirectJpegOut);
    if (o->failed()) {
        JPG_LOG(kJpgLogError, kSrc, "Don't support long page cropping on single strip.");
        // This failure counts as Done, so run() returns it. undoAttempt() is skipped, and a buffer
        // the attempt allocated stays in the caller's pointer for the caller to free.
        if (ni_.InImage.ScanType == 0 && !jpgHostFlatbedCropFallsBack()) {
            JPG_LOG(kJpgLogError, kSrc, "Flatbed mode. Don't support multi-strip cropping. Return errors!");
            return Whole::Done;
        }
        undoAttempt();
        return Whole::Failed;
    }
    if (twoPass)
        return Whole::TwoPass;
    // Here out is the caller's input description, not OutImage; it is brought in line with the
    // node that was cropped.
    LVINIMAGE &out = ni_.InImage;
    out.x = out.y = 0;
    out.ScanMode = uint8_t(out.ScanMode | in.ScanMode);
    out.BitsPerPixel = in.BitsPerPixel;
    out.SamplePerPixel = in.SamplePerPixel;
    out.Pixel = uint32_t(r.nImageWidth);
    out.Line = uint32_t(r.nImageHeight);
    out.BytesPerLine = uint32_t(r.nImageWidthStep);
    out.XRes = uint16_t(r.nResolutionX);
    out.YRes = uint16_t(r.nResolutionY);
    takeWholeResult(copy);
    return Whole::Done;
}

// The first pass's result fed in as one raw strip under a new id; the
// second pass is the fixed-size cut of it.
lv::OpResult StripOutput::secondPass()
{
    const NIDATA &first = firstPassNi_;
    LVINIMAGE &in = ni_.InImage;
    // cropWhole() asked for the output in this same input mode, so the input mode also tells
    // whether firstPass_ is gray.
    const bool gray = (first.InImage.ScanMode & 0x7F) == 2;
    const int64_t bits = gray ? 8 : 24;
    in.ScanMode = uint8_t(first.InImage.ScanMode & 0x7F);
    in.SamplePerPixel = gray ? 1 : 3;
    in.BitsPerPixel = uint8_t(bits);
    // The first pass's output size becomes the second pass's input size, with packed rows: 2480
    // pixels at 24 bits take 7440 bytes.
    in.Pixel = first.OutImage.ImageWidth;
    in.Line = first.OutImage.ImageHeight;
    in.BytesPerLine = uint32_t((int64_t{in.Pixel} * bits + 7) / 8);
    in.XRes = first.InImage.XRes;
    in.YRes = first.InImage.YRes;
    in.x = in.y = 0;
    LVOUTIMAGE &out = ni_.OutImage;
    // Set in the caller's record as well as in asked_, because the next call reads AutoCrop afresh
    // and must ask for the cut alone. Rotation, edge clean-up and the other steps are cleared
    // because the first pass was already given them; a second rotation would turn the page again.
    out.AutoCrop = lv::kAutoCropFixedSize;
    asked_ = lv::autoCropFlags(lv::kAutoCropFixedSize);
    out.Rotate = 0;
    out.BadPixelRemoval = 0;
    out.Merge2Side = 0;
    out.EdgeCleanup = 0;
    // An even page of ScanType 2 counts as rear: CurPages 4 is rear, 5 is not.
    const bool rear = in.ScanType == 3 || (in.ScanType == 2 && in.CurPages % 2 == 0);
    const bool jpegOut = gray ? out.Gray.Compression == 2 : out.Color.Compression == 2;
    const uint8_t quality = jpegOut ? (gray ? out.Gray.JPEGQuality : out.Color.JPEGQuality) : 0;
    lv::OpResult o;
    // The pixels are in firstPass_ by now, so the old id can be reset before a new one is
    // assigned.
    jpgLVReset(&id_, 0);
    o.result = jpgLVAssignedImageId(&id_, &o.status);
    if (!o.failed()) {
        JPG_LOG(kJpgLogEntry, kSrc, "byId=%d", id_);
        if (id_ > kJpgCropMaxId)
            o = JPG_FAIL(ERR_UNKNOWN, SS_PROCESSFAILED, kSrc, "Error!!Illegal image Id: byId=%d", id_);
    }
    if (!o.failed()) {
        // Feeding has its own result and status: the library's codes go to the log, while the
        // caller gets ERR_UNKNOWN.
        int64_t status = 0;
        int64_t r = jpgLVSetInput(&id_,
                                  {.lIsRearSide = rear,
                                   .lIsJpeg = 0,
                                   .lDoDirectJpegOut = 0,
                                   .lIsCompactMode = 0,
                                   .lIsJpegOut = jpegOut,
                                   .byJpegQuality = quality,
                                   .pSrc = firstPass_,
                                   .ulSrcJFIFSize = 0,
                                   .lBitsPerPixel = bits,
                                   .lChannelSeq = gray ? 0 : 1,
                                   .lWidth = in.Pixel,
                                   .lHeight = in.Line,
                                   .lWidthStep = in.BytesPerLine,
                                   .lResolutionX = in.XRes,
                                   .lResolutionY = in.YRes},
                                  &status);
        if (r >= 0)
            r = jpgLVFinishInput(&id_, rear, jpegOut, quality, &status);
        if (r < 0)
            o = JPG_FAIL(ERR_UNKNOWN, SS_PROCESSFAILED, kSrc, "Error!! Out=%d, Status=%d", int(r), int(status));
    }
    // Freed on success and failure alike, after the last call that was given it.
    jpgHostFree(firstPass_);
    firstPass_ = nullptr;
    // Until this line r_ still refers to the old id's record, so nothing above may use it.
    r_ = jpgCropRecord(id_);
    return o;
}

// The stored strips, one output strip per call.
lv::OpResult StripOutput::stripWise()
{
    JPGCROP &r = *r_;
    LVINIMAGE &in = ni_.InImage;
    in.x = in.y = 0;
    in.BitsPerPixel = uint8_t(r.nChannels * r.nDepth);
    in.SamplePerPixel = uint8_t(r.nChannels);
    in.Pixel = uint32_t(r.nImageWidth);
    in.Line = uint32_t(r.nImageHeight);
    in.BytesPerLine = uint32_t(r.nImageWidthStep);
    in.XRes = uint16_t(r.nResolutionX);
    in.YRes = uint16_t(r.nResolutionY);
    LVOUTIMAGE &out = ni_.OutImage;
    const bool gray = r.nChannels == 1;
    const bool jpegOut = gray ? out.Gray.Compression == 2 : out.Color.Compression == 2;
    const int64_t quality = gray ? out.Gray.JPEGQuality : out.Color.JPEGQuality;
    // The length of a JPEG strip can be reported only through this field; raw output can do
    // without it.
    if (jpegOut && desSize_ == nullptr)
        return JPG_FAIL(ERR_BADVALUE, SS_NULLPARAMETER, kSrc, "Error!!Bad value: pulDesJFIFSize=%p", nullptr);
    if (!jpegOut && (out.OutMode & 0x80) != 0) {
        JPG_LOG(kJpgLogError, kSrc,
                "Warning!! nDoOutputJpeg=%d, but pNi->OutImage.OutMode=%d has set with JPEGACCESS. Remove JPEGACCESS "
                "setting.",
                0, out.OutMode);
        out.OutMode = uint16_t(out.OutMode & ~0x80u);
    }
    // Colour starts as 24 bits in order 1, and only gray input or a four-byte mode in OutMode
    // changes that. Another colour mode is therefore replaced by 4.
    int64_t outBits = 24, outOrder = 1;
    uint16_t mode = 4;
    if (gray) {
        outBits = 8;
        outOrder = 0;
        mode = 2;
    } else if (const uint8_t asked = lv::lowMode(out.OutMode); lv::modePixelBytes(asked) == 4) {
        outBits = 32;
        outOrder = lv::modeChannelOrder(asked);
        mode = asked;
    }
    // Puts the mode in use into the low seven bits and keeps the higher ones: 0x84 on a gray page
    // becomes 0x82.
    out.OutMode = uint16_t((out.OutMode & ~0x7Fu) | mode);
    const bool fixed = asked_.fixedSize;
    // Nodes can go out one by one when neither a crop nor a fixed size is asked and the forms
    // match: raw to raw, or JPEG to JPEG with the record's direct flag set.
    const bool streaming =
        fixed || asked_.crop || (r.nIsJpeg != 0) != jpegOut || (r.nIsJpeg != 0 && r.nDoDirectJpegOut == 0);
    lv::OpResult o;
    int64_t lines = 0, width = 0, height = 0;
    uint64_t size = *des_ != nullptr && desSize_ != nullptr ? *desSize_ : 0;
    if (streaming) {
        int64_t pad[3];
        if (in.BitsPerPixel == 8) {
            pad[0] = pad[1] = pad[2] = out.Gray.BackgroundColor;
        } else {
            pad[0] = out.Color.BackgroundColorR;
            pad[1] = out.Color.BackgroundColorG;
            pad[2] = out.Color.BackgroundColorB;
        }
        int64_t bpl = 0;
        // A fixed size is stated up front; otherwise zeros go in, and the width and height are
        // read back after the call.
        if (fixed) {
            width = out.ImageWidth;
            height = out.ImageHeight;
            bpl = (int64_t{out.ImageWidth} * outBits + 7) / 8;
        }
        JpgStripCropRequest q;
        q.mode = {1, asked_.crop, fixed, r.nIsJpeg != 0, jpegOut, quality, outOrder, pad};
        q.pJPGCrop = &r;
        q.lDesStripHeight = jpegOut ? kJpgNodeMaxLines : 0;
        q.plDesStripHeight = &lines;
        q.output = {des_, &size, &width, &height, &bpl, &o.status};
        // The status is written straight into o, so a successful strip can still carry the
        // continue status to the caller.
        o.result = JPGRIDiruCropStrip(q);
        if (o.failed())
            return JPG_FAIL(o.result, o.status, kSrc, "Error!! Out=%d, Status=%d", int(o.result), int(o.status));
    } else {
        size = 0;
        o = direct(outBits, outOrder, &lines, &size);
        if (o.failed())
            return o;
        width = r.nOutWidth;
        height = r.nOutHeight;
    }
    if (jpegOut)
        out.OutMode |= 0x80;
    // Written only after the capacity has been read from the same field. Raw output leaves 0 here,
    // so a caller reusing its raw buffer has to state the capacity again, or the next call is
    // refused.
    if (desSize_ != nullptr)
        *desSize_ = jpegOut ? size : 0;
    *stripHeight_ = lines;
    out.ImageWidth = uint32_t(width);
    out.ImageHeight = uint32_t(height);
    // The angle is reported as zero on this path, even after a first pass that was given the
    // caller's angle.
    if (docInfo_ != nullptr)
        docInfo_->fSkewedAngle = 0.0f;
    if (jpegOut || out.EdgeCleanup == 0)
        return o;
    if (fixed) {
        JPG_LOG(kJpgLogError, kSrc, "Warning!!Disable EdgeCleanup. EdgeCleanup doesn't work with FIXEDSIZECROP mode.");
        return o;
    }
    // The clean-up works on a whole page in one buffer: a strip of 1000 lines from a 3000-line
    // page goes out without it.
    if (lines != height || lines < 1)
        return o;
    uint8_t value = out.EdgeCleanup;
    // With 0x04 set, 0x08 is dropped too, so 0x0D becomes 0x01. The change is made to a local
    // value, and the caller's EdgeCleanup stays.
    if ((value & 0x04) != 0) {
        JPG_LOG(
            kJpgLogError, kSrc,
            "Warning!! When JpegCrop works on long page: nDoLongPageOnMultiStrip=%d, don't support EDGE_TAIWANIDCARD "
            "and EDGE_TAIWANIDCARDBORDER mode.",
            1);
        value = uint8_t(value & ~0x0Cu);
    }
    const lv::OpResult e = jpgRunEdgeCleanup(des_, ni_, outBits, outOrder, value);
    // On success o is returned, not e, to keep the status of the strip.
    return e.failed() ? e : o;
}

// The node holding the next line, handed out whole as it is stored.
lv::OpResult StripOutput::direct(int64_t outBits, int64_t outOrder, int64_t *lines, uint64_t *streamSize)
{
    JPGCROP &r = *r_;
    // The first strip sets the output range to the whole image; the end test below relies on
    // nOutHeight.
    if (r.nNowPosOfImage == 0) {
        r.nRangeTop = r.nRangeLeft = 0;
        r.nRangeRight = r.nOutWidth = r.nImageWidth;
        r.nRangeBottom = r.nOutHeight = r.nImageHeight;
        r.nOutWidthStep = r.nImageWidthStep;
    }
    const JPGIMAGE *node = r.pFirst;
    int64_t top = 0;
    // Stops at the first node that ends beyond the position: with nodes of 1000, 1000 and 500
    // lines and position 1000, that is the second, with top at 1000.
    for (; node != nullptr && top + node->nImageHeight <= r.nNowPosOfImage; node = node->pNext)
        top += node->nImageHeight;
    // Once the nodes are used up, a further call ends here with an error, not with an empty strip.
    if (node == nullptr || node->pMemory == nullptr || node->nImageHeight < 1)
        return JPG_FAIL(ERR_BADVALUE, SS_ILLEGALDATA, kSrc, "Error!! Out=%d, Status=%d", ERR_BADVALUE, SS_ILLEGALDATA);
    const bool clear = jpgHostDebugLevel() > 8;
    const uint64_t capacity = *des_ != nullptr && desSize_ != nullptr ? *desSize_ : 0;
    const int64_t nodeLines = node->nImageHeight;
    const int64_t outRow = (int64_t{r.nImageWidth} * outBits + 7) / 8;
    // These are the bytes that will be written; an allocated buffer gets more. For raw output that
    // is one row: 1000 rows of 7440 bytes need 7440000 and get 7447440.
    const uint64_t need = r.nIsJpeg != 0 ? uint64_t(node->nImageSize) : uint64_t(outRow) * uint64_t(nodeLines);
    if (*des_ == nullptr) {
        const uint64_t size = r.nIsJpeg != 0 ? need + kJfifNodeHeadroom : uint64_t(outRow) * uint64_t(nodeLines + 1);
        *des_ = static_cast<uint8_t *>(jpgHostAllocate(size, clear));
        if (*des_ == nullptr)
            return JPG_FAIL(ERR_LOWMEMORY, SS_LOWMEMORY, kSrc, "Error!!Low memory!! Size=%u", unsigned(size));
        JPG_LOG(kJpgLogAlloc, kSrc, "AllocateMemory. pDes[0]=%p, Size=%u.", static_cast<void *>(*des_), unsigned(size));
    } else if (need > capacity) {
        // Refused before anything is written and before the position moves, so the same node is
        // still the next one.
        return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                        "Error!!Output buffer too small: Size=%u, Capacity=%u", unsigned(need), unsigned(capacity));
    } else if (clear) {
        std::memset(*des_, 0, size_t(need));
    }
    if (clear)
        JPG_LOG(kJpgLogCheck, kSrc, "Check if pDes buffer was valid.");
    if (r.nIsJpeg != 0) {
        // A stored stream is copied byte for byte; outBits and outOrder matter for raw rows alone.
        std::memcpy(*des_, node->pMemory, size_t(need));
        *streamSize = need;
    } else if (!jpgConvertRows(node->pMemory, r.nImageWidthStep, int64_t{r.nChannels} * r.nDepth, r.nChannelSeq, *des_,
                               outRow, outBits, outOrder, r.nImageWidth, nodeLines)) {
        return JPG_FAIL(ERR_LOWMEMORY, SS_LOWMEMORY, kSrc, "Error!!Low memory!! Size=%u", unsigned(outRow));
    }
    *lines = nodeLines;
    // The position moves only after the output is complete, so a failed conversion leaves it at
    // this node.
    r.nNowPosOfImage = int32_t(top + nodeLines);
    if (r.nNowPosOfImage < r.nOutHeight)
        return {LV_OK, SS_CONTINUE};
    r.nNowPosOfImage = r.nOutHeight;
    return {};
}

// The capacity is checked before any attempt, as the whole-page paths write to the caller's buffer
// too. A Failed result skips the one-node path and goes straight to the strips.
lv::OpResult StripOutput::run()
{
    r_ = jpgCropRecord(id_);
    if (r_ == nullptr)
        return JPG_FAIL(ERR_BADVALUE, SS_ILLEGALDATA, kSrc, "Error!! Out=%d, Status=%d", ERR_BADVALUE, SS_ILLEGALDATA);
    lv::OpResult o = jpgCheckOutputCapacity(*des_, desSize_);
    if (o.failed())
        return o;
    Whole whole = wholeFromNodes(&o);
    if (whole == Whole::NotTaken)
        whole = wholeFromOneNode(&o);
    // A finished page returns a fresh success, so no status left by the crop call can look like a
    // strip still to come.
    if (whole == Whole::Done)
        return o.failed() ? o : lv::OpResult{};
    if (whole == Whole::TwoPass) {
        o = secondPass();
        if (o.failed())
            return o;
    }
    return stripWise();
}

} // namespace

int64_t jpgLVJpegCropStrip(const JpgCropRequest &q, uint8_t **pDes, uint64_t *pulDesJFIFSize, int64_t *plDesStripHeight,
                           NIDATA *pNi, DOCUMENTINFO *pDocInfo, int64_t *pStatus)
{
    JPG_LOG(kJpgLogEntry, kSrc, "In: lDoSetLongPage=%d, lIsContScan=%d", int(q.lDoSetLongPage), int(q.lIsContScan));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pSrcRequest=%p, ulSrcRequestJFIFSize=%u, lSrcRequestLines=%d",
            static_cast<void *>(q.pSrcRequest), unsigned(q.ulSrcRequestJFIFSize), int(q.lSrcRequestLines));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pDes=%p, pNi=%p, pulDesJFIFSize=%p, plDesStripHeight=%p",
            static_cast<void *>(pDes), static_cast<void *>(pNi), static_cast<void *>(pulDesJFIFSize),
            static_cast<void *>(plDesStripHeight));
    // The arguments are logged before they are checked, hence the null tests around the
    // dereferences.
    if (pDes != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "In: pDes[0]=%p", static_cast<void *>(*pDes));
    JPG_LOG(kJpgLogEntry, kSrc, "In: pStatus=%p", static_cast<void *>(pStatus));
    lv::AutoCropFlags asked;
    lv::OpResult o = jpgCheckCropEntry(pNi, pDes, plDesStripHeight, "plDesStripHeight", &asked);
    if (!o.failed()) {
        StripOutput output(q, pDes, pulDesJFIFSize, plDesStripHeight, *pNi, asked, pDocInfo);
        o = output.run();
        // Written back on failure too: the second pass may already have moved the page to a new
        // id, and later calls must use that one.
        pNi->OutImage.InternalUse = output.id();
    }
    if (pDes != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "Out: *pDes=%p", static_cast<void *>(*pDes));
    if (pulDesJFIFSize != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "Out: *pulDesJFIFSize=%u", unsigned(*pulDesJFIFSize));
    if (plDesStripHeight != nullptr)
        JPG_LOG(kJpgLogEntry, kSrc, "Out: *plDesStripHeight=%d", int(*plDesStripHeight));
    JPG_LOG(kJpgLogEntry, kSrc, "Out: msg=%d, lStatus=%d", int(o.result), int(o.status));
    if (pStatus != nullptr)
        *pStatus = o.status;
    return o.result;
}

// The image library's behaviour; a host that falls back defines its own.
__attribute__((weak)) bool jpgHostFlatbedCropFallsBack() { return false; }
