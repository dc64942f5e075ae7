// The character recogniser: candidates levelled along the text lines,
// normalised into a 100 x 100 box, profiled, and matched by rule.
#include "orientation/character_recogniser.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <limits>

#include "orientation/character_rules.h"
#include "orientation/template_windows.h"
#include "orientation/tile_mask.h"
#include "orientation/votes.h"

namespace {

constexpr int32_t kMicrCapacity = 100;

struct MicrEntry {
    int32_t angle;
    int32_t weight;
};

// The magnetic-ink digits found so far in one call.
struct MicrList {
    MicrEntry entries[kMicrCapacity];
    int32_t count = 0;
};

struct Levelled {
    AOOutline dense;
    int32_t width; // normalised extents, 99 or 0
    int32_t height;
};

// Turns, boxes, filters by shape and densifies one candidate; false when
// it is passed over.
bool level(const AOPCharacterRun &run, const AOPCandidate &c, int32_t kc, int32_t ks, Levelled *out)
{
    const int32_t n = c.component->count;
    if (n < 1 || n > AOP_ROTATED_POINTS)
        return false;
    int32_t *rx = run.rotatedX, *ry = run.rotatedY;
    for (int32_t i = 0; i < n; ++i) {
        const QYPoint p = c.component->points[i];
        rx[i] = p.x * kc - p.y * ks;
        ry[i] = p.y * kc + p.x * ks;
    }
    const auto [minX, maxX] = std::minmax_element(rx, rx + n);
    const auto [minY, maxY] = std::minmax_element(ry, ry + n);
    const int32_t spanX = *maxX - *minX, spanY = *maxY - *minY;
    const int32_t w = spanX > 0 ? spanX : 1, h = spanY > 0 ? spanY : 1;
    if (h < w / 3 || h / 3 > w)
        return false;
    // A turned cell is at most 2 * 600 * 1024 from another: times 99 it
    // stays below 2^28, and its quotient by the span, in doubles, is exact
    // where it is whole and otherwise at least 1 / span (above 2^-22) from
    // the next whole number, far more than the rounding of a quotient
    // below 100. So the truncated double quotient is the integer one, and
    // the loop is widened to several points a division.
    static_assert(int64_t{2} * AOP_MASK_SIDE * 1024 * 99 < (int64_t{1} << 28), "the box scaling fits 28 bits");
    const int32_t x0 = *minX, y0 = *minY;
    const double spanW = w, spanH = h;
    for (int32_t i = 0; i < n; ++i) {
        rx[i] = int32_t(double((rx[i] - x0) * 99) / spanW);
        ry[i] = int32_t(double((ry[i] - y0) * 99) / spanH);
    }
    // Point t of a step of s is rx[i] + t * dx / s (rounded toward 0): the
    // point moves on by one in x each time |dx| summed t times passes
    // another s, so no point needs a division (two a point took a quarter
    // of the call).
    int32_t *denseX = run.denseX, *denseY = run.denseY;
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t j = i + 1 < n ? i + 1 : 0;
        const int32_t dx = rx[j] - rx[i], dy = ry[j] - ry[i], s = std::max(std::abs(dx), std::abs(dy));
        const int32_t ax = std::abs(dx), ay = std::abs(dy), sx = dx < 0 ? -1 : 1, sy = dy < 0 ? -1 : 1;
        const int32_t steps = std::min(s, AOP_DENSE_POINTS - count);
        int32_t x = rx[i], y = ry[i], ex = 0, ey = 0;
        for (int32_t t = 0; t < steps; ++t) {
            denseX[count + t] = x;
            denseY[count + t] = y;
            ex += ax;
            ey += ay;
            const int32_t moveX = -int32_t(ex >= s), moveY = -int32_t(ey >= s); // all bits or none
            ex -= s & moveX;
            x += sx & moveX;
            ey -= s & moveY;
            y += sy & moveY;
        }
        count += steps;
    }
    *out = {{run.denseX, run.denseY, count, true}, int32_t(int64_t{spanX} * 99 / w), int32_t(int64_t{spanY} * 99 / h)};
    return true;
}

bool walks(const AOTemplate *table, int32_t index, bool turned, const AOOutline &dense)
{
    return AOCheckContourCorridor(dense, table[index].iWindow + (turned ? 8 : 0)) == 1;
}

