// Block preprocessing of the zone strip: line bands from the ink's row
// profile, a first cut and straightening of the lines, the template cut,
// then boxes fitted to their ink on a second straightening.
#include "recognition/mrd_block.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_straighten.h"
#include "recognition/mrd_templates.h"

using namespace lv::recog::mrd;

namespace {

// The request's strips are changed in place: each straightening reads them, builds the moved image
// in the work buffers and copies it back. The gap map first serves as a gap-filled image for the
// row profile, is then cleared, and from there on marks the columns where the template cut may
// separate characters. Two-line zones get a straightening before the templates, three-line zones
// only the gap marks. The template cut fills the working record's boxes, and these drive the
// second straightening and the final fit, which needs a fresh profile because the rows have moved.
constexpr const char *kSource = "MRDMain";
constexpr uint32_t kLog = 0x80000001;
// Mark of a separating column in the gap map; the rest of the map is 0 once it has been cleared.
constexpr uint8_t kGap = 0x80;

// Rows top to bottom, both included: rows 10 to 23 give height 14 and centre 16.5.
struct Band {
    int32_t top = 0, peak = 0, bottom = 0;
    double centre() const { return (top + bottom) * 0.5; }
    int32_t height() const { return bottom - top + 1; }
};

using Curve = std::vector<double>;

// State of one call. The request is held by reference and its strips are written through it, while
// the vectors are private buffers of one byte per pixel and one entry per row.
struct Block {
    const MRDBlockRequest &r;
    std::vector<uint8_t> m, b, g; // gap map, bilevel and gray work images
    std::vector<uint32_t> profile, scratch;
    // Widened before multiplying so that the product cannot overflow 32 bits.
    int64_t size() const { return int64_t(r.width) * r.height; }
    uint8_t *row(std::vector<uint8_t> &img, int32_t y) { return img.data() + int64_t(y) * r.width; }
};

// Runs of paper shorter than two character widths between ink, in rows,
// from `src` into `dst`; then the row profile of `dst`, smoothed.
void fillGapsAndProfile(Block &k, const uint8_t *src, std::vector<uint8_t> &dst)
{
    const int32_t w = k.r.width;
    for (int32_t y = 0; y < k.r.height; ++y) {
        const uint8_t *s = src + int64_t(y) * w;
        uint8_t *d = k.row(dst, y);
        // Starts at 1 because each test looks one column back. Only paper that follows ink opens a
        // gap, so the left margin is never filled.
        int32_t x = 1;
        while (x < w - 1) {
            if (s[x] != 0 || s[x - 1] != 255) {
                ++x;
                continue;
            }
            int32_t end = x;
            while (end < w - 1 && s[end] == 0)
                ++end;
            // A gap is filled only when ink closes it before the last column. With a character
            // width of 20, 39 columns are filled and 40 are left. Only these pixels are written,
            // so dst must already hold a copy of src.
            if (end < w - 1 && s[end] == 255 && end - x < 2 * k.r.charWidth)
                std::memset(d + x, 255, size_t(end - x));
            x = end;
        }
        uint32_t count = 0;
        for (int32_t i = 0; i < w; ++i)
            count += d[i] != 0;
        k.profile[size_t(y)] = count;
    }
    MRDSmoothProfile(k.profile.data(), k.scratch.data(), 20, k.r.height);
}

// The band runs outward from the peak to the first row whose count is below half the peak's, that
// row included, and at most one character height each way. With a peak of 400, a row of 200 still
// belongs inside and a row of 199 ends the band.
Band bandAround(const Block &k, int32_t p)
{
    const uint32_t level = k.profile[size_t(p)];
    Band band{std::max(p - k.r.charHeight, 0), p, std::min(p + k.r.charHeight, k.r.height - 1)};
    for (int32_t y = p; y >= band.top; --y)
        if (2 * k.profile[size_t(y)] < level) {
            band.top = y;
            break;
        }
    for (int32_t y = p; y <= band.bottom; ++y)
        if (2 * k.profile[size_t(y)] < level) {
            band.bottom = y;
            break;
        }
    return band;
}

// With one span limit: the pair or triple of peaks that best looks
// like the zone's lines; false when none qualifies. The candidate list
// stops at H.
bool chooseBandsWithin(const Block &k, const std::vector<int32_t> &peaks, int lines, double spanHi, Band out[3])
{
    const int32_t ch = k.r.charHeight, n = int32_t(peaks.size());
    // Gap filling makes a text row count nearly its whole length, so a line's peak must exceed a
    // share of the width: on 1000 columns, 700 for three lines and 500 for two.
    const double least = (lines == 3 ? 0.7 : 0.5) * k.r.width;
    const double spanLo = lines == 3 ? 2.0 * ch : 1.0 * ch;
    int32_t candidates = 0, bestScore = 0;
    bool chosen = false;
    auto strong = [&](int32_t i) { return k.profile[size_t(peaks[size_t(i)])] > least; };
    // With two lines the innermost loop runs once with l equal to j, so the span below is simply
    // that of the pair.
    for (int32_t i = 0; i < n; ++i)
        for (int32_t j = i + 1; j < n; ++j)
            for (int32_t l = lines == 3 ? j + 1 : j; l < (lines == 3 ? n : j + 1); ++l) {
                if (!strong(i) || !strong(j) || !strong(l) || candidates >= k.r.height)
                    continue;
                const int32_t pi = peaks[size_t(i)], pj = peaks[size_t(j)], pl = peaks[size_t(l)];
                // Both peaks count. With a character height of 30, three lines need a span above
                // 60 and below 120, two lines above 30 and below 97.5.
                const double span = pl - pi + 1;
                if (span <= spanLo || span >= spanHi)
                    continue;
                Band b[3] = {bandAround(k, pi), bandAround(k, pj), lines == 3 ? bandAround(k, pl) : Band{}};
                // Starts from the strip height and loses a point per row of deviation from the
                // expected band heights and from a pitch of two character heights. In 200 rows
                // with height 30, bands of 32 and 28 rows and a pitch of 61 score 200 - 2 - 2 - 1
                // = 195.
                int32_t score = k.r.height - std::abs(ch - b[0].height()) - std::abs(ch - b[1].height()) -
                                std::abs(2 * ch - (pj - pi + 1));
                if (lines == 3)
                    score -= std::abs(ch - b[2].height()) + std::abs(2 * ch - (pl - pj + 1));
                // The best score above 0 (the earliest on a tie), else the first.
                if (candidates++ == 0 || score > bestScore) {
                    std::copy(b, b + 3, out);
                    chosen = true;
                }
                // Never falls below 0, so a first candidate with a negative score is kept until a
                // later one scores above 0.
                bestScore = std::max(bestScore, score);
            }
    return chosen;
}

// The zone's lines among the peaks. OCR-B's digits stand about an eighth
// taller than its capitals, and the character height (a histogram mode) is
// the capitals' on a zone with more letters than digits: three lines at
// their usual pitch then span a little over four such heights. So when no triple falls within
// four heights, the triples within four and a half are tried.
bool chooseBands(const Block &k, const std::vector<int32_t> &peaks, int lines, Band out[3])
{
    const int32_t ch = k.r.charHeight;
    if (chooseBandsWithin(k, peaks, lines, (lines == 3 ? 4.0 : 3.25) * ch, out))
        return true;
    return lines == 3 && chooseBandsWithin(k, peaks, lines, 4.5 * ch, out);
}

// Boxes of the inked column runs of a band; the other columns
// become gaps in the map.
std::vector<MRDCharBox> firstSegmentation(Block &k, const Band &band)
{
    std::vector<MRDCharBox> boxes;
    const int32_t w = k.r.width;
    // -1 means that no inked run is open.
    int32_t start = -1;
    for (int32_t x = 0; x < w; ++x) {
        bool inked = false;
        // Reads the strip itself, not the gap-filled copy, where the spaces between characters
        // have been closed.
        for (int32_t y = band.top; y <= band.bottom && !inked; ++y)
            inked = k.r.bilevel[int64_t(y) * w + x] != 0;
        if (inked) {
            start = start < 0 ? x : start;
            continue;
        }
        for (int32_t y = band.top; y <= band.bottom; ++y)
            k.row(k.m, y)[x] = kGap;
        if (start < 0)
            continue;
        MRDCharBox b{};
        b.left = start;
        b.right = x - 1;
        b.top = band.top;
        b.bottom = band.bottom;
        b.centreColumn = (b.left + b.right) * 0.5;
        b.centreRow = band.centre();
        b.width = b.right - b.left + 1;
        b.height = band.height();
        // Here 1 means narrower than tall, as a single character is, and 0 a wide box that may
        // hold several. fitVertically later gives the same field another meaning.
        b.kind = b.width < b.height ? 1 : 0;
        // -1 stands for no box across; crossReference fills these in.
        b.firstOverlap = b.lastOverlap = -1;
        int32_t r1 = band.bottom, r2 = band.top;
        for (int32_t y = band.top; y <= band.bottom; ++y)
            for (int32_t c = b.left; c <= b.right; ++c)
                if (k.r.bilevel[int64_t(y) * w + c] != 0) {
                    r1 = std::min(r1, y);
                    r2 = std::max(r2, y);
                }
        const double c = band.centre();
        // The offset is zero or negative and counts only if the ink starts within three quarters
        // of the way from the top to the centre. For rows 100 to 140 the limit is row 115: ink
        // from row 104 gives -4, ink from row 118 gives 0. The bottom mirrors this with limit 125
        // and a positive offset.
        b.topInkOffset = r1 > 0.75 * c + 0.25 * b.top ? 0 : b.top - r1;
        b.bottomInkOffset = r2 < 0.75 * c + 0.25 * b.bottom ? 0 : b.bottom - r2;
        // Ink lower than half the band, such as a dash, says little about where the line runs, so
        // it must not bend the curve.
        if (r2 - r1 + 1 < band.height() / 2.0)
            b.topInkOffset = b.bottomInkOffset = 0;
        // More paper below than above raises the centre. With offsets -4 and 6 a centre of 120
        // becomes 118.
        b.centreRow -= b.topInkOffset + b.bottomInkOffset;
        boxes.push_back(b);
        start = -1;
    }
    return boxes;
}

// Fills columns from up to but not including to, cut to the curve's length. The two points only
// set the slope, so the line may run beyond them; equal columns give a flat row instead of a
// division by zero.
void line(Curve &y, int32_t from, int32_t to, double x0, double y0, double x1, double y1)
{
    for (int32_t x = std::max(from, 0); x < to && x < int32_t(y.size()); ++x)
        y[size_t(x)] = x1 == x0 ? y0 : y0 + (y1 - y0) * (x - x0) / (x1 - x0);
}

// The row of the line's centre per column through its boxes.
Curve firstCurve(int32_t width, const std::vector<MRDCharBox> &boxes, double bandCentre)
{
    Curve y(size_t(width), 0.0);
    if (boxes.empty()) {
        std::fill(y.begin(), y.end(), bandCentre); // nothing to bend towards
        return y;
    }
    const MRDCharBox &first = boxes.front(), &last = boxes.back();
    // The curve leaves the band centre at column 0, passes through the box centres and returns to
    // the band centre at the last column, so the margins are hardly moved.
    line(y, 0, int32_t(first.centreColumn), 0, bandCentre, first.centreColumn, first.centreRow);
    for (size_t i = 0; i + 1 < boxes.size(); ++i)
        line(y, int32_t(boxes[i].centreColumn), int32_t(boxes[i + 1].centreColumn), boxes[i].centreColumn,
             boxes[i].centreRow, boxes[i + 1].centreColumn, boxes[i + 1].centreRow);
    line(y, int32_t(last.centreColumn), width, last.centreColumn, last.centreRow, width - 1, bandCentre);
    // Flat across each box, so that a character moves as a whole instead of being sheared; the
    // slopes remain only between boxes.
    for (const MRDCharBox &b : boxes)
        for (int32_t x = b.left; x < b.right; ++x)
            y[size_t(x)] = b.centreRow;
    return y;
}

// Every column's rows moved so that each line's curve
// lies on its centre row; the result replaces the strips.
void straightenRows(Block &k, const double *centres, const Curve *curves, int lines)
{
    const int32_t w = k.r.width, h = k.r.height;
    // Rows whose source falls outside the strip are skipped below and stay 0.
    std::fill(k.b.begin(), k.b.end(), 0);
    std::fill(k.g.begin(), k.g.end(), 0);
    for (int32_t x = 0; x < w; ++x)
        for (int32_t r = 0; r < h; ++r) {
            // Works backwards, asking for each output row where it came from. With centres 20 and
            // 60 and curve rows 22 and 61, row 10 reads 12, row 70 reads 71, and row 40 reads 22 +
            // 39 * 20 / 40 = 41.5.
            double source;
            const double last = centres[lines - 1];
            if (r < centres[0]) {
                source = r - (centres[0] - curves[0][size_t(x)]);
            } else if (r >= last) {
                source = r - (last - curves[lines - 1][size_t(x)]);
            } else {
                // Finds the pair of lines around this row; the bound keeps i + 1 a valid line, and
                // with two lines i stays 0.
                int i = 0;
                while (i + 2 < lines && r >= centres[i + 1])
                    ++i;
                const double y0 = curves[i][size_t(x)], y1 = curves[i + 1][size_t(x)];
                source = y0 + (y1 - y0) * (r - centres[i]) / (centres[i + 1] - centres[i]);
            }
            // A source just above row 0 truncates to row 0 but would blend
            // outside the strip: it counts as outside.
            const int32_t s = int32_t(source);
            if (source < 0 || s >= h - 1)
                continue;
            const double f = source - s;
            const int64_t at = int64_t(s) * w + x, out = int64_t(r) * w + x;
            // Ink in either source row makes the pixel ink unless its share truncates to 0, so
            // blending tends to thicken strokes, not break them: a quarter of 255 is 63, which
            // becomes 255.
            k.b[size_t(out)] = int32_t(k.r.bilevel[at] * (1 - f) + k.r.bilevel[at + w] * f) != 0 ? 255 : 0;
            k.g[size_t(out)] = uint8_t(k.r.gray[at] * (1 - f) + k.r.gray[at + w] * f);
        }
    // Copied back only after all columns are done, because the blend reads rows of the strip that
    // would otherwise already be overwritten.
    std::memcpy(k.r.bilevel, k.b.data(), size_t(k.size()));
    std::memcpy(k.r.gray, k.g.data(), size_t(k.size()));
}

// Overlaps between the lines, paired boxes, and cuts through
// boxes that span several narrow boxes of the other line.
void crossReference(Block &k, std::vector<MRDCharBox> *lines)
{
    for (int a = 0; a < 2; ++a)
        for (MRDCharBox &box : lines[a]) {
            const std::vector<MRDCharBox> &other = lines[1 - a];
            // Relies on the boxes running from left to right: the scan stops at the first centre
            // at or beyond the right edge. A box overlaps when its centre lies strictly inside
            // this one.
            for (size_t i = 0; i < other.size() && other[i].centreColumn < box.right; ++i) {
                if (other[i].centreColumn <= box.left)
                    continue;
                if (box.firstOverlap < 0)
                    box.firstOverlap = int32_t(i);
                box.lastOverlap = int32_t(i);
            }
        }
    for (MRDCharBox &box : lines[0]) {
        if (box.firstOverlap < 0 || box.firstOverlap != box.lastOverlap)
            continue;
        MRDCharBox &d = lines[1][size_t(box.firstOverlap)];
        const int32_t self = int32_t(&box - lines[0].data());
        // Kind 2 marks two boxes that have only each other across, so neither of them asks for a
        // cut.
        if (d.firstOverlap == self && d.lastOverlap == self)
            box.kind = d.kind = 2;
    }
    for (int a = 0; a < 2; ++a)
        for (const MRDCharBox &box : lines[a]) {
            // Only a wide box with at least two boxes across is cut. This runs after the pairing,
            // as a neighbour that became kind 2 no longer counts as narrow.
            if (box.kind != 0 || box.firstOverlap < 0 || box.firstOverlap >= box.lastOverlap)
                continue;
            const std::vector<MRDCharBox> &other = lines[1 - a];
            for (int32_t i = box.firstOverlap; i < box.lastOverlap; ++i) {
                if (other[size_t(i)].kind != 1 || other[size_t(i + 1)].kind != 1)
                    continue;
                // The cut falls midway between two narrow centres: 100 and 124 give column 112.
                const int32_t x = int32_t((other[size_t(i)].centreColumn + other[size_t(i + 1)].centreColumn) / 2);
                for (int32_t y = box.top; y <= box.bottom; ++y)
                    k.row(k.m, y)[x] = kGap;
            }
        }
}

// Keeps the derived fields in step with the inclusive bounds: columns 10 to 29 give width 20 and
// centre 19.5. The kind is left alone.
void setBox(MRDCharBox &b, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    b.left = left;
    b.right = right;
    b.top = top;
    b.bottom = bottom;
    b.width = right - left + 1;
    b.height = bottom - top + 1;
    b.centreColumn = (left + right) * 0.5;
    b.centreRow = (top + bottom) * 0.5;
}

// A box takes its ink's bounds when the ink looks like a character.
void tightenToInk(Block &k, MRDLine &ln)
{
    for (int32_t i = ln.first; i <= ln.last; ++i) {
        MRDCharBox &b = ln.boxes[i];
        // The bounds start inside out, so a box without ink ends with a negative width and height
        // and fails the size test below.
        int32_t l = b.right + 1, r = b.left - 1, t = b.bottom + 1, bo = b.top - 1;
        for (int32_t y = std::max(b.top, 0); y <= std::min(b.bottom, k.r.height - 1); ++y)
            for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, k.r.width - 1); ++x)
                if (k.row(k.b, y)[x] != 0) {
                    l = std::min(l, x), r = std::max(r, x), t = std::min(t, y), bo = std::max(bo, y);
                }
        const int32_t w = r - l + 1, h = bo - t + 1;
        // Specks of five pixels or fewer in either direction are refused, as is flat ink. In a box
        // 40 rows high, ink 20 wide must be more than 22 high or reach 32; otherwise the
        // template's bounds stay.
        if ((h > 1.1 * w || h >= 0.8 * b.height) && h > 5 && w > 5)
            setBox(b, l, r, t, bo);
    }
}

