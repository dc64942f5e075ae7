#include "form_paper_run.h"

#include <algorithm>
#include <random>

#include "carrier/form_paper/front.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cfp::test {

namespace {

void collect(RunResult &out, void *page, const CFPAnswer &a)
{
    if (a.lDoGetDstImage == 0)
        return;
    Page p;
    p.width = a.lDstWidth;
    p.height = a.lDstHeight;
    p.stride = a.lDstBytesPerLine;
    const auto *b = static_cast<const uint8_t *>(page);
    p.pixels.assign(b, b + p.stride * p.height);
    out.pages.push_back(std::move(p));
}

} // namespace

RunResult runFanfold(const Fanfold &run, const RunSettings &s)
{
    RunResult out;
    std::mt19937 gen(s.seed);
    const int dpi = 150;
    std::uniform_int_distribution<int> height(int(s.minStrip * dpi), int(s.maxStrip * dpi));
    const long seq = run.channels == 1 ? 0 : 1;
    CFPRequest q;
    q.lSide = s.side;
    q.lDoCrop = s.crop ? 1 : 0;
    q.lCutMode = s.cutMode;
    q.fPaperLength = s.paperLength;
    q.lBitsPerPixel = run.channels * 8;
    q.lChannelSeq = seq;
    q.lDstChannelSeq = s.dstSeq >= 0 ? s.dstSeq : seq;
    q.lWidth = run.width;
    q.lBytesPerLine = run.stride;
    q.lXResolution = q.lYResolution = dpi;
    q.lDoSetBackground = 1;
    q.lBackgroundLum = 40;
    q.lBackgroundLumDiff = 16;
    q.lDoDetectHoles = s.holes > 0 ? 1 : 0;
    q.lHolesNum = s.holes;
    void *page = nullptr;
    q.pDst = &page;
    int32_t y = 0;
    while (y < run.height) {
        const int32_t h = std::min(height(gen), run.height - y);
        q.pSrc = run.row(y);
        q.lHeight = h;
        y += h;
        q.lDoFinished = y >= run.height ? 1 : 0;
        CFPAnswer a;
        out.lastResult = cfpContFormPaper(q, &a, &out.lastStatus);
        ++out.calls;
        collect(out, page, a);
        if (out.lastResult != 0)
            break;
    }
    // Flush what the last strip left.
    q.pSrc = nullptr;
    q.lHeight = 0;
    while (out.lastResult == 0 && out.lastStatus == SS_CONTINUE && out.calls < 1000) {
        CFPAnswer a;
        out.lastResult = cfpContFormPaper(q, &a, &out.lastStatus);
        ++out.calls;
        collect(out, page, a);
    }
    FreeMemory(page);
    return out;
}

} // namespace lv::cfp::test