// The first direct rule whose gate holds and whose template walks votes
// its template's weight (0 too) and, when it is not 0, marks its letter
// and counts the reading; false when none matched.
bool directVote(const AOPCharacterRun &run, const AODirectList &list, const AOProfiles &p, const AOOutline &d,
                AOPReadings &read)
{
    const auto *table = static_cast<const AOTemplate *>(run.templateTable);
    for (int32_t r = 0; r < list.count; ++r) {
        const AODirectRule &rule = list.rules[r];
        for (const bool turned : {false, true}) {
            if (!(turned ? rule.turned : rule.upright)(p, d))
                continue;
            for (const int32_t index : {rule.sansTemplate, rule.serifTemplate})
                if (walks(table, index, turned, d)) {
                    run.votes[turned ? run.turned : run.upright] += table[index].iVoteWeight;
                    if (table[index].iVoteWeight != 0) {
                        read.letters |= uint64_t{1} << rule.sansTemplate;
                        ++(turned ? read.turned : read.upright);
                        ++(turned ? read.turnedOf : read.uprightOf)[rule.sansTemplate];
                    }
                    return true;
                }
        }
    }
    return false;
}

void collectMicr(const AOPCharacterRun &run, const AOMicrList &list, const AOProfiles &p, const AOOutline &d,
                 MicrList &found)
{
    const auto *table = static_cast<const AOTemplate *>(run.templateTable);
    for (int32_t r = 0; r < list.count; ++r)
        for (const bool turned : {false, true}) {
            const AOMicrRule &rule = list.rules[r];
            if (found.count < kMicrCapacity && (turned ? rule.turned : rule.upright)(p, d) &&
                walks(table, rule.microTemplate, turned, d))
                found.entries[found.count++] = {turned ? run.turned : run.upright,
                                                table[rule.microTemplate].iVoteWeight};
        }
}

// Cheque digits count only together: more than three, passing the limit.
// True when they voted.
bool applyMicr(const AOPCharacterRun &run, const MicrList &found)
{
    int64_t sum = 0;
    for (int32_t i = 0; i < found.count; ++i)
        sum += found.entries[i].weight;
    if (found.count <= 3 || sum <= run.limit)
        return false;
    for (int32_t i = 0; i < found.count; ++i)
        run.votes[found.entries[i].angle] += found.entries[i].weight;
    return true;
}

} // namespace

int32_t AOProfileClassOf(const int32_t *p)
{
    const int32_t m = p[5];
    if (m > 50)
        return AO_CLASS_OPEN;
    if (m <= 9 && m < p[0] && m < p[10] && m < p[1] && m < p[9])
        return AO_CLASS_APEX;
    if (m >= 31 && m > p[0] && m > p[10] && m > p[1] && m > p[9])
        return AO_CLASS_OPEN;
    if (std::all_of(p + 2, p + 9, [](int32_t v) { return v <= 9; }))
        return AO_CLASS_FLAT;
    if (std::all_of(p + 1, p + 10, [](int32_t v) { return v <= 29; }))
        return AO_CLASS_CLOSE;
    return AO_CLASS_NONE;
}

void AOOutlineProfiles(const AOOutline &d, int32_t width, int32_t height, AOProfiles *p)
{
    // One pass over the outline keeps, on each column of the box, the least
    // and greatest y of its points, and on each row the least and greatest
    // x; the eleven grid lines then read theirs. A column or row no point
    // lies on keeps least > greatest.
    constexpr int32_t kSide = 100;
    constexpr int32_t kNone = std::numeric_limits<int32_t>::max();
    int32_t leastY[kSide], mostY[kSide], leastX[kSide], mostX[kSide];
    std::fill(std::begin(leastY), std::end(leastY), kNone);
    std::fill(std::begin(mostY), std::end(mostY), -kNone);
    std::fill(std::begin(leastX), std::end(leastX), kNone);
    std::fill(std::begin(mostX), std::end(mostX), -kNone);
    const auto inBox = [](int32_t v) { return uint32_t(v) < uint32_t(kSide); };
    for (int32_t i = 0; i < d.count; ++i) {
        const int32_t x = d.x[i], y = d.y[i];
        if (inBox(x)) {
            leastY[x] = std::min(leastY[x], y);
            mostY[x] = std::max(mostY[x], y);
        }
        if (inBox(y)) {
            leastX[y] = std::min(leastX[y], x);
            mostX[y] = std::max(mostX[y], x);
        }
    }
    for (int32_t k = 0; k <= 10; ++k) {
        const int32_t gx = k * width / 10, gy = k * height / 10;
        const bool column = inBox(gx) && leastY[gx] <= mostY[gx];
        const bool row = inBox(gy) && leastX[gy] <= mostX[gy];
        p->T[k] = column ? leastY[gx] : height;
        p->B[10 - k] = column ? height - mostY[gx] : height;
        p->L[10 - k] = row ? leastX[gy] : width;
        p->R[k] = row ? width - mostX[gy] : width;
    }
    p->cT = AOProfileClassOf(p->T);
    p->cR = AOProfileClassOf(p->R);
    p->cB = AOProfileClassOf(p->B);
    p->cL = AOProfileClassOf(p->L);
}

