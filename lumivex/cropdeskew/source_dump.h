/*
 * source_dump.h - the debug dumps of the crop exports, named by the
 * export's prefix, the page number and what the image is:
 * "<prefix>NNNN<what>.tif", NNNN the last four decimal digits of CurPages.
 * Written only when image dumps are on (level 1) and the mode is one a dump
 * can hold (lineart, gray, colour).
 *
 *   dumpImage   any image of the page (the rows below a strip, the output)
 *   dumpSource  the whole source: the region and everything above and left
 *               of it
 */
#ifndef LUMIVEX_CROPDESKEW_SOURCE_DUMP_H
#define LUMIVEX_CROPDESKEW_SOURCE_DUMP_H

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "frame/logger.h"
#include "lumivex/nidata.h"

namespace lv::cdc {

inline void dumpImage(const char *prefix, const char *what, const void *image, long width, long lines,
                      long bytesPerLine, int mode, const LVINIMAGE &in)
{
    char name[64];
    std::snprintf(name, sizeof name, "%s%04d%s.tif", prefix, int(in.CurPages % 10000), what);
    MDBG_IMG(1, image, width, lines, bytesPerLine, mode, in.XRes, in.YRes, name);
}

inline void dumpSource(const char *prefix, const void *pSrc, const LVINIMAGE &in)
{
    const long width = long(in.x) + long(in.Pixel), lines = long(in.y) + long(in.Line);
    const long bytesPerLine = std::max<long>(long(in.BytesPerLine), (width * in.BitsPerPixel + 7) / 8);
    dumpImage(prefix, "_pSrc", pSrc, width, lines, bytesPerLine, in.ScanMode & 0x7F, in);
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SOURCE_DUMP_H */
