/*
 * stroke.h - the stroke analysis of Chinese text: records and the
 * operations on strokes that no entry point reaches yet.
 *
 *   AOStroke, AOWord, WideAngleArr     stroke, character of one view, votes
 *   InitialStroke, InitialAOWord       record initialisers
 *   RotateStrokeView                   a view turned by a quarter turn
 *   FitLine, FinishStroke              stroke completion and registration
 *   CountStrokeStatistics              zone and edge counters of a character
 *   JudgeStrokeView                    orientation decision for one view
 *   CompareDescending ... DumpMatchBoxes   helpers and debug sketches
 *   AssignStrokeOri ... FinishStrokeSection   classing, copying, sections
 *   StrokeAnalysis, DrawStrokeSection  direction map of ink runs
 *   ExtractStrokes                     straight and diagonal strokes of a
 *                                      component image, with end links
 *   StrokeProc                         one component judged in four views
 *   AOChineseProc                      the driver over a page's components
 *                                      (stroke_driver.h)
 *   ExtractTurnedRegion, AllocRegionBuffer, FillRowMargins   turned regions
 *
 * Coordinates: x is the row, y the column, one unsigned byte each.
 * Every list and array stops at its capacity (kStrokeListCapacity entries
 * per list, kStrokeArrayCapacity strokes per array).
 */
#ifndef LUMIVEX_ORIENTATION_STROKE_H
#define LUMIVEX_ORIENTATION_STROKE_H

#include <cstdint>

inline constexpr int32_t kStrokePointCapacity = 200;
inline constexpr int32_t kStrokeArrayCapacity = 1000;
inline constexpr int32_t kStrokeListCapacity = 200;
inline constexpr double kNoSlant = 1000.0;

/* Direction classes of `ori`. */
enum : uint8_t {
    kStrokeHorizontal = 1,
    kStrokeVertical = 2,
    kStrokeRising = 4,
    kStrokeFalling = 8
};
/* Link bits of `headLinks` / `tailLinks`. */
enum : uint8_t {
    kLinkRight = 0x01,
    kLinkAbove = 0x04,
    kLinkLeft = 0x10,
    kLinkBelow = 0x40
};

struct AOStroke {
    uint8_t list_x[kStrokePointCapacity];
    uint8_t list_y[kStrokePointCapacity];
    uint8_t maxX, maxY, minX, minY;
    uint8_t ori;
    uint8_t headLinks, tailLinks;
    int32_t index;
    double slant;
    double bowRatio;
    double bowOffset;
    int32_t bowX, bowY, bowIndex;
    uint8_t bendType;
    int32_t length;
    int32_t leftArea[kStrokePointCapacity];
    int32_t rightArea[kStrokePointCapacity];
    int32_t stepSide0[kStrokePointCapacity];
    int32_t stepSide1[kStrokePointCapacity];
    int32_t stepStraight[kStrokePointCapacity];
    int32_t inkRun[kStrokePointCapacity];
    int32_t inkPeak;
    int32_t count;
};

struct AOWord {
    int32_t list0[kStrokeListCapacity];
    int32_t count0;
    int32_t list1[kStrokeListCapacity];
    int32_t count1;
    int32_t list2[kStrokeListCapacity];
    int32_t count2;
    int32_t list3[kStrokeListCapacity];
    int32_t count3;
    int32_t longest1, longest2, longest4, longest8, longestAll;
    uint8_t zoneCount[3][3][4]; /* row band, column band, class index */
    uint8_t edgeCount[4][4];    /* top, bottom, left, right; class index */
    int32_t rowBand1, rowBand2, colBand1, colBand2;
};

/* Votes by angle in degrees; entries 0, 90, 180 and 270 are used. */
using WideAngleArr = int32_t[360];

/* Class index of zoneCount/edgeCount (0..3) of a class 1, 2, 4, 8; -1 else. */
int StrokeClassIndex(uint8_t ori);

/* Stroke arrays of kStrokeArrayCapacity zero-filled records from
 * AllocateMemory; null when out of memory. Release with FreeMemory. */
AOStroke *AllocStrokeArray();

void InitialStroke(AOStroke *stroke, int32_t minStart);
void InitialAOWord(AOWord *word);

/*
 * RotateStrokeView
 *   cols   columns of the source view's work area; the turned view has cols
 *          rows. A point (x, y) becomes (cols - y, x), on bytes.
 * Notes
 *   1. Class 8 strokes are written with their points reversed, so that
 *      every stroke of the turned view starts at its upper end.
 *   2. The per-point area, step and ink arrays are not carried (nothing
 *      reads them in turned views); nor are the band boundaries.
 */
void RotateStrokeView(const AOStroke *src, AOStroke *dst, const AOWord *srcWord, AOWord *dstWord, int32_t count,
                      int32_t cols);

