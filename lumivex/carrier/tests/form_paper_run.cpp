/*
 * Drives the form-paper front the way a scanner would: a drawn run goes in as strips of
 * pseudo-random height, and each page that comes back is copied into the result. The last strip
 * raises the finish flag, and calls without rows follow until the status is no longer SS_CONTINUE
 * or a call fails. One request and one page buffer serve the whole run, so pages have to be copied
 * between calls. The same code turns a seed into a drawing with matching settings, and words them
 * for failure messages. Sides are not reset here; a caller that needs an empty side resets it
 * first.
 */
#include "form_paper_run.h"

#include <algorithm>
#include <cstdio>
#include <random>

#include "carrier/form_paper/front.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"

namespace lv::cfp::test {

namespace {

// The next call may write over or move the page buffer, so the pixels are copied out at once.
// Calls that yield no page add nothing.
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
    const int dpi = run.dpi;
    // Heights from the generator's raw words, the same on every library.
    const int lowest = int(s.minStrip * dpi), highest = int(s.maxStrip * dpi);
    // Both ends are included. With equal limits the remainder is 0 and the height is constant.
    const auto height = [&gen, lowest, highest] { return lowest + int(gen() % uint32_t(highest - lowest + 1)); };
    const long seq = run.channels == 1 ? 0 : 1;
    CFPRequest q;
    q.lSide = s.side;
    q.lDoCrop = s.crop ? 1 : 0;
    q.lCutMode = s.cutMode;
    q.fPaperLength = s.paperLength;
    q.lBitsPerPixel = run.channels * 8;
    q.lChannelSeq = seq;
    // A dstSeq of -1 keeps the strip's own channel order.
    q.lDstChannelSeq = s.dstSeq >= 0 ? s.dstSeq : seq;
    q.lWidth = run.width;
    q.lBytesPerLine = run.stride;
    q.lXResolution = q.lYResolution = dpi;
    q.lDoSetBackground = 1;
    // The level at which drawFanfold paints the backing.
    q.lBackgroundLum = 40;
    q.lBackgroundLumDiff = 16;
    q.lDoDetectHoles = s.holes > 0 ? 1 : 0;
    q.lHolesNum = s.holes;
    void *page = nullptr;
    q.pDst = &page;
    int32_t y = 0;
    while (y < run.height) {
        const int32_t h = std::min(height(), run.height - y);
        q.pSrc = run.row(y);
        q.lHeight = h;
        y += h;
        // Goes up with the strip that holds the last rows and stays up for the flush calls below.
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
    // The limit counts the feeding calls too, and ends a run whose status never leaves
    // SS_CONTINUE.
    while (out.lastResult == 0 && out.lastStatus == SS_CONTINUE && out.calls < 1000) {
        CFPAnswer a;
        out.lastResult = cfpContFormPaper(q, &a, &out.lastStatus);
        ++out.calls;
        collect(out, page, a);
    }
    // Also reached after a failed call, so the buffer is released on every path.
    FreeMemory(page);
    return out;
}

// The order of the draws is part of the result: adding, removing or moving one changes what
// existing seeds produce.
SeededRun seededRun(uint32_t seed)
{
    // Draws from the generator's raw words: the standard library's
    // distributions may differ from one library to another.
    std::mt19937 g(seed);
    const auto pick = [&g](int lo, int hi) { return lo + int(g() % uint32_t(hi - lo + 1)); };
    // Dividing a 32-bit word by 2^32 gives a fraction from 0 up to but not including 1, so hi is
    // not reached.
    const auto uniform = [&g](double lo, double hi) { return lo + (hi - lo) * (g() / 4294967296.0); };
    SeededRun r;
    FanfoldDrawing &d = r.drawing;
    RunSettings &s = r.settings;
    static const int kDpi[] = {150, 200, 300};
    d.dpi = kDpi[pick(0, 2)];
    d.channels = pick(0, 1) == 0 ? 1 : 3;
    d.pages = pick(2, 3);
    // Drawn as a number of rows, so each page boundary falls on a row: 1001 rows at 200 dpi are
    // 5.005 inches.
    d.pageInches = double(pick(3 * d.dpi, 12 * d.dpi)) / d.dpi; // whole rows
    d.paperWidth = uniform(4.0, 9.0);
    d.scanWidth = d.paperWidth + uniform(0.3, 1.5);
    d.topBacking = double(pick(int(0.3 * d.dpi), d.dpi)) / d.dpi;
    d.bottomBacking = double(pick(int(0.3 * d.dpi), d.dpi)) / d.dpi;
    s.cutMode = pick(0, 2);
    d.cutLines = s.cutMode == 2;
    // Holes (0.16 inch across) at least 0.45 inch apart: the search takes
    // no hole longer than the pitch less 0.24 inch.
    if (s.cutMode == 0 && pick(0, 1) == 1)
        d.holesPerPage = s.holes = pick(5, std::min(16, int(d.pageInches / 0.45)));
    const bool followed = d.cutLines || s.holes > 0;
    s.paperLength = float(d.pageInches + (followed ? uniform(-0.15, 0.15) : 0.0));
    s.crop = pick(0, 1) == 1;
    s.seed = seed;
    s.side = pick(0, 1);
    // The 40 inches of the last case exceed the longest run, 3 pages of 12 inches plus 2 of
    // backing, so one strip takes it all.
    switch (pick(0, 2)) {
    case 0: s.minStrip = 0.02, s.maxStrip = 0.3; break;
    case 1: s.minStrip = 0.2, s.maxStrip = 3.0; break;
    default: s.minStrip = s.maxStrip = 40.0; break; // the whole run at once
    }
    return r;
}

std::string SeededRun::describe() const
{
    // Indexed by cutMode, which must therefore be 0, 1 or 2.
    static const char *const kModes[] = {"nominal length", "blank gap", "cut line"};
    char text[320];
    std::snprintf(text, sizeof text,
                  "%d dpi, %s, %d pages of %.3f inch (nominal %.3f), paper %.2f in a %.2f-inch scan, backing %.2f "
                  "and %.2f, %s, %ld holes, %s, strips %.2f to %.2f inch, side %ld",
                  drawing.dpi, drawing.channels == 1 ? "gray" : "colour", drawing.pages, drawing.pageInches,
                  double(settings.paperLength), drawing.paperWidth, drawing.scanWidth, drawing.topBacking,
                  drawing.bottomBacking, kModes[settings.cutMode], settings.holes,
                  settings.crop ? "cropped" : "whole width", settings.minStrip, settings.maxStrip, settings.side);
    return text;
}

} // namespace lv::cfp::test