// The mean centre row, the second curve (whole-pixel slopes)
// and the line's bounding box.
Curve secondCurve(const Block &k, const MRDLine &ln, double *mean, MRDLineBox *out)
{
    Curve y(size_t(k.r.width), 0.0);
    double sum = 0;
    // An empty box turned inside out, so that the first character sets all four bounds.
    MRDLineBox box{k.r.width, -1, k.r.height, -1};
    for (int32_t i = ln.first; i <= ln.last; ++i) {
        const MRDCharBox &b = ln.boxes[i];
        sum += b.centreRow;
        box = {std::min(box.left, b.left), std::max(box.right, b.right), std::min(box.top, b.top),
               std::max(box.bottom, b.bottom)};
    }
    *mean = sum / (ln.last - ln.first + 1);
    *out = box;
    // Whole rows per column, truncated towards 0: 10 rows over 24 columns give 0, 50 rows give 2.
    // Gentle drift therefore leaves no slope, and two centres in the same column do not divide by
    // zero.
    auto slope = [&](int32_t i) {
        const MRDCharBox &a = ln.boxes[i], &b = ln.boxes[i + 1];
        const int32_t dx = int32_t(b.centreColumn - a.centreColumn);
        return dx == 0 ? 0 : int32_t(b.centreRow - a.centreRow) / dx;
    };
    const MRDCharBox &first = ln.boxes[ln.first], &last = ln.boxes[ln.last];
    // A single box has no neighbour to take a slope from and gets a level curve.
    const double s0 = ln.last > ln.first ? slope(ln.first) : 0, s1 = ln.last > ln.first ? slope(ln.last - 1) : 0;
    line(y, 0, int32_t(first.centreColumn), first.centreColumn - 1, first.centreRow - s0, first.centreColumn,
         first.centreRow);
    // Each stretch starts at its left centre and follows the truncated slope, so it need not meet
    // the next centre; the curve may step there.
    for (int32_t i = ln.first; i < ln.last; ++i) {
        const MRDCharBox &a = ln.boxes[i], &b = ln.boxes[i + 1];
        const double s = slope(i);
        line(y, int32_t(a.centreColumn), int32_t(b.centreColumn), a.centreColumn, a.centreRow, a.centreColumn + 1,
             a.centreRow + s);
    }
    line(y, int32_t(last.centreColumn), k.r.width, last.centreColumn, last.centreRow, last.centreColumn + 1,
         last.centreRow + s1);
    // Written last so that it overrides the slopes: the columns of a box share one row and its
    // shape is kept.
    for (int32_t i = ln.first; i <= ln.last; ++i) {
        const MRDCharBox &b = ln.boxes[i];
        for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, k.r.width - 1); ++x)
            y[size_t(x)] = b.centreRow;
    }
    return y;
}

