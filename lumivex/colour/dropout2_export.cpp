/*
 * dropout2_export.cpp - the exports AdvColorDrop2 (plain, custom or
 * automatic dropout, at 300 dpi when the scan is finer in both directions)
 * and AdvColorDrop2_IR (the same at the scan's resolution, the automatic
 * dropout helped by an infrared plane of the page).
 */
#include <cstring>

#include "colour/auto_dropout.h"
#include "colour/colour_dropout.h"
#include "colour/custom_dropout.h"
#include "colour/dropout_export.h"
#include "colour/work_buffer.h"
#include "frame/convert.h"
#include "frame/image_operation.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/op_result.h"
#include "frame/output_buffer.h"
#include "lumivex/lumivex.h"
#include "primitives/sampling.h"
#include "primitives/scaling.h"

namespace {

// Both exports go through dropout2, which gives the shared export frame an acceptance test and a
// body. The body checks the pixel layout, chooses an engine from the record and runs it through
// runEngine, either on the page as scanned or inside at300dpi, which reduces the page before that
// call and enlarges the result after it. A constant Variant and the infrared pointer are all that
// tells the two exports apart. The frame has to finish its checks and size the output before the
// body runs, because the body uses the geometry and *pDes as they stand.
constexpr const char *kInterface = "Interface.c";

using lvcolour::DropEngine;

struct Variant {
    lvcolour::DropoutExportSetup setup;
    bool infrared;  // the infrared variant: dropout byte 1 is always plain
    bool workAt300; // finer scans are dropped at 300 dpi
};
// The inner braces fill DropoutExportSetup in field order, so the two trues are allow32 and
// g4Step; the outer pair is infrared and workAt300. Reordering the fields of either struct would
// change these meanings without a compile error.
const Variant kDrop2{{"AdvColorDrop2", "AdvColorDrop2_in.tif", "AdvColorDrop2_out.tif", true, true}, false, true};
const Variant kDrop2Infrared{
    {"AdvColorDrop2_IR", "AdvColorDrop2_IR_in.tif", "AdvColorDrop2_IR_out.tif", true, true}, true, false};

/* The pixel layout the engines read from ScanMode must be the page's:
 * 3-byte pixels for mode 4, 4-byte pixels for modes 8 and 16. */
bool layoutAgrees(const LVINIMAGE &in)
{
    // The frame tests ScanMode and BitsPerPixel separately, so mode 4 with 32 bits passes both of
    // its tests. Comparing the two here keeps an engine from stepping through the page with the
    // wrong pixel size.
    const uint8_t mode = lv::lowMode(in.ScanMode);
    return lv::isColourMode(mode) && lv::modeBitsPerPixel(mode) == in.BitsPerPixel;
}

/* The caller's colour list as the custom engine's structure: up to five
 * colours before the end triple, tolerance 50, paper 255; only the first
 * is dropped. */
struct ListAsCustom {
    // list.DropColor points into this array, so the list is usable only while the object lives,
    // and a copied object would still point at the entries of the first one.
    DropColor entries[5] = {};
    CustomColorStructure list{};
    ListAsCustom(const char *name, const uint8_t *colours)
    {
        // Reading ends after five triples or at 255, 255, 255, so a full list of five needs no end
        // mark and nothing past its fifteenth byte is read. White itself therefore cannot be
        // listed.
        for (int i = 0; colours != nullptr && i < 5; ++i) {
            const uint8_t *c = colours + 3 * i;
            if (c[0] == 255 && c[1] == 255 && c[2] == 255)
                break;
            MDBG(LV_LOG_DETAIL, "", "", "[%s:%d]  Input Color=(%d, %d, %d)\n", name, __LINE__, c[0], c[1], c[2]);
            entries[i].Drop_R = c[0];
            entries[i].Drop_G = c[1];
            entries[i].Drop_B = c[2];
            entries[i].Tolerance = 50;
            entries[i].BackgroundLevel = 255;
        }
        list.DropColor = entries;
        list.DropNum = 1;
    }
};

/* The engine the request chooses, on a page described by ni. */
lv::OpResult runEngine(const Variant &v, DropEngine engine, const uint8_t *source, const uint8_t *infrared,
                       const uint8_t *list, void **pDes, NIDATA &ni)
{
    const LVOUTIMAGE &o = ni.OutImage;
    lv::OpResult out;
    if (engine == DropEngine::Plain) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s-DoAdvColorDrop in: \n", kInterface, __LINE__, v.setup.name);
        // This engine gets the buffer itself and cannot replace it, while the custom and automatic
        // ones get the address of the pointer. Callers must read *pDes again after runEngine.
        out.result = DoAdvColorDrop(source, static_cast<uint8_t *>(*pDes), &ni, &out.status);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s-DoAdvColorDrop out: \n", kInterface, __LINE__, v.setup.name);
        return out;
    }
    MDBG(LV_LOG_DETAIL, "", "",
         "[%s:%d] %s : IsFastMode = %d, mode = %d , BW.AdvDrop= %d , Gray.AdvDrop= %d ,OutImage.OutMode= %d, "
         "OutImage.BW.DropThreshold= %d, OutImage.Gray.DropThreshold= %d, \n pNi->InImage.BackgroundColor = %d, "
         "pNi->OutImage.AutoCrop = %d \n",
         kInterface, __LINE__, v.setup.name, 0, o.OutMode == 1 ? o.BW.ColorFilter : o.Gray.ColorFilter, o.BW.AdvDrop,
         o.Gray.AdvDrop, o.OutMode, o.BW.DropThreshold, o.Gray.DropThreshold, ni.InImage.BackgroundColor, o.AutoCrop);
    if (engine == DropEngine::Custom) {
        ListAsCustom custom(v.setup.name, list);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s-AutoColorDropout-Custom Mode in: \n", kInterface, __LINE__,
             v.setup.name);
        out.result = DoAdvColorDrop_CustomMode(source, pDes, &custom.list, &ni, &out.status);
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s-AutoColorDropout-Custom Mode out: \n", kInterface, __LINE__,
             v.setup.name);
        return out;
    }
    // Only Fast and Quality should arrive here, since the acceptance test has turned Refused away;
    // a Refused value would run as quality.
    const bool fast = engine == DropEngine::Fast;
    const char *label = fast ? "Fast Mode" : "Quality Mode";
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s-AutoColorDropout-%s in: \n", kInterface, __LINE__, v.setup.name, label);
    out.result = lvcolour::autodrop::runAutomatic(source, infrared, list, fast, pDes, ni, &out.status);
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s-AutoColorDropout-%s out: \n", kInterface, __LINE__, v.setup.name, label);
    return out;
}

