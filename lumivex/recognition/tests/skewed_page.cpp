// A drawn page turned, shifted and given noise as a scanner returns it.
#include "skewed_page.h"

#include <cmath>
#include <random>

namespace recogtest {

std::vector<uint8_t> skewedGray(const std::vector<uint8_t> &src, int w, int h, double degrees, double sigma,
                                uint32_t seed, double dx, double dy)
{
    std::vector<uint8_t> out(src.size(), 255);
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = w / 2.0, cy = h / 2.0;
    // Deviates drawn once into a table and picked by a cheap generator: a
    // normal draw per pixel was most of the tests' time.
    std::mt19937 rng(seed);
    std::normal_distribution<double> normal(0.0, sigma);
    std::vector<double> noise(65536, 0.0);
    if (sigma > 0)
        for (double &n : noise)
            n = normal(rng);
    uint32_t state = seed | 1u;
    const uint8_t *in = src.data();
    uint8_t *px = out.data();
    for (int y = 0; y < h; ++y) {
        // The source point that lands on (x, y), stepped along the row.
        const double v = y - cy - dy, u0 = -cx - dx;
        double sx = c * u0 + s * v + cx, sy = -s * u0 + c * v + cy;
        for (int x = 0; x < w; ++x, sx += c, sy -= s) {
            double value = 255;
            const int x0 = int(std::floor(sx)), y0 = int(std::floor(sy));
            if (x0 >= 0 && y0 >= 0 && x0 + 1 < w && y0 + 1 < h) {
                const double fx = sx - x0, fy = sy - y0;
                const uint8_t *p = in + size_t(y0) * size_t(w) + size_t(x0);
                value = (1 - fy) * ((1 - fx) * p[0] + fx * p[1]) + fy * ((1 - fx) * p[w] + fx * p[w + 1]);
            }
            state ^= state << 13;
            state ^= state >> 17;
            state ^= state << 5;
            value += noise[state & 0xFFFF];
            px[size_t(y) * size_t(w) + size_t(x)] = uint8_t(value < 0 ? 0 : value > 255 ? 255 : value);
        }
    }
    return out;
}

} // namespace recogtest
