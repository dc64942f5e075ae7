// The per-document cuts of the multi-document crop.
#include "multidoc/primitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/logger.h"
#include "frame/scan_modes.h"
#include "lumivex/lvcodes.h"
#include "multidoc/deskew_rows.h"

namespace lv::mcd {

namespace {

constexpr double kPlainCopyAngle = 1e-6;

struct Layout {
    int srcBytes = 1, first = 0, channels = 1;
    int outBytes = 1, outFirst = 0; // where c0 goes in an output pixel
};

Layout layoutOf(const DeskewCut &c)
{
    Layout l;
    const int scanMode = lv::lowMode(c.ni->InImage.ScanMode);
    if (c.ni->OutImage.OutMode == 0)
        c.ni->OutImage.OutMode = uint16_t(scanMode);
    l.channels = c.channels;
    // The engine refuses every other mode before it cuts: what is not
    // colour is gray.
    if (lv::isColourMode(uint32_t(scanMode))) {
        l.srcBytes = int(lv::modePixelBytes(uint32_t(scanMode)));
        l.first = lv::modeFirstColourByte(uint32_t(scanMode));
        if (l.srcBytes == 4)
            l.channels = 4;
    }
    if (l.channels == 3 || l.channels == 4) {
        // Colour cut into an output mode without colour pixels: no bytes.
        const uint32_t outMode = lv::lowMode(c.ni->OutImage.OutMode);
        l.outBytes = lv::isColourMode(outMode) ? int(lv::modePixelBytes(outMode)) : 0;
        l.outFirst = lv::modeFirstColourByte(outMode);
    }
    return l;
}

bool colour(const Layout &l) { return l.channels == 3 || l.channels == 4; }

void writeBackground(const DeskewCut &c, const Layout &l, uint8_t *o)
{
    if (!colour(l)) {
        *o = c.backGray;
        return;
    }
    if (l.outBytes == 0)
        return;
    std::memset(o, 0, size_t(l.outBytes));
    o[l.outFirst] = c.backR, o[l.outFirst + 1] = c.backG, o[l.outFirst + 2] = c.backB;
}

// Bilinear sample at (col + fx/2048, row + fy/2048), every channel.
void writeSample(const DeskewCut &c, const Layout &l, int64_t col, int64_t row, int32_t fx, int32_t fy, uint8_t *o)
{
    const int64_t stride = c.width * l.srcBytes;
    const uint8_t *p00 = c.page + row * stride + col * l.srcBytes + l.first;
    const int n = colour(l) ? 3 : 1;
    if (colour(l) && l.outBytes == 0)
        return;
    uint8_t v[3];
    for (int ch = 0; ch < n; ++ch) {
        // A neighbour of weight 0 is not read: the plain copy reaches the
        // last column and row.
        const int64_t a = p00[ch], b = fx != 0 ? p00[ch + l.srcBytes] : 0;
        int64_t sum = (2048 - fx) * (2048 - fy) * a + fx * (2048 - fy) * b;
        if (fy != 0)
            sum += (2048 - fx) * fy * p00[ch + stride] + (fx != 0 ? fx * fy * p00[ch + stride + l.srcBytes] : 0);
        v[ch] = uint8_t(sum >> 22);
    }
    if (!colour(l)) {
        *o = v[0];
        return;
    }
    std::memset(o, 0, size_t(l.outBytes));
    std::memcpy(o + l.outFirst, v, 3);
}

// The bytes of a pixel when page and output share one packed layout of
// every channel (gray, or three-byte colour to three-byte colour); 0 for
// the other layouts.
int sharedPixelBytes(const Layout &l)
{
    if (l.channels == 1 && l.srcBytes == 1)
        return 1;
    if (l.channels == 3 && l.srcBytes == 3 && l.first == 0 && l.outBytes == 3 && l.outFirst == 0)
        return 3;
    return 0;
}

// Asks the cache for the page lines a frame row will read: along a small
// turn the row stays on one page line for a few positions only, and
// waiting for each line in turn would cost more than the samples. The
// step (at most 16 positions, 48 bytes) moves at most one page line down,
// so that no line the row crosses is left out.
void prefetchFrameRow(const DeskewCut &c, int bytes, int64_t colFx, int64_t rowFx, int64_t kc, int64_t ks, int32_t cols)
{
    const int32_t step = int32_t(std::clamp<int64_t>(2048 / std::max<int64_t>(1, std::abs(ks)), 1, 16));
    const int64_t stride = c.width * bytes;
    for (int32_t i = 0; i < cols; i += step, colFx += step * kc, rowFx += step * ks) {
        const int64_t col = colFx >> 11, row = rowFx >> 11;
        if (col < 0 || row < 0 || col > c.width - 2 || row > c.height - 2)
            continue;
        const uint8_t *p = c.page + row * stride + col * bytes;
        __builtin_prefetch(p);
        __builtin_prefetch(p + stride);
    }
}

// A rotating walk in a shared layout through the fastest build of the row
// loop, in strips of 256 columns, each row by row from its top to its
// bottom, with the page lines of a row some rows ahead asked for. A
// strip's row reads fewer page lines than a whole row, and the next row
// reads them again sooner: the crop of four cards took about a tenth less
// time so than row by row across the frame, on an AMD EPYC.
void walkRotatedShared(const DeskewCut &c, int bytes, int64_t kc, int64_t ks, int32_t x0, int32_t y0, int32_t cols,
                       int32_t rows, uint8_t *out, const uint8_t *outside)
{
    static const SharedRowWalk walk = fastestSharedRows();
    constexpr int32_t kAhead = 16;
    SharedRow r;
    r.page = c.page;
    r.width = c.width;
    r.height = c.height;
    r.bytes = bytes;
    r.kc = kc;
    r.ks = ks;
    r.outside = outside;
    constexpr int32_t kStrip = 256;
    for (int32_t x = 0; x < cols; x += kStrip) {
        const int32_t w = std::min(kStrip, cols - x);
        r.cols = w;
        auto colFxOf = [&](int64_t j) { return (int64_t(x0) + x) * kc - (int64_t(y0) + j) * ks; };
        auto rowFxOf = [&](int64_t j) { return (int64_t(x0) + x) * ks + (int64_t(y0) + j) * kc; };
        for (int32_t j = 0; j < std::min(kAhead, rows); ++j)
            prefetchFrameRow(c, bytes, colFxOf(j), rowFxOf(j), kc, ks, w);
        uint8_t *o = out + int64_t(x) * bytes;
        for (int32_t j = 0; j < rows; ++j, o += int64_t(cols) * bytes) {
            if (j + kAhead < rows)
                prefetchFrameRow(c, bytes, colFxOf(j + kAhead), rowFxOf(j + kAhead), kc, ks, w);
            r.colFx = colFxOf(j);
            r.rowFx = rowFxOf(j);
            walk(r, o);
        }
    }
}

// The walk of the deskewed frame over rows y0.. and columns x0.., shared by
// the two rotating cuts; a position off the page gets the background when
// paint is set and is left as it is otherwise.
void walkFrame(const DeskewCut &c, const Layout &l, int32_t x0, int32_t y0, int32_t cols, int32_t rows, uint8_t *out,
               bool paint)
{
    uint8_t *o = out;
    if (std::fabs(c.theta) < kPlainCopyAngle) {
        for (int32_t j = 0; j < rows; ++j)
            for (int32_t i = 0; i < cols; ++i, o += l.outBytes) {
                const int64_t x = x0 + i, y = y0 + j;
                if (x < 0 || y < 0 || x >= c.width || y >= c.height) {
                    if (paint)
                        writeBackground(c, l, o);
                } else {
                    writeSample(c, l, x, y, 0, 0, o);
                }
            }
        return;
    }
    const int64_t kc = int32_t(std::cos(c.theta) * 2048), ks = int32_t(std::sin(c.theta) * 2048);
    if (const int shared = sharedPixelBytes(l); shared != 0) {
        if (cols <= 0)
            return;
        const uint8_t background[3] = {shared == 1 ? c.backGray : c.backR, c.backG, c.backB};
        walkRotatedShared(c, shared, kc, ks, x0, y0, cols, rows, out, paint ? background : nullptr);
        return;
    }
    for (int32_t j = 0; j < rows; ++j) {
        int64_t colFx = int64_t(x0) * kc - int64_t(y0 + j) * ks;
        int64_t rowFx = int64_t(x0) * ks + int64_t(y0 + j) * kc;
        for (int32_t i = 0; i < cols; ++i, o += l.outBytes, colFx += kc, rowFx += ks) {
            const int64_t col = colFx >> 11, row = rowFx >> 11;
            if (col < 0 || row < 0 || col > c.width - 2 || row > c.height - 2) {
                if (paint)
                    writeBackground(c, l, o);
            } else {
                writeSample(c, l, col, row, int32_t(colFx - (col << 11)), int32_t(rowFx - (row << 11)), o);
            }
        }
    }
}

} // namespace

int cutPixelBytes(const DeskewCut &c) { return layoutOf(c).outBytes; }

long MCDDeskew(const DeskewCut &c, uint8_t *out)
{
    MDBG(2, "", "", "\n =>In %s <MCDDeskew> \n [%s:%d]  \n", "MCDDeskew", __FILE_NAME__, __LINE__);
    if (c.page == nullptr) {
        MDBG(2, "", "", "\n %s <MCDDeskew> ERR_NOTSUPPORT!(input_image == NULL)\n [%s:%d]  \n", "MCDDeskew",
             __FILE_NAME__, __LINE__);
        return ERR_NOTSUPPORT;
    }
    const Layout l = layoutOf(c);
    walkFrame(c, l, c.str_x, c.str_y, c.end_x - c.str_x, c.end_y - c.str_y, out, true);
    MDBG(2, "", "", "\n <=Out %s <MCDDeskew> \n [%s:%d]  \n", "MCDDeskew", __FILE_NAME__, __LINE__);
    return 0;
}

long MCDDeskewOnly(const DeskewCut &c, int32_t offX, int32_t offY, uint8_t *out)
{
    MDBG(2, "", "", "\n =>In %s <MCDDesOnly> \n [%s:%d]  \n", "MCDDeskewOnly", __FILE_NAME__, __LINE__);
    const Layout l = layoutOf(c);
    walkFrame(c, l, c.str_x + offX, c.str_y + offY, c.end_x - c.str_x, c.end_y - c.str_y, out, false);
    MDBG(2, "", "", "\n <=Out %s <MCDDesOnly> \n [%s:%d]  \n", "MCDDeskewOnly", __FILE_NAME__, __LINE__);
    return 0;
}

long MCDCropOnly(const uint8_t *page, int64_t width, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint8_t *out,
                 int bytesPerPixel)
{
    MDBG(2, "", "", "\n =>In %s <MCDCropOnly> \n [%s:%d]  \n", "MCDCropOnly", __FILE_NAME__, __LINE__);
    if (bytesPerPixel == 1 || bytesPerPixel == 3 || bytesPerPixel == 4) {
        const size_t rowBytes = size_t(x1 - x0) * size_t(bytesPerPixel);
        for (int32_t y = y0; y < y1; ++y, out += rowBytes)
            std::memcpy(out, page + (int64_t(y) * width + x0) * bytesPerPixel, rowBytes);
    }
    MDBG(2, "", "", "\n <=Out %s <MCDCropOnly> \n [%s:%d]  \n", "MCDCropOnly", __FILE_NAME__, __LINE__);
    return 0;
}

long MCDChangeBackground(const uint8_t *page, int64_t width, int64_t height, int32_t str_x, int32_t str_y,
                         int32_t end_x, int32_t end_y, double theta, uint8_t *canvas, int bpp)
{
    MDBG(2, "", "", "\n =>In %s <MCDChangBack> \n [%s:%d]  \n", "MCDChangebackground", __FILE_NAME__, __LINE__);
    const bool plain = std::fabs(theta) < kPlainCopyAngle;
    const int64_t kc = int32_t(std::cos(theta) * 2048), ks = int32_t(std::sin(theta) * 2048);
    auto copy = [&](int64_t x, int64_t y) {
        const size_t at = size_t((y * width + x) * bpp);
        std::memcpy(canvas + at, page + at, size_t(bpp));
    };
    for (int64_t y = str_y; y <= int64_t(end_y) - 2; ++y)
        for (int64_t x = str_x; x <= int64_t(end_x) - 2; ++x) {
            const int64_t col = plain ? x : (x * kc - y * ks) >> 11, row = plain ? y : (x * ks + y * kc) >> 11;
            if (row < 0 || col < 0 || row > height - 2 || col > width - 2)
                continue;
            copy(col, row), copy(col + 1, row), copy(col, row + 1), copy(col + 1, row + 1);
        }
    MDBG(2, "", "", "\n <=Out %s <MCDChangBack> \n [%s:%d]  \n", "MCDChangebackground", __FILE_NAME__, __LINE__);
    return 0;
}

} // namespace lv::mcd
