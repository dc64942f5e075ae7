/*
 * pipeline.h - the state of one MultiCropDeskew call, shared by its
 * steps: derived values, working images, per-document arrays.
 *
 *   Page             everything one call owns; freed when it ends
 *   DocArrays        per-document results of the detection
 *   buildWorkingImages, lowerLightBacking, markBackground, bordersFilled,
 *   closeMarkedArea
 *   ResultLists      the image, width and height lists of the results
 *   pageFallback, fixedSizeStep, closingStep
 *   logMessage       "\n[%s:%d]\n%s\n" with the exit (and time) line
 */
#ifndef LUMIVEX_MULTIDOC_PIPELINE_H
#define LUMIVEX_MULTIDOC_PIPELINE_H

#include <array>
#include <cstdint>

#include "families/multidoc.h"
#include "multidoc/block.h"

namespace lv::mcd {

inline constexpr int kOk = 0;
inline constexpr int kNoMemory = 2;
inline constexpr int kRefused = 3;

/* Per-document arrays, indexed by document; four entries per document
 * for the corners and side lines (side 0 top, 1 right, 2 bottom, 3 left). */
struct DocArrays {
    Block<int32_t> area_color, min_x, max_x, min_y, max_y, str_x, str_y, end_x, end_y;
    Block<double> point_x, point_y, angle, slope, intercept;
    int32_t count = 0;
    void reset() { *this = DocArrays{}; }
};

struct WorkingImages {
    bool at300 = false;
    double ratio300X = 0, ratio300Y = 0;
    const uint8_t *gray = nullptr; // the page itself or grayOwned
    Block<uint8_t> grayOwned;
    int64_t grayWidth = 0, grayHeight = 0;
    Block<uint8_t> scale;
    int64_t scaleWidth = 0, scaleHeight = 0;
    double scaleRatioX = 1, scaleRatioY = 1;
    Block<uint8_t> testArea; // later the label image
    int64_t reduceWidth = 0, reduceHeight = 0;
    double cutLeft = 0, cutTop = 0, cutRight = 0, cutBottom = 0;
    Block<uint8_t> mark, erosion;
    int backgroundLevel = 0, upperBound = 0, lowerBound = 0;
    int backingLift = 0;            // levels taken off a light backing on the black path
    int workResX = 0, workResY = 0; // resolution of the gray image
};

struct Page {
    const MCDRequest &rq;
    MCDStore &store;
    NIDATA &ni;
    int P = 0; // working pixel size (crops, deskews, turns)
    int Q = 0; // pixel size of the page and of every result (its mode and OutMode agree)
    bool singleDoc = false;
    bool cardFlag = false;
    bool fixedSize = false;
    // Scanner-kind inputs of the boundary following: a passport and
    // ID-card scanner (a least boundary of 700 steps, its own pixel
    // thresholds, no side extension) and the drop of thin areas on colour
    // scans, a flag the edge partition reads as its colour-background
    // switch. MultiCropDeskew serves flatbed pages and leaves both 0.
    int32_t passportScanner = 0;
    int32_t thinAreaFilter = 0;
    uint64_t startTick = 0;
    WorkingImages wi;
    DocArrays docs;
    uint64_t memTotal = 0, memPeak = 0;

    Page(const MCDRequest &r, MCDStore &s) : rq(r), store(s), ni(*r.ni) {}
    void addMemory(uint64_t bytes)
    {
        memTotal += bytes;
        if (memTotal > memPeak)
            memPeak = memTotal;
    }
    long elapsedMs() const;
};

/* Logs a message, the exit line and, when asked, the time line. */
void logMessage(const Page &pg, const char *text, bool withTime = true);
/* The memory-failure exit: message, every list of the store freed, 2. */
int failMemory(Page &pg, const char *text);

int buildWorkingImages(Page &pg);
/* On the black path, a backing lighter than 20 brought down to 10 in the
 * gray, scale and test-area images: kOk, or the memory-failure exit. */
int lowerLightBacking(Page &pg);
/* 0, 1 when no background level can be found, -1 out of memory. */
int markBackground(Page &pg);
bool bordersFilled(const Page &pg);
int closeMarkedArea(Page &pg);

/* The three lists of a store's results, one entry per result, held here
 * until moveTo hands them to the store (whose release then frees them). */
struct ResultLists {
    Block<uint8_t *> images;
    Block<uint64_t> widths, heights;
    void moveTo(MCDStore &s)
    {
        s.pOutImage = images.release();
        s.pOutWidth = widths.release();
        s.pOutHeight = heights.release();
    }
};
/* What the memory-failure exit logs for each list. */
struct ResultListTexts {
    const char *images, *widths, *heights;
};
inline constexpr ResultListTexts kResultListTexts = {
    "Memory allocate fail (*pOutImage) !", "Memory allocate fail (pOutWidth) !", "Memory allocate fail (pOutHeight) !"};
/* The lists for count results, zero-filled: kOk, or the memory-failure
 * exit with the text of the first list that could not be had. */
int allocateResultLists(Page &pg, uint64_t count, ResultLists *lists, const ResultListTexts &texts = kResultListTexts);

/* The page handed back as the only result; fallback is one of the four
 * texts, which says whether it comes back for want of a document
 * (store.noDocument). */
int pageFallback(Page &pg, const char *text);
int fixedSizeStep(Page &pg, bool optionOneBox);
int closingStep(Page &pg);

const char *resultSizeLabel(int i);
void dumpStoreResult(const Page &pg, int i, const uint8_t *image, uint64_t w, uint64_t h);
/* A colour background pixel as the output mode lays it out, the pad byte
 * of the four-byte modes 0: the first bytes of a pixel of Q bytes. */
std::array<uint8_t, 4> colourBackground(const Page &pg, uint8_t r, uint8_t g, uint8_t b);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_PIPELINE_H */