bool AOReadsText(const AOPReadings &r)
{
    if ((r.letters & AO_MICR_LETTERS) != 0)
        return true;
    return std::popcount(r.letters) >= AO_TEXT_LETTERS && std::min(r.upright, r.turned) == 0 &&
           std::max(r.upright, r.turned) >= AO_TEXT_READINGS;
}

void AOAddPageReadings(AOPPageReadings &page, const AOPReadings &tile, int32_t upright, int32_t turned)
{
    if (tile.upright == 0 && tile.turned == 0)
        return;
    page.letters |= tile.letters;
    page.at[upright] += tile.upright;
    page.at[turned] += tile.turned;
    for (int32_t k = 0; k < AOP_LETTERS; ++k) {
        page.letterAt[k][AOQuarterOf(upright)] += tile.uprightOf[k];
        page.letterAt[k][AOQuarterOf(turned)] += tile.turnedOf[k];
    }
}

bool AOPageReadsText(const AOPPageReadings &page, int32_t readings, int32_t *angle)
{
    *angle = -1;
    int64_t quarter[4] = {}, total = 0;
    int32_t most = 0;
    for (int32_t a = 0; a < 360; ++a) {
        quarter[AOQuarterOf(a)] += page.at[a];
        total += page.at[a];
        most = page.at[a] > page.at[most] ? a : most;
    }
    // One letter of bowls and arches reads text only as often as settles a page.
    const int32_t letters = std::popcount(page.letters);
    const bool oneCurved = letters == 1 && (page.letters & AO_CURVED_LETTERS) != 0;
    const int64_t needed = oneCurved ? std::max(readings, AO_PAGE_SETTLING_READINGS) : readings;
    if ((letters < AO_PAGE_TEXT_LETTERS && !oneCurved) || total < needed ||
        *std::max_element(quarter, quarter + 4) != total)
        return false;
    *angle = most;
    return true;
}

bool AOSteadyLettersReadText(const AOPPageReadings &page, int32_t *angle)
{
    *angle = -1;
    int32_t steady = 0, readings = 0, quarter = -1;
    uint64_t read = 0;
    for (int32_t k = 0; k < AOP_LETTERS; ++k) {
        const int32_t *at = page.letterAt[k];
        const int32_t turns = int32_t(std::count_if(at, at + 4, [](int32_t n) { return n != 0; }));
        if (turns != 1 || (AO_STROKE_LETTERS >> k & 1) != 0)
            continue; // not read, or a look-alike of strokes
        const int32_t q = int32_t(std::find_if(at, at + 4, [](int32_t n) { return n != 0; }) - at);
        if (quarter >= 0 && q != quarter)
            return false;
        quarter = q;
        ++steady;
        readings += at[q];
        read |= uint64_t{1} << k;
    }
    const bool letters = steady >= AO_PAGE_TEXT_LETTERS && readings >= AO_TEXT_READINGS;
    const bool lone = steady == 1 && (read & AO_LONE_LETTERS) != 0 && readings >= AO_LONE_LETTER_READINGS;
    if (!letters && !lone)
        return false;
    for (int32_t a = 0; a < 360; ++a)
        if (AOQuarterOf(a) == quarter && (*angle < 0 || page.at[a] > page.at[*angle]))
            *angle = a;
    return true;
}

int32_t AORecognizeCharacters(const AOPCharacterRun &run)
{
    const double radians = run.direction * M_PI / 180;
    const int32_t kc = int32_t(std::cos(radians) * 1024), ks = int32_t(std::sin(radians) * 1024);
    int32_t result = 1;
    AOPReadings read{};
    MicrList micr;
    int32_t i = 0;
    for (; i < run.count; ++i) {
        const AOPCandidate &c = run.candidates[i];
        Levelled lv{};
        if (c.holes > 2 || !level(run, c, kc, ks, &lv))
            continue;
        AOProfiles p{};
        AOOutlineProfiles(lv.dense, lv.width, lv.height, &p);
        if (!directVote(run, AODirectRulesFor(c.holes), p, lv.dense, read)) {
            collectMicr(run, AOMicrRulesFor(c.holes), p, lv.dense, micr);
            continue;
        }
        // A reading past the limit settles the area: the rest of the
        // candidates and the digits listed so far are not needed.
        result = 0;
        if ((run.votes[run.upright] > run.limit || run.votes[run.turned] > run.limit) &&
            (run.readings == nullptr || AOReadsText(read)))
            break;
    }
    if (i == run.count && applyMicr(run, micr)) {
        result = 0;
        read.letters |= AO_MICR_LETTERS;
    }
    if (run.readings != nullptr)
        *run.readings = read;
    return result;
}
