// What the library's flatbed entries share around MultiCropDeskew: the
// option table, the request, the failure codes and the hand-out.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "families/multidoc.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"

int MCDCropOption(const lv::AutoCropFlags &asked, uint8_t rotate)
{
    // Rotate 0..5 by an AutoCrop word of zero / not zero; other values give 0.
    static const int kTable[6][2] = {{0, 2}, {3, 0}, {6, 4}, {11, 9}, {15, 13}, {19, 17}};
    // The range test comes before the lookup, so a rotate of 6 or more never indexes the table.
    // Rotate 2 gives 6 with no AutoCrop asked and 4 with it.
    return rotate < 6 ? kTable[rotate][asked.any ? 1 : 0] : 0;
}

// The page and ni pointers are stored, not what they point to, so both must outlive the request.
// The size is that of the region, not of the whole scan, so page has to start at the region's
// first pixel with its rows packed: pageFallback copies it as one run of bytes.
MCDRequest MCDRequestFor(NIDATA *ni, const lv::AutoCropFlags &asked, const uint8_t *page, int option)
{
    MCDRequest rq;
    const LVINIMAGE &in = ni->InImage;
    const LVOUTIMAGE &out = ni->OutImage;
    rq.xsize = in.Pixel;
    rq.ysize = in.Line;
    rq.page = page;
    // Bit 7 of ScanMode is dropped here, so 0x82 goes on as 2.
    rq.mode = in.ScanMode & 0x7F;
    rq.resolutionX = in.XRes;
    rq.resolutionY = in.YRes;
    rq.upMm = rq.downMm = rq.leftMm = rq.rightMm = 2.0;
    rq.betweenDocMm = 12.7;
    rq.option = option;
    rq.backR = out.Color.BackgroundColorR;
    rq.backG = out.Color.BackgroundColorG;
    rq.backB = out.Color.BackgroundColorB;
    rq.backGray = out.Gray.BackgroundColor;
    rq.autoCrop = asked;
    rq.backgroundIn = in.BackgroundColor;
    rq.adjTop = out.AdjCrop.Top;
    rq.adjBottom = out.AdjCrop.Bottom;
    rq.adjLeft = out.AdjCrop.Left;
    rq.adjRight = out.AdjCrop.Right;
    rq.ni = ni;
    return rq;
}

// Tells whether the region's right edge lies inside a row. The sum is widened to 64 bits first, so
// a large offset cannot wrap round and pass. With x 10, Pixel 100 and three bytes a pixel, a row
// must hold at least 330 bytes. MCDPackedPage does not test this itself.
bool MCDRowsFitStride(const LVINIMAGE &in)
{
    return (uint64_t(in.x) + in.Pixel) * lv::modePixelBytes(lv::lowMode(in.ScanMode)) <= in.BytesPerLine;
}

MCDPackedPage::MCDPackedPage(const uint8_t *src, const LVINIMAGE &in) : page_(src)
{
    const uint64_t q = lv::modePixelBytes(lv::lowMode(in.ScanMode)), row = uint64_t(in.Pixel) * q;
    // Rows that are packed already are used in place: 100 pixels of three bytes with no offset and
    // 300 bytes a line need no copy, while 304 bytes a line do.
    if (src == nullptr || q == 0 || (in.x == 0 && in.y == 0 && in.BytesPerLine == row))
        return;
    const auto size = lv::checkedBufferSize(in.Line, row);
    copy_ = size ? static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(*size), 0)) : nullptr;
    ready_ = copy_ != nullptr;
    // The page follows the copy even when the allocation failed, so it is then null and the
    // unpacked source cannot be taken for a packed page.
    page_ = copy_;
    if (!ready_)
        return;
    const uint8_t *first = src + uint64_t(in.y) * in.BytesPerLine + in.x * q;
    for (uint64_t r = 0; r < in.Line; ++r)
        std::memcpy(copy_ + r * row, first + r * in.BytesPerLine, row);
}

