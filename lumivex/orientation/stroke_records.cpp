// Stroke and word records of the stroke analysis and the quarter turn of
// a view.
#include <cstring>

#include "frame/logger.h"
#include "frame/memory.h"
#include "lumivex/lumivex.h"
#include "orientation/stroke.h"

// Sets up the stroke and word records and derives one view's records from another by a quarter
// turn anticlockwise. RotateStrokeView turns each stroke through turnStroke, then rebuilds the
// word from the source word: longest runs and counters change class, zones and edges change place,
// and the stroke lists change number. StrokeProc chains it, so each view must be complete before
// the next is derived from it.
int StrokeClassIndex(uint8_t ori)
{
    switch (ori) {
    case kStrokeHorizontal: return 0;
    case kStrokeVertical: return 1;
    case kStrokeRising: return 2;
    case kStrokeFalling: return 3;
    default: return -1;
    }
}

// Returns null when the allocation fails; StrokeViewSet tests for that and releases the block with
// FreeMemory.
AOStroke *AllocStrokeArray()
{
    static_assert(sizeof(AOStroke) * kStrokeArrayCapacity < UINT32_MAX);
    return static_cast<AOStroke *>(AllocateMemory(nullptr, uint32_t(sizeof(AOStroke) * kStrokeArrayCapacity), 0x40));
}

void InitialStroke(AOStroke *stroke, int32_t minStart)
{
    LVLOG(10, "in \n");
    // The box starts inverted, so the first point folded into it by min and max sets both ends.
    // Point lists, length, index and links keep their old contents.
    stroke->minX = stroke->minY = uint8_t(minStart);
    stroke->maxX = stroke->maxY = 0;
    stroke->ori = 0;
    stroke->bendType = 0;
    stroke->slant = stroke->bowRatio = stroke->bowOffset = 0.0;
    stroke->bowX = stroke->bowY = 0;
    stroke->count = 0;
    LVLOG(10, "out\n");
}

// Zone and edge counters are not reset here; RotateStrokeView overwrites them in full.
void InitialAOWord(AOWord *word)
{
    LVLOG(10, "in \n");
    word->count0 = word->count1 = word->count2 = word->count3 = 0;
    word->longest1 = word->longest2 = word->longest4 = word->longest8 = word->longestAll = 0;
    LVLOG(10, "out\n");
}

namespace {

// Below becomes right, right above, above left, left below.
uint8_t turnedLinks(uint8_t bits)
{
    uint8_t out = 0;
    if (bits & kLinkBelow)
        out |= kLinkRight;
    if (bits & kLinkRight)
        out |= kLinkAbove;
    if (bits & kLinkAbove)
        out |= kLinkLeft;
    if (bits & kLinkLeft)
        out |= kLinkBelow;
    return out;
}

uint8_t turnedClass(uint8_t ori)
{
    switch (ori) {
    case kStrokeHorizontal: return kStrokeVertical;
    case kStrokeVertical: return kStrokeHorizontal;
    case kStrokeRising: return kStrokeFalling;
    case kStrokeFalling: return kStrokeRising;
    default: return ori;
    }
}

// Bends 1 and 2 trade places only when a rising stroke turns falling; a falling stroke keeps its
// bend.
uint8_t turnedBend(uint8_t ori, uint8_t bend)
{
    if (ori == kStrokeHorizontal || ori == kStrokeVertical)
        return 0;
    if (ori == kStrokeRising && (bend == 1 || bend == 2))
        return uint8_t(3 - bend);
    return bend;
}

// Source and destination must be different records, since the coordinates trade lists while both
// are being read.
void turnStroke(const AOStroke &s, AOStroke &d, int32_t cols)
{
    const int32_t n = s.count < 0 ? 0 : (s.count > kStrokePointCapacity ? kStrokePointCapacity : s.count);
    // Where rows and columns grow together, cols - y would make the turned rows descend; reading
    // the points backwards keeps them ascending.
    const bool reverse = s.ori == kStrokeFalling;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t from = reverse ? n - 1 - i : i;
        // With cols 20, the point (3, 5) becomes (15, 3).
        d.list_x[i] = uint8_t(cols - s.list_y[from]);
        d.list_y[i] = s.list_x[from];
    }
    d.count = s.count;
    // Subtraction swaps the extremes: with cols 20, columns 5 to 12 become rows 8 to 15.
    d.maxX = uint8_t(cols - s.minY);
    d.maxY = s.maxX;
    d.minX = uint8_t(cols - s.maxY);
    d.minY = s.minX;
    d.index = s.index;
    d.bowRatio = s.bowRatio;
    d.length = s.length;
    // Reversing the point order flips the side on which the bow lies.
    d.bowOffset = reverse ? -s.bowOffset : s.bowOffset;
    // The turned slope is the negative reciprocal, so 0.5 becomes -2; zero has none and takes the
    // marker value.
    d.slant = s.slant == 0.0 ? kNoSlant : -1.0 / s.slant;
    d.ori = turnedClass(s.ori);
    d.headLinks = d.tailLinks = 0;
    if (s.ori == kStrokeRising) {
        d.headLinks = turnedLinks(s.headLinks);
        d.tailLinks = turnedLinks(s.tailLinks);
    } else if (s.ori == kStrokeFalling) {
        // The reversed list starts at the old tail, so the links of the two ends change places
        // too.
        d.headLinks = turnedLinks(s.tailLinks);
        d.tailLinks = turnedLinks(s.headLinks);
    }
    d.bowX = cols - s.bowY;
    d.bowY = s.bowX;
    d.bendType = turnedBend(s.ori, s.bendType);
}

