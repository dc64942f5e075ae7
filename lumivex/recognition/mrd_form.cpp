// Zone form detection: exact box counts per line and the first letter,
// on lines whose boxes are one a character.
#include "recognition/mrd_form.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "frame/logger.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_network.h"

using namespace lv::recog::mrd;

namespace {

constexpr int32_t kRefused = ERR_NOTSUPPORT;
// Above this dark share beside a line, characters go on there.
constexpr double kInkBeside = 0.05;

// The dark share of the strip's pixels in a window beside a line: half a
// pitch to two and a half pitches left of its first box, or right of its
// last.
double inkBeside(const uint8_t *gray, int32_t width, int32_t height, const MRDLine &line, bool left)
{
    const MRDCharBox &edge = line.boxes[left ? line.first : line.last];
    const int32_t count = line.last + 1 - line.first;
    const double pitch =
        count > 1 ? (line.boxes[line.last].centreColumn - line.boxes[line.first].centreColumn) / (count - 1) : 0;
    if (pitch <= 0)
        return 0;
    const int32_t x0 = left ? int32_t(edge.left - 2.5 * pitch) : int32_t(edge.right + pitch / 2);
    const int32_t x1 = left ? int32_t(edge.left - pitch / 2) : int32_t(edge.right + 2.5 * pitch);
    // A window the strip's edge cuts has no room for a character.
    if (x0 < 0 || x1 >= width)
        return 0;
    int64_t dark = 0, all = 0;
    for (int32_t y = std::max(0, edge.top); y <= std::min(height - 1, edge.bottom); ++y) {
        const uint8_t *row = gray + int64_t(y) * width;
        // The dark fill the zone's straightening leaves at the strip's
        // ends is no character: count from past it.
        int32_t from = 0, to = width - 1;
        while (from < width && row[from] < 128)
            ++from;
        while (to >= 0 && row[to] < 128)
            --to;
        for (int32_t x = std::max(x0, from + 2); x <= std::min(x1, to - 2); ++x)
            dark += row[x] < 128;
        all += x1 - x0 + 1;
    }
    return all > 0 ? double(dark) / double(all) : 0;
}

// Whether each line the reader located holds all of its text: no
// characters' ink beside its first or last box. A line cut short (part of
// it not segmented, as when the fillers of a face whose glyphs touch run
// together) can count as a shorter form's, whose fields would then be cut
// in the wrong places.
bool linesWhole(const uint8_t *gray, int32_t width, int32_t height, const MRDWORKDATA &work, int lines)
{
    for (int l = 0; l < lines; ++l) {
        const MRDLine &line = work.lines[l];
        if (line.first < 0)
            continue;
        for (const bool left : {true, false}) {
            const double ink = inkBeside(gray, width, height, line, left);
            if (ink > kInkBeside) {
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
