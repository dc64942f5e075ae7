// Zone form detection: exact box counts per line and the first letter,
// on lines whose boxes are one a character.
#include "recognition/mrd_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_network.h"

using namespace lv::recog::mrd;

namespace {

constexpr int32_t kRefused = ERR_NOTSUPPORT;
// Above this dark share beside a line's last box, characters go on there.
constexpr double kInkBeside = 0.05;
// Left of a line, ink is taken against the paper: a pixel this far under
// it. A fixed level (128) misses the strokes of a face printed one pixel
// thin at 200 dpi, which the scan's blur leaves 80-130 levels under the
// paper but mostly over 128; where the first glyphs of such a line fell
// apart in the bilevel image, the cut began at a later V or P of the line
// and the zone was read as another form.
constexpr int kInkContrast = 60;
// Where the lines' counts fit a passport and a visa alike (44 and 44), the
// first letter alone names the form, and the letter networks must give it
// over this share of their output. Below it they are in doubt (a FreeMono V
// touching its filler read as P with a fifth of their output, a P as V
// with a third): the form is not known.
constexpr double kLetterMajority = 0.5;
// Above this share of the window's columns holding ink, characters go on
// left of a line: a glyph crosses most columns of its cell however thin
// its strokes (the one-pixel glyphs of a line cut inside: half of them and
// more), the paper beside a line none.
constexpr double kInkColumns = 0.2;

// The columns of a row between the dark fill that the zone's straightening
// leaves at the strip's ends (no character), two pixels inside.
std::pair<int32_t, int32_t> inside(const uint8_t *row, int32_t width)
{
    int32_t from = 0, to = width - 1;
    while (from < width && row[from] < 128)
        ++from;
    while (to >= 0 && row[to] < 128)
        --to;
    return {from + 2, to - 2};
}

// What a window beside a line (half a pitch to two and a half pitches left
// of its first box, or right of its last), over the box's rows, holds: the
// share of its pixels under 128 (`dark`), and left of the line the share
// of its columns with two pixels and more under the paper by kInkContrast
// (`columns`; the paper is the median level of those rows). Right of a
// line only the dark share is asked, so the paper is not measured there.
struct Beside {
    double dark = 0, columns = 0;
};

Beside inkBeside(const uint8_t *gray, int32_t width, int32_t height, const MRDLine &line, bool left)
{
    const MRDCharBox &edge = line.boxes[left ? line.first : line.last];
    const int32_t count = line.last + 1 - line.first;
    const double pitch =
        count > 1 ? (line.boxes[line.last].centreColumn - line.boxes[line.first].centreColumn) / (count - 1) : 0;
    const int32_t x0 = left ? int32_t(edge.left - 2.5 * pitch) : int32_t(edge.right + pitch / 2);
    const int32_t x1 = left ? int32_t(edge.left - pitch / 2) : int32_t(edge.right + 2.5 * pitch);
    const int32_t y0 = std::max(0, edge.top), y1 = std::min(height - 1, edge.bottom);
    // A window the strip's edge cuts has no room for a character.
    if (pitch <= 0 || x0 < 0 || x1 >= width || y1 < y0)
        return {};
    int64_t levels[256] = {}, all = 0, dark = 0;
    std::vector<std::pair<int32_t, int32_t>> spans; // each row's columns inside the fill
    spans.reserve(size_t(y1 - y0 + 1));
    for (int32_t y = y0; y <= y1; ++y) {
        const uint8_t *row = gray + int64_t(y) * width;
        const auto [from, to] = spans.emplace_back(inside(row, width));
        if (left) {
            for (int32_t x = from; x <= to; ++x)
                ++levels[row[x]];
            all += std::max(0, to - from + 1);
        }
        for (int32_t x = std::max(x0, from); x <= std::min(x1, to); ++x)
            dark += row[x] < 128;
    }
    const size_t columnsOfWindow = size_t(x1 - x0 + 1);
    Beside got;
    got.dark = double(dark) / (double(columnsOfWindow) * double(y1 - y0 + 1));
    if (left) {
        int32_t paper = 0;
        for (int64_t below = levels[0]; paper < 255 && 2 * below < all; below += levels[++paper]) {
        }
        std::vector<int32_t> inked(columnsOfWindow, 0);
        for (int32_t y = y0; y <= y1; ++y) {
            const uint8_t *row = gray + int64_t(y) * width;
            const auto [from, to] = spans[size_t(y - y0)];
            for (int32_t x = std::max(x0, from); x <= std::min(x1, to); ++x)
                inked[size_t(x - x0)] += row[x] + kInkContrast < paper;
        }
        const auto columns = std::count_if(inked.begin(), inked.end(), [](int32_t n) { return n >= 2; });
        got.columns = double(columns) / double(columnsOfWindow);
    }
    return got;
}

// Whether each line the reader located holds all of its text: no
// characters' ink beside its first or last box. A line cut short (part of
// it not segmented, as when the fillers of a face whose glyphs touch run
// together), or cut from inside (its first glyphs fallen apart and a later
// V or P taken for the document letter), can count as another form's,
// whose fields would then be cut in the wrong places. Right of a line the
// dark share is asked: a cut whose pitch drifts may end part of a glyph
// short of the last filler, and such a line is whole.
bool linesWhole(const uint8_t *gray, int32_t width, int32_t height, const MRDWORKDATA &work, int lines)
{
    for (int l = 0; l < lines; ++l) {
        const MRDLine &line = work.lines[l];
        if (line.first < 0)
            continue;
        for (const bool left : {true, false}) {
            const Beside ink = inkBeside(gray, width, height, line, left);
            if (left ? ink.columns > kInkColumns : ink.dark > kInkBeside) {
                MDBG(0x80000001, "", "", "[%s:%d] MRD line %d goes on %s of its boxes.\n", "MRDMain", __LINE__, l + 1,
                     left ? "left" : "right");
                return false;
            }
        }
    }
    return true;
}

int32_t decide(char letter, const MRDWORKDATA &work)
{
    const int32_t c1 = work.lines[0].last + 1 - work.lines[0].first;
    const int32_t c2 = work.lines[1].last + 1 - work.lines[1].first;
    const int32_t d3 = work.lines[2].last - work.lines[2].first;
    if (letter == '?')
        return ERR_NOTSUPPORT;
    if (c1 == 44 && letter == 'P')
        return c2 == 44 ? MRD_FORM_PASSPORT : kRefused;
    if (letter == 'V') {
        if (c2 == 44)
            return c1 == 44 ? MRD_FORM_VISA_A : kRefused;
        return c2 == 36 && c1 == 36 ? MRD_FORM_VISA_B : kRefused;
    }
    if (letter == 'C' || letter == 'A' || letter == 'I')
        return c1 == 30 && c2 == 30 && d3 == 29 ? MRD_FORM_CARD : kRefused;
    return ERR_NOTSUPPORT;
}

} // namespace

