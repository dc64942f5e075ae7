// Line templates: where the gaps and centres of a fixed-pitch line of
// 44, 36 or 30 characters fall, slid over the gap map; the best
// placement whose first letter fits the document type cuts the lines.
#include "recognition/mrd_templates.h"

#include <cstring>

#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "lumivex/lvcodes.h"
#include "recognition/mrd_network.h"

using namespace lv::recog::mrd;

namespace {

constexpr uint8_t kGap = 0x80;
// Run centres past this number are dropped, so the pitch of a busy zone rests on the first 1000.
constexpr int kMostCentres = 1000;

// A family of templates sharing one character count: base is the shortest line length in pixels,
// firstEntry the family's place in the table's entries.
struct Group {
    int32_t chars, base, count, firstEntry;
};
// The shortest lines give 16 pixels a character (44 * 16 = 704). Lengths grow by 4, so the longest
// 44-character line is 704 + 4 * 87 = 1052, with a truncated pitch of 23. The counts must add up
// to kTemplateCount: 88 + 72 + 60 = 220.
constexpr Group kGroups[3] = {{44, 704, 88, 0}, {36, 576, 72, 88}, {30, 480, 60, 160}};

template <typename T> T *allocateArray(int32_t count)
{
    return static_cast<T *>(AllocateMemory(nullptr, uint32_t(count) * uint32_t(sizeof(T)), LV_ALLOC_ZERO));
}

// Gap columns are 10 of left margin, chars + 1 character bounds and 10 of right margin, hence
// chars + 21. With 44 characters and length 704 the bounds run 10, 26, ... 714, and the first
// centre is (10 + 26) >> 1 = 18. On failure the arrays already made stay in the template for
// MRDFreeLineTemplates.
bool fillTemplate(MRDLineTemplate &t, int32_t chars, int32_t length)
{
    t.gapSize = chars + 21;
    t.charSize = chars;
    t.gapPoint = allocateArray<MRDPoint>(t.gapSize);
    t.charPoint = allocateArray<MRDPoint>(t.charSize);
    t.gapAddress = allocateArray<int32_t>(t.gapSize);
    t.charAddress = allocateArray<int32_t>(t.charSize);
    if (t.gapPoint == nullptr || t.charPoint == nullptr || t.gapAddress == nullptr || t.charAddress == nullptr)
        return false;
    // The step stays fractional so that truncation does not add up: at length 708, bound 43 lies
    // at 10 + 691, where a whole step of 16 would put it at 10 + 688.
    const double step = double(length) / chars;
    int32_t at = 0;
    for (int32_t g = 0; g < 10; ++g)
        t.gapAddress[at++] = g;
    for (int32_t j = 0; j <= chars; ++j)
        t.gapAddress[at++] = 10 + int32_t(j * step);
    for (int32_t g = 0; g < 10; ++g)
        t.gapAddress[at++] = length + 10 + g;
    for (int32_t k = 0; k < chars; ++k)
        t.charAddress[k] = (t.gapAddress[10 + k] + t.gapAddress[11 + k]) >> 1;
    for (int32_t g = 0; g < t.gapSize; ++g)
        t.gapPoint[g] = {t.gapAddress[g], 0};
    for (int32_t k = 0; k < chars; ++k)
        t.charPoint[k] = {t.charAddress[k], 0};
    t.boxWidth = length + 20;
    t.pitch = length / chars;
    return true;
}

// There is no range check here; callers must keep row and column inside the map.
bool isGap(const MRDTemplateRequest &r, int32_t row, int32_t column)
{
    return r.gap[int64_t(row) * r.width + column] == kGap;
}

// The bounds come in as left, right, top, bottom but go to the classifier as left, top, right,
// bottom.
char firstLetter(const MRDTemplateRequest &r, int32_t left, int32_t right, int32_t top, int32_t bottom)
{
    Model &m = model();
    NetworkSet set = m.set();
    set.mode = 5;
    Classification c;
    MRDClassifyCharacter(r.gray, r.width, r.height, left, top, right, bottom, &c, m.groupDefault(2), set);
    return mrdChar(Alphabet::Letters, c.cls);
}

struct Placement {
    int32_t entry = -1, offset = 0, score = 0;
};

// The best accepted placement on `rows`.
Placement bestPlacement(const MRDTemplateRequest &r, const MRDLineTemplates &table, const Group &g, int32_t pitch,
                        int32_t start, int rows, const char *legal)
{
    Placement best;
    // The group's index comes from its address, so g must refer to an element of kGroups itself,
    // not to a copy.
    for (int32_t e = g.firstEntry; e < g.firstEntry + table.counts[&g - kGroups]; ++e) {
        const MRDLineTemplate &t = table.entries[e];
        if (t.pitch < pitch - 2 || t.pitch > pitch + 2 || r.width - t.boxWidth <= start)
            continue;
        // The largest template address is boxWidth - 1, so this limit keeps the samples inside the
        // row.
        for (int32_t o = start; o < r.width - t.boxWidth; ++o) {
            // A sample that agrees with the template adds 1 and one that disagrees takes 1 away.
            // Two rows at 44 characters can reach 2 * 65 = 130 for gaps and 2 * 44 = 88 for
            // centres.
            int32_t sGap = 0, sChar = 0;
            for (int i = 0; i < rows; ++i) {
                for (int32_t k = 0; k < t.gapSize; ++k)
                    sGap += isGap(r, r.mid[i], o + t.gapAddress[k]) ? 1 : -1;
                for (int32_t k = 0; k < t.charSize; ++k)
                    sChar += isGap(r, r.mid[i], o + t.charAddress[k]) ? -1 : 1;
            }
            const int32_t u = o + t.charAddress[0];
            // The cheap tests come first, so the network runs only for a placement that would beat
            // the best so far. For two rows the 0.5 limits mean three quarters of the samples
            // agree: 66 of 88 centres give 66 - 22 = 44, just enough. The first centre must also
            // lie on ink.
            if (sGap + sChar <= best.score || isGap(r, r.mid[0], u) || sGap <= 0 || sChar <= 0 ||
                double(sGap) / (2.0 * t.gapSize) < 0.5 || double(sChar) / (2.0 * t.charSize) < 0.5)
                continue;
            char letter = firstLetter(r, u - (t.pitch >> 1), u + (t.pitch >> 1), r.top[0], r.bottom[0]);
            // A placement with an illegal letter leaves best unchanged, so a lower score with a
            // legal letter can still win later.
            if (letter != '?' && std::strchr(legal, letter) != nullptr)
                best = {e, o, sGap + sChar};
        }
    }
    return best;
}

// A column bound moved onto the edge of the ink it touches.
int32_t nudge(const MRDTemplateRequest &r, int32_t row, int32_t column)
{
    if (isGap(r, row, column))
        return column;
    // With ink on columns 26 to 30, a bound at 26 moves to 25 and one at 30 to 31. A bound deep in
    // ink, or on a single ink column, stays. The template's margins keep both neighbours inside
    // the row.
    const bool leftGap = isGap(r, row, column - 1), rightGap = isGap(r, row, column + 1);
    if (!rightGap && leftGap)
        return column - 1;
    if (rightGap && !leftGap)
        return column + 1;
    return column;
}

// One line's boxes from its template: room for them, then the boxes.
int32_t writeLine(const MRDTemplateRequest &r, const MRDLineTemplate &t, int32_t offset, int line, MRDLine &out)
{
    const int32_t n = t.charSize;
    if (out.boxCount < n) {
        // The pointer and count in the line record change only after success, so a failed growth
        // leaves the old array in place. Just the added boxes are cleared.
        auto *boxes = static_cast<MRDCharBox *>(AllocateMemory(out.boxes, uint32_t(n) * sizeof(MRDCharBox), 0));
        if (boxes == nullptr)
            return ERR_LOWMEMORY;
        std::memset(static_cast<void *>(boxes + out.boxCount), 0, size_t(n - out.boxCount) * sizeof(MRDCharBox));
        out.boxes = boxes;
    }
    for (int32_t k = 0; k < n; ++k) {
        MRDCharBox &b = out.boxes[k];
        // Neighbouring boxes share a bound: the right column of box k is the left column of box k
        // + 1. A 16-pixel step thus gives a width of 17 before nudging.
        b.left = nudge(r, r.top[line], offset + t.gapAddress[10 + k]);
        b.right = nudge(r, r.top[line], offset + t.gapAddress[11 + k]);
        b.top = r.top[line];
        b.bottom = r.bottom[line];
        b.centreColumn = (b.left + b.right) * 0.5;
        b.centreRow = (b.top + b.bottom) * 0.5;
        b.width = b.right - b.left + 1;
        b.height = b.bottom - b.top + 1;
        if (b.width >= 6 && b.width < b.height)
            b.kind = 1;
    }
    out.boxCount = n;
    out.first = 0;
    out.last = n - 1;
    return 0;
}

// Covers the rows of the lines in use; isGap and nudge rely on it.
bool rowsInside(const MRDTemplateRequest &r, int lines)
{
    for (int i = 0; i < lines; ++i) {
        if (r.mid[i] < 0 || r.mid[i] >= r.height || r.top[i] < 0 || r.top[i] >= r.height || r.bottom[i] < r.top[i] ||
            r.bottom[i] >= r.height)
            return false;
    }
    return true;
}

} // namespace

