// The shared ends of MultiCropDeskew: the result lists, the page handed
// back as its only result, the fixed-size step and the closing step.
#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "multidoc/pipeline.h"

namespace lv::mcd {

namespace {

// What one reason for handing back the page logs and flags, including the text for each allocation
// that may fail.
struct FallbackTexts {
    const char *message;
    ResultListTexts lists;
    const char *pageCopy;
    bool noDocument; // the page comes back because no document was found
};

// The messages are lookup keys compared byte for byte, so the trailing blanks count and must match
// what the callers pass. The order matters for the last entry only, which also serves unknown
// texts.
constexpr FallbackTexts kFallbacks[] = {
    {"Return original image(may be not black background)!",
     {"Memory allocate fail (pOutImage) ! ", "Memory allocate fail (pOutWidth) !",
      "Memory allocate fail (pOutHeight) !"},
     "Memory allocate fail (*(*pOutImage)) !",
     true},
    {"Return original image(document may be filled all image)! ",
     {"Memory allocate fail (pOutImage) !", "Memory allocate fail (pOutWidth) !",
      "Memory allocate fail (pOutHeight) !"},
     "Memory allocate fail (*(*pOutImage)) !",
     false},
    {"Didn't find out any document !",
     {"Memory allocate fail (*pOutImage) ! ", "Memory allocate fail (pOutWidth) ! ",
      "Memory allocate fail (pOutHeight) ! "},
     "Memory allocate fail (*(*pOutImage)) ! ",
     true},
    {"Return original image(option value error)! ",
     {"Memory allocate fail (*pOutImage) ! ", "Memory allocate fail (pOutWidth) ! ",
      "Memory allocate fail (pOutHeight) ! "},
     "Memory allocate fail (*(*pOutImage)) ! ",
     false},
};

// A text that is not in the table gets the option error entry. That entry's message is then logged
// in place of the caller's, and noDocument stays false.
const FallbackTexts &textsOf(const char *message)
{
    for (const FallbackTexts &t : kFallbacks)
        if (std::strcmp(t.message, message) == 0)
            return t;
    return kFallbacks[3];
}

// A result as its output mode lays it out: the dump holds gray and
// three-byte colour, and leaves four-byte results out rather than misread
// them as three-byte ones.
void dumpResult(const Page &pg, int index, const uint8_t *image, uint64_t width, uint64_t height)
{
    if ((debugWord() & LV_DEBUG_DUMPS) == 0 || image == nullptr)
        return;
    char name[32];
    // The longest int takes 11 characters, which makes 24 bytes with the rest of the name and the
    // closing zero.
    std::snprintf(name, sizeof name, "MCD_out_%d.tif", index);
    const uint32_t mode = lv::lowMode(pg.ni.OutImage.OutMode);
    MDBG_IMG(1, image, long(width), long(height), long(lv::modeRowBytes(mode, width)), int(mode), pg.rq.resolutionX,
             pg.rq.resolutionY, name);
}

// The size log label of result i: the table holds 20, later ones reuse
// the last rather than read past it.
const char *sizeLabel(int i)
{
    static const char *const kLabels[20] = {"out1.raw",  "out2.raw",  "out3.raw",  "out4.raw",  "out5.raw",
                                            "out6.raw",  "out7.raw",  "out8.raw",  "out9.raw",  "out10.raw",
                                            "out11.raw", "out12.raw", "out13.raw", "out14.raw", "out15.raw",
                                            "out16.raw", "out17.raw", "out18.raw", "out19.raw", "out20.raw"};
    return kLabels[std::clamp(i, 0, 19)];
}

// The count is in pixels, not bytes. One-byte output takes the gray background, anything wider the
// colour one.
void fillBackground(const Page &pg, uint8_t *canvas, uint64_t pixels)
{
    const LVOUTIMAGE &out = pg.ni.OutImage;
    const int bytes = pg.Q;
    if (bytes == 1) {
        std::memset(canvas, out.Gray.BackgroundColor, pixels * uint64_t(bytes));
        return;
    }
    const std::array<uint8_t, 4> px =
        colourBackground(pg, out.Color.BackgroundColorR, out.Color.BackgroundColorG, out.Color.BackgroundColorB);
    // The pixel array has four bytes, so Q must not exceed 4 here.
    for (uint64_t i = 0; i < pixels; ++i)
        std::memcpy(canvas + i * uint64_t(bytes), px.data(), size_t(bytes));
}

} // namespace

// The new lists stay with the caller until moveTo hands them to the store, so nothing is published
// by a call that stops halfway. Each list has its own text, which shows in the log which one
// failed.
int allocateResultLists(Page &pg, uint64_t count, ResultLists *lists, const ResultListTexts &texts)
{
    if (!lists->images.allocate(count))
        return failMemory(pg, texts.images);
    if (!lists->widths.allocate(count))
        return failMemory(pg, texts.widths);
    if (!lists->heights.allocate(count))
        return failMemory(pg, texts.heights);
    return kOk;
}

// Drops whatever results the store holds and makes the whole page the only one. Everything is
// allocated before the store is filled, so a failed allocation returns without a half-built result
// in it.
int pageFallback(Page &pg, const char *text)
{
    const FallbackTexts &t = textsOf(text);
    MCDStore &s = pg.store;
    MCDReleaseStore(s);
    s.DocOutNumber = 1;
    ResultLists lists;
    if (const int r = allocateResultLists(pg, 1, &lists, t.lists); r != kOk)
        return r;
    lists.widths[0] = pg.rq.xsize;
    lists.heights[0] = pg.rq.ysize;
    Block<int64_t> xs, ys;
    Block<float> angle;
    Block<uint8_t> copy;
    // Option 20 gets one-entry point and angle lists and no page copy, though the width and height
    // are still set.
    if (pg.rq.option == 20) {
        if (!xs.allocate(1))
            return failMemory(pg, "Memory allocate fail (pInXpoint) !");
        if (!ys.allocate(1))
            return failMemory(pg, "Memory allocate fail (pInYpoint) !");
        if (!angle.allocate(1))
            return failMemory(pg, nullptr);
    } else {
        // The first factor is widened so that the whole product is 64 bit: three bytes for 40000
        // by 40000 pixels is 4.8 billion, more than 32 bits hold.
        const uint64_t bytes = uint64_t(pg.Q) * pg.rq.xsize * pg.rq.ysize;
        if (!copy.allocate(bytes))
            return failMemory(pg, t.pageCopy);
        std::memcpy(copy.get(), pg.rq.page, bytes);
        // The list holds a plain pointer from here on. No allocation follows before moveTo, so no
        // early return can lose the copy.
        lists.images[0] = copy.release();
    }
    lists.moveTo(s);
    s.noDocument = t.noDocument;
    s.pInXpoint = xs.release();
    s.pInYpoint = ys.release();
    s.MCD_pAngle = angle.release();
    dumpResult(pg, 0, s.pOutImage[0], pg.rq.xsize, pg.rq.ysize);
    pg.wi.scale.reset();
    pg.wi.mark.reset();
    logMessage(pg, t.message);
    // The page itself is the source here, not a document's box, hence false. The document lists
    // are dropped afterwards whether or not the step succeeds.
    const int r = fixedSizeStep(pg, false);
    pg.docs.reset();
    return r;
}

// Brings the results to the output width and height without scaling: columns are centred, rows
// start at the top, and what is left over is background. Nothing happens unless a fixed size was
// asked for.
int fixedSizeStep(Page &pg, bool optionOneBox)
{
    if (!pg.fixedSize)
        return kOk;
    MCDStore &s = pg.store;
    const uint64_t W = pg.ni.OutImage.ImageWidth, H = pg.ni.OutImage.ImageHeight;
    const int32_t n = s.DocOutNumber;
    bool allFit = true;
    // One result of another size is enough to rebuild them all, including those that fit. With no
    // results the test holds and the step ends.
    for (int32_t i = 0; i < n; ++i)
        allFit = allFit && s.pOutWidth[i] == W && s.pOutHeight[i] == H;
    if (allFit)
        return kOk;
    ResultLists lists;
    if (const int r = allocateResultLists(pg, uint64_t(n), &lists); r != kOk)
        return r;
    const int bytes = pg.Q;
    for (int32_t i = 0; i < n; ++i) {
        Block<uint8_t> canvas;
        if (!canvas.allocate(W * H * uint64_t(bytes))) {
            // The finished canvases are plain pointers in the list, so they are freed by hand. The
            // store still has its old results at this point.
            for (int32_t k = 0; k < i; ++k)
                FreeMemory(lists.images[k]);
            return failMemory(pg, "Memory allocate fail (*(*pOutImage+i)) !");
        }
        // The whole canvas is filled first, because the copy below may cover only part of it.
        fillBackground(pg, canvas.get(), W * H);
        // The source: result i, or in option 1 the first document's box.
        int64_t sx = 0, sy = 0, sw = int64_t(s.pOutWidth[i]), sh = int64_t(s.pOutHeight[i]);
        // The stride is kept before the box narrows sw, since the source rows still have the full
        // width of the result.
        const int64_t stride = sw;
        if (optionOneBox) {
            sx = pg.docs.min_x[0];
            // The box starts one row higher unless it is already at the top: min_y 40 reads from
            // row 39. The width and height are then limited to what the result has left past that
            // corner.
            sy = pg.docs.min_y[0] > 0 ? pg.docs.min_y[0] - 1 : 0;
            sw = std::min<int64_t>(std::abs(pg.docs.max_x[0] - pg.docs.min_x[0]), stride - sx);
            sh = std::min<int64_t>(std::abs(pg.docs.max_y[0] - pg.docs.min_y[0]), int64_t(s.pOutHeight[i]) - sy);
        }
        const uint8_t *src = s.pOutImage[i];
        // A result without an image, or with an empty box, stays a plain background canvas.
        if (src != nullptr && sw > 0 && sh > 0) {
            const int64_t cw = int64_t(W);
            // Only one of the two offsets can be above zero. For a canvas 800 wide, a source of
            // 1000 skips 100 columns and fills all 800, while a source of 600 starts at column 100
            // and leaves 100 on the right.
            const int64_t srcOff = sw > cw ? (sw - cw) / 2 : 0, dstOff = cw > sw ? (cw - sw) / 2 : 0;
            // Surplus rows are cut at the bottom, and missing ones leave background there.
            const int64_t rows = std::min<int64_t>(int64_t(H), sh), cols = std::min(cw, sw);
            for (int64_t y = 0; y < rows; ++y)
                std::memcpy(canvas.get() + (uint64_t(y) * W + uint64_t(dstOff)) * bytes,
                            src + (uint64_t(sy + y) * uint64_t(stride) + uint64_t(sx + srcOff)) * bytes,
                            size_t(cols * bytes));
        }
        MDBG(1, "", "", "\n[%s:%d] \n%s width_FixSize: %d \n%s height_FixSize: %d \n", "MultiCropDeskew", __LINE__,
             sizeLabel(i), int(W), sizeLabel(i), int(H));
        dumpResult(pg, i, canvas.get(), W, H);
        lists.widths[i] = W;
        lists.heights[i] = H;
        lists.images[i] = canvas.release();
    }
    // The old results are freed only now that every canvas exists, so a failure in the loop leaves
    // them in place. The three lists go before moveTo brings in the new ones.
    for (int32_t i = 0; i < n; ++i)
        FreeMemory(s.pOutImage[i]);
    FreeMemory(s.pOutImage);
    FreeMemory(s.pOutWidth);
    FreeMemory(s.pOutHeight);
    lists.moveTo(s);
    return kOk;
}

int closingStep(Page &pg)
{
    MDBG(1, "", "", "\n[%s:%d] \nmax_memory_size: %d bytes\n", "MultiCropDeskew", __LINE__, int(pg.memPeak));
    // Option 1 reads the first document's box, so this has to run before the document lists are
    // reset. A failure returns before the success message.
    const int r = fixedSizeStep(pg, pg.rq.option == 1);
    if (r != kOk)
        return r;
    pg.docs.reset();
    logMessage(pg, "Success!");
    return kOk;
}

const char *resultSizeLabel(int i) { return sizeLabel(i); }
void dumpStoreResult(const Page &pg, int i, const uint8_t *image, uint64_t w, uint64_t h)
{
    dumpResult(pg, i, image, w, h);
}

// Places red, green and blue from the mode's first colour byte on; the remaining byte stays 0.
// With 10, 20, 30 a first byte of 1 gives 0, 10, 20, 30, and a first byte of 0 gives 10, 20, 30,
// 0, of which three-byte output uses the first three. The first byte must be 0 or 1 to stay inside
// the array.
std::array<uint8_t, 4> colourBackground(const Page &pg, uint8_t r, uint8_t g, uint8_t b)
{
    std::array<uint8_t, 4> px{};
    const int first = lv::modeFirstColourByte(lv::lowMode(pg.ni.OutImage.OutMode));
    px[size_t(first)] = r, px[size_t(first) + 1] = g, px[size_t(first) + 2] = b;
    return px;
}

} // namespace lv::mcd
