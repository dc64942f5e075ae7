// A sheet-fed run of documents as one long scan, cut into images and run
// through the strip-wise crop as a caller runs it.
#include "sheet_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace sheetstream {

namespace {

// Half the height of the upright box around the turned sheet. The absolute values give the same
// result for either direction of turn: a 1000 x 2000 sheet at 5 or -5 degrees gives (87.2 +
// 1992.4) / 2, about 1039.8.
double halfExtentY(const Sheet &s)
{
    const double a = s.deg * M_PI / 180;
    return (std::fabs(s.w * std::sin(a)) + std::fabs(s.h * std::cos(a))) / 2;
}

double halfExtentX(const Sheet &s)
{
    const double a = s.deg * M_PI / 180;
    return (std::fabs(s.w * std::cos(a)) + std::fabs(s.h * std::sin(a))) / 2;
}

// Words of a document's text lines, inches from its top-left corner: lines
// 0.25 inch apart, 0.09 inch high, between half-inch margins.
struct Text {
    double margin = 0.5, step = 0.25, height = 0.09;
    std::vector<std::vector<std::pair<double, double>>> lines;
};

Text textFor(double wIn, double hIn, std::mt19937 &rng)
{
    Text t;
    // Below 3 inches of width the margin shrinks to a sixth of the width, so the text keeps two
    // thirds of it: 2.4 inches gives margins of 0.4.
    t.margin = std::min(0.5, wIn / 6);
    std::uniform_real_distribution<double> word(0.2, 0.9), unit(0, 1);
    // The last partial step is dropped: 10 inches with margins of 0.5 gives int(9 / 0.25) = 36
    // lines.
    const int lines = int((hIn - 2 * t.margin) / t.step);
    for (int l = 0; l < lines; ++l) {
        std::vector<std::pair<double, double>> words;
        // A few lines end early, as a paragraph's last line does.
        const double end = wIn - t.margin - (unit(rng) < 0.2 ? unit(rng) * wIn / 2 : 0);
        // The last word is clipped at the line's end. The 0.08-inch space is added after it too,
        // which carries u past the end and stops the loop.
        for (double u = t.margin; u < end;) {
            const double to = std::min(u + word(rng), end);
            words.emplace_back(u, to);
            u = to + 0.08;
        }
        t.lines.push_back(words);
    }
    return t;
}

// Takes u and v in inches from the sheet's top-left corner, the units of textFor, so the caller
// divides its pixels by the dpi first.
bool inked(const Text &t, double u, double v)
{
    if (v < t.margin)
        return false;
    const int line = int((v - t.margin) / t.step);
    if (line >= int(t.lines.size()) || v - t.margin - line * t.step >= t.height)
        return false;
    for (const auto &w : t.lines[size_t(line)])
        if (u >= w.first && u < w.second)
            return true;
    return false;
}

// The larger of the two tolerances applies, so 3 pixels rule up to a side of 300 and 1 % above it.
// A side drawn at 1600 with an inset of 4 wants 1592 and accepts 1577 but not 1576.
bool sameSize(double got, double drawn, double inset)
{
    const double want = drawn - 2 * inset;
    return std::fabs(got - want) <= std::max(3.0, 0.01 * want);
}

} // namespace

double Sheet::top() const { return cy - halfExtentY(*this); }
double Sheet::bottom() const { return cy + halfExtentY(*this); }
// The ends of the bottom edge differ in height by w times the sine of the turn: about 42 rows for
// a width of 1600 at 1.5 degrees, none for an upright sheet, where this equals bottom().
double Sheet::higherBottomCorner() const { return bottom() - w * std::fabs(std::sin(deg * M_PI / 180)); }