// Boxes fitted to the ink rows of their band; boxes of
// implausible shape take the band's rows.
void fitVertically(Block &k, MRDLine &ln, const Band &band, double mean, bool twoLines)
{
    // Also protects the mean height below from a division by zero.
    if (ln.boxCount <= 0)
        return;
    const int32_t m = int32_t(mean), limit = std::min(band.bottom, k.r.height - 1);
    auto inked = [&](const MRDCharBox &b, int32_t y) {
        for (int32_t x = std::max(b.left, 0); x <= std::min(b.right, k.r.width - 1); ++x)
            if (k.row(k.b, y)[x] == 255)
                return true;
        return false;
    };
    int64_t heights = 0;
    for (int32_t i = 0; i < ln.boxCount; ++i) {
        MRDCharBox &b = ln.boxes[i];
        // The band's rows remain when no ink is found on that side of the mean row.
        int32_t top = band.top, bottom = limit;
        // The top is sought from the band's top down to the mean row and the bottom from below up
        // to it, so a break in the middle of a character cannot cut it short.
        for (int32_t y = band.top; y <= m; ++y)
            if (inked(b, y)) {
                top = y;
                break;
            }
        for (int32_t y = limit; y >= m; --y)
            if (inked(b, y)) {
                bottom = y;
                break;
            }
        setBox(b, b.left, b.right, top, bottom);
        b.kind = 0;
        heights += b.height;
    }
    const int32_t meanHeight = int32_t(heights / ln.boxCount);
    const int32_t half = (band.top + band.bottom) / 2;
    // Quarter rows of the band: 100 to 140 gives 110 and 130. A box that starts below the first or
    // ends above the second covers too little of the line to be trusted for its height.
    const int32_t q1 = (band.top + half) / 2, q3 = (band.bottom + half) / 2;
    for (int32_t i = 0; i < ln.boxCount; ++i) {
        MRDCharBox &b = ln.boxes[i];
        if (b.width > b.height || b.height > 1.4 * meanHeight || b.top > q1 || b.bottom < q3)
            setBox(b, b.left, b.right, band.top, band.bottom);
        // From here kind 1 means a wide box, the opposite of the first segmentation; recentreWide
        // reads it this way.
        if (twoLines && b.width > meanHeight)
            b.kind = 1;
    }
}

