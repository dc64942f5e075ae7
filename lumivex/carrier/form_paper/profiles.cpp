// The form-paper image measurements: background, content, holes and edges.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "carrier/form_paper/profiles.h"
#include "cropdeskew/carrier_seam.h"
#include "frame/logger.h"

namespace lv::cfp {

namespace {

constexpr uint32_t kLogError = 1;
constexpr uint32_t kLogStep = 4;

int32_t wrong()
{
    LVLOG(kLogError, "Error!! Wrong parameters.\n");
    return -2;
}

// Samples of a region: a pixel's value is its sample or its luminance.
struct Pixels {
    const Region &r;
    int order[4] = {0, 0, 0, 0};
    bool colour = false;

    explicit Pixels(const Region &region) : r(region) {}
    // False for a sample count or order the lookup refuses.
    bool init()
    {
        colour = r.channels != 1;
        return cdcGetRGBChannelSequence(r.channels, unsigned(r.colorSeq), order) == 1;
    }
    const uint8_t *at(int64_t y, int64_t x) const { return r.data + y * r.stride + x * r.channels; }
    int value(const uint8_t *p) const
    {
        if (!colour)
            return p[0];
        return (77 * p[order[0]] + 150 * p[order[1]] + 29 * p[order[2]] + 128) >> 8;
    }
    int value(int64_t y, int64_t x) const { return value(at(y, x)); }
    int sample(const uint8_t *p, int c) const { return p[order[c]]; }
};

// The rows of a region as values (samples, or luminance of colour, each
// pixel converted once), hd columns beyond each end included. Colour rows
// live in a ring of 2 vd + 1 rows: row(y) is valid until a row more than
// 2 vd below y is asked for.
class LumRows {
public:
    LumRows(const Pixels &px, int32_t hd, int32_t vd)
        : px_(px), hd_(hd), width_(int64_t(px.r.width) + 2 * hd), slots_(2 * int64_t(vd) + 1)
    {
        if (px_.colour)
            ring_.resize(size_t(width_ * slots_));
        span_ = 1 + std::max({px.order[0], px.order[1], px.order[2]});
    }
    const uint8_t *row(int32_t y)
    {
        if (!px_.colour)
            return px_.r.data + int64_t(y) * px_.r.stride;
        for (; next_ <= y; ++next_) {
            const uint8_t *s = px_.at(next_, -hd_);
            uint8_t *d = slot(next_) - hd_;
            if (px_.r.channels == 4)
                luminance<4, 4>(s, d);
            else if (span_ == 4)
                luminance<3, 4>(s, d);
            else
                luminance<3, 3>(s, d);
        }
        return slot(y);
    }

private:
    // Pixels::value over a row, with the sample count fixed so that the
    // loop carries no branch per pixel; the weights follow the sample
    // order (the same sums in another order: the same values). Span is
    // how many samples from a pixel's first the order reaches (an order
    // of four samples on three reaches into the next pixel, as value()
    // does). The weights add up to 256, so the sum with its rounding
    // stays below 65536 and fits 16-bit lanes. Bounds in locals: the
    // stores could otherwise alias them, and the loop would stay scalar.
    template <int Ch, int Span>
    void luminance(const uint8_t *s, uint8_t *d) const
    {
        uint16_t w[4] = {0, 0, 0, 0};
        w[px_.order[0]] = 77;
        w[px_.order[1]] = 150;
        w[px_.order[2]] = 29;
        const uint16_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
        const int64_t n = width_;
        for (int64_t x = 0; x < n; ++x) {
            const uint8_t *p = s + x * Ch;
            const auto sum = uint16_t(w0 * p[0] + w1 * p[1] + w2 * p[2] + (Span == 4 ? w3 * p[Span - 1] : 0) + 128);
            d[x] = uint8_t(sum >> 8);
        }
    }
    uint8_t *slot(int32_t y) { return ring_.data() + (y % slots_) * width_ + hd_; }
    const Pixels &px_;
    int32_t hd_;
    int64_t width_, slots_;
    int span_ = 3;
    std::vector<uint8_t> ring_;
    int32_t next_ = 0;
};

bool badRegion(const Region &r)
{
    return r.depth != 8 || r.data == nullptr || (r.channels != 1 && r.channels != 3 && r.channels != 4) ||
           r.width < 1 || r.rows < 1 || r.stride < int64_t(r.channels) * r.width;
}

bool differs(int a, int b, int t) { return std::abs(a - b) >= t; }

} // namespace

int32_t cfpDetectBackground(const Region &r, int32_t tolerance, int32_t rowDistance, int32_t minCount, int32_t minRows,
                            BackgroundFound *out)
{
    LVLOG(kLogStep, "In\n");
    Pixels px(r);
    if (badRegion(r) || out == nullptr || !px.init())
        return wrong();
    out->found = 0;
    int32_t passed = 0;
    for (int32_t y = 0; y < r.rows; ++y) {
        int32_t jumps = 0;
        int64_t sum = 0;
        for (int32_t x = 0; x < r.width; ++x) {
            const uint8_t *p = px.at(y, x), *q = px.at(y + rowDistance, x);
            bool off;
            if (px.colour) {
                off = false;
                for (int c = 0; c < 3; ++c)
                    off = off || differs(px.sample(p, c), px.sample(q, c), tolerance + 8);
            } else {
                off = differs(p[0], q[0], tolerance + 8);
            }
            jumps += off ? 1 : 0;
            sum += px.value(p);
        }
        if (jumps >= minCount)
            break;
        const int mean = int((sum + r.width / 2) / r.width);
        int32_t away = 0;
        for (int32_t x = 0; x < r.width; ++x)
            away += differs(px.value(y, x), mean, tolerance) ? 1 : 0;
        if (away >= minCount)
            break;
        ++passed;
    }
    const int32_t used = passed > rowDistance ? passed - rowDistance : 0;
    if (used < minRows) {
        LVLOG(kLogError, "No background.\n");
        LVLOG(kLogStep, "MSGOut: %d\n", 1);
        return 1;
    }
    int64_t sum = 0;
    for (int32_t y = 0; y < used; ++y)
        for (int32_t x = 0; x < r.width; ++x)
            sum += px.value(y, x);
    const int64_t n = int64_t(used) * r.width;
    const int lum = int((sum + n / 2) / n);
    int far = 0;
    for (int32_t y = 0; y < used; ++y)
        for (int32_t x = 0; x < r.width; ++x)
            far = std::max(far, std::abs(px.value(y, x) - lum));
    out->found = 1;
    out->lum = lum;
    out->tolerance = std::max(16, far + 8);
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

int32_t cfpPositionHistogram(const ContentRule &rule, const Region &r, int32_t *colProfile, int32_t *rowProfile)
{
    LVLOG(kLogStep, "In\n");
    Pixels px(r);
    if (badRegion(r) || (colProfile == nullptr && rowProfile == nullptr) || !px.init())
        return wrong();
    int lum = 0, tol = 64;
    if (rule.known != 0) {
        if (rule.lum < 0 || rule.lum > 255 || rule.tolerance < 0 || rule.tolerance > 255)
            return wrong();
        lum = rule.lum;
        tol = rule.tolerance;
    }
    const int32_t hd = std::max(rule.hDistance, 0), vd = std::max(rule.vDistance, 0);
    // Colour is turned into luminance once per pixel, row by row: only the
    // rows vd above and below a row are kept, not a plane of the region.
    LumRows lumRows(px, hd, vd);
    // Sums of 0/1 rather than branches: the loops run over whole pages.
    const int anyH = hd < 1 ? 1 : 0, anyV = vd < 1 ? 1 : 0;
    const int32_t W = r.width;
    for (int32_t y = 0; y < r.rows; ++y) {
        const int32_t above = y < vd ? y : y - vd, below = y + vd >= r.rows ? y : y + vd;
        const uint8_t *down = lumRows.row(below), *row = lumRows.row(y), *up = lumRows.row(above);
        if (colProfile != nullptr)
            for (int32_t x = 0; x < W; ++x) {
                const int v = row[x];
                colProfile[x] += int(differs(v, lum, tol)) &
                                 (anyH | int(differs(v, row[x - hd], tol)) | int(differs(v, row[x + hd], tol)));
            }
        if (rowProfile != nullptr) {
            int32_t count = 0;
            for (int32_t x = 0; x < W; ++x) {
                const int v = row[x];
                count +=
                    int(differs(v, lum, tol)) & (anyV | int(differs(v, up[x], tol)) | int(differs(v, down[x], tol)));
            }
            rowProfile[y] += count;
        }
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

int32_t cfpHolesHistogram(const HoleRule &rule, const Region &r, int32_t *rowProfile)
{
    LVLOG(kLogStep, "In\n");
    Pixels px(r);
    if (badRegion(r) || rowProfile == nullptr || (rule.direction != 1 && rule.direction != -1) || !px.init())
        return wrong();
    const int32_t reach = rule.reach > 0 ? rule.reach : r.width;
    for (int32_t y = 0; y < r.rows; ++y) {
        const auto pixel = [&](int32_t k) { return px.at(y, int64_t(k) * rule.direction); };
        // The local background: the backing walked from the strip's start.
        int32_t j = 0;
        int64_t sums[4] = {0, 0, 0, 0};
        while (j < r.width && !differs(px.value(pixel(j)), rule.bgLum, rule.bgTolerance)) {
            const uint8_t *p = pixel(j);
            sums[3] += px.value(p);
            for (int c = 0; c < 3 && px.colour; ++c)
                sums[c] += px.sample(p, c);
            ++j;
        }
        int level[4];
        for (int c = 0; c < 4; ++c)
            level[c] = j > 0 ? int((sums[c] + j / 2) / j) : rule.bgLum;
        const int32_t offset = j == r.width ? 0 : j;
        int32_t best = 0, run = 0;
        const auto closeRun = [&] {
            if (run >= rule.shortestRun && run < rule.longestRun && run > best)
                best = run;
            run = 0;
        };
        const int32_t end = std::min(rule.scanEnd + offset, reach);
        for (int32_t k = rule.scanStart + offset; k < end; ++k) {
            const uint8_t *p = pixel(k);
            const int v = px.value(p);
            bool hole = !differs(v, rule.holeLum, rule.holeTolerance);
            if (hole && px.colour) {
                for (int c = 0; c < 3; ++c)
                    hole = hole && !differs(px.sample(p, c), level[c], rule.localTolerance);
            } else if (hole) {
                hole = !differs(v, level[3], rule.localTolerance);
            }
            if (hole)
                ++run;
            else
                closeRun();
        }
        closeRun();
        if (best > 0)
            rowProfile[y] += best;
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

int32_t cfpEdgeHistogram(const EdgeRule &rule, const Region &r, int32_t *rowProfile)
{
    LVLOG(kLogStep, "In\n");
    Pixels px(r);
    if (badRegion(r) || rowProfile == nullptr || r.rows < rule.vDistance || !px.init())
        return wrong();
    const int32_t W = r.width;
    for (int32_t y = 0; y < r.rows; ++y) {
        const int32_t below = std::min(y + rule.vDistance, r.rows - 1);
        int32_t left = -1, right = -1;
        for (int32_t x = 0; x < W && left < 0; ++x)
            if (differs(px.value(y, x), rule.bgLum, rule.bgTolerance))
                left = x;
        for (int32_t x = W - 1; x >= 0 && right < 0; --x)
            if (differs(px.value(y, x), rule.bgLum, rule.bgTolerance))
                right = x;
        const int32_t from = left < 0 ? 0 : std::max(0, left + rule.edgeMargin);
        const int32_t to = right < 0 ? W : std::min(W, right - rule.edgeMargin);
        int32_t count = 0;
        for (int32_t x = from; x < to; ++x) {
            const int32_t nx = x >= W - rule.hDistance ? W - 1 : x + rule.hDistance;
            const uint8_t *p = px.at(y, x), *n = px.at(y, nx), *b = px.at(below, x);
            bool edge = differs(px.value(p), px.value(n), rule.lumThreshold) ||
                        differs(px.value(p), px.value(b), rule.lumThreshold);
            for (int c = 0; c < 3 && px.colour && !edge; ++c)
                edge = differs(px.sample(p, c), px.sample(n, c), rule.sampleThreshold) ||
                       differs(px.sample(p, c), px.sample(b, c), rule.sampleThreshold);
            count += edge ? 1 : 0;
        }
        rowProfile[y] += count;
    }
    LVLOG(kLogStep, "MSGOut: %d\n", 1);
    return 1;
}

} // namespace lv::cfp