/* Least-squares column-per-row slope of n points read every step entries;
 * 0, or 90 (slope 1000, intercept 0) when the points admit no fit. */
int32_t FitLine(const uint8_t *xs, const uint8_t *ys, int32_t step, int32_t n, double *slope, double *intercept);

/*
 * FinishStroke
 *   Stores box and count, computes bow, slant and (long diagonal strokes)
 *   bend, and registers the stroke in the word. The stroke must lie at
 *   position `index` of its stroke array: the longest-stroke comparisons
 *   read the array through it.
 */
void FinishStroke(AOStroke *stroke, uint8_t maxX, uint8_t maxY, uint8_t minX, uint8_t minY, int32_t count,
                  int32_t unused, AOWord *word, int32_t cols, int32_t strokeWidth);

/* Character statistics over the first count strokes: zoneCount by the
 * word's bands, edgeCount by the work area's cols and rows. */
void CountStrokeStatistics(const AOStroke *strokes, int32_t count, AOWord *word, int32_t cols, int32_t rows,
                           int32_t strokeWidth);

/* Orientation of one view: true when decided, *angle 0, 90, 180 or 270
 * (set to 0 on entry). */
bool JudgeStrokeView(const AOStroke *strokes, const AOWord *word, int32_t count, int32_t cols, int32_t rows,
                     int32_t view, int32_t *angle);

/*
 * Maps of the stroke extraction over a bilevel component image (0 ink, 255
 * paper, 128 outside), nine planes of rows x rowLength bytes laid out one
 * after the other in the scratch area:
 *   edge[0..4]  left, top, bottom, lower-left, upper-left edge maps: for an
 *               ink pixel the neighbour's value, for others (255 - pixel) AND
 *               neighbour; neighbours beyond the area count as paper
 *   run[0..3]   horizontal, vertical, rising and falling diagonal runs: for
 *               an ink pixel the number of further ink pixels of its run, at
 *               most 255; 0 elsewhere
 */
struct StrokeMaps {
    uint8_t *edge[5];
    uint8_t *run[4];
};
inline constexpr int32_t kStrokeMapPlanes = 9;
/* Builds the maps in scratch (kStrokeMapPlanes x rows x rowLength bytes). */
StrokeMaps BuildStrokeMaps(const uint8_t *image, uint8_t *scratch, int32_t cols, int32_t rows, int32_t rowLength);

/*
 * MeasureStrokeWidth
 *   image  the component's bilevel work image (0 ink), cols x rows, rows
 *          rowLength bytes apart
 * Return: the typical stroke width from the medians of the horizontal and
 * vertical ink runs; sets the word's four band boundaries (a third of the
 * ink above each). Profiles cover the first 256 rows and columns; runs of
 * 100 pixels or more count among the runs but have no histogram entry.
 */
int32_t MeasureStrokeWidth(const uint8_t *image, int32_t cols, int32_t rows, int32_t rowLength, AOWord *word);

/*
 * One component's bilevel work image as the extraction reads it.
 *   image      0 ink, 255 paper, 128 outside the page; cols x rows, rows
 *              rowLength bytes apart
 *   scratch    kStrokeMapPlanes x rows x rowLength bytes for the maps
 */
struct StrokeComponentImage {
    const uint8_t *image;
    uint8_t *scratch;
    int32_t cols;
    int32_t rows;
    int32_t rowLength;
    int32_t strokeWidth;
};

/*
 * ExtractStrokes
 *   strokes  a stroke array of kStrokeArrayCapacity records
 *   count    set to the number of strokes found (at most the capacity)
 *   word     the view-0 word: its band boundaries must be set; lists,
 *            longest positions and counters are filled
 * Return: 0
 * Notes
 *   1. Straight strokes (classes 1 and 2) come first in the array, then
 *      the diagonal ones (classes 4 and 8) with their end links.
 *   2. Only the records 0 .. count are written: the record after the last
 *      stroke holds the last trace that was not kept.
 *   3. A trace keeps at most kStrokePointCapacity points; a longer one
 *      goes on marking its edge and is not stored.
 */
int32_t ExtractStrokes(const StrokeComponentImage &component, AOStroke *strokes, int32_t *count, AOWord *word);

/* The four zero-filled stroke arrays of StrokeProc's views. A driver that
 * judges many components keeps one set: after each judgement only the
 * records it wrote are cleared, where a fresh set per component would
 * clear all 4 x kStrokeArrayCapacity records every time. */
class StrokeViewSet {
public:
    StrokeViewSet();
    ~StrokeViewSet();
    StrokeViewSet(const StrokeViewSet &) = delete;
    StrokeViewSet &operator=(const StrokeViewSet &) = delete;
    bool ready() const { return ready_; }
    AOStroke *view(int v) const { return views_[v]; }
    /* Zero records 0 .. written - 1 of every view. */
    void clear(int32_t written);

private:
    AOStroke *views_[4] = {};
    bool ready_ = false;
};

