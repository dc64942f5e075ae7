// Folding the collected recognitions into the vote array.
#include "orientation/shape_folding.h"

#include <algorithm>

namespace {

constexpr int32_t kCrossedCapacity = 16;

// Angles that crossed the level in this call, at most sixteen.
struct Crossed {
    int32_t angle[kCrossedCapacity];
    int32_t count = 0;
    bool holds(int32_t a) const { return std::find(angle, angle + count, a) != angle + count; }
    void add(int32_t a)
    {
        if (count < kCrossedCapacity && !holds(a))
            angle[count++] = a;
    }
};

// Recognition angles come from the group record: one outside 0..359 is
// not an orientation and adds nothing.
bool isAngle(int32_t a) { return a >= 0 && a < 360; }

int32_t firstNew(const AOShapeGroup &g) { return std::clamp(g.iNumOfFolded, 0, AO_GROUP_RESULTS); }
int32_t lastFound(const AOShapeGroup &g) { return std::clamp(g.iNumOfFound, 0, AO_GROUP_RESULTS); }

} // namespace

void AOFoldRecognitions(AOShapeGroup *groups, int32_t *votes)
{
    Crossed crossed;
    for (const int32_t g : {0, 1, 2, 4}) {
        AOShapeGroup &group = groups[g];
        for (int32_t j = firstNew(group); j < lastFound(group); ++j) {
            const int32_t a = group.iFoundAngle[j];
            if (!isAngle(a))
                continue;
            votes[a] += AO_FOLD_VOTE;
            if (votes[a] > AO_FOLD_LEVEL)
                crossed.add(a);
        }
        group.iNumOfFolded = group.iNumOfFound;
    }
    AOShapeGroup &latin = groups[AO_LATIN_GROUP];
    for (int32_t j = firstNew(latin); j < lastFound(latin); ++j) {
        const int32_t a = latin.iFoundAngle[j];
        if (isAngle(a) && (crossed.count == 0 || crossed.holds(a)))
            votes[a] += AO_FOLD_VOTE;
    }
    latin.iNumOfFolded = latin.iNumOfFound;
}