std::vector<Sheet> randomSheets(const Design &d, std::mt19937 &rng, double *scanHeightPx)
{
    std::uniform_real_distribution<double> unit(0, 1);
    auto between = [&](double lo, double hi) { return lo + (hi - lo) * unit(rng); };
    const double px = d.dpi, width = d.widthIn * px;
    std::vector<Sheet> sheets;
    double y = d.leadIn * px;
    for (int i = 0; i < d.sheets; ++i) {
        // The braces evaluate from left to right, so a seed draws width, height and turn in that
        // order; reordering them changes the sheets a seed gives. The centre stays 0 here because
        // it depends on the turned extents, which need the other three.
        Sheet s{0, 0, between(d.minW, std::min(d.maxW, d.widthIn - 0.6)) * px, between(d.minH, d.maxH) * px,
                between(-d.maxTurn, d.maxTurn)};
        // Across the scan anywhere the turned sheet fits with 0.2 inch of
        // backing beside it.
        const double hx = halfExtentX(s), room = std::max(0.0, width - 2 * hx - 0.4 * px);
        s.cx = 0.2 * px + hx + room * unit(rng);
        s.cy = y + halfExtentY(s);
        sheets.push_back(s);
        // y becomes the highest row of the next sheet, measured from this one's lowest corner, so
        // turned neighbours cannot overlap while the gap is not negative. After the last sheet the
        // fixed tail is added without a draw.
        y = s.bottom() + (i + 1 < d.sheets ? between(d.minGapIn, d.maxGapIn) : d.tailIn) * px;
    }
    *scanHeightPx = y;
    return sheets;
}

// Paints pixel by pixel: backing first, then the sheets in order blended over it by coverage, then
// noise. The result depends on the arguments alone, and the sheets are kept in the stream for
// judgeImages to compare against.
Stream drawStream(const Design &d, const std::vector<Sheet> &sheets, double scanHeightPx, uint32_t seed)
{
    Stream s;
    s.dpi = d.dpi;
    s.channels = d.channels;
    s.width = int(d.widthIn * d.dpi);
    s.height = int(scanHeightPx);
    s.sheets = sheets;
    s.pixels.resize(size_t(s.width) * size_t(s.height) * size_t(s.channels));
    std::mt19937 rng(seed);
    std::vector<Text> texts;
    for (const Sheet &sh : sheets)
        texts.push_back(textFor(sh.w / d.dpi, sh.h / d.dpi, rng));
    // The multiplication wraps modulo 2^32. The added 1 keeps seed 0 from giving state 0, which
    // the shifts and exclusive-ors below would never leave.
    uint32_t state = seed * 2654435761u + 1;
    auto noise = [&state] {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        // The remainder 0 to 10 becomes a noise of -5 to 5 grey levels.
        return int(state % 11) - 5;
    };
    // The bands come from a generator of their own: the runs without them
    // stay as they were drawn.
    std::vector<std::pair<double, double>> bands;
    std::mt19937 bandRng(seed ^ 0x9E3779B9u);
    std::uniform_real_distribution<double> place(0.2, 0.8), thick(0.1, 0.6);
    for (const Sheet &sh : sheets) {
        // Bands are measured down the sheet's own left edge in pixels, so they turn with it. A
        // height of 2200 at 200 dpi with draws of 0.5 and 0.3 gives a band from 1100 to 1160.
        const double from = place(bandRng) * sh.h;
        bands.emplace_back(from, from + thick(bandRng) * d.dpi);
    }
    std::vector<double> cosOf, sinOf, topOf, bottomOf;
    for (const Sheet &sh : sheets) {
        cosOf.push_back(std::cos(sh.deg * M_PI / 180));
        sinOf.push_back(std::sin(sh.deg * M_PI / 180));
        // The slack of 2 rows above and 1 below keeps the half-covered edge pixels, whose centres
        // lie slightly outside the sheet, from being skipped by the row test.
        topOf.push_back(sh.top() - 2);
        bottomOf.push_back(sh.bottom() + 1);
    }
    for (int y = 0; y < s.height; ++y) {
        uint8_t *row = &s.pixels[size_t(y) * size_t(s.width) * size_t(s.channels)];
        for (int x = 0; x < s.width; ++x) {
            double level = d.backing;
            double blue = 4;
            for (size_t k = 0; k < sheets.size(); ++k) {
                const Sheet &sh = sheets[k];
                if (y < topOf[k] || y > bottomOf[k])
                    continue;
                const double ca = cosOf[k], sa = sinOf[k];
                // The sheet's frame: its top-left corner at 0, u along its
                // top edge, v down its left edge; a turn that raises the top
                // edge to the right turns the frame counter-clockwise.
                const double dx = x + 0.5 - sh.cx, dy = y + 0.5 - sh.cy;
                // At 5 degrees a point 100 pixels right of the centre on the same row gets u = w/2
                // + 99.6 and v = h/2 + 8.7: it lies further down the sheet because the sheet's
                // edges rise to the right.
                const double u = dx * ca - dy * sa + sh.w / 2, v = dx * sa + dy * ca + sh.h / 2;
                // Coverage runs from 0 half a pixel outside an edge to 1 half a pixel inside, with
                // 0.5 on the edge itself. The two directions multiply, which softens the corners
                // as well.
                const double cover = std::clamp(std::min(u, sh.w - u) + 0.5, 0.0, 1.0) *
                                     std::clamp(std::min(v, sh.h - v) + 0.5, 0.0, 1.0);
                if (cover <= 0)
                    continue;
                // The band is tested before the text, so it hides the words beneath it. Its limits
                // are in pixels, while inked takes inches.
                const bool band = d.bandLevel >= 0 && v >= bands[k].first && v < bands[k].second;
                const double paper = band ? d.bandLevel : inked(texts[k], u / d.dpi, v / d.dpi) ? 25 : 236;
                // Half coverage of paper 236 over backing 30 gives 133.
                level = level * (1 - cover) + paper * cover;
                blue = cover < 0.5 ? blue : 0;
            }
            // Noise is drawn once per pixel and shared by its channels, so it stays grey; the
            // backing's extra 4 goes to channel 2 alone.
            const int v = int(std::lround(level)) + noise();
            for (int c = 0; c < s.channels; ++c)
                row[size_t(x) * size_t(s.channels) + size_t(c)] =
                    uint8_t(std::clamp(v + (c == 2 ? int(blue) : 0), 0, 255));
        }
    }
    return s;
}