/*
 * StrokeProc
 *   word   the view-0 word (band boundaries set by the caller), left filled
 *   votes  four slots cleared by the caller; slot s is the page at
 *          (360 - 90 s) mod 360 degrees; a deciding view adds 3
 *   views  the stroke arrays to work in, all zero, left all zero; without
 *          it the call makes its own
 * Return: 0 when no view decided, else the code of the last view that
 *         decided (1, 4, 3, 2 for views 0, 1, 2, 3); -1 when the stroke
 *         arrays cannot be had (nothing voted)
 */
int32_t StrokeProc(const StrokeComponentImage &component, AOWord *word, int32_t votes[4]);
int32_t StrokeProc(const StrokeComponentImage &component, AOWord *word, int32_t votes[4], StrokeViewSet &views);
/* The vote slot of a decision `angle` in view `view`: the page at
 * (angle + 90 view) mod 360 degrees. */
int32_t StrokeVoteSlot(int32_t view, int32_t angle);

/* Helpers beside the analysis. */
int CompareDescending(const void *a, const void *b);
int64_t TriangleArea2(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f);
bool ChordsParallel(const AOStroke *first, const AOStroke *second);
const AOStroke *PickLongerDiagonalSet(const AOStroke *a, int32_t countA, const AOStroke *b, int32_t countB);
/* -1: a rising stroke starts next to a vertical stroke's first point, 1:
 * next to its last point, 0: none. */
int32_t FindDiagonalAtVerticalEnd(const AOStroke *strokes, const AOWord *word, int32_t count);
/* 2 when a paper/ink change was found near *position (moved there) and the
 * stroke marked 255 in `mark` from there on, else 0. */
int32_t MarkStrokeFromChange(const uint8_t *image, uint8_t *mark, const AOStroke *stroke, int32_t rowLength,
                             int32_t *position);
void StrokeNoOp();
int32_t StrokeZero();

/*
 * Debug sketches (written only with image dumps switched on).
 * DumpStrokeSketch: mode 1 releases the canvas; otherwise draws the strokes
 * in their class colours over the gray image and writes
 * "Sketch/<number>stoke.tif" (mode 2: "SketchS/..."). DumpMatchBoxes: mode
 * 0 draws a box outline, mode 1 writes "match.tif" and releases (result 1).
 * The canvases are shared by the process and kept under a lock; a call
 * after a release starts a new canvas.
 */
void DumpStrokeSketch(const uint8_t *gray, const AOStroke *strokes, int32_t count, int32_t cols, int32_t rows,
                      int32_t rowLength, int32_t number, int32_t mode);
int32_t DumpMatchBoxes(const uint8_t *gray, int32_t top, int32_t left, int32_t bottom, int32_t right, int32_t cols,
                       int32_t rows, int32_t rowLength, int32_t mode, int32_t colour);

/* Classing, copying and section finishing. */
void AssignStrokeOri(AOStroke *stroke, int32_t pos);
void AssignStroke(AOStroke *stroke, int32_t maxX, int32_t maxY, int32_t minX, int32_t minY, int32_t count, int32_t pos);
void CopyStrokeEx(AOStroke *dst, const AOStroke *src, int32_t start, int32_t end);
void CopyStroke(AOStroke *dst, const AOStroke *src);
/* Line fit over positions start..end read every step entries, with n the
 * point count of the formulas; 0, or 90 (slope 1000, intercept 0). */
int32_t FitStrokeLineRange(const uint8_t *xs, const uint8_t *ys, int32_t start, int32_t end, int32_t step, int32_t n,
                           double *slope, double *intercept);
int32_t strokeAnalysis(const AOStroke *stroke, int32_t *position);
int32_t strokeAnalysisEx(const AOStroke *stroke, int32_t *position, int32_t pos);
void FinishStrokeSection(AOStroke *stroke, int32_t start, int32_t end, int32_t maxX, int32_t maxY, int32_t minX,
                         int32_t minY, int32_t count, AOWord *word);

/* Direction codes of StrokeAnalysis. */
enum : uint8_t {
    kDirVertical = 30,
    kDirHorizontal = 60,
    kDirUpRight = 90,
    kDirUpLeft = 120
};
/* Direction of the dominant ink run (ink is 255) through each interior
 * pixel into `codes`; pixels without one keep their code. */
void StrokeAnalysis(const uint8_t *image, uint8_t *codes, int32_t width, int32_t height, int32_t step);
/* Dumps the gray image with the marked pixels red as "strokeSection.tif". */
void DrawStrokeSection(const uint8_t *gray, const uint8_t *mark, int32_t width, int32_t height, int32_t step);

