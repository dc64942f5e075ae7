/*
 * camera_geometry.cpp - line fits, line angle, quadrilateral warp and
 * boundary followers of the camera page crop's toolbox.
 */
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "camera_geometry.h"
#include "work_block.h"

namespace {

// Clockwise from the upper left: up-left, up, up-right, right, down-right,
// down, down-left, left.
constexpr int kDx[8] = {-1, 0, 1, 1, 1, 0, -1, -1};
constexpr int kDy[8] = {-1, -1, -1, 0, 1, 1, 1, 0};

// The boundary walker of both tracers. It borrows image, labels and list; labels hold 255 for
// unlabelled, and list keeps the index of each pixel labelled in a trace so that unlabel can undo
// it.
struct Follower {
    const uint8_t *image;
    int32_t w, h;
    uint8_t *labels;
    int32_t *list;
    int32_t capacity;
    // Outside the image reads as background, so an object cut by the image edge still has a border
    // to follow.
    uint8_t value(int64_t x, int64_t y) const { return (x < 0 || y < 0 || x >= w || y >= h) ? 0 : image[y * w + x]; }
    // Which of the eight neighbours of (cx, cy) is (x, y); -1 for none.
    static int direction(int64_t cx, int64_t cy, int64_t x, int64_t y)
    {
        for (int d = 0; d < 8; ++d)
            if (cx + kDx[d] == x && cy + kDy[d] == y)
                return d;
        return -1;
    }
    // The first neighbour, clockwise from up, whose value rises over the
    // one before it; the pixel itself when none does.
    void startReference(int64_t x, int64_t y, int64_t &rx, int64_t &ry) const
    {
        rx = x;
        ry = y;
        // k = 8 wraps to up-left, so all eight pairs of neighbours are compared once. In a
        // two-level image the hit is an object pixel with background just before it in clockwise
        // order.
        for (int k = 1; k <= 8; ++k) {
            const int d = k % 8, before = (k + 7) % 8;
            if (value(x + kDx[d], y + kDy[d]) > value(x + kDx[before], y + kDy[before])) {
                rx = x + kDx[d];
                ry = y + kDy[d];
                return;
            }
        }
    }
    /* Follows the boundary from (sx, sy); labels new pixels `label`.
     * Returns closed (back at the start, or a lone pixel). */
    bool follow(int64_t sx, int64_t sy, uint8_t label, int32_t &count, int32_t &steps)
    {
        int64_t rx, ry;
        startReference(sx, sy, rx, ry);
        int64_t cx = sx, cy = sy;
        steps = 0;
        while (true) {
            const int from = direction(cx, cy, rx, ry);
            // The reference is the pixel itself only at the start, when no neighbour differs from
            // the next: all background is a closed single point, all object is an inner pixel and
            // fails.
            if (from < 0)
                return (cx == sx && cy == sy && rx == sx && ry == sy) ? loneClosed(sx, sy) : false;
            int next = -1;
            for (int k = 0; k < 8; ++k) {
                const int d = (from + k) % 8;
                if (value(cx + kDx[d], cy + kDy[d]) == 255) {
                    next = d;
                    break;
                }
            }
            if (next < 0)
                return steps == 0;
            const int64_t nx = cx + kDx[next], ny = cy + kDy[next];
            ++steps;
            // The trace ends the first time it steps back on the start pixel. That closing step is
            // counted: a 2 x 2 block gives 4 steps.
            if (nx == sx && ny == sy)
                return true;
            // Pixels labelled earlier are walked over without being entered again, so the list
            // holds each once. A full list ends the trace as not closed.
            if (labels[ny * w + nx] == 255) {
                if (count >= capacity)
                    return false;
                labels[ny * w + nx] = label;
                list[count++] = int32_t(ny * w + nx);
            }
            // The neighbour just before the chosen one is background and also touches the new
            // pixel, so it can serve as the next reference: after a step right it is the pixel
            // above the new one. rx and ry must be set before cx and cy move on.
            const int back = (next + 7) % 8;
            rx = cx + kDx[back];
            ry = cy + kDy[back];
            cx = nx;
            cy = ny;
        }
    }
    bool loneClosed(int64_t x, int64_t y) const
    {
        for (int d = 0; d < 8; ++d)
            if (value(x + kDx[d], y + kDy[d]) == 255)
                return false;
        return true;
    }
    void unlabel(int32_t count)
    {
        for (int32_t k = 0; k < count; ++k)
            labels[list[k]] = 255;
    }
};

} // namespace

