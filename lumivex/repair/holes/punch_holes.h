/*
 * punch_holes.h - records and steps of punch-hole detection and repair.
 *
 *   PUNCHHOLE_BOX, PUNCHHOLE_BOXPAIR   working boxes with their scores
 *   HoleLists                          the four working lists (384 each)
 *   PHRBackgroundInfo                  the backing colour and its planes
 *   PHRTemplateTable                   ring and disk offsets, d = 20..90
 *   HoleMask, ShapeWeights             what every shape test reads
 *
 * All detection work is on a 200 dpi working copy whose planes share the
 * working width as row stride. The mask byte's bit 0 marks an edge or
 * paper pixel, bit 1 pixels of accepted holes, bit 2 boxes of a row of
 * holes; bits 3 and 4 are scratch marks of the double-punch tests.
 */
#ifndef LUMIVEX_REPAIR_HOLES_PUNCH_HOLES_H
#define LUMIVEX_REPAIR_HOLES_PUNCH_HOLES_H

#include <cstdint>

#include "lumivex/lumivex.h"
#include "primitives/contour_store.h"

namespace lv::phr {

inline constexpr int32_t kListCapacity = PUNCHHOLE_LIST_CAPACITY;
inline constexpr int32_t kWorkingDpi = 200;
/* The lowest page resolution the detection takes: its working copy at
 * kWorkingDpi is then at most 16 times the page (4 times each way), and
 * the smallest hole it looks for (2.5 mm, 20 working pixels) at least 5
 * pixels of the page. Below it the copy grows with the square of the
 * enlargement (a page given at 1 dpi is a copy 40,000 times its size) and
 * holds nothing the page showed. */
inline constexpr int32_t kLowestDetectionDpi = 50;
inline constexpr int32_t kBandDepth = 150;

inline constexpr uint8_t kMaskEdge = 1;
inline constexpr uint8_t kMaskHole = 2;
inline constexpr uint8_t kMaskRow = 4;
inline constexpr uint8_t kMaskFirst = 8;
inline constexpr uint8_t kMaskSecond = 16;

struct PUNCHHOLE_BOX {
    int32_t Left, Top, Right, Bottom, Score;
};
static_assert(sizeof(PUNCHHOLE_BOX) == 20);

struct PUNCHHOLE_BOXPAIR {
    PUNCHHOLE_RECT First, Second;
    int32_t Score;
};
static_assert(sizeof(PUNCHHOLE_BOXPAIR) == 36);

/* The four working lists; each holds at most kListCapacity entries. */
struct HoleLists {
    PUNCHHOLE_BOX *square = nullptr;
    PUNCHHOLE_BOX *circle = nullptr;
    PUNCHHOLE_BOX *ellipse = nullptr;
    PUNCHHOLE_BOXPAIR *pair = nullptr;
    int32_t nSquare = 0, nCircle = 0, nEllipse = 0, nPair = 0;
};

struct PHRBackgroundInfo {
    uint8_t ColorMode = 0;
    uint8_t BackgroundGray = 0;
    uint8_t BackgroundR = 0, BackgroundG = 0, BackgroundB = 0;
    uint8_t *pColorPlane = nullptr;
    uint8_t *pBackgroundPlane = nullptr;
    uint8_t *pBridgedPlane = nullptr;
    int32_t ColorCheck = 0;
    int32_t FrameCheck = 0;
    int32_t BandTop = 0, BandBottom = 0, BandLeft = 0, BandRight = 0;
};

/* True when (x, y) lies in the edge band. */
inline bool inEdgeBand(const PHRBackgroundInfo &bg, int32_t x, int32_t y)
{
    return y <= bg.BandTop || y >= bg.BandBottom || x <= bg.BandLeft || x >= bg.BandRight;
}

struct TemplatePoint {
    int32_t x, y;
};

struct PHRTemplateList {
    const int32_t *offsets = nullptr;
    const TemplatePoint *points = nullptr;
    int32_t count = 0;
};

enum TemplateKind : int {
    kRingFull,
    kRingTop,
    kRingBottom,
    kRingLeft,
    kRingRight,
    kDiskFull,
    kDiskTop,
    kDiskBottom,
    kDiskLeft,
    kDiskRight,
    kTemplateKinds
};

inline constexpr int32_t kMinDiameter = 20;
inline constexpr int32_t kMaxDiameter = 90;

/* The points are the same for every stride and made once per process; a
 * list's offsets are worked out the first time the list is asked for, as
 * most detections test few diameters and kinds. A table belongs to one
 * call and one thread. */
struct PHRTemplateTable {
    mutable PHRTemplateList lists[kMaxDiameter + 1][kTemplateKinds];
    int32_t *offsetBlock = nullptr;
    int32_t stride = 0;