// A wide box re-centred on the ordinary box across from it.
void recentreWide(const Block &k, MRDLine &ln, const MRDLine &other)
{
    for (int32_t i = 0; i < ln.boxCount; ++i) {
        MRDCharBox &b = ln.boxes[i];
        if (b.kind != 1)
            continue;
        for (int32_t j = 0; j < other.boxCount; ++j) {
            const MRDCharBox &d = other.boxes[j];
            // Across means that either box holds the other's centre column strictly inside; the
            // first such ordinary box decides.
            if (d.kind != 0 || !((d.left < b.centreColumn && b.centreColumn < d.right) ||
                                 (b.left < d.centreColumn && d.centreColumn < b.right)))
                continue;
            const double c = d.centreColumn;
            const int32_t half = b.width >> 1;
            // Width 40 around centre 100.5 gives columns 80 to 120. The width is taken anew
            // because rounding and the strip's edges change it.
            b.left = std::max(int32_t(c - half), 0);
            b.right = std::min(int32_t(c + half), k.r.width - 1);
            b.width = b.right - b.left + 1;
            b.centreColumn = (b.left + b.right) * 0.5;
            break;
        }
    }
}

// The two-line path up to the templates: first cut, first straightening, cuts
// across the lines, the document letter and the column straightening.
void prepareTwoLines(Block &k, const Band *bands, int32_t *letter, int32_t *hint)
{
    std::vector<MRDCharBox> first[2] = {firstSegmentation(k, bands[0]), firstSegmentation(k, bands[1])};
    const double centres[2] = {bands[0].centre(), bands[1].centre()};
    const Curve curves[2] = {firstCurve(k.r.width, first[0], centres[0]), firstCurve(k.r.width, first[1], centres[1])};
    // Pixels move only within their column, so the gaps already marked and the boxes' columns
    // remain valid.
    straightenRows(k, centres, curves, 2);
    crossReference(k, first);
    // Goes from left to right and stops at the first passport or visa letter, whose centre becomes
    // the hint; without one the hint stays -1.
    for (const MRDCharBox &b : first[0]) {
        MRDDetectDocumentLetter(k.r.gray, k.r.width, k.r.height, b.left, b.top, b.right, b.bottom, letter);
        if (*letter == kLetterPassport || *letter == kLetterVisa) {
            *hint = int32_t(b.centreColumn);
            break;
        }
    }
    // Works on the private buffers, which the straightening above left equal to the strips; the
    // result is then copied back so that both agree again.
    MRDStraightenLines(k.m.data(), k.g.data(), k.b.data(), k.r.width, k.r.height, bands[0].top, bands[0].bottom,
                       bands[1].top, bands[1].bottom);
    std::memcpy(k.r.bilevel, k.b.data(), size_t(k.size()));
    std::memcpy(k.r.gray, k.g.data(), size_t(k.size()));
}

