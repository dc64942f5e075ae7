/*
 * export_entry.h - the opening and closing the colour family's page
 * exports share around their own checks.
 *
 *   lvcolour::enterExport  after the "In" line: a missing pNi is refused,
 *                          the source probed, the pointers logged, the
 *                          source dumped and the request logged
 *   lvcolour::leaveExport  the output pointer logged and the output dumped
 *   lvcolour::checkWholeRows  the geometry of a page read row by row from
 *                          its first byte
 */
#ifndef LUMIVEX_COLOUR_EXPORT_ENTRY_H
#define LUMIVEX_COLOUR_EXPORT_ENTRY_H

#include "frame/image_operation.h"
#include "lumivex/nidata.h"

namespace lvcolour {

struct ExportEntry {
    const char *source;     /* "[source:line]" of the log lines */
    const char *name;       /* the export's name */
    const char *dumpPrefix; /* dumps "<prefix>_NNNN_pSrc.tif" and "..._pDes.tif", NNNN the page */
    bool withOutput;        /* the export writes *pDes: pDes is logged */
    bool withOutMode;       /* the request lines include OutImage.OutMode */
};

/*
 * enterExport
 * Return: -4003/-1013 for a missing pNi (logged with the pointers); the
 *   memory probe's failure over the region's rows (stride the larger of
 *   BytesPerLine and the packed row); for an export withOutput, -4003/-1007
 *   for a buffer of the caller's own in *pDes (the output buffer rule,
 *   frame/output_buffer.h); otherwise success
 */
lv::OpResult enterExport(lv::ImageOperation &op, const ExportEntry &entry, const void *pSrc, void *const *pDes,
                         const NIDATA *pNi);

/* Logs *pDes and dumps the output (ImageWidth x ImageHeight in the source's
 * depth) when the export succeeded with one. */
void leaveExport(const ExportEntry &entry, void *const *pDes, const NIDATA &ni, const lv::OpResult &out);

/*
 * checkWholeRows
 *   pixelBytes  bytes of one pixel
 * Return: -4003/-1007 for an empty page, -4007/-1018 for rows shorter than
 *   Pixel x pixelBytes, the memory probe's failure over Line rows; else
 *   success
 */
lv::OpResult checkWholeRows(lv::ImageOperation &op, const void *pSrc, const LVINIMAGE &in, uint32_t pixelBytes);

} // namespace lvcolour

#endif /* LUMIVEX_COLOUR_EXPORT_ENTRY_H */
