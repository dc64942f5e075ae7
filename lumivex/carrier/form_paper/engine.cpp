// The continuous form-paper engine: accumulates a side's strips and cuts
// one page per call at the nominal length, a blank gap, a cut line or the
// sprocket holes' rhythm.
#include "carrier/form_paper/engine.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "carrier/form_paper/profiles.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"
#include "frame/memory.h"
#include "frame/large_pages.h"

namespace {

using lv::cfp::Profile;
using lv::cfp::Region;

// Collects the strips of a continuous form in one buffer per side and cuts pages from its top.
// Each call appends its strip, finds the paper's top and side edges, narrows the rows where the
// page may end, picks a cut row there, copies the page out and shifts the remaining rows up so
// that the next page starts at row 0. The side's state lives in g_side between calls, so a call
// continues where the last one stopped. The caller marks the end of input with nIsFinished and
// keeps calling without rows until nIsOutputFinished is set. An error after the argument checks
// drops the side with all its rows.
constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogEntry = 3;
constexpr uint32_t kLogWait = 4;
constexpr uint32_t kLogState = 5;

// Indexed by side, 0 or 1. The entries are updated without a lock, so calls for one side must not
// overlap.
CFPImage g_side[2]{};

// Inches as rows or pixels at a resolution.
int32_t in(double inches, int32_t res) { return int32_t(inches * res + 0.5); }

// Negative r is valid down to -nRowsAbove, because pData points below the margin rows at the
// buffer's start.
uint8_t *row(const CFPImage &img, int64_t r) { return img.pData + r * img.nWidthStep; }

// What one call works with besides the records.
struct Call {
    // A reference to the caller's record, so the overlaps that clampOverlap corrects are changed
    // for the caller too.
    CFPInfo &info;
    const CFPStrip &strip;
    CFPImage &img;
    int32_t resX = 0, resY = 0;
    int32_t d = 1;          // vertical neighbour distance
    int32_t rX = 1, rY = 1; // smoothing radii
    // The backing's brightness and tolerance; until one is set or found, 0 and 64 stand in and
    // known stays false.
    int32_t lum = 0, tol = 64;
    bool known = false;
    // The row after the paper's last one when realEnd is set, otherwise just the number of held
    // rows.
    int32_t end = 0;
    bool realEnd = false;
    bool holes = false;
    int32_t left = 0, width = 0;
    // The rows in which the cut is sought, rangeEnd excluded.
    int32_t rangeStart = 0, rangeEnd = 0;
    // The page's length in rows; row cut becomes row 0 of the next page.
    int32_t cut = 0;
    // A call without rows is valid: it takes further pages from the rows already held.
    bool newRows() const { return strip.nHeight > 0 && strip.pSrc != nullptr; }
    Region region(int64_t firstRow, int32_t firstCol, int32_t cols, int32_t rows) const
    {
        Region r;
        r.data = row(img, firstRow) + int64_t(firstCol) * img.nChannels;
        r.channels = img.nChannels;
        r.colorSeq = img.nColorSeq;
        r.width = cols;
        r.rows = rows;
        r.stride = img.nWidthStep;
        return r;
    }
};

int32_t wrongArgs()
{
    LVLOG(kLogError, "Error!! Wrong parameters.\n");
    return -2;
}

int32_t checkArgs(const CFPInfo *pInfo, const CFPStrip &s, uint8_t **pDes, const CFPPage *pPage)
{
    if (s.nHeight < 0 || pInfo == nullptr || pDes == nullptr || pPage == nullptr || pInfo->nSide > 1 ||
        pInfo->nSide < 0)
        return wrongArgs();
    // Order 0 is accepted only on both ends at once, so source order 0 with output order 1 gives
    // -4.
    const bool seqBad = s.nColorSeq > 5 || s.nColorSeqDes > 5 || s.nColorSeq < 0 || s.nColorSeqDes < 0 ||
                        ((s.nColorSeq == 0 || s.nColorSeqDes == 0) && s.nColorSeq != s.nColorSeqDes);
    if (s.nDepth != 8 || (s.nChannels != 1 && s.nChannels != 3 && s.nChannels != 4) || seqBad || s.nResolutionX < 50 ||
        s.nResolutionY < 50 || int64_t(s.nWidthStep) < int64_t(s.nChannels) * s.nWidth) {
        LVLOG(kLogError, "Error!! Not support mode.\n");
        return -4;
    }
    const CFPInfo &i = *pInfo;
    if (i.nDoSetBackground != 0 &&
        (i.nBackgroundLum < 0 || i.nBackgroundLum > 255 || i.nBackgroundLumDiff < 0 || i.nBackgroundLumDiff > 255))
        return wrongArgs();
    if (i.nDoDetectHoles != 0 && (i.nHolesNum < 5 || i.nHolesNum > 50)) {
        LVLOG(kLogError, "Error!! Wrong parameters. pInfo->nHolesNum=%d\n", i.nHolesNum);
        return -2;
    }
    // The length must be 1 to 20 inches, and with both overlaps at most 22: at 300 dpi 300 to 6000
    // rows, and 6600 in all. The sum is formed in 64 bits so that large overlaps cannot wrap
    // round.
    const int32_t y = s.nResolutionY;
    if (i.nCutMode > 2 || i.nCutMode < 0 || i.nPaperLength < in(1, y) || i.nPaperLength > in(20, y) ||
        int64_t(i.nPaperLength) + i.nOverlappedT + i.nOverlappedB > int64_t(in(20, y)) + 2 * in(1, y))
        return wrongArgs();
    return 1;
}

void clampOverlap(int32_t &v, int32_t oneInch)
{
    // Exactly one inch also logs the warning, but keeps its value.
    if (v < 0 || v >= oneInch) {
        LVLOG(kLogError, "Warning!! Reset the parameter.\n");
        v = v < 0 ? 0 : oneInch;
    }
}

// A buffer of `rows` rows below the top margin and overlap rows.
uint8_t *allocateRows(const CFPImage &img, int64_t rowsTotal)
{
    // rowsTotal includes the margin rows above row 0. The allocator takes a 32-bit size, hence the
    // upper limit.
    const int64_t bytes = rowsTotal * img.nWidthStep;
    if (bytes <= 0 || bytes > int64_t(UINT32_MAX)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", UINT32_MAX);
        return nullptr;
    }
    auto *p = static_cast<uint8_t *>(AllocateMemoryInternal(nullptr, uint32_t(bytes), LV_ALLOC_ZERO));
    if (p == nullptr)
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", uint32_t(bytes));
    // A side's buffer holds several pages, first written strip by strip.
    lv::AdviseLargePages(p, uint64_t(bytes));
    return p;
}

// A new side's buffer, or a larger one for the strip.
int32_t prepareBuffer(Call &c)
{
    CFPImage &img = c.img;
    const CFPInfo &i = c.info;
    const int32_t y = c.resY;
    if (img.nImageStatus == 0) {
        // The reset clears the record that img refers to, so it has to come before the fields are
        // filled.
        LVCFPReset(i.nSide);
        if (c.strip.nWidth < in(1, c.resX))
            return wrongArgs();
        img.nChannels = c.strip.nChannels;
        img.nColorSeq = c.strip.nColorSeq;
        img.nWidth = c.strip.nWidth;
        img.nPad = in(2, c.resX);
        // A held row carries two inches of padding at each end. At 300 dpi, 2550 pixels of 3
        // channels give (2550 + 2 * 600) * 3 = 11250 bytes.
        img.nWidthStep = (img.nWidth + 2 * img.nPad) * img.nChannels;
        // Room for a page, its overlaps and five more inches: 3300 + 1500 = 4800 rows for 11
        // inches at 300 dpi without overlaps. A taller first strip raises it.
        img.nHeightMax =
            std::max(i.nOverlappedT + i.nPaperLength + i.nOverlappedB + in(3, y) + in(2, y), c.strip.nHeight);
        // These rows hold the overlap of the page before and give row profiles two inches to reach
        // above row 0. The number stays fixed for the side, even if a later call brings another
        // overlap.
        img.nRowsAbove = in(2, y) + i.nOverlappedT;
        img.pBuffer = allocateRows(img, int64_t(img.nRowsAbove) + img.nHeightMax);
        if (img.pBuffer == nullptr)
            return -9;
        img.pData = img.pBuffer + int64_t(img.nRowsAbove) * img.nWidthStep + int64_t(img.nPad) * img.nChannels;
        img.nImageStatus = 1;
        return 1;
    }
    // nOverlappedT rows stay free at the bottom because cfpImageShift may move the held rows down
    // by that many.
    if (int64_t(img.nHeightMax) - i.nOverlappedT >= int64_t(img.nHeight) + c.strip.nHeight)
        return 1;
    const int64_t newMax =
        int64_t(i.nOverlappedT) + i.nOverlappedB + in(3, y) + in(2, y) + img.nHeight + c.strip.nHeight;
    if (newMax > INT32_MAX)
        return -9;
    uint8_t *grown = allocateRows(img, img.nRowsAbove + newMax);
    if (grown == nullptr)
        return -9;
    // The whole old allocation is copied, margin rows included. Row step and margin are unchanged,
    // so each row keeps its offset and pData only needs the new base.
    std::memcpy(grown, img.pBuffer, size_t(int64_t(img.nRowsAbove + img.nHeightMax) * img.nWidthStep));
    img.pData = grown + (img.pData - img.pBuffer);
    FreeMemoryInternal(img.pBuffer);
    img.pBuffer = grown;
    img.nHeightMax = int32_t(newMax);
    return 1;
}

// `count` copies of one pixel, by doubling copies (a row has thousands of
// padding pixels).
void repeatPixel(uint8_t *dst, const uint8_t *pixel, int32_t count, int ch)
{
    if (count <= 0)
        return;
    if (ch == 1) {
        std::memset(dst, pixel[0], size_t(count));
        return;
    }
    std::memcpy(dst, pixel, size_t(ch));
    const int64_t total = int64_t(count) * ch;
    // Each pass copies what is already written, so source and target never overlap. Five pixels of
    // 3 bytes grow from 3 to 6, 12 and 15 bytes, the last pass being cut to the 3 that remain.
    for (int64_t done = ch; done < total;) {
        const int64_t n = std::min(done, total - done);
        std::memcpy(dst + done, dst, size_t(n));
        done += n;
    }
}

// The padding of a row: copies of its first pixel on the left and of its
// last on the right.
void padRow(uint8_t *row, int32_t width, int32_t pad, int ch)
{
    // Needs a width of at least 1, which the one-inch minimum in prepareBuffer ensures.
    repeatPixel(row - int64_t(pad) * ch, row, pad, ch);
    repeatPixel(row + int64_t(width) * ch, row + int64_t(width - 1) * ch, pad, ch);
}

// The strip's rows below the held ones, padded with edge pixels.
void appendRows(Call &c)
{
    CFPImage &img = c.img;
    const CFPStrip &s = c.strip;
    const int64_t bytes =
        std::min<int64_t>({int64_t(s.nChannels) * s.nWidth, int64_t(img.nWidth) * img.nChannels, s.nWidthStep});
    for (int32_t i = 0; i < s.nHeight; ++i) {
        // Relies on prepareBuffer having made room. nHeight moves on only after the loop, so it
        // still marks the first free row here.
        uint8_t *dst = row(img, img.nHeight + i);
        std::memcpy(dst, s.pSrc + int64_t(i) * s.nWidthStep, size_t(bytes));
        padRow(dst, img.nWidth, img.nPad, img.nChannels);
    }
    img.nHeight += s.nHeight;
}

// The backing above the first page.
int32_t detectBackground(Call &c)
{
    CFPImage &img = c.img;
    // Leaves out 0.6 inch at each side unless nothing would remain: at 300 dpi a width of 2550 is
    // examined from column 180 over 2190 columns.
    const int32_t margin = in(0.6, c.resX);
    const bool narrow = img.nWidth <= 2 * margin;
    const int32_t x0 = narrow ? 0 : margin, cols = narrow ? img.nWidth : img.nWidth - 2 * margin;
    // Stops c.d rows short of the held rows' end, so that a neighbour that far below is still a
    // held row. With too few rows the step is skipped and tried again on the next call.
    const int32_t rows = std::min(in(0.5, c.resY), img.nHeight - c.d);
    if (rows < 1)
        return 1;
    lv::cfp::BackgroundFound bg;
    const int32_t r =
        lv::cfp::cfpDetectBackground(c.region(0, x0, cols, rows), c.tol, c.d, std::max(in(0.06, c.resX), 8), 4, &bg);
    if (r < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", r);
        return r;
    }
    if (bg.found != 0) {
        // Kept in the side's record, where runSide prefers it to the caller's setting on later
        // calls.
        img.nDoGetBackground = 1;
        img.nBackgroundLum = bg.lum;
        img.nBackgroundLumDiff = bg.tolerance;
        c.lum = bg.lum;
        c.tol = bg.tolerance;
        c.known = true;
        LVLOG(kLogWait,
              "In: Background detection success: nDoSetBackground=%d, nBackgroundLum=%d, "
              "nBackgroundLumDiff=%d\n",
              1, bg.lum, bg.tolerance);
    }
    return 1;
}

// Fills `w` entries beyond both ends of a profile with halvings of its ends.
void extendEnds(Profile &p, int32_t count, int32_t w)
{
    const int32_t first = p[0], last = p[count - 1];
    // The first entry outside repeats the end value itself: an end of 12 continues as 12, 6, 3, 1,
    // 0. From the 32nd entry on zero is written directly, since shifting a 32-bit value by its
    // full width is undefined.
    for (int32_t i = 0; i < w; ++i) {
        p[-1 - i] = i < 31 ? first >> i : 0;
        p[count + i] = i < 31 ? last >> i : 0;
    }
}

// Row profiles pass only a vertical distance and column profiles only a horizontal one.
lv::cfp::ContentRule content(const Call &c, int32_t hd, int32_t vd) { return {c.known ? 1 : 0, c.lum, c.tol, hd, vd}; }

// A row profile of `count` rows from firstRow and the paper's rows in it:
// start its first row, stop the row after its last.
int32_t rowSpan(Call &c, int64_t firstRow, int32_t count, lv::cfp::Position *pos)
{
    const int32_t wY = std::max(in(0.02, c.resY), 1);
    Profile p(count, in(2, c.resY) + wY);
    int32_t r = lv::cfp::cfpPositionHistogram(content(c, 0, c.d), c.region(firstRow, 0, c.img.nWidth, count), nullptr,
                                              p.data());
    if (r < 1)
        return r;
    extendEnds(p, count, wY);
    // The threshold equals 0.48 inch of the width counted over wY rows: at 300 dpi 144 * 6 = 864.
    const int32_t T = int32_t(0.48 * c.resX * wY + 0.5);
    r = lv::cfp::cfpGetPosition(p.data(), count, c.rY, wY, T, 0, pos);
    // The finder's best windows centre on the paper's first and last rows
    // (the edge rows the profile marks); its start and stop lie rY rows
    // inside them, and its stop is a last row, not the row after. Taken as
    // they were, the first page began a row late and the last page ended
    // rY + 1 rows early: three rows short in all.
    if (r >= 1 && pos->found != 0) {
        pos->start = std::max(pos->start - c.rY, 0);
        pos->stop = std::min(pos->stop + c.rY + 1, count);
    }
    return r;
}

// The first page's top edge.
int32_t findTop(Call &c)
{
    CFPImage &img = c.img;
    // The profile also covers the rows kept above row 0, as the next page may start there after a
    // cut that came too late. On the last call it runs over all held rows, because its end is then
    // taken as the document's end.
    const int32_t n =
        img.nHeightTop +
        (c.info.nIsFinished != 0 ? img.nHeight : std::min(img.nHeight, c.info.nPaperLength + 2 * in(3, c.resY)));
    lv::cfp::Position pos;
    const int32_t r = rowSpan(c, -img.nHeightTop, n, &pos);
    if (r < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", r);
        return r;
    }
    // nHaveCropTop stays 0, so decidePage waits for more rows or, once it has enough or the input
    // has ended, goes on with row 0 as the top.
    if (pos.found == 0) {
        LVLOG(kLogError, "Warning!!Cropping Top failed! Use the default position. nMsg=%d\n", 1);
        return 1;
    }
    img.nHaveCropTop = 1;
    // Profile positions count from row -nHeightTop; this turns them back into held rows, so top
    // can be negative.
    const int32_t top = pos.start - img.nHeightTop, end = pos.stop - img.nHeightTop;
    if (c.info.nIsFinished != 0) {
        img.nDoGetCropEOP = 1;
        // Has to be set before the shift, which moves nCropEOP along with the rows.
        img.nCropEOP = end;
    }
    const int32_t s = cfpImageShift(&img, &c.info, top);
    if (s < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", s);
        return s;
    }
    // Counted from the new row 0: a top at 40 and an end at 3340 give 3300.
    c.end = end - top;
    c.realEnd = true;
    return 1;
}

// The paper's left and right edges.
int32_t findSides(Call &c)
{
    CFPImage &img = c.img;
    // Leaves 0.3 inch out at the page's top and bottom: 11 inches at 300 dpi are measured from row
    // 90 over 3120 rows. A page under 1.6 inches is measured over its first inch instead.
    const double lin = double(c.info.nPaperLength) / c.resY - 0.6;
    int32_t from = lin >= 1 ? in(0.3, c.resY) : 0;
    int32_t rows = lin >= 1 ? int32_t(lin * c.resY + 0.5) : in(1, c.resY);
    if (img.nHeight < from + rows) {
        from = 0;
        rows = img.nHeight;
    }
    const int32_t wX = std::max(in(0.02, c.resX), 1);
    Profile p(img.nWidth, img.nPad + wX);
    int32_t r = lv::cfp::cfpPositionHistogram(content(c, std::max(in(0.01, c.resX), 1), 0),
                                              c.region(from, 0, img.nWidth, rows), p.data(), nullptr);
    lv::cfp::Position pos;
    if (r >= 1) {
        extendEnds(p, img.nWidth, wX);
        r = lv::cfp::cfpGetPosition(p.data(), img.nWidth, c.rX, wX, int32_t(0.48 * c.resY * wX + 0.5), in(1.6, c.resX),
                                    &pos);
    }
    if (r < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", r);
        return r;
    }
    if (pos.found != 0) {
        c.left = pos.start;
        c.width = std::min(pos.stop, img.nWidth) - pos.start;
        // holesAlong reaches 0.6 inch inwards from each edge, so narrower paper would make its two
        // bands overlap.
        if (double(c.width) / c.resX < 1.2) {
            LVLOG(kLogError, "Warning!!Cropping width is too small! Disable hole detection.\n");
            c.holes = false;
        }
    } else {
        LVLOG(kLogError, "Warning!!Cropping left and Right failed! Disable hole detection.\n");
        // Without edges there is no place to look for holes from, so the full width is used and
        // the cut depends on length and content.
        c.left = 0;
        c.width = img.nWidth;
        c.holes = false;
    }
    return 1;
}

// One edge's hole profile and the page boundary its holes give.
int32_t holesAlong(Call &c, bool leftEdge, int32_t rows, const lv::cfp::HoleRule &base, int32_t longest,
                   lv::cfp::HolePosition *pos)
{
    CFPImage &img = c.img;
    // The band reaches Q to both sides of the paper's edge, limited by the image and by the
    // opposite edge's zone. At 300 dpi, paper from column 100 to 2400 in a 2550 wide image gives 0
    // to 280 on the left and 2220 to 2550 on the right.
    const int32_t Q = in(0.6, c.resX), right = c.left + c.width;
    const int32_t c0 = leftEdge ? std::max(c.left - Q, 0) : std::max(right - Q, c.left + Q);
    const int32_t c1 = leftEdge ? std::min(c.left + Q, right - Q) : std::min(img.nWidth, right + Q);
    if (c1 - c0 < Q) {
        LVLOG(kLogError, "Warning!!The width is too small, disable hole detection!!\n");
        return 1;
    }
    lv::cfp::HoleRule rule = base;
    // Both edges are scanned from outside the paper inwards; on the right the region therefore
    // starts at its last column and runs leftwards.
    rule.direction = leftEdge ? 1 : -1;
    const int32_t first = leftEdge ? c0 : c1 - 1;
    // Pixels from the start column to the end of the far padding, start included. With 2550
    // columns and 600 of padding, a start at 0 or at 2549 gives 3150 either way.
    rule.reach = leftEdge ? img.nWidth + img.nPad - first : first + img.nPad + 1;
    Region reg = c.region(0, first, c1 - c0, rows);
    Profile p(rows, in(2, c.resY));
    int32_t r = lv::cfp::cfpHolesHistogram(rule, reg, p.data());
    if (r < 1)
        return r;
    const int32_t h = std::max(in(0.08, c.resY), 1);
    r = lv::cfp::cfpSeekHolePos(p.data(), rows, c.info.nHolesNum, 1, h, longest, pos);
    // A boundary 15 percent or more from the nominal length is not believed: for 3300 rows 2800 is
    // dropped (500 off) and 2900 kept.
    if (r >= 1 && pos->found != 0 &&
        std::abs(double(pos->position - c.info.nPaperLength)) / c.info.nPaperLength >= 0.15)
        pos->found = 0;
    return r;
}

// The cut range from the sprocket holes.
int32_t findHoles(Call &c)
{
    lv::cfp::HoleRule rule;
    // Holes are expected slightly darker than the backing, with wider tolerances on a bright one:
    // brightness 200 and tolerance 20 give 188 and 24, while 40 and 20 give 32 and 20.
    if (c.lum < 96) {
        rule.holeLum = c.lum - 8;
        rule.holeTolerance = c.tol;
        rule.localTolerance = 16;
    } else {
        rule.holeLum = c.lum - 12;
        rule.holeTolerance = c.tol + 4;
        rule.localTolerance = 28;
    }
    rule.bgLum = c.lum;
    rule.bgTolerance = c.tol;
    rule.scanStart = in(0.04, c.resX);
    rule.scanEnd = in(0.6, c.resX);
    rule.shortestRun = std::max(in(0.08, c.resX), 1);
    rule.longestRun = in(0.32, c.resX);
    // Rows from one hole to the next: 3300 rows with 22 holes give 150.
    const int32_t pitch = int32_t(double(c.info.nPaperLength) / c.info.nHolesNum + 0.5);
    const int32_t m = in(0.12, c.resY), h = std::max(in(0.08, c.resY), 1);
    // At 300 dpi h is 24 and m is 36, so the pitch must exceed 96. This also keeps the longest
    // hole allowed below, pitch - 2 * m, larger than h.
    if (pitch <= h + 2 * m) {
        LVLOG(kLogError, "Warning!!The value of hole number or paper length is unreasonable, disable hole "
                         "detection!!\n");
        return 1;
    }
    const int32_t rows =
        c.info.nIsFinished != 0 ? c.img.nHeight : std::min(c.img.nHeight, c.info.nPaperLength + 2 * in(3, c.resY));
    const int32_t longest = std::min(in(0.32, c.resY), pitch - 2 * m);
    lv::cfp::HolePosition l, r;
    for (auto [edge, pos] : {std::pair{true, &l}, std::pair{false, &r}}) {
        const int32_t res = holesAlong(c, edge, rows, rule, longest, pos);
        if (res < 1) {
            LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", res);
            return res;
        }
    }
    const auto dist = [&](const lv::cfp::HolePosition &p) { return std::abs(p.position - c.info.nPaperLength); };
    const lv::cfp::HolePosition *pick = nullptr;
    // The edge whose boundary is nearer the nominal length wins, and the right one on a tie: 3290
    // on the left and 3310 on the right for 3300 give the right.
    if (l.found != 0 && !(r.found != 0 && dist(r) <= dist(l)))
        pick = &l;
    else if (r.found != 0)
        pick = &r;
    if (pick == nullptr)
        return 1;
    // The room left beside the hole in one pitch. With pitch 150, m 36 and a hole of 50 rows z is
    // 28, so a boundary at 3300 gives the range 3272 to 3328.
    const int32_t z = std::max(pitch - 2 * m - pick->holeSize, 0);
    c.rangeStart = std::max(pick->position - z, m);
    c.rangeEnd = std::min(pick->position + z, c.img.nHeight - m);
    return 2; // a hole position
}

// The end of the document on the last strip.
int32_t findEnd(Call &c)
{
    lv::cfp::Position pos;
    const int32_t r = rowSpan(c, 0, c.img.nHeight, &pos);
    if (r < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", r);
        return r;
    }
    if (pos.found != 0) {
        // If no paper is found, end remains the held height and realEnd false, which keeps
        // decidePage from stretching the last page to it.
        c.end = pos.stop;
        c.realEnd = true;
        // Stored so that later calls can start from this end; each shift lowers it with the rows.
        c.img.nDoGetCropEOP = 1;
        c.img.nCropEOP = pos.stop;
    }
    return 1;
}

// The cut row at a blank gap or a cut line near the range's middle.
int32_t findCut(Call &c)
{
    // The default when no search is made or it finds nothing: the range's middle, but not past the
    // end.
    c.cut = std::min(c.end, (c.rangeStart + c.rangeEnd) / 2);
    // A search needs a cut mode, a range that is not empty and more than 0.4 inch of rows after
    // it. With less left, decidePage may join the remainder to this page.
    if (c.info.nCutMode == 0 || !(c.rangeEnd + in(0.4, c.resY) < c.end) || c.rangeStart >= c.rangeEnd)
        return 1;
    const int32_t px = std::max(in(0.01, c.resX), 1);
    // Half an inch inside each paper edge is left out, and at least px columns at the image's
    // border. At least one inch must remain.
    const int32_t c0 = std::max(px, c.left + in(0.5, c.resX));
    const int32_t c1 = std::min(c.left + c.width - in(0.5, c.resX), c.img.nWidth - px);
    if (c1 - c0 < in(1, c.resX)) {
        LVLOG(kLogError, "Warning!!The width is too small, disable cutting!!\n");
        return 1;
    }
    const int32_t rows = c.rangeEnd - c.rangeStart, guard = in(2, c.resY);
    Profile p(rows, guard);
    const lv::cfp::EdgeRule rule{c.lum, c.tol, in(0.1, c.resX), px, 1, 24, 24};
    int32_t r = lv::cfp::cfpEdgeHistogram(rule, c.region(c.rangeStart, c0, c1 - c0, rows), p.data());
    lv::cfp::GapPosition gap;
    if (r >= 1) {
        const int32_t n = std::min(std::max(in(0.02, c.resY), 1), guard);
        // Mode 1 looks for a blank gap. Mode 2 looks for a cut line, with 60 percent of the
        // paper's width as its threshold: 1530 for 2550 columns.
        r = c.info.nCutMode == 1
                ? lv::cfp::cfpGetEdgePosition_Blank(p.data(), rows, guard, n, in(0.08, c.resX), &gap)
                : lv::cfp::cfpGetEdgePosition_CutLine(p.data(), rows, guard, n, int32_t(0.6 * c.width + 0.5), &gap);
    }
    if (r < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", r);
        return r;
    }
    if (gap.found != 0)
        c.cut = c.rangeStart + gap.position;
    else
        LVLOG(kLogError, "Warning!!Cutting failed! Use the default position. nMsg=%d\n", 1);
    return 1;
}

int outputSamples(int32_t seq) { return seq == 2 || seq == 4 || seq == 5 ? 4 : seq == 1 || seq == 3 ? 3 : 1; }

// The page into *pDes (grown to its size), then the rows shift up.
int32_t outputPage(Call &c, uint8_t **pDes, CFPPage *page)
{
    CFPImage &img = c.img;
    const CFPInfo &i = c.info;
    const int outCh = outputSamples(c.strip.nColorSeqDes);
    const int32_t pageRows = std::min(img.nHeight, c.cut);
    // Both overlaps are limited to rows that exist. With 5000 rows held, a cut at 3300 and
    // overlaps of 30, the page has 3360 rows, or 3330 if no rows are kept above.
    const int32_t top = std::min(i.nOverlappedT, img.nHeightTop);
    const int32_t bottom = std::min(i.nOverlappedB, img.nHeight - pageRows);
    const int32_t rowsOut = top + pageRows + bottom;
    const int32_t x0 = i.nDoCrop != 0 ? c.left : 0, cols = i.nDoCrop != 0 ? c.width : img.nWidth;
    const int64_t bpr = int64_t(outCh) * 8 * cols / 8;
    const int64_t bytes = bpr * rowsOut;
    if (bytes <= 0 || bytes > int64_t(UINT32_MAX)) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", UINT32_MAX);
        return -9;
    }
    // A larger page than the buffer grows it; a failed growth keeps the
    // caller's buffer as it was.
    auto *dst = static_cast<uint8_t *>(AllocateMemory(*pDes, uint32_t(bytes), 0));
    if (dst == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", uint32_t(bytes));
        return -9;
    }
    *pDes = dst;
    lv::AdviseLargePages(dst, uint64_t(bytes));
    // Rows are copied whole only if sample count and order both agree; otherwise each pixel is
    // reordered.
    const bool same = outCh == img.nChannels && c.strip.nColorSeqDes == img.nColorSeq;
    int so[4] = {0, 0, 0, 0}, dOrd[4] = {0, 0, 0, 0};
    if (!same) {
        const int32_t r1 = cdcGetRGBChannelSequence(img.nChannels, unsigned(img.nColorSeq), so);
        if (r1 != 1)
            return r1;
        const int32_t r2 = cdcGetRGBChannelSequence(outCh, unsigned(c.strip.nColorSeqDes), dOrd);
        if (r2 != 1)
            return r2;
    }
    // Negative y reads the rows kept from before the cut.
    for (int32_t y = -top; y < pageRows + bottom; ++y) {
        const uint8_t *s = row(img, y) + int64_t(x0) * img.nChannels;
        uint8_t *d = dst + int64_t(y + top) * bpr;
        if (same) {
            std::memcpy(d, s, size_t(bpr));
            continue;
        }
        for (int32_t x = 0; x < cols; ++x) {
            const uint8_t *p = s + int64_t(x) * img.nChannels;
            uint8_t *q = d + int64_t(x) * outCh;
            // The fourth sample goes first: if its index is still the initial 0 on a three-sample
            // output, a colour written after it replaces it.
            q[dOrd[3]] = p[so[3]];
            q[dOrd[0]] = p[so[0]];
            q[dOrd[1]] = p[so[1]];
            q[dOrd[2]] = p[so[2]];
        }
    }
    ++img.nCurrentPage;
    // The page is reported before the shift, so a failing shift still leaves the caller the
    // finished page.
    page->nDoGetDesImage = 1;
    page->nDesWidth = cols;
    page->nDesHeight = rowsOut;
    page->nDesWidthStep = int32_t(bpr);
    LVLOG(kLogEntry, "Out: Page %d: %d x %d, %d bytes per line\n", img.nCurrentPage, cols, rowsOut, int32_t(bpr));
    // Only the page's own rows are shifted out; the bottom overlap stays and opens the next page.
    const int32_t s = cfpImageShift(&img, &c.info, pageRows);
    if (s < 1) {
        LVLOG(kLogError, "Error!!Failed: nMsg=%d\n", s);
        return s;
    }
    // After the last call's input the side ends when no rows are left or the shift has brought the
    // document's end to row 0.
    if (i.nIsFinished != 0 && (img.nHeight <= 0 || (img.nDoGetCropEOP != 0 && img.nCropEOP <= 0)))
        page->nIsOutputFinished = 1;
    return 1;
}