/* Finer scans: the page is reduced to 300 dpi (width a whole number of
 * bytes), dropped there, and the result brought back to the page's size. */
lv::OpResult at300dpi(const Variant &v, DropEngine engine, const uint8_t *source, const uint8_t *list, void **pDes,
                      NIDATA &ni)
{
    LVINIMAGE &in = ni.InImage;
    LVOUTIMAGE &o = ni.OutImage;
    const uint64_t step = in.BitsPerPixel == 24 ? 3 : 4;
    o.ImageWidth = in.Pixel;
    o.ImageHeight = in.Line;
    // The packed row of the full page: 2550 pixels give (2550 + 7) / 8 = 319 bytes.
    // BW.BytesPerLine holds 16 bits, so widths above 65535 x 8 = 524280 pixels are refused, for
    // gray output too.
    const uint64_t pageRow = (uint64_t{in.Pixel} + 7) / 8;
    if (pageRow > UINT16_MAX)
        return {ERR_BADVALUE, SS_ILLEGALDATA};
    o.BW.BytesPerLine = static_cast<uint16_t>(pageRow);
    const lvcolour::autodrop::WorkingSize size =
        lvcolour::autodrop::workingSizeAt300(in.Pixel, in.Line, in.XRes, in.YRes);
    const uint32_t rowBytes = size.rowBytes, w = size.width, h = size.height;

    // The working page is 24-bit RGB whatever the scan's layout: the
    // reduction gives three-byte pixels.
    NIDATA work = ni;
    // The engine reads its geometry from the record, so the copy must describe the reduced page
    // completely, while ni keeps the full size for the way back.
    work.InImage.XRes = work.InImage.YRes = 300;
    // The source pointer already starts at the region, and the reduced page holds nothing but that
    // region, so the offset must not be applied again.
    work.InImage.x = work.InImage.y = 0;
    work.InImage.Pixel = w;
    work.InImage.Line = h;
    // The top bit is kept and the rest becomes 4: 0x88 turns into 0x84.
    work.InImage.ScanMode = static_cast<uint8_t>((in.ScanMode & 0x80) | 4);
    work.InImage.BitsPerPixel = 24;
    work.InImage.SamplePerPixel = 3;
    work.InImage.BytesPerLine = 3 * w;
    work.OutImage.ImageWidth = w;
    work.OutImage.ImageHeight = h;
    work.OutImage.BW.BytesPerLine = static_cast<uint16_t>(rowBytes);
    MDBG(LV_LOG_DETAIL, "", "",
         "[%s:%d] %s In(Scale to 300dpi): n300dpiH=%d, n300dpiW=%d, pNi300dpi->InImage.Pixel=%d, "
         "pNi300dpi->InImage.BytesPerLine=%d\n",
         kInterface, __LINE__, v.setup.name, static_cast<int>(h), static_cast<int>(w), static_cast<int>(w),
         static_cast<int>(3 * w));

    lvcolour::WorkBuffer page(uint64_t{w} * h, 3, true);
    // One byte per pixel is the gray size; packed bilevel output uses the same block and needs
    // less of it. If no size can be formed, workOut stays null and the low-memory answer follows.
    const auto outSize = lv::checkedBufferSize(h, w);
    void *workOut = outSize ? AllocateMemory(nullptr, *outSize, LV_ALLOC_ZERO) : nullptr;
    struct Release {
        // Held by reference because runEngine receives &workOut and may store another block there;
        // the one present on leaving is the one to free, on early returns as well.
        void *&block;
        ~Release() { FreeMemory(block); }
    } releaseOut{workOut};
    if (!page || workOut == nullptr) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out(Fail-ERR_LOWMEMORY) \n", kInterface, __LINE__, v.setup.name);
        return {ERR_LOWMEMORY, SS_LOWMEMORY};
    }
    uint8_t *pagePixels = page.as();
    long r = LVScaling(source, static_cast<int>(in.Pixel), static_cast<int>(in.Line), static_cast<int>(in.BytesPerLine),
                       lv::lowMode(in.ScanMode), &pagePixels, static_cast<int>(w), static_cast<int>(h),
                       static_cast<int>(3 * w), 4, static_cast<int>(8 * step), 3);
    if (r != 0)
        return {r, SS_OK};
    MDBG_IMG(0, pagePixels, w, h, 3L * w, 4, 300, 300, "AutoColorDrop_300dpi_rawimage.tif");
    MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s : IsMorethan300dpi=%d \n", kInterface, __LINE__, v.setup.name, 1);

    // Passing no infrared plane loses nothing: the one variant with workAt300 set belongs to the
    // export that takes none.
    lv::OpResult done = runEngine(v, engine, pagePixels, nullptr, list, &workOut, work);
    if (done.result != LV_OK)
        return done;

    const bool gray = o.OutMode == 2;
    // The frame sized the buffer from the BW.BytesPerLine it found, which may differ from pageRow,
    // so the size is ensured again here. Growth can change *pDes, which is why out is read
    // afterwards.
    const lv::OpResult grown = lv::growOutput(pDes, in.Line, gray ? in.Pixel : pageRow);
    if (grown.failed())
        return {grown.result, grown.status};
    uint8_t *out = static_cast<uint8_t *>(*pDes);
    // Taken from the record and not from w and h, because the engine had work by reference and may
    // have left another output size there.
    const uint32_t ww = work.OutImage.ImageWidth, wh = work.OutImage.ImageHeight;
    const auto scaleBack = [&](const uint8_t *plane, uint8_t **target) {
        return LVScaling(plane, static_cast<int>(ww), static_cast<int>(wh), static_cast<int>(ww), 2, target,
                         static_cast<int>(in.Pixel), static_cast<int>(in.Line), static_cast<int>(in.Pixel), 2, 8, 3);
    };
    if (gray) {
        r = scaleBack(static_cast<const uint8_t *>(workOut), &out);
    } else {
        uint8_t *expanded = nullptr, *resized = nullptr;
        // Success is 1 here but 0 for LVScaling. The packed page is spread to one byte per pixel
        // first, since scaleBack works on 8-bit planes.
        if (ExpandBWToGray(static_cast<const uint8_t *>(workOut), (int64_t{ww} + 7) / 8, &expanded, ww,
                           static_cast<int32_t>(wh)) != 1) {
            r = ERR_LOWMEMORY;
        } else {
            MDBG_IMG(1, expanded, ww, wh, ww, 2, 300, 300, "AdvColorDrop2_out_pDes300dpi_BWGray.tif");
            r = scaleBack(expanded, &resized);
            if (r == 0) {
                MDBG_IMG(1, resized, in.Pixel, in.Line, in.Pixel, 2, in.XRes, in.YRes,
                         "AdvColorDrop2_out_pDes_BWGray.tif");
                r = Gray2BW(out, resized, in.Line, in.Pixel, static_cast<long>(pageRow), 128, 255);
                MDBG_IMG(1, out, in.Pixel, in.Line, static_cast<long>(pageRow), 1, in.XRes, in.YRes,
                         "AdvColorDrop2_out_BW.tif");
            }
        }
        // Reached whichever step failed, so either pointer may still be null.
        FreeMemory(expanded);
        FreeMemory(resized);
    }
    // The frame reads these two after the body returns, for the dump and the Group 4 step, so they
    // must describe the page in out.
    o.ImageWidth = in.Pixel;
    o.ImageHeight = in.Line;
    if (r != 0) {
        MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s out(Fail) \n", kInterface, __LINE__, v.setup.name);
        return {r, r};
    }
    // The engine's own answer is returned, so a status it set beside LV_OK survives the scaling.
    return done;
}