// Clearing first lets MRDFreeLineTemplates run over a partly built table. It also overwrites old
// pointers, so a filled table must be freed before it is built again.
int32_t MRDBuildLineTemplates(MRDLineTemplates *table)
{
    std::memset(static_cast<void *>(table), 0, sizeof *table);
    for (const Group &g : kGroups) {
        table->counts[&g - kGroups] = g.count;
        for (int32_t t = 0; t < g.count; ++t) {
            if (!fillTemplate(table->entries[g.firstEntry + t], g.chars, g.base + 4 * t))
                return ERR_LOWMEMORY;
        }
    }
    return 0;
}

// Entries are reset but counts are not, so the table must be rebuilt before it is matched again.
int32_t MRDFreeLineTemplates(MRDLineTemplates *table)
{
    for (MRDLineTemplate &t : table->entries) {
        FreeMemory(t.gapAddress);
        FreeMemory(t.gapPoint);
        FreeMemory(t.charAddress);
        FreeMemory(t.charPoint);
        t = MRDLineTemplate{};
    }
    return 0;
}

int32_t MRDEstimatePitch(const uint8_t *gap, int32_t width, int32_t height, int32_t mid1, int32_t mid2, int32_t mid3,
                         int32_t *pitch)
{
    double centres[kMostCentres];
    int n = 0;
    int32_t gapRun = 0, inkRun = 0; // carried from one row into the next
    auto record = [&](double c) {
        if (n < kMostCentres)
            centres[n++] = c;
    };
    for (int32_t row : {mid1, mid2, mid3}) {
        if (row < 0 || row >= height || width <= 0)
            continue;
        const uint8_t *line = gap + int64_t(row) * width;
        for (int32_t x = 0; x < width; ++x) {
            if (line[x] == kGap) {
                // A run on columns 10 to 13 ends at x = 14 and gives 14 - 2 = 12. Ink and gap
                // centres carry the same half-pixel shift, which cancels in their differences.
                if (inkRun > 0)
                    record(x - inkRun * 0.5);
                inkRun = 0;
                ++gapRun;
            } else {
                if (gapRun > 0)
                    record(x - gapRun * 0.5);
                gapRun = 0;
                ++inkRun;
            }
        }
    }
    int32_t histogram[50] = {};
    for (int i = 2; i < n; ++i) {
        // Ink and gap runs alternate, so centres two apart are of the same kind and lie about one
        // pitch apart. Steps back to the left at a new row come out negative and are dropped.
        int32_t d = int32_t(centres[i] - centres[i - 2] + 1.0);
        if (d >= 0)
            ++histogram[d > 49 ? 49 : d];
    }
    int32_t best = 0, bestSum = 0;
    for (int32_t h = 1; h <= 48; ++h) {
        int32_t sum = histogram[h - 1] + histogram[h] + histogram[h + 1];
        // Ties keep the smallest h, which offsets the 1.0 added above: distances of 20 fall in bin
        // 21, windows 20 to 22 tie, and 20 is returned. Without distances the pitch stays 0.
        if (sum > bestSum) {
            bestSum = sum;
            best = h;
        }
    }
    *pitch = best;
    return 0;
}

