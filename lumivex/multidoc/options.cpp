// The option dispatch of MultiCropDeskew and the two paths every caller
// needs first: detect only (20) and every document deskewed (0).
#include "multidoc/options.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdlib>
#include <vector>

#include "frame/logger.h"
#include "multidoc/primitives.h"
#include "multidoc/turns.h"

namespace lv::mcd {

namespace {

// Turns the documents that detection left in pg.docs into the results the caller gets in pg.store.
// runOption picks one path from the request's option: boxes only, a repainted page, plain or
// deskewed cuts, or cuts and whole pages turned by the variant table. The document count comes
// from DocOutNumber in the store, which detectDocuments sets to 1 when cropAlone is asked even if
// pg.docs holds more. Paths that succeed end in closingStep, storeTurned or a helper that returns
// the page. Memory failures go through failMemory, which releases the store and resets the
// documents, so neither may be used afterwards.
constexpr const char *kName = "MultiCropDeskew";

// Hands out sizes and positions without making an image. The size is that of the deskewed frame
// box, while the position is the document's first stored corner point on the page, so the two do
// not form one upright rectangle when the document is skewed.
int detectOnly(Page &pg)
{
    MDBG(0x80000000, "", "", "\n[%s:%d] option=20 in\n", kName, __LINE__);
    MCDStore &s = pg.store;
    const int32_t n = s.DocOutNumber;
    // The four lists stay in local blocks until all of them exist, so a failure part way leaves
    // none of them in the store.
    Block<uint64_t> widths, heights;
    Block<int64_t> xs, ys;
    if (!widths.allocate(uint64_t(n)))
        return failMemory(pg, "Memory allocate fail (pOutWidth) !");
    if (!heights.allocate(uint64_t(n)))
        return failMemory(pg, "Memory allocate fail (pOutHeight) !");
    if (!xs.allocate(uint64_t(n)))
        return failMemory(pg, "Memory allocate fail (pInXpoint) !");
    if (!ys.allocate(uint64_t(n)))
        return failMemory(pg, "Memory allocate fail (pInYpoint) !");
    MDBG(0x80000000, "", "", "\n[%s:%d] (*DocOutNumber)=%d\n", kName, __LINE__, n);
    const DocArrays &d = pg.docs;
    for (int32_t i = 0; i < n; ++i) {
        widths[uint64_t(i)] = uint64_t(int64_t(d.end_x[i]) - d.str_x[i]);
        heights[uint64_t(i)] = uint64_t(int64_t(d.end_y[i]) - d.str_y[i]);
        // Each document owns four consecutive corner points, so 4 * i is its first one; the cast
        // drops the fraction.
        xs[uint64_t(i)] = int64_t(d.point_x[4 * i]);
        ys[uint64_t(i)] = int64_t(d.point_y[4 * i]);
    }
    s.pOutWidth = widths.release();
    s.pOutHeight = heights.release();
    s.pInXpoint = xs.release();
    s.pInYpoint = ys.release();
    return closingStep(pg);
}

// Left unrounded for comparisons: 83 mm at 300 dpi is about 980.3, so 981 pixels pass a lower
// limit of 83 mm and 980 do not.
double mmPixels(int res, double mm) { return res * mm / 25.4; }

// Accepts a card lying either way, 83 to 91 mm by 52 to 60 mm. At 300 dpi that is 981 to 1074 by
// 615 to 708 pixels, so 1011 x 638 passes. One resolution serves both axes.
bool idCardSized(double w, double h, int res)
{
    if (h < w)
        return w >= mmPixels(res, 83) && w <= mmPixels(res, 91) && h >= mmPixels(res, 52) && h <= mmPixels(res, 60);
    return w >= mmPixels(res, 52) && w <= mmPixels(res, 60) && h >= mmPixels(res, 83) && h <= mmPixels(res, 91);
}

// A card cut from a black background keeps a dark border: trim it when
// what is left is still card-sized.
void trimCard(Page &pg, int i, int bytes)
{
    MCDStore &s = pg.store;
    uint8_t *img = s.pOutImage[i];
    const int64_t w = int64_t(s.pOutWidth[i]), h = int64_t(s.pOutHeight[i]);
    const int res = pg.ni.InImage.XRes;
    // The border is looked for at most 8 mm deep from each side: 94 pixels at 300 dpi.
    const int64_t T = int64_t(res * 8 / 25.4);
    auto bright = [&](int64_t x, int64_t y) {
        const uint8_t *p = img + (y * w + x) * bytes;
        // One byte above 40 is enough, so a strongly coloured pixel counts as bright even when its
        // other channels are dark.
        for (int b = 0; b < bytes; ++b)
            if (p[b] > 40)
                return true;
        return false;
    };
    auto rowBright = [&](int64_t y) {
        for (int64_t x = 0; x < w; ++x)
            if (bright(x, y))
                return true;
        return false;
    };
    auto colBright = [&](int64_t x) {
        for (int64_t y = 0; y < h; ++y)
            if (bright(x, y))
                return true;
        return false;
    };
    // The zeros also settle a failed search. With no bright line near the top or left, that side
    // is not trimmed. With none near the bottom or right, the far edge stays 0, the size below
    // comes out as 1 or less, and the card test rejects the trim.
    int64_t top = 0, bottom = 0, left = 0, right = 0;
    for (int64_t y = 0; y < std::min(T, h); ++y)
        if (rowBright(y)) {
            top = y;
            break;
        }
    for (int64_t y = h - 1; y >= std::max<int64_t>(h - T, 0); --y)
        if (rowBright(y)) {
            bottom = y;
            break;
        }
    for (int64_t x = 0; x < std::min(T, w); ++x)
        if (colBright(x)) {
            left = x;
            break;
        }
    for (int64_t x = w - 1; x >= std::max<int64_t>(w - T, 0); --x)
        if (colBright(x)) {
            right = x;
            break;
        }
    // Both edges are inclusive, hence the + 1.
    const int64_t nw = right - left + 1, nh = bottom - top + 1;
    const bool untouched = top == 0 && left == 0 && right == w - 1 && bottom == h - 1;
    // Lower limits are enough here: the caller checked the upper ones with idCardSized, and
    // trimming can only shrink the image.
    const bool stillCard = nh < nw ? nw >= mmPixels(res, 83) && nh >= mmPixels(res, 52)
                                   : nw >= mmPixels(res, 52) && nh >= mmPixels(res, 83);
    if (untouched || !stillCard) {
        MDBG(1, "", "", "\n ToDoModifySize= %d\n", 0);
        return;
    }
    MDBG(1, "", "", "\n ToDoModifySize= %d\n", 1);
    // Rows are packed in place, from the top down. A row's new place never lies after its old one
    // and ends before the next source row begins, so no unread row is overwritten. A row may still
    // overlap itself, which is why memmove is needed.
    for (int64_t y = 0; y < nh; ++y)
        std::memmove(img + y * nw * bytes, img + ((y + top) * w + left) * bytes, size_t(nw * bytes));
    // The rows are now nw pixels apart, so the stored size must change with them or later readers
    // would use the wrong row length.
    s.pOutWidth[i] = uint64_t(nw);
    s.pOutHeight[i] = uint64_t(nh);
    MDBG_IMG(1, img, long(nw), long(nh), long(nw * bytes), bytes == 1 ? 2 : 4, res, res, "MCD_changeSize_OutImage.tif");
}

int deskewEvery(Page &pg)
{
    MCDStore &s = pg.store;
    const int32_t n = s.DocOutNumber;
    ResultLists lists;
    if (const int r = allocateResultLists(pg, uint64_t(n), &lists); r != kOk)
        return r;
    // The lists go to the store before the loop, so each finished image is owned there and a later
    // failure is cleaned up through the store.
    lists.moveTo(s);
    const DocArrays &d = pg.docs;
    // checkRequest has already set background levels below 61 to 0, so this covers near-black
    // backings too.
    const bool black = pg.ni.InImage.BackgroundColor == 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t w = int64_t(d.end_x[i]) - d.str_x[i], h = int64_t(d.end_y[i]) - d.str_y[i];
        s.pOutWidth[i] = uint64_t(w);
        s.pOutHeight[i] = uint64_t(h);
        const bool card = black && idCardSized(double(w), double(h), pg.ni.InImage.XRes);
        MDBG(1, "", "", "\n IsChinaIDCardSize= %d\n", card ? 1 : 0);
        const DeskewCut cut = documentCut(pg, i);
        const int bytes = cutPixelBytes(cut);
        Block<uint8_t> img;
        // The cut paints every pixel it has bytes for, on the page or off it.
        const uint64_t imgBytes = uint64_t(w) * uint64_t(h) * uint64_t(std::max(bytes, 1));
        // The size is tested first because a negative one, cast to unsigned, would ask for a huge
        // block. An empty box is reported as a memory failure. The unfilled allocation is used
        // only when the cut has pixel bytes and so writes them all.
        if (w <= 0 || h <= 0 || !(bytes > 0 ? img.allocateUnfilled(imgBytes) : img.allocate(imgBytes)))
            return failMemory(pg, "Memory allocate fail (*(*pOutImage+i)) !");
        const long r = MCDDeskew(cut, img.get());
        if (r != 0) {
            MCDReleaseStore(s);
            return int(r);
        }
        s.pOutImage[i] = img.release();
        MDBG(1, "", "", "\n[%s:%d] \n%s width: %d \n%s height: %d \n", kName, __LINE__, resultSizeLabel(i), int(w),
             resultSizeLabel(i), int(h));
        dumpStoreResult(pg, i, s.pOutImage[i], uint64_t(w), uint64_t(h));
        // Trimming works on the image and size already in the store, so it must follow the
        // hand-over; the dump above shows the untrimmed cut.
        if (card)
            trimCard(pg, i, bytes);
    }
    return closingStep(pg);
}

// Option 1: the page itself with every pixel outside the documents
// painted with the new background; one result.
int changeBackground(Page &pg)
{
    MCDStore &s = pg.store;
    ResultLists lists;
    if (const int r = allocateResultLists(pg, 1, &lists); r != kOk)
        return r;
    const MCDRequest &rq = pg.rq;
    // The 4-byte layouts are painted and copied with the 4 bytes they hold.
    const int bytes = pg.Q;
    const uint64_t pixels = rq.xsize * rq.ysize;
    Block<uint8_t> out;
    if (!out.allocate(pixels * uint64_t(bytes)))
        return failMemory(pg, "Memory allocate fail (*(*pOutImage)) !");
    const bool same = rq.backR == rq.backG && rq.backG == rq.backB;
    // One byte value can fill the whole buffer for a gray page or when the three components are
    // equal, as with 255, 255, 255. Other colours need the pixel pattern repeated.
    if (rq.mode == 2 || (same && bytes > 1)) {
        std::memset(out.get(), rq.mode == 2 ? rq.backGray : rq.backR, size_t(pixels * uint64_t(bytes)));
    } else {
        const std::array<uint8_t, 4> px = colourBackground(pg, rq.backR, rq.backG, rq.backB);
        for (uint64_t i = 0; i < pixels; ++i)
            std::memcpy(out.get() + i * uint64_t(bytes), px.data(), size_t(bytes));
    }
    const DocArrays &d = pg.docs;
    // The documents go on after the fill, which would otherwise wipe them out.
    for (int32_t i = 0; i < s.DocOutNumber; ++i)
        MCDChangeBackground(rq.page, int64_t(rq.xsize), int64_t(rq.ysize), d.str_x[i], d.str_y[i], d.end_x[i],
                            d.end_y[i], d.angle[i], out.get(), bytes);
    lists.widths[0] = rq.xsize;
    lists.heights[0] = rq.ysize;
    lists.images[0] = out.release();
    MDBG(1, "", "", "\n[%s:%d] \n%s width: %d \n%s height: %d \n", kName, __LINE__, resultSizeLabel(0), int(rq.xsize),
         resultSizeLabel(0), int(rq.ysize));
    lists.moveTo(s);
    dumpStoreResult(pg, 0, s.pOutImage[0], rq.xsize, rq.ysize);
    // Lowered only now, because the loop above still needs the number of documents.
    s.DocOutNumber = 1;
    return closingStep(pg);
}

// Option 2: each document's box cut out as it lies, not deskewed.
int cropEvery(Page &pg)
{
    MCDStore &s = pg.store;
    const int32_t n = s.DocOutNumber;
    // Only the text for the image list differs from the shared ones.
    constexpr ResultListTexts kTexts = {"Memory allocate fail (pOutImage) !", kResultListTexts.widths,
                                        kResultListTexts.heights};
    ResultLists lists;
    if (const int r = allocateResultLists(pg, uint64_t(n), &lists, kTexts); r != kOk)
        return r;
    lists.moveTo(s);
    for (int32_t i = 0; i < n; ++i) {
        Block<uint8_t> img;
        uint64_t w = 0, h = 0;
        if (!cropDocument(pg, i, &img, &w, &h))
            return failMemory(pg, "Memory allocate fail (*(*pOutImage+i)) !");
        s.pOutWidth[i] = w;
        s.pOutHeight[i] = h;
        s.pOutImage[i] = img.release();
        MDBG(1, "", "", "\n[%s:%d] \n%s width: %d \n%s height: %d \n", kName, __LINE__, resultSizeLabel(i), int(w),
             resultSizeLabel(i), int(h));
        dumpStoreResult(pg, i, s.pOutImage[i], w, h);
    }
    return closingStep(pg);
}

// The cut and turn of each option 3..19 (option 0, 1, 2 and 20 have paths
// of their own). A twin for many documents runs its own single-document
// path for exactly one document.
enum class Cut {
    Deskew,
    Crop
};
// How the turn is found: taken from the table, from the reading of a plain crop less the skew, or
// from the reading of the cut image itself.
enum class Rule {
    Fixed,
    SkewAndReading,
    ExactReading
};
// What a twin does when there is exactly one document; None marks options that treat any count
// alike.
enum class Single {
    None,
    DeskewedPage,
    WholePage
};

struct Variant {
    Cut cut;
    Rule rule;
    Turn turn;
    Single single;
    int manyDocuments; // the option run for two or more documents
};

// The table is static, so each option has one fixed address and runOption can compare rows by
// pointer. Null comes back only for options outside 0 to 19.
const Variant *variantOf(int option)
{
    static const Variant kVariants[20] = {
        {Cut::Deskew, Rule::Fixed, Turn::None, Single::None, 0},                // 0 (own path)
        {Cut::Deskew, Rule::Fixed, Turn::None, Single::None, 1},                // 1 (own path)
        {Cut::Crop, Rule::Fixed, Turn::None, Single::None, 2},                  // 2 (own path)
        {Cut::Deskew, Rule::Fixed, Turn::None, Single::DeskewedPage, 0},        // 3
        {Cut::Deskew, Rule::SkewAndReading, Turn::None, Single::None, 4},       // 4
        {Cut::Crop, Rule::ExactReading, Turn::None, Single::None, 5},           // 5
        {Cut::Deskew, Rule::ExactReading, Turn::None, Single::DeskewedPage, 4}, // 6
        {Cut::Crop, Rule::ExactReading, Turn::None, Single::WholePage, 5},      // 7
        {Cut::Deskew, Rule::Fixed, Turn::Left, Single::None, 8},                // 8
        {Cut::Crop, Rule::Fixed, Turn::Left, Single::None, 9},                  // 9
        {Cut::Deskew, Rule::Fixed, Turn::Left, Single::DeskewedPage, 8},        // 10
        {Cut::Crop, Rule::Fixed, Turn::Left, Single::WholePage, 9},             // 11
        {Cut::Deskew, Rule::Fixed, Turn::Right, Single::None, 12},              // 12
        {Cut::Crop, Rule::Fixed, Turn::Right, Single::None, 13},                // 13
        {Cut::Deskew, Rule::Fixed, Turn::Right, Single::DeskewedPage, 12},      // 14
        {Cut::Crop, Rule::Fixed, Turn::Right, Single::WholePage, 13},           // 15
        {Cut::Deskew, Rule::Fixed, Turn::Half, Single::None, 16},               // 16
        {Cut::Crop, Rule::Fixed, Turn::Half, Single::None, 17},                 // 17
        {Cut::Deskew, Rule::Fixed, Turn::Half, Single::DeskewedPage, 16},       // 18
        {Cut::Crop, Rule::Fixed, Turn::Half, Single::WholePage, 17},            // 19
    };
    return option >= 0 && option < 20 ? &kVariants[option] : nullptr;
}

// The turn that option 4 takes from the reading (whole degrees x 128) less
// the skew: the quarter nearest to it.
Turn turnOfSkewAndReading(int64_t reading, double angle)
{
    // The skew is in radians and its sign is flipped on the way to degrees. A reading of 11520 is
    // 90 degrees; with an angle of 0.05 that gives 90 - 2.86, truncated to 87, which is within 45
    // of 90 and so Left.
    const int64_t r = int64_t(double(reading / 128) + angle * 180.0 / (-3.14159265));
    if (std::fabs(double(r - 90)) < 45.0)
        return Turn::Left;
    if (std::fabs(double(r - 270)) < 45.0)
        return Turn::Right;
    if (std::fabs(double(r - 180)) < 45.0)
        return Turn::Half;
    return Turn::None;
}

// Every document cut and turned as the variant says.
int cutAndTurnEvery(Page &pg, const Variant &v)
{
    const int32_t n = pg.store.DocOutNumber;
    const size_t count = static_cast<size_t>(n);
    // Images stay local until storeTurned, so nothing reaches the store if a later document fails.
    std::vector<Block<uint8_t>> images(count);
    std::vector<uint64_t> w(count), h(count);
    // Starts with the table's turn, which the Fixed rule keeps; the reading rules overwrite it for
    // each document.
    std::vector<Turn> turns(count, v.turn);
    const int64_t W4 = int64_t(4.0 * pg.rq.resolutionX), W3 = int64_t(3.0000000000000004 * pg.rq.resolutionX);
    const DocArrays &d = pg.docs;
    for (int32_t i = 0; i < n; ++i) {
        const bool ok = v.cut == Cut::Deskew ? deskewDocument(pg, i, &images[size_t(i)], &w[size_t(i)], &h[size_t(i)])
                                             : cropDocument(pg, i, &images[size_t(i)], &w[size_t(i)], &h[size_t(i)]);
        if (!ok)
            return failMemory(pg, "Memory allocate fail");
        if (v.rule == Rule::ExactReading) {
            turns[size_t(i)] = turnOfReading(orientationReading(pg, images[size_t(i)].get(), w[size_t(i)], h[size_t(i)],
                                                                0, pg.ni.OutImage.AO.AOMode));
        } else if (v.rule == Rule::SkewAndReading) {
            // The orientation is read on the plain crop; a card is read
            // with the card mode.
            Block<uint8_t> crop;
            uint64_t cw = 0, ch = 0;
            if (!cropDocument(pg, i, &crop, &cw, &ch))
                return failMemory(pg, "Memory allocate fail");
            // Measured on the deskewed frame, since the box of the plain crop depends on how the
            // document lies.
            const int64_t ew = std::abs(d.end_x[i] - d.str_x[i]), eh = std::abs(d.end_y[i] - d.str_y[i]);
            // Smaller than 4 x 3 inches either way round: below 1200 x 900 pixels at 300 dpi, so a
            // 1011 x 638 card qualifies.
            const bool card = (ew < W4 && eh < W3) || (ew < W3 && eh < W4);
            const int64_t reading = orientationReading(pg, crop.get(), cw, ch, 1, card ? 6 : pg.ni.OutImage.AO.AOMode);
            turns[size_t(i)] = turnOfSkewAndReading(reading, d.angle[i]);
        }
    }
    return storeTurned(pg, images.data(), w.data(), h.data(), turns.data());
}

// The single-document twins: the whole page, deskewed or as it is, turned.
int turnWholePage(Page &pg, const Variant &v)
{
    if (v.single == Single::DeskewedPage && pg.docs.angle[0] == 0.0)
        return pageAsItIs(pg);
    Block<uint8_t> page;
    uint64_t w = 0, h = 0;
    if (v.single == Single::DeskewedPage) {
        if (!deskewWholePage(pg, &page, &w, &h))
            return failMemory(pg, "Memory allocate fail (*(*pOutImage)) !");
    } else {
        w = pg.rq.xsize, h = pg.rq.ysize;
        if (!page.allocate(w * h * uint64_t(pg.Q)))
            return failMemory(pg, "Memory allocate fail");
        // A copy is made because storeTurned works on blocks, while the page belongs to the
        // request. checkRequest made sure that Q is also the page mode's pixel size, so the copy
        // stays within the page.
        std::memcpy(page.get(), pg.rq.page, size_t(w * h * uint64_t(pg.Q)));
    }
    Turn turn = v.turn;
    // Among the twins only options 6 and 7 get here, and both use ExactReading, so no skew is
    // subtracted.
    if (v.rule != Rule::Fixed)
        turn = turnOfReading(orientationReading(pg, page.get(), w, h, 0, pg.ni.OutImage.AO.AOMode));
    MCDStore &s = pg.store;
    s.DocOutNumber = 1;
    return storeTurned(pg, &page, &w, &h, &turn);
}

} // namespace

int runOption(Page &pg)
{
    const int option = pg.rq.option;
    const int32_t n = pg.store.DocOutNumber;
    if (option < 0 || option > 20)
        return pageFallback(pg, "Return original image(option value error)! ");
    if (option == 20)
        return detectOnly(pg);
    if (option == 1)
        return changeBackground(pg);
    if (option == 2)
        return cropEvery(pg);
    const Variant *v = variantOf(option);
    // With two or more documents a twin continues as its partner row, which may follow another
    // rule. Option 6 with three documents runs as option 4, reading plain crops instead of the
    // deskewed images.
    if (v->single != Single::None) {
        if (n <= 0)
            return pageFallback(pg, "Return original image(option value error)! ");
        if (n == 1)
            return turnWholePage(pg, *v);
        v = variantOf(v->manyDocuments);
    }
    // Reached by option 0 and by option 3 with several documents, whose row points to 0; this path
    // also trims cards.
    if (v == variantOf(0))
        return deskewEvery(pg);
    return cutAndTurnEvery(pg, *v);
}

} // namespace lv::mcd