long dropout2(const Variant &v, void *pSrc, const void *pIRSrc, void **pDes, NIDATA *pNi, const void *colourList,
              long *pStatus)
{
    // The same choice is made again in the body; making it here first lets a refusal come before
    // the output is allocated or grown.
    const auto accepts = [&v](const NIDATA &ni) {
        return lvcolour::chooseDropEngine(ni, v.infrared) != DropEngine::Refused;
    };
    const auto *list = static_cast<const uint8_t *>(colourList);
    const auto *infrared = static_cast<const uint8_t *>(pIRSrc);
    return lvcolour::runDropoutExport(
        v.setup, pSrc, pDes, pNi, pStatus, accepts, [&](const uint8_t *source, void **des, NIDATA &ni, long &status) {
            const LVINIMAGE &in = ni.InImage;
            if (!layoutAgrees(in)) {
                status = SS_BITSUNSUPPORTED;
                return static_cast<long>(ERR_BADVALUE);
            }
            const DropEngine engine = lvcolour::chooseDropEngine(ni, v.infrared);
            // Both directions must exceed 300: 600 x 600 is reduced, while 600 x 300 and 300 x 300
            // run as scanned.
            const bool finer = v.workAt300 && in.XRes > 300 && in.YRes > 300;
            if (!finer)
                MDBG(LV_LOG_DETAIL, "", "", "[%s:%d] %s : IsMorethan300dpi=%d \n", kInterface, __LINE__, v.setup.name,
                     0);
            const lv::OpResult done = finer ? at300dpi(v, engine, source, list, des, ni)
                                            : runEngine(v, engine, source, infrared, list, des, ni);
            status = done.status;
            return done.result;
        });
}

} // namespace

extern "C" LUMIVEX_API long AdvColorDrop2(void *pSrc, void **pDes, pLNIDATA pNi, void *colourList, long *pStatus)
{
    return dropout2(kDrop2, pSrc, nullptr, pDes, pNi, colourList, pStatus);
}

// The infrared plane is passed on to the automatic engines only; with a plain or custom choice it
// is not used.
extern "C" LUMIVEX_API long AdvColorDrop2_IR(void *pSrc, void *pIRSrc, void **pDes, pLNIDATA pNi, void *colourList,
                                             void * /*reserved*/, long *pStatus)
{
    return dropout2(kDrop2Infrared, pSrc, pIRSrc, pDes, pNi, colourList, pStatus);
}
