/*
 * omr_form.h - an OMR form drawn by the tests: corner and timing marks on
 * both edges, an answer area framed by a printed rectangle, answer boxes
 * outlined and some filled; its template file; and where its marks land
 * on a scan turned and shifted by skewedGray.
 */
#ifndef RECOGNITION_TESTS_OMR_FORM_H
#define RECOGNITION_TESTS_OMR_FORM_H

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include "lumivex/lumivex.h"
#include "lumivex/recognition.h"

namespace recogtest {

struct FormBox {
    int x0, y0, x1, y1; // inclusive
    int cx() const { return (x0 + x1) / 2; }
    int cy() const { return (y0 + y1) / 2; }
};

struct Form {
    int width = 1200, height = 1600;
    std::vector<uint8_t> px;
    std::vector<FormBox> marks;         // every solid box: registration, timing, filled answers
    std::vector<FormBox> registration;  // corners then timing marks
    FormBox frame{250, 230, 950, 1370}; // the answer area's printed frame
};

inline void fill(Form &f, const FormBox &b, uint8_t v)
{
    for (int y = b.y0; y <= b.y1; ++y)
        for (int x = b.x0; x <= b.x1; ++x)
            f.px[size_t(y) * size_t(f.width) + size_t(x)] = v;
}

// Where a form's parts lie: corner marks `margin` from the page's edges
// (centres), timing marks on both edges at `rows` evenly spaced between
// them, answer boxes on each timing row in `columns`, filled where
// `filled` says (row-major, one bit a box).
struct FormLayout {
    int width = 1200, height = 1600;
    int margin = 100;
    int corner = 100;                  // corner mark side
    int timingWidth = 100, timingHeight = 70;
    int rows = 6;
    std::vector<int> columns{400, 600, 800};
    int boxWidth = 90, boxHeight = 70;
    FormBox frame{250, 230, 950, 1370};
    std::vector<bool> filled;          // empty: two per column, as the fixed form has
};

// A form layout drawn from a seed at `dpi` (sizes as printed forms have
// them: marks of 5-12 mm, 3-8 timing rows, 2-5 answer columns).
inline FormLayout drawnLayout(uint32_t seed, int dpi)
{
    uint32_t state = seed * 2654435761u + 12345u;
    auto next = [&](int lo, int hi) {
        state = state * 1664525u + 1013904223u;
        return lo + int((state >> 8) % uint32_t(hi - lo + 1));
    };
    const double s = dpi / 200.0;
    auto mm = [&](double v) { return int(v * dpi / 25.4 + 0.5); };
    FormLayout l;
    l.width = int(next(1100, 1600) * s);
    l.height = int(next(1500, 2200) * s);
    l.corner = mm(next(50, 120) / 10.0);
    l.timingWidth = mm(next(40, 100) / 10.0);
    l.timingHeight = mm(next(30, 60) / 10.0);
    // Corner marks are the form's largest, as on printed forms (a template
    // without pick points drops marks under half the middle third's size).
    l.corner = std::max(l.corner, l.timingWidth);
    l.margin = l.corner / 2 + mm(next(50, 150) / 10.0);
    l.rows = next(3, 8);
    // The answer area keeps 4 mm clear of the marks on both edges.
    const int edgeMarks = std::max(l.corner, l.timingWidth) / 2 + mm(4);
    const int inner0 = l.margin + edgeMarks, inner1 = l.width - l.margin - edgeMarks;
    const int cols = next(2, 5);
    l.columns.clear();
    for (int c = 0; c < cols; ++c)
        l.columns.push_back(inner0 + (inner1 - inner0) * (2 * c + 1) / (2 * cols));
    l.boxWidth = std::min(mm(next(40, 90) / 10.0), (inner1 - inner0) / cols - mm(4));
    const int spacing = (l.height - 2 * l.margin) / (l.rows + 1);
    l.boxHeight = std::min(l.timingHeight, spacing - mm(4));
    l.frame = {inner0, l.margin + l.corner, inner1, l.height - l.margin - l.corner};
    for (int k = 0; k < l.rows * cols; ++k)
        l.filled.push_back(next(0, 2) == 0);
    return l;
}

inline Form drawForm(const FormLayout &l)
{
    Form f;
    f.width = l.width;
    f.height = l.height;
    f.frame = l.frame;
    f.px.assign(size_t(f.width) * size_t(f.height), 255);
    auto solid = [&](FormBox b, bool reg) {
        fill(f, b, 20);
        f.marks.push_back(b);
        if (reg)
            f.registration.push_back(b);
    };
    auto centred = [](int x, int y, int w, int h) { return FormBox{x - w / 2, y - h / 2, x - w / 2 + w - 1, y - h / 2 + h - 1}; };
    const int left = l.margin, right = l.width - l.margin, top = l.margin, bottom = l.height - l.margin;
    for (const int y : {top, bottom})
        for (const int x : {left, right})
            solid(centred(x, y, l.corner, l.corner), true);
    // Timing marks on both edges, one per answer row.
    std::vector<int> rowY;
    for (int k = 1; k <= l.rows; ++k)
        rowY.push_back(top + (bottom - top) * k / (l.rows + 1));
    for (const int y : rowY)
        for (const int x : {left, right})
            solid(centred(x, y, l.timingWidth, l.timingHeight), true);
    // The answer area's printed frame, 3 pixels wide.
    const FormBox frame = f.frame;
    fill(f, {frame.x0, frame.y0, frame.x1, frame.y0 + 2}, 40);
    fill(f, {frame.x0, frame.y1 - 2, frame.x1, frame.y1}, 40);
    fill(f, {frame.x0, frame.y0, frame.x0 + 2, frame.y1}, 40);
    fill(f, {frame.x1 - 2, frame.y0, frame.x1, frame.y1}, 40);
    // Answer boxes: outlined, or filled.
    int k = 0;
    for (size_t r = 0; r < rowY.size(); ++r)
        for (const int x : l.columns) {
            const FormBox b = centred(x, rowY[r], l.boxWidth, l.boxHeight);
            const bool filled = l.filled.empty() ? (k % 3) == int((rowY[r] / 200) % 3) : bool(l.filled[size_t(k)]);
            ++k;
            if (filled) {
                solid(b, false);
            } else {
                fill(f, {b.x0, b.y0, b.x1, b.y0 + 1}, 60);
                fill(f, {b.x0, b.y1 - 1, b.x1, b.y1}, 60);
                fill(f, {b.x0, b.y0, b.x0 + 1, b.y1}, 60);
                fill(f, {b.x1 - 1, b.y0, b.x1, b.y1}, 60);
            }
        }
    return f;
}

// The fixed form most tests use: 1200 x 1600 at 200 dpi, six answer rows.
inline Form drawForm() { return drawForm(FormLayout{}); }

// The template file of the form: one range holding every registration
// mark, its centres as the sort points (corners first).
inline std::string templateText(const Form &f)
{
    auto q = [](int v) { return "\"" + std::to_string(v) + "\""; };
    std::string t = "[\n{\n\"full size\":\n[\n{\n\"width\":" + q(f.width) + ",\n\"height\":" + q(f.height) +
                    "\n}\n],\n\"mark\":\n[\n{\n\"range\":\n{\n\"x0\":\"0\",\n\"y0\":\"0\",\n\"x1\":" + q(f.width) +
                    ",\n\"y1\":" + q(f.height) + "\n},\n";
    for (size_t k = 0; k < f.registration.size(); ++k) {
        const FormBox &b = f.registration[k];
        t += "\"pos\":\n{\n\"x0\":" + q(b.x0) + ",\n\"y0\":" + q(b.y0) + ",\n\"x1\":" + q(b.x1) +
             ",\n\"y1\":" + q(b.y1) + ",\n\"centre x\":" + q(b.cx()) + ",\n\"centre y\":" + q(b.cy()) + "\n}";
        t += k + 1 < f.registration.size() ? ",\n" : "}\n";
    }
    t += "]\n},\n{\n\"sort\":[\n";
    for (size_t k = 0; k < f.registration.size(); ++k)
        t += "{\"x\":" + q(f.registration[k].cx()) + ",\"y\":" + q(f.registration[k].cy()) + "}" +
             (k + 1 < f.registration.size() ? ",\n" : "\n");
    t += "]\n}\n]\n";
    return t;
}

inline void writeFile(const std::string &path, const std::string &text) { std::ofstream(path) << text; }

// Where a point of the form lands on skewedGray(form, degrees, dx, dy).
inline void scanPosition(const Form &f, double degrees, double dx, double dy, double x, double y, double *ox,
                         double *oy)
{
    const double a = degrees * M_PI / 180.0, c = std::cos(a), s = std::sin(a);
    const double cx = f.width / 2.0, cy = f.height / 2.0, u = x - cx, v = y - cy;
    *ox = c * u - s * v + cx + dx;
    *oy = s * u + c * v + cy + dy;
}

// The centroid of the dark pixels within `reach` pixels of (x, y) on a
// page of `channels` bytes a pixel (the first channel counts).
inline bool centroid(const uint8_t *px, int w, int h, int x, int y, int channels, double *cx, double *cy,
                     int reach = 60)
{
    double sx = 0, sy = 0, n = 0;
    for (int yy = std::max(0, y - reach); yy <= std::min(h - 1, y + reach); ++yy)
        for (int xx = std::max(0, x - reach); xx <= std::min(w - 1, x + reach); ++xx)
            if (px[(size_t(yy) * size_t(w) + size_t(xx)) * size_t(channels)] < 128) {
                sx += xx;
                sy += yy;
                n += 1;
            }
    if (n == 0)
        return false;
    *cx = sx / n;
    *cy = sy / n;
    return true;
}

// The record of a gray page of w x h at res dpi, as the OMR exports take it.
inline NIDATA grayRecord(int w, int h, uint16_t res)
{
    NIDATA ni{};
    ni.InImage.ScanMode = 2;
    ni.InImage.BitsPerPixel = 8;
    ni.InImage.Pixel = uint32_t(w);
    ni.InImage.Line = uint32_t(h);
    ni.InImage.BytesPerLine = uint32_t(w);
    ni.InImage.XRes = ni.InImage.YRes = res;
    return ni;
}

} // namespace recogtest

#endif /* RECOGNITION_TESTS_OMR_FORM_H */