/*
 * Stroke tracing by counter-clockwise following (image: 255 ink not yet
 * traced; traced pixels become 128, a stroke's first pixel 60, a start that
 * could not move 20).
 * StrokeDecomposeMaxDist: traces every ink pixel in raster order into the
 *   stroke array (at most kStrokeArrayCapacity strokes) and the word.
 * strokeConnectByUnClockEx: traces one stroke from the pixel at (row, col)
 *   within one direction code of `codes` into strokes[i]; joins it to an
 *   earlier stroke it continues (result 0) or keeps it (result 1). A new
 *   stroke is classed (AssignStrokeOri) before it is completed.
 */
void StrokeDecomposeMaxDist(const uint8_t *codes, uint8_t *image, AOStroke *strokes, int32_t *count, AOWord *word,
                            int32_t width, int32_t height, int32_t step);
int32_t strokeConnectByUnClockEx(const uint8_t *codes, uint8_t *image, int32_t row, int32_t col, int32_t width,
                                 int32_t height, int32_t step, AOStroke *strokes, int32_t i, AOWord *word);

/* Traces one stroke from (row, col) without a direction map and cuts it at
 * a corner, giving the rest of its pixels back (255); 1 or 2 (the kind of
 * trace) when stored, 0 when nothing was traced. Counts rows and columns
 * below 50 only. */
int32_t strokeConnectByUnClock(uint8_t *image, int32_t row, int32_t col, int32_t width, int32_t height, int32_t step,
                               AOStroke *stroke);

/* 1 when the point at `position` continues the stroke, 0 at a corner where
 * the stroke may be cut. */
int32_t strokePointCheck(const AOStroke *stroke, int32_t position);

/* One integration code: a telling stroke pair of a character. */
struct AOStrokeCode {
    uint8_t bits; /* link bits; 0xD0 for a right-falling pair */
    uint8_t type; /* 255 marks the slot after the last code */
    uint8_t x, y; /* meeting point (row, column) */
    uint8_t kind; /* 1 left-falling pair, 0 right-falling pair */
    uint8_t unused[3];
    uint32_t score;
    uint8_t maxX, maxY, minX, minY;
};
static_assert(sizeof(AOStrokeCode) == 16);

/*
 * StrokeIntegrate / OnlyStrokeIntegrate
 *   codes  room for one slot more than the strokes of the array (a stroke
 *          yields at most one code, and the slot after the last is marked)
 * The second also stores each pair's box and score; the first dumps the
 * gray image as a debug view.
 */
void StrokeIntegrate(const uint8_t *gray, const AOStroke *strokes, int32_t *count, AOStrokeCode *codes,
                     int32_t *codeCount, int32_t width, int32_t height);
void OnlyStrokeIntegrate(const AOStroke *strokes, int32_t *count, AOStrokeCode *codes, int32_t *codeCount,
                         int32_t width, int32_t height);
/* 0 none, 1 vertical partner, 3 right-falling partner, 5 meeting stroke. */
int32_t FindClassType(const AOStroke *stroke, const AOStroke *strokes, int32_t count, const AOStroke **partner);
int32_t TakePStrokeCheck(const AOStroke *stroke, int32_t width, int32_t height);
void AssignCodeOri(int32_t x, int32_t y, int32_t maxX, int32_t maxY, int32_t minX, int32_t minY, AOStrokeCode *code,
                   int32_t strokeClass);
int32_t CheckOverlap(const AOStroke *a, const AOStroke *b);
int32_t CrossTemplate(const AOStrokeCode *codes, int32_t count, int32_t index, int32_t *values);
int32_t FirstCheckConnectOri(int32_t a, int32_t b, int32_t c, int32_t d, int32_t e, int32_t f, double threshold,
                             int32_t g, int32_t h);

/* Turned regions: 0; -1 for a depth other than 8 or 24; -1000 when a
 * table cannot be allocated (ExtractTurnedRegion), -1001 / -1002 for
 * AllocRegionBuffer (no memory / empty region). */
int32_t ExtractTurnedRegion(const uint8_t *src, uint8_t *out, int32_t bitsPerPixel, int64_t width, int64_t height,
                            int32_t firstRow, double angle, int32_t rowEnd, int32_t firstCol, int32_t colEnd,
                            int32_t fill);
int32_t AllocRegionBuffer(uint8_t **buffer, int64_t *width, int64_t *height, int32_t bitsPerPixel, int32_t top,
                          int32_t bottom, int32_t left, int32_t right);
int32_t FillRowMargins(uint8_t *image, int32_t bitsPerPixel, int64_t width, int64_t height, int32_t fill);

#endif /* LUMIVEX_ORIENTATION_STROKE_H */