namespace {

Design designOf(int dpi, int backing, int bandLevel)
{
    Design d;
    d.dpi = dpi;
    d.backing = backing;
    d.bandLevel = bandLevel;
    return d;
}

} // namespace

Run drawRun(uint32_t seed, int dpi, int backing, Cut cut, int bandLevel)
{
    std::mt19937 rng(seed);
    Design d = designOf(dpi, backing, bandLevel);
    std::uniform_real_distribution<double> unit(0, 1);
    // Drawn before the sheets from the same generator, so moving this line would change the layout
    // a seed gives.
    d.tailIn = 0.5 + unit(rng);
    double height = 0;
    const std::vector<Sheet> sheets = randomSheets(d, rng, &height);
    // Relies on Design's default of two sheets, which designOf leaves as it is.
    const Sheet &one = sheets[0], &two = sheets[1];
    int end1 = 0;
    switch (cut) {
    case Cut::Inside: end1 = int(one.top() + (0.05 + 0.9 * unit(rng)) * (one.bottom() - one.top())); break;
    // Keeps 2 rows clear of both documents: with a bottom at 1000 and the next top at 1104, the
    // cut falls between 1002 and 1102.
    case Cut::Gap: end1 = int(one.bottom() + 2 + unit(rng) * std::max(0.0, two.top() - one.bottom() - 4)); break;
    case Cut::Corner:
        end1 = int(one.bottom() - (0.1 + 0.8 * unit(rng)) * (one.bottom() - one.higherBottomCorner()));
        break;
    case Cut::Pair: break;
    }
    const int leftover = 4 + int(rng() % uint32_t(1.5 * dpi));
    // Halfway through the tail: a tail of 1 inch at 200 dpi puts the end 100 rows below the second
    // document.
    const int end2 = int(two.bottom() + (height - two.bottom()) / 2);
    Run r;
    // The scan is drawn to end2 + leftover, not to the height randomSheets returned, so the last
    // image holds exactly the leftover rows.
    r.stream = drawStream(d, sheets, end2 + leftover, seed * 1000u + uint32_t(dpi));
    r.ends = cut == Cut::Pair ? std::vector<int>{end2} : std::vector<int>{end1, end2};
    return r;
}

