// The pixel thresholds of the last stages, chosen from the backing, and
// the early end of the edge partition: an identity card measured close to
// the card size is widened to 86 x 54 mm around its centre.
#include <algorithm>
#include <cmath>

#include "frame/logger.h"
#include "multidoc/edge_stage.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

// trunc(R * (L / 25.4)) with the quotient as a double constant.
int32_t mmPixels(int res, double quotient) { return int32_t(double(res) * quotient); }

void rotate(double x, double y, double t, double *ox, double *oy)
{
    *ox = std::trunc(x * std::cos(t) - y * std::sin(t));
    *oy = std::trunc(x * std::sin(t) + y * std::cos(t));
}

} // namespace

Thresholds backgroundThresholds(const ThresholdInput &in)
{
    Thresholds t;
    if (in.black && in.passportScanner == 1)
        t = {in.backgroundLevel > 60 ? in.backgroundLevel : 100, 0, 3};
    else if (in.black)
        t = {in.backgroundLevel >= 26 && in.backgroundLevel <= 40 ? in.backgroundLevel : 40, 0, 5};
    else if (in.colourSwitch == 1 && in.scanMode == 4)
        t = {100, 0, 3};
    else
        t = {in.diffGradient, in.diffGradientUpper, 5};
    return t;
}

bool idCardWidened(const CardBox &in, double theta, int rx, int ry, int64_t W, int64_t H, CardBox *out, double cx[4],
                   double cy[4])
{
    const int32_t a = std::abs(in.x1 - in.x0), b = std::abs(in.y1 - in.y0);
    const int32_t lo772 = mmPixels(rx, 3.039370078740158), hi820 = mmPixels(rx, 3.2283464566929134);
    const int32_t lo448 = mmPixels(rx, 1.763779527559055), hi505 = mmPixels(rx, 1.9881889763779528);
    const bool size = a > b ? lo772 <= a && a <= hi820 && lo448 <= b && b <= hi505
                            : lo772 <= b && b <= hi820 && lo448 <= a && a <= hi505;
    if (!size)
        return false;
    int32_t dx, dy;
    if (b < a)
        dy = mmPixels(rx, 2.125984251968504) - b, dx = (mmPixels(ry, 3.3858267716535435) - a) >> 1;
    else
        dy = mmPixels(ry, 3.3858267716535435) - b, dx = (mmPixels(rx, 2.125984251968504) - a) >> 1;
    double x0 = in.x0 - dx, x1 = in.x1 + dx, y0 = in.y0 - (dy >> 1), y1 = in.y1 + (dy >> 1);
    const double px[4] = {x0, x0, x1, x1}, py[4] = {y0, y1, y0, y1};
    double rxs[4], rys[4];
    for (int k = 0; k < 4; ++k)
        rotate(px[k], py[k], theta, &rxs[k], &rys[k]);
    double xmin = *std::min_element(rxs, rxs + 4), xmax = *std::max_element(rxs, rxs + 4);
    double ymin = *std::min_element(rys, rys + 4), ymax = *std::max_element(rys, rys + 4);
    enum {
        None,
        Left,
        Top,
        Right,
        Bottom
    } last = None;
    if (xmin < 0)
        xmin = 0, last = Left;
    if (ymin < 0)
        ymin = 0, last = Top;
    if (xmax >= double(W))
        xmax = double(W - 1), last = Right;
    if (ymax >= double(H))
        ymax = double(H - 1), last = Bottom;
    if (last == Top || last == Right || last == Bottom) {
        int beyond = 0;
        for (int k = 1; k < 4; ++k)
            beyond += last == Top ? rys[k] < 0 : last == Right ? rxs[k] > double(W - 1) : rys[k] > double(H - 1);
        if (beyond > 1) {
            const double bx[4] = {xmin, xmin, xmax, xmax}, by[4] = {ymin, ymax, ymin, ymax};
            double ux[4], uy[4];
            for (int k = 0; k < 4; ++k)
                rotate(bx[k], by[k], -theta, &ux[k], &uy[k]);
            x0 = *std::min_element(ux, ux + 4), x1 = *std::max_element(ux, ux + 4);
            y0 = *std::min_element(uy, uy + 4), y1 = *std::max_element(uy, uy + 4);
        }
    }
    *out = {int32_t(x0), int32_t(y0), int32_t(x1), int32_t(y1)};
    const double fx[4] = {x0, x0, x1, x1}, fy[4] = {y0, y1, y0, y1};
    for (int k = 0; k < 4; ++k)
        rotate(fx[k], fy[k], theta, &cx[k], &cy[k]);
    return true;
}

bool edgeShortcut(EdgeStage &s)
{
    DocArrays &d = s.pg.docs;
    const int32_t k = s.k;
    const bool cropFlag = s.pg.cardFlag;
    if (s.pg.rq.isIDCard != 1 || !cropFlag || s.mode != 1)
        return false;
    CardBox box;
    double cx[4], cy[4];
    const double theta = d.angle[k];
    if (!idCardWidened({d.str_x[k], d.str_y[k], d.end_x[k], d.end_y[k]}, theta, s.resX, s.resY, s.gw, s.gh, &box, cx,
                       cy))
        return false;
    // theta_final and -angle both print the angle, then old and new box.
    const Extent fresh{box.x0, box.y0, box.x1, box.y1};
    RefineInput old;
    old.strX = d.str_x[k], old.strY = d.str_y[k], old.endX = d.end_x[k], old.endY = d.end_y[k];
    old.theta = theta;
    logWriteBackLines(old, -theta, fresh);
    d.str_x[k] = box.x0, d.str_y[k] = box.y0, d.end_x[k] = box.x1, d.end_y[k] = box.y1;
    for (int c = 0; c < 4; ++c)
        d.point_x[4 * k + c] = cx[c], d.point_y[4 * k + c] = cy[c];
    d.min_x[k] = int32_t(*std::min_element(cx, cx + 4)), d.max_x[k] = int32_t(*std::max_element(cx, cx + 4));
    d.min_y[k] = int32_t(*std::min_element(cy, cy + 4)), d.max_y[k] = int32_t(*std::max_element(cy, cy + 4));
    return true;
}

} // namespace lv::mcd