int CDFCFitLine(const int32_t *x, const int32_t *y, int32_t count, double *La, double *Lb, double *Lc, int mode,
                int64_t *quality)
{
    if (count <= 1 || mode < 1 || mode > 3)
        return -1;
    double Sx = 0, Sy = 0, Sxy = 0, Sxx = 0, Syy = 0;
    bool xEqual = true, yEqual = true;
    for (int32_t k = 0; k < count; ++k) {
        Sx += x[k];
        Sy += y[k];
        Sxy += double(x[k]) * y[k];
        Sxx += double(x[k]) * x[k];
        Syy += double(y[k]) * y[k];
        xEqual = xEqual && x[k] == x[0];
        yEqual = yEqual && y[k] == y[0];
    }
    const double n = count;
    // If all x are equal m is 0 and these defaults stand: the exact vertical line x = x[0] with no
    // error.
    double a1 = 1, b1 = 0, c1 = -x[0], e1 = 0; // y on x
    const double m = n * Sxx - Sx * Sx;
    if (m != 0) {
        // (0,1), (1,3), (2,5) give m = 6, a1 = -2 and c1 = -1, that is y = 2x + 1. e1 is the mean
        // squared vertical distance, here 0.
        a1 = -(n * Sxy - Sx * Sy) / m;
        b1 = 1;
        c1 = -(Sy * Sxx - Sxy * Sx) / m;
        e1 = (Syy + a1 * (2 * Sxy + a1 * Sxx) + c1 * (n * c1 + 2 * Sy + 2 * a1 * Sx)) / n;
    }
    // The mirror case: with all y equal the horizontal line y = y[0] stands, and e2 measures
    // horizontal distances.
    double a2 = 0, b2 = 1, c2 = -y[0], e2 = 0; // x on y
    const double m2 = n * Syy - Sy * Sy;
    if (m2 != 0) {
        a2 = 1;
        b2 = -(n * Sxy - Sx * Sy) / m2;
        c2 = -(Sx * Syy - Sxy * Sy) / m2;
        e2 = (Sxx + b2 * (2 * Sxy + b2 * Syy) + c2 * (n * c2 + 2 * Sx + 2 * b2 * Sy)) / n;
    }
    bool yOnX = mode == 2;
    if (mode == 3) {
        if (xEqual && yEqual)
            return -1;
        // A column or a row of points takes its exact default line; otherwise the smaller mean
        // error decides, and on a tie y on x.
        yOnX = xEqual || (!yEqual && e1 <= e2);
    }
    const double e = yOnX ? e1 : e2;
    if (La)
        *La = yOnX ? a1 : a2;
    if (Lb)
        *Lb = yOnX ? b1 : b2;
    if (Lc)
        *Lc = yOnX ? c1 : c2;
    // Five points off for each unit of error: 3.5 gives 82, and 20 or more gives 0. fabs is needed
    // as rounding can leave e slightly below zero.
    if (quality)
        *quality = std::fabs(e) >= 20 ? 0 : e == 0 ? 100 : int64_t(100 - 5 * std::fabs(e));
    return 0;
}

int CDFCFitLineBytes(const int8_t *x, const int8_t *y, int32_t stride, int32_t count, double *slope, double *intercept)
{
    int64_t Sx = 0, Sxx = 0, Sy = 0, Sxy = 0;
    for (int32_t k = 0; k < count; ++k) {
        const int64_t a = x[int64_t(k) * stride], b = y[int64_t(k) * stride];
        Sx += a;
        Sxx += a * a;
        Sy += b;
        Sxy += a * b;
    }
    const int64_t n = count;
    // Without spread in x there is no slope to compute: 1000 stands for a steep line, and the
    // return of 90 marks the case.
    if (count <= 0 || n * Sxx == Sx * Sx) {
        *slope = 1000.0;
        *intercept = 0;
        return 90;
    }
    *slope = double(n * Sxy - Sx * Sy) / double(n * Sxx - Sx * Sx);
    *intercept = (double(Sy) - double(Sx) * *slope) / double(n);
    return 0;
}

// The factor turns radians into degrees. La = -1, Lb = 1 gives 45; Lb = 0 is the upright line and
// gives 90 without a division.
int CDFCLineAngle(double *angle, double La, double Lb)
{
    if (angle == nullptr)
        return -4003;
    *angle = Lb != 0 ? std::atan(-La / Lb) * 57.29577951308232 : 90;
    return 0;
}

