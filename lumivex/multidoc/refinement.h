/*
 * refinement.h - the last stages of the edge partition, after the corners
 * and range: the document's outline sampled on the gray image, the final
 * angle search over those samples, and the extent refined and written
 * back (one path for a non-black, one for a black background).
 *
 *   backgroundThresholds  D, U and the window margin m of one document
 *   sampleBoundary        the search window and the boundary samples
 *   angleSearch           the rotation a* and the extent in its frame
 *   refineNonBlack        extent checks and write-back, non-black backing
 *   trimAndExtendBlack    outlier trimming and straight-edge extension
 *   borderCheckBlack      page-border snap and write-back, black backing
 *
 * Every stage takes a RefineInput (what the earlier stages and the page
 * give) and works on fixed arrays of the call; nothing is allocated, and
 * no pixel outside the gray image is read.
 */
#ifndef LUMIVEX_MULTIDOC_REFINEMENT_H
#define LUMIVEX_MULTIDOC_REFINEMENT_H

#include <array>
#include <cstdint>

namespace lv::mcd {

inline constexpr int kMaxSamples = 450;

struct GrayView {
    const uint8_t *px = nullptr;
    int64_t w = 0, h = 0;
    bool inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < w && y < h; }
    int at(int64_t x, int64_t y) const { return px[y * w + x]; }
};

/* Pixel thresholds of the sampling and extent stages: D lower and U upper
 * bound of the background band (black backing: D the level up to which a
 * pixel is background, U 0), m the window margin in label pixels. */
struct Thresholds {
    int D = 0, U = 0, m = 5;
};
struct ThresholdInput {
    bool black = true;
    int passportScanner = 0;
    int backgroundLevel = 0;
    int colourSwitch = 0;
    int scanMode = 0;
    int diffGradient = 0, diffGradientUpper = 0;
};
Thresholds backgroundThresholds(const ThresholdInput &in);

/* Whose outline a label marks: no document left on the page (areas
 * dropped or merged keep their labels), this one or another. */
enum class LabelOwner : uint8_t {
    kNone,
    kThis,
    kOther
};

struct RefineInput {
    GrayView g;
    int resX = 0;
    bool black = true;
    Thresholds th;
    double ML = 0, MT = 0, MR = 0, MB = 0; // reduce margins, gray pixels
    // The document's box in label pixels as the edge partition got it,
    // the label image's size and the gray pixels per label pixel.
    int32_t lminX = 0, lminY = 0, lmaxX = 0, lmaxY = 0;
    int64_t lw = 0, lh = 0;
    double sx = 1, sy = 1;
    // What the corner stage left: box, angle (radians) and corners.
    int32_t strX = 0, strY = 0, endX = 0, endY = 0;
    double theta = 0;
    double cornerX[4] = {};
    int isIDCard = 0;
    int singleFull = 0; // 0 several documents, 1 the page is one, 2 one found
    int passportScanner = 0;
    bool multiDocument = false; // OutImage.AutoCrop asks for several documents
    int angleMaybeWrong = 0;
    // The label image (lw x lh; labels on the outlines only, 255
    // elsewhere) and whose each label is; set only when the page holds
    // other documents.
    const uint8_t *label = nullptr;
    std::array<LabelOwner, 256> owner{};
};

struct Window {
    int32_t strX = 0, strY = 0, endX = 0, endY = 0;
    int32_t gapX = 1, gapY = 1;
};

struct Samples {
    int32_t x[kMaxSamples] = {}, y[kMaxSamples] = {};
    int n = 0;
    void add(int32_t px, int32_t py)
    {
        if (n < kMaxSamples)
            x[n] = px, y[n] = py, ++n;
    }
};

void sampleBoundary(const RefineInput &in, Samples *out, Window *win);
/* Whether another document's outline lies within m label pixels (the
 * window margin) of gray pixel (x, y). */
bool besideOtherDocument(const RefineInput &in, int64_t x, int64_t y);
/* Whether gray pixel (x, y) lies inside another document: the first
 * document outlines met from it to the left and to the right (or upwards
 * and downwards) in the label image are both that document's. */
bool insideOtherDocument(const RefineInput &in, int64_t x, int64_t y);
/* The line grid of a window side: step, half step, SrcEnd_diff and the
 * late-shift limit; lineAt gives the k-th line (k from 1) visited from
 * position v. */