// The template cut into the working record's lines.
int32_t cutByTemplates(Block &k, const Band *bands, int lines, int32_t letter, int32_t hint, MRDWORKDATA *work)
{
    MDBG(kLog, "", "", "[%s:%d] MRD method Template start.\n", kSource, __LINE__);
    MRDTemplateRequest t;
    // The request borrows the buffers, which must outlive the match; lines not in use get zero
    // rows.
    t.gap = k.m.data();
    t.gray = k.r.gray;
    t.width = k.r.width;
    t.height = k.r.height;
    for (int i = 0; i < 3; ++i) {
        const bool used = i < lines;
        t.top[i] = used ? bands[i].top : 0;
        t.bottom[i] = used ? bands[i].bottom : 0;
        t.mid[i] = used ? (bands[i].top + bands[i].bottom) >> 1 : 0;
    }
    t.threeLines = lines == 3;
    t.documentLetter = letter;
    t.leftHint = hint;
    auto *table = new (std::nothrow) MRDLineTemplates;
    if (table == nullptr)
        return ERR_LOWMEMORY;
    int32_t rc = MRDBuildLineTemplates(table);
    if (rc == 0)
        rc = MRDMatchLineTemplates(t, *table, work);
    if (rc == 0)
        MDBG(kLog, "", "", "[%s:%d] MRD method Template end.\n", kSource, __LINE__);
    // Reached after a failed build or match as well, so the table is released on every path once
    // it exists.
    MRDFreeLineTemplates(table);
    delete table;
    return rc;
}

