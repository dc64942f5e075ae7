// Drawn ID-card scans for the tests (see id_card_page.h).
#include "id_card_page.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "page_record.h"

namespace cardpage {

namespace {

// At 300 dpi the card is 942 x 567 pixels. drawScan takes both the expected bands and the pixels
// from these sizes, so the two agree.
constexpr double kLong = 3.14, kShort = 1.89; // inches
constexpr Rgb kFace{225, 235, 255}, kRed{205, 35, 45}, kGreen{60, 150, 70}, kInk{45, 45, 50};

} // namespace

std::vector<Block> frontLayout()
{
    std::vector<Block> b = {{0.34, 0.58, 0.18, 0.34, kRed},
                            {1.06, 1.40, 0.18, 0.34, kRed},
                            {0.05, 0.58, 0.30, 0.54, kRed},
                            {2.20, 3.06, 1.60, 1.86, kRed}};
    // Each line is 0.05 inch high at a pitch of 0.12, which leaves 0.07 inch of bare face between
    // lines.
    for (double v = 0.8; v < 1.4; v += 0.12) // lines of text
        b.push_back({0.7, 2.0, v, v + 0.05, kInk});
    return b;
}

std::vector<Block> rearLayout()
{
    std::vector<Block> b = {{0.26, 1.87, 1.55, 1.86, kGreen}, {2.06, 2.80, 1.74, 1.86, kGreen}};
    for (double v = 0.3; v < 1.2; v += 0.15)
        b.push_back({0.3, 2.8, v, v + 0.06, kInk});
    return b;
}

Scan drawScan(double w, double h, double cx, double cy, double degrees, const std::vector<Block> &print, bool card)
{
    const int dpi = 300;
    Scan s;
    s.width = int32_t(std::lround(w * dpi));
    s.height = int32_t(std::lround(h * dpi));
    s.px.assign(size_t(s.width) * size_t(s.height) * 3, 0);
    // The fixed seed gives the same scan for the same arguments on each call. One value is drawn
    // per pixel, backing included, so scans of one size share their noise whatever lies on them.
    std::mt19937 noise(7);
    std::uniform_int_distribution<int> jitter(-3, 3);
    const double a = degrees * 3.14159265358979 / 180, ca = std::cos(a), sa = std::sin(a);
    // Each side's band runs from the bounding box to the box through the
    // sides' midpoints mirrored across it.
    double box[2][4] = {{1e9, 1e9, -1e9, -1e9}, {1e9, 1e9, -1e9, -1e9}};
    const double corners[4][2] = {
        {kLong / 2, kShort / 2}, {-kLong / 2, kShort / 2}, {kLong / 2, -kShort / 2}, {-kLong / 2, -kShort / 2}};
    const double mids[4][2] = {{kLong / 2, 0}, {-kLong / 2, 0}, {0, kShort / 2}, {0, -kShort / 2}};
    for (int k = 0; k < 2; ++k)
        for (const auto &m : k == 0 ? corners : mids) {
            const double x = (cx + m[0] * ca - m[1] * sa) * dpi, y = (cy + m[0] * sa + m[1] * ca) * dpi;
            box[k][0] = std::min(box[k][0], x), box[k][2] = std::max(box[k][2], x);
            box[k][1] = std::min(box[k][1], y), box[k][3] = std::max(box[k][3], y);
        }
    for (int i = 0; i < 4; ++i) {
        s.outer[i] = box[0][i];
        // At 2 degrees the outermost right corner lies 1.602 inches from the centre and the side's
        // midpoint 1.569, so the inner edge is 2 * 1.569 - 1.602 = 1.536, the side's other corner.
        // Without a turn both edges coincide.
        s.inner[i] = 2 * box[1][i] - box[0][i];
    }
    for (int32_t y = 0; y < s.height; ++y)
        for (int32_t x = 0; x < s.width; ++x) {
            const double dx = (x + 0.5) / dpi - cx, dy = (y + 0.5) / dpi - cy;
            // The inverse turn takes the pixel's centre back to inches on the card, so each scan
            // pixel gets a colour and the turn leaves no holes.
            const double u = dx * ca + dy * sa + kLong / 2, v = -dx * sa + dy * ca + kShort / 2;
            Rgb c{30, 30, 30};
            if (card && u >= 0 && u < kLong && v >= 0 && v < kShort) {
                c = kFace;
                for (const Block &b : print)
                    if (u >= b.u0 && u < b.u1 && v >= b.v0 && v < b.v1)
                        c = b.colour;
            } else if (!card && u >= 0 && u < kLong && v >= 0 && v < kShort) {
                c = {245, 245, 245}; // a white slip with no print
            }
            uint8_t *p = &s.px[(size_t(y) * size_t(s.width) + size_t(x)) * 3];
            const int n = jitter(noise);
            p[0] = uint8_t(std::clamp(c.r + n, 0, 255));
            p[1] = uint8_t(std::clamp(c.g + n, 0, 255));
            // The face's blue is 255: a jitter of 3 makes 258, which would wrap to 2 without the
            // clamp.
            p[2] = uint8_t(std::clamp(c.b + n, 0, 255));
        }
    return s;
}

NIDATA cardRecord(const Scan &s)
{
    NIDATA ni = croptest::colourPageRecord(s.width, s.height, 300);
    // Must stay equal to the backing level that drawScan paints before the noise.
    ni.InImage.BackgroundColor = 30;
    ni.OutImage.EdgeCleanup = 0x04;
    return ni;
}

} // namespace cardpage
