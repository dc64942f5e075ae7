// The acceptance set of the multi-document crop at full size: A4 pages at
// 300 dpi, gray and colour, 1 to 6 documents (cards, receipts, photos) at
// -45 to 45 degrees, apart, some touching the scan edge; through
// DeskewCrop and GetMultipleImage on a dark lid, and through
// DeskewCrop_FB_NoUpperCover with a lamp-off twin of a bright, uneven
// open-lid scan; and the angle-only detection on the lightest lid it takes.
// Per output: the count, the size and angle against the drawn document,
// and the residual skew that OpenCV's minAreaRect measures on the output
// (one python run per page set). The outputs of each set are hashed, in
// order.
#include "multidoc_acceptance.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "skew_oracle.h"

namespace {

constexpr int kDpi = 300;
constexpr double kPageW = 210, kPageH = 297; // mm

double px(double mm) { return kDpi * mm / 25.4; }

struct Doc {
    double cx, cy, w, h, deg; // mm, degrees clockwise on screen
};

struct Page {
    int w = int(px(kPageW)), h = int(px(kPageH)), channels = 1;
    std::vector<uint8_t> pixels;
    std::vector<Doc> docs;
};

void fillRect(Page &p, const Doc &d, double inset, uint8_t v)
{
    const double a = d.deg * M_PI / 180, ca = std::cos(a), sa = std::sin(a);
    const double cx = px(d.cx), cy = px(d.cy), rw = px(d.w - inset), rh = px(d.h - inset);
    const double r = std::hypot(rw, rh) / 2 + 2;
    for (int y = std::max(0, int(cy - r)); y < std::min(p.h, int(cy + r) + 1); ++y)
        for (int x = std::max(0, int(cx - r)); x < std::min(p.w, int(cx + r) + 1); ++x) {
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            if (std::fabs(dx * ca + dy * sa) <= rw / 2 && std::fabs(-dx * sa + dy * ca) <= rh / 2)
                for (int c = 0; c < p.channels; ++c)
                    p.pixels[(size_t(y) * size_t(p.w) + size_t(x)) * size_t(p.channels) + size_t(c)] = v;
        }
}

// Bright documents with a dark frame printed 4 mm inside their edge.
void draw(Page &p, uint8_t backing)
{
    p.pixels.assign(size_t(p.w) * size_t(p.h) * size_t(p.channels), backing);
    for (const Doc &d : p.docs) {
        fillRect(p, d, 0, 220);
        fillRect(p, d, 8, 40);
        fillRect(p, d, 12, 220);
    }
}

// Half the width and height of a document's upright box, mm.
void extents(double w, double h, double deg, double *hx, double *hy)
{
    const double a = std::fabs(deg) * M_PI / 180;
    *hx = (w * std::cos(a) + h * std::sin(a)) / 2;
    *hy = (w * std::sin(a) + h * std::cos(a)) / 2;
}

// n documents in a grid of cells, each turned at random within +-45
// degrees where it fits its cell with 14 mm to spare; touching puts the
// first one against the left page edge.
std::vector<Doc> layout(int n, bool touching, std::mt19937 &rng)
{
    static const double kinds[4][2] = {{85.6, 54}, {58, 140}, {89, 64}, {60, 40}};
    const int cols = n == 1 ? 1 : 2, rows = (n + cols - 1) / cols;
    const double cw = kPageW / cols, ch = kPageH / rows;
    std::uniform_real_distribution<double> angle(-45, 45), unit(0, 1);
    std::vector<Doc> docs;
    for (int i = 0; i < n; ++i) {
        Doc d{};
        for (int attempt = 0; attempt < 200; ++attempt) {
            const double *k = kinds[rng() % 4];
            d.w = k[0], d.h = k[1], d.deg = angle(rng);
            double hx, hy;
            extents(d.w, d.h, d.deg, &hx, &hy);
            if (2 * hx <= cw - 14 && 2 * hy <= ch - 14)
                break;
            d.w = 60, d.h = 40, d.deg = std::clamp(d.deg, -20.0, 20.0);
        }
        double hx, hy;
        extents(d.w, d.h, d.deg, &hx, &hy);
        const double slackX = cw - 14 - 2 * hx, slackY = ch - 14 - 2 * hy;
        d.cx = cw * (i % cols) + 7 + hx + unit(rng) * std::max(0.0, slackX);
        d.cy = ch * (i / cols) + 7 + hy + unit(rng) * std::max(0.0, slackY);
        if (touching && i == 0)
            d.cx = hx;
        docs.push_back(d);
    }
    return docs;
}

NIDATA recordFor(const Page &p)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanMode = p.channels == 1 ? 2 : 4;
    ni.InImage.BitsPerPixel = uint8_t(8 * p.channels);
    ni.InImage.SamplePerPixel = uint8_t(p.channels);
    ni.InImage.Pixel = uint32_t(p.w);
    ni.InImage.Line = uint32_t(p.h);
    ni.InImage.BytesPerLine = uint32_t(p.w * p.channels);
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.OutImage.OutMode = ni.InImage.ScanMode;
    ni.OutImage.AutoCrop = 0x80;
    ni.OutImage.Rotate = 1;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

struct Output {
    mcdtest::Cutout cut;
    float angle = 0;
};

// Every document of the page through one of the two entries; the results,
// the angles and the cut-outs go into `hash`.
std::vector<Output> cropAll(Page &p, bool coverOpen, bench::OutputHash &hash)
{
    NIDATA ni = recordFor(p);
    std::vector<uint8_t> off;
    if (coverOpen) {
        // Lamp on: the open lid's ambient light around the documents; lamp
        // off: that light a little weaker, the documents dark.
        off.assign(size_t(p.w) * size_t(p.h), 0);
        for (int y = 0; y < p.h; ++y)
            for (int x = 0; x < p.w; ++x) {
                const uint8_t ambient = uint8_t(150 + 60 * x / p.w + 20 * y / p.h);
                uint8_t *q = &p.pixels[(size_t(y) * size_t(p.w) + size_t(x)) * size_t(p.channels)];
                const bool document = q[0] != 0;
                if (!document)
                    std::fill(q, q + p.channels, ambient);
                off[size_t(y) * size_t(p.w) + size_t(x)] = document ? 12 : uint8_t(ambient - 4);
            }
    }
    std::vector<Output> outs;
    void *out = nullptr;
    long status = 0;
    DOCUMENTINFO info{};
    const long r = coverOpen
                       ? DeskewCrop_FB_NoUpperCover(p.pixels.data(), off.data(), &out, &ni, &info, nullptr, &status)
                       : DeskewCrop(p.pixels.data(), &out, &ni, &info, &status);
    hash.number(r).number(status);
    for (bool more = r == 0; more;) {
        Output o;
        o.cut.w = int(ni.OutImage.ImageWidth), o.cut.h = int(ni.OutImage.ImageHeight), o.cut.channels = p.channels;
        const auto *bytes = static_cast<const uint8_t *>(out);
        o.cut.px.assign(bytes, bytes + size_t(o.cut.w) * size_t(o.cut.h) * size_t(p.channels));
        o.angle = info.fSkewedAngle;
        hash.number(o.angle).image(o.cut.px.data(), size_t(o.cut.w), size_t(o.cut.h), 8 * p.channels,
                                   size_t(o.cut.w) * size_t(p.channels));
        outs.push_back(std::move(o));
        more = status > 0 && GetMultipleImage(nullptr, &out, &ni, &info, &status) == 0;
        hash.number(more).number(status);
    }
    FreeMemory(out);
    return outs;
}

struct Figures {
    int pages = 0, docs = 0, countExact = 0, sizeOk = 0, angleOk = 0, uprightOk = 0, outputs = 0;
    double worstSize = 0, worstAngle = 0, worstResidual = 0;
};

// Size error (fraction) and angle error (degrees) of an output against
// the document it matches best; a quarter turn at 45 degrees is the same.
void compare(const Output &o, const std::vector<Doc> &docs, double *size, double *angle)
{
    *size = 1e9, *angle = 1e9;
    for (const Doc &d : docs)
        for (int swap = 0; swap < 2; ++swap) {
            const double w = swap ? o.cut.h : o.cut.w, h = swap ? o.cut.w : o.cut.h;
            const double deg = swap ? o.angle + (o.angle < d.deg ? 90 : -90) : o.angle;
            const double s = std::max(std::fabs(w - px(d.w)) / px(d.w), std::fabs(h - px(d.h)) / px(d.h));
            const double a = std::fabs(deg - d.deg);
            if (s + a / 20 < *size + *angle / 20)
                *size = s, *angle = a;
        }
}

void tally(Figures &f, const Page &p, const std::vector<Output> &outs, std::vector<mcdtest::Cutout> &cuts)
{
    ++f.pages;
    f.docs += int(p.docs.size());
    f.countExact += outs.size() == p.docs.size();
    for (const Output &o : outs) {
        double s, a;
        compare(o, p.docs, &s, &a);
        ++f.outputs;
        f.sizeOk += s <= 0.01;
        f.angleOk += a < 0.2;
        f.worstSize = std::max(f.worstSize, s);
        f.worstAngle = std::max(f.worstAngle, a);
        cuts.push_back(o.cut);
    }
}

void print(const char *what, Figures &f, const std::vector<mcdtest::Cutout> &cuts)
{
    const std::vector<double> residual = mcdtest::residualSkews(cuts);
    int measured = 0;
    for (double r : residual)
        if (!std::isnan(r)) {
            ++measured;
            f.uprightOk += std::fabs(r) < 0.3;
            f.worstResidual = std::max(f.worstResidual, std::fabs(r));
        }
    std::printf("  %s: %d pages, %d documents, count exact on %d pages\n", what, f.pages, f.docs, f.countExact);
    std::printf("    of %d outputs: size within 1 %% %d (worst %.2f %%), angle within 0.2 degree %d (worst %.3f), "
                "residual skew below 0.3 degree %d of %d measured (worst %.3f)\n",
                f.outputs, f.sizeOk, 100 * f.worstSize, f.angleOk, f.worstAngle, f.uprightOk, measured,
                f.worstResidual);
}

// The lightest lid the detection takes (215), detect only: dark upright
// documents on it; each listed size against the drawn one.
void lightestLid(int pagesPerCount, std::mt19937 &rng, bench::Outputs &outputs)
{
    Figures f;
    bench::OutputHash hash;
    for (int n = 1; n <= 6; ++n)
        for (int k = 0; k < pagesPerCount; ++k) {
            Page p;
            p.docs = layout(n, k % 2 == 1, rng);
            for (Doc &d : p.docs)
                d.deg = 0;
            p.pixels.assign(size_t(p.w) * size_t(p.h), 215);
            for (const Doc &d : p.docs)
                fillRect(p, d, 0, 70);
            NIDATA ni = recordFor(p);
            ni.InImage.BackgroundColor = 215;
            AngleDetectEntry list[8]{};
            void *des = list;
            long capacity = 8, status = 0;
            const long r = DeskewCropOnlyDetectAngle(p.pixels.data(), &des, &ni, &capacity, &status);
            hash.number(r).number(status);
            for (long i = 0; r == 0 && i < std::min(status, 8L); ++i)
                hash.bytes(&list[i], sizeof list[i]);
            ++f.pages;
            f.docs += n;
            f.countExact += r == 0 && status == n;
            for (long i = 0; r == 0 && i < std::min(status, 8L); ++i) {
                double worst = 1e9;
                for (const Doc &d : p.docs)
                    worst = std::min(worst, std::max(std::fabs(double(list[i].width) - px(d.w)) / px(d.w),
                                                     std::fabs(double(list[i].height) - px(d.h)) / px(d.h)));
                ++f.outputs;
                f.sizeOk += worst <= 0.01;
                f.worstSize = std::max(f.worstSize, worst);
            }
        }
    std::printf("  DeskewCropOnlyDetectAngle, lid of 215, upright documents: %d pages, %d documents, count exact on "
                "%d pages\n    of %d entries: size within 1 %% %d (worst %.2f %%)\n",
                f.pages, f.docs, f.countExact, f.outputs, f.sizeOk, 100 * f.worstSize);
    outputs.add("acceptance, DeskewCropOnlyDetectAngle, " + std::to_string(pagesPerCount) + " pages per count", hash);
}

} // namespace

void runMultidocAcceptance(int pagesPerCount, bench::Outputs &outputs)
{
    std::mt19937 rng(20261215);
    std::printf("Acceptance set, A4 at 300 dpi (%d pages per document count 1..6, gray and colour)\n", pagesPerCount);
    for (bool coverOpen : {false, true}) {
        Figures f;
        bench::OutputHash hash;
        std::vector<mcdtest::Cutout> cuts;
        for (int n = 1; n <= 6; ++n)
            for (int k = 0; k < pagesPerCount; ++k)
                for (int channels : {1, 3}) {
                    Page p;
                    p.channels = channels;
                    p.docs = layout(n, k % 2 == 1, rng);
                    draw(p, coverOpen ? 0 : 10);
                    tally(f, p, cropAll(p, coverOpen, hash), cuts);
                }
        const char *what = coverOpen ? "DeskewCrop_FB_NoUpperCover, open lid less its lamp-off twin"
                                     : "DeskewCrop and GetMultipleImage, dark lid";
        print(what, f, cuts);
        outputs.add(std::string("acceptance, ") + what + ", " + std::to_string(pagesPerCount) + " pages per count",
                    hash);
    }
    lightestLid(pagesPerCount, rng, outputs);
}