struct Grid {
    int32_t gap = 1, half = 1, diff = 0, late = 0;
};
Grid gridOf(int32_t str, int32_t end);
int64_t lineAt(int k, int64_t v, const Grid &g, int64_t end);

/* One of the four extreme samples: its rotated value and list index. */
struct Extreme {
    int32_t value = 0;
    int index = 0;
};
enum Side {
    kLeft,
    kRight,
    kTop,
    kBottom
};

struct Extent {
    int32_t strX = 0, strY = 0, endX = 0, endY = 0;
};

/* One scan of the outline sampling at the gray image's resolution: along
 * a row from the left or right, or a column from the top or bottom, from
 * one position to another; the first edge found, or false. */
struct HighScan {
    Side side;
    int64_t from, to; // positions along the scan direction
    int64_t line;     // the row (left/right) or column (top/bottom)
};
bool scanHigh(const RefineInput &in, const HighScan &scan, int32_t *x, int32_t *y);

struct SearchResult {
    double a = 0;   // a*, the rotation that turns the document upright
    int best = 0;   // the score of a*
    Extent ori;     // extent in the frame of a*
    Extreme ext[4]; // left (smallest x'), right, top, bottom
    int32_t bx[kMaxSamples] = {}, by[kMaxSamples] = {};
    int32_t bMinX = 0, bMaxX = 0, bMinY = 0, bMaxY = 0;
};

void angleSearch(const RefineInput &in, const Samples &sm, const Window &win, SearchResult *r);
/* The samples turned by a once: their bounds, the four sides, the
 * extreme samples and the score (the identity-card re-measure). */
void measureAt(const RefineInput &in, const Samples &sm, double a, Extent *bounds, Extent *sides, Extreme ext[4],
               int *score);
/* Stored extremes that are set (non-zero) take fresh ones further out. */
void widenExtremes(Extreme stored[4], const Extreme fresh[4]);

/* The document's final results at its index. corners is false when only
 * the range and angle change (the corner stage's corners and box stay). */
struct DocResult {
    int32_t strX = 0, strY = 0, endX = 0, endY = 0;
    double angle = 0;
    bool corners = false;
    double px[4] = {}, py[4] = {};
    int32_t minX = 0, maxX = 0, minY = 0, maxY = 0;
};

DocResult refineNonBlack(const RefineInput &in, const Samples &sm, SearchResult &r);

struct Marks {
    bool side[4] = {false, false, false, false}; // indexed by Side
};
Marks trimAndExtendBlack(const RefineInput &in, const Samples &sm, SearchResult &r);
DocResult borderCheckBlack(const RefineInput &in, const SearchResult &r, const Marks &marks);

/* Integer mean of [x0, x1) x [y0, y1) clipped to the image; false when
 * nothing of it lies inside. */
bool regionMean(const GrayView &g, int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t *mean);
/* The 35 gray values beside a side's extreme sample (xe, ye), summed and
 * divided by 35: ten along the line into the document and a 5 x 5 block
 * behind them. */
int64_t patchMean35(const GrayView &g, Side side, int32_t xe, int32_t ye);
/* The outermost page line on a side: S beside the box, a and b the two
 * halves of the larger space beyond it. False when a part is empty. */
struct BorderMeans {
    int64_t S = 0, a = 0, b = 0;
};
bool borderMeans(const GrayView &g, Side side, const Extent &box, BorderMeans *out);
/* The log lines of the extent ("-angle", "OriStrX" ...) and of the
 * write-back (old box value against the new one). */
void logExtentLines(double a, const Extent &e);
void logWriteBackLines(const RefineInput &in, double a, const Extent &o);
/* The rotated top margin of both write-backs: 0 for an upright document,
 * else the least MT cos(theta) - x sin(theta) over the corners. */
double rotatedTopMargin(const RefineInput &in);
/* The extent's corners turned back by a*: (left, top), (left, bottom),
 * (right, top), (right, bottom), truncated, with their bounds. */
void writeCorners(const Extent &e, double a, DocResult *out);

} // namespace lv::mcd

#endif /* LUMIVEX_MULTIDOC_REFINEMENT_H */