// Where the next page ends. 0: wait for more rows.
int32_t decidePage(Call &c)
{
    CFPImage &img = c.img;
    const CFPInfo &i = c.info;
    const int32_t y = c.resY;
    // Also runs when the caller has set a background, which then serves only until one is
    // detected.
    if (img.nDoGetBackground == 0 && img.nHaveCropTop == 0) {
        const int32_t r = detectBackground(c);
        if (r < 1)
            return r;
    }
    // A page needs three inches of rows beyond its length, 4200 in all for 3300 at 300 dpi, unless
    // the input has ended.
    if (i.nIsFinished == 0 && img.nHeight < in(3, y) + i.nPaperLength) {
        LVLOG(kLogWait, "[Waiting] Too short input image. pInfo->nIsFinished=%d, pImage->nHeight=%d\n", i.nIsFinished,
              img.nHeight);
        return 0;
    }
    if (img.nHaveCropTop == 0) {
        const int32_t r = findTop(c);
        if (r < 1)
            return r;
    }
    // Checked again because findTop may have shifted rows out: 4300 held with the top at 200
    // leaves 4100, below the 4200 needed. While no top is found, the wait goes on up to 23 inches.
    if (i.nIsFinished == 0 &&
        ((img.nHaveCropTop == 0 && img.nHeight < in(3, y) + in(20, y)) || img.nHeight < in(3, y) + i.nPaperLength)) {
        LVLOG(kLogWait,
              "[Waiting] Cropping Top failed or too short input image. pInfo->nIsFinished=%d, "
              "pImage->nHaveCropTop=%d, pImage->nHeight=%d\n",
              i.nIsFinished, img.nHaveCropTop, img.nHeight);
        return 0;
    }
    c.left = 0;
    c.width = img.nWidth;
    int32_t r = findSides(c);
    if (r < 1)
        return r;
    // Without holes the cut is sought within 0.24 inch of the nominal length, 3228 to 3372 for
    // 3300 rows at 300 dpi. findHoles replaces this range when it finds a boundary.
    c.rangeStart = std::max(i.nPaperLength - in(0.24, y), 0);
    c.rangeEnd = std::min(i.nPaperLength + in(0.24, y), img.nHeight);
    bool holePosition = false;
    if (c.holes) {
        r = findHoles(c);
        if (r < 1)
            return r;
        holePosition = r == 2;
    }
    if (i.nIsFinished != 0 && !holePosition && !c.realEnd) {
        r = findEnd(c);
        if (r < 1)
            return r;
    }
    r = findCut(c);
    if (r < 1)
        return r;
    // A remainder of up to 0.4 inch is added to the last page instead of becoming a page of its
    // own: at 300 dpi a cut at 3300 with the end at 3400 becomes 3400.
    if (i.nIsFinished != 0 && c.realEnd && c.cut + in(0.4, y) >= c.end) {
        LVLOG(kLogWait,
              "[Finished] Final Page: Output the total length by using nCropEOP. pInfo->nIsFinished=%d, "
              "nEOP=%d, nCropEOP=%d\n",
              i.nIsFinished, c.cut, c.end);
        c.cut = c.end;
    }
    return 1;
}

