// The two bar-pattern checks of a column's run list: the numbered family
// (every bar with its gap measures three units) and the Kodak family (two
// wide and two narrow bars, 0.8 inch from top to bottom).
#include <algorithm>
#include <cstdlib>

#include "frame/logger.h"
#include "recognition/patch_code.h"

namespace {

// Searches a column's run list for four dark bars, trying one start after another and stopping at
// the first that matches. Both public checks validate their arguments, slide a start index along
// the list, hand each start to their family's matcher and pass the resulting code to found. A
// start is the light run above bar 1, so bars lie at odd offsets from it, gaps at even ones, and
// the light run closing bar 4 at offset 8.
constexpr uint32_t kLog = 0x80000001;
constexpr const char *kSource = "PCRPatchCodeReader";

// The common argument checks; 0 when the search may run.
int checkArguments(int *code, const int32_t *runs, int64_t count, int64_t fourth, const char *name)
{
    if (code == nullptr) {
        MDBG(kLog, "", "", "[%s:%d] %s Error!! Wrong parameters!!\n", kSource, __LINE__, name);
        return -10;
    }
    // One limit is tested along with the list: zero or less there is answered like an empty list,
    // with code 0 and answer 2.
    if (count <= 0 || runs == nullptr || fourth <= 0) {
        MDBG(kLog, "", "", "[%s:%d] %s Too few data.\n", kSource, __LINE__, name);
        *code = 0;
        return 2;
    }
    return 0;
}

// Answer 1 means that the search ran, not that it matched; the caller tells the two apart by the
// value.
int found(int *code, int value, const char *name)
{
    *code = value;
    if (value != 0)
        MDBG(kLog, "", "", "[%s:%d] %s Patch Code Type: 0x%02X\n", kSource, __LINE__, name, value);
    return 1;
}

// The numbered pattern starting at runs[i] (runs[i] the light run above
// bar 1); its code, or -1.
int numberedAt(const int32_t *runs, int64_t i, const lv::recog::NumberedLimits &l)
{
    // Gaps are negated to become lengths, so a run of the wrong sign comes out negative and fails
    // a positive narrowMin.
    const int64_t t = runs[i + 1], u = -int64_t(runs[i + 2]);
    int64_t lo = std::min(t, u), hi = std::max(t, u);
    if (lo < l.narrowMin || runs[i] > -l.narrowMin || lo > l.narrowMax || hi < 2 * l.narrowMin ||
        std::llabs(hi - 2 * lo) > l.unitTolerance)
        return -1;
    int code = t > u ? 0x08 : 0;
    // The first pair sets the unit for the others, rounded up: a bar of 25 over a gap of 13 gives
    // (38 + 2) / 3 = 13, so later pairs are held against 13 and 26.
    const int64_t unit = (t + u + 2) / 3;
    int64_t pitch[3] = {t + u, 0, 0};
    for (int p = 1; p <= 2; ++p) {
        const int64_t bar = runs[i + 1 + 2 * p], gap = -int64_t(runs[i + 2 + 2 * p]);
        lo = std::min(bar, gap);
        hi = std::max(bar, gap);
        if (std::llabs(lo - unit) > l.unitTolerance || std::llabs(hi - 2 * unit) > l.unitTolerance)
            return -1;
        if (bar > gap)
            code |= 0x08 >> p;
        pitch[p] = lo + hi;
    }
    const int64_t mean = (pitch[0] + pitch[1] + pitch[2] + 1) / 3;
    for (const int64_t p : pitch)
        if (std::llabs(p - mean) > l.pitchTolerance)
            return -1;
    if (runs[i + 8] > -l.narrowMin)
        return -1;
    const int64_t bar4 = runs[i + 7];
    // Bar 4 has no gap to be compared with, so it goes to the nearer of one and two units, a tie
    // counting as wide. With unit 13, a bar of 20 is wide (6 against 7) and one of 19 is narrow.
    const int64_t toWide = std::llabs(bar4 - 2 * unit), toNarrow = std::llabs(bar4 - unit);
    if (toWide <= toNarrow && toWide <= l.unitTolerance)
        return code | 0x01;
    if (toNarrow < toWide && toNarrow <= l.unitTolerance)
        return code;
    return -1;
}

bool inRange(int64_t v, int64_t min, int64_t limit) { return v >= min && v < limit; }

// The Kodak pattern starting at runs[k]; its code (bit 4 set), or -1.
int kodakAt(const int32_t *runs, int64_t k, const lv::recog::KodakLimits &l)
{
    int code = 0x10, wide = 0;
    int64_t length = 0;
    for (int j = 0; j < 3; ++j) {
        const int64_t bar = runs[k + 1 + 2 * j], gap = -int64_t(runs[k + 2 + 2 * j]);
        // With the default split of 20, a 40-sample bar over a 16-sample gap differs by 24 and is
        // wide; a 16-sample bar differs by 0 and is narrow.
        if (bar - gap < l.split) {
            if (!inRange(bar, l.narrowMin, l.narrowLimit))
                return -1;
        } else {
            if (!inRange(bar, l.wideMin, l.wideLimit))
                return -1;
            code |= 0x08 >> j;
            ++wide;
        }
        if (!inRange(gap, l.gapMin, l.gapLimit))
            return -1;
        length += bar + gap;
    }
    const int64_t bar4 = runs[k + 7];
    // A match has exactly two wide bars, so the first three decide what bar 4 must be; none or
    // three wide among them cannot be completed.
    if (wide == 2) {
        if (!inRange(bar4, l.narrowMin, l.narrowLimit))
            return -1;
    } else if (wide == 1) {
        if (!inRange(bar4, l.wideMin, l.wideLimit))
            return -1;
        code |= 0x01;
    } else {
        return -1;
    }
    if (runs[k + 8] > -10)
        return -1;
    // Two wide bars, two narrow ones and three gaps make 80 + 32 + 48 = 160; the default tolerance
    // admits 147 to 173.
    if (std::llabs(length + bar4 - l.length) > l.lengthTolerance)
        return -1;
    return code;
}

} // namespace

int pcrCheckPatchCode(int *code, const int32_t *runs, int64_t count, const lv::recog::NumberedLimits &l)
{
    if (const int r = checkArguments(code, runs, count, l.a, __func__); r != 0)
        return r;
    // The matcher reads as far as runs[i + 8]; this bound keeps that inside the list, and fewer
    // than ten entries give no start at all.
    for (int64_t i = 0; i < count - 9; ++i) {
        if (runs[i + 1] == 0)
            break;
        if (const int c = numberedAt(runs, i, l); c >= 0)
            return found(code, c, __func__);
    }
    return found(code, 0, __func__);
}

int pcrCheckKodakPatchCode(int *code, const int32_t *runs, int64_t count, const lv::recog::KodakLimits &l)
{
    if (const int r = checkArguments(code, runs, count, l.length, __func__); r != 0)
        return r;
    for (int64_t k = 0; k + 10 <= count; ++k) {
        // kodakAt does not look at runs[k] itself, so the light run of at least 10 samples above
        // bar 1 is enforced here.
        if (runs[k] > -10)
            continue;
        if (runs[k + 1] == 0)
            break;
        if (const int c = kodakAt(runs, k, l); c >= 0)
            return found(code, c, __func__);
    }
    return found(code, 0, __func__);
}
