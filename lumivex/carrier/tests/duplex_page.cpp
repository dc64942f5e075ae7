// Duplex scans drawn pixel by pixel: each pixel is looked up in the
// document's coordinates, turned about the document's centre.
#include "duplex_page.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

namespace lv::cs::test {

namespace {

constexpr double kDegree = 0.017453292519943295;
constexpr double kBorder = 0.2; // least backing round the turned document, inches

struct Tones {
    uint8_t paper[3], text[3];
};
// The front's paper and the rear's differ, so that a half shows whose it is.
constexpr Tones kFront = {{238, 232, 222}, {120, 104, 96}};
constexpr Tones kRear = {{205, 210, 200}, {96, 110, 124}};

// Byte offsets of red, green and blue in a pixel of the mode.
void channelOffsets(int scanMode, int offsets[3])
{
    const int first = scanMode == 16 ? 1 : 0;
    for (int k = 0; k < 3; ++k)
        offsets[k] = scanMode == 2 ? 0 : first + k;
}

int pixelBytesOf(int scanMode) { return scanMode == 2 ? 1 : scanMode == 4 ? 3 : 4; }

// Lines of text 0.3 inch apart, 0.4 inch in from the document's sides; the
// words of a line drawn from the line's number and the side.
bool isText(double a, double b, double w, double h, int side)
{
    if (a < 0.4 || a > w - 0.4 || b < 0.4 || b > h - 0.4)
        return false;
    const int line = int((b - 0.4) / 0.3);
    if (std::fmod(b - 0.4, 0.3) >= 0.09)
        return false;
    const int word = int((a - 0.4) / 0.45);
    const uint32_t hash = uint32_t(line * 7919 + word * 104729 + side * 31337) * 2654435761u;
    const double length = 0.15 + double(hash >> 28) / 16.0 * 0.25;
    return std::fmod(a - 0.4, 0.45) < length;
}

// One side: the document's centre (cx, cy) in inches, its turn in degrees.
void drawSide(const DuplexDesign &d, const DuplexScan &scan, double cx, double cy, double angle, const Tones &tones,
              int side, std::vector<uint8_t> &out)
{
    int offsets[3];
    channelOffsets(d.scanMode, offsets);
    const double s = std::sin(kDegree * angle), c = std::cos(kDegree * angle);
    std::mt19937 noise(uint32_t(side + 1));
    out.assign(size_t(scan.bytesPerLine) * size_t(scan.height), 0);
    for (int32_t y = 0; y < scan.height; ++y) {
        uint8_t *row = out.data() + int64_t(y) * scan.bytesPerLine;
        for (int32_t x = 0; x < scan.width; ++x) {
            uint8_t *px = row + int64_t(x) * scan.pixelBytes;
            const double dx = (x + 0.5) / d.dpi - cx, dy = (y + 0.5) / d.dpi - cy;
            const double a = dx * c + dy * s + d.docW / 2, b = -dx * s + dy * c + d.docH / 2;
            const bool inside = a >= 0 && a <= d.docW && b >= 0 && b <= d.docH;
            const uint8_t grain = uint8_t(noise() % 11);
            const bool text = inside && isText(a, b, d.docW, d.docH, side);
            for (int k = 0; k < (d.scanMode == 2 ? 1 : 3); ++k)
                px[offsets[k]] = !inside ? uint8_t(8 + grain) : text ? tones.text[k] : tones.paper[k];
        }
    }
}

} // namespace

std::string DuplexDesign::describe() const
{
    char text[256];
    std::snprintf(text, sizeof text,
                  "%d dpi, mode %d, page %.2f x %.2f, document %.2f x %.2f at (%.2f, %.2f) turned %.2f, rear %s, %s",
                  dpi, scanMode, pageW, pageH, docW, docH, frontX, frontY, angle,
                  rearMirrored ? "mirrored" : "where the front is", vertical ? "one above the other" : "across");
    return text;
}

DuplexDesign duplexLayout(uint32_t seed)
{
    // Uniform draws from the generator's raw words: the standard library's
    // distributions may differ from one library to another.
    std::mt19937 g(seed);
    const auto uniform = [&g](double lo, double hi) { return lo + (hi - lo) * (g() / 4294967296.0); };
    DuplexDesign d;
    static const int kDpi[] = {150, 200, 300};
    static const int kModes[] = {2, 4, 8, 16};
    d.dpi = kDpi[g() % 3];
    d.scanMode = kModes[g() % 4];
    d.vertical = g() % 2 == 1;
    d.pageW = uniform(6.0, 8.5);
    d.pageH = uniform(7.0, 11.7);
    d.angle = uniform(-10.0, 10.0);
    const double s = std::fabs(std::sin(kDegree * d.angle)), c = std::cos(kDegree * d.angle);
    // The turned document's box (w c + h s by w s + h c) fits with the border.
    const double roomW = d.pageW - 2 * kBorder, roomH = d.pageH - 2 * kBorder;
    d.docW = uniform(2.0, (roomW - 2.0 * s) / c);
    const double maxH = std::min((roomW - d.docW * c) / s, (roomH - d.docW * s) / c);
    d.docH = uniform(2.0, std::min(maxH, 9.0));
    const double boxW = d.docW * c + d.docH * s, boxH = d.docW * s + d.docH * c;
    const double cx = uniform(kBorder + boxW / 2, d.pageW - kBorder - boxW / 2);
    const double cy = uniform(kBorder + boxH / 2, d.pageH - kBorder - boxH / 2);
    d.frontX = cx - d.docW / 2;
    d.frontY = cy - d.docH / 2;
    return d;
}

DuplexScan drawDuplex(const DuplexDesign &d)
{
    DuplexScan scan;
    scan.width = int32_t(d.pageW * d.dpi);
    scan.height = int32_t(d.pageH * d.dpi);
    scan.pixelBytes = pixelBytesOf(d.scanMode);
    scan.bytesPerLine = scan.width * scan.pixelBytes;
    const double cx = d.frontX + d.docW / 2, cy = d.frontY + d.docH / 2;
    drawSide(d, scan, cx, cy, d.angle, kFront, 0, scan.front);
    // Seen from behind, the sheet's left is the scan's right and its turn
    // goes the other way.
    const double width = double(scan.width) / d.dpi;
    if (d.rearMirrored)
        drawSide(d, scan, width - cx, cy, -d.angle, kRear, 1, scan.rear);
    else
        drawSide(d, scan, cx, cy, d.angle, kRear, 1, scan.rear);
    return scan;
}

RearBacking rearBacking(const std::vector<uint8_t> &pixels, int32_t width, int32_t height, int32_t pixelBytes,
                        int scanMode, int32_t x0, int32_t y0)
{
    RearBacking r;
    if (x0 < 0 || y0 < 0 || width - x0 < 1 || height - y0 < 1 ||
        pixels.size() < size_t(width) * size_t(height) * size_t(pixelBytes))
        return r;
    int offsets[3];
    channelOffsets(scanMode, offsets);
    const int32_t w = width - x0, h = height - y0;
    // Backing pixels per column and per row of the half.
    std::vector<int32_t> columns(size_t(w), 0), rows(size_t(h), 0);
    int64_t backing = 0;
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) {
            const uint8_t *px = pixels.data() + (int64_t(y0 + y) * width + x0 + x) * pixelBytes;
            const int lum = pixelBytes == 1 ? px[0] : (px[offsets[0]] + px[offsets[1]] + px[offsets[2]]) / 3;
            if (lum < 60) {
                ++columns[size_t(x)];
                ++rows[size_t(y)];
                ++backing;
            }
        }
    r.share = 100.0 * double(backing) / (double(w) * double(h));
    // Lines more than half backing, counted from each end inward.
    const auto run = [](const std::vector<int32_t> &counts, int32_t length, bool fromEnd) {
        int32_t n = 0;
        const int32_t size = int32_t(counts.size());
        while (n < size && 2 * counts[size_t(fromEnd ? size - 1 - n : n)] > length)
            ++n;
        return n;
    };
    r.band = std::max({run(columns, h, false), run(columns, h, true), run(rows, w, false), run(rows, w, true)});
    return r;
}

} // namespace lv::cs::test