// The class counters of a cell, exchanged in pairs (1 with 2, 4 with 8).
void turnedCounters(const uint8_t *src, uint8_t *dst)
{
    dst[0] = src[1];
    dst[1] = src[0];
    dst[2] = src[3];
    dst[3] = src[2];
}

// Values beyond the capacity are dropped silently and the count stays at the capacity.
void appendCapped(int32_t *list, int32_t *count, int32_t value)
{
    if (*count < kStrokeListCapacity)
        list[(*count)++] = value;
}

} // namespace

void RotateStrokeView(const AOStroke *src, AOStroke *dst, const AOWord *srcWord, AOWord *dstWord, int32_t count,
                      int32_t cols)
{
    // The list counts must be zero before the appends below, which continue from them.
    InitialAOWord(dstWord);
    const int32_t strokes = count > kStrokeArrayCapacity ? kStrokeArrayCapacity : count;
    for (int32_t i = 0; i < strokes; ++i)
        turnStroke(src[i], dst[i], cols);

    dstWord->longest1 = srcWord->longest2;
    dstWord->longest2 = srcWord->longest1;
    dstWord->longest4 = srcWord->longest8;
    dstWord->longest8 = srcWord->longest4;
    dstWord->longestAll = srcWord->longestAll;

    // The source's top right zone [0][2] lands in the top left [0][0].
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c)
            turnedCounters(srcWord->zoneCount[c][2 - r], dstWord->zoneCount[r][c]);
    enum {
        kTop,
        kBottom,
        kLeft,
        kRight
    };
    turnedCounters(srcWord->edgeCount[kRight], dstWord->edgeCount[kTop]);
    turnedCounters(srcWord->edgeCount[kLeft], dstWord->edgeCount[kBottom]);
    turnedCounters(srcWord->edgeCount[kTop], dstWord->edgeCount[kLeft]);
    turnedCounters(srcWord->edgeCount[kBottom], dstWord->edgeCount[kRight]);

    for (int32_t i = 0; i < srcWord->count1 && i < kStrokeListCapacity; ++i)
        appendCapped(dstWord->list0, &dstWord->count0, srcWord->list1[i]);
    for (int32_t i = 0; i < srcWord->count3 && i < kStrokeListCapacity; ++i)
        appendCapped(dstWord->list2, &dstWord->count2, srcWord->list3[i]);
    // These entries enter list 3 before those from list 2, so they have priority when it fills up.
    for (int32_t i = 0; i < srcWord->count0 && i < kStrokeListCapacity; ++i)
        appendCapped(dstWord->list3, &dstWord->count3, srcWord->list0[i]);
    // A bend towards the other side of a rising stroke is a falling stroke's
    // first bend once turned.
    for (int32_t i = 0; i < srcWord->count2 && i < kStrokeListCapacity; ++i) {
        const int32_t at = srcWord->list2[i];
        // The range test comes before the read of src; an index outside the array goes to list 3.
        const bool bentOther = at >= 0 && at < kStrokeArrayCapacity && src[at].bendType == 2;
        if (bentOther)
            appendCapped(dstWord->list1, &dstWord->count1, at);
        else
            appendCapped(dstWord->list3, &dstWord->count3, at);
    }
}