long CDFCWarpQuad(const uint8_t *src, int32_t width, int32_t height, const CDFCQuad &quad, uint8_t **des,
                  int32_t *outWidth, int32_t *outHeight, const NIDATA *ni)
{
    const int32_t W = CDFC_WARP_WIDTH, H = CDFC_WARP_HEIGHT;
    const int bits = ni->InImage.BitsPerPixel;
    if (bits != 8 && bits != 24)
        return -4002;
    // Every position must have a pixel to its right and below it.
    for (int k = 0; k < 4; ++k)
        if (quad.x[k] < 0 || quad.x[k] > width - 2 || quad.y[k] < 0 || quad.y[k] > height - 2)
            return -4002;
    *outWidth = W;
    *outHeight = H;
    if (*des == nullptr) {
        lvgeo::WorkBlock<uint8_t> out(uint64_t(W) * H * 3, true);
        if (!out)
            return -4001;
        *des = out.release();
    }
    if (bits == 8)
        return 0;
    const double x0 = quad.x[0], y0 = quad.y[0];
    // The twist term makes the mapping meet the fourth corner: at j = W and i = H the four parts
    // add up to quad.x[3]. For a parallelogram it is 0.
    const double kx = (quad.x[3] - (quad.x[1] - x0) - (quad.x[2] - x0) - x0) / (double(W) * H);
    const double ky = (quad.y[3] - (quad.y[1] - y0) - (quad.y[2] - y0) - y0) / (double(W) * H);
    for (int32_t i = 0; i < H; ++i) {
        for (int32_t j = 0; j < W; ++j) {
            double X = x0 + j * (quad.x[1] - x0) / W + i * (quad.x[2] - x0) / H + double(j) * i * kx;
            double Y = y0 + j * (quad.y[1] - y0) / W + i * (quad.y[2] - y0) / H + double(j) * i * ky;
            // Inside the corners' hull the position stays in the source;
            // rounding is kept there too.
            X = std::fmin(std::fmax(X, 0.0), width - 2.0);
            Y = std::fmin(std::fmax(Y, 0.0), height - 2.0);
            const int64_t ix = int64_t(X), iy = int64_t(Y);
            const double fx = X - double(ix), fy = Y - double(iy);
            const uint8_t *p = src + (iy * width + ix) * 3;
            uint8_t *o = *des + (int64_t(i) * W + j) * 3;
            for (int c = 0; c < 3; ++c) {
                const double v = p[c] * (1 - fx) * (1 - fy) + p[3 + c] * fx * (1 - fy) +
                                 p[width * 3 + c] * (1 - fx) * fy + p[width * 3 + 3 + c] * fx * fy;
                o[c] = uint8_t(v);
            }
        }
    }
    return 0;
}

long CDFCTraceContour(const uint8_t *image, int32_t width, int32_t height, int32_t startX, int32_t startY,
                      uint8_t *labels, int32_t *counter, int32_t *points)
{
    std::memset(labels, 255, size_t(width) * height);
    // Bounds the memory of a trace: 100 x 50 pixels allow 1800 entries, and a boundary with more
    // pixels counts as not closed.
    const int32_t capacity = 12 * (width + height);
    lvgeo::WorkBlock<int32_t> list(uint64_t(capacity), true);
    if (!list)
        return -4001;
    Follower f{image, width, height, labels, list.get(), capacity};
    // The start pixel is labelled and listed before the walk, as follow adds only the pixels it
    // steps to and unlabel must clear this one too.
    labels[int64_t(startY) * width + startX] = 1;
    int32_t count = 0, steps = 0;
    list[count++] = startY * width + startX;
    if (f.follow(startX, startY, 1, count, steps))
        ++*counter;
    else
        f.unlabel(count);
    *points = steps == 0 ? 1 : steps;
    return 0;
}

long CDFCTraceContours(const uint8_t *image, int32_t width, int32_t height, int32_t startX, int32_t startY,
                       uint8_t *labels, int32_t *counter, int32_t *points)
{
    std::memset(labels, 255, size_t(width) * height);
    const int32_t capacity = 12 * (width + height);
    lvgeo::WorkBlock<int32_t> list(uint64_t(capacity), true);
    if (!list)
        return -4001;
    Follower f{image, width, height, labels, list.get(), capacity};
    int32_t label = 1;
    *points = 0;
    if (width <= 4)
        return 0;
    // The limits keep the block test below inside the image: it reads three columns to the right
    // and two rows down.
    for (int32_t y = 0; y + 2 < height; ++y) {
        for (int32_t x = 1; x + 3 < width; ++x) {
            const int64_t p = int64_t(y) * width + x;
            // A seed is an unlabelled object pixel with background on its left. With a counter
            // that starts at 0, the limit of 253 keeps the highest label at 254, clear of the 255
            // for unlabelled.
            if (image[p] != 255 || image[p - 1] != 0 || labels[p] != 255 || *counter > 253)
                continue;
            // Nine object pixels right of the seed are asked for, so thin strokes and specks start
            // no trace.
            bool block = true;
            for (int dy = 0; dy < 3 && block; ++dy)
                for (int dx = 1; dx <= 3 && block; ++dx)
                    block = image[p + int64_t(dy) * width + dx] == 255;
            if (!block)
                continue;
            // Every trace starts at the given start pixel, under the seed's label.
            labels[int64_t(startY) * width + startX] = uint8_t(label);
            int32_t count = 0, steps = 0;
            list[count++] = startY * width + startX;
            if (f.follow(startX, startY, uint8_t(label), count, steps)) {
                ++*counter;
                ++label;
            } else {
                f.unlabel(count);
            }
            *points = steps;
        }
    }
    return 0;
}
