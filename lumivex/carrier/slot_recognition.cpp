// Header recognisers of the slot sheets (types 6, 5, 1 and 2): two rows of
// 1/8-inch slots read along the skewed top border and matched against the
// stored slot templates, forward and mirrored.
#include <algorithm>
#include <array>
#include <cstdlib>
#include <new>
#include <vector>

#include "carrier/header_geometry.h"
#include "carrier/recognition.h"
#include "carrier/work_memory.h"
#include "frame/logger.h"

namespace {

using lv::cs::HeaderGeometry;
using lv::cs::rnd;
using lv::cs::SampleView;

constexpr uint32_t kLogError = 0x80000001;
constexpr uint32_t kLogEntry = 0x80000004;
constexpr uint32_t kLogValues = 0x80000005;
constexpr uint32_t kLogFree = 0x80000009;
constexpr int kMaxSlots = 68;

struct KeySlot {
    int slot, row, weight; // row 0 is A, 1 is B
};

using Template = std::array<int8_t, kMaxSlots>;

// One slot sheet: where it reads, what it expects and when it decides.
struct SlotSheet {
    const char *skipText;
    int extraSlots;       // E of the work memory
    double edgeThrInches; // edge pixels a row needs, per inch of dpi
    double qL;            // height fraction of the pattern level
    int thrAdd;           // threshold above the pattern level
    bool mayInvert;       // a level above 95 makes a black sheet
    bool limit180;        // no recognition when the threshold passes 180
    double qA, qB;        // height fractions of the sample rows
    bool besideColumn;    // samples col - 1 and col + 1, not col and col + 1
    int count1Max, transitionsMax;
    int slots; // Ls
    Template rowA, rowB;
    std::vector<KeySlot> keys;
    int q1, q2, sTolerance; // window taken: (Q > q1, S > bestS) or (Q > q2, S >= bestS - tol)
    bool forwardIsInvert;
    int rightSlots; // the right end: (bestK + rightSlots) * 0.125 + rightAdd
    double rightAdd;
    bool refine;
};

Template slotTemplate(std::initializer_list<int> marked, std::initializer_list<int> neutral)
{
    Template t;
    t.fill(-1);
    for (int s : marked)
        t[size_t(s)] = 1;
    for (int s : neutral)
        t[size_t(s)] = 0;
    return t;
}

Template range(Template t, int from, int to, int8_t value)
{
    for (int s = from; s <= to; ++s)
        t[size_t(s)] = value;
    return t;
}

const SlotSheet &sheetT6()
{
    static const SlotSheet s{"Skip the recognition of Type 6 of Carrier sheet.\n",
                             52,
                             1.4565,
                             0.471,
                             28,
                             true,
                             false,
                             0.335,
                             0.551,
                             false,
                             28,
                             12,
                             24,
                             slotTemplate({5, 16, 17, 18, 20, 21, 22}, {15, 19, 23}),
                             range(slotTemplate({}, {15, 23}), 16, 22, 1),
                             {{5, 0, 2}, {17, 0, 2}, {20, 0, 1}, {21, 0, 1}, {22, 0, 2}},
                             7,
                             9,
                             1,
                             false,
                             24,
                             -0.087,
                             true};
    return s;
}

const SlotSheet &sheetT5()
{
    static const SlotSheet s{"Skip the recognition of Type 5 of Carrier sheet.\n",
                             96,
                             2.0,
                             0.392,
                             24,
                             false,
                             true,
                             0.236,
                             0.472,
                             true,
                             27,
                             15,
                             68,
                             slotTemplate({6, 28, 50}, {0, 2, 10, 15, 65, 67}),
                             slotTemplate({13, 14, 17, 18, 19}, {0, 6, 12, 16, 61, 67}),
                             {{6, 0, 2}, {28, 0, 2}, {50, 0, 2}, {14, 1, 2}, {17, 1, 1}, {18, 1, 1}, {19, 1, 1}},
                             9,
                             11,
                             6,
                             true,
                             68,
                             0.093,
                             false};
    return s;
}

const SlotSheet &sheetT1T2()
{
    static const SlotSheet s{
        "Skip the recognition of Type 1 & 2 of Carrier sheet.\n",
        96,
        2.0,
        0.61,
        28,
        false,
        true,
        0.345,
        0.69,
        false,
        27,
        15,
        68,
        range(slotTemplate({6, 29, 52}, {61, 62}), 63, 67, 1),
        slotTemplate({61}, {60, 62, 63}),
        {{6, 0, 2}, {29, 0, 2}, {52, 0, 2}, {63, 0, 2}, {64, 0, 2}, {65, 0, 1}, {66, 0, 1}, {67, 0, 1}},
        7,
        9,
        6,
        false,
        68,
        0.093,
        true};
    return s;
}

// What one call asks beyond the sheet's own values.
struct SlotCall {
    const SlotSheet *sheet;
    int32_t pass, side, isDuplex;
    bool enabled;
    bool sizeOk;         // T6's size check (always true for the others)
    bool duplexRearRule; // T5, T1T2: the rear of a duplex scan needs a front sheet
    int32_t code;        // the code reported on recognition
    int firstSlot;       // 1 for type 2: slot 0 is left out
    int recognisedMin;   // bestS needed
    bool code2;          // type 2's shifted pattern ends
};

// Slot states of one sample row; slots outside the sampled range read 0.
struct StateRow {
    int32_t *slots = nullptr;
    int32_t count = 0; // slots held
    int32_t used = 0;  // slots sampled
    int32_t at(int64_t n) const { return n >= 0 && n < used ? slots[n] : 0; }
};

struct Measure {
    bool edgeFound = false;
    double f = 1;
    int32_t top = 0;
    int32_t level = 0;
    bool levelOk = false;
};

bool patternLevel(const SampleView &v, const HeaderGeometry &g, double qL, Measure &m)
{
    const int32_t sh = rnd(m.f * qL * g.s * v.dpi), hw = rnd(0.2 * v.dpi);
    const int32_t lc = g.levelColumn(v, m.top, hw);
    const int32_t x0 = std::max(0, lc - sh - hw), x1 = std::min(v.width, lc - sh + hw);
    const int32_t r = m.top + (lc != g.cx ? rnd((lc - g.cx) * g.t) : 0) + rnd(m.f * qL * g.c * v.dpi);
    const int32_t y0 = std::max(0, r), y1 = std::min(v.height, r + rnd(m.f * 0.08 * v.dpi));
    if (x1 <= x0 || y1 <= y0)
        return false;
    int64_t sum = 0;
    for (int32_t y = y0; y < y1; ++y)
        for (int32_t x = x0; x < x1; ++x)
            sum += v.lum[int64_t(y) * v.lumStride + x];
    m.level = int32_t(sum / (int64_t(x1 - x0) * (y1 - y0)));
    return true;
}

// Whether the pattern's top is to be placed its nominal height above the
// lower edge found below the ordinary top (at row): on a black backing,
// where the level window read the backing, the top border ran above the
// sheet and the window with it; on a backing within the background's own
// difference of the header's printed ground (read along the border
// halfway to the edge, where the marks are few), the header has no top
// edge of its own, the ordinary crop's top lies at its first marks and the
// height measured from there is no pattern's.
bool topFromLowerEdge(const SampleView &v, const HeaderGeometry &g, const Measure &m, int32_t row)
{
    if (v.bgFound == 0)
        return false;
    if (v.bgValue < 25 && m.level <= 24)
        return true;
    const int32_t ground = g.sheetRowMedian(v, (g.y0 + row) / 2);
    return ground >= 0 && std::abs(ground - v.bgValue) <= v.bgLumDiff;
}

struct Sampler {
    const SampleView &v;
    const HeaderGeometry &g;
    const Measure &m;
    bool invert;
    bool beside;
    int32_t thr;
    uint32_t step;
    int32_t n;

