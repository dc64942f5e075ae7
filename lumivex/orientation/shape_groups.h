/*
 * shape_groups.h - the script groups of the shape classifier and the
 * reset of their run state.
 *
 *   AOShapeTemplate       one constant shape template
 *   AOShapeGroup          one script group: its template lists, then the
 *                         recognitions of the current run
 *   AOResetModelResults   clears the run state of the five groups
 *
 * Names: the record and field names are those of the shape table; the
 * pipeline's other names for the same things (AOShapeModel,
 * AOResetShapeLists) are aliases here and nowhere else.
 *
 * Layout: one record of 176 words on a 64-bit build: 36 words of template
 * lists (twelve pointers and twelve counts), then 140 words of run state
 * (count, folded count, twenty codes, labels and angles, and 18 spare
 * words), so the whole run state is cleared without reaching the next
 * group. The sizes and offsets are asserted below.
 */
#ifndef LUMIVEX_ORIENTATION_SHAPE_GROUPS_H
#define LUMIVEX_ORIENTATION_SHAPE_GROUPS_H

#include <cstddef>
#include <cstdint>

inline constexpr int AO_HOLE_CLASSES = 12;
inline constexpr int AO_GROUP_RESULTS = 20;
inline constexpr int AO_SHAPE_GROUPS = 5;

struct AOShapeTemplate {
    char szLabel[16];
    int32_t iCharCode;
    int32_t iNumOfHoles;
    int32_t iFourier[16];
    double dFourierEnergy;
    double dResidualLimit;
    uint32_t uiL1Limit;
    int32_t iAspectMin;
    int32_t iAspectMax;
    uint8_t ucDistanceSignature[128];
    int8_t cAngleSignature[64];
    int32_t iAngleLimit;
    uint8_t ucStartAbove;
};

struct AOShapeGroup {
    const AOShapeTemplate *spTemplates[AO_HOLE_CLASSES];
    int32_t iNumOfTemplates[AO_HOLE_CLASSES];
    /* Run state from here to the end of the record. */
    int32_t iNumOfFound;
    int32_t iNumOfFolded;
    int32_t iFoundCode[AO_GROUP_RESULTS];
    char szFoundLabel[AO_GROUP_RESULTS][16];
    int32_t iFoundAngle[AO_GROUP_RESULTS];
    int32_t iSpare[18];
};

inline constexpr size_t AO_GROUP_WORDS = 176;
inline constexpr size_t AO_GROUP_RUN_WORDS = 140;
static_assert(sizeof(void *) == 8, "the group layout assumes 64-bit pointers");
static_assert(sizeof(AOShapeGroup) == AO_GROUP_WORDS * 4);
static_assert(offsetof(AOShapeGroup, iNumOfFound) == (AO_GROUP_WORDS - AO_GROUP_RUN_WORDS) * 4);
static_assert(offsetof(AOShapeGroup, iFoundAngle) == 138 * 4);

using AOShapeModel = AOShapeGroup;

/* Zeroes the run state of each of the five groups; the template lists
 * stay. Called once per detection, on the detection's own groups. */
void AOResetModelResults(AOShapeGroup *groups);
inline constexpr auto &AOResetShapeLists = AOResetModelResults;

#endif /* LUMIVEX_ORIENTATION_SHAPE_GROUPS_H */