// The boxes fitted to the ink and the lines straightened again, once the
// lines have boxes.
void fitBoxes(Block &k, int lines, MRDWORKDATA *work, MRDLineBox out[3])
{
    double means[3] = {};
    Curve curves[3];
    for (int i = 0; i < lines; ++i) {
        // Tightening comes first because the curve and the mean are built from the centre rows it
        // corrects.
        tightenToInk(k, work->lines[i]);
        curves[i] = secondCurve(k, work->lines[i], &means[i], &out[i]);
    }
    straightenRows(k, means, curves, lines);
    std::memcpy(k.b.data(), k.r.bilevel, size_t(k.size()));
    // Closes the gaps in the copy and renews the profile, which still described the strip before
    // its rows moved; bandAround below reads it.
    fillGapsAndProfile(k, k.r.bilevel, k.b);
    for (int i = 0; i < lines; ++i) {
        // The mean serves as an index into the profile, so it is truncated and held inside the
        // strip: 61.7 gives row 61.
        const int32_t p = std::clamp(int32_t(means[i]), 0, k.r.height - 1);
        fitVertically(k, work->lines[i], bandAround(k, p), means[i], lines == 2);
    }
    if (lines == 2) {
        // Needs the kinds of both lines, hence the wait until both are fitted. Only wide boxes
        // move and only ordinary ones are consulted, so the order of the two calls does not
        // matter.
        recentreWide(k, work->lines[0], work->lines[1]);
        recentreWide(k, work->lines[1], work->lines[0]);
    }
}