void logSide(const CFPImage &img)
{
    LVLOG(kLogState,
          "Out: pImage->nCurrentPage=%d, pImage->nHaveCropTop=%d, pImage->nDoGetCropEOP=%d, "
          "pImage->nCropEOP=%d\n",
          img.nCurrentPage, img.nHaveCropTop, img.nDoGetCropEOP, img.nCropEOP);
    LVLOG(kLogState, "Out: pImage->nDoGetBackground=%d, pImage->nBackgroundLum=%d, pImage->nBackgroundLumDiff=%d\n",
          img.nDoGetBackground, img.nBackgroundLum, img.nBackgroundLumDiff);
    LVLOG(kLogState, "Out: pImage->nWidth=%d, pImage->nHeightTop=%d, pImage->nHeight=%d, pImage->nHeightMax=%d\n",
          img.nWidth, img.nHeightTop, img.nHeight, img.nHeightMax);
}

// One call on checked arguments: the strip taken in, then a page handed
// out when its end is found.
int32_t runSide(Call &c, uint8_t **pDes, CFPPage *page)
{
    CFPInfo &i = c.info;
    CFPImage &img = c.img;
    // A background found on the side itself goes before the caller's setting.
    if (img.nDoGetBackground != 0) {
        c.lum = img.nBackgroundLum;
        c.tol = img.nBackgroundLumDiff;
        c.known = true;
    } else if (i.nDoSetBackground != 0) {
        c.lum = i.nBackgroundLum;
        c.tol = i.nBackgroundLumDiff;
        c.known = true;
    }
    c.holes = i.nDoDetectHoles != 0 && i.nPaperLength >= in(2.5, c.resY);
    if (i.nDoDetectHoles != 0 && !c.holes)
        LVLOG(kLogError, "Disable hole detection, pInfo->nPaperLength=%d, pInfo->nHolesNum=%d\n", i.nPaperLength,
              i.nHolesNum);
    // Has to precede prepareBuffer, which sizes the margin and the page room by the overlaps.
    clampOverlap(i.nOverlappedT, in(1, c.resY));
    clampOverlap(i.nOverlappedB, in(1, c.resY));
    // This is where a further finishing call lands once the last page has reset the side.
    if (i.nIsFinished != 0 && !c.newRows() && img.nImageStatus == 0) {
        LVLOG(kLogWait, "[Finished] Procedure has finished already. pInfo->nIsFinished=%d\n", i.nIsFinished);
        page->nIsOutputFinished = 1;
        return 1;
    }
    int32_t r = prepareBuffer(c);
    if (r < 1)
        return r;
    if (img.nWidth < in(1.6, c.resX))
        LVLOG(kLogError, "Warning!!Too small document. Disable cropping left/right sides.\n");
    // Strips of another width or format than the side's first are refused
    // rather than copied across rows of the wrong length.
    if (c.newRows() &&
        (c.strip.nWidth != img.nWidth || c.strip.nChannels != img.nChannels || c.strip.nColorSeq != img.nColorSeq))
        return wrongArgs();
    if (c.newRows())
        appendRows(c);
    c.end = img.nDoGetCropEOP != 0 ? img.nCropEOP : img.nHeight;
    c.realEnd = img.nDoGetCropEOP != 0;
    if (i.nIsFinished == 0 && img.nHeight < in(1, c.resY)) {
        LVLOG(kLogWait, "[Waiting] Too short image height. pInfo->nIsFinished=%d, pImage->nHeight=%d\n", i.nIsFinished,
              img.nHeight);
        return 1;
    }
    int32_t result = 1;
    // The input ended without any page having been cut, so all held rows go out as one page at
    // full width, with result 2.
    if (i.nIsFinished != 0 && !c.newRows() && img.nCurrentPage == 0) {
        LVLOG(kLogWait, "[Finished] Detect document failed! Return the original image.\n");
        c.cut = img.nHeight;
        c.left = 0;
        c.width = img.nWidth;
        result = 2;
    } else {
        r = decidePage(c);
        // The wait must become 1 here, because the caller of runSide resets the side on any result
        // below 1.
        if (r == 0)
            return 1; // waiting for more rows
        if (r < 1)
            return r;
    }
    // With nothing to cut no page is reported; on a finishing call without new rows that ends the
    // side.
    if (c.cut > 0 && (i.nDoCrop == 0 || c.width > 0)) {
        r = outputPage(c, pDes, page);
        if (r < 1)
            return r;
    }
    return result;
}

} // namespace

