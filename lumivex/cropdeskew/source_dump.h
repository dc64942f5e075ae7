/*
 * source_dump.h - the debug dump of a crop export's whole source image
 * (the region and everything above and left of it), named by the export's
 * prefix and the page number: "<prefix>NNNN_pSrc.tif", NNNN the last four
 * decimal digits of CurPages. Written only when image dumps are on (level
 * 1) and the scan mode is one a dump can hold (lineart, gray, colour).
 */
#ifndef LUMIVEX_CROPDESKEW_SOURCE_DUMP_H
#define LUMIVEX_CROPDESKEW_SOURCE_DUMP_H

#include <algorithm>
#include <cstdint>
#include <cstdio>

#include "frame/logger.h"
#include "lumivex/nidata.h"

namespace lv::cdc {

inline void dumpSource(const char *prefix, const void *pSrc, const LVINIMAGE &in)
{
    char name[48];
    std::snprintf(name, sizeof name, "%s%04d_pSrc.tif", prefix, int(in.CurPages % 10000));
    const long width = long(in.x) + long(in.Pixel), lines = long(in.y) + long(in.Line);
    const long bytesPerLine = std::max<long>(long(in.BytesPerLine), (width * in.BitsPerPixel + 7) / 8);
    MDBG_IMG(1, pSrc, width, lines, bytesPerLine, in.ScanMode & 0x7F, in.XRes, in.YRes, name);
}

} // namespace lv::cdc

#endif /* LUMIVEX_CROPDESKEW_SOURCE_DUMP_H */