int32_t preprocess(const MRDBlockRequest &r, MRDWORKDATA *work, MRDLineBox out[3])
{
    // Straightening blends a row with the one below and gap filling looks at both neighbours of a
    // column, so smaller strips are refused.
    if (r.bilevel == nullptr || r.gray == nullptr || r.width < 3 || r.height < 2 || r.charHeight <= 0)
        return ERR_NOTSUPPORT;
    Block k{r, {}, {}, {}, {}, {}};
    try {
        const size_t bytes = size_t(int64_t(r.width) * r.height);
        k.m.assign(r.bilevel, r.bilevel + bytes);
        k.b.assign(r.bilevel, r.bilevel + bytes);
        k.g.assign(r.gray, r.gray + bytes);
        k.profile.assign(size_t(r.height), 0);
        k.scratch.assign(size_t(r.height), 0);
    } catch (const std::bad_alloc &) {
        MDBG(kLog, "", "", "[%s:%d] Error! Allocate memory fail.\n", kSource, __LINE__);
        return ERR_LOWMEMORY;
    }
    // The map is borrowed as the gap-filled image here and is cleared after the peaks are found,
    // before any gap is marked.
    fillGapsAndProfile(k, r.bilevel, k.m);
    std::vector<int32_t> peaks(size_t(r.height)), valleys(size_t(r.height));
    int32_t peakCount = 0, valleyCount = 0;
    MRDFindProfilePeaks(k.profile.data(), r.height, peaks.data(), &peakCount, valleys.data(), &valleyCount);
    peaks.resize(size_t(peakCount));
    std::fill(k.m.begin(), k.m.end(), 0);
    if (peakCount < 2)
        return ERR_NOTSUPPORT;
    const int lines = r.threeLines ? 3 : 2;
    Band bands[3];
    // No plausible lines is not an error: 0 is returned with the strips, the working record and
    // the line boxes as the caller passed them.
    if (!chooseBands(k, peaks, lines, bands))
        return 0;
    // Three-line zones keep these values, as the letter is only looked for with two lines.
    int32_t letter = kLetterNone, hint = -1;
    if (lines == 3) {
        for (int i = 0; i < 3; ++i)
            for (int32_t x = 0; x < r.width; ++x) {
                bool ink = false;
                for (int32_t y = bands[i].top; y <= bands[i].bottom && !ink; ++y)
                    ink = r.bilevel[int64_t(y) * r.width + x] != 0;
                for (int32_t y = bands[i].top; y <= bands[i].bottom && !ink; ++y)
                    k.row(k.m, y)[x] = kGap; // the loop runs only for a column without ink
            }
    } else {
        prepareTwoLines(k, bands, &letter, &hint);
    }
    int32_t rc = cutByTemplates(k, bands, lines, letter, hint, work);
    if (rc != 0)
        return rc;
    std::memcpy(k.b.data(), r.bilevel, size_t(k.size()));
    // fitBoxes indexes the boxes from first to last, so a line the templates left without a range
    // ends the call here.
    for (int i = 0; i < lines; ++i)
        if (work->lines[i].first < 0 || work->lines[i].last < 0)
            return ERR_NOTSUPPORT;
    fitBoxes(k, lines, work, out);
    return 0;
}

} // namespace