MCDPackedPage::MCDPackedPage(const MULTIBANDIMAGE *bands, long bandCount, const LVINIMAGE &in)
    : bands_(bands), bandCount_(bandCount)
{
    const uint64_t q = lv::modePixelBytes(lv::lowMode(in.ScanMode)), row = uint64_t(in.Pixel) * q;
    if (bands == nullptr || bandCount < 1 || q == 0)
        return;
    const bool packed = in.x == 0 && in.y == 0 && in.BytesPerLine == row;
    if (!packed) {
        const auto size = lv::checkedBufferSize(in.Line, row);
        // Lines of the region that no band reaches are not written below, hence the zeroing flag,
        // which the single-page copy does not need.
        copy_ =
            size ? static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(*size), LV_ALLOC_ZERO)) : nullptr;
        ready_ = copy_ != nullptr;
        if (!ready_) {
            // An empty list keeps the caller's unpacked bands from being read as packed ones.
            bands_ = nullptr, bandCount_ = 0;
            return;
        }
    }
    // Each band keeps the part of the region it holds: the caller's rows
    // where they are packed already, else its rows packed in the copy. Cut
    // at the region's last line either way, the engine sees the same bands.
    const uint64_t top = in.y, bottom = top + in.Line;
    uint64_t start = 0;
    for (long k = 0; k < bandCount && start < bottom; ++k) {
        const uint64_t end = start + bands[k].ulLines;
        const uint64_t from = std::max(start, top), to = std::min(end, bottom);
        if (from < to) {
            const uint8_t *first = bands[k].pbyImage + (from - start) * in.BytesPerLine + in.x * q;
            MULTIBANDIMAGE part{};
            part.ulLines = uint32_t(to - from);
            if (packed) {
                part.pbyImage = const_cast<uint8_t *>(first);
            } else {
                part.pbyImage = copy_ + (from - top) * row;
                for (uint64_t r = 0; r < to - from; ++r)
                    std::memcpy(part.pbyImage + r * row, first + r * in.BytesPerLine, row);
            }
            ownBands_.push_back(part);
        }
        start = end;
    }
    // The pointer is taken only after the loop, because push_back may move the vector's storage. A
    // region that meets no band ends with a count of 0.
    bands_ = ownBands_.data();
    bandCount_ = long(ownBands_.size());
}

MCDPackedPage::~MCDPackedPage()
{
    // Only the copy belongs to this object; the caller's page and bands are left alone.
    if (copy_ != nullptr)
        FreeMemoryInternal(copy_);
}

// Every answer other than 2 and 3, including 0, becomes the unknown error, so call this only once
// a run has failed.
void MCDFailureCodes(int answer, long *result, long *status)
{
    if (answer == 2)
        *result = ERR_LOWMEMORY, *status = SS_LOWMEMORY;
    else if (answer == 3)
        *result = ERR_NOTSUPPORT, *status = SS_FUNCTIONUNSPPORTED;
    else
        *result = ERR_UNKNOWN, *status = SS_PROCESSFAILED;
}

// Returns how many results still wait after this one, or -1 when there is none to give. Three
// results give 2, 1 and 0 in turn.
long MCDHandOutNext(MCDStore &s, void **pDes, NIDATA *ni, DOCUMENTINFO *info)
{
    const int index = s.nextIndex;
    if (s.pOutImage == nullptr || index < 0 || index >= s.DocOutNumber) {
        MCDReleaseStore(s);
        return -1;
    }
    // Only a block of this library is freed; the entries refuse a caller's
    // own buffer before they get here.
    if (*pDes != nullptr && lv::isLibraryBlock(*pDes))
        FreeMemory(*pDes);
    ni->OutImage.ImageWidth = uint32_t(s.pOutWidth[index]);
    ni->OutImage.ImageHeight = uint32_t(s.pOutHeight[index]);
    *pDes = MCDTakeImage(s, index);
    // The angle list is optional: pageFallback fills it in for option 20 only, and without it the
    // caller's angle keeps its value.
    if (info != nullptr && s.MCD_pAngle != nullptr)
        info->fSkewedAngle = s.MCD_pAngle[index];
    s.nextIndex = index + 1;
    const long waiting = s.DocOutNumber - s.nextIndex;
    // The store goes with the last result, so the sizes and the angle have to be read out above
    // this point.
    if (waiting == 0)
        MCDReleaseStore(s);
    return waiting;
}
