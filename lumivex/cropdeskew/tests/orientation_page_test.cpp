// Automatic orientation in the strip-wise crop, through libLumivex as a
// client loads it (initialised, so its orientation entry is set): a letter
// page of drawn digits and letters, fed upside down, comes out upright
// with Rotate 2 (deskew and orientation) and with Rotate 6 (orientation
// without deskew), from DeskewCrop and from DeskewCropCont with
// GetDeskewCropContImage. The page is larger than four inches, so
// DeskewCrop's turn of small cards plays no part.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "drawn_pages.h"
#include "lumivex/lumivex.h"
#include "page_library.h"

namespace {

using croptest::pageLibrary;

constexpr int kDpi = 150;

struct Gray {
    std::vector<uint8_t> pixels;
    int width = 0, height = 0;
};

// A letter page (8.5 x 11 inches) of lines of drawn characters over its
// upper two thirds and paper below, skewed by `angle` degrees on a dark backing with 0.3
// inch around it, at 150 dpi.
Gray scanOf(double angle)
{
    Gray doc;
    doc.width = int(8.5 * kDpi);
    doc.height = 11 * kDpi;
    doc.pixels.assign(size_t(doc.width) * size_t(doc.height), 240);
    int k = 0;
    for (int top = 90; top + 30 < doc.height * 2 / 3; top += 48)
        for (int left = 90; left + 20 < doc.width - 90; left += 34)
            orienttest::drawOutline(doc.pixels, doc.width, orienttest::kOutlines[k++ % 4], left, top, 20, 30);
    const int margin = int(0.3 * kDpi);
    const double t = angle * M_PI / 180, c = std::cos(t), s = std::sin(t);
    Gray scan;
    scan.width = int(doc.width * c + doc.height * s) + 2 * margin;
    scan.height = int(doc.height * c + doc.width * s) + 2 * margin;
    scan.pixels.assign(size_t(scan.width) * size_t(scan.height), 30);
    const double cx = scan.width / 2.0, cy = scan.height / 2.0;
    for (int y = 0; y < scan.height; ++y)
        for (int x = 0; x < scan.width; ++x) {
            // The document pixel under this scan pixel (nearest).
            const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
            const int u = int(std::floor(dx * c + dy * s + doc.width / 2.0));
            const int v = int(std::floor(-dx * s + dy * c + doc.height / 2.0));
            if (u >= 0 && u < doc.width && v >= 0 && v < doc.height)
                scan.pixels[size_t(y) * size_t(scan.width) + size_t(x)] =
                    doc.pixels[size_t(v) * size_t(doc.width) + size_t(u)];
        }
    return scan;
}

Gray halfTurned(const Gray &g)
{
    Gray t = g;
    std::reverse(t.pixels.begin(), t.pixels.end());
    return t;
}

NIDATA recordFor(const Gray &g, uint8_t rotate, uint8_t autoCrop)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    ni.InImage.ScanType = 1;
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.SamplePerPixel = 1;
    ni.InImage.Pixel = uint32_t(g.width);
    ni.InImage.Line = uint32_t(g.height);
    ni.InImage.BytesPerLine = uint32_t(g.width);
    ni.InImage.XRes = ni.InImage.YRes = kDpi;
    ni.InImage.CurPages = 1;
    ni.OutImage.OutMode = 2;
    ni.OutImage.AutoCrop = autoCrop;
    ni.OutImage.Rotate = rotate;
    ni.OutImage.Gray.BackgroundColor = 255;
    return ni;
}

enum class Entry {
    WholePage,
    Strips
};

// The cropped page, empty when a call failed. AutoCrop 0x11 crops with the
// plain engine, 0x01 with the carrier-sheet engine.
Gray crop(const Gray &scan, uint8_t rotate, uint8_t autoCrop, Entry entry)
{
    NIDATA ni = recordFor(scan, rotate, autoCrop);
    auto *src = const_cast<uint8_t *>(scan.pixels.data());
    void *des = nullptr;
    long status = 1, r = 0;
    if (entry == Entry::WholePage) {
        r = pageLibrary().deskewCrop(src, &des, &ni, nullptr, &status);
    } else {
        long request = -1;
        long reset = 0;
        pageLibrary().cont(nullptr, nullptr, &ni, nullptr, &status, &reset); // a new job
        r = pageLibrary().cont(src, nullptr, &ni, nullptr, &status, &request);
        if (r == 0)
            r = pageLibrary().get(src, &des, &ni, nullptr, &status, 0);
    }
    Gray out;
    if (r != 0 || status != 0 || des == nullptr) {
        ADD_FAILURE() << "result " << r << ", status " << status;
        pageLibrary().freeMemory(des);
        return out;
    }
    out.width = int(ni.OutImage.ImageWidth);
    out.height = int(ni.OutImage.ImageHeight);
    const auto *p = static_cast<const uint8_t *>(des);
    out.pixels.assign(p, p + size_t(out.width) * size_t(out.height));
    pageLibrary().freeMemory(des);
    return out;
}

// The page's inside: without deskew the crop keeps the skewed page's
// bounding box, whose corners show wedges of backing reaching in by the
// skew (43 pixels at 1.5 degrees over 11 inches); with it a sliver of
// backing may stay along an edge the deskew cut.
constexpr double kInset = 0.05;

// Dark pixels of the inside per row (rows) or per column.
std::vector<double> inkProfile(const Gray &g, bool rows)
{
    const int x0 = int(kInset * g.width), y0 = int(kInset * g.height);
    std::vector<double> p(size_t(rows ? g.height - 2 * y0 : g.width - 2 * x0), 0.0);
    for (int y = y0; y < g.height - y0; ++y)
        for (int x = x0; x < g.width - x0; ++x)
            if (g.pixels[size_t(y) * size_t(g.width) + size_t(x)] < 128)
                p[size_t(rows ? y - y0 : x - x0)] += 1;
    return p;
}

