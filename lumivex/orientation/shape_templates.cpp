// The script groups' template lists over the constant table.
#include "orientation/shape_templates.h"

// Slices the constant table in order, classes within groups: counts 3 and 2 start at entries 0 and
// 3. Empty classes get null.
void AOLoadShapeTemplates(AOShapeGroup *five)
{
    int32_t next = 0;
    for (int32_t g = 0; g < AO_SHAPE_GROUPS; ++g)
        for (int32_t h = 0; h < AO_HOLE_CLASSES; ++h) {
            const int32_t count = kAOShapeClassCounts[g][h];
            five[g].spTemplates[h] = count > 0 ? &kAOShapeTemplates[next] : nullptr;
            five[g].iNumOfTemplates[h] = count;
            next += count;
        }
}
