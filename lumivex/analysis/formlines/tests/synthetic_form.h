// Synthetic 1-bit forms for the form-line tests: ruled tables with lines of
// given thickness, dashed lines, a skew, and text-like strokes touching and
// crossing the lines, with the masks of what was drawn as line and as text.
#ifndef LUMIVEX_ANALYSIS_FORMLINES_TESTS_SYNTHETIC_FORM_H
#define LUMIVEX_ANALYSIS_FORMLINES_TESTS_SYNTHETIC_FORM_H

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace flrtest {

struct Form {
    int width = 0, height = 0, bytesPerRow = 0;
    std::vector<uint8_t> bits;       // 1 = white, MSB first
    std::vector<uint8_t> line, text; // drawn masks, one byte a pixel
    std::vector<uint8_t> rules;      // the rules that drew a line pixel: 1 horizontal, 2 vertical, 3 both
    bool black(int x, int y) const { return !(bits[size_t(y) * bytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8))); }
};

struct FormDesign {
    int width = 2480, height = 3508; // A4 at 300 dpi by default
    int dpi = 300;
    double skewDegrees = 0;
    int rows = 8, columns = 4;
    int thickness = 3; // 1 to 5
    bool dashed = false;
    bool text = true;
    bool textOnLines = true; // some words sit on or cross the cell's bottom rule
    bool lines = true;
    bool boxes = false; // framed fields in every fifth cell, as a dense form has
    unsigned seed = 7;
};

class FormPainter {
public:
    explicit FormPainter(const FormDesign &design) : s(design), rng(design.seed)
    {
        f.width = s.width;
        f.height = s.height;
        f.bytesPerRow = (s.width + 7) / 8 + 2; // padded rows
        f.bits.assign(size_t(f.bytesPerRow) * size_t(s.height), 0xFF);
        f.line.assign(size_t(s.width) * size_t(s.height), 0);
        f.text.assign(f.line.size(), 0);
        f.rules.assign(f.line.size(), 0);
        const double t = s.skewDegrees * M_PI / 180;
        c = std::cos(t);
        sn = std::sin(t);
    }

