// JPGLVJpegCropCommon.cpp: what the whole-page crop and the strip-wise
// output of a crop id share: the entry check, the capacity rule, the long
// page rule and the edge clean-up of finished raw output.
#include "JPGLVJpegCropCommon.h"

#include <cstring>

#include "JPGCropIds.h"
#include "lumivex/lvcodes.h"

namespace {

// Holds the checks and the last raw-output step that the whole-page crop and the strip-wise output
// share. The checks and the edge clean-up report through lv::OpResult, where a default-made value
// means success, while the long page rule gives a plain yes or no. No state is kept between calls:
// what is learned goes out through the asked flags or back into the caller's record. The entry
// check has to come first, since the edge clean-up uses the output address without testing it.
constexpr const char *kSrc = "JPGLVJpegCrop";
constexpr double kLongPageInches = 42.0;

} // namespace

lv::OpResult jpgCheckCropEntry(const NIDATA *pNi, uint8_t **pDes, const void *other, const char *otherName,
                               lv::AutoCropFlags *asked)
{
    // The record is tested first because the crop id, the log lines and the asked flags are read
    // from it. The buffers come last, so a call refused for a null buffer has still filled asked.
    if (pNi == nullptr)
        return JPG_FAIL(ERR_BADVALUE, SS_NULLPARAMETER, kSrc, "Error!!Bad value: pNi=%p",
                        static_cast<const void *>(pNi));
    const uint8_t id = pNi->OutImage.InternalUse;
    JPG_LOG(kJpgLogEntry, kSrc, "In: byId=%d", id);
    if (id > kJpgCropMaxId)
        return JPG_FAIL(ERR_UNKNOWN, SS_PROCESSFAILED, kSrc, "Error!!Illegal image Id: byId=%d", id);
    // Both are bit sets: logged in hex.
    JPG_LOG(kJpgLogEntry, kSrc, "In: AutoCrop=0x%X, Rotate=%d, EdgeCleanup=0x%X", pNi->OutImage.AutoCrop,
            pNi->OutImage.Rotate, pNi->OutImage.EdgeCleanup);
    *asked = lv::autoCropAsked(*pNi);
    if (asked->fixedSize)
        JPG_LOG(kJpgLogEntry, kSrc, "In: FixedSizeCrop mode: ImageWidth=%d, ImageHeight=%d",
                int(pNi->OutImage.ImageWidth), int(pNi->OutImage.ImageHeight));
    if (pDes == nullptr || other == nullptr)
        return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                        "Error!!Illegal input buffer: %s=%p, pDes=%p", otherName, other, static_cast<void *>(pDes));
    return {};
}

lv::OpResult jpgCheckOutputCapacity(uint8_t *des, const uint64_t *desSize)
{
    // A null des passes whatever the size says, as there is no buffer yet to overrun.
    if (des != nullptr && (desSize == nullptr || *desSize == 0))
        return JPG_FAIL(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, kSrc,
                        "Error!!Illegal output buffer: pDes[0]=%p without its size", static_cast<void *>(des));
    return {};
}

// The limit itself counts as long: at 300 dpi 12600 lines give 42.0 inches and are long, 12599 are
// not.
bool jpgIsLongPage(int64_t lines, int64_t yRes)
{
    // Without a resolution the length is unknown: the page is taken as long.
    return yRes <= 0 ? lines > 0 : double(lines) / double(yRes) >= kLongPageInches;
}

lv::OpResult jpgRunEdgeCleanup(uint8_t **pDes, NIDATA &ni, int64_t outBits, int64_t outOrder, uint8_t value)
{
    const NIDATA &from = ni;
    // The host gets a zeroed record with chosen fields, so the caller's Rotate and Compression do
    // not reach it.
    NIDATA e{};
    std::memcpy(e.Model, from.Model, sizeof e.Model);
    e.InImage.ScanType = from.InImage.ScanType;
    e.InImage.CurPages = from.InImage.CurPages;
    e.InImage.ScanTypeMaxWidth = from.InImage.ScanTypeMaxWidth;
    e.InImage.XRes = from.InImage.XRes;
    e.InImage.YRes = from.InImage.YRes;
    e.InImage.BackgroundColor = from.InImage.BackgroundColor;
    e.OutImage.BW.BackgroundColor = from.OutImage.BW.BackgroundColor;
    e.OutImage.Gray.BackgroundColor = from.OutImage.Gray.BackgroundColor;
    e.OutImage.Color.BackgroundColorR = from.OutImage.Color.BackgroundColorR;
    e.OutImage.Color.BackgroundColorG = from.OutImage.Color.BackgroundColorG;
    e.OutImage.Color.BackgroundColorB = from.OutImage.Color.BackgroundColorB;
    e.OutImage.Edge = from.OutImage.Edge;
    e.OutImage.AutoCrop = from.OutImage.AutoCrop;
    const uint8_t mode = uint8_t(from.OutImage.OutMode & 0x7F);
    e.InImage.ScanMode = mode;
    e.OutImage.OutMode = mode;
    // Orders 2, 4 and 5 are described as 32 bits and 4 samples; otherwise 24 bits give 3 samples
    // and 8 give 1.
    const bool fourBytes = outOrder == 2 || outOrder == 4 || outOrder == 5;
    const int64_t bits = fourBytes ? 32 : outBits;
    e.InImage.BitsPerPixel = uint8_t(bits);
    e.InImage.SamplePerPixel = uint8_t(fourBytes ? 4 : bits / 8);
    const uint32_t w = from.OutImage.ImageWidth, h = from.OutImage.ImageHeight;
    e.InImage.Pixel = w;
    e.InImage.Line = h;
    e.InImage.BytesPerLine = uint32_t((outBits * int64_t{w} + 7) / 8);
    e.OutImage.ImageWidth = w;
    e.OutImage.ImageHeight = h;
    e.OutImage.EdgeCleanup = value;
    JPG_LOG(kJpgLogDetail, kSrc, "Call EdgeCleanup().");
    long status = 0;
    const long r = jpgHostEdgeCleanup(*pDes, reinterpret_cast<void **>(pDes), &e, nullptr, &status);
    if (r < 0)
        return JPG_FAIL(r, status, kSrc, "Error!! Out=%d, Status=%d", int(r), int(status));
    // A zero in either reported dimension leaves both of the caller's sizes as they were.
    if (e.OutImage.ImageWidth != 0 && e.OutImage.ImageHeight != 0) {
        ni.OutImage.ImageWidth = e.OutImage.ImageWidth;
        ni.OutImage.ImageHeight = e.OutImage.ImageHeight;
    }
    return {};
}