int32_t MRDMatchLineTemplates(const MRDTemplateRequest &r, const MRDLineTemplates &table, MRDWORKDATA *work)
{
    const int lines = r.threeLines ? 3 : 2;
    if (r.gap == nullptr || r.gray == nullptr || r.width <= 0 || !rowsInside(r, lines))
        return ERR_NOTSUPPORT;
    int32_t pitch = 0;
    MRDEstimatePitch(r.gap, r.width, r.height, r.mid[0], r.mid[1], r.threeLines ? r.mid[2] : -1, &pitch);
    // The first character bound is 10 columns into the template, so the search starts one pitch
    // left of the hint: hint 60 and pitch 20 give 30. Without a hint it starts at 0.
    int32_t start = r.leftHint - pitch - 10;
    start = start < 0 ? 0 : start;
    Placement chosen;
    if (r.threeLines) {
        chosen = bestPlacement(r, table, kGroups[2], pitch, start, 3, "CAI");
    } else {
        Placement p44 = bestPlacement(r, table, kGroups[0], pitch, start, 2, "VP");
        Placement p36;
        if (r.documentLetter != kLetterPassport && table.counts[1] > 0)
            p36 = bestPlacement(r, table, kGroups[1], pitch, start, 2, "V");
        // Scores are divided by their two-row maximum, 218 for 44 characters and 186 for 36, so
        // that 160 of 186 beats 180 of 218. The placement must have an entry.
        auto normalised = [&](const Placement &p) {
            const MRDLineTemplate &t = table.entries[p.entry];
            return double(p.score) / (2.0 * (t.gapSize + t.charSize));
        };
        if (p44.entry >= 0 && p36.entry >= 0)
            chosen = normalised(p44) > normalised(p36) ? p44 : p36;
        else
            chosen = p44.entry >= 0 ? p44 : p36;
        // Marks the lines as empty before the outcome is known; writeLine then fills the first
        // two, and the third stays at -1.
        for (MRDLine &line : work->lines)
            line.first = line.last = -1;
    }
    if (chosen.entry < 0)
        return ERR_NOTSUPPORT;
    const MRDLineTemplate &t = table.entries[chosen.entry];
    // The lines share one template and offset; only their rows differ.
    for (int i = 0; i < lines; ++i) {
        int32_t rc = writeLine(r, t, chosen.offset, i, work->lines[i]);
        if (rc != 0)
            return rc;
    }
    return 0;
}

int32_t MRDDetectDocumentLetter(const uint8_t *gray, int32_t width, int32_t height, int32_t left, int32_t top,
                                int32_t right, int32_t bottom, int32_t *letter)
{
    // The gap map and line rows keep their defaults, because firstLetter reads just the gray image
    // and its size.
    MRDTemplateRequest r;
    r.gray = gray;
    r.width = width;
    r.height = height;
    switch (firstLetter(r, left, right, top, bottom)) {
    case 'P': *letter = kLetterPassport; break;
    case 'V': *letter = kLetterVisa; break;
    case 'A':
    case 'C':
    case 'I': *letter = kLetterCard; break;
    // Another reading leaves the caller's letter as it was.
    default: break;
    }
    return 0;
}
