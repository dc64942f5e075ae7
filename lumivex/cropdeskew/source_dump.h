/*
 * source_dump.h - the debug dumps of the crop exports, named by the
 * export's prefix, the page number and what the image is:
 * "<prefix>NNNN<what>.tif", NNNN the last four decimal digits of CurPages.
 * Written only when image dumps are on (level 1) and the mode is one a dump
 * can hold (lineart, gray, colour).
 *
 *   dumpImage   any image of the page (the output), in a mode of its own
 *   dumpRows    rows of the caller's in the record's mode (the rows below a
 *               strip)
 *   dumpSource  the whole source: the region and everything above and left
 *               of it
 */
#ifndef LUMIVEX_CROPDESKEW_SOURCE_DUMP_H
#define LUMIVEX_CROPDESKEW_SOURCE_DUMP_H

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "lumivex/nidata.h"

namespace lv::cdc {

inline void dumpImage(const char *prefix, const char *what, const void *image, long width, long lines,
                      long bytesPerLine, int mode, const LVINIMAGE &in)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%s.tif", prefix, int(in.CurPages % 10000), what);
    MDBG_IMG(1, image, width, lines, bytesPerLine, mode, in.XRes, in.YRes, name);
}

/*
 * dumpRows
 *   rows   lines rows of width pixels, as the entries read the caller's
 *          rows: max(BytesPerLine, the packed row of BitsPerPixel) apart
 * Notes
 *   1. The dump reads each row in the layout of the record's ScanMode, the
 *      entries in that of its BitsPerPixel. A record where the two
 *      disagree is not dumped, with a warning: a mode of deeper pixels
 *      would read the last row past the caller's buffer, one of shallower
 *      pixels would misread every row.
 */
inline void dumpRows(const char *prefix, const char *what, const void *rows, long width, long lines,
                     const LVINIMAGE &in)
{
    if ((lv::debugWord() & LV_DEBUG_DUMPS) == 0)
        return;
    const uint8_t mode = lv::lowMode(in.ScanMode);
    if (lv::modeBitsPerPixel(mode) != in.BitsPerPixel) {
        LVLOG(LV_LOG_ENTRY, "Warning!!No %s dump: pNi->InImage.ScanMode=%d has no pixels of BitsPerPixel=%d\n", what,
              in.ScanMode, in.BitsPerPixel);
        return;
    }
    const long bytesPerLine = std::max<long>(long(in.BytesPerLine), long(lv::modeRowBytes(mode, uint64_t(width))));
    dumpImage(prefix, what, rows, width, lines, bytesPerLine, mode, in);
}

inline void dumpSource(const char *prefix, const void *pSrc, const LVINIMAGE &in)
{
    dumpRows(prefix, "_pSrc", pSrc, long(in.x) + long(in.Pixel), long(in.y) + long(in.Line), in);
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SOURCE_DUMP_H */
