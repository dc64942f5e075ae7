// What both extent paths read of the gray image (region and patch means,
// the outermost page lines) and how both write a document's corners.
#include <algorithm>
#include <cmath>

#include "frame/logger.h"
#include "multidoc/refinement.h"

namespace lv::mcd {

namespace {

constexpr const char *kName = "MCDDetectEdgePartition";

} // namespace

// The angle is logged with its sign turned, the same sign refineNonBlack stores in the result.
void logExtentLines(double a, const Extent &e)
{
    MDBG(3, "", "", "\n  [%s:%d]  \n  -angle=%f\n  ", kName, __LINE__, -a);
    MDBG(3, "", "", "\n  [%s:%d]  \n  OriStrX=%d\n  ", kName, __LINE__, e.strX);
    MDBG(3, "", "", "\n  [%s:%d]  \n  OriStrY=%d\n  ", kName, __LINE__, e.strY);
    MDBG(3, "", "", "\n  [%s:%d]  \n  OriEndX=%d\n  ", kName, __LINE__, e.endX);
    MDBG(3, "", "", "\n  [%s:%d]  \n  OriEndY=%d\n  ", kName, __LINE__, e.endY);
}

void logWriteBackLines(const RefineInput &in, double a, const Extent &o)
{
    MDBG(3, "", "", "\n  [%s:%d]  \n  theta_final[serial_num]=%f\n  -angle=%f\n  ", kName, __LINE__, in.theta, -a);
    MDBG(3, "", "", "\n  [%s:%d]  \n  str_x[serial_num]=%d\n  OriStrX=%d\n  ", kName, __LINE__, in.strX, o.strX);
    MDBG(3, "", "", "\n  [%s:%d]  \n  str_y[serial_num]=%d\n  OriStrY=%d\n  ", kName, __LINE__, in.strY, o.strY);
    MDBG(3, "", "", "\n  [%s:%d]  \n  end_x[serial_num]=%d\n  OriEndX=%d\n  ", kName, __LINE__, in.endX, o.endX);
    MDBG(3, "", "", "\n  [%s:%d]  \n  end_y[serial_num]=%d\n  OriEndY=%d\n  ", kName, __LINE__, in.endY, o.endY);
}

// Both ranges are half open and are cut to the image, so x from -3 to 4 reads columns 0 to 3. An
// empty region returns false and leaves the mean untouched, which also avoids a division by zero.
// The mean is rounded down.
bool regionMean(const GrayView &g, int64_t x0, int64_t x1, int64_t y0, int64_t y1, int64_t *mean)
{
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min(x1, g.w), y1 = std::min(y1, g.h);
    if (x1 <= x0 || y1 <= y0)
        return false;
    int64_t sum = 0;
    for (int64_t y = y0; y < y1; ++y)
        for (int64_t x = x0; x < x1; ++x)
            sum += g.at(x, y);
    *mean = sum / ((x1 - x0) * (y1 - y0));
    return true;
}

// Averages 35 readings taken inward from an extreme sample: a run of ten pixels and a block of
// five by five. For the left side these are xe+1 to xe+10 on row ye, and xe+6 to xe+10 on rows ye
// to ye+4, so the five pixels they share count twice. The divisor stays 35 whatever falls outside
// the image.
int64_t patchMean35(const GrayView &g, Side side, int32_t xe, int32_t ye)
{
    // Pixels outside the image add nothing; the callers' skip rules keep
    // the patch inside.
    auto v = [&](int64_t x, int64_t y) -> int64_t { return g.inside(x, y) ? g.at(x, y) : 0; };
    int64_t sum = 0;
    for (int i = 1; i <= 10; ++i) {
        switch (side) {
        case kLeft: sum += v(xe + i, ye); break;
        case kRight: sum += v(xe - i, ye); break;
        case kTop: sum += v(xe, ye + i); break;
        default: sum += v(xe, ye - i); break;
        }
    }
    for (int r = 0; r < 5; ++r)
        for (int c = 0; c < 5; ++c) {
            switch (side) {
            case kLeft: sum += v(xe + 6 + c, ye + r); break;
            case kRight: sum += v(xe - 10 + c, ye + r); break;
            case kTop: sum += v(xe + c, ye + 6 + r); break;
            default: sum += v(xe + c, ye - 10 + r); break;
            }
        }
    return sum / 35;
}

// Reads the outermost pixel line of one side: S is the mean along the document's span, a and b
// those of the two halves of the longer stretch beside it. False means one of the three was empty,
// and out may then be partly filled.
bool borderMeans(const GrayView &g, Side side, const Extent &box, BorderMeans *out)
{
    const bool column = side == kLeft || side == kRight;
    const int64_t line = side == kLeft || side == kTop ? 0 : (column ? g.w - 1 : g.h - 1);
    const int64_t len = column ? g.h : g.w;
    const int64_t s0 = column ? box.strY : box.strX, s1 = column ? box.endY : box.endX;
    auto mean = [&](int64_t from, int64_t to, int64_t *m) {
        return column ? regionMean(g, line, line + 1, from, to, m) : regionMean(g, from, to, line, line + 1, m);
    };
    int64_t a0, a1, b0, b1;
    // On a line of 1000 with the span 100 to 700, the stretch after it is longer, so a covers 700
    // to 850 and b 850 to 1000. With the span 400 to 900 they cover 0 to 200 and 200 to 400. A tie
    // takes the stretch before the span.
    if (s0 < len - s1) {
        const int64_t half = s1 + (len - s1) / 2;
        a0 = s1, a1 = half, b0 = half, b1 = len;
    } else {
        a0 = 0, a1 = s0 / 2, b0 = s0 / 2, b1 = s0;
    }
    return mean(s0, s1, &out->S) && mean(a0, a1, &out->a) && mean(b0, b1, &out->b);
}

double rotatedTopMargin(const RefineInput &in)
{
    if (in.theta == 0)
        return 0;
    // The smallest value over the four corners wins. With MT 20, a sine of 0.1 and a corner at x
    // 100 this is about 19.9 - 10 = 9.9. pageBorderSnap then uses that one value for all four
    // margins.
    double t = in.MT * std::cos(in.theta) - in.cornerX[0] * std::sin(in.theta);
    for (int k = 1; k < 4; ++k)
        t = std::min(t, in.MT * std::cos(in.theta) - in.cornerX[k] * std::sin(in.theta));
    return t;
}

// Turns the upright extent back by the search angle into page coordinates. The corners are written
// in the order top left, bottom left, top right, bottom right.
void writeCorners(const Extent &e, double a, DocResult *out)
{
    const double c = std::cos(a), s = std::sin(-a);
    const double X[4] = {double(e.strX), double(e.strX), double(e.endX), double(e.endX)};
    const double Y[4] = {double(e.strY), double(e.endY), double(e.strY), double(e.endY)};
    for (int k = 0; k < 4; ++k) {
        // The cast cuts toward zero, so -0.7 becomes 0. The bounds below are taken from these cut
        // values and therefore agree with the corners.
        out->px[k] = double(int32_t(X[k] * c - Y[k] * s));
        out->py[k] = double(int32_t(X[k] * s + Y[k] * c));
    }
    out->minX = int32_t(*std::min_element(out->px, out->px + 4));
    out->maxX = int32_t(*std::max_element(out->px, out->px + 4));
    out->minY = int32_t(*std::min_element(out->py, out->py + 4));
    out->maxY = int32_t(*std::max_element(out->py, out->py + 4));
    out->corners = true;
}

} // namespace lv::mcd
