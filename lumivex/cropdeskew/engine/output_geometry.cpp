// Output window and size of one strip.
#include "cropdeskew/engine/output_geometry.h"
#include "cropdeskew/detection/result_codes.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "cropdeskew/engine/info_records.h"
#include "frame/logger.h"

namespace lv::cdc {

namespace {

// Turns a side's four border points and skew angle into a window, an output size and the
// bottom-edge rows for the next strip. borderPointsOf gathers the points, edgeLinesOf rotates them
// into edge lines, and cdcGetOutputImageSize builds the window from those lines. edgeLinesOf and
// GeometryInput need the same angle, because the size step rotates corners back by it. The
// quadrant does not turn the window coordinates; it only swaps output width and height.
constexpr double kDegToRad = 0.01745329;

void wholeStrip(const GeometryInput &in, int32_t quadrant, Geometry *out)
{
    out->outAngle = 0;
    out->begX = 0;
    out->endX = in.width;
    // Rows kept above the strip have negative numbers: topRows 50 and height 800 give rows -50 to
    // 800, 850 in all.
    out->begY = -in.topRows;
    out->endY = in.height;
    out->width = in.width;
    out->height = in.topRows + in.height;
    if (quadrant == 90 || quadrant == 270)
        std::swap(out->width, out->height);
}

bool sizeFits(const GeometryInput &in, int32_t w, int32_t h)
{
    // The limits themselves pass: at 300 dpi, 240 pixels fit and 239 do not. Crossed edge lines
    // give a negative size and fail here too.
    return !(w < int32_t(float(in.xres) * 0.8f) || h < int32_t(float(in.yres) * 0.8f) || w > 65535 || h > 65535);
}

void sizeFromWindow(int32_t quadrant, Geometry *out)
{
    out->width = out->endX - out->begX;
    out->height = out->endY - out->begY;
    if (quadrant == 90 || quadrant == 270)
        std::swap(out->width, out->height);
}

} // namespace

BorderPoints borderPointsOf(const CDCInfo &i)
{
    BorderPoints b;
    const int32_t x[4] = {i.nBorderPos_T_X, i.nBorderPos_L_X, i.nBorderPos_R_X, i.nBorderPos_B_X};
    const int32_t y[4] = {i.nBorderPos_T_Y, i.nBorderPos_L_Y, i.nBorderPos_R_Y, i.nBorderPos_B_Y};
    std::copy(x, x + 4, b.x);
    std::copy(y, y + 4, b.y);
    return b;
}

void edgeLinesOf(const BorderPoints &b, double angle, GeometryInput *in)
{
    // The angle is negated, so n is negative for a positive skew; the corner choices below depend
    // on that sign.
    const double c = std::cos(-angle * kDegToRad), n = std::sin(-angle * kDegToRad);
    in->top = b.y[0] * c - b.x[0] * n;
    in->left = b.y[1] * n + b.x[1] * c;
    in->right = b.y[2] * n + b.x[2] * c;
    in->bottom = b.y[3] * c - b.x[3] * n;
}

int32_t outputQuadrant(int32_t rotateAngle)
{
    // One entry per 45 degrees, rounding to the nearest quarter turn: 45 already gives 90, and 315
    // gives 0.
    static constexpr int32_t kQuadrant[8] = {0, 90, 90, 180, 180, 270, 270, 0};
    // 64 bits keep 360 - r from overflowing. Negative angles are lifted by whole turns first,
    // since % keeps the sign and would index before the table: -50 becomes 310, entry 6, quadrant
    // 270.
    int64_t r = rotateAngle;
    if (r < 0)
        r += 360 * ((360 - r) / 360);
    r %= 360;
    return kQuadrant[r / 45];
}

int cdcGetOutputImageSize(const GeometryInput &in, Geometry *out)
{
    const int32_t quadrant = outputQuadrant(in.rotateAngle);
    out->quadrant = quadrant;
    const int32_t mx = in.margin > 0 ? int32_t(in.xres * in.margin + 0.5) : 0;
    const int32_t my = in.margin > 0 ? int32_t(in.yres * in.margin + 0.5) : 0;
    double a = in.angle;
    if (!in.doDeskew && std::fabs(a) < 0.04)
        a = 0;
    int result = 1;
    const double c = std::cos(-a * kDegToRad), n = std::sin(-a * kDegToRad);
    const int32_t Ytop = int32_t(in.top), Ybot = int32_t(in.bottom), Xl = int32_t(in.left), Xr = int32_t(in.right);
    int32_t w = Xr - Xl, h = Ybot - Ytop;
    // From here w and h are in output orientation, as the deskewed crop stores them.
    if (quadrant == 90 || quadrant == 270)
        std::swap(w, h);
    const bool fits = in.haveEdges && sizeFits(in, w, h);
    if (fits) {
        // The bottom edge for the next strip, from the window's bottom-right
        // corner (Xr, Ybot) turned back into the strip.
        const int32_t Y = int32_t(n * Xr + c * Ybot), X = int32_t(Xr * c - Ybot * n);
        // Rebases rows to the next strip: with no skew or adjustment, a bottom edge at row 1000 of
        // an 800-row strip gives 200.
        const int32_t shift = int32_t(in.yres * in.cropHeightAdjust) - in.height;
        out->lastBottomLeft = int32_t(std::tan(a * kDegToRad) * X + Y + 0.5) + shift;
        // Y is the bottom-right corner's row. With a positive angle the bottom-left corner lies
        // lower, and n is negative, so the subtraction moves down to it.
        out->lastBottom = (a > 0 ? int32_t(Y - (Xr - Xl) * n + 0.5) : Y) + shift;
    }
    if (!fits) {
        out->lastBottomLeft = out->lastBottom = 0;
        wholeStrip(in, quadrant, out);
        LVLOG(0x80000001, "Warning!! No edge.\n");
        result = kCdcNoEdge;
    } else if (in.doDeskew && in.doCrop) {
        out->outAngle = a;
        out->begY = Ytop;
        out->endY = Ybot;
        out->begX = Xl;
        out->endX = Xr;
        out->width = w;
        out->height = h;
        // The compensation follows the window's own axes, measured in the
        // deskewed frame (hence the cosine).
        const double longest = std::max(double(Xr - Xl) / in.xres, double(Ybot - Ytop) / in.yres);
        if (longest < in.compensationDocMax) {
            const int32_t ex = int32_t(in.xres * in.compensation / c + 0.5);
            const int32_t ey = int32_t(in.yres * in.compensation / c + 0.5);
            out->begX -= ex;
            out->endX += ex;
            out->begY -= ey;
            out->endY += ey;
            // On a quarter turn the output width runs along the window's rows, so it grows by ey.
            const bool turned = quadrant == 90 || quadrant == 270;
            out->width += 2 * (turned ? ey : ex);
            out->height += 2 * (turned ? ex : ey);
        }
    } else if (in.doCrop) {
        // Crop only: the strip-frame box around the turned document.
        out->outAngle = 0;
        // The sign of the angle decides which corner is outermost. At 10 degrees, a document 1000
        // by 500 from the origin spans rows -173 to 492 and columns 0 to 1071.
        if (a > 0) {
            out->begY = int32_t(Xr * n + Ytop * c);
            out->endY = int32_t(Xl * n + Ybot * c);
            out->begX = int32_t(Xl * c - Ytop * n);
            out->endX = int32_t(Xr * c - Ybot * n);
        } else {
            out->begY = int32_t(Xl * n + Ytop * c);
            out->endY = int32_t(Xr * n + Ybot * c);
            out->begX = int32_t(Xl * c - Ybot * n);
            out->endX = int32_t(Xr * c - Ytop * n);
        }
        if (in.cropWithinImage) {
            out->begX = std::max(out->begX, 0);
            out->endX = std::min(out->endX, in.width);
            out->begY = std::max(out->begY, -in.topRows);
            out->endY = std::min(out->endY, in.height);
        }
        if (in.firstStrip && out->begY < 0)
            out->begY = 0;
        // Measured after the clamps, which may have cut the box below the minimum size.
        sizeFromWindow(quadrant, out);
        if (!sizeFits(in, out->width, out->height))
            wholeStrip(in, quadrant, out);
    } else if (in.doDeskew) {
        // Deskew only: the whole strip, turned.
        out->outAngle = a;
        // The strip's corners are rotated forward here, the opposite direction to the crop-only
        // box.
        if (a >= 0) {
            out->begY = 0;
            out->endY = int32_t(in.height * c - in.width * n);
            out->begX = int32_t(in.height * n);
            out->endX = int32_t(in.width * c);
        } else {
            out->begY = int32_t(-in.width * n);
            out->endY = int32_t(in.height * c);
            out->begX = 0;
            out->endX = int32_t(n * in.height + c * in.width);
        }
        sizeFromWindow(quadrant, out);
        // The fallback also resets outAngle to 0, so the strip is then not turned.
        if (!sizeFits(in, out->width, out->height))
            wholeStrip(in, quadrant, out);
    } else {
        wholeStrip(in, quadrant, out);
    }
    // Added after every clamp, so the window may reach outside the strip: begY 0 with my 30
    // becomes -30.
    out->begY -= my;
    out->endY += my;
    out->begX -= mx;
    out->endX += mx;
    out->width += 2 * mx;
    out->height += 2 * my;
    LVLOG(0x80000004, "Out: CropPosY_Beg=%d, CropPosY_End=%d, CropPosX_Beg=%d, CropPosX_End=%d\n", out->begY, out->endY,
          out->begX, out->endX);
    LVLOG(0x80000004, "Out: OutWidth=%d, OutHeight=%d\n", out->width, out->height);
    return result;
}

} // namespace lv::cdc
