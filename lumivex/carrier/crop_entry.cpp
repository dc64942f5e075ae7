// The carrier-sheet family's side of the crop engine's entry: the detect
// path's carrier-sheet page and the strip-wise bridge.
#include <algorithm>
#include <cstring>
#include <vector>

#include "carrier/carrier_sheet.h"
#include "carrier/merge_state.h"
#include "carrier/strip_bridge.h"
#include "cropdeskew/carrier_seam.h"
#include "families/carrier.h"
#include "frame/logger.h"

namespace {

// Lets the crop engine handle carrier sheets by installing a table of entry points. One of them,
// detectSheet, puts a page through the sheet crop and then through the image read, and hands back
// size, position, angle, document type and a cut-corner flag. The crop has to run first, because
// its size decides the buffer that the read fills.
constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogStep = 0x80000003;

int detectSheet(const lv::cdc::DetectInfoSettings &s, const lv::cdc::DetectInfoPage &page, int side,
                lv::cdc::DetectInfoResult *out)
{
    CDCSSheetSettings sheet{};
    sheet.CarrierSheetType = m2sSetCarrierSheetType(0, 0);
    CDCParam param;
    param.nDoInternalSettings = 1;
    param.nIsFirstDoc = 1;
    param.lResolutionUnit = 300;
    param.lOptions = lv::cdc::cdcDetectInfoOptions(s, page.ir != nullptr) | 0x200;
    CDCSideParam sideParam;
    sideParam.nIsRearSide = side;
    sideParam.nIsDummyImage = s.isDummyImage != 0 ? 1 : 0;
    CDCSSideImage src;
    src.rows = page.rows;
    src.width = page.width;
    src.height = page.height;
    src.bytesPerLine = page.bytesPerLine;
    src.bitsPerSample = page.depth;
    src.samplesPerPixel = page.channels;
    src.channelSeq = page.sequence;
    src.xres = page.xres;
    src.yres = page.yres;
    src.ir = page.ir;
    src.irBytesPerLine = page.irBytesPerLine;
    int64_t bad = 0, ox = 0, oy = 0, w = 0, h = 0;
    CDCSSideOutputs o;
    o.badPixels = &bad;
    o.skewAngle = &out->angle;
    o.originX = &ox;
    o.originY = &oy;
    o.width = &w;
    o.height = &h;
    const int32_t code = LVCarrierSheet_2D(&sheet, &param, &sideParam, src, o);
    // The count is 64 bits wide and the result field 32, so it is clamped instead of being cut to
    // its low bits.
    out->badPixels = int32_t(std::clamp<int64_t>(bad, 0, INT32_MAX));
    out->originX = int32_t(ox);
    out->originY = int32_t(oy);
    out->width = int32_t(w);
    out->height = int32_t(h);
    // The geometry is copied before this return because results 2 and 102 also come with a usable
    // size. Document type and corner flag then keep the caller's values.
    if (code != 1)
        return code;
    // The read: with an image of the output's size only to look for cut
    // corners in it.
    CDCSReadTarget t;
    t.dstSeq = page.sequence;
    std::vector<uint8_t> image;
    if (s.detectCutCorners != 0 && w >= 1 && h >= 1) {
        // Rows are packed without padding: 100 x 50 pixels of 3 channels take 15000 bytes at 300
        // per line.
        const uint64_t size = uint64_t(w) * uint64_t(page.channels) * uint64_t(h);
        try {
            image.resize(size_t(size));
        } catch (const std::bad_alloc &) {
            LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", unsigned(size));
            return -9;
        }
        t.dst = image.data();
        t.bytesPerLine = w * page.channels;
        t.capacity = int64_t(size);
    }
    LVLOG(kLogStep, "LVReadCDCSImage_2D\n");
    const int32_t read = LVReadCDCSImage_2D(src, &t);
    // The read reports a size only for a cropped side; in other cases the crop's size stands.
    if (read == 1 && t.width >= 1 && t.height >= 1) {
        out->width = int32_t(t.width);
        out->height = int32_t(t.height);
    }
    out->docType = int32_t(t.docType);
    out->haveCorners = t.cutCorners != 0 ? 1 : 0;
    return read;
}

} // namespace

void cdcsInstallCropEntry()
{
    lv::cdc::CarrierSheetEntry e;
    e.detectSheet = &detectSheet;
    e.sheetType = &m2sSetCarrierSheetType;
    e.strip = &m2sCarrierSheet;
    e.readImage = &m2sCSReadImage;
    e.readMerged = &m2sCSReadMergedImage;
    e.isCarrierSheet = &m2sIsCarrierSheet;
    e.reset = &m2sResetM2S;
    lv::cdc::installCarrierSheetEntry(e);
}
