/*
 * page_record.h - the exports' image record (NIDATA) of a whole colour page
 * as a scan's first page brings it.
 */
#ifndef CROPDESKEW_TESTS_PAGE_RECORD_H
#define CROPDESKEW_TESTS_PAGE_RECORD_H

#include <cstdint>

#include "lumivex/lumivex.h"

namespace croptest {

// The record of a whole 24-bit colour page of width x height at dpi, one
// strip, R, G, B, as a scan's first page reaches the exports; the output
// fields are the caller's.
inline NIDATA colourPageRecord(int32_t width, int32_t height, uint32_t dpi)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 4;
    ni.InImage.BitsPerPixel = 24;
    ni.InImage.SamplePerPixel = 3;
    ni.InImage.Pixel = uint32_t(width);
    ni.InImage.Line = uint32_t(height);
    ni.InImage.BytesPerLine = uint32_t(width) * 3;
    ni.InImage.XRes = ni.InImage.YRes = dpi;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = 4;
    return ni;
}

} // namespace croptest

#endif /* CROPDESKEW_TESTS_PAGE_RECORD_H */