    // Whether columns x0 to x1 of rows y and y + 4 lie on the sheet: the
    // backing beside it is no slot of its pattern (a mid-gray one would
    // read as marks).
    bool onSheet(int32_t x0, int32_t x1, int32_t y) const
    {
        return g.onSheet(v, x0, x1, y) && g.onSheet(v, x0, x1, y + 4);
    }

    int value(int32_t y, int32_t x) const
    {
        const int l = v.lum[int64_t(y) * v.lumStride + x];
        return invert ? 255 - l : l;
    }

    // Reads one row of slots; count1 and transitions run over both rows.
    void readRow(double q, StateRow &row, int32_t &count1, int32_t &transitions) const
    {
        int32_t run = 0, longRun = 0, prev = 0;
        const int64_t shift = rnd(q * m.f * g.s * v.dpi * 4096);
        row.used = std::min(n, row.count);
        for (int32_t i = 0; i < row.used; ++i) {
            const int64_t xf = int64_t(step / 2) + 2048 - shift + int64_t(i) * step;
            const int32_t col = int32_t(xf >> 12);
            if (beside ? (col <= 0 || col >= v.width - 1) : (col < 0 || col >= v.width - 1))
                continue;
            const int32_t y = rnd(g.c * q * m.f * v.dpi) + m.top + g.off[size_t(col)];
            if (y < 0 || y >= v.height - 4)
                continue;
            const int32_t c0 = beside ? col - 1 : col;
            if (!onSheet(c0, col + 1, y))
                continue;
            const int va = (value(y, c0) + value(y, col + 1)) >> 1;
            const int vb = (value(y + 4, c0) + value(y + 4, col + 1)) >> 1;
            const int mx = std::max(va, vb);
            const int32_t before = i > 0 ? row.slots[i - 1] : 0;
            if (mx > thr) {
                row.slots[i] = 1;
                ++count1;
                ++run;
                if (before != 1)
                    ++transitions;
            } else {
                if (before == -1 && std::abs(mx - prev) > 20) {
                    ++transitions;
                    row.slots[i - 1] = 0;
                } else {
                    row.slots[i] = -1;
                }
                if (run > 4)
                    longRun += run;
                run = 0;
            }
            prev = mx;
        }
        if (run > 4)
            longRun += run;
        if (longRun > 8)
            count1 = count1 + 8 - longRun; // long solid runs are no marks
    }
};

int keyScore(const StateRow *rows, const KeySlot &k, int64_t p)
{
    const StateRow &r = rows[k.row];
    const int32_t st = r.at(p);
    if (st == 1)
        return k.weight;
    if (r.at(p - 1) == 1 || r.at(p + 1) == 1)
        return st == -1 && k.weight == 2 ? 1 : k.weight;
    if (st == 0)
        return k.weight == 2 ? 1 : 0;
    return -k.weight;
}

struct Match {
    int32_t bestS = 0, bestScore = 0, bestK = 0;
    int32_t invert = 0;
};

void judgeWindow(const SlotCall &call, const StateRow *rows, int32_t k, bool mirrored, Match &best)
{
    const SlotSheet &sh = *call.sheet;
    int32_t S = 0, Q = 0;
    for (int j = call.firstSlot; j < sh.slots; ++j) {
        const int64_t p = mirrored ? int64_t(k) + sh.slots - j : int64_t(k) + j;
        S += sh.rowA[size_t(j)] * rows[0].at(p) + sh.rowB[size_t(j)] * rows[1].at(p);
    }
    for (const KeySlot &key : sh.keys) {
        if (key.slot < call.firstSlot)
            continue;
        const int64_t p = mirrored ? int64_t(k) + sh.slots - key.slot : int64_t(k) + key.slot;
        Q += keyScore(rows, key, p);
    }
    const bool taken = (Q > sh.q1 && S > best.bestS) || (Q > sh.q2 && S >= best.bestS - sh.sTolerance);
    if (taken && 3 * Q + S > best.bestScore) {
        best.bestScore = 3 * Q + S;
        best.bestS = S;
        best.bestK = k;
        best.invert = (mirrored ? 0 : 1) ^ (sh.forwardIsInvert ? 0 : 1);
    }
}

struct Ends {
    int32_t leftX = 0, leftY = 0, rightX = 0, rightY = 0;
};

// Moves both ends to the sheet's vertical edge half an inch below the
// anchor end, when one is found there.
void refineEnds(const SampleView &v, const HeaderGeometry &g, const Measure &m, const Sampler &smp, int32_t invert,
                Ends &e)
{
    const int32_t ax = invert != 0 ? e.leftX : e.rightX, ay = invert != 0 ? e.leftY : e.rightY;
    const int32_t bx = ax - rnd(g.s * m.f * 0.5 * v.dpi), by = ay + rnd(g.c * m.f * 0.5 * v.dpi);
    const int32_t R = rnd(0.1875 * v.dpi);
    if (by < 0 || by >= v.height || R < 1)
        return;
    const int32_t w = rnd(0.03 * v.dpi);
    int32_t best = 16, d = 0;
    bool taken = false;
    for (int32_t mm = 0; mm < R; ++mm) {
        for (int32_t e2 : {bx - mm, bx + mm}) {
            if (e2 - w < 0 || e2 + w >= v.width || w <= 0)
                continue;
            int32_t sl = 0, sr = 0;
            for (int32_t i = 1; i <= w; ++i) {
                sl += smp.value(by, e2 - i);
                sr += smp.value(by, e2 + i);
            }
            const int32_t al = (sl + w / 2) / w, ar = (sr + w / 2) / w;
            if ((al > smp.thr) != (ar > smp.thr) && std::abs(al - ar) >= best) {
                best = std::abs(al - ar);
                d = e2 - bx;
                taken = true;
            }
        }
    }
    if (!taken)
        return;
    const int32_t shift = d + (invert != 0 ? -rnd(0.04 * v.dpi) : rnd(0.04 * v.dpi));
    e.leftX += shift;
    e.rightX += shift;
    e.leftY += rnd(shift * g.t);
    e.rightY += rnd(shift * g.t);
}

Ends patternEnds(const SlotCall &call, const SampleView &v, const HeaderGeometry &g, const Measure &m,
                 const Match &best)
{
    const SlotSheet &sh = *call.sheet;
    const double c = g.c, dpi = v.dpi;
    Ends e;
    const double right = ((best.bestK + sh.rightSlots) * 0.125 + sh.rightAdd) * c;
    e.leftX = call.code2 && best.invert == 0 ? rnd(((best.bestK + 0.5) * 0.125 * c + 0.197 * c) * dpi)
                                             : rnd((best.bestK + 0.5) * 0.125 * c * dpi);
    e.rightX = call.code2 && best.invert == 1 ? rnd((right - 0.197 * c) * dpi) : rnd(right * dpi);
    e.leftY = m.top + rnd((e.leftX - g.cx) * g.t);
    e.rightY = m.top + rnd((e.rightX - g.cx) * g.t);
    return e;
}

struct SlotResult {
    int32_t result = 1;
    bool wrote = false; // outputs were written
    bool recognised = false;
    bool edgeFound = false;
};

template <typename T>
void put(T *p, T value)
{
    if (p != nullptr)
        *p = value;
}

void writeOutputs(const SampleView &v, const HeaderGeometry &g, const lv::cs::RecognitionOutputs &out,
                  const SlotResult &r, int32_t code, int32_t invert, int32_t black, const Ends &e, const Measure &m,
                  bool t6)
{
    put(out.IsCarrierSheet, code);
    LVLOG(kLogValues, "CS Recognition - IsCarrierSheet: %d\n", code);
    put(out.IsCSInvert, invert);
    LVLOG(kLogValues, "CS Recognition - IsCSInvert: %d\n", invert);
    if (t6) {
        put(out.CheckIsBlackSheet, black);
        LVLOG(kLogValues, "CS Recognition - CheckIsBlackSheet: %d\n", black);
    }
    put(out.CSLeftX, e.leftX);
    LVLOG(kLogValues, "CS Recognition - CSLeftX: %d\n", e.leftX);
    put(out.CSLeftY, e.leftY);
    LVLOG(kLogValues, "CS Recognition - CSLeftY: %d\n", e.leftY);
    put(out.CSRightX, e.rightX);
    LVLOG(kLogValues, "CS Recognition - CSRightX: %d\n", e.rightX);
    put(out.CSRightY, e.rightY);
    LVLOG(kLogValues, "CS Recognition - CSRightY: %d\n", e.rightY);
    if (r.result == 1) {
        put(out.CSPtnHeight, m.f * 0.835);
        LVLOG(kLogValues, "CS Recognition - CSPtnHeight: %lf\n", m.f * 0.835);
    }
    if (code != 0 && v.topY != nullptr) {
        *v.topY = m.top + rnd((v.topX - g.cx) * g.t);
        LVLOG(kLogValues, "CS Recognition - New PosY of Top: %d\n", m.top);
    }
}

// The header's slots measured on allocated work memory: decides and fills the match.
bool matchSheet(const SlotCall &call, const SampleView &v, const HeaderGeometry &g, Measure &m, int32_t *work,
                int32_t n8, Match &best, bool &black, Sampler &smp)
{
    const SlotSheet &sh = *call.sheet;
    const double h = 0.835 / g.c;
    const int32_t from =
        call.pass == 0 ? g.y0 + rnd((0.835 - h / 2) / g.c * v.dpi) : g.y0 + rnd((-h / 2) / g.c * v.dpi);
    const int32_t to = call.pass == 0 ? g.y0 + rnd((0.835 + h / 2) / g.c * v.dpi) : g.y0 + rnd(0.668 / g.c * v.dpi);
    if (from >= to)
        return false;
    const int32_t row = g.firstEdgeRow(v, from, to, rnd(sh.edgeThrInches * v.dpi));
    m.edgeFound = row >= 0;
    if (row >= 0 && call.pass == 0) {
        m.f = (row - g.y0) / (h * v.dpi);
        m.top = row - rnd(m.f * 0.835 / g.c * v.dpi);
    } else {
        m.top = row >= 0 ? row : g.y0;
    }
    if (!patternLevel(v, g, sh.qL, m))
        return false;
    if (call.pass == 0 && m.edgeFound && topFromLowerEdge(v, g, m, row)) {
        m.top = m.top + rnd(m.f * 0.835 / g.c * v.dpi) - rnd(h * v.dpi);
        m.f = 1;
        if (!patternLevel(v, g, sh.qL, m))
            return false;
    }
    black = sh.mayInvert && m.level > 95;
    const int32_t thr = black ? 283 - m.level : m.level + sh.thrAdd;
    if (sh.limit180 && thr > 180)
        return false;

    const uint32_t step = uint32_t(rnd(v.dpi * g.c * 0.125 * 4096));
    if (step == 0)
        return false;
    const int32_t n = int32_t((int64_t(v.width) * 4096 - step - 1) / step);
    smp.invert = black;
    smp.beside = sh.besideColumn;
    smp.thr = thr;
    smp.step = step;
    smp.n = n;
    StateRow rows[2];
    rows[0].slots = work + 12;
    rows[0].count = n8 + sh.extraSlots;
    rows[1].slots = rows[0].slots + rows[0].count;
    rows[1].count = n8 + sh.extraSlots - 12;
    int32_t count1 = 0, transitions = 0;
    smp.readRow(sh.qA, rows[0], count1, transitions);
    smp.readRow(sh.qB, rows[1], count1, transitions);
    if (count1 < 6 || count1 > sh.count1Max || transitions > sh.transitionsMax)
        return false;
    for (int32_t k = -8; k < n8; ++k) {
        judgeWindow(call, rows, k, false, best);
        if (!black)
            judgeWindow(call, rows, k, true, best);
    }
    return best.bestS >= call.recognisedMin;
}

// One pass of a slot recogniser; the caller runs the second pass.
SlotResult slotPass(const SlotCall &call, const SampleView &v, const lv::cs::RecognitionOutputs &out)
{
    SlotResult r;
    const SlotSheet &sh = *call.sheet;
    if (v.tooSmall != 0)
        return r;
    if (!call.enabled) {
        LVLOG(kLogValues, "%s", sh.skipText);
        return r;
    }
    if (!call.sizeOk)
        return r;
    if (call.duplexRearRule && call.isDuplex == 1 && call.side == 1 &&
        (out.IsCarrierSheet == nullptr || *out.IsCarrierSheet == 0))
        return r;
    if (v.lum == nullptr || v.edge == nullptr || v.width < 1 || v.height < 1 || v.dpi < 1)
        return r;

    const HeaderGeometry g(v);
    const int32_t n8 = rnd(double(v.width) / v.dpi / g.c * 8);
    lv::cs::WorkInts work(2 * (int64_t(n8) + sh.extraSlots) + v.width);
    Ends none;
    Measure m;
    m.top = g.y0;
    if (work.get() == nullptr) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", work.bytes());
        r.result = -9;
        writeOutputs(v, g, out, r, 0, 0, 0, none, m, &sh == &sheetT6());
        return r;
    }
    Match best;
    bool black = false;
    Sampler smp{v, g, m, false, false, 0, 0, 0};
    r.recognised = matchSheet(call, v, g, m, work.get(), n8, best, black, smp);
    r.edgeFound = m.edgeFound;
    Ends e;
    if (r.recognised) {
        e = patternEnds(call, v, g, m, best);
        if (sh.refine)
            refineEnds(v, g, m, smp, best.invert, e);
    }
    LVLOG(kLogFree, "In: Free memory-pTemplateMemory=%p\n", static_cast<void *>(work.get()));
    r.wrote = true;
    writeOutputs(v, g, out, r, r.recognised ? call.code : 0, r.recognised ? best.invert : 0,
                 r.recognised && black ? 1 : 0, r.recognised ? e : none, m, &sh == &sheetT6());
    return r;
}

