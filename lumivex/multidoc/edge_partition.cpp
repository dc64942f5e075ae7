// The edge partition of one document: its eight extreme points in the
// label image and the twelve edge widths of its box, then the side fits,
// the points on the gray image, the skew decision, corners and range,
// and, unless a shortcut ends the call, the outline sampled on the gray
// image with the final angle and extent.
#include "multidoc/edge_partition.h"

#include "frame/logger.h"
#include "multidoc/edge_stage.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDDetectEdgePartition";

bool EdgeFail(EdgeStage &s, const char *what)
{
    DocArrays &d = s.pg.docs;
    MDBG(3, "", "", "\n  [%s:%d]  \n  %s\n", kName, __LINE__, what);
    d.str_x[s.k] = -1000;
    d.str_y[s.k] = -1000;
    d.end_x[s.k] = -10000;
    d.end_y[s.k] = -10000;
    MDBG(3, "", "", "\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    return false;
}

// First document pixel of an outer scan of lines, each scanned inward.
bool scanRows(const EdgeStage &s, int64_t r0, int64_t rStep, int64_t rBound, int64_t c0, int64_t c1, Pt *p)
{
    const int64_t cStep = c1 >= c0 ? 1 : -1;
    for (int64_t r = r0; rStep > 0 ? r < rBound : r > rBound; r += rStep)
        for (int64_t c = c0;; c += cStep) {
            if (s.isDoc(c, r)) {
                *p = {int32_t(c), int32_t(r)};
                return true;
            }
            if (c == c1)
                break;
        }
    return false;
}

bool scanCols(const EdgeStage &s, int64_t c0, int64_t cStep, int64_t cBound, int64_t r0, int64_t r1, Pt *p)
{
    const int64_t rStep = r1 >= r0 ? 1 : -1;
    for (int64_t c = c0; cStep > 0 ? c < cBound : c > cBound; c += cStep)
        for (int64_t r = r0;; r += rStep) {
            if (s.isDoc(c, r)) {
                *p = {int32_t(c), int32_t(r)};
                return true;
            }
            if (r == r1)
                break;
        }
    return false;
}

bool extremePoints(EdgeStage &s)
{
    const int32_t midY = int32_t((s.maxy - s.miny) * 0.5 + s.miny);
    const int32_t midX = int32_t((s.maxx - s.minx) * 0.5 + s.minx);
    if (!scanRows(s, s.miny, 1, midY, s.minx, s.maxx, &s.pt[0]))
        return EdgeFail(s, "Didn't find out pt_x[0] point!");
    if (!scanRows(s, s.miny, 1, midY, s.maxx, s.minx, &s.pt2[0]))
        return EdgeFail(s, "Didn't find out pt2_x[0] point!");
    if (!scanCols(s, s.maxx, -1, midX, s.miny, s.maxy, &s.pt[1]))
        return EdgeFail(s, "Didn't find out pt_x[1] point!");
    if (!scanCols(s, s.maxx, -1, midX, s.maxy, s.miny, &s.pt2[1]))
        return EdgeFail(s, "Didn't find out pt2_x[1] point!");
    if (!scanRows(s, s.maxy, -1, midY, s.maxx, s.minx, &s.pt[2]))
        return EdgeFail(s, "Didn't find out pt_x[2] point!");
    if (!scanRows(s, s.maxy, -1, midY, s.minx, s.maxx, &s.pt2[2]))
        return EdgeFail(s, "Didn't find out pt2_x[2] point!");
    if (!scanCols(s, s.minx, 1, midX, s.maxy, s.miny, &s.pt[3]))
        return EdgeFail(s, "Didn't find out pt_x[3] point!");
    if (!scanCols(s, s.minx, 1, midX, s.miny, s.maxy, &s.pt2[3]))
        return EdgeFail(s, "Didn't find out pt2_x[3] point!");
    return true;
}

void edgeWidths(EdgeStage &s)
{
    const Pt *p = s.pt, *q = s.pt2;
    const int32_t w[12] = {q[3].y - s.miny, p[0].x - s.minx, q[0].x - p[0].x, s.maxx - q[0].x,
                           p[1].y - s.miny, q[1].y - p[1].y, s.maxy - q[1].y, s.maxx - p[2].x,
                           p[2].x - q[2].x, q[2].x - s.minx, s.maxy - p[3].y, p[3].y - q[3].y};
    for (int i = 0; i < 12; ++i)
        s.ew[i] = w[i];
    MDBG(3, "", "",
         "\n  [%s:%d]  \n  edge_width[0]  : %d\n  edge_width[1]  : %d\n  edge_width[2]  : %d\n  edge_width[3]  : %d\n  "
         "edge_width[4]  : %d\n  edge_width[5]  : %d\n  edge_width[6]  : %d\n  edge_width[7]  : %d\n  edge_width[8]  : "
         "%d\n  edge_width[9]  : %d\n  edge_width[10]  : %d\n  edge_width[11]  : %d\n",
         kName, __LINE__, w[0], w[1], w[2], w[3], w[4], w[5], w[6], w[7], w[8], w[9], w[10], w[11]);
}

Thresholds thresholdsOf(const EdgeStage &s)
{
    const WorkingImages &wi = s.pg.wi;
    const NIDATA &ni = s.pg.ni;
    ThresholdInput in;
    in.black = ni.InImage.BackgroundColor == 0;
    in.passportScanner = s.pg.passportScanner;
    // The thin-area flag of the boundary following is this switch.
    in.colourSwitch = s.pg.thinAreaFilter;
    in.backgroundLevel = wi.backgroundLevel;
    in.scanMode = ni.InImage.ScanMode;
    in.diffGradient = wi.lowerBound;
    in.diffGradientUpper = wi.upperBound;
    const Thresholds t = backgroundThresholds(in);
    if (!in.black)
        MDBG(3, "", "", "\n  [%s:%d]  \n  Diff_gradient_upper=%d\n  Diff_gradient=%d \n  ", kName, __LINE__, t.U, t.D);
    MDBG(3, "", "", "\n  [%s:%d]  \n  pNi->InImage.BackgroundColor=%d\n  ", kName, __LINE__,
         int(ni.InImage.BackgroundColor));
    return t;
}

// What the last stages read: the page, the margins, the label box as the
// partition got it and the corner stage's results at this index.
RefineInput refineInputOf(const EdgeStage &s, const Thresholds &th, const SkewDecision &dec)
{
    const DocArrays &d = s.pg.docs;
    const uint64_t k = uint64_t(s.k);
    RefineInput in;
    in.g = {s.gray, s.gw, s.gh};
    in.resX = s.resX;
    in.black = s.pg.ni.InImage.BackgroundColor == 0;
    in.th = th;
    in.ML = s.cutL * s.srx, in.MT = s.cutT * s.sry, in.MR = s.cutR * s.srx, in.MB = s.cutB * s.sry;
    in.lminX = s.minx, in.lminY = s.miny, in.lmaxX = s.maxx, in.lmaxY = s.maxy;
    in.lw = s.lw, in.lh = s.lh;
    in.sx = s.srx, in.sy = s.sry;
    in.strX = d.str_x[k], in.strY = d.str_y[k], in.endX = d.end_x[k], in.endY = d.end_y[k];
    in.theta = d.angle[k];
    for (int c = 0; c < 4; ++c)
        in.cornerX[c] = d.point_x[4 * k + uint64_t(c)];
    in.isIDCard = s.pg.rq.isIDCard;
    in.singleFull = s.mode;
    in.passportScanner = s.pg.passportScanner;
    in.multiDocument = s.pg.rq.autoCrop.multiDocument;
    in.angleMaybeWrong = dec.angleMaybeWrong;
    if (s.mode == 0 && d.count > 1) {
        in.label = s.label;
        for (int32_t j = 0; j < d.count; ++j)
            in.owner[uint8_t(d.area_color[uint64_t(j)])] = LabelOwner::kOther;
        in.owner[uint8_t(d.area_color[k])] = LabelOwner::kThis;
    }
    return in;
}

// A document's outline lies on the four sides of its box at the angle
// found: nearly every boundary sample does (corners count twice), on a
// card, a receipt or a document crossed by a band alike. Documents that
// touch make one outline whose corners and turned sides leave far fewer on
// them: under this share (per mille, of at least kLeastOutlineSamples)
// the outline is told as possibly several documents.
constexpr int kOnSidesPerMille = 750, kLeastOutlineSamples = 100;

// The outline sampled on the gray image, the final angle search, and the
// extent refined for the backing; the document's last results.
void refineExtent(EdgeStage &s, const Thresholds &th, const SkewDecision &dec)
{
    const RefineInput in = refineInputOf(s, th, dec);
    Samples sm;
    Window win;
    sampleBoundary(in, &sm, &win);
    SearchResult r;
    angleSearch(in, sm, win, &r);
    if (s.mode != 1 && sm.n >= kLeastOutlineSamples && int64_t(r.best) * 1000 < int64_t(kOnSidesPerMille) * sm.n)
        s.pg.store.joinInDoubt = true;
    const DocResult res = in.black ? borderCheckBlack(in, r, trimAndExtendBlack(in, sm, r)) : refineNonBlack(in, sm, r);
    DocArrays &d = s.pg.docs;
    const uint64_t k = uint64_t(s.k);
    d.str_x[k] = res.strX, d.str_y[k] = res.strY, d.end_x[k] = res.endX, d.end_y[k] = res.endY;
    d.angle[k] = res.angle;
    if (!res.corners)
        return;
    for (int c = 0; c < 4; ++c)
        d.point_x[4 * k + uint64_t(c)] = res.px[c], d.point_y[4 * k + uint64_t(c)] = res.py[c];
    d.min_x[k] = res.minX, d.max_x[k] = res.maxX, d.min_y[k] = res.minY, d.max_y[k] = res.maxY;
}

} // namespace