int32_t MRDFormDetect(const uint8_t *gray, const uint8_t *, int32_t width, int32_t height, MRDWORKDATA *work)
{
    int32_t form = ERR_NOTSUPPORT;
    const MRDCharBox *first = work->lines[0].table[0];
    if (gray != nullptr && first != nullptr) {
        Model &m = model();
        NetworkSet set = m.set();
        set.mode = 5;
        Classification c;
        MRDClassifyCharacter(gray, width, height, first->left, first->top, first->right, first->bottom, &c,
                             m.groupDefault(2), set);
        form = decide(mrdChar(Alphabet::Letters, c.cls), *work);
        if ((form == MRD_FORM_PASSPORT || form == MRD_FORM_VISA_A) && c.shares[c.cls] <= kLetterMajority)
            form = ERR_NOTSUPPORT;
        if (form > 0 && !linesWhole(gray, width, height, *work, form == MRD_FORM_CARD ? 3 : 2))
            form = ERR_NOTSUPPORT;
    }
    if (form == MRD_FORM_VISA_A || form == MRD_FORM_VISA_B) {
        work->visa.lineLength = form == MRD_FORM_VISA_A ? 44 : 36;
        work->visa.optionalLength = form == MRD_FORM_VISA_A ? 16 : 8;
    }
    MDBG(0x80000001, "", "", "[%s:%d] MRD Form detect is %d.\n", "MRDMain", __LINE__, form);
    return form;
}