    Form paint()
    {
        const int left = s.width / 10, right = s.width - s.width / 10;
        const int top = s.height / 8, bottom = s.height - s.height / 8;
        const int rowStep = (bottom - top) / s.rows;
        const int columnStep = (right - left) / s.columns;
        if (s.lines) {
            for (int r = 0; r <= s.rows; ++r)
                rule(left, top + r * rowStep, right, top + r * rowStep);
            for (int k = 0; k <= s.columns; ++k)
                rule(left + k * columnStep, top, left + k * columnStep, bottom);
        }
        if (s.lines && s.boxes)
            for (int r = 0; r < s.rows; ++r)
                for (int k = 0; k < s.columns; ++k)
                    if ((r * 7 + k * 3) % 5 == 0)
                        box(left + k * columnStep + columnStep / 2, top + r * rowStep + 6, columnStep / 2 - 8,
                            rowStep - 12);
        if (s.text)
            for (int r = 0; r < s.rows; ++r)
                for (int k = 0; k < s.columns; ++k)
                    words(left + k * columnStep, top + r * rowStep, columnStep, rowStep);
        return f;
    }

private:
    // Page coordinates of a point of the unskewed layout, turned about the centre.
    void map(double u, double v, int *x, int *y) const
    {
        const double cx = s.width / 2.0, cy = s.height / 2.0;
        *x = int(std::lround(cx + (u - cx) * c - (v - cy) * sn));
        *y = int(std::lround(cy + (u - cx) * sn + (v - cy) * c));
    }
    void set(int x, int y, std::vector<uint8_t> &mask)
    {
        if (x < 0 || y < 0 || x >= s.width || y >= s.height)
            return;
        f.bits[size_t(y) * f.bytesPerRow + size_t(x / 8)] &= uint8_t(~(0x80 >> (x % 8)));
        mask[size_t(y) * s.width + size_t(x)] = 1;
        f.rules[size_t(y) * s.width + size_t(x)] |= drawingRule;
    }
    // A filled band from (x0, y0) to (x1, y1) of the layout, thick pixels across.
    void band(double x0, double y0, double x1, double y1, double thick, std::vector<uint8_t> &mask, bool dashed)
    {
        const double len = std::hypot(x1 - x0, y1 - y0);
        const double ux = (x1 - x0) / len, uy = (y1 - y0) / len;
        for (double a = 0; a <= len; a += 0.5) {
            // Dashes of 20 mm with gaps of 2 mm.
            if (dashed && std::fmod(a, s.dpi * 220.0 / 254) >= s.dpi * 200.0 / 254)
                continue;
            for (double b = 0; b < thick; b += 0.5) {
                int x, y;
                map(x0 + ux * a - uy * b, y0 + uy * a + ux * b, &x, &y);
                set(x, y, mask);
            }
        }
    }
    void rule(int x0, int y0, int x1, int y1)
    {
        drawingRule = x0 == x1 ? 2 : 1;
        band(x0, y0, x1, y1, s.thickness, f.line, s.dashed);
        drawingRule = 0;
    }
    // A framed field: four rules of the form's thickness.
    void box(int x, int y, int w, int h)
    {
        rule(x, y, x + w, y);
        rule(x, y + h, x + w, y + h);
        rule(x, y, x, y + h);
        rule(x + w, y, x + w, y + h);
    }
    // Text-like strokes: letters of 2-3 px strokes, some sitting on or
    // crossing the cell's bottom rule.
    void words(int x, int y, int w, int h)
    {
        std::uniform_int_distribution<int> letters(3, 9);
        // Letters 3.5 mm high, strokes of about 0.3 mm.
        const int size = s.dpi * 35 / 254;
        int cx = x + 8;
        const bool onLine = s.textOnLines && rng() % 3 == 0;
        const int baseline = y + h - 2 - (onLine ? -size / 3 : size / 5 + (s.textOnLines ? 0 : size / 2));
        for (int n = letters(rng); n > 0 && cx + size < x + w - 8; --n) {
            const double stroke = s.dpi / 100 + rng() % 2;
            switch (rng() % 4) {
            case 0: band(cx, baseline - size, cx, baseline, stroke, f.text, false); break;
            case 1: band(cx, baseline - size, cx + size * 0.6, baseline, stroke, f.text, false); break;
            case 2:
                band(cx, baseline - size, cx, baseline, stroke, f.text, false);
                band(cx, baseline - size / 2, cx + size * 0.6, baseline - size / 2, stroke, f.text, false);
                break;
            default:
                band(cx, baseline - size, cx + size * 0.6, baseline - size, stroke, f.text, false);
                band(cx + size * 0.3, baseline - size, cx + size * 0.3, baseline, stroke, f.text, false);
                break;
            }
            cx += int(size * 0.9);
        }
    }

    FormDesign s;
    std::mt19937 rng;
    Form f;
    double c = 1, sn = 0;
    uint8_t drawingRule = 0;
};

inline Form paintForm(const FormDesign &design) { return FormPainter(design).paint(); }

// Line pixels (drawn as line, not as text) turned white, and text pixels off
// the lines still black, as fractions.
struct Scores {
    double linesRemoved = 0, textKept = 0;
};

// Which rules count as lines to remove: 1 horizontal, 2 vertical, 3 both.
// With one direction, the pixels of the other direction's rules and those
// where rules of both directions cross count as neither line nor text.
inline Scores score(const Form &form, const uint8_t *out, int bytesPerRow, int directions = 3)
{
    int64_t lines = 0, removed = 0, text = 0, kept = 0;
    for (int y = 0; y < form.height; ++y)
        for (int x = 0; x < form.width; ++x) {
            const size_t i = size_t(y) * form.width + size_t(x);
            const bool black = !(out[size_t(y) * bytesPerRow + size_t(x / 8)] & (0x80 >> (x % 8)));
            if (directions != 3 && form.rules[i] != 0 && form.rules[i] != directions)
                continue;
            if (form.line[i] && !form.text[i]) {
                ++lines;
                removed += !black;
            } else if (form.text[i] && !form.line[i]) {
                ++text;
                kept += black;
            }
        }
    return {lines ? double(removed) / lines : 1.0, text ? double(kept) / text : 1.0};
}

} // namespace flrtest

#endif