bool EdgeStage::isDoc(int64_t x, int64_t y) const
{
    if (x < 0 || y < 0 || x >= lw || y >= lh)
        return false;
    const uint8_t v = label[y * lw + x];
    return mode == 0 ? v == pg.docs.area_color[uint64_t(k)] : v != 255;
}

int edgePartition(Page &pg, int32_t k, int mode)
{
    uint64_t start = 0;
    MGetTickCount(&start);
    MDBG(3, "", "", "\n  =>In %s <MCDDetect> \n  [%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    MDBG(3, "", "", "\n  [%s:%d]  \n  (serial_num) : %d\n", kName, __LINE__, k);
    EdgeStage s(pg);
    s.k = k;
    s.mode = mode;
    const WorkingImages &wi = pg.wi;
    s.label = wi.testArea.get();
    s.lw = wi.reduceWidth + 2;
    s.lh = wi.reduceHeight + 2;
    s.srx = wi.scaleRatioX;
    s.sry = wi.scaleRatioY;
    s.cutL = wi.cutLeft, s.cutT = wi.cutTop, s.cutR = wi.cutRight, s.cutB = wi.cutBottom;
    s.resX = wi.at300 ? 600 : wi.workResX;
    s.resY = wi.at300 ? 600 : wi.workResY;
    s.gray = wi.gray;
    s.gw = wi.grayWidth;
    s.gh = wi.grayHeight;
    if (pg.ni.InImage.BackgroundColor == 0)
        s.low = 0, s.high = 50;
    else
        s.low = wi.backgroundLevel - 20, s.high = wi.backgroundLevel + 20;
    if ((pg.ni.InImage.ScanMode & 0x06) == 0)
        return kRefused;
    const DocArrays &d = pg.docs;
    s.minx = d.min_x[uint64_t(k)], s.miny = d.min_y[uint64_t(k)];
    s.maxx = d.max_x[uint64_t(k)], s.maxy = d.max_y[uint64_t(k)];
    auto timeLine = [&]() {
        uint64_t now = 0;
        MGetTickCount(&now);
        MDBG(0x80000000, "", "", "\n[%s:%d] Time=%ld ms\n", kName, __LINE__, long(now - start));
    };
    if (!extremePoints(s)) {
        timeLine();
        return -1;
    }
    edgeWidths(s);
    fitSides(s);
    refineOnSource(s);
    const SkewDecision dec = decideSkew(s.slope, s.error);
    cornersAndRange(s, dec);
    const Thresholds th = thresholdsOf(s);
    if (!edgeShortcut(s))
        refineExtent(s, th, dec);
    timeLine();
    MDBG(3, "", "", "\n  <=Out %s <MCDDetect> \n [%s:%d]  \n", kName, __FILE_NAME__, __LINE__);
    return kOk;
}

} // namespace lv::mcd