    /* An empty list for diameters outside 20..90. */
    const PHRTemplateList &get(int32_t d, TemplateKind kind) const;
};

/* Entries of all lists of all diameters (one offset and one point each). */
int64_t templateEntryCount();
/* Makes the table for the working stride; 0 or -4001. */
int PHRBuildTemplates(PHRTemplateTable *table, int32_t stride);
void PHRFreeTemplates(PHRTemplateTable *table);

struct HoleMask {
    uint8_t *mask;
    int32_t stride; /* also the working width */
    int32_t height;
    uint8_t at(int32_t x, int32_t y) const { return mask[static_cast<int64_t>(y) * stride + x]; }
};

struct ShapeWeights {
    int32_t outline, interior;
};

/* What the verifications read besides the fitted box. */
struct VerifyContext {
    const PHRTemplateTable *table;
    HoleMask mask;
    const uint8_t *gray;
    const PHRBackgroundInfo *background;
};

struct Box {
    int32_t left, top, right, bottom;
    int32_t width() const { return right - left + 1; }
    int32_t height() const { return bottom - top + 1; }
};

struct FitResult {
    Box box{0, 0, -1, -1};
    int32_t score = 0;
};

struct PairFit {
    Box first{0, 0, -1, -1}, second{0, 0, -1, -1};
    int32_t score = 0;
};

/* Set pixels (bit 0) of a template list placed at base (x, y). */
int32_t countSet(const HoleMask &m, const PHRTemplateList &list, int32_t x, int32_t y);

/* Square and circle tests. */
int32_t PHRSquareScore(const Box &b, const HoleMask &m, ShapeWeights w);
FitResult PHRFitSquare(const Box &candidate, const HoleMask &m, ShapeWeights w);
struct CircleLimits {
    int32_t ringMinimum; /* Q10 share of the ring that must be set */
    int32_t factor;      /* Q10 ring-versus-interior factor */
};
int32_t PHRCircleScore(int32_t x, int32_t y, int32_t d, const PHRTemplateTable &t, const HoleMask &m,
                       CircleLimits limits, ShapeWeights w);
FitResult PHRFitCircle(const Box &candidate, const PHRTemplateTable &t, int32_t dMin, int32_t dMax, const HoleMask &m,
                       ShapeWeights w);
int PHRVerifySquare(const Box &b, const VerifyContext &c);
int PHRVerifyCircle(const Box &b, const VerifyContext &c);
int PHRIsSquareFrame(const Box &b, const HoleMask &m);

/* Double-punch and oblong tests. */
int32_t PHRDoublePunchScore(int32_t x1, int32_t y1, int32_t x2, int32_t y2, int32_t d, const PHRTemplateTable &t,
                            const HoleMask &m, ShapeWeights w);
PairFit PHRFitDoublePunch(const Box &candidate, const PHRTemplateTable &t, const HoleMask &m, ShapeWeights w);
int32_t PHRHalfRingScore(int32_t x, int32_t y, int32_t d, const PHRTemplateTable &t, int half, const HoleMask &m,
                         ShapeWeights w);
int32_t PHREllipseScore(const Box &b, const PHRTemplateTable &t, const HoleMask &m, ShapeWeights w);
FitResult PHRFitEllipse(const Box &candidate, const PHRTemplateTable &t, const HoleMask &m, ShapeWeights w);
int PHRVerifyDoublePunch(const Box &first, const Box &second, const VerifyContext &c);
int PHRVerifyEllipse(const Box &b, const VerifyContext &c);

/* Counts the verification rules work on; accept() applies them. */
struct InteriorCounts {
    int64_t area = 0, strong = 0, coloured = 0, background = 0;
};
/* Adds one pixel of the examined area (verification rule 1). */
void countInteriorPixel(const VerifyContext &c, int32_t x, int32_t y, InteriorCounts *n);
/* Rules 2 to 4; frameBox is checked when FrameCheck is set and not null. */
int acceptInterior(const InteriorCounts &n, const VerifyContext &c, const Box *frameBox);

/* Marking and drawing aids (no entry point reaches them). Drawings go
 * into a 24-bit image of rows x stride pixels and are cut at its edges;
 * colour components are clamped to 0..255. */
struct DrawTarget {
    uint8_t *rgb;
    int32_t stride; /* pixels per row */
    int32_t rows;
};
void PHRSetRectBits(const Box &b, uint8_t bits, const HoleMask &m);
void PHRClearRectBits(const Box &b, uint8_t bits, const HoleMask &m);
void PHRDrawCircle(const Box &b, const PHRTemplateTable &t, const DrawTarget &target, int r, int g, int bl);
void PHRDrawSquare(const Box &b, const DrawTarget &target, int r, int g, int bl);
void PHRDrawEllipse(const Box &b, const PHRTemplateTable &t, const DrawTarget &target, int r, int g, int bl);
void PHRDrawDoublePunch(const Box &first, const Box &second, const PHRTemplateTable &t, const DrawTarget &target, int r,
                        int g, int bl);

/* Preprocessing tools. */
int PHRMarkBackgroundColor(const uint8_t *image, int32_t width, int32_t height, uint8_t colourMode,
                           const PHRBackgroundInfo &bg);
int PHRColorToGrayNeutral(uint8_t *rgb, int32_t width, int32_t height, uint8_t **gray, const PHRBackgroundInfo &bg);
int PHRBridgeBackground(const uint8_t *edgeMask, int32_t width, int32_t height, const PHRBackgroundInfo &bg);
int PHRIsNoiseContour(const ContourRecord &contour);
int PHRIsStairContour(const ContourRecord &contour);

/* Classification. */
struct ClassifyInput {
    const uint8_t *gray;
    HoleMask mask;
    uint8_t backgroundGray;
    int32_t level; /* 0..100 */
    ContourStore *contours;
    const PHRTemplateTable *table;
    const PHRBackgroundInfo *background;
};
int PHRDetectHoles(const ClassifyInput &in, HoleLists *lists);
/* direction 1: along a left or right edge (ordered by rows); 0: along a
 * top or bottom edge. boxes holds room for kListCapacity. */
int PHRCompleteHoleRow(int32_t width, int32_t height, int direction, PUNCHHOLE_BOX *boxes, int32_t *count);

/* Detection entry and the steps the removal shares with it. */
struct DetectRequest {
    const uint8_t *source;
    uint32_t width, height;
    uint16_t dpi;
    uint8_t colourMode;
    uint8_t r, g, b;
    int32_t level;
};
/* Working images, edge mask and hole classes: the classified working lists (owned by the caller
 * afterwards, release with freeHoleLists) and the background gray. */
int detectWorkingHoles(const DetectRequest &req, HoleLists *lists, uint8_t *backgroundGray);
void freeHoleLists(HoleLists *lists);
/* Working boxes to page pixels (scale and margin of the resolution). */
struct PageScale {
    int32_t scale;  /* Q10, working to page */
    int32_t margin; /* added on every side */
};
PageScale pageScaleOf(uint16_t dpi, uint8_t backgroundGray);
PUNCHHOLE_RECT toPage(const PageScale &s, int32_t left, int32_t top, int32_t right, int32_t bottom);

/* The request's fields into the log, as every entry starts. */
void logDetectRequest(const DetectRequest &req);
int PHRDetectPunchHoles(const DetectRequest &req, PUNCHHOLEINFO *info);

/* Repair. */
struct RepairImage {
    uint8_t *pixels;
    int32_t width, height;
    uint16_t dpi;
    uint8_t colourMode;
};
int bytesPerPixelOf(uint8_t colourMode); /* 0 for an unknown mode */
int PHRRepairHoles(const RepairImage &img, const PUNCHHOLE_BOX *circles, int32_t nCircles, const PUNCHHOLE_BOX *squares,
                   int32_t nSquares, const PUNCHHOLE_BOXPAIR *pairs, int32_t nPairs, const PUNCHHOLE_BOX *ellipses,
                   int32_t nEllipses);
int PHRRepairLabelledHoles(const RepairImage &img, const int32_t *labels, const int32_t *grown,
                           const PUNCHHOLE_BOX *boxes, int32_t count);

/* The interpolations: d the neighbours' distances, v their first filled
 * bytes; all channels of a pixel share one set of weights. */
void PHRInterpolate2Gray(const int32_t *d, const uint8_t *const *v, uint8_t *out);
void PHRInterpolate3Gray(const int32_t *d, const uint8_t *const *v, uint8_t *out);
void PHRInterpolate4Gray(const int32_t *d, const uint8_t *const *v, uint8_t *out);
void PHRInterpolate2RGB(const int32_t *d, const uint8_t *const *v, uint8_t *out);
void PHRInterpolate3RGB(const int32_t *d, const uint8_t *const *v, uint8_t *out);
void PHRInterpolate4RGB(const int32_t *d, const uint8_t *const *v, uint8_t *out);
/* One hole pixel from its neighbours up, down, left, right (distance 0:
 * no paper that way): agreeing pairs chosen, else all; a single
 * neighbour is copied; with none the pixel stays. */
void PHRFillHolePixel(const int32_t dist[4], const uint8_t *const neighbour[4], int channels, uint8_t *out);

int PHRRepairHoleBoxes(const DetectRequest &req, PUNCHHOLEINFO *info, uint8_t **out);
int PHRRemovePunchHoles(const DetectRequest &req, uint8_t **out);
int PHRRemoveHolesByFloodFill(const DetectRequest &req, const uint8_t *holeMask, uint8_t **out);

} // namespace lv::phr

#endif /* LUMIVEX_REPAIR_HOLES_PUNCH_HOLES_H */