NIDATA sheetRecord(const Stream &s, int lines, uint16_t page)
{
    NIDATA ni{};
    ni.Size = sizeof ni;
    LVINIMAGE &in = ni.InImage;
    in.ScanType = 1;
    in.ScanMode = s.channels == 1 ? 2 : 4;
    in.BitsPerPixel = uint8_t(8 * s.channels);
    in.SamplePerPixel = uint8_t(s.channels);
    in.Pixel = uint32_t(s.width);
    in.Line = uint32_t(lines);
    // Rows carry no padding, matching how drawStream packs the pixels and how runImages steps
    // through them.
    in.BytesPerLine = uint32_t(s.width * s.channels);
    in.XRes = in.YRes = uint16_t(s.dpi);
    in.CurPages = page;
    ni.OutImage.OutMode = in.ScanMode;
    ni.OutImage.AutoCrop = 0x11; // crop, with the plain engine
    ni.OutImage.Rotate = 1;
    ni.OutImage.Gray.BackgroundColor = 255;
    ni.OutImage.Color.BackgroundColorR = ni.OutImage.Color.BackgroundColorG = 255;
    ni.OutImage.Color.BackgroundColorB = 255;
    return ni;
}

Stream drawPage(uint32_t seed, int dpi, int backing, int documents, int bandLevel)
{
    std::mt19937 rng(seed);
    Design d = designOf(dpi, backing, bandLevel);
    d.sheets = documents;
    double height = 0;
    const std::vector<Sheet> sheets = randomSheets(d, rng, &height);
    return drawStream(d, sheets, height, seed * 1000u + uint32_t(dpi));
}

PageAnswers runPage(const PageCalls &lib, const Stream &s)
{
    PageAnswers p;
    // With first left at 0 and read at false, judgeImages treats the page as a single image and
    // ignores the read's codes.
    p.crop.end = p.detect.end = s.height;
    void *src = const_cast<uint8_t *>(s.pixels.data());
    NIDATA ni = sheetRecord(s, s.height, 1);
    void *des = nullptr;
    DOCUMENTINFO info{};
    p.crop.contResult = lib.deskewCrop(src, &des, &ni, &info, &p.crop.contStatus);
    p.crop.angle = info.fSkewedAngle;
    p.crop.width = long(ni.OutImage.ImageWidth);
    p.crop.height = long(ni.OutImage.ImageHeight);
    lib.freeMemory(des);
    // The record is built afresh so that nothing the crop wrote into it reaches the detection.
    ni = sheetRecord(s, s.height, 1);
    AngleDetectEntry entry{};
    void *list = &entry;
    // The list is one entry on the stack, so the capacity passed must stay 1.
    long capacity = 1;
    p.detect.contResult = lib.detect(src, &list, &ni, &capacity, &p.detect.contStatus);
    // The detection's success is status 1.
    p.detect.contStatus = p.detect.contStatus == 1 ? 0 : p.detect.contStatus;
    p.detect.width = long(entry.width);
    p.detect.height = long(entry.height);
    // The entry holds the angle in 128ths of a degree: 320 reads as 2.5.
    p.detect.angle = float(entry.angle) / 128;
    return p;
}

std::vector<ImageAnswer> runImages(const Library &lib, const Stream &s, const std::vector<int> &ends,
                                   uint16_t firstPage)
{
    const size_t row = size_t(s.width) * size_t(s.channels);
    std::vector<ImageAnswer> answers;
    int first = 0;
    // Image k ends at ends[k], the last one at the scan's end.
    const auto endOf = [&](size_t k) { return k < ends.size() ? std::min(ends[k], s.height) : s.height; };
    for (size_t k = 0; k <= ends.size() && first < s.height; ++k) {
        ImageAnswer a;
        a.first = first;
        a.end = endOf(k);
        // An image whose rows were all lent to the previous read gets no answer. With ends 1000
        // and 1100 and a request of 200, the read takes 100 rows and the second image is empty;
        // its page number is skipped too.
        if (a.end <= a.first)
            continue;
        NIDATA ni = sheetRecord(s, a.end - a.first, uint16_t(firstPage + k));
        void *src = const_cast<uint8_t *>(&s.pixels[size_t(a.first) * row]);
        DOCUMENTINFO info{};
        a.contResult = lib.cont(src, nullptr, &ni, &info, &a.contStatus, &a.request);
        a.angle = info.fSkewedAngle;
        a.width = long(ni.OutImage.ImageWidth);
        a.height = long(ni.OutImage.ImageHeight);
        // The lines asked for come from the next image, fewer when it is
        // shorter, none at the end of the run.
        const int look = a.contResult >= 0 && a.request > 0 ? int(std::min<long>(a.request, endOf(k + 1) - a.end)) : 0;
        a.lookAhead = std::max(0, look);
        if (a.contResult >= 0 && a.contStatus != SS_BLANKPAGE) {
            a.read = true;
            void *des = nullptr;
            // The lent rows follow the image directly in the same buffer. The address is formed
            // just when there are some, since a.end may be the end of the pixels.
            void *request = a.lookAhead > 0 ? const_cast<uint8_t *>(&s.pixels[size_t(a.end) * row]) : nullptr;
            a.getResult = lib.get(src, &des, &ni, request, &a.getStatus, a.lookAhead);
            if (a.getResult >= 0) {
                a.width = long(ni.OutImage.ImageWidth);
                a.height = long(ni.OutImage.ImageHeight);
            }
            lib.freeMemory(des);
        }
        answers.push_back(a);
        // Lent rows are left out of the next image, so no row is handed over as part of two
        // images.
        first = a.end + a.lookAhead;
    }
    return answers;
}

