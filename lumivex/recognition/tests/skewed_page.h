/*
 * skewed_page.h - a drawn page as a scanner gives it back: turned by a few
 * degrees about its centre (bilinear), with Gaussian noise, on white.
 */
#ifndef RECOGNITION_TESTS_SKEWED_PAGE_H
#define RECOGNITION_TESTS_SKEWED_PAGE_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace recogtest {

/* An 8-bit gray page of w x h (rows of w bytes) turned by `degrees`,
 * shifted by (dx, dy) pixels, with noise of deviation `sigma`. */
inline std::vector<uint8_t> skewedGray(const std::vector<uint8_t> &src, int w, int h, double degrees, double sigma,
                                       uint32_t seed, double dx = 0, double dy = 0)
{
    std::vector<uint8_t> out(src.size(), 255);
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = w / 2.0, cy = h / 2.0;
    std::mt19937 rng(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // The source point that lands here.
            const double u = x - cx - dx, v = y - cy - dy;
            const double sx = c * u + s * v + cx, sy = -s * u + c * v + cy;
            double value = 255;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
                const double fx = sx - x0, fy = sy - y0;
                auto at = [&](int xx, int yy) { return double(src[size_t(yy) * size_t(w) + size_t(xx)]); };
                value = (1 - fy) * ((1 - fx) * at(x0, y0) + fx * at(x0 + 1, y0)) +
                        fy * ((1 - fx) * at(x0, y0 + 1) + fx * at(x0 + 1, y0 + 1));
            }
            if (sigma > 0)
                value += noise(rng);
            out[size_t(y) * size_t(w) + size_t(x)] = uint8_t(std::clamp(value, 0.0, 255.0));
        }
    return out;
}

} // namespace recogtest

#endif /* RECOGNITION_TESTS_SKEWED_PAGE_H */
