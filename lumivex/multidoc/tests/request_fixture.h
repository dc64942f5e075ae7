/*
 * request_fixture.h - a MultiCropDeskew request for a synthetic page:
 * margins 2 mm, 12.7 mm between documents, and what the record's AutoCrop
 * word asks, as the library's entries ask.
 */
#ifndef LUMIVEX_MULTIDOC_TESTS_REQUEST_FIXTURE_H
#define LUMIVEX_MULTIDOC_TESTS_REQUEST_FIXTURE_H

#include "families/multidoc.h"
#include "page_fixture.h"

namespace mcdtest {

inline MCDRequest requestFor(const Page &p, NIDATA &ni, int option)
{
    MCDRequest rq;
    rq.xsize = uint64_t(p.w);
    rq.ysize = uint64_t(p.h);
    rq.page = p.px.data();
    rq.mode = ni.InImage.ScanMode & 0x7F;
    rq.resolutionX = ni.InImage.XRes;
    rq.resolutionY = ni.InImage.YRes;
    rq.upMm = rq.downMm = rq.leftMm = rq.rightMm = 2.0;
    rq.betweenDocMm = 12.7;
    rq.option = option;
    rq.backgroundIn = ni.InImage.BackgroundColor;
    rq.autoCrop = lv::autoCropAsked(ni);
    rq.ni = &ni;
    return rq;
}

} // namespace mcdtest

#endif /* LUMIVEX_MULTIDOC_TESTS_REQUEST_FIXTURE_H */
