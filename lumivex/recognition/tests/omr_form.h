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

inline Form drawForm()
{
    Form f;
    f.px.assign(size_t(f.width) * size_t(f.height), 255);
    auto solid = [&](FormBox b, bool reg) {
        fill(f, b, 20);
        f.marks.push_back(b);
        if (reg)
            f.registration.push_back(b);
    };
    for (const int y : {100, 1500})
        for (const int x : {100, 1100})
            solid({x - 50, y - 50, x + 49, y + 49}, true);
    // Timing marks on both edges, one per answer row.
    for (int y = 300; y <= 1300; y += 200)
        for (const int x : {100, 1100})
            solid({x - 50, y - 35, x + 49, y + 34}, true);
    // The answer area's printed frame, 3 pixels wide.
    const FormBox frame = f.frame;
    fill(f, {frame.x0, frame.y0, frame.x1, frame.y0 + 2}, 40);
    fill(f, {frame.x0, frame.y1 - 2, frame.x1, frame.y1}, 40);
    fill(f, {frame.x0, frame.y0, frame.x0 + 2, frame.y1}, 40);
    fill(f, {frame.x1 - 2, frame.y0, frame.x1, frame.y1}, 40);
    // Answer boxes: outlined, and two filled per column.
    int k = 0;
    for (int y = 300; y <= 1300; y += 200)
        for (const int x : {400, 600, 800}) {
            const FormBox b{x - 45, y - 35, x + 44, y + 34};
            if ((k++ % 3) == (y / 200) % 3) {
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

// The centroid of the dark pixels within 60 pixels of (x, y) on a page of
// `channels` bytes a pixel (the first channel counts).
inline bool centroid(const uint8_t *px, int w, int h, int x, int y, int channels, double *cx, double *cy)
{
    double sx = 0, sy = 0, n = 0;
    for (int yy = std::max(0, y - 60); yy <= std::min(h - 1, y + 60); ++yy)
        for (int xx = std::max(0, x - 60); xx <= std::min(w - 1, x + 60); ++xx)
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