// How far the page fed upside down may sit from the page fed upright in
// their windows, per axis. Both feeds are cut by the same window in the
// scan (the page has the same outline either way up), but that window does
// not sit evenly on the page: the borders are found on 100 dpi samples,
// the far ends are exclusive, and the 0.1 degree the angle search leaves
// on this page makes each border line lean by up to 3 pixels over its
// length. Here the window's right and bottom ends cut up to 6 pixels
// deeper than its left and top (which rows the border points come from
// moves that by a pixel), and a half turn puts that difference on the
// other side: 0.05 inch.
constexpr int kPlacement = int(0.05 * kDpi + 0.5);

// Correlation of two profiles, the second moved by up to kPlacement
// entries either way; the best place counts. A half-turned page correlates
// weakly or negatively in its rows (the digits stand in the other part of
// the page), and once deskewed in its columns too (the digits' bars and
// bows change sides).
double bestCorrelation(const std::vector<double> &a, const std::vector<double> &b)
{
    double best = -1;
    for (int shift = -kPlacement; shift <= kPlacement; ++shift) {
        double sa = 0, sb = 0, saa = 0, sbb = 0, sab = 0, n = 0;
        for (size_t i = 0; i < a.size(); ++i) {
            const long j = long(i) + shift;
            if (j < 0 || size_t(j) >= b.size())
                continue;
            sa += a[i];
            sb += b[size_t(j)];
            saa += a[i] * a[i];
            sbb += b[size_t(j)] * b[size_t(j)];
            sab += a[i] * b[size_t(j)];
            n += 1;
        }
        const double va = saa - sa * sa / n, vb = sbb - sb * sb / n;
        if (n > 0 && va > 0 && vb > 0)
            best = std::max(best, (sab - sa * sb / n) / std::sqrt(va * vb));
    }
    return best;
}

// Dark pixels of the inside in rows [y0, y1), as fractions of the height.
size_t inkInRows(const Gray &g, double y0, double y1)
{
    size_t n = 0;
    for (int y = int(y0 * g.height); y < int(y1 * g.height); ++y)
        for (int x = int(kInset * g.width); x < g.width - int(kInset * g.width); ++x)
            n += g.pixels[size_t(y) * size_t(g.width) + size_t(x)] < 128;
    return n;
}

// Each output is, pixel for pixel, what the same feed gives with the
// orientation left out (Rotate 1 for 2, Rotate 0 for 6), turned by half a
// turn when fed upside down and as it is when fed upright. It is also set
// against the page fed upright with the orientation left out: the same size
// within a pixel or two, the digits above and paper below, and the same ink
// row by row and column by column where the window lets the page sit (see
// kPlacement). Both engines take the turn: the plain one and the
// carrier-sheet one (AutoCrop bit 4 clear).
TEST(StripOrientation, PageFedUpsideDownComesOutUpright)
{
    ASSERT_NE(pageLibrary().deskewCrop, nullptr) << lvtest::programLibrary().error();
    const Gray upright = scanOf(1.5), upsideDown = halfTurned(upright);
    const struct {
        const char *name;
        Entry entry;
        uint8_t rotate, without, autoCrop;
    } cases[] = {
        {"DeskewCrop, Rotate 2", Entry::WholePage, 2, 1, 0x11},
        {"DeskewCropCont, Rotate 2", Entry::Strips, 2, 1, 0x11},
        {"DeskewCrop, Rotate 6", Entry::WholePage, 6, 0, 0x11},
        {"DeskewCropCont, Rotate 6", Entry::Strips, 6, 0, 0x11},
        {"DeskewCrop, Rotate 2, carrier-sheet engine", Entry::WholePage, 2, 1, 0x01},
        {"DeskewCropCont, Rotate 6, carrier-sheet engine", Entry::Strips, 6, 0, 0x01},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const Gray reference = crop(upright, c.without, c.autoCrop, c.entry);
        ASSERT_FALSE(reference.pixels.empty());
        ASSERT_GT(inkInRows(reference, 0.1, 0.6), 10000u);
        ASSERT_EQ(inkInRows(reference, 0.75, 0.95), 0u) << "the page's lower third is paper";
        for (const Gray *fed : {&upsideDown, &upright}) {
            SCOPED_TRACE(fed == &upright ? "fed upright" : "fed upside down");
            const Gray out = crop(*fed, c.rotate, c.autoCrop, c.entry);
            ASSERT_FALSE(out.pixels.empty());
            const Gray unturned = fed == &upright ? reference : crop(*fed, c.without, c.autoCrop, c.entry);
            ASSERT_FALSE(unturned.pixels.empty());
            const Gray turned = fed == &upsideDown ? halfTurned(unturned) : unturned;
            EXPECT_EQ(out.width, turned.width);
            EXPECT_EQ(out.height, turned.height);
            EXPECT_TRUE(out.pixels == turned.pixels) << "not the feed's own crop turned upright";
            EXPECT_NEAR(out.width, reference.width, 2);
            EXPECT_NEAR(out.height, reference.height, 2);
            EXPECT_GT(inkInRows(out, 0.1, 0.6), 10000u);
            EXPECT_EQ(inkInRows(out, 0.75, 0.95), 0u);
            EXPECT_GT(bestCorrelation(inkProfile(out, true), inkProfile(reference, true)), 0.9);
            EXPECT_GT(bestCorrelation(inkProfile(out, false), inkProfile(reference, false)), 0.9);
        }
    }
}

} // namespace