// A pass-0 call, then the second pass when the sheet's rule asks for it.
int32_t runWithSecondPass(SlotCall call, const SampleView &v, const lv::cs::RecognitionOutputs &out, bool t6)
{
    LVLOG(kLogEntry, "In\n");
    SlotResult r;
    try {
        r = slotPass(call, v, out);
    } catch (const std::bad_alloc &) {
        LVLOG(kLogError, "Error!! - Memory allocated. AllocatedSize=%u\n", 0u);
        r.result = -9;
    }
    const int32_t code = out.IsCarrierSheet != nullptr ? *out.IsCarrierSheet : 0;
    bool again = false;
    if (call.pass == 0) {
        const bool noCode = !r.recognised || code == 0;
        if (t6 || (call.isDuplex == 1 && call.side == 1))
            again = noCode || !r.edgeFound;
        else
            again = noCode;
    }
    LVLOG(kLogEntry, "MSGOut: %d\n", r.result);
    if (!again)
        return r.result;
    call.pass = 1;
    return runWithSecondPass(call, v, out, t6);
}

} // namespace

int32_t cdcsCSRecognition_T6(const SampleView &v, int32_t pass, int32_t side, int32_t isDuplex, int32_t CSType,
                             double docWidth, double docLength, const lv::cs::RecognitionOutputs &out)
{
    const bool sizeOk = lv::cs::typeSixSized(docWidth, docLength);
    const SlotCall call{&sheetT6(), pass, side, isDuplex, (CSType & 32) != 0, sizeOk, false, 32, 0, 35, false};
    return runWithSecondPass(call, v, out, true);
}

int32_t cdcsCSRecognition_T5(const SampleView &v, int32_t pass, int32_t side, int32_t isDuplex, int32_t CSType,
                             const lv::cs::RecognitionOutputs &out)
{
    const SlotCall call{&sheetT5(), pass, side, isDuplex, (CSType & 17) == 17, true, true, 17, 0, 101, false};
    return runWithSecondPass(call, v, out, false);
}

int32_t cdcsCSRecognition_T1T2(const SampleView &v, int32_t pass, int32_t side, int32_t isDuplex, int32_t typeArg,
                               const lv::cs::RecognitionOutputs &out)
{
    const bool enabled = typeArg == 0 || (typeArg & 3) != 0;
    const int32_t code = typeArg == 0 ? 1 : typeArg;
    const bool two = code == 2;
    const SlotCall call{&sheetT1T2(), pass, side,        isDuplex,        enabled, true,
                        true,         code, two ? 1 : 0, two ? 100 : 102, two};
    return runWithSecondPass(call, v, out, false);
}