const char *verdictName(Verdict v)
{
    switch (v) {
    case Verdict::Right: return "right";
    case Verdict::Told: return "told";
    case Verdict::Missed: return "missed";
    case Verdict::Wrong: return "wrong";
    }
    return "?";
}

std::vector<Judgement> judgeImages(const Stream &s, const std::vector<ImageAnswer> &answers)
{
    std::vector<Judgement> out;
    const double inset = 0.02 * s.dpi;
    for (const ImageAnswer &a : answers) {
        // Lent rows count as part of the image, so a document completed by them is whole.
        const double end = a.end + a.lookAhead;
        const Sheet *whole = nullptr;
        int wholeCount = 0;
        bool cut = false;
        const Sheet *cutSheet = nullptr;
        for (const Sheet &sh : s.sheets) {
            if (sh.top() >= a.first - 1 && sh.higherBottomCorner() <= end + 1) {
                whole = &sh;
                ++wholeCount;
            } else if (sh.top() < end - 1 && sh.higherBottomCorner() > end + 1) {
                // A sheet that began above the image and ends within it meets neither condition,
                // so its remainder alone leaves the image with no whole document.
                cut = true;
                cutSheet = &sh;
            }
        }
        const bool success =
            a.contResult >= 0 && a.contStatus == 0 && (!a.read || (a.getResult >= 0 && a.getStatus == 0));
        const bool failed = a.contResult < 0 || (a.read && a.getResult < 0);
        const std::string size = std::to_string(a.width) + " x " + std::to_string(a.height);
        const std::string codes = "cont " + std::to_string(a.contResult) + " / " + std::to_string(a.contStatus) +
                                  ", read " + std::to_string(a.getResult) + " / " + std::to_string(a.getStatus);
        Judgement j{Verdict::Wrong, ""};
        if (failed) {
            // A negative result is Missed whatever the image holds; this test comes first, so a
            // failed call cannot be counted as Told.
            j = {Verdict::Missed, "failed: " + codes};
        } else if (cut || wholeCount != 1) {
            const std::string what = cut ? "a document (" + std::to_string(int(cutSheet->w - 2 * inset)) + " x " +
                                               std::to_string(int(cutSheet->h - 2 * inset)) + " at " +
                                               std::to_string(cutSheet->deg).substr(0, 5) + " deg, rows " +
                                               std::to_string(int(cutSheet->top())) + " to " +
                                               std::to_string(int(cutSheet->bottom())) +
                                               ") cut by the image's end (request " + std::to_string(a.request) + ")"
                                     : wholeCount == 0 ? "no whole document"
                                                       : "two whole documents";
            j = success ? Judgement{Verdict::Wrong, what + ", answered " + size + " with success"}
                        : Judgement{Verdict::Told, what + ": " + codes};
        } else if (!success) {
            j = {Verdict::Missed, "a whole document, " + codes};
        } else {
            const bool right =
                sameSize(double(a.width), whole->w, inset) && sameSize(double(a.height), whole->h, inset);
            j = {right ? Verdict::Right : Verdict::Wrong, size + " for " + std::to_string(int(whole->w - 2 * inset)) +
                                                              " x " + std::to_string(int(whole->h - 2 * inset))};
        }
        out.push_back(j);
    }
    return out;
}

} // namespace sheetstream