CFPImage &lv::cfp::sideImage(int side) { return g_side[side != 0 ? 1 : 0]; }

int32_t LVCFPReset(int32_t nSide)
{
    LVLOG(kLogEntry, "In\n");
    if (nSide < 0 || nSide > 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    LVLOG(6, "In: nSide=%d\n", nSide);
    // Frees the buffer while the record still points to it. The cleared status then makes the next
    // call start a new side.
    FreeMemoryInternal(g_side[nSide].pBuffer);
    g_side[nSide] = CFPImage{};
    LVLOG(kLogEntry, "MSGOut: %d\n", 1);
    return 1;
}

int32_t LVCFPCheckImage(int32_t nSide)
{
    if (nSide < 0 || nSide > 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        // A wrong side number answers like an empty side, with 0.
        return 0;
    }
    const int32_t status = g_side[nSide].nImageStatus;
    LVLOG(kLogEntry, "LVCFPCheckImage - Side=%d, ImageStatus=%d\n", nSide, status);
    return status != 0 ? 1 : 0;
}

int32_t cfpImageShift(CFPImage *pImage, const CFPInfo *pInfo, int32_t rows)
{
    LVLOG(kLogWait, "In: %d\n", rows);
    if (pImage == nullptr || pInfo == nullptr || pImage->pData == nullptr || pImage->nWidth < 1 ||
        pImage->nHeightTop + pImage->nHeight < 1 || pImage->nWidthStep < 1) {
        LVLOG(kLogError, "Error!! Wrong parameters.\n");
        return -2;
    }
    CFPImage &img = *pImage;
    // Rows above row 0 are kept only as far as the buffer holds them.
    const int32_t keepAbove = std::min(pInfo->nOverlappedT, img.nRowsAbove);
    const size_t bytes = size_t(img.nWidthStep);
    // Starts at the left padding, so rows move together with their padding.
    uint8_t *base = img.pData - int64_t(img.nPad) * img.nChannels;
    const auto at = [&](int64_t r) { return base + r * img.nWidthStep; };
    if (rows > 0) {
        const int32_t a = std::min(rows, img.nHeight);
        // Moving up goes from the top row down, so no row is overwritten before it has moved. With
        // 5000 rows held, a shift of 3300 and 30 to keep, rows 3270 to 3299 become -30 to -1 and
        // 1700 rows remain.
        for (int64_t i = -img.nHeightTop; i < img.nHeight; ++i)
            if (i - a >= -keepAbove)
                std::memmove(at(i - a), at(i), bytes);
        img.nHeightTop = std::min(img.nHeightTop + a, keepAbove);
        img.nHeight = std::max(img.nHeight - a, 0);
        if (img.nDoGetCropEOP != 0)
            img.nCropEOP = std::max(img.nCropEOP - a, 0);
    } else if (rows < 0) {
        // Moving down brings kept rows back: -10 makes row -10 the new row 0, and nHeightTop falls
        // from 30 to 20. The loop runs from the bottom up for the same reason, and rows beyond
        // nHeightMax are dropped.
        const int32_t a = std::max(rows, -keepAbove);
        for (int64_t i = int64_t(img.nHeight) - 1; i >= -img.nHeightTop; --i)
            if (i - a < img.nHeightMax)
                std::memmove(at(i - a), at(i), bytes);
        img.nHeightTop = std::max(img.nHeightTop + a, 0);
        img.nHeight = std::min(img.nHeight - a, img.nHeightMax);
        if (img.nDoGetCropEOP != 0)
            img.nCropEOP = std::min(img.nCropEOP - a, img.nHeightMax);
    }
    LVLOG(kLogWait, "MSGOut: %d\n", 1);
    return 1;
}

int32_t LVCFPContFormPaper(CFPInfo *pInfo, const CFPStrip &strip, uint8_t **pDes, CFPPage *pPage)
{
    LVLOG(kLogEntry, "In: pSrc=%p, nChannels=%d, nColorSeq=%d, nWidth=%d, nHeight=%d, nWidthStep=%d\n",
          static_cast<const void *>(strip.pSrc), strip.nChannels, strip.nColorSeq, strip.nWidth, strip.nHeight,
          strip.nWidthStep);
    if (pPage != nullptr)
        *pPage = CFPPage{};
    int32_t result = checkArgs(pInfo, strip, pDes, pPage);
    // Wrong arguments return before the reset below, so the side keeps its rows and the caller can
    // repeat the call.
    if (result < 1)
        return result;
    Call c{*pInfo, strip, g_side[pInfo->nSide]};
    c.resX = strip.nResolutionX;
    c.resY = strip.nResolutionY;
    c.d = std::max(in(0.01, c.resY), 1);
    c.rX = c.resX >= 301 ? 2 : 1;
    c.rY = c.resY >= 301 ? 2 : 1;
    // The working profiles are allocated during the call; running out of memory there becomes -9
    // and drops the side.
    try {
        result = runSide(c, pDes, pPage);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", 0u);
        result = -9;
    }
    const int side = pInfo->nSide;
    if (result < 1) {
        // A page already copied out stays reported even though the call fails.
        if (pPage->nDoGetDesImage == 0)
            *pPage = CFPPage{};
        LVCFPReset(side);
        LVLOG(kLogEntry, "Error!! Reset the %d side.\n", side);
    } else if (pPage->nIsOutputFinished != 0 ||
               (pPage->nDoGetDesImage == 0 && pInfo->nIsFinished != 0 && !c.newRows())) {
        LVCFPReset(side);
        pPage->nIsOutputFinished = 1;
        LVLOG(kLogEntry, "Out: Finished!! Reset the %d side.\n", side);
    } else {
        logSide(g_side[side]);
    }
    LVLOG(kLogEntry, "MSGOut: %d\n", result);
    return result;
}
