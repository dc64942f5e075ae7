/*
 * export_entry.cpp - the opening and closing of the colour page exports.
 */
#include "colour/export_entry.h"

#include <algorithm>
#include <cstdio>

#include "frame/logger.h"
#include "frame/memory.h"

namespace lvcolour {

namespace {

// Provides the checks, logging and image dumps that surround a page export's own work. enterExport
// runs first: it validates the record, probes the source memory, judges the output pointer, then
// dumps the source and logs the request. leaveExport runs last and dumps the output if the export
// succeeded. checkWholeRows is a separate, stricter check for pages read in full rows. A failed
// OpResult from either check means the export should stop.
void dump(const ExportEntry &entry, const void *image, long width, long height, long bytesPerLine, const LVINIMAGE &in,
          const char *suffix)
{
    char name[48];
    // The page number wraps at 10000 to keep four digits, so page 12345 is named 2345. snprintf
    // cuts a name that would overrun the buffer.
    std::snprintf(name, sizeof name, "%s_%04d_%s.tif", entry.dumpPrefix, in.CurPages % 10000, suffix);
    MDBG_IMG(1, image, width, height, bytesPerLine, lv::lowMode(in.ScanMode), in.XRes, in.YRes, name);
}

void logPointers(const ExportEntry &entry, const void *pSrc, void *const *pDes, const NIDATA *pNi)
{
    // pDes itself is logged, not what it points to, so a null pDes is harmless here.
    if (entry.withOutput)
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pDes=%p, pNi=%p\n", entry.source, __LINE__, entry.name,
             pSrc, static_cast<const void *>(pDes), static_cast<const void *>(pNi));
    else
        MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s In: pSrc=%p, pNi=%p\n", entry.source, __LINE__, entry.name, pSrc,
             static_cast<const void *>(pNi));
}

} // namespace

lv::OpResult enterExport(lv::ImageOperation &op, const ExportEntry &entry, const void *pSrc, void *const *pDes,
                         const NIDATA *pNi)
{
    // This test precedes every read of the record; the pointers are logged first so that a refused
    // call still shows what it was given.
    if (pNi == nullptr) {
        logPointers(entry, pSrc, pDes, pNi);
        return op.refuse(ERR_BADVALUE, SS_NULLPARAMETER, "Bad value: pNi=(nil)");
    }
    const LVINIMAGE &in = pNi->InImage;
    // The sizes are checked before the arithmetic below uses them.
    if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed()) {
        logPointers(entry, pSrc, pDes, pNi);
        return op.refuse(bounds.result, bounds.status, "Bad value: pNi->InImage sizes out of range");
    }
    const uint64_t packed = (static_cast<uint64_t>(in.Pixel) * in.BitsPerPixel + 7) / 8;
    // A BytesPerLine smaller than the pixels need, such as 0, is replaced by the packed row size.
    const uint64_t stride = std::max<uint64_t>(in.BytesPerLine, packed);
    // The last row counts only up to its own end, because its padding may not exist. For y = 10
    // and Line = 100 that is 109 strides plus one packed row. The test for 0 lines keeps Line - 1
    // from wrapping.
    const uint64_t bytes =
        in.Line == 0 ? 0 : (static_cast<uint64_t>(in.y) + in.Line - 1) * stride + lv::packedRowBytes(in);
    lv::OpResult out;
    out.result = MemoryAllocationTest(pSrc, 1, bytes, &out.status);
    if (out.failed())
        return out;
    logPointers(entry, pSrc, pDes, pNi);
    // In place is the page or the region's first byte; any other buffer is
    // the output buffer rule's to judge.
    const void *regionFirst =
        pSrc == nullptr ? nullptr
                        : static_cast<const uint8_t *>(pSrc) + static_cast<uint64_t>(in.y) * stride +
                              (static_cast<uint64_t>(in.x) * in.BitsPerPixel + 7) / 8;
    // The null test on *pDes matters: a null pSrc makes regionFirst null too, and the two would
    // otherwise compare equal.
    const bool inPlace = pDes != nullptr && *pDes != nullptr && *pDes == regionFirst;
    // out is assigned inside the condition, so it keeps the probe's success when the rule is
    // skipped.
    if (entry.withOutput && !inPlace && (out = op.checkOutput(pSrc, pDes)).failed())
        return out;
    // The dump starts at the page origin and reaches to the region's right and bottom edges, so it
    // shows the region in its surroundings.
    if (pSrc != nullptr)
        dump(entry, pSrc, in.x + in.Pixel, in.y + in.Line, in.BytesPerLine, in, "pSrc");
    lv::logImageRequest(entry.source, entry.name, *pNi, entry.withOutMode);
    return out;
}

void leaveExport(const ExportEntry &entry, void *const *pDes, const NIDATA &ni, const lv::OpResult &out)
{
    if (pDes == nullptr)
        return;
    MDBG(LV_LOG_ENTRY, "", "", "[%s:%d] %s Out: *pDes=%p\n", entry.source, __LINE__, entry.name, *pDes);
    if (!out.failed() && *pDes != nullptr) {
        // Output rows are taken as packed without padding: 1001 pixels at 1 bit are (1001 + 7) / 8
        // = 126 bytes.
        const long width = ni.OutImage.ImageWidth;
        dump(entry, *pDes, width, ni.OutImage.ImageHeight, (width * ni.InImage.BitsPerPixel + 7) / 8, ni.InImage,
             "pDes");
    }
}

lv::OpResult checkWholeRows(lv::ImageOperation &op, const void *pSrc, const LVINIMAGE &in, uint32_t pixelBytes)
{
    if (in.Pixel == 0 || in.Line == 0)
        return op.refuse(ERR_BADVALUE, SS_ILLEGALDATA, "Bad value: pNi->InImage.Pixel/Line");
    if (const lv::OpResult bounds = lv::checkRecordBounds(in); bounds.failed())
        return op.refuse(bounds.result, bounds.status, "Bad value: pNi->InImage sizes out of range");
    // Widening before the multiplication keeps a large Pixel from overflowing 32 bits.
    if (in.BytesPerLine < static_cast<uint64_t>(in.Pixel) * pixelBytes)
        return op.refuse(ERR_ILLEGALINPUTBUFFER, SS_ILLEGALINPUTBUFFER, "Bad value: pNi->InImage.BytesPerLine");
    lv::OpResult out;
    // Here the last row is probed with its padding, unlike in enterExport, and the region offsets
    // x and y play no part.
    out.result = MemoryAllocationTest(pSrc, in.Line, in.BytesPerLine, &out.status);
    return out;
}

} // namespace lvcolour