void MRDSmoothProfile(uint32_t *p, uint32_t *s, int32_t passes, int32_t length)
{
    // Both ends read a neighbour, so a single row cannot be smoothed.
    if (length < 2)
        return;
    for (int32_t pass = 0; pass < passes; ++pass) {
        // Weights 1, 2, 1: counts 10, 20, 10 turn the middle into 60 / 4 = 15. The ends weigh
        // themselves double over three. Results go to s first so that the whole pass reads old
        // values.
        for (int32_t j = 1; j < length - 1; ++j)
            s[j] = (p[j - 1] + 2 * p[j] + p[j + 1]) >> 2;
        s[0] = (2 * p[0] + p[1]) / 3;
        s[length - 1] = (2 * p[length - 1] + p[length - 2]) / 3;
        for (int32_t j = 0; j < length; ++j)
            if (p[j] != 0)
                p[j] = s[j];
    }
}

void MRDFindProfilePeaks(const uint32_t *p, int32_t length, int32_t *peaks, int32_t *peakCount, int32_t *valleys,
                         int32_t *valleyCount)
{
    // One scan: `up` is true for peaks (rises open, falls close).
    auto scan = [&](bool up, uint32_t running, int32_t *out) {
        int32_t count = 0, start = 0;
        bool open = false;
        for (int32_t i = 0; i < length; ++i) {
            const bool opens = up ? p[i] > running : p[i] < running;
            const bool closes = up ? p[i] < running : p[i] > running;
            if (opens) {
                open = true;
                // Every further rise moves the start, so only the last level before the fall
                // counts. For 0, 3, 5, 5, 5, 2 the start is row 2, and the fall at row 5 records
                // (2 + 4) / 2 = row 3.
                start = i;
            } else if (closes && open) {
                out[count++] = (start + i - 1) >> 1;
                open = false;
            }
            running = p[i];
        }
        // A rise that never falls again is recorded at the last row, not at the middle of its
        // plateau.
        if (open)
            out[count++] = length - 1;
        return count;
    };
    *peakCount = scan(true, 0, peaks);
    *valleyCount = *peakCount > 0 ? scan(false, 100000, valleys) : 0;
}

int32_t MRDBlockPreprocess(const MRDBlockRequest &request, MRDWORKDATA *work, MRDLineBox out[3])
{
    MDBG(kLog, "", "", "[%s:%d] MRD Block image preprocess start.\n", kSource, __LINE__);
    const int32_t rc = preprocess(request, work, out);
    MDBG(kLog, "", "", "[%s:%d] MRD Block image preprocess action is %d.\n", kSource, __LINE__, rc);
    MDBG(kLog, "", "", "[%s:%d] MRD Block image preprocess end.\n", kSource, __LINE__);
    return rc;
}
